// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Key.h"
#include "Core/Sample/RenderContext.h"
#include "Core/Content/AudioEntryReader.h"
#include "Core/Content/SampleEntry.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Velmo::Core::Sample
{
// No sample may be longer than this; longer audio is refused before it is allocated.
constexpr float k_maxSampleDurationSeconds = 30.0f;

// A sample's metadata, converted once from its bank entry.
struct SampleInfo
{
    std::optional<double> bpm;
    std::optional<Key> key;
    std::optional<float> gain;
    std::optional<bool> percussive;
};

// What travels with a buffer of audio.
struct AudioDataInfo
{
    double sampleRate = 0.0;
    int lengthInSamples = 0;
    int numChannels = 0;
    double bpm = 120.0;
    float gain = 0.0f;
};

struct DecodedAudio
{
    AudioDataInfo info;
    std::unique_ptr<juce::AudioBuffer<float>> buffer;
};

// Decodes a whole audio file held in memory into at most two channels. Nullopt when no format
// reads it or it cannot be read; a Velmo::Core::Exception when its length is negative, does not
// fit a buffer or exceeds the maximum duration at its own rate.
std::optional<DecodedAudio> decodeAudio(const void* data, std::size_t size, double bpm, float gainDecibels,
                                        float maxSeconds = k_maxSampleDurationSeconds);

// The decoded audio resampled to the context's rate and spread to its channel count. Nullopt
// when the result would be empty.
std::optional<DecodedAudio> adaptAudio(const juce::AudioBuffer<float>& source, const AudioDataInfo& sourceInfo,
                                       const RenderContext& context);

// The result of one background job on a sample's audio: info and buffer stored once, together,
// then done, whether or not the job produced anything.
class AudioJobResult
{
public:
    void wait();
    bool isDone();
    std::optional<AudioDataInfo> getInfo();
    // Null when the job produced nothing. The buffer never changes once stored.
    const juce::AudioBuffer<float>* getData();

protected:
    AudioJobResult() = default;
    ~AudioJobResult() = default;

    void store(DecodedAudio audio);
    void finish();

private:
    std::optional<AudioDataInfo> m_info;
    std::unique_ptr<juce::AudioBuffer<float>> m_data;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
};

// One decoding of a sample's audio entry on a thread of its own.
class DataLoader : public AudioJobResult
{
public:
    DataLoader(std::shared_ptr<Sampler::AudioEntryReader> reader, std::string entryName, double bpm,
               float gainDecibels);
    ~DataLoader();

    DataLoader(const DataLoader&) = delete;
    DataLoader& operator=(const DataLoader&) = delete;

    bool hasData();

private:
    void run(std::shared_ptr<Sampler::AudioEntryReader> reader, std::string entryName, double bpm, float gainDecibels);

    std::thread m_thread;
};

// One adaptation of the decoded audio to a render setting, on a thread of its own.
class PreProcessor : public AudioJobResult
{
public:
    PreProcessor(const RenderContext& context, DataLoader& source);
    ~PreProcessor();

    PreProcessor(const PreProcessor&) = delete;
    PreProcessor& operator=(const PreProcessor&) = delete;

    const RenderContext& getContext() const { return m_context; }

private:
    void run();

    RenderContext m_context;
    DataLoader& m_source;
    std::thread m_thread;
};

// One sample of a loaded bank: its entry, its metadata and its audio, decoded and adapted to the
// host's format away from the audio thread.
class Sample
{
public:
    // Entries with larger ids belong to banks of more than the playable slots and load on demand.
    static constexpr std::int32_t k_maxEagerLoadId = 14;

    Sample(Sampler::SampleEntry entry, std::shared_ptr<Sampler::AudioEntryReader> reader);
    ~Sample();

    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    const Sampler::SampleEntry& getEntry() const { return m_entry; }
    const SampleInfo& getInfo() const { return m_info; }

    bool hasOriginalData() const { return m_originalData != nullptr; }
    void loadOriginalData();
    DataLoader* getOriginalData();

    // Blocks until audio for the context's channel count and rate exists; off the audio thread.
    bool preProcess(const RenderContext& context);
    PreProcessor* getPreProcessedData();

    // An independent, blocking read of the audio into the caller's buffer.
    bool readAudio(juce::AudioBuffer<float>& buffer, AudioDataInfo& info, const RenderContext& context,
                   bool preProcessed, bool applyGain);

private:
    std::unique_ptr<DataLoader> makeLoader() const;

    Sampler::SampleEntry m_entry;
    SampleInfo m_info;
    bool m_preProcessPending = false;
    std::shared_ptr<Sampler::AudioEntryReader> m_reader;
    std::unique_ptr<DataLoader> m_originalData;
    std::unique_ptr<PreProcessor> m_preProcessedData;
};

// True when the file opens with the sample formats, has a positive rate and lasts at most
// maxSeconds.
bool isAudioFileWithinDuration(const juce::File& file, float maxSeconds);
} // namespace Velmo::Core::Sample
