// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Key.h"
#include "Core/Sample/AudioRingBuffer.h"
#include "Core/Sample/CopyMaker.h"
#include "Core/Sample/ModifierState.h"
#include "Core/Sample/RenderContext.h"
#include "Core/Sample/SamplePlayHead.h"
#include "Core/Sample/StretchedCopy.h"
#include "Core/Sample/TimeStretcher.h"
#include "Core/Sample/VoiceSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Velmo::Core::Sample
{
class Sample;

// Turns one voice's sample into audio that follows the song: the trimmed region of the
// pre-processed audio goes through a time-stretching engine that matches the host tempo, moves
// the sample into the song's key and obeys the voice's pitch, formant, speed and modifier keys.
//
// Two engine instances: the active one and a standby that a worker resets in the background, so
// that a new note starts on a clean instance. The audio thread never waits for the worker: when
// the standby is not clean it resets an instance itself.
//
// A voice whose factors stay at 1 never needs the engine, so none is built until its factors first
// leave 1: the worker then builds both instances and primes them at those factors, while the note
// plays on without the engine and hands over at a dip once they are in place.
//
// Each instance keeps the engine input its last note began with. When the worker readies it again
// it pre-rolls that input at that note's factors, so that a note beginning with the same input at
// the same factors finds aligned output waiting instead of pushing the engine's start delay
// through on the audio thread.
//
// Tempo and key rarely change during a song, so the worker also renders the whole sample at the
// factors a note asked for (a stretched copy). Later notes at those factors play the copy like a
// plain sample: their attacks land where the stretch puts them, they cost what an unstretched note
// costs, and offline they do not depend on thread timing. When the factors move during such a
// note (a modifier key, a pitch step, the song's tempo), the live engine takes over at a dip.
class SampleRenderer
{
public:
    struct Factors
    {
        double timeRatio;
        double pitchRatio;
    };

    // The input queue holds one engine call's input and the silence that empties the engine at
    // the end (five calls' worth); the output queue and the engine's scratch hold a few blocks
    // and one call's output, as the engine keeps what does not fit for the next fetch.
    static constexpr int k_inputQueueLength = 6 * TimeStretcher::k_maxProcessFrames + 1;
    static constexpr int k_outputQueueLength = 8 * TimeStretcher::k_maxProcessFrames;
    static constexpr float k_shortFadeMs = 5.0f;
    static constexpr float k_longFadeMs = 50.0f;
    static constexpr float k_minimumCombinedFactor = 0.0625f;
    // The most one render call delivers (less when prepared for smaller calls: the context's
    // MaxBlockFrames); the caller asks again for the rest.
    static constexpr int k_maxRenderFrames = 8192;

    // The renderer reads the voice's sample and sound settings; both outlive it. With a copy maker
    // its copies are made there, one at a time with those of the voices sharing it; without one,
    // on its own worker.
    SampleRenderer(Sample& sample, const TemporaryProperties& properties,
                   std::shared_ptr<CopyMaker> copyMaker = nullptr);
    ~SampleRenderer();

    SampleRenderer(const SampleRenderer&) = delete;
    SampleRenderer& operator=(const SampleRenderer&) = delete;

    // Off the audio thread, on a renderer that is not playing.
    void prepare(const RenderContext& context);

    // A new note: one play head over the current region, empty queues. The note claims a clean
    // engine at its first render, if it needs one; offline it then waits for the worker to finish
    // readying the standby, so that what it meets never depends on thread timing.
    void resetPlayHeads();

    // Places up to numSamples at the start of the output and returns how many; 0 when done.
    int render(juce::AudioBuffer<float>& output, int numSamples, const RenderContext& context,
               const ModifierState& modifiers) noexcept;

    std::int64_t getPosition() const { return m_position; }
    // Every note's audio comes out this many frames after its start: the 5 ms look-ahead.
    int getLookAheadFrames() const;
    float getProgress() const;
    bool isFinished() const;
    bool isPlaying() const;

    void setStartOffset(int samples) { m_startOffset = samples; }
    void setStartOffsetBpm(double bpm) { m_startOffsetBpm = bpm; }
    // Also lets a deferred wake of the worker through (see swapInCleanStretcher).
    void markBlockEnd() noexcept;

    // Between notes (the voice is silent), every few blocks: once the song's tempo and key (counted
    // by contextGeneration) and the key's settings have held from one look to the next, asks for
    // the copy the next note will want, so that a note in real time finds it made.

    void anticipate(const RenderContext& context, std::uint32_t contextGeneration) noexcept;

    // How the sample's tempo and key and the voice's settings become the engine's factors.
    static Factors computeFactors(const TemporaryProperties& properties, double sourceBpm, double targetBpm,
                                  const Key& sourceKey, const Key& targetKey);
    static int foldKeyDistance(int distance);

    // Testing and display.
    std::size_t getNumPlayHeads() const { return m_playHeads.size(); }
    const SamplePlayHead* getCurrentPlayHead() const { return m_playHeads.empty() ? nullptr : &m_playHeads.back(); }
    bool isBypassingEngine() const { return m_bypass; }
    float getLastStretch() const { return m_lastStretch; }
    float getLastPitch() const { return m_lastPitch; }
    bool isStandbyClean() const { return m_standbyState.load() == Clean; }
    // The worker has looked for work since it was last woken and found none it can do.
    bool isWorkerIdle() const { return m_workerIdleAt.load() == m_workerSignal.load(); }
    bool hasEngine() const { return m_stretcher != nullptr; }
    int getEngineChannels() const { return m_stretcher != nullptr ? m_stretcher->getEngineChannels() : 0; }
    bool isStartedFromPreRoll() const { return m_startedFromPreRoll; }
    bool isPlayingStretchedCopy() const { return m_copyMode; }
    bool hasStretchedCopy() const { return m_copy != nullptr && m_copy->isValid(); }
    std::size_t getStretchedCopyBytes() const;
    std::uint32_t getStretchedCopiesMade() const { return m_copiesDone.load(); }
    // Testing: without copies every stretched note plays through the live engine.
    void setStretchedCopiesEnabled(bool enabled) { m_copiesEnabled = enabled; }
    // The audio the voice's own buffers hold room for, engines aside.
    std::size_t getBufferBytes() const;

private:
    enum EngineState : int
    {
        NotBuilt,
        BuildRequested,
        Building,
        Built, // by the worker, for the audio thread to take
        InUse,
    };

    enum StandbyState : int
    {
        Clean,
        ResetPending,
        Resetting,
        Claimed,
    };

    // The copy the worker hands to the audio thread.
    enum CopySlot : int
    {
        SlotFree,
        SlotReady,
    };

    // Where the stream stands in the engine's calling pattern.
    enum class StreamState
    {
        Start,      // the note's first call processes its input at once
        PreProcess, // hand the engine its next input
        Fetch,      // finish the pending steps and fetch their output
    };

    struct SwitchDip
    {
        int length = 0;
        int counter = 0;
    };

    // Where the engine's input comes out: the engine keeps its output on its input times the
    // ratio, counted from the output it had made when the ratio last changed.
    struct EngineMap
    {
        double output = 0.0; // in the note's output frames
        double input = 0.0;  // in the frames the engine took since its stream started
        double stretch = 1.0;

        double outputOf(double inputFrame) const { return output + (inputFrame - input) * stretch; }
    };

    // An instance's pre-roll. The audio thread records while the instance plays; the worker
    // pre-rolls while readying it; the standby state hands it between them.
    struct PreRoll
    {
        juce::AudioBuffer<float> input;
        int recordedFrames = 0;
        bool recording = false;
        float stretch = 1.0f;
        float pitch = 1.0f;
        float envelopeFactor = 1.0f;

        juce::AudioBuffer<float> output;
        int outputFrames = 0;
        int inputFrames = 0;
        bool ready = false;
    };
    static constexpr int k_preRollInputFrames = TimeStretcher::k_maxProcessFrames;
    static constexpr int k_preRollOutputFrames = 1024;
    // The engine works in frames of several blocks, and voices that start together would run
    // theirs in the same blocks. Each keeps a lead of output in hand, its phase times the output
    // of one engine frame (taken as at most this long), so that their frames spread over the blocks.
    static constexpr float k_maxEngineFrameMs = 20.0f;

    struct TrimFader
    {
        enum Mode
        {
            Idle,
            FadingIn,
            FadingOut,
            Silent,
        };
        Mode mode = Idle;
        float inStep = 0.0f;
        float outStep = 0.0f;
        float gain = 1.0f;
    };

    // What the factors of a note depend on, but for the sample's own metadata.
    struct FactorInputs
    {
        std::uint32_t contextGeneration = 0;
        float pitchOffset = 0.0f;
        float fine = 0.0f;
        float formant = 0.0f;
        float speed = 1.0f;
        bool warp = true;
        bool pitchSyncTime = false;

        bool operator==(const FactorInputs& other) const
        {
            return contextGeneration == other.contextGeneration && pitchOffset == other.pitchOffset &&
                   fine == other.fine && formant == other.formant && speed == other.speed && warp == other.warp &&
                   pitchSyncTime == other.pitchSyncTime;
        }
    };
    static constexpr int k_anticipationLooks = 2;

    // The song's tempo and key as a sample meets them.
    struct SongFrame
    {
        double sourceBpm;
        double targetBpm;
        const Key* sourceKey;
        const Key* targetKey;
    };
    SongFrame songFrame(const TemporaryProperties& properties, const RenderContext& context) const;
    static StretchFactors stretchFactors(const TemporaryProperties& properties, const SongFrame& song,
                                         double headTimeRatio, double headPitchScale);
    void workerLoop();
    bool buildEnginesIfRequested();
    bool readyStandbyIfPending();
    bool renderCopyIfRequested();
    void freeIdleCopy();
    void stopCopyWork();
    void requestCopy(const StretchFactors& factors);
    void takeReadyCopy();
    void waitForCopies();
    bool copyMatches(const StretchFactors& factors) const;
    void enterCopy(int trimStart, int trimEnd, int fadeLength);
    void beginLeavingCopy(int trimStart, int trimEnd, int fadeLength);
    void leaveCopy(const juce::AudioBuffer<float>& data, bool toEngine, bool waitForWorker);
    void claimCleanEngine(bool waitForWorker);
    void beginHandback();
    void handBackToCopy(int trimStart, int trimEnd, int fadeLength);
    int readOutput(juce::AudioBuffer<float>& output, int numFrames, int trimStart, int trimEnd, int fadeLength);
    void openEngineStart(juce::AudioBuffer<float>& output, int numFrames);
    double engineStretch() const;
    void mapEngineStream(double outputFrame);
    void followEngineRatio();
    StretchFactors currentFactors() const { return {m_stretch, m_pitch, m_envelopeFactor}; }
    static int engineChannelsFor(const juce::AudioBuffer<float>& data);
    void buildEngines();
    void releaseEngines();
    bool takeEngines(float stretch, float pitch, float envelopeFactor, bool wait);
    static void moveQueued(AudioRingBuffer& from, AudioRingBuffer& to, juce::AudioBuffer<float>& scratch);
    // The look-ahead's room: twice the look-ahead.
    int lookAheadCapacity() const;
    void wakeWorker();
    void swapInCleanStretcher(bool waitForWorker);
    void followEngineFrame(int processed);
    void preRoll(TimeStretcher& stretcher, PreRoll& preRoll);
    bool preRollMatches(int fed) const;
    void recordInput(int fed);
    int startStream(const juce::AudioBuffer<float>& data, float* const* stretchOutput);
    void processInChunks(int numFrames, float* const* stretchOutput);

    void handleStretchModifierIfPresent(const ModifierState& modifiers);
    void handleInverseModifierIfPresent(const ModifierState& modifiers);
    void pushPlayHead();
    void startSwitchDip();
    template <typename Test>
    void removePlayHead(Test test);
    template <typename IsMarked, typename Mark, typename Unmark>
    void followModifier(bool held, IsMarked isMarked, Mark mark, Unmark unmark);

    // Into the input queue, and out as engine input; with `direct` (no engine) into that queue instead.
    int feed(int numFrames, const juce::AudioBuffer<float>& data, AudioRingBuffer* direct = nullptr);
    int readFromPlayHeads(int numFrames, const juce::AudioBuffer<float>& data);
    void applyOneshotRelease(int numFrames, double startSamples, const SamplePlayHead& head, int sourceLength);
    void applySwitchDip(int numFrames);
    void applyTrimFader(int numFrames);
    void finishInput(int numFrames);
    void setEngineFactors();
    void runSteps(int count);
    void writeToOutputQueue(int numFrames);
    void writeEngineOutput(const juce::AudioBuffer<float>& source, int numFrames);
    int outputCapacity() const;

    Sample& m_sample;
    const TemporaryProperties& m_properties;
    std::shared_ptr<CopyMaker> m_copyMaker;
    Key m_percussiveKey;
    float m_staggerPhase;
    int m_engineLead = 0;
    int m_engineFrame = 0;

    AudioRingBuffer m_delayLine;
    AudioRingBuffer m_inputQueue;
    AudioRingBuffer m_outputQueue;
    juce::AudioBuffer<float> m_stretchOutput;
    juce::AudioBuffer<float> m_engineInput;
    juce::AudioBuffer<float> m_readBuffer;
    std::vector<const float*> m_chunkPointers;

    int m_startOffset = 0;
    double m_startOffsetBpm = 120.0;
    double m_sampleRate = 0.0;
    int m_numChannels = 0;
    // The most one render call delivers, as prepared.
    int m_maxChunk = k_maxRenderFrames;

    // Reserved in prepare: the modifiers push at most a copy for speed and one for reverse.
    std::vector<SamplePlayHead> m_playHeads;
    static constexpr std::size_t k_maxPlayHeads = 4;

    bool m_restarted = false;
    bool m_startedFromPreRoll = false;
    bool m_offsetStart = false;
    bool m_blockEnded = false;
    StreamState m_state = StreamState::Start;
    int m_lastOutputCount = 0;
    int m_stepsTotal = 0;
    int m_stepsPending = 0;
    std::int64_t m_position = 0;
    SwitchDip m_switchDip;
    TrimFader m_trimFader;

    // Unity factors skip the engine; a change away from them hands over at the dip's silence.
    bool m_bypass = true;
    bool m_bypassStarted = false;
    int m_bypassHandover = 0;
    std::int64_t m_bypassInputFrames = 0;
    // Engine output still to drop at a note's start, where the stretched look-ahead is too long.
    int m_outputSkip = 0;
    // The note started on the engine and its output has not opened yet (see openEngineStart).
    bool m_openingEngineStart = false;
    bool m_cutBeforeLookAhead = false;

    float m_stretch = 1.0f;
    float m_pitch = 1.0f;
    float m_envelopeFactor = 1.0f;
    float m_lastStretch = 1.0f;
    float m_lastPitch = 1.0f;

    std::unique_ptr<TimeStretcher> m_stretcher;
    std::unique_ptr<TimeStretcher> m_standbyStretcher;
    std::unique_ptr<PreRoll> m_preRoll;
    std::unique_ptr<PreRoll> m_standbyPreRoll;
    // What the worker built, until the audio thread takes it.
    std::unique_ptr<TimeStretcher> m_builtStretcher;
    std::unique_ptr<TimeStretcher> m_builtStandbyStretcher;
    std::unique_ptr<PreRoll> m_builtPreRoll;
    std::unique_ptr<PreRoll> m_builtStandbyPreRoll;
    // The queues, look-ahead and scratch an engine needs (its calls take up to
    // TimeStretcher::k_maxProcessFrames whatever the block), built with it: a voice that never
    // leaves 1 keeps the small ones, sized for the calls it was prepared for.
    AudioRingBuffer m_builtInputQueue;
    AudioRingBuffer m_builtOutputQueue;
    juce::AudioBuffer<float> m_builtStretchOutput;
    AudioRingBuffer m_builtDelayLine;
    juce::AudioBuffer<float> m_builtEngineInput;
    juce::AudioBuffer<float> m_builtReadBuffer;
    std::atomic<int> m_engineState{NotBuilt};
    std::atomic<int> m_standbyState{Clean};
    // The factors the outgoing instance last played with, for the worker to prime it.
    std::atomic<float> m_primeStretch{1.0f};
    std::atomic<float> m_primePitch{1.0f};
    std::atomic<float> m_primeEnvelope{1.0f};
    static_assert(std::atomic<float>::is_always_lock_free);
    // Stretched copies: the audio thread plays m_copy; the worker renders into m_pendingCopy from
    // m_source, which keeps the audio it was prepared with alive should the sample be prepared
    // again for another format meanwhile.
    std::shared_ptr<const juce::AudioBuffer<float>> m_source;
    // The channels an engine for m_source needs, for the worker's engines and copies.
    std::atomic<int> m_sourceEngineChannels{0};
    std::unique_ptr<StretchedCopy> m_copy;
    std::unique_ptr<StretchedCopy> m_pendingCopy;
    std::atomic<int> m_pendingCopyState{SlotFree};
    std::atomic<std::uint32_t> m_copyRequests{0};
    std::atomic<std::uint32_t> m_copiesDone{0};
    std::atomic<float> m_copyStretch{1.0f};
    std::atomic<float> m_copyPitch{1.0f};
    std::atomic<float> m_copyEnvelope{1.0f};
    std::atomic<bool> m_copyBusy{false};
    std::atomic<bool> m_cancelCopy{false};
    // The audio thread's side: what it last asked for, and how the current note plays.
    StretchFactors m_requestedCopy;
    // The factors of the last block played, to tell factors that hold from factors on the move.
    StretchFactors m_lastFactors;
    bool m_haveLastFactors = false;
    FactorInputs m_anticipated;
    int m_anticipatedLooks = 0;
    bool m_copyRequested = false;
    bool m_copiesEnabled = true;
    bool m_copyMode = false;
    bool m_leavingCopy = false;
    double m_copyScale = 1.0;
    int m_sourceLength = 0;
    std::int64_t m_copyInputFrames = 0;
    // The play heads, in the sample's own scale, where the dip towards the engine is silent; or,
    // handing back, the heads whose frames the copy takes over with.
    std::vector<SamplePlayHead> m_handoverHeads;
    // Handing back from the engine to the copy once the factors are the copy's again: the output
    // frame where the engine has faded out and the copy fades in; -1 when none is due.
    std::int64_t m_handbackAt = -1;
    std::int64_t m_handbackInput = 0;
    EngineMap m_engineMap;
    std::int64_t m_engineFed = 0;
    std::int64_t m_outputRead = 0;
    // The active instance played a note since its reset.
    bool m_needsCleanEngine = false;
    bool m_engineUsed = false;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint32_t> m_workerSignal{0};
    // The wake the worker last went to sleep on; starts one behind, so a worker not yet run is busy.
    std::atomic<std::uint32_t> m_workerIdleAt{~std::uint32_t{0}};
    // Blocks until the worker is woken for the standby; 0 when no wake waits.
    int m_wakeCountdown = 0;
    // Voices that start together wake their workers over this many blocks after the note-on.
    static constexpr int k_wakeSpreadBlocks = 4;
    std::unique_ptr<std::thread> m_worker;
};
} // namespace Velmo::Core::Sample
