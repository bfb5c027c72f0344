// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Compressor.h"

#include "Dsp/Algos/PairGain.h"
#include "Dsp/Algos/PeakFollowerStep.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <type_traits>

namespace Tolvane::Compression
{
// Computes a gain in dB from a detector level and applies it to a stereo pair, per sample or in
// runs of up to 64 frames. A level passes through the static curve with its knee, then the
// envelope, and the result is mixed in on both sides. Threshold, ratio and mix glide through
// smoothers that step once per sample, so each frame must pass through exactly once. The
// compressor detects on its own input, the ducker on a side chain.
template <typename Envelope>
void GainComputerStereo<Envelope>::setThreshold(double thresholdDb) noexcept
{
    threshold = thresholdDb;
    // The knee widens as the threshold falls: -20 dB with a fraction of 0.5 gives a width of 10,
    // from -25 to -15. A threshold of 0 dB or more leaves no positive width, which curveGain
    // treats as a hard knee.
    kneeWidth = -thresholdDb * kneeFraction;
    kneeLow = thresholdDb - kneeWidth / 2.0;
    kneeHigh = thresholdDb + kneeWidth / 2.0;
}

template <typename Envelope>
void GainComputerStereo<Envelope>::setKneeFraction(double fraction) noexcept
{
    // The knee edges are derived values, so they are rebuilt from the stored threshold.
    kneeFraction = fraction;
    setThreshold(threshold);
}

template <typename Envelope>
void GainComputerStereo<Envelope>::prepareSmoothers(double sampleRate)
{
    ratioSmoother.setSampleRate(sampleRate);
    thresholdSmoother.setSampleRate(sampleRate);
    mixSmoother.setSampleRate(sampleRate);
}

template <typename Envelope>
double GainComputerStereo<Envelope>::followEnvelope(double amount) noexcept
{
    // The two followers hand back their result differently: one as a return value, the other
    // through amount as it stands after the call.
    if constexpr (std::is_same_v<Envelope, HoldFollower>)
    {
        return envelope.process(amount);
    }
    else
    {
        envelope.process(amount);
        return amount;
    }
}

template <typename Envelope>
double GainComputerStereo<Envelope>::curveGain(double level, double smoothedThreshold, double slope) noexcept
{
    double gain = 0.0;
    // With threshold -20, knee -25 to -15 and ratio 4 (slope 0.75), a level of -20 gives -0.94 dB.
    // At the upper edge both formulas give -3.75 dB, so the curve does not jump there once the
    // threshold has settled.
    if (kneeWidth > 0.0 && kneeLow < level && level < kneeHigh)
        gain = -((level - kneeLow) / kneeWidth * 0.5) * slope * (level - kneeLow);
    else
        gain = (smoothedThreshold - level) * slope;

    // Below the threshold the straight line gives a positive gain, above it a negative one; the
    // clamp keeps the side the mode wants.
    if (mode == Downward)
        gain = std::min(gain, 0.0);
    else if (mode == Upward)
        gain = std::max(gain, 0.0);
    gainHook(gain);
    return gain;
}

template <typename Envelope>
double GainComputerStereo<Envelope>::staticGain(double level) noexcept
{
    // Each call moves both smoothers one step, so call this once per sample.
    const double smoothedThreshold = thresholdSmoother.getNext(threshold);
    const double smoothedRatio = ratioSmoother.getNext(ratio);
    return curveGain(level, smoothedThreshold, 1.0 - 1.0 / smoothedRatio);
}

template <typename Envelope>
void GainComputerStereo<Envelope>::settledCurveGains(const double* levels, double* gains,
                                                     std::size_t count) const noexcept
{
    // curveGain with both of its sides worked out and one picked, so that the loop runs without
    // branches, whose outcome the levels of music make unpredictable.
    const double slope = 1.0 - 1.0 / ratio;
    const bool knee = kneeWidth > 0.0;
    // Both formulas are evaluated for every level, so a zero width would divide by zero; 1 stands
    // in, and that result is never picked.
    const double width = knee ? kneeWidth : 1.0;
    for (std::size_t k = 0; k < count; ++k)
    {
        const double level = levels[k];
        const double inKnee = -((level - kneeLow) / width * 0.5) * slope * (level - kneeLow);
        const double outside = (threshold - level) * slope;
        gains[k] = knee && kneeLow < level && level < kneeHigh ? inKnee : outside;
    }
    if (mode == Downward)
        for (std::size_t k = 0; k < count; ++k)
            gains[k] = std::min(gains[k], 0.0);
    else if (mode == Upward)
        for (std::size_t k = 0; k < count; ++k)
            gains[k] = std::max(gains[k], 0.0);
}

template <typename Envelope>
template <typename Self>
void GainComputerStereo<Envelope>::staticGains(Self& self, const double* levels, double* gains,
                                               std::size_t count) noexcept
{
    // Checked once per run: a glide that ends midway still takes the sample-by-sample path to the
    // end of the run.
    if (thresholdSmoother.isSettledAt(threshold) && ratioSmoother.isSettledAt(ratio))
    {
        // Settled smoothers hand back their targets and stay as they are.
        settledCurveGains(levels, gains, count);
        // settledCurveGains leaves out the hook, so it is called here, after the clamps as in
        // curveGain.
        for (std::size_t k = 0; k < count; ++k)
            self.gainHook(gains[k]);
        return;
    }
    for (std::size_t k = 0; k < count; ++k)
        gains[k] = staticGain(levels[k]);
}

template <typename Envelope>
double GainComputerStereo<Envelope>::followGain(double gain) noexcept
{
    // The envelope follows the reduction as a positive amount.
    if (mode == Downward)
        return -followEnvelope(-gain);
    return followEnvelope(gain);
}

template <typename Envelope>
double GainComputerStereo<Envelope>::gainFor(double level) noexcept
{
    return followGain(staticGain(level));
}

template <typename Envelope>
template <bool Flush>
void GainComputerStereo<Envelope>::followPeak(double* gains, std::size_t count) noexcept
{
    // The value steps in both lanes of a local, which the stores to gains cannot alias.
    const double sign = mode == Downward ? -1.0 : 1.0;
    // Both coefficients are read once and hold for the whole run.
    const __m128d attack = _mm_set1_pd(envelope.attackCoeff);
    const __m128d release = _mm_set1_pd(envelope.releaseCoeff);
    __m128d value = _mm_set1_pd(envelope.value);
    for (std::size_t k = 0; k < count; ++k)
    {
        value = PeakFollowerStep::step<Flush>(value, _mm_set1_pd(sign * gains[k]), attack, release);
        // The sign is applied on the way in and again on the way out: a gain of -6 dB is followed
        // as 6 and written back negative.
        gains[k] = sign * _mm_cvtsd_f64(value);
    }
    // Hands the state back so that the next run continues from it.
    envelope.value = _mm_cvtsd_f64(value);
}

template <typename Envelope>
void GainComputerStereo<Envelope>::followGains(double* gains, std::size_t count) noexcept
{
    // Only a peak follower in attack/release mode has the fast path; its other modes and
    // HoldFollower go through followGain one by one.
    if constexpr (std::is_same_v<Envelope, EnvelopeFollower>)
    {
        if (envelope.mode == EnvelopeFollower::PeakAttackRelease)
        {
            // followGain without its branches, which the levels of music make unpredictable.
            if (PeakFollowerStep::hardwareFlushesDenormals())
                followPeak<false>(gains, count);
            else
                followPeak<true>(gains, count);
            return;
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        gains[k] = followGain(gains[k]);
}

template <typename Envelope>
void GainComputerStereo<Envelope>::computeAndApply(double& left, double& right, double detectorLeft,
                                                   double detectorRight) noexcept
{
    // The detector values are copies, so what the hook does to them does not reach the audio.
    detectorHook(detectorLeft, detectorRight);
    gainDb = gainFor(pairLevelDb(detectorLeft, detectorRight));
    outputHook(left, right);
    applyPairGain(left, right, gainDb, mixSmoother.getNext(mix));
}

template <typename Envelope>
template <typename Self>
void GainComputerStereo<Envelope>::computeAndApplyBlock(Self& self, double* left, double* right, int count) noexcept
{
    // The levels and the gains' powers do not depend on one another; only the envelope runs in
    // turn. All go to local arrays, which the member state cannot alias.
    std::array<double, 64> levels;
    std::array<double, 64> gains;
    std::array<double, 64> scratch;
    for (int start = 0; start < count; start += static_cast<int>(gains.size()))
    {
        // A count of 150 runs as 64, 64 and 22 frames.
        const auto frames = std::min(gains.size(), static_cast<std::size_t>(count - start));
        double* l = left + start;
        double* r = right + start;
        for (std::size_t k = 0; k < frames; ++k)
        {
            double detectorLeft = l[k];
            double detectorRight = r[k];
            // Detection covers the whole run before any output is written, so detectorHook is
            // called for all its frames before the first outputHook; the two must not rely on
            // alternating as in computeAndApply.
            self.detectorHook(detectorLeft, detectorRight);
            levels[k] = (std::abs(detectorLeft) + std::abs(detectorRight)) / 2.0;
        }
        levelsDb(levels.data(), scratch.data(), frames);
        staticGains(self, levels.data(), gains.data(), frames);
        followGains(gains.data(), frames);
        // Has to be read before gainsLinear replaces the dB values with factors. It leaves the
        // last frame's gain, as computeAndApply would.
        gainDb = gains[frames - 1];
        gainsLinear(gains.data(), scratch.data(), frames);
        // A settled smoother would return mix and stay put, so its step can be skipped.
        const bool mixSettled = mixSmoother.isSettledAt(mix);
        for (std::size_t k = 0; k < frames; ++k)
        {
            self.outputHook(l[k], r[k]);
            applyLinearPairGain(l[k], r[k], gains[k], mixSettled ? mix : mixSmoother.getNext(mix));
        }
    }
}

// The member definitions live in this source file, so a further envelope type needs its own line
// here to link.
template class GainComputerStereo<EnvelopeFollower>;
template class GainComputerStereo<HoldFollower>;

void CompressorStereo::prepare(double sampleRate)
{
    envelope.prepare(sampleRate);
    prepareSmoothers(sampleRate);
}

void CompressorStereo::process(double& left, double& right) noexcept
{
    computeAndApply(left, right, left, right);
}

void CompressorStereo::processBlock(double* left, double* right, int count) noexcept
{
    // Passing *this gives the block code the concrete type, on which it looks up the hooks.
    computeAndApplyBlock(*this, left, right, count);
}

void DuckerStereo::prepare(double sampleRate)
{
    envelope.prepare(sampleRate);
    prepareSmoothers(sampleRate);
}

void DuckerStereo::process(double& left, double& right, double sideChain) noexcept
{
    // The side chain feeds both detector sides; left and right only receive the gain.
    computeAndApply(left, right, sideChain, sideChain);
}
} // namespace Tolvane::Compression
