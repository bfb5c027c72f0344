// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/DistortionStages.h"

#include "Dsp/Algos/BiquadLanes.h"
#include "Dsp/Algos/BiquadPair.h"
#include "Dsp/Algos/FastMath.h"
#include "Dsp/Algos/StereoBlock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace Tolvane::Algos
{
namespace
{
double driveAmount(double percent) noexcept
{
    return std::clamp(percent, 0.0, 100.0) / 100.0;
}

double decibelsToGain(double db) noexcept
{
    return std::pow(10.0, db / 20.0);
}

void prepareMono(MonoBiquad& filter, double sampleRate)
{
    filter.sampleRate = sampleRate;
    filter.channel.clearHistory();
    filter.update();
}

void setUp(StereoBiquad& filter, BiquadType type, double frequency, double q = 0.5)
{
    filter.type = type;
    filter.frequency = frequency;
    filter.q = q;
    filter.gainDb = 0.0;
    filter.update();
}

void setFrequency(StereoBiquad& filter, double frequency)
{
    if (filter.frequency != frequency)
    {
        filter.frequency = frequency;
        filter.update();
    }
}

// The Tube stage reads levels down to 1e-5 and -100 dB below.
double tubeDecibels(double magnitude) noexcept
{
    return magnitude < static_cast<double>(1.0e-5f) ? -100.0 : 20.0 * std::log10(magnitude);
}
} // namespace

double driveRampDb(double amount, double topDb) noexcept
{
    return (std::min(std::max(amount, 0.7), 1.0) - 0.7) * topDb / 0.3;
}

void DistortionStage::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    // Its step is taken inline, so it never processes a block of its own.
    m_volume.prepare(spec.sampleRate, static_cast<int>(spec.numChannels), 1);
    prepareStage(spec.sampleRate);
}

void DistortionStage::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoPair(buffer, [this](double& left, double& right) { processPair(left, right); });
}

Tape::Tape()
{
    m_saturator.curveMode = Saturator::Tanh;
    m_saturator.setRelease(100.0);
    setUp(m_highPass, BiquadType::HighPass, 320.0);
    setUp(m_highShelf, BiquadType::HighShelf, 5000.0);
}

void Tape::setDrive(double percent)
{
    const double amount = driveAmount(percent);
    m_saturator.drivePercent = amount * 100.0;
    m_saturator.mix = std::sqrt(amount);
    setFrequency(m_highPass, 20.0 * std::pow(16.0, amount));
    if (m_highShelf.gainDb != -5.0 * amount)
    {
        m_highShelf.gainDb = -5.0 * amount;
        m_highShelf.update();
    }
    m_volume.setGain(decibelsToGain(driveRampDb(amount, 12.0)));
}

void Tape::prepareStage(double sampleRate)
{
    m_saturator.prepare(sampleRate);
    m_highPass.prepare(sampleRate);
    m_highShelf.prepare(sampleRate);
}

void Tape::processPair(double& left, double& right) noexcept
{
    m_highPass.processStereo(left, right);
    m_saturator.process(left, right);
    const double gain = m_volume.getNextGain();
    left *= gain;
    right *= gain;
    m_highShelf.processStereo(left, right);
}

Tube::Tube()
{
    setRelease(0.0);
    for (auto& filter : m_lowPasses)
    {
        filter.type = BiquadType::LowPass;
        filter.frequency = 10.0;
        filter.q = 0.707;
        filter.update();
    }
    setUp(m_dcBlocker, BiquadType::HighPass, 20.0);
    setUp(m_tone, BiquadType::LowPass, k_highestCutoff);
}

void Tube::setDrive(double percent)
{
    const double amount = driveAmount(percent);
    m_driveTarget = amount;
    m_wetTarget = std::pow(amount, 0.3);
    m_volume.setGain(decibelsToGain(driveRampDb(amount, 7.0)));
    setFrequency(m_tone, k_highestCutoff - (k_highestCutoff - k_lowestCutoff) * amount);
}

void Tube::setRelease(double percent) noexcept
{
    for (auto& follower : m_levelFollowers)
        follower.setRelease(percent / 100.0 * 5.0);
}

void Tube::prepareStage(double sampleRate)
{
    m_driveSmoother.setSampleRate(sampleRate);
    m_wetSmoother.setSampleRate(sampleRate);
    for (auto& trim : m_outputTrim)
        trim.smoother.setSampleRate(sampleRate);
    for (auto& filter : m_lowPasses)
        prepareMono(filter, sampleRate);
    for (auto& follower : m_levelFollowers)
        follower.prepare(sampleRate);
    m_dcBlocker.prepare(sampleRate);
    m_tone.prepare(sampleRate);
    for (auto* scratch : {&m_shaped, &m_exponentials})
        scratch->assign(static_cast<size_t>(getMaxBlockSize()), DoublePair{0.0, 0.0});
}

bool Tube::hasInstantFollower(int side) const noexcept
{
    const auto& follower = m_levelFollowers[static_cast<size_t>(side)];
    return follower.attackCoeff == 1.0 && follower.releaseCoeff == 1.0;
}

[[gnu::always_inline]] inline double Tube::followedGain(double v, double shaped, int side, bool instant) noexcept
{
    constexpr auto floor = static_cast<double>(1.0e-5f);
    if (instant && std::abs(v) >= floor && std::abs(shaped) >= floor)
    {
        // An instant follower hands the reduction straight back, so the followed gain is the
        // ratio of the levels: two logarithms and a power fewer per sample.
        return std::abs(shaped) / std::abs(v);
    }
    double reduction = tubeDecibels(std::abs(v)) - tubeDecibels(std::abs(shaped));
    m_levelFollowers[static_cast<size_t>(side)].process(reduction);
    return std::pow(10.0, -reduction / 20.0);
}

// followedGain of an instant follower whose gain goes unused: the same steps of the follower.
[[gnu::always_inline]] inline void Tube::keepFollowerUp(double v, double shaped, int side) noexcept
{
    constexpr auto floor = static_cast<double>(1.0e-5f);
    if (std::abs(v) >= floor && std::abs(shaped) >= floor)
        return;
    double reduction = tubeDecibels(std::abs(v)) - tubeDecibels(std::abs(shaped));
    m_levelFollowers[static_cast<size_t>(side)].process(reduction);
}

// keepFollowerUp where v and the curve's output both lie under the floor, which gives a reduction of 0.
[[gnu::always_inline]] inline void Tube::keepFollowerCalm(int side) noexcept
{
    double reduction = 0.0;
    m_levelFollowers[static_cast<size_t>(side)].process(reduction);
}

// Inline into the pair step, where whether the follower is instant is known for the pair.
[[gnu::always_inline]] inline double Tube::shapeSide(double x, double u, double low, int side, double wet, float makeUp,
                                                     double trim, bool instant) noexcept
{
    const double v = u + std::min(low, 0.0) * 0.5;
    const double shaped = static_cast<double>(curve(static_cast<float>(v))) * trim;
    return (1.0 - wet) * x + wet * v * followedGain(v, shaped, side, instant) * static_cast<double>(makeUp);
}

void Tube::updateDriveGains(double drive) noexcept
{
    if (drive != m_lastDrive)
    {
        m_lastDrive = drive;
        m_driveGain = static_cast<float>(std::pow(10.0, drive * 42.0 / 20.0));
        m_makeUp = static_cast<float>(std::pow(10.0, drive * -24.0 / 20.0));
    }
}

bool Tube::isSettled() const noexcept
{
    return m_driveSmoother.isSettledAt(m_driveTarget) && m_wetSmoother.isSettledAt(m_wetTarget) &&
           m_outputTrim[0].smoother.isSettledAt(m_outputTrim[0].target) &&
           m_outputTrim[1].smoother.isSettledAt(m_outputTrim[1].target) && m_volume.isGainSettled();
}

void Tube::processEffect(juce::AudioBuffer<float>& buffer)
{
    if (!isSettled() || static_cast<int>(m_shaped.size()) < buffer.getNumSamples())
    {
        DistortionStage::processEffect(buffer);
        return;
    }
    // The followers' times change only between blocks.
    forEachStereoChunk(
        buffer, [](int remaining) { return remaining; },
        [this](float* left, float* right, int count)
        {
            if (hasInstantFollower(0) && hasInstantFollower(1) && canSkipCurve())
            {
                if (m_wideLanes)
                    processDryRestingWide(left, right, count);
                else
                    processDryResting(left, right, count);
            }
            else if (hasInstantFollower(0) && hasInstantFollower(1))
                processResting<true, true>(left, right, count);
            else if (hasInstantFollower(0))
                processResting<true, false>(left, right, count);
            else if (hasInstantFollower(1))
                processResting<false, true>(left, right, count);
            else
                processResting<false, false>(left, right, count);
        },
        [](double&, double&) {});
}

// Below this the curve's output may fall under the followers' floor, so a dry block takes the
// curve there: from it up, with a trim of at least 0.6, |curve(v)| trim is at least 1.2e-5.
constexpr double k_dryAudibleLevel = 2.0e-5;

namespace
{
// Below it, v and the curve's output both lie under the followers' floor with this trim, where
// the reduction is 0 without taking the curve: under a quarter |curve(v)| is at most k_curveSlope
// |v| and the roundings to single precision (the tangent's series never exceeds its argument),
// which the 1 % margin covers while the trim keeps a subnormal's rounding small beside the floor.
double calmLevel(double trim) noexcept
{
    constexpr auto floor = static_cast<double>(1.0e-5f);
    if (!(std::abs(trim) <= 1.0e6))
        return 0.0;
    return std::min(floor, 0.99 * floor / (static_cast<double>(Tube::k_curveSlope) * std::abs(trim)));
}
} // namespace

bool Tube::canSkipCurve() const noexcept
{
    // At wet +0 the curve's gain, positive and finite for finite v, only gives the sign of the
    // zero it is mixed in with, which v gives as well.
    return m_shortcutsEnabled && m_wetTarget == 0.0 && m_outputTrim[0].target >= 0.6 && m_outputTrim[1].target >= 0.6;
}

template <bool InstantLeft, bool InstantRight>
void Tube::processResting(float* left, float* right, int numSamples) noexcept
{
    // Every glide rests on its target, where a step returns the target and changes nothing, so
    // the block reads them once.
    updateDriveGains(m_driveTarget);
    const double wet = m_wetTarget;
    const DoublePair trim{m_outputTrim[0].target, m_outputTrim[1].target};
    const double gain = m_volume.getTargetGain();
    const auto driveGain = static_cast<double>(m_driveGain);
    const auto makeUp = static_cast<double>(m_makeUp);
    constexpr auto floor = static_cast<double>(1.0e-5f);
    const DoublePair zero{0.0, 0.0};
    DoublePair* shaped = m_shaped.data();
    const auto input = [left, right](int i)
    {
        const auto l = static_cast<double>(left[i]);
        return DoublePair{l, right != nullptr ? static_cast<double>(right[i]) : l};
    };
    // Passes of their own, so that the long chains of the curve overlap from sample to sample
    // instead of waiting on the filters' own: the knee and its low-pass, the tangents'
    // exponentials, the curve applied as a followed gain (shapeSide lane by lane), then the DC
    // blocker and the tone. Both sides run side by side; each lane gives its side's very samples.
    BiquadPair lowPass(m_lowPasses[0].channel.coefficients, m_lowPasses[1].channel.coefficients, m_lowPasses[0].channel,
                       m_lowPasses[1].channel);
    for (int i = 0; i < numSamples; ++i)
    {
        const DoublePair u = inputCurve(driveGain * input(i));
        const DoublePair low = lowPass.process(u);
        // std::min(low, 0.0), lane by lane.
        shaped[i] = u + (zero < low ? zero : low) * 0.5;
    }
    lowPass.store(m_lowPasses[0].channel, m_lowPasses[1].channel);

    // As the curve has it: below 0 the tangent of slope v in single precision, which takes
    // e^(2 |slope v|) from a quarter up to its limit; both sides' in one pair, only for frames
    // with a side that takes one.
    DoublePair* exponentials = m_exponentials.data();
    const auto tangentArgument = [](double v, bool& taken)
    {
        const auto single = static_cast<float>(v);
        const double argument = 2.0 * std::abs(static_cast<double>(k_curveSlope * single));
        taken = single < 0.0f && argument >= 0.5 && argument < 2.0 * k_tanhExpLimit;
        // Arguments beyond its reach are not used; they are kept inside it.
        return taken ? argument : 0.0;
    };
    for (int i = 0; i < numSamples; ++i)
    {
        bool takenLeft = false;
        bool takenRight = false;
        const DoublePair argument{tangentArgument(shaped[i][0], takenLeft), tangentArgument(shaped[i][1], takenRight)};
        if (takenLeft || takenRight)
            exponentials[i] = FastMathDetail::expBounded(argument);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const DoublePair v = shaped[i];
        const DoublePair e = exponentials[i];
        const DoublePair curved =
            DoublePair{static_cast<double>(curve(static_cast<float>(v[0]), [e](double) { return e[0]; })),
                       static_cast<double>(curve(static_cast<float>(v[1]), [e](double) { return e[1]; }))} *
            trim;
        const DoublePair magnitude = abs(v);
        const DoublePair curvedMagnitude = abs(curved);
        DoublePair followed = curvedMagnitude / magnitude;
        const auto audible = (magnitude >= floor) & (curvedMagnitude >= floor);
        if (!(InstantLeft && InstantRight) || !(audible[0] && audible[1]))
            followed = DoublePair{followedGain(v[0], curved[0], 0, InstantLeft),
                                  followedGain(v[1], curved[1], 1, InstantRight)};
        shaped[i] = ((1.0 - wet) * input(i) + wet * v * followed * makeUp) * gain;
    }

    BiquadPair dcBlocker(m_dcBlocker.coefficients, m_dcBlocker.coefficients, m_dcBlocker.history[0],
                         m_dcBlocker.history[1]);
    BiquadPair tone(m_tone.coefficients, m_tone.coefficients, m_tone.history[0], m_tone.history[1]);
    for (int i = 0; i < numSamples; ++i)
    {
        const DoublePair out = tone.process(dcBlocker.process(shaped[i]));
        left[i] = static_cast<float>(out[0]);
        if (right != nullptr)
            right[i] = static_cast<float>(out[1]);
    }
    dcBlocker.store(m_dcBlocker.history[0], m_dcBlocker.history[1]);
    tone.store(m_tone.history[0], m_tone.history[1]);
}

[[gnu::always_inline]] inline void Tube::processDryRestingIn(float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    // As processResting reads them: every glide rests on its target.
    updateDriveGains(m_driveTarget);
    const double wet = m_wetTarget;
    const DoublePair trim{m_outputTrim[0].target, m_outputTrim[1].target};
    const double gain = m_volume.getTargetGain();
    const auto driveGain = static_cast<double>(m_driveGain);
    const auto makeUp = static_cast<double>(m_makeUp);
    const DoublePair zero{0.0, 0.0};
    const DoublePair calm{calmLevel(trim[0]), calmLevel(trim[1])};
    const auto input = [left, right](int i) VELMO_INLINE_LAMBDA
    {
        const auto l = static_cast<double>(left[i]);
        return DoublePair{l, right != nullptr ? static_cast<double>(right[i]) : l};
    };
    // The knee, its low-pass and what the frame gives the DC blocker: the dry input, with the
    // curve's gain mixed in at 0, which leaves only the sign of a zero to v. An instant follower
    // steps only where its side's level or curve lies under the floor, which they can only below
    // the dry level; NaN takes the step too.
    // With x neither zero nor beyond a number and v finite, the mix at wet 0 adds a zero to x,
    // which leaves it as it is: the blocker then takes x gain, ahead of the low-pass, so that its
    // recursion never waits on the knee's. Only frames that fail that take the whole mix.
    constexpr double largest = std::numeric_limits<double>::max();
    const auto plainFrame = [&](DoublePair x) VELMO_INLINE_LAMBDA { return x * gain; };
    const auto shape = [&](DoublePair x, DoublePair low, DoublePair u, DoublePair& shaped) VELMO_INLINE_LAMBDA
    {
        // std::min(low, 0.0), lane by lane.
        const DoublePair v = u + (zero < low ? zero : low) * 0.5;
        const DoublePair magnitude = abs(v);
        const auto audible = magnitude >= k_dryAudibleLevel;
        const DoublePair level = abs(x);
        const auto plain = audible & (magnitude <= largest) & (level > 0.0) & (level <= largest);
        if (!(plain[0] && plain[1])) [[unlikely]]
        {
            for (const int side : {0, 1})
                if (audible[side])
                    continue;
                else if (std::abs(v[side]) < calm[side])
                    keepFollowerCalm(side);
                else
                    keepFollowerUp(v[side], static_cast<double>(curve(static_cast<float>(v[side]))) * trim[side], side);
            shaped = ((1.0 - wet) * x + wet * v * makeUp) * gain;
        }
    };
    // Both sides converted at once, each lane as its own conversion rounds it.
    using FloatPair = float __attribute__((vector_size(8)));
    const auto write = [left, right](int i, DoublePair out) VELMO_INLINE_LAMBDA
    {
        const FloatPair single = __builtin_convertvector(out, FloatPair);
        left[i] = single[0];
        if (right != nullptr)
            right[i] = single[1];
    };
    // Below the knee the curve hands its input back: its arithmetic only where a lane reaches it.
    const auto curveIn = [](DoublePair z) VELMO_INLINE_LAMBDA
    {
        const auto below = z < 0.285;
        if (below[0] && below[1]) [[likely]]
            return z;
        return inputCurve(z);
    };

    // Lanes 0 and 1 the low-passes of the knee, lanes 2 and 3 the DC blocker's two sides a frame
    // behind; the tone takes the blocker's output of that frame at once.
    BiquadQuad filters;
    for (std::size_t side = 0; side < 2; ++side)
    {
        filters.load(side, m_lowPasses[side].channel.coefficients, m_lowPasses[side].channel);
        filters.load(2 + side, m_dcBlocker.coefficients, m_dcBlocker.history[side]);
    }
    BiquadPair tone(m_tone.coefficients, m_tone.coefficients, m_tone.history[0], m_tone.history[1]);
    using Mask = FastMathDetail::BitsQuad;
    const Mask ones = ~Mask{};
    DoubleQuad lanes;
    DoublePair x = input(0);
    DoublePair u = curveIn(driveGain * x);
    joinPairs(u, zero, lanes);
    filters.filterWhere(lanes, Mask{ones[0], ones[1], 0, 0} != 0);
    DoublePair shaped = plainFrame(x);
    shape(x, lowPair(lanes), u, shaped);
    for (int i = 1; i < numSamples; ++i)
    {
        x = input(i);
        u = curveIn(driveGain * x);
        joinPairs(u, shaped, lanes);
        filters.filter(lanes);
        write(i - 1, tone.process(highPair(lanes)));
        shaped = plainFrame(x);
        shape(x, lowPair(lanes), u, shaped);
    }
    joinPairs(zero, shaped, lanes);
    filters.filterWhere(lanes, Mask{0, 0, ones[2], ones[3]} != 0);
    write(numSamples - 1, tone.process(highPair(lanes)));

    for (std::size_t side = 0; side < 2; ++side)
    {
        filters.store(side, m_lowPasses[side].channel);
        filters.store(2 + side, m_dcBlocker.history[side]);
    }
    tone.store(m_tone.history[0], m_tone.history[1]);
}

void Tube::processDryResting(float* left, float* right, int numSamples) noexcept
{
    processDryRestingIn(left, right, numSamples);
}

// The pass's whole body is inlined here, so that all of it is built for the wide registers.
VELMO_WIDE_TARGET void Tube::processDryRestingWide(float* left, float* right, int numSamples) noexcept
{
    processDryRestingIn(left, right, numSamples);
}

void Tube::processPair(double& left, double& right) noexcept
{
    updateDriveGains(m_driveSmoother.getNext(m_driveTarget));
    const double wet = m_wetSmoother.getNext(m_wetTarget);
    const double uLeft = inputCurve(static_cast<double>(m_driveGain) * left);
    const double uRight = inputCurve(static_cast<double>(m_driveGain) * right);
    double lowLeft = uLeft;
    double lowRight = uRight;
    m_lowPasses[0].channel.processSample(lowLeft);
    m_lowPasses[1].channel.processSample(lowRight);
    left = shapeSide(left, uLeft, lowLeft, 0, wet, m_makeUp, m_outputTrim[0].getNext(), hasInstantFollower(0));
    right = shapeSide(right, uRight, lowRight, 1, wet, m_makeUp, m_outputTrim[1].getNext(), hasInstantFollower(1));
    const double gain = m_volume.getNextGain();
    left *= gain;
    right *= gain;
    m_dcBlocker.processStereo(left, right);
    m_tone.processStereo(left, right);
}

FuzzPedal::FuzzPedal()
{
    for (auto& envelope : m_envelopes)
    {
        envelope.setAttack(50.0);
        envelope.setRelease(50.0);
    }
    setUp(m_dcBlocker, BiquadType::HighPass, 20.0);
}

void FuzzPedal::setDrive(double percent) noexcept
{
    const double amount = driveAmount(percent);
    m_driveTarget = amount;
    m_volume.setGain(decibelsToGain(driveRampDb(amount, 9.0) - 6.0));
}

void FuzzPedal::prepareStage(double sampleRate)
{
    m_driveSmoother.setSampleRate(sampleRate);
    for (auto& follower : m_ratioFollowers)
        follower.prepare(sampleRate);
    for (auto& envelope : m_envelopes)
        envelope.prepare(sampleRate);
    m_dcBlocker.prepare(sampleRate);
}

double FuzzPedal::shapeSide(double x, int side) noexcept
{
    const auto index = static_cast<size_t>(side);
    const double boosted = static_cast<double>(m_driveGain) * x;
    double envelope = std::abs(boosted);
    m_envelopes[index].process(envelope);
    const double d = boosted + envelope * k_bias;
    const double k = d >= 1.0 ? 1.0 : (d <= -1.0 ? -1.0 : (d - d * d * d / 3.0) * 1.5);
    double ratio = std::abs(d) / std::abs(k);
    if (std::isnan(ratio))
        ratio = 1.0;
    m_ratioFollowers[index].process(ratio);
    return m_makeUp * (d / ratio) * m_wet + (1.0 - m_wet) * x;
}

void FuzzPedal::processPair(double& left, double& right) noexcept
{
    const double drive = m_driveSmoother.getNext(m_driveTarget);
    if (drive != m_lastDrive)
    {
        m_lastDrive = drive;
        m_driveGain = static_cast<float>(std::pow(10.0, drive * 56.0 / 20.0));
        m_makeUp = std::pow(10.0, drive * -20.0 / 20.0);
        m_wet = std::pow(drive, 0.3);
    }
    left = shapeSide(left, 0);
    right = shapeSide(right, 1);
    m_dcBlocker.processStereo(left, right);
    const double gain = m_volume.getNextGain();
    left *= gain;
    right *= gain;
}

Rectify::Rectify()
{
    m_saturator.curveMode = Saturator::SoftClip;
    setUp(m_dcBlocker, BiquadType::HighPass, 20.0);
}

void Rectify::setDrive(double percent)
{
    const double amount = driveAmount(percent);
    m_saturator.drivePercent = 80.0 * amount + 20.0;
    m_saturator.mix = std::sqrt((80.0 * amount + 20.0) / 100.0);
    setMix(std::pow(amount, 0.3) * 100.0);
    m_volume.setGain(decibelsToGain(2.5 * amount));
}

double Rectify::rectify(double s, double transient, EnvelopeFollower& signFollower) noexcept
{
    if (s < 0.0)
    {
        double sign = 1.0;
        signFollower.process(sign);
        return -sign * s * (1.0 - transient) + transient * s;
    }
    double sign = -1.0;
    signFollower.process(sign);
    return s;
}

void Rectify::prepareStage(double sampleRate)
{
    for (auto& detector : m_detectors)
        detector.prepare(sampleRate);
    m_saturator.prepare(sampleRate);
    for (auto& follower : m_signFollowers)
        follower.prepare(sampleRate);
    m_dcBlocker.prepare(sampleRate);
}

void Rectify::processPair(double& left, double& right) noexcept
{
    const double transientLeft = m_detectors[0].process(left);
    const double transientRight = m_detectors[1].process(right);
    m_saturator.process(left, right);
    left = rectify(left, transientLeft, m_signFollowers[0]);
    right = rectify(right, transientRight, m_signFollowers[1]);
    m_dcBlocker.processStereo(left, right);
    const double gain = m_volume.getNextGain();
    left *= gain;
    right *= gain;
}
} // namespace Tolvane::Algos
