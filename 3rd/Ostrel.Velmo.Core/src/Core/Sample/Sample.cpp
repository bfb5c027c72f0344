// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/Sample.h"

#include "Core/Assert.h"
#include "Core/Exception.h"
#include "Core/Log.h"
#include "Core/Sample/AudioFormats.h"
#include "Core/Sample/AudioHeaderCheck.h"
#include "Core/Sample/SpreadChannels.h"
#include "Core/Sampler/BankErrors.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace Velmo::Core::Sample
{
namespace
{
// Turns a bank's audio entries into buffers a voice can play: the bytes are checked and decoded,
// then resampled and spread to the output format. Sample drives this: preProcess tries the adapted
// audio it holds, then the cache, and after that a DataLoader followed by a PreProcessor. Both
// jobs store their result and then call finish, after which other threads read it without a lock.
// Voices are counted by retainAudio and releaseAudio, and the last release hands the adapted audio
// to the cache. m_audioMutex guards the owning pointers, while the audio thread goes through an
// atomic pointer.
constexpr double k_rateEpsilon = std::numeric_limits<double>::epsilon();

// A value the entry lacks stays unset here. The defaults of 120 BPM and 0 dB come in where a
// DataLoader is made, so the metadata still tells a missing value from a given one.
SampleInfo makeInfo(const Sampler::SampleEntry& entry)
{
    SampleInfo info;
    info.bpm = entry.Bpm;
    if (entry.Key)
        info.key = Key::fromNames(*entry.Key);
    info.gain = entry.Gain;
    info.percussive = entry.Percussive;
    return info;
}

// The destination takes the source's shape, but an allocation that is already large enough is
// reused, so a caller that reads repeatedly into one buffer need not allocate each time.
void copyChannels(juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source)
{
    destination.setSize(source.getNumChannels(), source.getNumSamples(), false, false, true);
    for (int channel = 0; channel < source.getNumChannels(); ++channel)
        destination.copyFrom(channel, 0, source, channel, 0, source.getNumSamples());
}
} // namespace

DecodedAudio decodeAudio(const void* data, std::size_t size, double bpm, float gainDecibels, float maxSeconds)
{
    // Compared as 64-bit unsigned values, so a huge size cannot turn negative or be cut short
    // before the test.
    if (static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(InputLimits::k_maxAudioFileBytes))
        throw Exception() << "the file is " << std::to_string(size) << " bytes long, more than the "
                          << std::to_string(InputLimits::k_maxAudioFileBytes) << " an audio file may hold";

    // The framework's readers believe their headers: they see none that would make them misbehave.
    {
        // The check gets a stream of its own, so reading the headers does not move the position of
        // the one the reader receives. Neither stream copies the bytes, so data must stay valid
        // until this function returns.
        juce::MemoryInputStream probe(data, size, false);
        if (const auto fault = findAudioHeaderFault(probe))
            throw Exception() << *fault;
    }

    juce::AudioFormatManager formats;
    registerSampleFormats(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::make_unique<juce::MemoryInputStream>(data, size, false)));
    if (reader == nullptr)
        throw Exception() << "it is not audio of a format the instrument reads (WAV, AIFF, FLAC, Ogg Vorbis or "
                             "Windows Media)";
    if (const auto fault = findReaderFault(*reader, maxSeconds))
        throw Exception() << *fault;

    // Channels beyond the second are dropped: a six-channel file gives a two-channel buffer.
    const auto numChannels = static_cast<int>(std::min(reader->numChannels, 2u));
    const auto numSamples = static_cast<int>(reader->lengthInSamples);
    auto buffer = std::make_unique<juce::AudioBuffer<float>>(numChannels, numSamples);
    if (!reader->read(buffer.get(), 0, numSamples, 0, true, true))
        throw Exception() << "its audio cannot be decoded";

    // A floating-point file can hold infinities and NaN, which no later stage must see.
    if (reader->usesFloatingPointData)
        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* samples = buffer->getWritePointer(channel);
            for (int i = 0; i < numSamples; ++i)
                if (!std::isfinite(samples[i]))
                    samples[i] = 0.0f;
        }

    // numChannels here is the file's own count and may exceed the buffer's, so loops over samples
    // must use the buffer's count. Gain is only recorded; the samples are not scaled.
    AudioDataInfo info{reader->sampleRate, numSamples, static_cast<int>(reader->numChannels), bpm, gainDecibels};
    return DecodedAudio{info, std::move(buffer)};
}

std::optional<DecodedAudio> adaptAudio(const juce::AudioBuffer<float>& source, const AudioDataInfo& sourceInfo,
                                       const RenderContext& context)
{
    const int numChannels = context.CurrentNumChannels;
    // Source frames per output frame: 48000 Hz to 24000 Hz gives 2, so half as many frames come
    // out. The negated comparison below also catches NaN, and a context rate of zero gives a ratio
    // that is not finite.
    const double ratio = sourceInfo.sampleRate / context.CurrentSampleRate;
    if (numChannels < 1 || !(ratio > 0.0) || !std::isfinite(ratio) || source.getNumChannels() < 1)
        return std::nullopt;

    // Truncated, not rounded: 48000 samples at 48 kHz become 44099 at 44.1 kHz.
    const double exactLength = sourceInfo.lengthInSamples / ratio;
    // Less than one frame would be an empty result, and a length at or beyond the int range could
    // not be converted on the next step.
    if (!(exactLength >= 1.0) || exactLength >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const auto targetLength = static_cast<int>(exactLength);
    // The smaller of the two lengths, so that info declaring more frames than the buffer holds
    // cannot cause a read past its end.
    const int sourceLength = std::min(source.getNumSamples(), sourceInfo.lengthInSamples);

    // Resampling is done once per channel that really exists; spreadChannels supplies the others
    // afterwards. Mono for a stereo output is therefore interpolated once.
    const int heldChannels = std::min(numChannels, source.getNumChannels());
    auto buffer = std::make_shared<juce::AudioBuffer<float>>(heldChannels, targetLength);
    for (int channel = 0; channel < heldChannels; ++channel)
    {
        if (ratio != 1.0)
        {
            // The interpolator remembers the last samples it was fed, so each channel needs a new
            // one; a shared one would start a channel with the tail of the one before.
            juce::LagrangeInterpolator interpolator;
            interpolator.process(ratio, source.getReadPointer(channel), buffer->getWritePointer(channel), targetLength,
                                 sourceLength, 0);
        }
        else
        {
            // Only what the copy leaves out is cleared: the fresh buffer is written once.
            const int copied = std::min(targetLength, sourceLength);
            buffer->copyFrom(channel, 0, source, channel, 0, copied);
            buffer->clear(channel, copied, targetLength - copied);
        }
    }

    AudioDataInfo info{context.CurrentSampleRate, targetLength, numChannels, sourceInfo.bpm, sourceInfo.gain};
    return DecodedAudio{info, spreadChannels(std::move(buffer), numChannels)};
}

// Returns at once when the job is already done. The predicate is tested again after each wake-up,
// so a spurious one does not end the wait.
void AudioJobResult::wait()
{
    std::unique_lock lock(m_waitMutex);
    m_condition.wait(lock, [this] { return m_done.load(std::memory_order_acquire); });
}

// The acquire load in isDone pairs with the release store in finish: once it reads true, the
// writes made by store are visible and m_info can be read without the mutex.
std::optional<AudioDataInfo> AudioJobResult::getInfo() const noexcept
{
    return isDone() ? m_info : std::nullopt;
}

const juce::AudioBuffer<float>* AudioJobResult::getData() const noexcept
{
    return isDone() ? m_data.get() : nullptr;
}

std::shared_ptr<const juce::AudioBuffer<float>> AudioJobResult::shareData() const noexcept
{
    return isDone() ? m_data : nullptr;
}

// Takes no lock, because readers do not touch these fields until m_done is set. It must therefore
// come before finish and must not be called after it.
void AudioJobResult::store(DecodedAudio audio)
{
    m_info = audio.info;
    m_data = std::move(audio.buffer);
}

void AudioJobResult::store(const AudioDataInfo& info, std::shared_ptr<const juce::AudioBuffer<float>> data)
{
    m_info = info;
    m_data = std::move(data);
}

void AudioJobResult::finish()
{
    {
        // Published under the mutex so that a waiter cannot miss the notification.
        std::lock_guard lock(m_waitMutex);
        m_done.store(true, std::memory_order_release);
    }
    // Notified after the mutex is released, so a woken waiter need not block on it. A job with its
    // own thread joins it in its destructor, before these base members go, so the condition
    // variable outlives this call.
    m_condition.notify_all();
}

// The strings and the reader are moved into the thread, so nothing of the caller's needs to
// outlive this constructor. The base class is complete by then, so run can store its result
// immediately.
DataLoader::DataLoader(std::shared_ptr<Sampler::AudioEntryReader> reader, std::string entryName, double bpm,
                       float gainDecibels, std::string description)
    : m_thread(&DataLoader::run, this, std::move(reader), std::move(entryName), bpm, gainDecibels,
               std::move(description))
{
}

DataLoader::DataLoader(RunHere, std::shared_ptr<Sampler::AudioEntryReader> reader, std::string entryName, double bpm,
                       float gainDecibels, std::string description)
{
    run(std::move(reader), std::move(entryName), bpm, gainDecibels, std::move(description));
}

// Destroying a loader that is still decoding blocks until it is done. With RunHere there is no
// thread and nothing to join.
DataLoader::~DataLoader()
{
    if (m_thread.joinable())
        m_thread.join();
}

void DataLoader::run(std::shared_ptr<Sampler::AudioEntryReader> reader, std::string entryName, double bpm,
                     float gainDecibels, std::string description)
{
    // Whatever goes wrong with one file, this sample stays silent, the rest of the bank loads, and
    // one line says which sample and why.
    std::string failure;
    // An exception leaving a thread's function would end the process, and one that skipped finish
    // would leave wait blocked for good. Every failure is therefore turned into text here.
    try
    {
        if (reader == nullptr)
            failure = "no bank to read it from";
        else
        {
            const std::vector<std::uint8_t> bytes = reader->openEntry(entryName);
            store(decodeAudio(bytes.data(), bytes.size(), bpm, gainDecibels));
        }
    }
    catch (const Exception& error)
    {
        failure = error.getMessage();
    }
    catch (const std::bad_alloc&)
    {
        failure = "not enough memory to decode it";
    }
    catch (const std::exception& error)
    {
        failure = std::string("unexpected error: ") + error.what();
    }
    catch (...)
    {
        failure = "unexpected error";
    }
    if (!failure.empty() && !description.empty())
        LogLine() << (description + " stays silent: " + failure).c_str();
    // Reached after success and after a caught failure. In the second case nothing was stored, so
    // isDone is true while hasData is false, which is how callers recognise a sample without
    // audio.
    finish();
}

// m_context is declared before m_thread and so is set before the thread can read it. The source is
// held by reference and must outlive this job.
PreProcessor::PreProcessor(const RenderContext& context, DataLoader& source)
    : m_context(context), m_thread(&PreProcessor::run, this, std::ref(source))
{
}

PreProcessor::PreProcessor(RunHere, const RenderContext& context, DataLoader& source) : m_context(context)
{
    run(source);
}

// No thread is started: the cached buffer is shared, and the result is published before the
// constructor returns.
PreProcessor::PreProcessor(const RenderContext& context, const SampleAudioCache::Entry& adapted) : m_context(context)
{
    store(adapted.info, adapted.audio);
    finish();
}

PreProcessor::~PreProcessor()
{
    if (m_thread.joinable())
        m_thread.join();
}

void PreProcessor::run(DataLoader& source)
{
    try
    {
        // A source that is still running looks the same here as one that failed, and this job
        // would then finish empty. The caller has to wait for the source first, as preProcess
        // does.
        if (const auto sourceInfo = source.getInfo())
        {
            const juce::AudioBuffer<float>* data = source.getData();
            CORE_ASSERT(data != nullptr);
            // Already in the setting's rate, with no more channels: adapting would copy it sample for
            // sample.
            if (sourceInfo->sampleRate == m_context.CurrentSampleRate &&
                data->getNumChannels() <= m_context.CurrentNumChannels &&
                data->getNumSamples() == sourceInfo->lengthInSamples && sourceInfo->lengthInSamples >= 1)
            {
                AudioDataInfo info = *sourceInfo;
                info.numChannels = m_context.CurrentNumChannels;
                // Sharing ownership keeps the samples alive after the loader is destroyed, which
                // preProcess does right after this job.
                store(info, spreadChannels(source.shareData(), m_context.CurrentNumChannels));
            }
            else if (auto adapted = adaptAudio(*data, *sourceInfo, m_context))
            {
                store(std::move(*adapted));
            }
        }
    }
    catch (...)
    {
        // Out of memory for an extreme rate: no adapted audio, the voice stays silent.
    }
    finish();
}

namespace
{
// fetch_add returns the value before the addition, so the first sample gets id 1, the next 2, even
// when samples are made on several threads at once.
std::atomic<std::uint64_t> g_samplesMade{0};
} // namespace

// m_info is built from m_entry, not from the parameter, which has been moved from by then. This
// relies on m_entry being declared before m_info.
Sample::Sample(Sampler::SampleEntry entry, std::shared_ptr<Sampler::AudioEntryReader> reader,
               std::shared_ptr<SampleAudioCache> cache)
    : m_entry(std::move(entry)),
      m_info(makeInfo(m_entry)),
      m_reader(std::move(reader)),
      m_cache(std::move(cache)),
      m_audioId(g_samplesMade.fetch_add(1) + 1)
{
}

// The audio thread's pointer is cleared before its target is freed. The pre-processor goes before
// the loader, because a pre-processor borrows its loader by reference and joins its thread when
// destroyed.
Sample::~Sample()
{
    if (m_cache != nullptr)
        m_cache->forget(m_audioId);
    m_currentPreProcessor.store(nullptr, std::memory_order_release);
    m_preProcessedData.reset();
    m_originalData.reset();
}

std::string Sample::describeForLog() const
{
    std::string description = "Sample " + std::to_string(m_entry.Id) + " " + Sampler::shownText(m_entry.Name, 80) +
                              " (audio " + Sampler::shownText(m_entry.Audio, 120) + ")";
    if (m_reader != nullptr)
        if (const auto bank = m_reader->describeBank(); !bank.empty())
            description += " of bank " + bank;
    return description;
}

std::unique_ptr<DataLoader> Sample::makeLoader() const
{
    return std::make_unique<DataLoader>(m_reader, m_entry.Audio, m_entry.Bpm.value_or(120.0),
                                        m_entry.Gain.value_or(0.0f), describeForLog());
}

bool Sample::hasOriginalData() const
{
    const std::lock_guard lock(m_audioMutex);
    return m_originalData != nullptr;
}

// Requires that no loader exists yet; replacing one would block in its destructor while the mutex
// is held.
void Sample::loadOriginalData()
{
    const std::lock_guard lock(m_audioMutex);
    CORE_ASSERT(m_originalData == nullptr);
    m_originalData = makeLoader();
}

// The mutex covers only the fetching of the pointer. It dangles once preProcess or releaseAudio
// drops the loader, so it must not be kept across those calls.
DataLoader* Sample::getOriginalData()
{
    const std::lock_guard lock(m_audioMutex);
    CORE_ASSERT(m_originalData != nullptr);
    return m_originalData.get();
}

// Call with m_audioMutex held. At audio rates the tolerance is smaller than the gap between
// neighbouring doubles, so the rates must be equal. Position, tempo and key play no part. This
// compares the format alone; whether audio exists is a separate question, which readAudio asks
// with hasData.
bool Sample::isReusable(const RenderContext& context) const
{
    return m_preProcessedData != nullptr &&
           std::abs(m_preProcessedData->getContext().CurrentSampleRate - context.CurrentSampleRate) < k_rateEpsilon &&
           m_preProcessedData->getContext().CurrentNumChannels == context.CurrentNumChannels;
}

// The audio thread may still read the old one: see the class comment.
void Sample::installPreProcessed(std::unique_ptr<PreProcessor> processed)
{
    m_currentPreProcessor.store(nullptr, std::memory_order_release);
    m_preProcessedData = std::move(processed);
    m_currentPreProcessor.store(m_preProcessedData.get(), std::memory_order_release);
}

bool Sample::preProcess(const RenderContext& context)
{
    const std::lock_guard lock(m_audioMutex);
    if (isReusable(context))
        return true;

    if (m_cache != nullptr)
    {
        // A hit skips both decoding and resampling, and m_originalData is left as it is.
        if (const auto kept = m_cache->take(m_audioId, context.CurrentNumChannels, context.CurrentSampleRate))
        {
            installPreProcessed(std::make_unique<PreProcessor>(context, *kept));
            return true;
        }
    }

    // Decoded here unless a loader already runs: the caller waits either way.
    if (m_originalData == nullptr)
        m_originalData = std::make_unique<DataLoader>(RunHere{}, m_reader, m_entry.Audio, m_entry.Bpm.value_or(120.0),
                                                      m_entry.Gain.value_or(0.0f), describeForLog());
    // Blocks only for a loader started by loadOriginalData; one made just above has already
    // finished.
    m_originalData->wait();
    // The failed loader stays in m_originalData, so a later call comes straight back here without
    // decoding again or writing a second log line.
    if (!m_originalData->hasData())
        return false;
    // Run on this thread on purpose: the loader it reads from is destroyed in the next statement,
    // so the adaptation must be complete by then.
    installPreProcessed(std::make_unique<PreProcessor>(RunHere{}, context, *m_originalData));
    // The decoded audio is needed again only for another format, which decodes it anew.
    m_originalData.reset();
    return true;
}

// Only counts; preProcess does the loading. Each call needs one matching releaseAudio.
void Sample::retainAudio()
{
    const std::lock_guard lock(m_audioMutex);
    ++m_audioUsers;
}

// With two voices the first release lowers the count from 2 to 1 and returns; the second reaches 0
// and gives the audio up. A loader still decoding is left alone, as destroying it here would block
// until its thread ended.
void Sample::releaseAudio()
{
    const std::lock_guard lock(m_audioMutex);
    CORE_ASSERT(m_audioUsers > 0);
    if (--m_audioUsers > 0)
        return;
    if (m_cache != nullptr && m_preProcessedData != nullptr)
        if (const auto audio = m_preProcessedData->shareData(); audio != nullptr)
        {
            // The entry is filed under the format the audio was adapted to, which is what
            // preProcess and readAudio later ask for. Sharing the buffer lets it survive the reset
            // below.
            const RenderContext& format = m_preProcessedData->getContext();
            m_cache->keep(m_audioId, {format.CurrentNumChannels, format.CurrentSampleRate,
                                      m_preProcessedData->getInfo().value_or(AudioDataInfo{}), audio});
        }
    m_currentPreProcessor.store(nullptr, std::memory_order_release);
    m_preProcessedData.reset();
    // A loader that found no audio stays: the sample is not decoded again for nothing.
    if (m_originalData != nullptr && m_originalData->isDone() && m_originalData->hasData())
        m_originalData.reset();
}

bool Sample::holdsAudio() const
{
    const std::lock_guard lock(m_audioMutex);
    return (m_preProcessedData != nullptr && m_preProcessedData->hasData()) ||
           (m_originalData != nullptr && m_originalData->hasData());
}

// Two tests are needed: the pointer may be null, or it may name a job that has not finished. A
// non-null result can still lack audio, so the caller must check its data too.
const PreProcessor* Sample::getPreProcessedDataIfReady() const noexcept
{
    const PreProcessor* current = m_currentPreProcessor.load(std::memory_order_acquire);
    return current != nullptr && current->isDone() ? current : nullptr;
}

// The mutex stays locked during the wait, which keeps the job from being replaced meanwhile but
// holds up the other methods that take it. The returned job may have finished without audio.
const PreProcessor* Sample::waitForPreProcessedData()
{
    const std::lock_guard lock(m_audioMutex);
    if (m_preProcessedData == nullptr)
        return nullptr;
    m_preProcessedData->wait();
    return m_preProcessedData.get();
}

bool Sample::readAudio(juce::AudioBuffer<float>& buffer, AudioDataInfo& info, const RenderContext& context,
                       bool preProcessed, bool applyGain)
{
    // Adapted audio that a voice or the cache holds in this format is these very samples.
    std::shared_ptr<const juce::AudioBuffer<float>> held;
    if (preProcessed)
    {
        // The lock is needed just long enough to obtain shared ownership. The copy further down
        // runs without it, and a voice releasing the sample meanwhile cannot free the buffer.
        const std::lock_guard lock(m_audioMutex);
        if (isReusable(context) && m_preProcessedData->hasData())
        {
            held = m_preProcessedData->shareData();
            info = m_preProcessedData->getInfo().value_or(info);
        }
        else if (m_cache != nullptr)
        {
            if (const auto kept = m_cache->find(m_audioId, context.CurrentNumChannels, context.CurrentSampleRate))
            {
                held = kept->audio;
                info = kept->info;
            }
        }
    }

    // source will point into held, loader or adapted, so all three live until the copy is made.
    // The pre-processor is declared after the loader it reads and is thus destroyed before it.
    std::optional<DataLoader> loader;
    std::optional<PreProcessor> adapted;
    const juce::AudioBuffer<float>* source = held.get();
    if (source == nullptr)
    {
        // The voice's prepare said why, if it fails.
        loader.emplace(RunHere{}, m_reader, m_entry.Audio, m_entry.Bpm.value_or(120.0), m_entry.Gain.value_or(0.0f));
        if (!loader->hasData())
            return false;
        info = *loader->getInfo();
        source = loader->getData();
        // Without preProcessed the caller gets the decoded audio at the file's own rate, and
        // context is not used.
        if (preProcessed)
        {
            adapted.emplace(RunHere{}, context, *loader);
            const auto adaptedInfo = adapted->getInfo();
            if (!adaptedInfo || adapted->getData() == nullptr)
                return false;
            info = *adaptedInfo;
            source = adapted->getData();
        }
    }
    CORE_ASSERT(source != nullptr);
    // The source may be shared with voices or the cache, so gain is applied to this copy and not
    // to the source.
    copyChannels(buffer, *source);

    if (applyGain)
    {
        // Decibels to amplitude, 10^(gain / 20): -20 dB gives 0.1 and +20 dB gives 10. Zero is
        // mapped to exactly 1, which skips the multiplication. A gain so low that the power
        // underflows, such as -1000 dB, gives 0 and clears the buffer.
        const float factor = info.gain == 0.0f ? 1.0f : std::pow(10.0f, info.gain * 0.05f);
        if (factor == 0.0f)
            buffer.clear();
        else if (factor != 1.0f)
            buffer.applyGain(factor);
    }
    return true;
}

bool isAudioFileWithinDuration(const juce::File& file, float maxSeconds)
{
    auto stream = file.createInputStream();
    // Size and headers are checked before a reader is made. A file that cannot be opened counts as
    // not within the duration.
    if (stream == nullptr || stream->getTotalLength() > InputLimits::k_maxAudioFileBytes ||
        findAudioHeaderFault(*stream).has_value())
        return false;

    juce::AudioFormatManager formats;
    registerSampleFormats(formats);
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(std::move(stream)));
    // The largest float stands in for the duration limit here, leaving the caller's maxSeconds to
    // the comparison at the end.
    if (reader == nullptr || findReaderFault(*reader, std::numeric_limits<float>::max()).has_value())
        return false;
    // The limit is inclusive: 441000 frames at 44100 Hz last 10 seconds and pass a maxSeconds of
    // 10.
    const float seconds = static_cast<float>(reader->lengthInSamples) / static_cast<float>(reader->sampleRate);
    return seconds <= maxSeconds;
}
} // namespace Velmo::Core::Sample
