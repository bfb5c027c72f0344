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
//
// Threads: process, setTransport and getLfoValue on the audio thread; the phrases themselves are
// changed there too (the sequencer state's edit queue applies edits inside the block); the trigger
// notes and modulation lanes are set up before processing starts. Other threads read
// getActivePatternIndex, call requestPatternStop (both atomic) and read the clocks' editor
// members (see StepClock).
//
// Listeners: the audio-thread listeners (the processor's) are called inside process with no lock;
// their list is fixed storage the audio thread reads without locking, changed only while process
// is not running. The editor's listeners hear on the thread that calls deliverEditorNotifications
// (the message thread, from a timer): process only pushes each start and end into a fixed
// single-reader single-writer queue, so the audio thread never takes the editor listener list's
// lock, which delivery holds.
class Sequencer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Inside process for a listener of the audio thread: it must not block.
        virtual void patternStarted(int patternIndex) = 0;
        virtual void patternEnded(int patternIndex) = 0;
    };

    static constexpr std::size_t k_maxAudioThreadListeners = 4;
    // Starts and ends awaiting delivery; beyond it the newest are dropped.
    static constexpr int k_notificationCapacity = 256;

    explicit Sequencer(const Pattern::LaneNotes& laneNotes);

    Pattern& getPattern(int patternIndex);
    const Pattern& getPattern(int patternIndex) const;
    int getActivePatternIndex() const { return m_activePattern.load(); }

    void requestPatternStop(int patternIndex) { m_requestedStop.store(patternIndex); }
    void setTransport(double bpm, double ppqPosition, bool isPlaying);
    void setPatternTriggerNote(int patternIndex, int note);

    void prepareToPlay(double sampleRate, int blockSize);
    void addLfo(const juce::Identifier& lfoId);
    std::optional<float> getLfoValue(const juce::Identifier& lfoId, int sampleIndex) const;

    // Heard on the audio thread. Only while process is not running (before playback starts, or
    // once it has stopped); a listener added twice is heard once.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Any thread; heard through deliverEditorNotifications.
    void addEditorListener(Listener* listener) { m_editorListeners.add(listener); }
    void removeEditorListener(Listener* listener) { m_editorListeners.remove(listener); }
    // Tells the editor listeners of every start and end queued since the last call, in order. One
    // thread at a time (the message thread); never the audio thread.
    void deliverEditorNotifications();

    void process(juce::MidiBuffer& midi, int numSamples) noexcept;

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
    struct Notification
    {
        int pattern;
        bool started;
    };

    void notify(int patternIndex, bool started);

    std::vector<TriggerEvent> m_triggerEvents;
    std::array<std::unique_ptr<Pattern>, Constants::k_numPhrases> m_patterns;
    std::array<int, 128> m_triggerMap;
    std::array<std::atomic<Listener*>, k_maxAudioThreadListeners> m_listeners{};
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> m_editorListeners;
    juce::AbstractFifo m_notificationFifo{k_notificationCapacity};
    std::array<Notification, k_notificationCapacity> m_notifications{};
    double m_ppqPosition = 0.0;
    double m_bpm = 120.0;
    bool m_isPlaying = false;
    bool m_stopRequest = false;
    std::atomic<int> m_requestedStop{-1};
    std::atomic<int> m_activePattern{-1};
};
} // namespace Velmo::Core::Sequencer
