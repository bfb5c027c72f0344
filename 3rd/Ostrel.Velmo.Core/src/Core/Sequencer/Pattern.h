// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Constants.h"
#include "Core/Sequencer/KeyLane.h"
#include "Core/Sequencer/LfoLane.h"
#include "Core/Sequencer/StepClock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>

namespace Velmo::Core::Sequencer
{
struct IdentifierHash
{
    std::size_t operator()(const juce::Identifier& id) const noexcept
    {
        return std::hash<const void*>()(id.getCharPointer().getAddress());
    }
};

// One phrase: fourteen key lanes, its modulation lanes and the phrase clock that the playhead
// and the is-playing test follow.
class Pattern
{
public:
    using LaneNotes = std::array<int, Constants::NUM_PLAYABLE_SAMPLES>;

    explicit Pattern(const LaneNotes& laneNotes);

    KeyLane& getLane(int lane);
    const KeyLane& getLane(int lane) const;

    void setNumSteps(int numSteps) { m_clock.setNumSteps(numSteps); }
    int getNumSteps() const { return m_clock.getNumSteps(); }
    void setRate(int rateIndex) { m_clock.setRateIndex(rateIndex); }
    void setSwing(float swingPct) { m_clock.setSwingPercent(swingPct); }
    void setSwingType(int swingType) { m_clock.setSwingType(swingType); }
    void setDirection(Direction direction);
    void setPatternLoop(bool on);
    void setPendulum(bool on);
    void setBeat(bool on);
    void setRetrigger(int retriggerIndex);
    void setLatch(bool latched) { m_latched = latched; }
    bool isLatched() const { return m_latched; }
    void setLaneMute(int lane, bool muted);
    void setLaneSolo(int lane, bool soloed);

    void addLfo(const juce::Identifier& lfoId);
    LfoLane& getLfo(const juce::Identifier& lfoId);
    const LfoLane& getLfo(const juce::Identifier& lfoId) const;
    void setLfoEnabled(const juce::Identifier& lfoId, bool enabled);
    void setLfoNodes(const juce::Identifier& lfoId, const CurveNodes& nodes);
    std::optional<float> getLfoValue(const juce::Identifier& lfoId, int sampleIndex) const;

    void prepareToPlay(double sampleRate, int blockSize);
    // Starts the phrase, every key lane and every modulation lane at the next process call.
    void start(StepClock::StartAlignment alignment = StepClock::StartAlignment::HostGrid);
    void stop();
    // Plays samples offset.. offset + count - 1 of the block, then moves every clock on by advance
    // samples; advance 0 leaves the block open for another call.
    void process(double bpm, double ppqPosition, int count, int offset, int advance, juce::MidiBuffer& midi);

    bool isPlaying() const { return m_clock.isPlaying(); }
    double getDisplayPosition() const { return m_clock.getDisplayPosition(); }
    const StepClock& getClock() const { return m_clock; }

private:
    void updateAudibility();
    // Key lanes and modulation lanes alike: the settings the phrase copies into each.
    template <typename Function>
    void forEveryLane(Function function);
    void processClock(double bpm, double ppqPosition, int count, int offset, int advance);

    bool m_latched = false;
    std::array<bool, Constants::NUM_PLAYABLE_SAMPLES> m_solo{};
    std::array<bool, Constants::NUM_PLAYABLE_SAMPLES> m_mute{};
    StepClock m_clock;
    std::array<std::unique_ptr<KeyLane>, Constants::NUM_PLAYABLE_SAMPLES> m_lanes;
    std::unordered_map<juce::Identifier, std::unique_ptr<LfoLane>, IdentifierHash> m_lfos;
    double m_sampleRate = 44100.0;
    int m_blockSize = 512;
};
} // namespace Velmo::Core::Sequencer
