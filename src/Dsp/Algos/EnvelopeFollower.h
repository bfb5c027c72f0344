// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/FastMath.h"
#include "Dsp/Algos/OnePoleCoefficient.h"
#include "Dsp/Algos/PeakFollowerStep.h"

#include <Core/Constants.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

// Level follower with separate attack and release glides and four detection modes.
struct EnvelopeFollower : FollowerTimes
{
    enum Mode : std::int32_t
    {
        PeakAttackRelease = 0,
        SmoothPeak = 1,
        AttackThenDecay = 2,
        DecayingPeak = 3
    };

    double value = 0.0;
    std::int32_t mode = PeakAttackRelease;
    double peak = 0.0;

    void prepare(double newSampleRate) noexcept;
    // Replaces x by the follower's output.
    void process(double& x) noexcept;
};

// Forced: the distortion stages step it per sample inside their own forced-inline shaping.
[[gnu::always_inline]] inline void EnvelopeFollower::process(double& x) noexcept
{
    const double a = attackCoeff;
    const double r = releaseCoeff;
    switch (mode)
    {
        case PeakAttackRelease:
            if (x == value)
                return;
            value = flushDenormal(value + (x - value) * (x > value ? a : r));
            break;
        case SmoothPeak:
            peak = flushDenormal(std::max((1.0 - r) * peak + r * x, x));
            value = flushDenormal((1.0 - a) * value + a * peak);
            break;
        case AttackThenDecay:
            value = flushDenormal(x > value ? (1.0 - a) * value + a * x : (1.0 - r) * value);
            break;
        case DecayingPeak:
            peak = flushDenormal(std::max((1.0 - r) * peak, x));
            value = flushDenormal((1.0 - a) * value + a * peak);
            break;
        default:
            return;
    }
    x = value;
}

// Transient amount 0..1: how far a fast follower of the level in dB leads a slow one, over a
// range of rangeDb.
class TransientDetector
{
public:
    TransientDetector() : TransientDetector(36.0) {}
    explicit TransientDetector(double rangeDb);

    void prepare(double sampleRate) noexcept;
    double process(double sample) noexcept;
    // Steps two detectors at once, each to the value its own process would give.
    static void processPair(TransientDetector& first, TransientDetector& second, double firstSample,
                            double secondSample, double& firstAmount, double& secondAmount) noexcept;
    // Replaces each sample of a run by the amount process would give it; the logarithms of two
    // samples are taken at a time and the two followers step in one register.
    void processBlock(float* samples, int numSamples) noexcept;

    EnvelopeFollower slow;
    EnvelopeFollower fast;

    double getRangeDb() const noexcept { return m_rangeDb; }

private:
    double amountAt(double level) noexcept;
    // The levels above the floor process reads from two samples.
    static Tolvane::Algos::DoublePair levelsOf(double first, double second) noexcept;

    double m_rangeDb;
};

inline double TransientDetector::process(double sample) noexcept
{
    // Level above the -96 dB floor, so silence reads as 0.
    const double magnitude = std::abs(sample);
    return amountAt((magnitude < Constants::k_levelFloor ? -96.0 : 20.0 * Tolvane::Algos::log10(magnitude)) + 96.0);
}

inline double TransientDetector::amountAt(double level) noexcept
{
    double slowLevel = level;
    double fastLevel = level;
    slow.process(slowLevel);
    fast.process(fastLevel);
    // Two decaying followers can differ by less than the smallest normal number.
    return flushDenormal(std::min(std::max(fastLevel - slowLevel, 0.0) / m_rangeDb, 1.0));
}

inline Tolvane::Algos::DoublePair TransientDetector::levelsOf(double first, double second) noexcept
{
    using Tolvane::Algos::DoublePair;
    const DoublePair magnitude{std::abs(first), std::abs(second)};
    const auto quiet = magnitude < Constants::k_levelFloor;
    const DoublePair logs = Tolvane::Algos::log10(quiet ? DoublePair{1.0, 1.0} : magnitude);
    return (quiet ? DoublePair{-96.0, -96.0} : 20.0 * logs) + 96.0;
}

inline void TransientDetector::processPair(TransientDetector& first, TransientDetector& second, double firstSample,
                                           double secondSample, double& firstAmount, double& secondAmount) noexcept
{
    // Only the logarithms run side by side; the followers step as in process.
    const auto level = levelsOf(firstSample, secondSample);
    firstAmount = first.amountAt(level[0]);
    secondAmount = second.amountAt(level[1]);
}

inline void TransientDetector::processBlock(float* samples, int numSamples) noexcept
{
    if (slow.mode != EnvelopeFollower::PeakAttackRelease || fast.mode != EnvelopeFollower::PeakAttackRelease)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = static_cast<float>(process(static_cast<double>(samples[i])));
        return;
    }
    // The two followers in the lanes of one register, slow low and fast high. A level equal to
    // the value leaves it as it is, as the scalar step returns early there.
    __m128d value = _mm_set_pd(fast.value, slow.value);
    const __m128d attack = _mm_set_pd(fast.attackCoeff, slow.attackCoeff);
    const __m128d release = _mm_set_pd(fast.releaseCoeff, slow.releaseCoeff);
    const auto amountOf = [&](double level) noexcept
    {
        const __m128d x = _mm_set1_pd(level);
        const __m128d next = PeakFollowerStep::step<true>(value, x, attack, release);
        const __m128d same = _mm_cmpeq_pd(x, value);
        value = _mm_or_pd(_mm_and_pd(same, value), _mm_andnot_pd(same, next));
        const double slowLevel = _mm_cvtsd_f64(value);
        const double fastLevel = _mm_cvtsd_f64(_mm_unpackhi_pd(value, value));
        return static_cast<float>(flushDenormal(std::min(std::max(fastLevel - slowLevel, 0.0) / m_rangeDb, 1.0)));
    };
    int i = 0;
    for (; i + 1 < numSamples; i += 2)
    {
        const auto level = levelsOf(static_cast<double>(samples[i]), static_cast<double>(samples[i + 1]));
        samples[i] = amountOf(level[0]);
        samples[i + 1] = amountOf(level[1]);
    }
    if (i < numSamples)
        samples[i] = amountOf(levelsOf(static_cast<double>(samples[i]), 0.0)[0]);
    slow.value = _mm_cvtsd_f64(value);
    fast.value = _mm_cvtsd_f64(_mm_unpackhi_pd(value, value));
}
