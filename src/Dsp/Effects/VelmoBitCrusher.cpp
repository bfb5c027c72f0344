// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoBitCrusher.h"

#include "Dsp/Algos/BiquadLanes.h"
#include "Dsp/Algos/BiquadPair.h"
#include "Dsp/Algos/FastMath.h"
#include "Dsp/Algos/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Crushes one or two channels: a pair of shelves tilts the signal, its cube root is rounded to a
// grid and cubed back, a hold lowers its sample rate, and a transient detector steers the mix with
// the input before a comb runs over the result. Preparation must come before processing, because
// the passes over a block hand their results on through scratch arrays sized there. Setters write
// the same values to both channels, and the block code picks a loop by what is at rest. Loops keep
// running state in locals and store it back at the end.
void VelmoBitCrusher::Channel::updateHoldLength() noexcept
{
    // The length is in host samples and may be fractional: 48000 over 12000 gives 4, and 48000
    // over 32000 gives 1.5, split into 1 and 0.5. The upper bound is one second's worth of
    // samples.
    holdLength = std::clamp(holdSampleRate / targetRate, k_shortestHold, holdSampleRate);
    holdWhole = std::trunc(holdLength);
    holdFraction = holdLength - holdWhole;
}

bool VelmoBitCrusher::hasExactInverse(double steps) noexcept
{
    // A power of two whose inverse is a normal number.
    int exponent = 0;
    // frexp() returns a mantissa from 0.5 up to 1, and exactly 0.5 for a power of two: 8 is 0.5 *
    // 2^4. A NaN already fails the comparisons.
    return steps >= 1.0 && steps <= 0x1p1000 && std::frexp(steps, &exponent) == 0.5;
}

bool VelmoBitCrusher::Channel::isPassing() const noexcept
{
    // A hold of one sample takes at every sample from a counter in (1, 2], and 1 off then 1 on
    // gives that counter back unchanged.
    return holdLength == 1.0 && holdCounter > 1.0 && holdCounter <= 2.0;
}

VelmoBitCrusher::VelmoBitCrusher()
{
    for (auto& channel : m_channels)
    {
        // Both shelves share one corner and get opposite gains in designShelves(), so they act
        // together as a tilt around it.
        channel.highShelf.type = BiquadType::HighShelf;
        channel.lowShelf.type = BiquadType::LowShelf;
        for (auto* shelf : {&channel.highShelf, &channel.lowShelf})
        {
            shelf->frequency = k_shelfFrequency;
            shelf->q = 0.5;
            shelf->gainDb = 0.0;
        }
        channel.detector.slow.setAttack(200.0);
        channel.detector.slow.setRelease(200.0);
        channel.detector.fast.setAttack(0.1);
        channel.detector.fast.setRelease(30.0);
    }
    designShelves();
}

void VelmoBitCrusher::setBitDepth(float percent)
{
    // A value that is not finite counts as 100, the finest grid. The clamp also keeps the base of
    // the power below from going negative, which would give NaN.
    const float depth = std::isfinite(percent) ? std::clamp(percent, 0.0f, 100.0f) : 100.0f;
    const float inner = std::pow((100.0f - depth) / 100.0f, 0.3f);
    // 100 percent gives 2^16 = 65536 steps and 0 percent 2^1 = 2; 50 percent gives an inner value
    // of about 0.81 and so about 14 steps. The two ends are powers of two, which hasExactInverse()
    // accepts.
    const double steps = std::pow(2.0, 16.0 - static_cast<double>(inner) * 15.0);
    for (auto& channel : m_channels)
        channel.steps = steps;
}

void VelmoBitCrusher::setTargetSampleRate(float hz)
{
    // A rate that cannot be divided by is ignored, and the previous one stays in force.
    if (!std::isfinite(hz) || hz <= 0.0f)
        return;
    for (auto& channel : m_channels)
    {
        channel.targetRate = static_cast<double>(hz);
        // The running hold counter is left alone; the hold itself folds it into the new length at
        // its next take.
        channel.updateHoldLength();
    }
}

void VelmoBitCrusher::setCodecAmount(float percent)
{
    const double amount = std::isfinite(percent) ? std::clamp(static_cast<double>(percent) / 100.0, 0.0, 1.0) : 0.0;
    // The square root lifts small settings: 25 percent gives a mix of 25 but an amount of 0.25,
    // and 100 percent gives 50 and 1.
    m_comb.setMix(std::sqrt(amount) * 50.0);
    m_comb.setAmount(amount);
}

void VelmoBitCrusher::setDynamics(float percent)
{
    m_dynamics = std::isfinite(percent) ? std::clamp(percent / 100.0f, 0.0f, 1.0f) : 0.0f;
}

void VelmoBitCrusher::setTone(float percent)
{
    // 0 percent is -10 dB, 50 is flat, 75 is +5 dB and 100 is +10 dB.
    const float tilt = (percent / 100.0f - 0.5f) * 2.0f * 10.0f;
    // Checked after the arithmetic, so one test covers NaN and infinite input alike.
    m_tiltDb = std::isfinite(tilt) ? tilt : 0.0f;
    designShelves();
}

void VelmoBitCrusher::designShelves()
{
    // At the host rate: designed for a fixed rate, the corner would move with the host's.
    for (auto& channel : m_channels)
    {
        // A tilt of +5 dB raises the highs by 5 and lowers the lows by 5.
        channel.highShelf.gainDb = static_cast<double>(m_tiltDb);
        channel.lowShelf.gainDb = -static_cast<double>(m_tiltDb);
        for (auto* shelf : {&channel.highShelf, &channel.lowShelf})
        {
            shelf->sampleRate = getSampleRate();
            shelf->update();
        }
    }
}

void VelmoBitCrusher::reset()
{
    // Jumps the glides to their targets so that the next block does not fade. Filter history and
    // hold state are not touched here.
    for (auto& channel : m_channels)
        channel.blend.setCurrent(channel.blendTarget);
}

void VelmoBitCrusher::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    // The base goes first because designShelves() below reads the sample rate through it.
    VelmoDspBase::prepareEffect(spec);
    for (auto& channel : m_channels)
    {
        channel.blend.setSampleRate(spec.sampleRate);
        channel.holdSampleRate = spec.sampleRate;
        // The length is counted in host samples, so a new host rate changes it: a 12000 target
        // goes from 4 samples at 48000 to 8 at 96000.
        channel.updateHoldLength();
        channel.detector.prepare(spec.sampleRate);
        // History from an earlier run would otherwise ring into the first samples of the new one.
        channel.highShelf.channel.clearHistory();
        channel.lowShelf.channel.clearHistory();
    }
    designShelves();
    // The block loops index these arrays without a bounds check, so a block may not be longer than
    // the maximum given here. Sizing them now also keeps allocation out of processing.
    for (auto* scratch : {&m_tilted, &m_roots})
        for (auto& channel : *scratch)
            channel.assign(spec.maximumBlockSize, 0.0);
    m_levels.assign(spec.maximumBlockSize, Tolvane::Algos::DoublePair{0.0, 0.0});
    m_comb.prepare(spec.sampleRate, static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
}

void VelmoBitCrusher::processInternal(juce::AudioBuffer<float>& buffer)
{
    // Channels past the second are left as they came, by the crusher and the comb.
    const int numChannels = std::min(buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 2)
    {
        crushBlock(m_channels[0], m_channels[1], buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples);
    }
    else if (numChannels == 1)
    {
        // A mono block is a pair whose right side is a copy of the left, thrown away after it.
        Channel spare = m_channels[0];
        // A null right pointer makes the loops read the left samples for both sides and write
        // nothing back for the second.
        crushBlock(m_channels[0], spare, buffer.getWritePointer(0), nullptr, numSamples);
    }
    m_comb.process(buffer.getArrayOfWritePointers(), numChannels, numSamples);
}

void VelmoBitCrusher::crushBlock(Channel& first, Channel& second, float* left, float* right, int numSamples) noexcept
{
    // The two shortcut forms differ in the registers they are built for. With shortcuts off, the
    // plain form below runs instead.
    if (m_shortcutsEnabled)
    {
        if (m_wideLanes)
            crushBlockWide(first, second, left, right, numSamples);
        else
            crushBlockNarrow(first, second, left, right, numSamples);
        return;
    }
    using Tolvane::Algos::BiquadPair;
    using Tolvane::Algos::DoublePair;
    const float* rightIn = right != nullptr ? right : left;
    const auto count = static_cast<std::size_t>(numSamples);

    // The tilt, the roots and the detectors' levels depend on the input alone, so each takes the
    // whole block at once; both sides' shelves run side by side, each lane giving its side's
    // samples.
    BiquadPair high(first.highShelf.channel.coefficients, second.highShelf.channel.coefficients,
                    first.highShelf.channel, second.highShelf.channel);
    BiquadPair low(first.lowShelf.channel.coefficients, second.lowShelf.channel.coefficients, first.lowShelf.channel,
                   second.lowShelf.channel);
    double* tiltedLeft = m_tilted[0].data();
    double* tiltedRight = m_tilted[1].data();
    DoublePair* levels = m_levels.data();
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto l = static_cast<double>(left[i]);
        const auto r = static_cast<double>(rightIn[i]);
        // The high shelf feeds the low one, with the left side in lane 0 and the right in lane 1.
        const DoublePair y = low.process(high.process(DoublePair{l, r}));
        tiltedLeft[i] = y[0];
        tiltedRight[i] = y[1];
        // The detectors hear the input before the tilt, so the tone setting does not change what
        // counts as a transient.
        levels[i] = TransientDetector::levelsOf(l, r);
    }
    // The filters ran on copies of the history; without this the next block would start from stale
    // values.
    high.store(first.highShelf.channel, second.highShelf.channel);
    low.store(first.lowShelf.channel, second.lowShelf.channel);
    VectorMath::cbrt(tiltedLeft, m_roots[0].data(), count);
    VectorMath::cbrt(tiltedRight, m_roots[1].data(), count);

    // One loop serves both sides, so a single side still gliding sends both through the gliding
    // form.
    const bool restingBlend =
        first.blend.isSettledAt(first.blendTarget) && second.blend.isSettledAt(second.blendTarget);
    const bool passing = m_shortcutsEnabled && first.isPassing() && second.isPassing();
    if (restingBlend && passing)
        crushSides<true, true>(first, second, left, right, numSamples);
    else if (restingBlend)
        crushSides<true, false>(first, second, left, right, numSamples);
    else if (passing)
        crushSides<false, true>(first, second, left, right, numSamples);
    else
        crushSides<false, false>(first, second, left, right, numSamples);
}

void VelmoBitCrusher::crushBlockNarrow(Channel& first, Channel& second, float* left, float* right,
                                       int numSamples) noexcept
{
    // With Wide off, neither the widest level pass nor the four-lane followers can be chosen.
    crushBlockIn<false>(first, second, left, right, numSamples);
}

// The block's whole body is inlined here, so that all of it is built for the wide registers.
VELMO_WIDE_TARGET void VelmoBitCrusher::crushBlockWide(Channel& first, Channel& second, float* left, float* right,
                                                       int numSamples) noexcept
{
    crushBlockIn<true>(first, second, left, right, numSamples);
}

// Works through the block in passes: levels, tilt, roots, then the crushing loop. The samples are
// overwritten only in the last one, since the level and tilt passes still read the input.
template <bool Wide>
[[gnu::always_inline]] inline void VelmoBitCrusher::crushBlockIn(Channel& first, Channel& second, float* left,
                                                                 float* right, int numSamples) noexcept
{
    using Tolvane::Algos::DoublePair;
    const float* rightIn = right != nullptr ? right : left;
    const auto count = static_cast<std::size_t>(numSamples);
    const bool restingBlend =
        first.blend.isSettledAt(first.blendTarget) && second.blend.isSettledAt(second.blendTarget);
    const bool passing = first.isPassing() && second.isPassing();
    // Both sides have to qualify, because one division or multiplication covers the two lanes.
    const bool inverseSteps = hasExactInverse(first.steps) && hasExactInverse(second.steps);
    const bool quadDetectors = Wide && TransientDetector::QuadRun::canRunInQuad(first.detector, second.detector);
    // The levels in a pass of their own, then the shelves in series, each kind in a pair of its
    // own. With a resting blend and passing holds the followers step beside the shelves, two
    // recursions that hide each other's waits, their amounts in place of their levels.
    if (Wide && m_widestLanes)
        TransientDetector::levelsOfFramesWidest(left, rightIn, m_levels.data(), numSamples);
    else
        TransientDetector::levelsOfFrames<Wide>(left, rightIn, m_levels.data(), numSamples);
    Tolvane::Algos::BiquadQuad shelves;
    for (auto [lane, channel] : {std::pair<std::size_t, Channel*>{0, &first}, {1, &second}})
    {
        // Lanes 0 and 1 hold the left and right high shelves, lanes 2 and 3 the low ones; the
        // store after the filtering must use the same layout.
        shelves.load(lane, channel->highShelf.channel.coefficients, channel->highShelf.channel);
        shelves.load(2 + lane, channel->lowShelf.channel.coefficients, channel->lowShelf.channel);
    }
    double* tiltedLeft = m_tilted[0].data();
    double* tiltedRight = m_tilted[1].data();
    DoublePair* levels = m_levels.data();
    const auto in = [left, rightIn](int i) VELMO_INLINE_LAMBDA {
        return DoublePair{static_cast<double>(left[i]), static_cast<double>(rightIn[i])};
    };
    const auto tilt = [tiltedLeft, tiltedRight](int i, DoublePair y) VELMO_INLINE_LAMBDA
    {
        tiltedLeft[i] = y[0];
        tiltedRight[i] = y[1];
    };
    // When this is true, m_levels holds follower amounts after the filter pass, no longer levels.
    // Such a block must end in crushPassing(), because crushSides() would step the followers a
    // second time.
    const bool followBeside = restingBlend && passing;
    if (followBeside && quadDetectors)
    {
        TransientDetector::QuadRun detectors(first.detector, second.detector);
        Tolvane::Algos::filterInSeries(shelves, numSamples, in,
                                       [&](int i, DoublePair y) VELMO_INLINE_LAMBDA
                                       {
                                           tilt(i, y);
                                           // The level is read before its place is overwritten
                                           // with the amount, so one array serves for both.
                                           levels[i] = detectors.step(levels[i]);
                                       });
        // Writes the followers' state back to the channels; skipping it would restart them from
        // the old state at the next block.
        detectors.store();
    }
    else if (followBeside)
    {
        TransientDetector::PairRun detectors(first.detector, second.detector);
        Tolvane::Algos::filterInSeries(shelves, numSamples, in,
                                       [&](int i, DoublePair y) VELMO_INLINE_LAMBDA
                                       {
                                           tilt(i, y);
                                           levels[i] = detectors.step(levels[i]);
                                       });
        detectors.store();
    }
    else
    {
        // The levels stay untouched here, for crushSides() to feed to the followers itself.
        Tolvane::Algos::filterInSeries(shelves, numSamples, in, tilt);
    }
    for (auto [lane, channel] : {std::pair<std::size_t, Channel*>{0, &first}, {1, &second}})
    {
        shelves.store(lane, channel->highShelf.channel);
        shelves.store(2 + lane, channel->lowShelf.channel);
    }
    // The roots need the finished tilt, and both arrays are kept: the crushing loop mixes the
    // tilted signal with the rounded one.
    VectorMath::cbrt(tiltedLeft, m_roots[0].data(), count);
    VectorMath::cbrt(tiltedRight, m_roots[1].data(), count);

    // This test comes before the detector one, since in this case the followers have already run,
    // whichever way they ran.
    if (followBeside && inverseSteps)
        crushPassing<true>(first, second, left, right, numSamples);
    else if (followBeside)
        crushPassing<false>(first, second, left, right, numSamples);
    else if (quadDetectors)
    {
        if (restingBlend)
            crushSides<true, false, TransientDetector::QuadRun>(first, second, left, right, numSamples);
        else if (passing)
            crushSides<false, true, TransientDetector::QuadRun>(first, second, left, right, numSamples);
        else
            crushSides<false, false, TransientDetector::QuadRun>(first, second, left, right, numSamples);
    }
    else if (restingBlend)
        crushSides<true, false>(first, second, left, right, numSamples);
    else if (passing)
        crushSides<false, true>(first, second, left, right, numSamples);
    else
        crushSides<false, false>(first, second, left, right, numSamples);
}

// Finishes a block whose glides rest and whose holds are one sample long. It expects follower
// amounts in m_levels and does not write the hold counters, which such a hold leaves unchanged.
template <bool InverseSteps>
[[gnu::always_inline]] inline void VelmoBitCrusher::crushPassing(Channel& first, Channel& second, float* left,
                                                                 float* right, int numSamples) noexcept
{
    using Tolvane::Algos::DoublePair;
    using Tolvane::Algos::DoubleQuad;
    using FloatQuad = float __attribute__((vector_size(16)));
    const float* rightIn = right != nullptr ? right : left;
    // The followers' amounts stand in place of their levels: what is left of a frame depends on
    // nothing its frame before works out but the crushed sample, and takes two frames a step.
    const DoublePair* amounts = m_levels.data();
    const DoublePair steps{first.steps, second.steps};
    // Exact inverses give the quotients' very bits: the same real number, rounded once.
    const DoublePair inverse = InverseSteps ? 1.0 / steps : steps;
    // A resting glide returns its target.
    const DoublePair blend{first.blendTarget, second.blendTarget};
    // A hold length of exactly 1 makes the fraction 0, so for finite samples the held value equals
    // the crushed one. The formula is still written out as in the general hold.
    const DoublePair fraction{first.holdFraction, second.holdFraction};
    const float dynamics = m_dynamics;
    const double* tiltedLeft = m_tilted[0].data();
    const double* tiltedRight = m_tilted[1].data();
    const double* rootLeft = m_roots[0].data();
    const double* rootRight = m_roots[1].data();
    DoublePair previous{first.previous, second.previous};
    DoublePair held{first.held, second.held};

    int i = 0;
    // Two frames a step, both sides of each, lane by lane the operations of crushSides.
    DoubleQuad steps4;
    DoubleQuad inverse4;
    DoubleQuad blend4;
    DoubleQuad fraction4;
    // The pair is repeated, giving left, right, left, right, to match the two frames in a step.
    Tolvane::Algos::joinPairs(steps, steps, steps4);
    Tolvane::Algos::joinPairs(inverse, inverse, inverse4);
    Tolvane::Algos::joinPairs(blend, blend, blend4);
    Tolvane::Algos::joinPairs(fraction, fraction, fraction4);
    // Five samples take two double steps, at 0 and 2, and leave sample 4 to the loop below.
    for (; i + 1 < numSamples; i += 2)
    {
        // The grid lies in the cube root's domain, so it is finer near silence. With 2 steps, 0.3
        // has a root of about 0.67, which scales to 1.34, rounds to 1, returns as 0.5 and cubes to
        // 0.125.
        DoubleQuad rounded = DoubleQuad{rootLeft[i], rootRight[i], rootLeft[i + 1], rootRight[i + 1]} * steps4;
        Tolvane::Algos::roundHalfAwayInPlace(rounded);
        const DoubleQuad root = InverseSteps ? rounded * inverse4 : rounded / steps4;
        const DoubleQuad quantised = root * root * root;
        const DoubleQuad tilted{tiltedLeft[i], tiltedRight[i], tiltedLeft[i + 1], tiltedRight[i + 1]};
        // A blend of 0 keeps the tilted signal, and 1 takes the rounded one.
        const DoubleQuad crushed = (1.0 - blend4) * tilted + blend4 * quantised;
        DoubleQuad before;
        // Puts the sample before each lane beside it: the first frame looks back to the last step,
        // the second to the first frame of this one.
        Tolvane::Algos::joinPairs(previous, Tolvane::Algos::lowPair(crushed), before);
        const DoubleQuad heldQuad = fraction4 * before + (1.0 - fraction4) * crushed;
        // The upper pair is the later frame, the one the next step or block looks back to.
        previous = Tolvane::Algos::highPair(crushed);
        held = Tolvane::Algos::highPair(heldQuad);
        const DoubleQuad amount{amounts[i][0], amounts[i][1], amounts[i + 1][0], amounts[i + 1][1]};
        // Narrowed to float before the multiplication, as crushSides() does, so that both loops
        // round alike.
        const FloatQuad transient = __builtin_convertvector(amount, FloatQuad) * dynamics;
        const FloatQuad h = __builtin_convertvector(heldQuad, FloatQuad);
        // Both frames are read before the writes below; in a mono block rightIn is the left buffer
        // itself.
        const FloatQuad x{left[i], rightIn[i], left[i + 1], rightIn[i + 1]};
        const FloatQuad out = dynamics * ((1.0f - transient) * x + transient * h) + (1.0f - dynamics) * h;
        left[i] = out[0];
        left[i + 1] = out[2];
        if (right != nullptr)
        {
            right[i] = out[1];
            right[i + 1] = out[3];
        }
    }
    // Takes the odd last frame through the same operations, with the upper float lanes filled with
    // zeros and ignored.
    for (; i < numSamples; ++i)
    {
        const DoublePair rounded = Tolvane::Algos::roundHalfAway(DoublePair{rootLeft[i], rootRight[i]} * steps);
        const DoublePair root = InverseSteps ? rounded * inverse : rounded / steps;
        const DoublePair quantised = root * root * root;
        const DoublePair crushed = (1.0 - blend) * DoublePair{tiltedLeft[i], tiltedRight[i]} + blend * quantised;
        held = fraction * previous + (1.0 - fraction) * crushed;
        previous = crushed;
        const FloatQuad transient =
            __builtin_convertvector((DoubleQuad{amounts[i][0], amounts[i][1], 0.0, 0.0}), FloatQuad) * dynamics;
        const FloatQuad h = __builtin_convertvector((DoubleQuad{held[0], held[1], 0.0, 0.0}), FloatQuad);
        const FloatQuad x{left[i], rightIn[i], 0.0f, 0.0f};
        const FloatQuad out = dynamics * ((1.0f - transient) * x + transient * h) + (1.0f - dynamics) * h;
        left[i] = out[0];
        if (right != nullptr)
            right[i] = out[1];
    }
    for (auto [lane, channel] : {std::pair<std::size_t, Channel*>{0, &first}, {1, &second}})
    {
        // Carried into the next block, where the first frame needs a predecessor and a longer hold
        // may begin with a stretch that takes nothing new.
        channel->held = held[lane];
        channel->previous = previous[lane];
    }
}

// The general crushing loop, which steps the followers from m_levels as it goes. RestingBlend
// drops the glides' per-sample step, and Passing drops the holds' counting; both must be true of
// the two channels for the whole block.
template <bool RestingBlend, bool Passing, typename Detectors>
[[gnu::always_inline]] inline void VelmoBitCrusher::crushSides(Channel& first, Channel& second, float* left,
                                                               float* right, int numSamples) noexcept
{
    using Tolvane::Algos::DoublePair;
    const float* rightIn = right != nullptr ? right : left;
    const DoublePair steps{first.steps, second.steps};
    // A resting glide returns its target and changes nothing.
    const DoublePair restingBlend{first.blendTarget, second.blendTarget};
    // The holds' state in registers for the block.
    struct Hold
    {
        Channel& channel;
        double held;
        double previous;
        double counter;

        // Returns the value to put out for this sample, advancing the hold by one.
        [[gnu::always_inline]] double take(double crushed) noexcept
        {
            if constexpr (Passing)
            {
                // The take the counting below comes to, with the counter left as it was.
                held = channel.holdFraction * previous + (1.0 - channel.holdFraction) * crushed;
                previous = crushed;
                return held;
            }
            const double length = channel.holdLength;
            // With a length of 4, a counter of 5 folds to 1 and takes a new value; 2, 3 and 4 then
            // repeat it until 5 takes again.
            if (counter > channel.holdWhole)
            {
                // After a jump to a much shorter hold the counter is folded at once, as the loop would.
                if (counter > length * 64.0)
                {
                    counter = std::fmod(counter, length);
                    // The loop leaves the counter above 0 and up to the length, while fmod() can
                    // give 0. A counter of 10000 with a length of 4 ends at 4 by either way.
                    if (counter == 0.0)
                        counter = length;
                }
                while (counter > length)
                    counter -= length;
                // A fractional length puts the take between two samples: a fraction of 0.25 mixes
                // a quarter of the previous sample with three quarters of this one.
                held = channel.holdFraction * previous + (1.0 - channel.holdFraction) * crushed;
            }
            // Updated between takes too, so a take mixes with the sample right before it and not
            // with the last one taken.
            previous = crushed;
            counter += 1.0;
            return held;
        }

        void store() const noexcept
        {
            channel.held = held;
            channel.previous = previous;
            channel.holdCounter = counter;
        }
    };
    Hold holdLeft{first, first.held, first.previous, first.holdCounter};
    Hold holdRight{second, second.held, second.previous, second.holdCounter};
    const float dynamics = m_dynamics;
    const auto out = [dynamics](float x, double held, double amount) VELMO_INLINE_LAMBDA
    {
        const auto transient = static_cast<float>(amount) * dynamics;
        const auto h = static_cast<float>(held);
        // At dynamics 0 the crushed signal comes through alone. At 1 the amount decides: 0.25
        // gives three quarters input and one quarter crushed. At 0.5 with a full amount, a quarter
        // of the input remains.
        return dynamics * ((1.0f - transient) * x + transient * h) + (1.0f - dynamics) * h;
    };
    const double* tiltedLeft = m_tilted[0].data();
    const double* tiltedRight = m_tilted[1].data();
    const double* rootLeft = m_roots[0].data();
    const double* rootRight = m_roots[1].data();
    const DoublePair* levels = m_levels.data();
    // The followers step with the rest, which hides their chain behind the other work.
    Detectors detectors(first.detector, second.detector);
    for (int i = 0; i < numSamples; ++i)
    {
        // One step per frame and in order, since a follower's amount depends on the levels before
        // it.
        const DoublePair amount = detectors.step(levels[i]);
        const DoublePair root = Tolvane::Algos::roundHalfAway(DoublePair{rootLeft[i], rootRight[i]} * steps) / steps;
        const DoublePair quantised = root * root * root;
        // getNext() moves the glide on, so it is called once per frame and side, and not at all
        // when the blend rests.
        const DoublePair blend =
            RestingBlend ? restingBlend
                         : DoublePair{first.blend.getNext(first.blendTarget), second.blend.getNext(second.blendTarget)};
        const DoublePair crushed = (1.0 - blend) * DoublePair{tiltedLeft[i], tiltedRight[i]} + blend * quantised;
        const double heldLeft = holdLeft.take(crushed[0]);
        const double heldRight = holdRight.take(crushed[1]);
        // Worked out before left[i] is written: in a mono block rightIn is the left buffer, and
        // the second side would otherwise read an output sample as its input.
        const float outRight = out(rightIn[i], heldRight, amount[1]);
        left[i] = out(left[i], heldLeft, amount[0]);
        if (right != nullptr)
            right[i] = outRight;
    }
    // The followers and holds ran on local state, which the next block picks up from the channels.
    detectors.store();
    holdLeft.store();
    holdRight.store();
}
