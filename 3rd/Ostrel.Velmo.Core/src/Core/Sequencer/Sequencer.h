// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Constants.h"
#include "Core/Sequencer/Pattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace Velmo::Core::Sequencer
{
// The five phrases of one instrument: started and stopped by their phrase keys, following the host
// transport, writing their lane notes into the block's MIDI buffer ahead of the sampler.
class Sequencer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Both on the audio thread, inside the block: they must not block.
        virtual void patternStarted(int patternIndex) = 0;
        virtual void patternEnded(int patternIndex) = 0;
    };

    explicit Sequencer(const Pattern::LaneNotes& laneNotes);

    Pattern& getPattern(int patternIndex);
    const Pattern& getPattern(int patternIndex) const;
    int getActivePatternIndex() const { return m_activePattern.load(); }

    void requestPatternStop(int patternIndex) { m_requestedStop = patternIndex; }
    void setTransport(double bpm, double ppqPosition, bool isPlaying);
    void setPatternTriggerNote(int patternIndex, int note);

    void prepareToPlay(double sampleRate, int blockSize);
    void addLfo(const juce::Identifier& lfoId);
    std::optional<float> getLfoValue(const juce::Identifier& lfoId, int sampleIndex) const;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    void process(juce::MidiBuffer& midi, int numSamples);

private:
    struct TriggerEvent
    {
        int position;
        int pattern;
        bool isNoteOn;
    };

    // The active phrase of the block being processed and the part of it not yet played.
    struct BlockState
    {
        int active;
        int segmentStart;
        bool activePlayedOrStarted;
        std::array<bool, Constants::k_numPhrases> touched;
    };

    void collectTriggerEvents(const juce::MidiBuffer& midi, int numSamples);
    void playActiveUntil(BlockState& block, int end, juce::MidiBuffer& midi);
    void startPattern(BlockState& block, int patternIndex, int position);
    void endActivePattern(BlockState& block, int position, bool switching, juce::MidiBuffer& midi);
    void notifyStarted(int patternIndex);
    void notifyEnded(int patternIndex);

    std::vector<TriggerEvent> m_triggerEvents;
    std::array<std::unique_ptr<Pattern>, Constants::k_numPhrases> m_patterns;
    std::array<int, 128> m_triggerMap;
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> m_listeners;
    double m_ppqPosition = 0.0;
    double m_bpm = 120.0;
    bool m_isPlaying = false;
    bool m_stopRequest = false;
    int m_requestedStop = -1;
    std::atomic<int> m_activePattern{-1};
};
} // namespace Velmo::Core::Sequencer
