// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sequencer/Swing.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace Velmo::Core::Sequencer
{
// floor() without a library call: the clocks take several per sample and lane.
inline double floorOf(double value)
{
    if (!(value > -9.0e15 && value < 9.0e15))
        return std::floor(value);
    const auto truncated = static_cast<double>(static_cast<long long>(value));
    return truncated > value ? truncated - 1.0 : truncated;
}

// The step a position lies in; a position a rounding error short of a boundary counts as on it.
inline double wholeSteps(double position)
{
    return floorOf(position + 1e-9);
}

// Step length of a rate index and period of a retrigger index, in whole notes; an index outside
// the tables gives a whole note.
double getRateInWholeNotes(int rateIndex);
double getRetriggerInWholeNotes(int retriggerIndex);

// The order a phrase walks its steps in; pendulum is a flag of its own on top of it.
enum class Direction
{
    Forwards = 0,
    Backwards = 1,
};

// A direction from stored state or a parameter value; nullopt outside the range.
std::optional<Direction> toDirection(int value);

// Turns host tempo and sample counts into a fractional step position, sample by sample, with
// rate, swing, per-step speeds, loop and retrigger. The phrase, every key lane and every
// modulation lane run one each.
//
// Threads: everything runs on the audio thread (the sequencer's block and the edits it applies),
// except what the editor reads while the phrase plays: getRawDisplayPosition, getDisplayPosition,
// isPlaying, getDirection and getNumSteps, whose members (m_displayPosition, m_direction,
// m_numSteps) are atomics. No lock.
class StepClock
{
public:
    enum class Kind
    {
        Phrase,
        KeyLane,
        ModulationLane,
    };

    enum class PlayState
    {
        Started,
        Playing,
        Stopping,
        Idle,
    };

    // Display position meaning "not playing": just below 0.
    static constexpr double k_notPlaying = -std::numeric_limits<double>::min();

    // The random swing draws from a generator seeded with randomSeed, the same in every instance,
    // so that an offline render repeats to the byte.
    StepClock(Kind kind, double swingAmount, juce::int64 randomSeed = 1);

    void setSampleRate(double sampleRate) { m_sampleRate = sampleRate; }
    void setRateIndex(int rateIndex) { m_rateIndex = rateIndex; }
    void setRetriggerIndex(int retriggerIndex) { m_retriggerIndex = retriggerIndex; }
    void setRetriggerOn(bool on) { m_retriggerOn = on; }
    void setPendulum(bool on) { m_pendulum = on; }
    void setLoop(bool on) { m_loop = on; }
    void setDirection(Direction direction) { m_direction.store(direction); }
    void setNumSteps(int numSteps);
    void setSwingPercent(float swingPct);
    void setSwingType(int swingType) { m_swingType = swingType; }

    int getRateIndex() const { return m_rateIndex; }
    int getRetriggerIndex() const { return m_retriggerIndex; }
    bool isRetriggerOn() const { return m_retriggerOn; }
    bool isPendulum() const { return m_pendulum; }
    bool isLoop() const { return m_loop; }
    Direction getDirection() const { return m_direction.load(); }
    int getNumSteps() const { return m_numSteps.load(); }
    double getSwingAmount() const { return m_swingAmount; }
    int getSwingType() const { return m_swingType; }
    double getSampleRate() const { return m_sampleRate; }
    double getStepsPerSample() const { return m_stepsPerSample; }

    // Steps of one pass: twice the step count with pendulum.
    int getCycleLength() const;

    // What a started clock takes as its position 0: the host's step grid, or the sample at which
    // it starts (the transport is stopped, so there is no grid to follow).
    enum class StartAlignment
    {
        HostGrid,
        StartSample,
    };

    PlayState getPlayState() const { return m_playState; }
    void start(StartAlignment alignment = StartAlignment::HostGrid)
    {
        m_playState = PlayState::Started;
        m_startAlignment = alignment;
    }
    void stop() { m_playState = PlayState::Stopping; }
    // Back to idle with every position forgotten (a key lane that has ended).
    void reset();

    double getRawDisplayPosition() const { return m_displayPosition.load(); }
    // The playhead in the lane's own step order, for the editor.
    double getDisplayPosition() const;
    bool isPlaying() const { return m_displayPosition.load() >= 0.0; }

    // Key lanes walk each step at its own speed (per-step timing); null means all at 1.
    void setStepSpeeds(const double* speeds) { m_stepSpeeds = speeds; }

    // Start of one call over samples offset.. of a block; false while idle.
    bool beginCall(double bpm, double ppqPosition, int offset);

    enum class SampleAction
    {
        StopHandling,
        Skip,
        Handle,
    };

    struct SampleInfo
    {
        SampleAction Action;
        double Position; // swung, looped
        bool NewStep;    // a step boundary lies at this sample
    };

    SampleInfo beginSample(int sampleIndex);

    // Calls handle(sampleIndex, info) for each handled sample of offset.. offset + count - 1; handle
    // returns how many following samples it has dealt with at once. Returns the sample at which
    // handling stopped, or offset + count.
    template <typename Handle>
    int forEachSample(int offset, int count, Handle handle)
    {
        for (int k = 0; k < count; ++k)
        {
            const int sampleIndex = offset + k;
            const auto info = beginSample(sampleIndex);
            if (info.Action == SampleAction::StopHandling)
                return sampleIndex;
            if (info.Action == SampleAction::Handle)
                k += handle(sampleIndex, info);
        }
        return offset + count;
    }
    // Records the handled position; true when a lane ran past its last step here.
    bool endSample(const SampleInfo& info);
    // Moves the block-start phase on by advance samples (0 while the block goes on in another call);
    // the playhead shown to the editor follows unless told otherwise.
    void endCall(int advance, bool publishDisplay = true);

    // Handles at once the samples after a handled one (up to lastSample, at most limit) that pass
    // with nothing to notice; returns how many were skipped.
    int skipQuietSamplesAfter(int sampleIndex, int lastSample, int limit = std::numeric_limits<int>::max());

private:
    // How many samples after a handled one (up to lastSample) can pass with nothing to notice: no
    // step boundary, no retrigger, no change of swing group. 0 when that cannot be told cheaply.
    int quietSamplesAfter(int sampleIndex, int lastSample);
    // Handles that many quiet samples after sampleIndex at once.
    void skipQuietSamples(int sampleIndex, int numSamples);
    double unswungAt(int sampleIndex);
    double walk(double position, double samples) const;
    double speedFactorAt(double position) const;
    double applySwing(double position);
    double groupStartOf(double position) const;
    double wrapLoop(double position) const;
    void restartAtRetrigger(int sampleIndex);

    const Kind m_kind;
    double m_sampleRate = 44100.0;
    PlayState m_playState = PlayState::Idle;
    StartAlignment m_startAlignment = StartAlignment::HostGrid;
    int m_rateIndex = 15;
    int m_retriggerIndex = 4;
    bool m_retriggerOn = false;
    bool m_pendulum = false;
    bool m_loop = false;
    std::atomic<Direction> m_direction{Direction::Forwards};
    std::atomic<int> m_numSteps{32};
    double m_swingAmount;
    int m_swingType = 0;
    double m_appliedSwingAmount;
    int m_appliedSwingType = 0;
    SwingMap m_swingMap;
    juce::Random m_random;

    // Unswung position at the start of sample m_phaseOrigin of the current block.
    double m_phase = 0.0;
    int m_phaseOrigin = 0;
    // Retrigger periods at the start of sample 0 of the current block.
    double m_retriggerPhase = 0.0;
    double m_lastGroupStart = -1.0;
    double m_lastRetriggerPhase = 0.0;
    double m_currentRetriggerPhase = 0.0;
    double m_lastRetriggerPeriod = 0.0;
    double m_stepsPerSample = 0.01;
    double m_retriggerPeriodsPerSample = 0.01;
    bool m_firstStepPending = false;
    bool m_waiting = false;

    // Unswung position at m_cursorSample during a call.
    int m_cursorSample = -1;
    double m_cursorPosition = 0.0;
    double m_previousPosition = k_notPlaying;
    std::atomic<double> m_displayPosition{k_notPlaying};
    static_assert(std::atomic<double>::is_always_lock_free);

    const double* m_stepSpeeds = nullptr;
};
} // namespace Velmo::Core::Sequencer
