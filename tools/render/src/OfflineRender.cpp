// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfflineRender.h"

#include "Core/Exception.h"
#include "Core/InputLimits.h"
#include "Core/RegularFile.h"
#include "MidiInput.h"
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
namespace Limits = Core::InputLimits;

namespace
{
// Plays a MIDI file through the plugin's processor block by block and hands the audio to a sink,
// which may collect it in memory or write a WAV file. The public renderMidiFile wraps the inner
// render, which checks the options and reads the input files before it starts a processor, then
// applies state, bank and parameters in that order and runs the block loop. Errors, notices and
// timings gather in one RenderResult, so what was filled in before a failure is kept. WavFileSink
// writes to a temporary file and puts it in the target's place only in close, so callers must
// close it to get a file.
double cpuSeconds(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1.0e-9;
}

// Whether the folder holds a kit, without reading one.
bool holdsAKit(const std::filesystem::path& folder)
{
    // With an error code, a folder that cannot be opened gives an empty walk and the answer no,
    // not an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == Plugin::Constants::KIT_FILE_EXTENSION)
            return true;
    return false;
}

// Holds one position for a whole block: render calls setTime before each processBlock, and
// getPosition returns that position until the next call.
class OfflinePlayHead : public juce::AudioPlayHead
{
public:
    explicit OfflinePlayHead(const TempoMap& map) : m_map(map) {}
    void setTime(double seconds, std::int64_t samples) { m_position = m_map.positionAt(seconds, samples); }
    juce::Optional<PositionInfo> getPosition() const override { return m_position; }

private:
    // Kept by reference, so the map must outlive the play head; in render it belongs to the MIDI
    // data read earlier.
    const TempoMap& m_map;
    PositionInfo m_position;
};

std::string numberText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Block times are kept for the benchmarks' statistics, up to this many: a render of an hour in
// blocks of one frame would otherwise keep gigabytes of them.
constexpr std::size_t k_maxTimedBlocks = std::size_t{1} << 20;

void render(const RenderOptions& options, const AudioSink& sink, RenderResult& result);
} // namespace

// Counts the calling thread only: work the processor does on other threads shows in
// processCpuSeconds, not here.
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
    // Linux gives ru_maxrss in KiB, so 262144 becomes 256 MiB. It is the peak of the process so
    // far and does not fall when memory is freed.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Gives the median, the 99th percentile and the longest block time. The first block is left out,
// so fewer than two times leave nothing to measure and the result holds zeros.
BlockStatistics blockStatistics(const std::vector<double>& blockSeconds)
{
    if (blockSeconds.size() < 2)
        return {};
    std::vector<double> sorted(blockSeconds.begin() + 1, blockSeconds.end());
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double fraction)
    {
        // Takes the nearest entry without interpolating: of 200 sorted times, 0.5 picks index 100
        // and 0.99 index 198. The minimum keeps the index inside the list.
        return sorted[std::min(sorted.size() - 1,
                               static_cast<std::size_t>(fraction * static_cast<double>(sorted.size())))];
    };
    return {at(0.5), at(0.99), sorted.back()};
}

// As in the checks below, an empty answer means accepted. The range test is negated so that a
// value that is not a number fails it; 44100.5 fails the comparison with its floor.
std::string checkRate(double rate)
{
    if (!(rate >= Limits::k_minRenderRate && rate <= Limits::k_maxRenderRate) || rate != std::floor(rate))
        return "the instrument plays at whole rates from " + std::to_string(Limits::k_minRenderRate) + " to " +
               std::to_string(Limits::k_maxRenderRate) + " Hz";
    return {};
}

std::string checkBlockSize(double frames)
{
    if (!(frames >= 1.0 && frames <= Limits::k_maxRenderBlockFrames) || frames != std::floor(frames))
        return "blocks are whole numbers of frames from 1 to " + std::to_string(Limits::k_maxRenderBlockFrames);
    return {};
}

std::string checkTail(double seconds)
{
    if (!(seconds >= 0.0 && seconds <= Limits::k_maxRenderSeconds))
        return "a tail lasts from 0 to " + numberText(Limits::k_maxRenderSeconds) + " seconds";
    return {};
}

// Reports only the first fault, in the order rate, block, tail, and puts the option's name and
// value before the reason.
std::string checkOptions(const RenderOptions& options)
{
    if (const auto why = checkRate(options.SampleRate); !why.empty())
        return "--rate " + numberText(options.SampleRate) + ": " + why;
    if (const auto why = checkBlockSize(options.BlockSize); !why.empty())
        return "--block " + std::to_string(options.BlockSize) + ": " + why;
    if (const auto why = checkTail(options.TailSeconds); !why.empty())
        return "--tail " + numberText(options.TailSeconds) + ": " + why;
    return {};
}

// Used twice for each file: when a WavFileSink opens and again in close, as the path may have
// changed during a long render.
std::string checkOutputPath(const std::filesystem::path& path)
{
    if (path.empty())
        return "output file \"\": no file named";
    if (const auto kind = Core::nonRegularKind(path); !kind.empty())
        return "output file " + Core::quotedPath(path) + " is " + kind +
               ", not a regular file: the render replaces only a regular file";
    std::error_code error;
    // Made absolute first: a bare name such as out.wav has an empty parent path, which would not
    // count as a folder.
    const auto folder = std::filesystem::absolute(path, error).parent_path();
    if (error || !std::filesystem::is_directory(folder, error))
        return "output file " + Core::quotedPath(path) + " lies in a folder that does not exist";
    return {};
}

// Every error of the libraries below ends the render with its words, none ends the process.
RenderResult renderMidiFile(const RenderOptions& options, const AudioSink& sink)
{
    // Declared outside the try, so notices and timings gathered before an exception still reach
    // the caller beside the error.
    RenderResult result;
    try
    {
        render(options, sink, result);
    }
    catch (const Core::Exception& error)
    {
        result.Error = "the render stopped: " + error.getMessage();
    }
    catch (const std::exception& error)
    {
        result.Error = std::string("the render stopped: ") + error.what();
    }
    catch (...)
    {
        result.Error = "the render stopped on an error of unknown kind";
    }
    return result;
}

namespace
{
void render(const RenderOptions& options, const AudioSink& sink, RenderResult& result)
{
    // What can be refused without the processor is, before it takes its time to start.
    if (auto why = checkOptions(options); !why.empty())
    {
        result.Error = std::move(why);
        return;
    }
    std::string why;
    const auto midi = readMidiForRender(options.MidiFile, why);
    if (!midi)
    {
        result.Error = "MIDI file " + Core::quotedPath(options.MidiFile) + " " + why;
        return;
    }
    // The MIDI and the tail are each within the limit by now, but their sum may not be.
    const double endSeconds = midi->EndSeconds + options.TailSeconds;
    if (endSeconds > Limits::k_maxRenderSeconds)
    {
        result.Error = "MIDI file " + Core::quotedPath(options.MidiFile) + " with the tail of " +
                       numberText(options.TailSeconds) + " s lasts " + numberText(endSeconds) + " s, longer than the " +
                       numberText(Limits::k_maxRenderSeconds) + " s a render may last";
        return;
    }
    // The state file is read here, so that an unreadable one is refused before the processor
    // starts, and applied once the processor is prepared.
    std::optional<std::vector<std::uint8_t>> state;
    if (options.State)
    {
        auto read = Core::readRegularFile(*options.State, Limits::k_maxStateFileBytes);
        if (!read.Bytes)
        {
            result.Error = "state file " + Core::quotedPath(*options.State) + " " + read.Refusal;
            return;
        }
        state = std::move(read.Bytes);
    }

    const auto constructionStart = std::chrono::steady_clock::now();
    // A bank of its own plays without the factory kits: they are left unread.
    Plugin::PluginAudioProcessor::StartOptions startOptions;
    startOptions.loadFactoryKits = !options.Bank;
    startOptions.feedsDisplays = false;
    auto processor = std::make_unique<Plugin::PluginAudioProcessor>(startOptions);
    // With factory kits the test is whether any were loaded; without them it only looks for a kit
    // file in the folder. Missing kits stop the render only if no bank was given, otherwise they
    // are a notice.
    if (startOptions.loadFactoryKits ? processor->getDefaultBankIds().empty()
                                     : !holdsAKit(processor->getFolders().kitsFolder()))
    {
        const auto folder = Core::quotedPath(processor->getFolders().kitsFolder());
        if (!options.Bank)
        {
            result.Error = "no factory kits in " + folder +
                           ": install them (scripts/install-content.sh) or give --bank <kit.sbe|bank.json>";
            return;
        }
        result.Notices.push_back("no factory kits in " + folder + ": the keys play the bank of --bank");
    }
    // Prepared first, so that the bank's voices are built once, at the rate they play at.
    const int blockSize = options.BlockSize;
    processor->setNonRealtime(true);
    processor->setRateAndBufferSizeDetails(options.SampleRate, blockSize);
    processor->prepareToPlay(options.SampleRate, blockSize);
    // The state goes in before the bank and the parameters, so that --bank and --set act on top of
    // what it restored.
    if (state && !processor->restoreState(state->data(), static_cast<int>(state->size()), &why))
    {
        result.Error =
            "state file " + Core::quotedPath(*options.State) + " is no saved state of this instrument: the data " + why;
        return;
    }
    // A bank of --bank puts its own samples on the keys.
    if (state && !options.Bank)
        if (const auto missing = processor->describeSamplesNotHeld(); !missing.empty())
            result.Notices.push_back("state file " + Core::quotedPath(*options.State) +
                                     " names samples no loaded bank holds: " + missing + "; those keys stay silent");
    if (options.Bank)
    {
        auto& banks = processor->getSampleBankManager();
        // The lambda turns an exception into text on the spot, so the error can name the bank
        // file. Without it the handlers of renderMidiFile would report only that the render
        // stopped.
        const auto failure = [&]() -> std::optional<std::string>
        {
            try
            {
                banks.loadSampleBank(banks.allocateBankIndex(), *options.Bank);
                return std::nullopt;
            }
            catch (const Core::Exception& exception)
            {
                return exception.getMessage();
            }
            catch (const std::exception& exception)
            {
                return std::string(exception.what());
            }
        }();
        if (failure)
        {
            result.Error = "cannot load the bank " + Core::quotedPath(*options.Bank) + ": " + *failure;
            return;
        }
    }
    auto& parameters = processor->getParameterManager();
    for (const auto& [id, value] : options.Parameters)
    {
        const auto assignment = "--set " + id + "=" + numberText(value) + ": ";
        const auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr)
        {
            result.Error = assignment + "no parameter has the id " + id;
            return;
        }
        const auto& range = parameter->getNormalisableRange();
        // Values are in the parameter's own range, both ends included, not scaled to 0 to 1. The
        // negation also refuses a value that is not a number.
        if (!(value >= range.start && value <= range.end))
        {
            result.Error =
                assignment + id + " takes values from " + numberText(range.start) + " to " + numberText(range.end);
            return;
        }
        parameters.setValue(id, value, false);
    }

    // Both calls come before the first block and inside the measured construction time, so the
    // block times do not include them.
    processor->waitUntilKeysReady();
    processor->makeNoiseLoopReady();
    result.ConstructionSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - constructionStart).count();

    OfflinePlayHead playHead(midi->Tempo);
    processor->setPlayHead(&playHead);

    // The file is as long as the MIDI and the tail; the processor's latency more is rendered and
    // taken off the front, so that the file's time is the MIDI's.
    const auto fileFrames = static_cast<std::int64_t>(std::ceil(endSeconds * options.SampleRate));
    // For 2.5 s at 44100 Hz and a latency of 512 frames, 110250 + 512 frames are rendered and the
    // first 512 dropped. With KeepLatency none are dropped: the file has the same length and the
    // sound comes later by the latency.
    const int skipped = options.KeepLatency ? 0 : std::max(0, processor->getLatencySamples());
    const std::int64_t totalSamples = fileFrames + skipped;
    result.LatencySamples = processor->getLatencySamples();
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midiBlock;
    midiBlock.ensureSize(64 * 1024);
    result.Timing.BlockSeconds.reserve(
        std::min(k_maxTimedBlocks, static_cast<std::size_t>(totalSamples / blockSize + 1)));

    const auto& events = midi->Events;
    std::vector<std::int64_t> positions(events.size());
    // Each position is rounded from the event's absolute time, so rounding errors do not add up
    // from block to block. The positions rise with the events, which lets the loop go through them
    // once.
    for (std::size_t i = 0; i < events.size(); ++i)
        positions[i] = std::llround(events[i].getTimeStamp() * options.SampleRate);

    std::size_t next = 0;
    const double threadStart = threadCpuSeconds();
    // The step is the length rendered, which may be shorter than a block. It is at least one
    // frame, as a cut is made only behind start, so the loop ends.
    for (std::int64_t start = 0; start < totalSamples;)
    {
        auto length = static_cast<int>(std::min<std::int64_t>(blockSize, totalSamples - start));
        // The block's events, at most so many: the framework's buffer inserts each by a walk from
        // its start. A block that would hold more ends where the first of the others lies.
        std::size_t end = next;
        // After the scan, end is the first event not in this block. If the limit stopped it, end
        // is the event that was one too many, and count shows it. Meta events take no room, since
        // they are not handed on.
        std::size_t count = 0;
        while (end < events.size() && positions[end] < start + length)
        {
            if (!events[end].isMetaEvent() && ++count > Limits::k_maxEventsPerRenderBlock)
                break;
            ++end;
        }
        if (count > Limits::k_maxEventsPerRenderBlock)
        {
            const auto cut = positions[end];
            if (cut > start)
            {
                // With a block from 1024 and the event too many at 1300, the block shrinks to 276
                // frames. Events already taken at 1300 go back, as their offset of 276 would lie
                // outside it; they open the next block.
                length = static_cast<int>(cut - start);
                while (end > next && positions[end - 1] >= cut)
                    --end;
            }
            else
            {
                // One instant holds more: the density check keeps such files out.
                while (end < events.size() && positions[end] <= start)
                    ++end;
            }
        }
        // Shorter blocks reuse the memory allocated for the full size, so nothing is allocated
        // between blocks.
        block.setSize(2, length, false, false, true);
        midiBlock.clear();
        // Moves past meta events as well, which drops them here: tempo and time signature reach
        // the processor through the play head.
        for (; next < end; ++next)
            if (!events[next].isMetaEvent())
                midiBlock.addEvent(events[next], static_cast<int>(std::max<std::int64_t>(0, positions[next] - start)));
        // Must follow the cut and come before processBlock, so that the processor sees the time of
        // this block's first frame.
        playHead.setTime(static_cast<double>(start) / options.SampleRate, start);
        // Blocks on the monotonic clock: the thread's CPU clock is a system call that costs more
        // than many a block.
        const auto before = std::chrono::steady_clock::now();
        processor->processBlock(block, midiBlock);
        if (result.Timing.BlockSeconds.size() < k_maxTimedBlocks)
            result.Timing.BlockSeconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());

        // The part of the block that is still latency. With 700 frames to skip and blocks of 512,
        // the first block is dropped whole, the second gives up 188 and passes on 324, and later
        // ones give up none.
        const auto from = static_cast<int>(std::clamp<std::int64_t>(skipped - start, 0, length));
        // Moved on before the jump below, so that a block dropped whole still counts as rendered.
        start += length;
        if (from == length)
            continue;
        // Refers to the block's memory without copying it: the next block overwrites the samples,
        // so a sink must use them before it returns.
        const juce::AudioBuffer<float> piece(block.getArrayOfWritePointers(), 2, from, length - from);
        // A sink that returns false ends the render. NumFrames counts only the frames a sink
        // accepted, and the thread time is still taken after the loop.
        if (!sink(piece))
        {
            result.Error = "the render could not be written";
            break;
        }
        result.NumFrames += length - from;
    }
    result.Timing.ThreadSeconds = threadCpuSeconds() - threadStart;
    // The play head is destroyed before the processor, which was made earlier, so the pointer to
    // it is taken back first.
    processor->setPlayHead(nullptr);
}
} // namespace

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
    // Cuts off the spare room from doubling. After a failed render the audio holds the frames that
    // came before the failure.
    audio.setSize(2, static_cast<int>(written), true);
    result.Audio = std::move(audio);
    return result;
}

// Does not throw for a path it refuses: the reason goes into m_refusal and m_writer stays null,
// which makes write and close return false.
WavFileSink::WavFileSink(const std::filesystem::path& path, double sampleRate, int numChannels, int bitsPerSample)
    : m_bits(bitsPerSample), m_numChannels(numChannels)
{
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != k_floatBits)
    {
        m_refusal = "output file " + Core::quotedPath(path) + ": no WAV file of " + std::to_string(bitsPerSample) +
                    " bits is written";
        return;
    }
    m_refusal = checkOutputPath(path);
    if (!m_refusal.empty())
        return;
    std::error_code error;
    // A link is followed: its target is what gets replaced, the link stays.
    m_target = std::filesystem::exists(path, error) ? std::filesystem::canonical(path, error) : path;
    if (error)
        m_target = path;
    // In the target's own folder, so that the rename in close stays within one file system. The
    // random part keeps two renders to one target from sharing a temporary file.
    m_temporary = std::filesystem::absolute(m_target, error).parent_path() /
                  ("." + m_target.filename().string() + "." + juce::Uuid().toString().toStdString() + ".tmp");
    auto stream =
        std::make_unique<juce::FileOutputStream>(juce::File(juce::String(m_temporary.string())), k_fileBufferBytes);
    if (!stream->openedOk())
    {
        m_refusal = "output file " + Core::quotedPath(path) + " cannot be written in its folder";
        // Cleared because the file was not opened, so that discard does not try to remove it.
        m_temporary.clear();
        return;
    }
    juce::WavAudioFormat wav;
    // The writer owns the stream only if it was made, so the stream is released only then;
    // otherwise the unique_ptr still closes it.
    m_writer.reset(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(numChannels), bitsPerSample, {}, 0));
    if (m_writer != nullptr)
        stream.release();
    else
        m_refusal = "output file " + Core::quotedPath(path) + ": no WAV writer for these settings";
    m_integers.resize(static_cast<std::size_t>(numChannels));
}

// A sink that goes away without a successful close leaves the target as it was and removes its
// temporary file.
WavFileSink::~WavFileSink()
{
    discard();
}

void WavFileSink::discard()
{
    // The writer goes first, as it holds the file open. The path is cleared after the removal, so
    // a second call does nothing.
    m_writer.reset();
    if (!m_temporary.empty())
    {
        std::error_code error;
        std::filesystem::remove(m_temporary, error);
        m_temporary.clear();
    }
}

bool WavFileSink::write(const juce::AudioBuffer<float>& piece)
{
    // One failed write makes all later ones fail, and close then discards the file, so a file with
    // a gap does not reach the target.
    if (m_writer == nullptr || m_failed)
        return false;
    const int numSamples = piece.getNumSamples();
    const int numChannels = std::min(m_numChannels, piece.getNumChannels());
    // A float file keeps every sample: it has no clipping to report, so no peak is taken.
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
        // Taken from the float samples before dither and clipping, over all pieces so far, so it
        // can exceed 1.0 and show how far the level is too high.
        m_statistics.Peak = std::max(m_statistics.Peak, piece.getMagnitude(channel, 0, numSamples));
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
                    // An xorshift step: a state of 0 would stay 0 and give no noise, so the seed
                    // must not be 0. The state carries on through channels and pieces. The
                    // difference of two draws lies between -1 and 1, most often near 0.
                    m_ditherState ^= m_ditherState << 13;
                    m_ditherState ^= m_ditherState >> 17;
                    m_ditherState ^= m_ditherState << 5;
                    return static_cast<double>(m_ditherState) / 4294967296.0;
                };
                value += uniform() - uniform();
            }
            auto rounded = static_cast<std::int64_t>(std::llround(value));
            // The range has one step less above zero: at 24 bits a sample of 1.0 becomes 8388608,
            // is counted as clipped and set to 8388607, while -1.0 just fits.
            if (rounded > highest || rounded < lowest)
            {
                ++m_statistics.ClippedSamples;
                rounded = std::clamp(rounded, lowest, highest);
            }
            // Shifted as unsigned, since shifting a negative number left is undefined before
            // C++20. At 16 bits, -1 becomes 0xFFFF0000, which is -65536.
            out[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::uint32_t>(rounded) << shift);
        }
        channels[static_cast<std::size_t>(channel)] = out.data();
    }
    m_failed = !m_writer->write(channels.data(), numSamples);
    return !m_failed;
}

// Returns true only once the target has been replaced. A second call finds no writer and returns
// false.
bool WavFileSink::close()
{
    if (m_writer == nullptr)
        return false;
    const bool flushed = m_writer->flush();
    // The writer closes the file: the rename below moves a complete one.
    m_writer.reset();
    if (!flushed || m_failed || !checkOutputPath(m_target).empty())
    {
        discard();
        return false;
    }
    std::error_code error;
    // Replaces an existing target in one step, so a reader finds either the old file or the
    // complete new one.
    std::filesystem::rename(m_temporary, m_target, error);
    if (error)
    {
        discard();
        return false;
    }
    m_temporary.clear();
    return true;
}

bool writeWav(const juce::AudioBuffer<float>& audio, double sampleRate, const std::filesystem::path& path,
              int bitsPerSample)
{
    WavFileSink sink(path, sampleRate, audio.getNumChannels(), bitsPerSample);
    // The steps stop at the first failure, and the sink's destructor then removes the temporary
    // file.
    return sink.isOpen() && sink.write(audio) && sink.close();
}

std::string clipLine(const WavStatistics& statistics, int bitsPerSample)
{
    if (statistics.ClippedSamples == 0)
        return {};
    char text[256];
    // A peak of 1.0 reads 0 dBFS and 2.0 reads +6.02. As the peak leaves out the dither, a 16-bit
    // file can report clipping with a peak just under 0.
    std::snprintf(text, sizeof text,
                  "%lld samples clipped in the %d-bit file, peak %+.2f dBFS: lower output_vol or write 32-bit float",
                  static_cast<long long>(statistics.ClippedSamples), bitsPerSample,
                  20.0 * std::log10(static_cast<double>(statistics.Peak)));
    return text;
}
} // namespace Velmo::Render
