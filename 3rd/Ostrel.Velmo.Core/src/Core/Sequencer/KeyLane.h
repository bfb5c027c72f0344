// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Constants.h"
#include "Core/Sequencer/Step.h"
#include "Core/Sequencer/StepClock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

namespace Velmo::Core::Sequencer
{
// One key slot's lane of a phrase: its steps, played on the lane's own clock as notes on the
// sequencer channel.
class KeyLane
{
public:
    // The note and lane index are fixed for the lane's life and also choose its random seeds.
    KeyLane(int note, int laneIndex);

    // The value is sanitised before it is stored, so getStep may return something other than what
    // was passed in.
    void setStep(int step, const Step& value);
    const Step& getStep(int step) const;

    void setNumSteps(int numSteps);
    int getNumSteps() const { return m_clock.getNumSteps(); }
    void setRate(int rateIndex) { m_clock.setRateIndex(rateIndex); }
    void setSwing(float swingPct) { m_clock.setSwingPercent(swingPct); }
    void setSwingType(int swingType) { m_clock.setSwingType(swingType); }
    void setGlobalLock(bool locked) { m_globalLock = locked; }
    bool isGlobalLocked() const { return m_globalLock; }

    // Copied in from the phrase.
    void setDirection(Direction direction) { m_clock.setDirection(direction); }
    void setPendulum(bool on) { m_clock.setPendulum(on); }
    void setLoop(bool on) { m_clock.setLoop(on); }
    void setRetriggerOn(bool on) { m_clock.setRetriggerOn(on); }
    void setRetrigger(int retriggerIndex) { m_clock.setRetriggerIndex(retriggerIndex); }

    // Takes effect in process: a sounding note ends at the next sample handled, and steps start no
    // notes while this is off.
    void setAudible(bool audible) { m_audible = audible; }
    bool isAudible() const { return m_audible; }

    int getNote() const { return m_note; }
    int getLaneIndex() const { return m_laneIndex; }
    bool isSounding() const { return m_sounding; }
    // Empty until a step has passed its probability draw, and again once a stop has completed.
    // Rests and held steps leave it unchanged.
    const std::optional<Step>& getStepLastPlayed() const { return m_stepLastPlayed; }
    // Probability draws repeat from a seed, for reproducible renders.
    void setRandomSeed(juce::int64 seed) { m_random.setSeed(seed); }

    void prepareToPlay(double sampleRate);
    void start(StepClock::StartAlignment alignment = StepClock::StartAlignment::HostGrid) { m_clock.start(alignment); }
    // Only the clock is told here. The note-off is written by process, which must therefore run
    // again after a stop.
    void stop() { m_clock.stop(); }
    void process(double bpm, double ppqPosition, int count, int offset, int advance, juce::MidiBuffer& midi);

    double getDisplayPosition() const { return m_clock.getDisplayPosition(); }
    const StepClock& getClock() const { return m_clock; }

    // The step played at entry i of the current order, for tests and the editor.
    int getOrderEntry(int index) const;
    int getOrderLength() const;

private:
    struct PendingNote
    {
        float velocity;
        // Samples left until the note is due; anything below 1 means now.
        int delay;
        Step step;
        int performMode;
    };

    // The values index m_orders and m_speeds. The pendulum orders must stay last, because
    // rebuildOrders gives double length to everything from PendulumForward on.
    enum Order
    {
        Forward,
        Backward,
        PendulumForward,
        PendulumBackward,
    };

    void rebuildOrders();
    Order currentOrder() const;
    void handleStepStart(double position, int sampleIndex, juce::MidiBuffer& midi);
    void schedulePerformNotes(const Step& step, double stepSpeed);
    void addPending(float velocity, int delay, const Step& step, float pitchCents, float volumeDb);
    void emitDuePending(int sampleIndex, juce::MidiBuffer& midi);
    void endSoundingNote(int sampleIndex, juce::MidiBuffer& midi);

    StepClock m_clock;
    bool m_audible = true;
    bool m_globalLock = false;
    std::array<Step, Constants::k_numPatternSteps> m_steps{};

    // Step indexes in playing order. Only the first n entries are current, or 2n for the pendulum
    // orders; those beyond may be left from a longer lane.
    std::array<std::array<int, 2 * Constants::k_numPatternSteps>, 4> m_orders{};
    // Speed of each entry relative to an even step, where 1 is the nominal length and 0.8
    // stretches it to 1.25.
    std::array<std::array<double, 2 * Constants::k_numPatternSteps>, 4> m_speeds{};

    // Ordered by delay, the next note due at the back.
    std::array<PendingNote, 32> m_pending{};
    int m_numPending = 0;

    const int m_note;
    const int m_laneIndex;
    bool m_sounding = false;
    // Block index of the latest note-on, or -1 when there is none in this block; it keeps a
    // note-off from landing before it.
    int m_lastNoteOnSample = -1;
    std::optional<Step> m_stepLastPlayed;
    juce::Random m_random;
};
} // namespace Velmo::Core::Sequencer
