// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/FastMath.h"
#include "Dsp/Algos/OnePoleCoefficient.h"
#include "Dsp/Algos/PeakFollowerStep.h"
#include "Dsp/Algos/WideLanes.h"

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

    // The levels process follows, in dB above its floor, of two samples at once. They depend on
    // the samples alone, so a block takes them in a pass of their own, ahead of the followers.
    static Tolvane::Algos::DoublePair levelsOf(double first, double second) noexcept;
    // The levels of a run of samples that sample(i) hands over in order, two at a time.
    template <typename Sample>
    static void levelsOf(int numSamples, Sample&& sample, double* levels) noexcept;

    // A detector's followers held in the lanes of one pair for a run: step(level) takes a level
    // as levelsOf gives it and returns the amount process would give its sample; store() hands
    // the followers back.
    class Run
    {
    public:
        explicit Run(TransientDetector& detector) noexcept;
        double step(double level) noexcept;
        void store() const noexcept;

    private:
        TransientDetector& m_detector;
        bool m_peaks;
        Tolvane::Algos::DoublePair m_value;
        Tolvane::Algos::DoublePair m_attack;
        Tolvane::Algos::DoublePair m_release;
        Tolvane::Algos::DoublePair m_range;
    };

    // Two detectors side by side for a run, each kind of follower in one pair: step(levels) takes
    // both sides' levels of a sample and returns both amounts.
    class PairRun
    {
    public:
        PairRun(TransientDetector& first, TransientDetector& second) noexcept;
        Tolvane::Algos::DoublePair step(Tolvane::Algos::DoublePair levels) noexcept;
        void store() const noexcept;

    private:
        TransientDetector& m_first;
        TransientDetector& m_second;
        bool m_peaks;
        Tolvane::Algos::DoublePair m_slow;
        Tolvane::Algos::DoublePair m_fast;
        Tolvane::Algos::DoublePair m_slowAttack;
        Tolvane::Algos::DoublePair m_slowRelease;
        Tolvane::Algos::DoublePair m_fastAttack;
        Tolvane::Algos::DoublePair m_fastRelease;
        Tolvane::Algos::DoublePair m_range;
    };

    // PairRun with all four followers in the lanes of one quad, slow ones in lanes 0 and 1 and fast
    // ones in 2 and 3: the same amounts, half the steps where the processor has wide registers.
    // For runs of PairRun's peak followers alone (canRunInQuad), and for code inlined where the
    // wide registers are built for, or in two-lane steps, where a quad never passes by value.
    class QuadRun
    {
    public:
        QuadRun(TransientDetector& first, TransientDetector& second) noexcept;
        static bool canRunInQuad(const TransientDetector& first, const TransientDetector& second) noexcept
        {
            return first.followsPeaks() && second.followsPeaks();
        }
        [[gnu::always_inline]] Tolvane::Algos::DoublePair step(Tolvane::Algos::DoublePair levels) noexcept;
        void store() const noexcept;

    private:
        TransientDetector& m_first;
        TransientDetector& m_second;
        Tolvane::Algos::DoubleQuad m_value;
        Tolvane::Algos::DoubleQuad m_attack;
        Tolvane::Algos::DoubleQuad m_release;
        Tolvane::Algos::DoublePair m_range;
    };

    // levelsOf over a run of frames, both sides of each: levels[i] those of left[i] and right[i].
    // Quads takes two frames in one step, for code inlined where the wide registers are built for.
    template <bool Quads>
    [[gnu::always_inline]] static void levelsOfFrames(const float* left, const float* right,
                                                      Tolvane::Algos::DoublePair* levels, int numFrames) noexcept;
    // levelsOfFrames taking four frames in one step, for processors where widestLanesAvailable().
    VELMO_WIDEST_TARGET static void levelsOfFramesWidest(const float* left, const float* right,
                                                         Tolvane::Algos::DoublePair* levels, int numFrames) noexcept;

    EnvelopeFollower slow;
    EnvelopeFollower fast;

    double getRangeDb() const noexcept { return m_rangeDb; }

private:
    double amountAt(double level) noexcept;
    // Both followers in the mode whose step runs in the lanes of a pair.
    bool followsPeaks() const noexcept;
    // levelsOf's operations on each lane of a quad or an octet, in place.
    template <typename Lanes, typename Bits>
    [[gnu::always_inline]] static void levelsInLanes(Lanes& samples) noexcept;
    // amountAt's std::max, std::min and flushDenormal, lane by lane.
    static Tolvane::Algos::DoublePair amountsOf(Tolvane::Algos::DoublePair slowValue,
                                                Tolvane::Algos::DoublePair fastValue,
                                                Tolvane::Algos::DoublePair range) noexcept;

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

template <typename Sample>
inline void TransientDetector::levelsOf(int numSamples, Sample&& sample, double* levels) noexcept
{
    int i = 0;
    for (; i + 1 < numSamples; i += 2)
    {
        const double x = sample(i);
        const auto pair = levelsOf(x, sample(i + 1));
        levels[i] = pair[0];
        levels[i + 1] = pair[1];
    }
    if (i < numSamples)
        levels[i] = levelsOf(sample(i), 0.0)[0];
}

inline void TransientDetector::processPair(TransientDetector& first, TransientDetector& second, double firstSample,
                                           double secondSample, double& firstAmount, double& secondAmount) noexcept
{
    // Only the logarithms run side by side; the followers step as in process.
    const auto level = levelsOf(firstSample, secondSample);
    firstAmount = first.amountAt(level[0]);
    secondAmount = second.amountAt(level[1]);
}

inline bool TransientDetector::followsPeaks() const noexcept
{
    return slow.mode == EnvelopeFollower::PeakAttackRelease && fast.mode == EnvelopeFollower::PeakAttackRelease;
}

inline Tolvane::Algos::DoublePair TransientDetector::amountsOf(Tolvane::Algos::DoublePair slowValue,
                                                               Tolvane::Algos::DoublePair fastValue,
                                                               Tolvane::Algos::DoublePair range) noexcept
{
    using Tolvane::Algos::DoublePair;
    const DoublePair zero{0.0, 0.0};
    const DoublePair one{1.0, 1.0};
    const DoublePair lead = fastValue - slowValue;
    const DoublePair amount = (lead < zero ? zero : lead) / range;
    return flushDenormal(one < amount ? one : amount);
}

// Slow in the low lane, fast in the high one, both fed the same level.
inline TransientDetector::Run::Run(TransientDetector& detector) noexcept
    : m_detector(detector),
      m_peaks(detector.followsPeaks()),
      m_value{detector.slow.value, detector.fast.value},
      m_attack{detector.slow.attackCoeff, detector.fast.attackCoeff},
      m_release{detector.slow.releaseCoeff, detector.fast.releaseCoeff},
      m_range{detector.m_rangeDb, detector.m_rangeDb}
{
}

inline double TransientDetector::Run::step(double level) noexcept
{
    using Tolvane::Algos::DoublePair;
    if (!m_peaks)
        return m_detector.amountAt(level);
    m_value = PeakFollowerStep::step(m_value, DoublePair{level, level}, m_attack, m_release);
    return amountsOf(DoublePair{m_value[0], m_value[0]}, DoublePair{m_value[1], m_value[1]}, m_range)[0];
}

inline void TransientDetector::Run::store() const noexcept
{
    if (!m_peaks)
        return;
    m_detector.slow.value = m_value[0];
    m_detector.fast.value = m_value[1];
}

inline TransientDetector::PairRun::PairRun(TransientDetector& first, TransientDetector& second) noexcept
    : m_first(first),
      m_second(second),
      m_peaks(first.followsPeaks() && second.followsPeaks()),
      m_slow{first.slow.value, second.slow.value},
      m_fast{first.fast.value, second.fast.value},
      m_slowAttack{first.slow.attackCoeff, second.slow.attackCoeff},
      m_slowRelease{first.slow.releaseCoeff, second.slow.releaseCoeff},
      m_fastAttack{first.fast.attackCoeff, second.fast.attackCoeff},
      m_fastRelease{first.fast.releaseCoeff, second.fast.releaseCoeff},
      m_range{first.m_rangeDb, second.m_rangeDb}
{
}

inline Tolvane::Algos::DoublePair TransientDetector::PairRun::step(Tolvane::Algos::DoublePair levels) noexcept
{
    using Tolvane::Algos::DoublePair;
    if (!m_peaks)
        return DoublePair{m_first.amountAt(levels[0]), m_second.amountAt(levels[1])};
    m_slow = PeakFollowerStep::step(m_slow, levels, m_slowAttack, m_slowRelease);
    m_fast = PeakFollowerStep::step(m_fast, levels, m_fastAttack, m_fastRelease);
    return amountsOf(m_slow, m_fast, m_range);
}

inline void TransientDetector::PairRun::store() const noexcept
{
    if (!m_peaks)
        return;
    m_first.slow.value = m_slow[0];
    m_second.slow.value = m_slow[1];
    m_first.fast.value = m_fast[0];
    m_second.fast.value = m_fast[1];
}

inline TransientDetector::QuadRun::QuadRun(TransientDetector& first, TransientDetector& second) noexcept
    : m_first(first),
      m_second(second),
      m_value{first.slow.value, second.slow.value, first.fast.value, second.fast.value},
      m_attack{first.slow.attackCoeff, second.slow.attackCoeff, first.fast.attackCoeff, second.fast.attackCoeff},
      m_release{first.slow.releaseCoeff, second.slow.releaseCoeff, first.fast.releaseCoeff, second.fast.releaseCoeff},
      m_range{first.m_rangeDb, second.m_rangeDb}
{
}

[[gnu::always_inline]] inline Tolvane::Algos::DoublePair
TransientDetector::QuadRun::step(Tolvane::Algos::DoublePair levels) noexcept
{
    using Tolvane::Algos::DoubleQuad;
    // PeakFollowerStep::step, lane by lane.
    DoubleQuad level;
    Tolvane::Algos::joinPairs(levels, levels, level);
    DoubleQuad next = m_value + (level - m_value) * (level > m_value ? m_attack : m_release);
    Tolvane::Algos::flushDenormalsInPlace(next);
    m_value = level == m_value ? m_value : next;
    return amountsOf(Tolvane::Algos::lowPair(m_value), Tolvane::Algos::highPair(m_value), m_range);
}

inline void TransientDetector::QuadRun::store() const noexcept
{
    m_first.slow.value = m_value[0];
    m_second.slow.value = m_value[1];
    m_first.fast.value = m_value[2];
    m_second.fast.value = m_value[3];
}

template <typename Lanes, typename Bits>
[[gnu::always_inline]] inline void TransientDetector::levelsInLanes(Lanes& samples) noexcept
{
    const Lanes magnitude = __builtin_bit_cast(Lanes, __builtin_bit_cast(Bits, samples) & 0x7fffffffffffffffULL);
    const auto quiet = magnitude < Constants::k_levelFloor;
    Lanes logs;
    Tolvane::Algos::log10InPlace(quiet ? Lanes{} + 1.0 : magnitude, logs);
    samples = (quiet ? Lanes{} - 96.0 : 20.0 * logs) + 96.0;
}

template <bool Quads>
[[gnu::always_inline]] inline void TransientDetector::levelsOfFrames(const float* left, const float* right,
                                                                     Tolvane::Algos::DoublePair* levels,
                                                                     int numFrames) noexcept
{
    using Tolvane::Algos::DoubleQuad;
    int i = 0;
    if constexpr (Quads)
    {
        for (; i + 1 < numFrames; i += 2)
        {
            DoubleQuad x{static_cast<double>(left[i]), static_cast<double>(right[i]), static_cast<double>(left[i + 1]),
                         static_cast<double>(right[i + 1])};
            levelsInLanes<DoubleQuad, Tolvane::Algos::FastMathDetail::BitsQuad>(x);
            levels[i] = Tolvane::Algos::lowPair(x);
            levels[i + 1] = Tolvane::Algos::highPair(x);
        }
    }
    for (; i < numFrames; ++i)
        levels[i] = levelsOf(static_cast<double>(left[i]), static_cast<double>(right[i]));
}

inline void TransientDetector::processBlock(float* samples, int numSamples) noexcept
{
    // In place: each pair of levels is taken before its samples are overwritten.
    Run run(*this);
    double levels[2];
    for (int start = 0; start < numSamples; start += 2)
    {
        const int count = std::min(2, numSamples - start);
        levelsOf(
            count, [samples, start](int i) { return static_cast<double>(samples[start + i]); }, levels);
        for (int i = 0; i < count; ++i)
            samples[start + i] = static_cast<float>(run.step(levels[i]));
    }
    run.store();
}
