// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/InputLimits.h"
#include "Core/Key.h"
#include "Core/Sample/RenderContext.h"
#include "Core/Content/AudioEntryReader.h"
#include "Core/Content/SampleEntry.h"
#include "Core/Sample/SampleAudioCache.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Velmo::Testing
{
struct LockAccess;
}

namespace Velmo::Core::Sample
{
// No sample may be longer than this; longer audio is refused before it is allocated.
constexpr float k_maxSampleDurationSeconds = InputLimits::k_maxAudioSeconds;

// A sample's metadata, converted once from its bank entry.
struct SampleInfo
{
    std::optional<double> bpm;
    std::optional<Key> key;
    std::optional<float> gain;
    std::optional<bool> percussive;
};

struct DecodedAudio
{
    AudioDataInfo info;
    std::shared_ptr<const juce::AudioBuffer<float>> buffer;
};

// Decodes a whole audio file held in memory into at most two channels, non-finite samples of
// floating-point files read as silence. Refuses with a Velmo::Core::Exception saying why (no format
// reads it, a header the framework's reader must not see, channels, rate or length beyond the
// limits, a duration beyond maxSeconds at its own rate, a failed read) before anything is
// allocated for the audio.
DecodedAudio decodeAudio(const void* data, std::size_t size, double bpm, float gainDecibels,
                         float maxSeconds = k_maxSampleDurationSeconds);

// The decoded audio resampled to the context's rate and spread to its channel count. Nullopt
// when the result would be empty. Channels the source lacks are read from its first (see
// spreadChannels): a mono source is held once, whatever the channel count.
std::optional<DecodedAudio> adaptAudio(const juce::AudioBuffer<float>& source, const AudioDataInfo& sourceInfo,
                                       const RenderContext& context);

// The result of one background job on a sample's audio: info and buffer stored once, together,
// then published, whether or not the job produced anything.
//
// Threads: the job's own thread stores the results and then publishes them with one release store
// of m_done; any thread that sees m_done (acquire) reads them without a lock, since they never
// change again. The mutex and condition variable serve only wait, which the threads that prepare
// use and the audio thread never does.
class AudioJobResult
{
public:
    // Blocks until the job has finished.
    void wait();
    // These never block.
    bool isDone() const noexcept { return m_done.load(std::memory_order_acquire); }
    // Nullopt while the job runs and when it produced nothing.
    std::optional<AudioDataInfo> getInfo() const noexcept;
    // Null while the job runs and when it produced nothing.
    const juce::AudioBuffer<float>* getData() const noexcept;
    bool hasData() const noexcept { return getData() != nullptr; }
    // The same audio, kept alive for a background reader after this result is replaced.
    std::shared_ptr<const juce::AudioBuffer<float>> shareData() const noexcept;

protected:
    AudioJobResult() = default;
    ~AudioJobResult() = default;

    // On the job's thread, before finish.
    void store(DecodedAudio audio);
    void store(const AudioDataInfo& info, std::shared_ptr<const juce::AudioBuffer<float>> data);
    void finish();

private:
    friend struct Velmo::Testing::LockAccess;

    std::optional<AudioDataInfo> m_info;
    std::shared_ptr<const juce::AudioBuffer<float>> m_data;
    std::atomic<bool> m_done{false};
    mutable std::mutex m_waitMutex;
    std::condition_variable m_condition;
};

// Asks a job to run on the thread that makes it, which waits for it anyway: no thread of its own.
struct RunHere
{
};

// One decoding of a sample's audio entry on a thread of its own, or on the caller's (RunHere).
// With a description ("sample 3 \"Kick\" ...") a decoding that produces nothing says so in one log
// line.
class DataLoader : public AudioJobResult
{
public:
    DataLoader(std::shared_ptr<Sampler::AudioEntryReader> reader, std::string entryName, double bpm, float gainDecibels,
               std::string description = {});
    DataLoader(RunHere, std::shared_ptr<Sampler::AudioEntryReader> reader, std::string entryName, double bpm,
               float gainDecibels, std::string description = {});
    ~DataLoader();

    DataLoader(const DataLoader&) = delete;
    DataLoader& operator=(const DataLoader&) = delete;

private:
    void run(std::shared_ptr<Sampler::AudioEntryReader> reader, std::string entryName, double bpm, float gainDecibels,
             std::string description);

    std::thread m_thread;
};

// One adaptation of the decoded audio to a render setting, on a thread of its own. Audio already
// in the setting's rate, with its channels or fewer, is shared, not copied: the same samples
// either way. Its data has the setting's channel count; a mono source holds one of them.
class PreProcessor : public AudioJobResult
{
public:
    PreProcessor(const RenderContext& context, DataLoader& source);
    PreProcessor(RunHere, const RenderContext& context, DataLoader& source);
    // Audio adapted earlier, given back by a cache: finished from the start.
    PreProcessor(const RenderContext& context, const SampleAudioCache::Entry& adapted);
    ~PreProcessor();

    PreProcessor(const PreProcessor&) = delete;
    PreProcessor& operator=(const PreProcessor&) = delete;

    const RenderContext& getContext() const { return m_context; }

private:
    void run(DataLoader& source);

    RenderContext m_context;
    std::thread m_thread;
};

// One sample of a loaded bank: its entry, its metadata and its audio, decoded and adapted to the
// host's format away from the audio thread.
//
// The audio is decoded when a voice first prepares the sample, not when its bank loads: a bank's
// samples cost nothing until a key plays them. The decoded audio lasts only until it is adapted;
// the adapted audio lasts as long as a voice holds it (retainAudio, releaseAudio), and then goes
// to the bank manager's cache, which keeps it within its limit for a later voice.
//
// Threads: the bank's loading thread constructs it; loadOriginalData, preProcess and the voices'
// retainAudio and releaseAudio run on the sampler's scheduler thread (one call at a time, under
// the sample's own mutex); readAudio on any thread, on workers of its own. The audio thread reads
// through getPreProcessedDataIfReady, which never blocks, and getInfo, which never changes.
//
// preProcess may replace the pre-processed audio and free the old one. That is safe because no
// voice the audio thread plays reads the old audio then: the sampler takes every voice out of play
// (under its lock) before it prepares voices for a new format, and installs a voice only while its
// format is the current one, so the voices in play always read audio of the current format, which
// preProcess reuses instead of replacing.
class Sample
{
public:
    // Without a cache the adapted audio is freed with the last voice that holds it.
    Sample(Sampler::SampleEntry entry, std::shared_ptr<Sampler::AudioEntryReader> reader,
           std::shared_ptr<SampleAudioCache> cache = nullptr);
    ~Sample();

    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    const Sampler::SampleEntry& getEntry() const { return m_entry; }
    const SampleInfo& getInfo() const noexcept { return m_info; }

    bool hasOriginalData() const;
    // Starts decoding on a thread of its own.
    void loadOriginalData();
    DataLoader* getOriginalData();

    // Blocks until audio for the context's channel count and rate exists, decoding it first when
    // neither the sample nor the cache holds it; off the audio thread. False when the sample has
    // no audio (its entry is missing or unreadable).
    bool preProcess(const RenderContext& context);

    // Every voice of the sample holds its audio from its construction to its destruction.
    void retainAudio();
    void releaseAudio();
    // Decoded or adapted audio held by the sample itself (not the cache).
    bool holdsAudio() const;
    // The current pre-processing once it has finished; null while it runs or when there is none.
    // Never blocks: for the audio thread.
    const PreProcessor* getPreProcessedDataIfReady() const noexcept;
    // Blocks until the current pre-processing has finished; null when there is none. For the
    // threads that prepare, never the audio thread.
    const PreProcessor* waitForPreProcessedData();

    // An independent, blocking read of the audio into the caller's buffer.
    bool readAudio(juce::AudioBuffer<float>& buffer, AudioDataInfo& info, const RenderContext& context,
                   bool preProcessed, bool applyGain);

private:
    friend struct Velmo::Testing::LockAccess;

    std::unique_ptr<DataLoader> makeLoader() const;
    // "Sample 3 \"Kick\" (audio ...) of bank ...", for the line that says why it stays silent.
    std::string describeForLog() const;
    bool isReusable(const RenderContext& context) const;
    void installPreProcessed(std::unique_ptr<PreProcessor> processed);

    Sampler::SampleEntry m_entry;
    SampleInfo m_info;
    std::shared_ptr<Sampler::AudioEntryReader> m_reader;
    std::shared_ptr<SampleAudioCache> m_cache;
    // The sample's key in the cache: unique in the process, unlike its address.
    const std::uint64_t m_audioId;
    mutable std::mutex m_audioMutex;
    int m_audioUsers = 0;
    std::unique_ptr<DataLoader> m_originalData;
    std::unique_ptr<PreProcessor> m_preProcessedData;
    // m_preProcessedData as the audio thread sees it: cleared before it is replaced, set once the
    // new one exists.
    std::atomic<const PreProcessor*> m_currentPreProcessor{nullptr};
};

// True when the file opens with the sample formats, passes the header checks and the limits of
// decodeAudio and lasts at most maxSeconds. Only the headers are read.
bool isAudioFileWithinDuration(const juce::File& file, float maxSeconds);
} // namespace Velmo::Core::Sample
