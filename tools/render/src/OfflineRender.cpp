// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfflineRender.h"

#include "Core/Exception.h"
#include "Plugin/Processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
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

RenderResult renderMidiFile(const RenderOptions& options)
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
    auto processor = std::make_unique<Plugin::PluginAudioProcessor>();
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

    const double endSeconds = events.getEndTime() + std::max(0.0, options.TailSeconds);
    const auto totalSamples = static_cast<int>(std::ceil(endSeconds * options.SampleRate));
    result.Audio.setSize(2, totalSamples);
    // Written now, so that its pages are not first touched, at a fault each, while blocks are timed.
    result.Audio.setNotClear();
    result.Audio.clear();
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);
    result.Timing.BlockSeconds.reserve(static_cast<std::size_t>(totalSamples / blockSize + 1));

    int next = 0;
    const double threadStart = threadCpuSeconds();
    for (int start = 0; start < totalSamples; start += blockSize)
    {
        const int length = std::min(blockSize, totalSamples - start);
        block.setSize(2, length, false, false, true);
        midi.clear();
        while (next < events.getNumEvents())
        {
            const auto& message = events.getEventPointer(next)->message;
            const auto position = static_cast<int>(std::llround(message.getTimeStamp() * options.SampleRate));
            if (position >= start + length)
                break;
            if (!message.isMetaEvent())
                midi.addEvent(message, std::max(0, position - start));
            ++next;
        }
        playHead.setTime(start / options.SampleRate, start);
        // Blocks on the monotonic clock: the thread's CPU clock is a system call that costs more
        // than many a block.
        const auto before = std::chrono::steady_clock::now();
        processor->processBlock(block, midi);
        result.Timing.BlockSeconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        for (int channel = 0; channel < 2; ++channel)
            result.Audio.copyFrom(channel, start, block, channel, 0, length);
    }
    result.Timing.ThreadSeconds = threadCpuSeconds() - threadStart;
    processor->setPlayHead(nullptr);
    return result;
}

bool writeWav(const juce::AudioBuffer<float>& audio, double sampleRate, const std::filesystem::path& path)
{
    juce::File file(juce::String(path.string()));
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(audio.getNumChannels()), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}
} // namespace Velmo::Render
