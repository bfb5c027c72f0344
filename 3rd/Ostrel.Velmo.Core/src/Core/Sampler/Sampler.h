// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Constants.h"
#include "Core/Sample/ModifierState.h"
#include "Core/Sample/PlayableSample.h"
#include "Core/Sample/RenderContext.h"
#include "Core/Sampler/MidiEvent.h"
#include "Core/Sampler/SampleBankManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Velmo::Core::Sampler
{
// Turns MIDI into sound for the fourteen key slots: binds notes to voices or to performance
// modifiers, renders the sounding voices between the block's MIDI events, applies the
// sequencer's step messages, and builds voices on a thread of its own.
//
// Threads: process and stopLatchedSamples on the audio thread, which holds m_mutex for the whole
// block; everything else holds it only for constant-time moves into fixed storage (a Handover),
// and hands the jobs and retired voices over to the scheduler once it has let go. Voices are
// built, and destroyed, on the scheduler thread only: a replaced voice is retired there and freed
// once nothing else holds it, so the audio thread never frees a voice nor waits for one being
// built.
//
// Lock order: the bank manager's lock before m_mutex (the manager calls sampleBankLoaded under
// its lock). Nothing calls into the manager, and nothing takes the scheduler's queue lock, while
// holding m_mutex.
class Sampler : public SampleBankManagerListener
{
public:
    using OnDone = std::function<void(bool)>;
    using Voice = Sample::PlayableSample;
    using VoicePtr = std::shared_ptr<Voice>;

    // The white keys from 48 to 71, in key slot order.
    static constexpr std::array<int, Constants::NUM_PLAYABLE_SAMPLES> k_keySlotNotes = {48, 50, 52, 53, 55, 57, 59,
                                                                                        60, 62, 64, 65, 67, 69, 71};
    // -1 when the note is not a key slot.
    static int getSlotForNote(int note);

    struct PrepareJob
    {
        int note = 0;
        int bankIndex = 0;
        int sampleId = 0;
        OnDone onDone;
        // The note's assignment it serves: a later assignment or unassignment supersedes it.
        std::uint32_t generation = 0;
    };

    // Builds and prepares voices away from the audio thread, one job at a time in queue order,
    // and frees the voices the sampler retires once nothing else holds them. Idle again after
    // either, it hands the freed memory back to the system (returnFreedMemory).
    class PrepareScheduler
    {
    public:
        explicit PrepareScheduler(Sampler& owner);
        ~PrepareScheduler();

        PrepareScheduler(const PrepareScheduler&) = delete;
        PrepareScheduler& operator=(const PrepareScheduler&) = delete;

        void schedule(int note, int bankIndex, int sampleId, OnDone onDone, std::uint32_t generation);
        void retire(VoicePtr voice);
        // Jobs wait in the queue until this, so that one superseded meanwhile is never prepared.
        void start();
        // Joins the thread; jobs still queued are dropped and their onDone never called.
        void stop();
        // Until the queue is empty and no job is being prepared.
        void waitUntilIdle();

    private:
        void run();
        // True when it freed any.
        bool freeUnusedVoices(std::unique_lock<std::mutex>& lock);

        Sampler& m_owner;
        std::atomic<bool> m_stop{false};
        std::condition_variable m_condition;
        std::condition_variable m_idleCondition;
        std::mutex m_queueMutex;
        std::deque<PrepareJob> m_queue;
        std::vector<VoicePtr> m_retired;
        bool m_busy = false;
        bool m_started = false;
        std::thread m_thread;
    };

    explicit Sampler(SampleBankManager& bankManager);
    ~Sampler() override;

    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // New settings make every assigned key pending again with the same sample; the same ones
    // change nothing (the rate is compared exactly). Voices are built once the sampler has a
    // format: assignments made before the first prepare wait for it, and one superseded meanwhile
    // is never prepared.
    void prepare(int numChannels, double sampleRate, OnDone onDone = {});
    // The same, for process calls of at most maxBlockFrames each: the voices' buffers hold what
    // such calls reach. The other form prepares for calls of any size.
    void prepare(int numChannels, double sampleRate, int maxBlockFrames, OnDone onDone = {});
    // Builds the waiting voices without a prepare, at the format the sampler has (2 channels at
    // 44.1 kHz until a prepare gives one).
    void startPreparing() { m_prepareScheduler.start(); }
    void sampleBankLoaded(SampleBankManager& manager, std::int32_t bankIndex) override;

    // Empties the note's key, then queues the sample's preparation. False, queueing nothing and
    // never calling onDone, when the bank or the sample is unknown or the note is not a MIDI note.
    // onDone(true) follows once the voice is in place; onDone(false) when a later bank edit took
    // the sample away first, or a later assignment or unassignment of the note came first, and
    // the key is then left as it is. onDone runs on the message thread when there is one, else on
    // the scheduler thread.
    bool assignSample(int note, int bankIndex, int sampleId, OnDone onDone = {});
    void unassignSample(int note);
    void setModifierKey(int note, int modifierIndex);

    // The note's voice, null when it has none or is bound to a modifier. The voice stays valid
    // for as long as the caller holds it, even once replaced.
    VoicePtr getPlayableSample(int note);
    // Changes whenever getPlayableSample may answer otherwise for some note: a caller that keeps
    // the voices asks again only then. Read it before asking.
    std::uint32_t getVoicesVersion() const noexcept { return m_voicesVersion.load(std::memory_order_acquire); }
    float getSlotProgress(int slot) const;

    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int startSample, int numSamples,
                 const Sample::RenderContext& context) noexcept;
    void stopLatchedSamples();

    void setVelocityEnabled(bool enabled) { m_velocityEnabled.store(enabled); }
    bool isVelocityEnabled() const { return m_velocityEnabled.load(); }

    // Until every queued assignment has been prepared (an offline render, or a test); at once
    // while the voices wait for the sampler's format.
    void waitForPendingPreparations() { m_prepareScheduler.waitUntilIdle(); }
    // Benchmarks and tests: no stretched copy is being made or waits to be.
    bool areCopiesIdle() const { return m_copyMaker->isIdle(); }

private:
    struct Format
    {
        int numChannels;
        double sampleRate;
        int maxBlockFrames;
        bool operator==(const Format&) const = default;
    };

    // One voice per note, in fixed storage.
    class VoiceMap
    {
    public:
        std::size_t count(int note) const { return find(note) != nullptr ? 1 : 0; }
        Voice* find(int note) const { return MidiEventMap::isNote(note) ? m_voices[index(note)].get() : nullptr; }
        VoicePtr& at(int note);
        auto begin() { return m_voices.begin(); }
        auto end() { return m_voices.end(); }

    private:
        static std::size_t index(int note) { return static_cast<std::size_t>(note); }
        std::array<VoicePtr, MidiEventMap::k_numNotes> m_voices;
    };

    // Filled under m_mutex by moves alone, emptied after it: the jobs to queue, the voices to
    // retire and the bindings to free.
    class Handover
    {
    public:
        void requeue(int note, int bankIndex, int sampleId, std::uint32_t generation);
        void retire(VoicePtr voice);
        void drop(std::unique_ptr<MidiEvent> binding);
        // Without m_mutex: every job with a copy of onDone, then the voices.
        void deliver(PrepareScheduler& scheduler, const OnDone& onDone);

    private:
        struct Requeued
        {
            int note;
            int bankIndex;
            int sampleId;
            std::uint32_t generation;
        };
        std::array<Requeued, MidiEventMap::k_numNotes> m_requeued{};
        std::size_t m_numRequeued = 0;
        std::array<VoicePtr, MidiEventMap::k_numNotes> m_retired;
        std::size_t m_numRetired = 0;
        std::array<std::unique_ptr<MidiEvent>, MidiEventMap::k_numNotes> m_dropped;
        std::size_t m_numDropped = 0;
    };

    void prepareLocked(Format format, Handover& handover);
    // Under m_mutex, after a note's voice or binding changed.
    void voicesChanged();
    void removeBinding(int note, Handover& handover);
    void removeFromPlaying(const Voice* voice);
    void appendToPlaying(Voice* voice);
    Format getFormat();
    Format getFormatLocked() const;
    std::shared_ptr<Sample::Sample> findSample(int bankIndex, int sampleId);
    bool isCurrent(const PrepareJob& job) const;
    void runPrepareJob(PrepareJob& job);
    void installVoice(int note, VoicePtr voice, std::unique_ptr<MidiSampleEvent> binding, Handover& handover);
    static void complete(PrepareJob& job, bool prepared);

    void publishProgress();
    void followContext(const Sample::RenderContext& context);
    void handleMidiEvent(const juce::MidiMessageMetadata& event, const Sample::RenderContext& context);
    // Null for a note without a binding, or for a modifier, whose bit then follows `held`.
    Voice* findVoiceOrFollowModifier(int midiNoteNumber, bool held);
    void noteOn(int channel, int midiNoteNumber, float velocity, const Sample::RenderContext& context);
    void noteOff(int channel, int midiNoteNumber, float velocity, bool allowTailOff);
    void stopChannel(int channel);
    void setModifier(int modifierIndex, bool held);
    bool renderVoices(juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                      const Sample::RenderContext& context);

    SampleBankManager& m_bankManager;
    std::mutex m_mutex;
    Sample::ModifierState m_modifierState;
    VoiceMap m_assignedSamples;
    // The assigned voices in note order, so that a block visits only those.
    std::array<Voice*, MidiEventMap::k_numNotes> m_voiceList{};
    std::size_t m_numVoices = 0;
    // The song's tempo and key as last seen, and how often they changed.
    double m_followedBpm = -1.0;
    int m_followedRoot = -2;
    bool m_followedMajor = false;
    std::uint32_t m_contextGeneration = 0;
    std::size_t m_blocksProcessed = 0;
    static constexpr std::size_t k_anticipationInterval = 8;
    std::atomic<std::uint32_t> m_voicesVersion{0};
    // Non-owning, in the order note-ons started them; each voice at most once, so the storage
    // reserved for every note is never outgrown.
    std::vector<Voice*> m_playingSamples;
    MidiEventMap m_midiEvents;
    // Per note, counts its assignments and unassignments.
    std::array<std::uint32_t, MidiEventMap::k_numNotes> m_assignmentGenerations{};
    std::atomic<bool> m_velocityEnabled{false};
    int m_numChannels = 2;
    double m_sampleRate = 44100.0;
    int m_maxBlockFrames = Sample::SampleRenderer::k_maxRenderFrames;
    std::array<std::atomic<float>, Constants::NUM_PLAYABLE_SAMPLES> m_slotProgress{};
    static_assert(std::atomic<float>::is_always_lock_free);
    // Makes the voices' stretched copies, one at a time; shared with the voices, which may outlive
    // the sampler.
    std::shared_ptr<Sample::CopyMaker> m_copyMaker = std::make_shared<Sample::CopyMaker>();
    // Last: its thread starts once everything above exists.
    PrepareScheduler m_prepareScheduler;
};
} // namespace Velmo::Core::Sampler
