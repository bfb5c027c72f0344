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
    // Replaces each sample of a run by the amount process would give it.
    void processBlock(float* samples, int numSamples) noexcept;
    // The amounts process would give a run of samples that source(i) hands over on demand, in
    // order: sink(i, amount) takes each. The logarithms of two samples are taken at a time, so
    // the source may be one sample ahead of the sink, and the two followers step in the lanes
    // of one pair.
    template <typename Source, typename Sink>
    void processRun(int numSamples, Source&& source, Sink&& sink) noexcept;
    // Two detectors side by side over a run: source(i) hands over sample i of each as a pair,
    // sink(i, amounts) takes the two amounts, each the one process would give its sample. Both
    // sides' levels take one logarithm pair, and each kind of follower steps in one pair.
    template <typename Source, typename Sink>
    static void processPairRun(TransientDetector& first, TransientDetector& second, int numSamples, Source&& source,
                               Sink&& sink) noexcept;

    EnvelopeFollower slow;
    EnvelopeFollower fast;

    double getRangeDb() const noexcept { return m_rangeDb; }

private:
    double amountAt(double level) noexcept;
    // Both followers in the mode whose step runs in the lanes of a pair.
    bool followsPeaks() const noexcept;
    static Tolvane::Algos::DoublePair amountsOf(Tolvane::Algos::DoublePair slowValue,
                                                Tolvane::Algos::DoublePair fastValue,
                                                Tolvane::Algos::DoublePair range) noexcept;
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

template <typename Source, typename Sink>
inline void TransientDetector::processPairRun(TransientDetector& first, TransientDetector& second, int numSamples,
                                              Source&& source, Sink&& sink) noexcept
{
    using Tolvane::Algos::DoublePair;
    if (!first.followsPeaks() || !second.followsPeaks())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const DoublePair x = source(i);
            double firstAmount = 0.0;
            double secondAmount = 0.0;
            processPair(first, second, x[0], x[1], firstAmount, secondAmount);
            sink(i, DoublePair{firstAmount, secondAmount});
        }
        return;
    }
    DoublePair slowValue{first.slow.value, second.slow.value};
    DoublePair fastValue{first.fast.value, second.fast.value};
    const DoublePair slowAttack{first.slow.attackCoeff, second.slow.attackCoeff};
    const DoublePair slowRelease{first.slow.releaseCoeff, second.slow.releaseCoeff};
    const DoublePair fastAttack{first.fast.attackCoeff, second.fast.attackCoeff};
    const DoublePair fastRelease{first.fast.releaseCoeff, second.fast.releaseCoeff};
    const DoublePair range{first.m_rangeDb, second.m_rangeDb};
    for (int i = 0; i < numSamples; ++i)
    {
        const DoublePair x = source(i);
        const DoublePair level = levelsOf(x[0], x[1]);
        slowValue = PeakFollowerStep::step(slowValue, level, slowAttack, slowRelease);
        fastValue = PeakFollowerStep::step(fastValue, level, fastAttack, fastRelease);
        sink(i, amountsOf(slowValue, fastValue, range));
    }
    first.slow.value = slowValue[0];
    second.slow.value = slowValue[1];
    first.fast.value = fastValue[0];
    second.fast.value = fastValue[1];
}

template <typename Source, typename Sink>
inline void TransientDetector::processRun(int numSamples, Source&& source, Sink&& sink) noexcept
{
    using Tolvane::Algos::DoublePair;
    if (!followsPeaks())
    {
        for (int i = 0; i < numSamples; ++i)
            sink(i, process(source(i)));
        return;
    }
    // Slow in the low lane, fast in the high one, both fed the same level.
    DoublePair value{slow.value, fast.value};
    const DoublePair attack{slow.attackCoeff, fast.attackCoeff};
    const DoublePair release{slow.releaseCoeff, fast.releaseCoeff};
    const DoublePair range{m_rangeDb, m_rangeDb};
    const auto amountOf = [&](double level) noexcept
    {
        value = PeakFollowerStep::step(value, DoublePair{level, level}, attack, release);
        return amountsOf(DoublePair{value[0], value[0]}, DoublePair{value[1], value[1]}, range)[0];
    };
    int i = 0;
    for (; i + 1 < numSamples; i += 2)
    {
        const double x = source(i);
        const auto level = levelsOf(x, source(i + 1));
        sink(i, amountOf(level[0]));
        sink(i + 1, amountOf(level[1]));
    }
    if (i < numSamples)
        sink(i, amountOf(levelsOf(source(i), 0.0)[0]));
    slow.value = value[0];
    fast.value = value[1];
}

inline void TransientDetector::processBlock(float* samples, int numSamples) noexcept
{
    processRun(
        numSamples, [samples](int i) { return static_cast<double>(samples[i]); },
        [samples](int i, double amount) { samples[i] = static_cast<float>(amount); });
}

inline bool TransientDetector::followsPeaks() const noexcept
{
    return slow.mode == EnvelopeFollower::PeakAttackRelease && fast.mode == EnvelopeFollower::PeakAttackRelease;
}

inline Tolvane::Algos::DoublePair TransientDetector::amountsOf(Tolvane::Algos::DoublePair slowValue,
                                                               Tolvane::Algos::DoublePair fastValue,
                                                               Tolvane::Algos::DoublePair range) noexcept
{
    // amountAt's std::max, std::min and flushDenormal, lane by lane.
    using Tolvane::Algos::DoublePair;
    const DoublePair zero{0.0, 0.0};
    const DoublePair one{1.0, 1.0};
    const DoublePair lead = fastValue - slowValue;
    const DoublePair amount = (lead < zero ? zero : lead) / range;
    return flushDenormal(one < amount ? one : amount);
}
