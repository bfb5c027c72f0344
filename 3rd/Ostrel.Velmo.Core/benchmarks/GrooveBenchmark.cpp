// SPDX-License-Identifier: GPL-3.0-or-later
// Renders a two-minute drum groove from a MIDI file through the sampler, its fourteen samples untagged
// or tagged with a tempo the song does not have, and prints what it cost. Each configuration runs in
// a child process of its own, so that its peak memory is its own. Prints figures; asserts nothing.

#include "GrooveBenchmark.h"

#include "AllocationCounter.h"
#include "ThreadCpuTime.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/Sampler.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
using Velmo::Core::Sampler::SampleBankManager;
using Velmo::Core::Sampler::Sampler;

constexpr double k_grooveRate = 48000.0;
// The tag must differ from the song's tempo, or the tagged runs would have nothing to stretch.
constexpr double k_tagBpm = 100.0;
constexpr double k_songBpm = 120.0;
constexpr double k_tailSeconds = 2.0;

// Counts every thread of the process, so the workers' share is included, unlike the thread clock
// used for single blocks.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Linux reports ru_maxrss in KiB, so one division by 1024 gives MiB.
double peakMebibytes(const rusage& usage)
{
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A note message with its place in frames from the start of the song, at k_grooveRate.
struct TimedEvent
{
    int position;
    juce::MidiMessage message;
};

// Merges the notes of all tracks into one list in time order and drops every other message.
// Seconds is set to the time of the last note event, or to 0 with an empty list when the file
// cannot be read.
std::vector<TimedEvent> readGroove(const std::filesystem::path& file, double& seconds)
{
    juce::FileInputStream stream(juce::File(file.string()));
    juce::MidiFile midi;
    std::vector<TimedEvent> events;
    seconds = 0.0;
    if (!stream.openedOk() || !midi.readFrom(stream))
        return events;
    // Has to come before any timestamp is read: until then they are ticks, and the conversion
    // needs the tempo events that the loop below drops.
    midi.convertTimestampTicksToSeconds();
    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* holder : *midi.getTrack(track))
        {
            const auto& message = holder->message;
            if (!message.isNoteOnOrOff())
                continue;
            seconds = std::max(seconds, message.getTimeStamp());
            events.push_back({static_cast<int>(std::lround(message.getTimeStamp() * k_grooveRate)), message});
        }
    // A stable sort keeps messages that fall on the same frame in the order they were read, so a
    // note-off and a note-on there do not swap.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.position < b.position; });
    return events;
}

// The decoded samples as the voices hold them: stereo floats at the song's rate.
double decodedMebibytes(const std::filesystem::path& folder, const nlohmann::json& document)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    double bytes = 0.0;
    for (const auto& entry : document.at("samples"))
    {
        const auto path = folder / entry.at("audio").get<std::string>();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path.string())));
        // Two channels of four bytes a frame, whatever the file's own layout: 48000 frames count
        // as 384000 bytes.
        if (reader != nullptr)
            bytes += static_cast<double>(reader->lengthInSamples) * 2.0 * sizeof(float);
    }
    return bytes / (1024.0 * 1024.0);
}

// The bank document beside the groove's samples, tagged or not, written to a folder of its own
// that links the audio files.
std::filesystem::path writeBank(const std::filesystem::path& folder, const std::filesystem::path& target, bool tagged)
{
    std::ifstream in(folder / "SampleBank.json");
    nlohmann::json document = nlohmann::json::parse(in);
    std::filesystem::create_directories(target);
    for (auto& entry : document.at("samples"))
    {
        const auto name = entry.at("audio").get<std::string>();
        std::error_code ignored;
        // The link needs an absolute target, since a relative one would be resolved from the
        // link's own folder. An error, such as a link that already exists, does not stop the run.
        std::filesystem::create_symlink(std::filesystem::absolute(folder / name), target / name, ignored);
        if (tagged)
            entry["bpm"] = k_tagBpm;
    }
    const auto path = target / "SampleBank.json";
    // The temporary stream closes at the end of this statement, so the document is fully written
    // before its path is handed on.
    std::ofstream(path) << document.dump(2);
    return path;
}

// Sent from child to parent as raw bytes, so it must stay trivially copyable: no strings, vectors
// or pointers. The CPU totals are in seconds, the worst, p99 and median of the blocks in
// milliseconds.
struct Figures
{
    double buildCpu = 0.0;
    double renderProcessCpu = 0.0;
    double audioThreadCpu = 0.0;
    double worst = 0.0;
    double worstAfterStart = 0.0;
    double p99 = 0.0;
    double median = 0.0;
    std::size_t allocations = 0;
    int notes = 0;
    double seconds = 0.0;
    double baselineMebibytes = 0.0;
};

// With timedBlocks, every block's CPU time and allocations are counted too: two clock reads a
// block that cost more than the sampler's own work at small blocks, so the whole process's CPU
// comes from a render without them.
Figures renderGroove(const std::filesystem::path& folder, bool tagged, int block, bool timedBlocks)
{
    Figures figures;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    figures.baselineMebibytes = peakMebibytes(usage);

    const auto events = readGroove(folder / "groove.mid", figures.seconds);
    for (const auto& event : events)
        figures.notes += event.message.isNoteOn() ? 1 : 0;
    // The process id and the tagging in the name keep concurrent or differently tagged runs out of
    // each other's folders.
    const auto target = std::filesystem::temp_directory_path() /
                        ("velmo-groove-" + std::to_string(getpid()) + (tagged ? "-tagged" : "-plain"));
    const auto document = writeBank(folder, target, tagged);

    const double buildStart = processCpuSeconds();
    SampleBankManager manager;
    const int bank = manager.allocateBankIndex();
    manager.loadSampleBank(bank, document);
    Sampler sampler(manager);
    sampler.prepare(2, k_grooveRate);
    // Slot numbers start at 0 and the sample ids asked for at 1: slot 0 gets sample 1, slot 13
    // sample 14.
    for (std::size_t slot = 0; slot < Sampler::k_keySlotNotes.size(); ++slot)
        sampler.assignSample(Sampler::k_keySlotNotes[slot], bank, static_cast<int>(slot) + 1);
    // Waiting here puts the preparation's cost into the build figure and keeps it out of the
    // render's.
    sampler.waitForPendingPreparations();
    figures.buildCpu = processCpuSeconds() - buildStart;

    Velmo::Core::Sample::RenderContext context(2, k_grooveRate, 0.0, 4, 4, k_songBpm,
                                               Velmo::Core::Key(Velmo::Core::C, Velmo::Core::MajorScale));
    // As a host renders offline: every note meets the engine its worker readied.
    context.NonRealtime = true;
    // The tail lets the last notes ring out. It also means that a groove without notes still
    // renders 96000 frames, so the block list of a timed render is not empty.
    const int total = static_cast<int>((figures.seconds + k_tailSeconds) * k_grooveRate);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    std::vector<double> blocks;
    // Reserved up front so that recording a time does not reallocate during the render. The extra
    // one covers a short last block: 1000 frames in blocks of 128 make 7 + 1.
    blocks.reserve(static_cast<std::size_t>(total / block + 1));
    std::size_t next = 0;
    const double renderStart = processCpuSeconds();
    for (int start = 0; start < total; start += block)
    {
        const int count = std::min(block, total - start);
        midi.clear();
        // The events are sorted, so one index walks them once. An event at frame 300 falls in the
        // 128-frame block that starts at 256 and gets the offset 44.
        for (; next < events.size() && events[next].position < start + count; ++next)
            midi.addEvent(events[next].message, std::max(0, events[next].position - start));
        buffer.clear();
        if (!timedBlocks)
        {
            sampler.process(buffer, midi, 0, count, context);
            continue;
        }
        const double cpuStart = Velmo::Testing::threadCpuSeconds();
        // Counting covers the process call alone; storing the block's time comes after the stop.
        AllocationCounter::start();
        sampler.process(buffer, midi, 0, count, context);
        figures.allocations += AllocationCounter::stop();
        blocks.push_back((Velmo::Testing::threadCpuSeconds() - cpuStart) * 1000.0);
    }
    figures.renderProcessCpu = processCpuSeconds() - renderStart;
    if (!timedBlocks)
    {
        std::error_code ignored;
        std::filesystem::remove_all(target, ignored);
        return figures;
    }
    for (const double ms : blocks)
        figures.audioThreadCpu += ms / 1000.0;
    // Skips the first 50 ms, rounded down to whole blocks: 18 blocks of 128 frames or 4 of 512. It
    // has to run before the sort, while an index still means a time.
    const auto startBlocks = static_cast<std::size_t>(0.05 * k_grooveRate / block);
    for (std::size_t i = startBlocks; i < blocks.size(); ++i)
        figures.worstAfterStart = std::max(figures.worstAfterStart, blocks[i]);
    std::sort(blocks.begin(), blocks.end());
    figures.worst = blocks.back();
    // With 1000 sorted blocks this is index 990, which leaves nine slower ones above it.
    figures.p99 = blocks[blocks.size() * 99 / 100];
    figures.median = blocks[blocks.size() / 2];

    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    return figures;
}

void printFigures(const Figures& f, bool tagged, int block, double peak, double decoded)
{
    // The time a block lasts when played, in milliseconds: 128 frames at 48 kHz give 2.67, 512
    // give 10.67. The printed percentage is p99 against this.
    const double budget = 1000.0 * block / k_grooveRate;
    const double whole = f.buildCpu + f.renderProcessCpu;
    std::printf("%-8s %4d | build %6.3f s | render %7.3f s | whole %7.3f s %7.1fx | audio thread %7.3f s %7.1fx | "
                "block worst %6.3f (after 50 ms %6.3f) p99 %6.3f median %6.3f ms = %5.1f%% of %.2f ms | "
                "allocations %zu | peak %6.1f MiB (start %5.1f, decoded %4.1f)\n",
                tagged ? "tagged" : "untagged", block, f.buildCpu, f.renderProcessCpu, whole, f.seconds / whole,
                f.audioThreadCpu, f.seconds / f.audioThreadCpu, f.worst, f.worstAfterStart, f.p99, f.median,
                100.0 * f.p99 / budget, budget, f.allocations, peak, f.baselineMebibytes, decoded);
    std::fflush(stdout);
}

// Runs one configuration in a forked child, which sends its figures through a pipe. A child that
// dies, exits with an error or sends too little prints as failed, and the remaining configurations
// still run.
void runOne(const std::filesystem::path& folder, bool tagged, int block, double decoded)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return;
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipeEnds[0]);
        Figures figures = renderGroove(folder, tagged, block, true);
        const Figures untimed = renderGroove(folder, tagged, block, false);
        // Build and render CPU come from the untimed render; the block figures, allocations and
        // starting memory stay those of the timed one.
        figures.buildCpu = untimed.buildCpu;
        figures.renderProcessCpu = untimed.renderProcessCpu;
        const auto written = write(pipeEnds[1], &figures, sizeof(figures));
        close(pipeEnds[1]);
        // Leaves without flushing the output buffer inherited from the parent, which could
        // otherwise print its text twice.
        _exit(written == static_cast<ssize_t>(sizeof(figures)) ? 0 : 1);
    }
    // The parent must drop its own write end, or the read would wait forever when the child dies
    // without writing.
    close(pipeEnds[1]);
    Figures figures;
    const auto got = read(pipeEnds[0], &figures, sizeof(figures));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    // Gives the usage of this child alone; RUSAGE_CHILDREN would report the largest peak of all
    // the children so far.
    wait4(child, &status, 0, &usage);
    if (got != static_cast<ssize_t>(sizeof(figures)) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::printf("%-8s %4d | failed\n", tagged ? "tagged" : "untagged", block);
        return;
    }
    printFigures(figures, tagged, block, peakMebibytes(usage), decoded);
}
} // namespace

void runGrooveBenchmark(const std::filesystem::path& folder, const std::string& only)
{
    std::ifstream in(folder / "SampleBank.json");
    if (!in)
    {
        std::printf("Groove: no SampleBank.json in %s\n", folder.string().c_str());
        return;
    }
    const double decoded = decodedMebibytes(folder, nlohmann::json::parse(in));
    std::printf("Groove of %s at 48 kHz through Sampler::process, tagged = every sample at %.0f bpm in a %.0f bpm "
                "song, rendered offline;\nbuild = loading and preparing the fourteen voices, process CPU of every "
                "thread, in a render that times no blocks; block figures "
                "are the audio thread's CPU in a render that times each\n",
                folder.string().c_str(), k_tagBpm, k_songBpm);
    // The name must begin with the filter: "tagged" picks both tagged runs but no untagged one,
    // "untagged 5" picks only untagged 512, and an empty filter picks all four.
    for (const bool tagged : {false, true})
        for (const int block : {128, 512})
            if ((std::string(tagged ? "tagged " : "untagged ") + std::to_string(block)).rfind(only, 0) == 0)
                runOne(folder, tagged, block, decoded);
}
