// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfflineRender.h"

#include "Core/Exception.h"
#include "Plugin/Processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <memory>

namespace Velmo::Render
{
namespace
{
double cpuSeconds(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1.0e-9;
}

// Whether the folder holds a kit, without reading one.
bool holdsAKit(const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == Plugin::Constants::KIT_FILE_EXTENSION)
            return true;
    return false;
}

// Tempo changes of the file in seconds and quarter notes.
class TempoMap
{
public:
    explicit TempoMap(const juce::MidiFile& file)
    {
        const double ticksPerQuarter = file.getTimeFormat() > 0 ? file.getTimeFormat() : 960.0;
        juce::MidiMessageSequence tempos;
        file.findAllTempoEvents(tempos);
        double lastTick = 0.0;
        double seconds = 0.0;
        double secondsPerQuarter = 0.5;
        m_segments.push_back({0.0, 0.0, 120.0});
        for (const auto* event : tempos)
        {
            const double tick = event->message.getTimeStamp();
            seconds += (tick - lastTick) / ticksPerQuarter * secondsPerQuarter;
            lastTick = tick;
            secondsPerQuarter = event->message.getTempoSecondsPerQuarterNote();
            if (!(secondsPerQuarter > 0.0))
                secondsPerQuarter = 0.5;
            const Segment segment{seconds, tick / ticksPerQuarter, 60.0 / secondsPerQuarter};
            if (m_segments.back().Seconds == seconds)
                m_segments.back() = segment;
            else
                m_segments.push_back(segment);
        }
        juce::MidiMessageSequence signatures;
        file.findAllTimeSigEvents(signatures);
        if (signatures.getNumEvents() > 0)
        {
            int numerator = 4;
            int denominator = 4;
            signatures.getEventPointer(0)->message.getTimeSignatureInfo(numerator, denominator);
            m_timeSignature = {numerator, denominator};
        }
    }

    juce::AudioPlayHead::PositionInfo positionAt(double seconds, std::int64_t samples) const
    {
        auto segment = m_segments.front();
        for (const auto& s : m_segments)
            if (s.Seconds <= seconds)
                segment = s;
        const double ppq = segment.Ppq + (seconds - segment.Seconds) * segment.Bpm / 60.0;
        const double barLength = m_timeSignature.numerator * 4.0 / m_timeSignature.denominator;
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm(segment.Bpm);
        position.setTimeSignature(m_timeSignature);
        position.setPpqPosition(ppq);
        position.setPpqPositionOfLastBarStart(std::floor(ppq / barLength) * barLength);
        position.setBarCount(static_cast<std::int64_t>(ppq / barLength));
        position.setTimeInSeconds(seconds);
        position.setTimeInSamples(samples);
        position.setIsPlaying(true);
        return position;
    }

private:
    struct Segment
    {
        double Seconds;
        double Ppq;
        double Bpm;
    };
    std::vector<Segment> m_segments;
    juce::AudioPlayHead::TimeSignature m_timeSignature{4, 4};
};

class OfflinePlayHead : public juce::AudioPlayHead
{
public:
    explicit OfflinePlayHead(const TempoMap& map) : m_map(map) {}
    void setTime(double seconds, std::int64_t samples) { m_position = m_map.positionAt(seconds, samples); }
    juce::Optional<PositionInfo> getPosition() const override { return m_position; }

private:
    const TempoMap& m_map;
    PositionInfo m_position;
};

std::optional<juce::MemoryBlock> readFile(const std::filesystem::path& path)
{
    juce::MemoryBlock data;
    if (!juce::File(juce::String(path.string())).loadFileAsData(data))
        return std::nullopt;
    return data;
}
} // namespace

double threadCpuSeconds()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuSeconds()
{
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BlockStatistics blockStatistics(const std::vector<double>& blockSeconds)
{
    if (blockSeconds.size() < 2)
        return {};
    std::vector<double> sorted(blockSeconds.begin() + 1, blockSeconds.end());
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double fraction)
    {
        return sorted[std::min(sorted.size() - 1,
                               static_cast<std::size_t>(fraction * static_cast<double>(sorted.size())))];
    };
    return {at(0.5), at(0.99), sorted.back()};
}

RenderResult renderMidiFile(const RenderOptions& options, const AudioSink& sink)
{
    RenderResult result;
    juce::MidiFile file;
    {
        juce::FileInputStream input(juce::File(juce::String(options.MidiFile.string())));
        if (!input.openedOk() || !file.readFrom(input))
        {
            result.Error = "cannot read the MIDI file " + options.MidiFile.string();
            return result;
        }
    }
    const TempoMap tempoMap(file);
    file.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence events;
    for (int track = 0; track < file.getNumTracks(); ++track)
        events.addSequence(*file.getTrack(track), 0.0);
    events.updateMatchedPairs();

    const auto constructionStart = std::chrono::steady_clock::now();
    // A bank of its own plays without the factory kits: they are left unread.
    Plugin::PluginAudioProcessor::StartOptions startOptions;
    startOptions.loadFactoryKits = !options.Bank;
    auto processor = std::make_unique<Plugin::PluginAudioProcessor>(startOptions);
    if (startOptions.loadFactoryKits ? processor->getDefaultBankIds().empty()
                                     : !holdsAKit(processor->getFolders().kitsFolder()))
    {
        result.Notices.push_back("no factory kits in " + processor->getFolders().kitsFolder().string() +
                                 ": scripts/install-content.sh installs the build's kits there");
        if (!options.Bank)
        {
            result.Error = "nothing to play without the factory kits: install them or give --bank <kit.sbe|bank.json>";
            return result;
        }
    }
    // Prepared first, so that the bank's voices are built once, at the rate they play at.
    const int blockSize = std::max(1, options.BlockSize);
    processor->setNonRealtime(true);
    processor->setRateAndBufferSizeDetails(options.SampleRate, blockSize);
    processor->prepareToPlay(options.SampleRate, blockSize);
    if (options.State)
    {
        const auto data = readFile(*options.State);
        if (!data)
        {
            result.Error = "cannot read the state file " + options.State->string();
            return result;
        }
        processor->setStateInformation(data->getData(), static_cast<int>(data->getSize()));
    }
    if (options.Bank)
    {
        try
        {
            auto& banks = processor->getSampleBankManager();
            banks.loadSampleBank(banks.allocateBankIndex(), *options.Bank);
        }
        catch (const Core::Exception& exception)
        {
            result.Error = "cannot load the bank: " + exception.getMessage();
            return result;
        }
    }
    auto& parameters = processor->getParameterManager();
    for (const auto& [id, value] : options.Parameters)
    {
        if (parameters.getParameter(id) == nullptr)
        {
            result.Error = "no parameter " + id;
            return result;
        }
        parameters.setValue(id, value, false);
    }

    processor->waitUntilKeysReady();
    result.ConstructionSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - constructionStart).count();

    OfflinePlayHead playHead(tempoMap);
    processor->setPlayHead(&playHead);

    // The file is as long as the MIDI and the tail; the processor's latency more is rendered and
    // taken off the front, so that the file's time is the MIDI's.
    const double endSeconds = events.getEndTime() + std::max(0.0, options.TailSeconds);
    const auto fileFrames = static_cast<std::int64_t>(std::ceil(endSeconds * options.SampleRate));
    const int skipped = options.KeepLatency ? 0 : std::max(0, processor->getLatencySamples());
    const std::int64_t totalSamples = fileFrames + skipped;
    result.LatencySamples = processor->getLatencySamples();
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);
    result.Timing.BlockSeconds.reserve(static_cast<std::size_t>(totalSamples / blockSize + 1));

    int next = 0;
    const double threadStart = threadCpuSeconds();
    for (std::int64_t start = 0; start < totalSamples; start += blockSize)
    {
        const auto length = static_cast<int>(std::min<std::int64_t>(blockSize, totalSamples - start));
        block.setSize(2, length, false, false, true);
        midi.clear();
        while (next < events.getNumEvents())
        {
            const auto& message = events.getEventPointer(next)->message;
            const auto position = std::llround(message.getTimeStamp() * options.SampleRate);
            if (position >= start + length)
                break;
            if (!message.isMetaEvent())
                midi.addEvent(message, static_cast<int>(std::max<std::int64_t>(0, position - start)));
            ++next;
        }
        playHead.setTime(static_cast<double>(start) / options.SampleRate, start);
        // Blocks on the monotonic clock: the thread's CPU clock is a system call that costs more
        // than many a block.
        const auto before = std::chrono::steady_clock::now();
        processor->processBlock(block, midi);
        result.Timing.BlockSeconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());

        const auto from = static_cast<int>(std::clamp<std::int64_t>(skipped - start, 0, length));
        if (from == length)
            continue;
        const juce::AudioBuffer<float> piece(block.getArrayOfWritePointers(), 2, from, length - from);
        if (!sink(piece))
        {
            result.Error = "the render could not be written";
            break;
        }
        result.NumFrames += length - from;
    }
    result.Timing.ThreadSeconds = threadCpuSeconds() - threadStart;
    processor->setPlayHead(nullptr);
    return result;
}

RenderResult renderMidiFile(const RenderOptions& options)
{
    juce::AudioBuffer<float> audio;
    std::int64_t written = 0;
    auto result = renderMidiFile(options,
                                 [&](const juce::AudioBuffer<float>& piece)
                                 {
                                     // Doubling as it grows, so that long renders copy little.
                                     const auto needed = static_cast<int>(written + piece.getNumSamples());
                                     if (needed > audio.getNumSamples())
                                         audio.setSize(2, std::max(needed, 2 * audio.getNumSamples()), true, true);
                                     for (int channel = 0; channel < 2; ++channel)
                                         audio.copyFrom(channel, static_cast<int>(written), piece, channel, 0,
                                                        piece.getNumSamples());
                                     written = needed;
                                     return true;
                                 });
    audio.setSize(2, static_cast<int>(written), true);
    result.Audio = std::move(audio);
    return result;
}

WavFileSink::WavFileSink(const std::filesystem::path& path, double sampleRate, int numChannels, int bitsPerSample)
    : m_bits(bitsPerSample), m_numChannels(numChannels)
{
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != k_floatBits)
        return;
    juce::File file(juce::String(path.string()));
    if (file.existsAsFile() && !file.deleteFile())
        return;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return;
    juce::WavAudioFormat wav;
    m_writer.reset(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(numChannels), bitsPerSample, {}, 0));
    if (m_writer != nullptr)
        stream.release();
    m_integers.resize(static_cast<std::size_t>(numChannels));
}

WavFileSink::~WavFileSink()
{
    close();
}

bool WavFileSink::write(const juce::AudioBuffer<float>& piece)
{
    if (m_writer == nullptr || m_failed)
        return false;
    const int numSamples = piece.getNumSamples();
    const int numChannels = std::min(m_numChannels, piece.getNumChannels());
    for (int channel = 0; channel < numChannels; ++channel)
        m_statistics.Peak = std::max(m_statistics.Peak, piece.getMagnitude(channel, 0, numSamples));
    if (!isInteger())
    {
        m_failed = !m_writer->writeFromAudioSampleBuffer(piece, 0, numSamples);
        return !m_failed;
    }

    // Full scale is 2^(bits-1); the writer takes integers justified to the top of 32 bits.
    const double scale = std::ldexp(1.0, m_bits - 1);
    const auto highest = static_cast<std::int64_t>(scale) - 1;
    const auto lowest = -static_cast<std::int64_t>(scale);
    const int shift = 32 - m_bits;
    const bool dither = m_bits == 16;
    std::array<const int*, 16> channels{};
    for (int channel = 0; channel < numChannels && channel < static_cast<int>(channels.size()); ++channel)
    {
        auto& out = m_integers[static_cast<std::size_t>(channel)];
        out.resize(static_cast<std::size_t>(numSamples));
        const float* in = piece.getReadPointer(channel);
        for (int i = 0; i < numSamples; ++i)
        {
            double value = static_cast<double>(in[i]) * scale;
            if (dither)
            {
                // Triangular noise of one step either side, from a seeded generator.
                const auto uniform = [this]
                {
                    m_ditherState ^= m_ditherState << 13;
                    m_ditherState ^= m_ditherState >> 17;
                    m_ditherState ^= m_ditherState << 5;
                    return static_cast<double>(m_ditherState) / 4294967296.0;
                };
                value += uniform() - uniform();
            }
            auto rounded = static_cast<std::int64_t>(std::llround(value));
            if (rounded > highest || rounded < lowest)
            {
                ++m_statistics.ClippedSamples;
                rounded = std::clamp(rounded, lowest, highest);
            }
            out[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::uint32_t>(rounded) << shift);
        }
        channels[static_cast<std::size_t>(channel)] = out.data();
    }
    m_failed = !m_writer->write(channels.data(), numSamples);
    return !m_failed;
}

bool WavFileSink::close()
{
    if (m_writer == nullptr)
        return false;
    const bool flushed = m_writer->flush();
    m_writer.reset();
    return flushed && !m_failed;
}

bool writeWav(const juce::AudioBuffer<float>& audio, double sampleRate, const std::filesystem::path& path,
              int bitsPerSample)
{
    WavFileSink sink(path, sampleRate, audio.getNumChannels(), bitsPerSample);
    return sink.isOpen() && sink.write(audio) && sink.close();
}

std::string clipLine(const WavStatistics& statistics, int bitsPerSample)
{
    if (statistics.ClippedSamples == 0)
        return {};
    char text[256];
    std::snprintf(text, sizeof text,
                  "%lld samples clipped in the %d-bit file, peak %+.2f dBFS: lower output_vol or write 32-bit float",
                  static_cast<long long>(statistics.ClippedSamples), bitsPerSample,
                  20.0 * std::log10(static_cast<double>(statistics.Peak)));
    return text;
}
} // namespace Velmo::Render
