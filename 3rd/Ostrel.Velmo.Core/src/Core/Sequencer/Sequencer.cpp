// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/Sequencer.h"

#include "Core/Assert.h"

#include <algorithm>

namespace Velmo::Core::Sequencer
{
namespace
{
// Decides which phrase sounds at each sample of a block and has it write its notes there. process
// first collects the phrase-key events, then walks them in order, cutting the block into segments
// that the active phrase plays between events. BlockState carries the active phrase and the start
// of the unplayed part through the helpers. Segment calls pass advance 0 and leave the clocks
// where they are; a last call for each phrase involved moves its clocks on by the whole block.
// Starts and ends go to audio-thread listeners at once and to the editor through a queue.
constexpr std::size_t k_triggerEventCapacity = 1024;
}

Sequencer::Sequencer(const Pattern::LaneNotes& laneNotes)
{
    // collectTriggerEvents stops adding at this capacity, so the vector does not grow on the audio
    // thread.
    m_triggerEvents.reserve(k_triggerEventCapacity);
    for (auto& pattern : m_patterns)
        pattern = std::make_unique<Pattern>(laneNotes);
    // -1 marks a note that triggers no phrase.
    m_triggerMap.fill(-1);
}

Pattern& Sequencer::getPattern(int patternIndex)
{
    CORE_ASSERT(patternIndex >= 0 && patternIndex < (int)m_patterns.size());
    return *m_patterns[static_cast<std::size_t>(patternIndex)];
}

const Pattern& Sequencer::getPattern(int patternIndex) const
{
    CORE_ASSERT(patternIndex >= 0 && patternIndex < (int)m_patterns.size());
    return *m_patterns[static_cast<std::size_t>(patternIndex)];
}

void Sequencer::addListener(Listener* listener)
{
    CORE_ASSERT(listener != nullptr);
    // The whole array is searched before a slot is claimed, since a free slot can lie ahead of the
    // one that already holds this listener.
    for (const auto& slot : m_listeners)
        if (slot.load() == listener)
            return;
    for (auto& slot : m_listeners)
    {
        // A failed exchange overwrites its expected value with the slot's content, so it is reset
        // to null for each slot.
        Listener* empty = nullptr;
        if (slot.compare_exchange_strong(empty, listener))
            return;
    }
    CORE_FATAL("Too many audio-thread listeners");
}

void Sequencer::removeListener(Listener* listener)
{
    for (auto& slot : m_listeners)
    {
        Listener* expected = listener;
        if (slot.compare_exchange_strong(expected, nullptr))
            return;
    }
}

void Sequencer::deliverEditorNotifications()
{
    // Taken out of the queue first: the listeners may take as long as they like.
    std::array<Notification, k_notificationCapacity> pending{};
    std::size_t count = 0;
    {
        // The inner block ends the read scope, which frees the queue's slots before a listener
        // runs. While this runs, process can go on queueing new entries.
        const auto scope = m_notificationFifo.read(m_notificationFifo.getNumReady());
        scope.forEach([&](int index) { pending[count++] = m_notifications[static_cast<std::size_t>(index)]; });
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        const Notification notification = pending[i];
        if (notification.started)
            m_editorListeners.call([&](Listener& listener) { listener.patternStarted(notification.pattern); });
        else
            m_editorListeners.call([&](Listener& listener) { listener.patternEnded(notification.pattern); });
    }
}

void Sequencer::setTransport(double bpm, double ppqPosition, bool isPlaying)
{
    m_bpm = bpm;
    if (isPlaying)
    {
        m_ppqPosition = ppqPosition;
        m_isPlaying = true;
        // A stop from an earlier halt of the transport must not end a phrase started after it.
        m_stopRequest = false;
        return;
    }
    m_ppqPosition = 0.0;
    // Only the change from playing to stopped raises the request, so a phrase started while the
    // transport stands still is not ended by the next call. The request waits for process, which
    // acts on it for a latched phrase.
    if (m_isPlaying)
    {
        m_isPlaying = false;
        if (m_activePattern.load() >= 0)
            m_stopRequest = true;
    }
}

void Sequencer::setPatternTriggerNote(int patternIndex, int note)
{
    CORE_ASSERT(patternIndex >= 0 && patternIndex < Constants::k_numPhrases);
    CORE_ASSERT(note >= 0 && note < 128);
    // A later call for the same note replaces its phrase; other notes already mapped to this
    // phrase keep working.
    m_triggerMap[static_cast<std::size_t>(note)] = patternIndex;
}

void Sequencer::prepareToPlay(double sampleRate, int blockSize)
{
    for (auto& pattern : m_patterns)
        pattern->prepareToPlay(sampleRate, blockSize);
}

void Sequencer::addLfo(const juce::Identifier& lfoId)
{
    for (auto& pattern : m_patterns)
        pattern->addLfo(lfoId);
}

std::optional<float> Sequencer::getLfoValue(const juce::Identifier& lfoId, int sampleIndex) const
{
    const int active = m_activePattern.load();
    if (active < 0)
        return std::nullopt;
    return m_patterns[static_cast<std::size_t>(active)]->getLfoValue(lfoId, sampleIndex);
}

// Must run before a phrase writes to the buffer, so that lane notes of this block are not taken
// for phrase keys. The events come out in ascending position, as the buffer holds them, and
// process relies on that order.
void Sequencer::collectTriggerEvents(const juce::MidiBuffer& midi, int numSamples)
{
    m_triggerEvents.clear();
    const int lastSample = std::max(numSamples - 1, 0);
    for (const auto metadata : midi)
    {
        // Read the bytes in place: copying a long system-exclusive message out would allocate.
        if (metadata.numBytes < 3)
            continue;
        // Masking off the low four bits drops the channel, so phrase keys work on any channel.
        const int status = metadata.data[0] & 0xF0;
        if (status != 0x90 && status != 0x80)
            continue;
        const int pattern = m_triggerMap[static_cast<std::size_t>(metadata.data[1] & 0x7F)];
        if (pattern < 0 || m_triggerEvents.size() >= k_triggerEventCapacity)
            continue;
        // By MIDI convention a note-on with velocity 0 is a release.
        const bool isNoteOn = status == 0x90 && metadata.data[2] != 0;
        // Positions are held inside the block; an event at 600 in a block of 512 counts as 511.
        m_triggerEvents.push_back({std::clamp(metadata.samplePosition, 0, lastSample), pattern, isNoteOn});
    }
}

void Sequencer::playActiveUntil(BlockState& block, int end, juce::MidiBuffer& midi)
{
    if (block.active >= 0 && end > block.segmentStart)
    {
        // Advance 0 leaves the block open. With an event at 128 and nothing played yet, this plays
        // 128 samples from offset 0, and the next segment starts at 128.
        m_patterns[static_cast<std::size_t>(block.active)]->process(m_bpm, m_ppqPosition, end - block.segmentStart,
                                                                    block.segmentStart, 0, midi);
        block.activePlayedOrStarted = true;
    }
    // The segment start never moves back, so no sample is played twice.
    block.segmentStart = std::max(block.segmentStart, end);
}

void Sequencer::startPattern(BlockState& block, int patternIndex, int position)
{
    // With the transport stopped the press itself is the phrase's start.
    m_patterns[static_cast<std::size_t>(patternIndex)]->start(m_isPlaying ? StepClock::StartAlignment::HostGrid
                                                                          : StepClock::StartAlignment::StartSample);
    block.active = patternIndex;
    block.segmentStart = position;
    block.activePlayedOrStarted = true;
    // Marks the phrase as needing a closing call, in case it ends again before the block does.
    block.touched[static_cast<std::size_t>(patternIndex)] = true;
    m_activePattern.store(patternIndex);
    notify(patternIndex, true);
}

// A phrase carried over from the previous block and not yet played in this one ends without
// playing up to the event. Its note-offs go to sample 0, or to the event's position when another
// phrase takes over. With a release at 200 they land at 0; with a switch at 200 they land at 200.
void Sequencer::endActivePattern(BlockState& block, int position, bool switching, juce::MidiBuffer& midi)
{
    const int ending = block.active;
    int noteOffPosition = switching ? position : 0;
    if (block.activePlayedOrStarted)
    {
        // Started or already played in this block: it plays up to the event and ends there, so
        // that no note-off lands ahead of a note-on it wrote.
        playActiveUntil(block, position, midi);
        noteOffPosition = position;
    }
    auto& pattern = *m_patterns[static_cast<std::size_t>(ending)];
    // Stop comes before the call with count 0: that call plays no samples and gives the stopped
    // lanes the buffer and the position for their note-offs.
    pattern.stop();
    pattern.process(m_bpm, m_ppqPosition, 0, noteOffPosition, 0, midi);

    block.touched[static_cast<std::size_t>(ending)] = true;
    block.active = -1;
    block.activePlayedOrStarted = false;
    m_activePattern.store(-1);
    // The end satisfies a pending transport stop, which must not carry over to the next phrase.
    m_stopRequest = false;
    notify(ending, false);
}

void Sequencer::process(juce::MidiBuffer& midi, int numSamples) noexcept
{
    collectTriggerEvents(midi, numSamples);

    // Position 0 and the false flag say that a phrase carried over has played nothing of this
    // block yet.
    BlockState block{m_activePattern.load(), 0, false, {}};

    for (std::size_t index = 0; index < m_triggerEvents.size(); ++index)
    {
        const auto& event = m_triggerEvents[index];
        const int position = event.position;
        // The last event is compared with the block length, which its clamped position stays
        // below, so it counts in any block that is not empty. With note-ons at 100, 100 and 300,
        // the first is passed over.
        const int next = index + 1 < m_triggerEvents.size() ? m_triggerEvents[index + 1].position : numSamples;
        const int pattern = event.pattern;

        if (event.isNoteOn)
        {
            // Of several trigger events at one sample only the last one counts.
            if (position != next)
            {
                if (block.active == pattern)
                {
                    // Pressing the key of the sounding phrase restarts it when unlatched and
                    // switches it off when latched.
                    const bool restart = !m_patterns[static_cast<std::size_t>(pattern)]->isLatched();
                    endActivePattern(block, position, false, midi);
                    if (restart)
                        startPattern(block, pattern, position);
                }
                else
                {
                    // The old phrase ends first, so its note-offs enter the buffer ahead of the
                    // new phrase's notes.
                    if (block.active >= 0)
                        endActivePattern(block, position, true, midi);
                    startPattern(block, pattern, position);
                }
            }
        }
        else if (block.active == pattern && !m_patterns[static_cast<std::size_t>(pattern)]->isLatched())
        {
            // Reached just for the key of the sounding phrase; releasing another phrase's key
            // changes nothing, and a latched phrase ignores releases.
            endActivePattern(block, position, false, midi);
        }
        // A key event overrides a stop requested from another thread, which is dropped
        // unperformed.
        m_requestedStop.store(-1);
    }

    if (m_triggerEvents.empty() && block.active >= 0)
    {
        const int active = block.active;
        // A halted transport ends a latched phrase; an unlatched one plays on until its key is
        // released. A request from another thread ends either kind, provided it names the active
        // phrase. Both wait for a block without key events, but the transport request survives
        // such events and the other does not.
        const bool stopIt = (m_patterns[static_cast<std::size_t>(active)]->isLatched() && m_stopRequest) ||
                            active == m_requestedStop.load();
        if (stopIt)
            endActivePattern(block, 0, false, midi);
    }
    m_requestedStop.store(-1);

    if (block.active >= 0)
    {
        auto& pattern = *m_patterns[static_cast<std::size_t>(block.active)];
        // Plays the rest and closes the block: with 512 samples and a segment start of 128, it
        // plays 384 from offset 128 and advances by 512.
        pattern.process(m_bpm, m_ppqPosition, numSamples - block.segmentStart, block.segmentStart, numSamples, midi);
        // Its clocks have just been advanced, and the closing loop below would advance them a
        // second time.
        block.touched[static_cast<std::size_t>(block.active)] = false;
    }
    // Phrases that ended in this block close it too.
    for (std::size_t index = 0; index < m_patterns.size(); ++index)
        if (block.touched[index])
            m_patterns[index]->process(m_bpm, m_ppqPosition, 0, numSamples, numSamples, midi);
}

void Sequencer::notify(int patternIndex, bool started)
{
    for (auto& slot : m_listeners)
    {
        // Audio-thread listeners are called directly, in slot order, before the editor's copy is
        // queued, so a slow one delays the block.
        Listener* listener = slot.load(std::memory_order_acquire);
        if (listener == nullptr)
            continue;
        if (started)
            listener->patternStarted(patternIndex);
        else
            listener->patternEnded(patternIndex);
    }
    // A full queue drops the newest: the editor has not looked for a while.
    const auto scope = m_notificationFifo.write(1);
    // The write scope is empty when the queue is full, so the lambda does not run and the stored
    // entries stay untouched.
    scope.forEach([&](int index) { m_notifications[static_cast<std::size_t>(index)] = {patternIndex, started}; });
}
} // namespace Velmo::Core::Sequencer
