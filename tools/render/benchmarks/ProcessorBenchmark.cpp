// SPDX-License-Identifier: GPL-3.0-or-later
// The peer groove through the whole processor and through the sampler alone, in the same run:
// what the processor adds per frame, the real-time factor, the block times and the memory. First,
// while the process is fresh, the start-up of an instance with the default kit (the factory kits
// installed), and velmo-render itself as a process of its own, over the groove and over one note.
// Built with everything, run by hand, never by the tests.

#include "Core/Sample/VoiceSettings.h"
#include "Core/Sampler/Sampler.h"
#include "OfflineRender.h"
#include "Plugin/Processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 128;

double residentMiB()
{
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// An instance with the default kit, from construction until every key's voice is ready, in the
// process's CPU time (every thread's). False without the factory kits.
bool measureStartUp()
{
    const double cpuStart = Velmo::Render::processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    auto processor = std::make_unique<Velmo::Plugin::PluginAudioProcessor>();
    processor->setRateAndBufferSizeDetails(k_rate, k_block);
    processor->prepareToPlay(k_rate, k_block);
    processor->waitUntilKeysReady();
    const double cpu = Velmo::Render::processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (processor->getDefaultBankIds().empty())
    {
        std::printf("start-up: no factory kits in %s, not measured (scripts/install-content.sh)\n",
                    processor->getFolders().kitsFolder().string().c_str());
        return false;
    }
    int ready = 0;
    for (const int note : Velmo::Core::Sampler::Sampler::k_keySlotNotes)
        ready += processor->getSampler().getPlayableSample(note) != nullptr ? 1 : 0;
    std::printf("start-up, default kit, until every key is ready: %.3f s CPU (all threads), %.3f s wall, "
                "%d of 14 keys, resident %.1f MiB\n",
                cpu, wall, ready, residentMiB());
    processor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return true;
}

// velmo-render as the user runs it, a process of its own: its CPU time (every thread) and peak.
// VELMO_RENDER_TOOL names another build's, to measure the two in one run.
void measureRenderTool(const char* name, const std::vector<std::string>& arguments)
{
    const char* tool = std::getenv("VELMO_RENDER_TOOL");
    const auto output = std::filesystem::temp_directory_path() / ("velmo-benchmark-" + std::to_string(getpid()));
    std::filesystem::create_directories(output);
    std::vector<std::string> command{tool != nullptr && *tool != '\0' ? tool : VELMO_RENDER_TOOL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back((output / "render.wav").string());
    std::vector<char*> argv;
    for (auto& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::printf("%-44s failed\n", name);
    }
    else
    {
        const auto seconds = [](const timeval& time)
        { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6; };
        std::printf("%-44s %6.3f s CPU (all threads)  peak memory %6.1f MiB\n", name,
                    seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    std::filesystem::remove_all(output);
}

// One note on the first key: velmo-render's start-up alone.
std::filesystem::path writeOneNote()
{
    const auto path = std::filesystem::temp_directory_path() / ("velmo-one-note-" + std::to_string(getpid()) + ".mid");
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::noteOn(1, 48, 1.0f), 0.0);
    track.addEvent(juce::MidiMessage::noteOff(1, 48), 240.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(track);
    juce::FileOutputStream stream(juce::File(juce::String(path.string())));
    stream.setPosition(0);
    stream.truncate();
    file.writeTo(stream);
    return path;
}

void printLine(const char* name, double seconds, double audioSeconds, const std::vector<double>& blocks)
{
    const auto stats = Velmo::Render::blockStatistics(blocks);
    std::printf("%-22s %8.3f s CPU  %8.0f x real time  median %6.2f us  p99 %6.2f us  worst %7.2f us\n", name, seconds,
                audioSeconds / seconds, stats.Median * 1e6, stats.Percentile99 * 1e6, stats.Worst * 1e6);
}

// The same MIDI through a sampler of its own, every key Oneshot with warp off.
std::vector<double> renderSamplerAlone(const std::filesystem::path& bank, std::int64_t numFrames,
                                       const std::filesystem::path& midiPath, double& threadSeconds)
{
    namespace Core = Velmo::Core;
    Core::Sampler::SampleBankManager banks;
    Core::Sampler::Sampler sampler(banks);
    banks.addListener(&sampler);
    const int bankId = banks.allocateBankIndex();
    banks.loadSampleBank(bankId, bank);
    sampler.prepare(2, k_rate);
    for (int k = 0; k < Constants::NUM_PLAYABLE_SAMPLES; ++k)
        sampler.assignSample(Core::Sampler::Sampler::k_keySlotNotes[static_cast<std::size_t>(k)], bankId, k + 1);
    sampler.waitForPendingPreparations();
    for (const int note : Core::Sampler::Sampler::k_keySlotNotes)
        if (auto voice = sampler.getPlayableSample(note))
        {
            auto& properties = voice->getTemporaryProperties();
            Core::Sample::VoiceSettings::applyPlaybackMode(properties,
                                                           Core::Sample::VoiceSettings::PlaybackMode::Oneshot);
            Core::Sample::VoiceSettings::applyWarpChoice(properties, 0);
            // The rest as the processor's parameter defaults set them, so both play the same notes.
            properties.Loop = false;
            properties.FadeMs = 1.0f;
            properties.Attack = 0.001f;
            properties.Release = 0.001f;
        }

    juce::MidiFile file;
    juce::FileInputStream input(juce::File(juce::String(midiPath.string())));
    file.readFrom(input);
    file.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence events;
    for (int track = 0; track < file.getNumTracks(); ++track)
        events.addSequence(*file.getTrack(track), 0.0);

    Core::Sample::RenderContext context(2, k_rate, 0.0, 4, 4, 120.0, Core::Key(Core::NoteName::C, Core::MajorScale));
    // Offline, as velmo-render runs the processor.
    context.NonRealtime = true;
    juce::AudioBuffer<float> block(2, k_block);
    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);
    std::vector<double> blocks;
    int next = 0;
    const auto total = static_cast<int>(numFrames);
    const double start = Velmo::Render::threadCpuSeconds();
    for (int position = 0; position < total; position += k_block)
    {
        const int length = std::min(k_block, total - position);
        midi.clear();
        while (next < events.getNumEvents())
        {
            const auto& message = events.getEventPointer(next)->message;
            const auto at = static_cast<int>(std::llround(message.getTimeStamp() * k_rate));
            if (at >= position + length)
                break;
            if (!message.isMetaEvent())
                midi.addEvent(message, std::max(0, at - position));
            ++next;
        }
        const auto before = std::chrono::steady_clock::now();
        block.clear();
        sampler.process(block, midi, 0, length, context);
        blocks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
    }
    threadSeconds = Velmo::Render::threadCpuSeconds() - start;
    banks.removeListener(&sampler);
    return blocks;
}

// Blocks with nothing sounding, against a processBlock that only clears.
void measureIdle()
{
    Velmo::Plugin::PluginAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(k_rate, k_block);
    processor.prepareToPlay(k_rate, k_block);
    processor.waitUntilKeysReady();
    juce::AudioBuffer<float> block(2, k_block);
    juce::MidiBuffer midi;
    constexpr int k_blocks = 20000;
    // Idle means the tails are over: the macro chain rests only after its quiet span (several
    // seconds with the delay's echoes), so warm up for longer than that.
    constexpr auto k_warmUpBlocks = static_cast<int>(10.0 * k_rate / k_block);
    for (int i = 0; i < k_warmUpBlocks; ++i)
        processor.processBlock(block, midi);
    // Under callgrind the idle blocks get a profile part of their own.
    CALLGRIND_DUMP_STATS_AT("before the idle blocks");
    double start = Velmo::Render::threadCpuSeconds();
    for (int i = 0; i < k_blocks; ++i)
        processor.processBlock(block, midi);
    CALLGRIND_DUMP_STATS_AT("the idle blocks");
    const double idle = (Velmo::Render::threadCpuSeconds() - start) / k_blocks;
    start = Velmo::Render::threadCpuSeconds();
    for (int i = 0; i < k_blocks; ++i)
    {
        block.clear();
        midi.clear();
    }
    const double clearing = (Velmo::Render::threadCpuSeconds() - start) / k_blocks;
    std::printf("idle block             %8.3f us  (a block that only clears: %.3f us)\n", idle * 1e6, clearing * 1e6);
}
} // namespace

int main(int argc, char* argv[])
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : VELMO_PEER_GROOVE_DIR;
    const juce::ScopedJuceInitialiser_GUI framework;

    const bool kitsInstalled = measureStartUp();
    const std::string kits = kitsInstalled ? "factory kits installed" : "no factory kits";
    measureRenderTool(("velmo-render --bank, groove, " + kits).c_str(),
                      {"--bank", (folder / "SampleBank.json").string(), (folder / "groove.mid").string()});
    const auto oneNote = writeOneNote();
    measureRenderTool(("velmo-render, one note (start-up), " + kits).c_str(), {"--tail", "0", oneNote.string()});
    std::filesystem::remove(oneNote);

    Velmo::Render::RenderOptions options;
    options.MidiFile = folder / "groove.mid";
    options.Bank = folder / "SampleBank.json";
    options.SampleRate = k_rate;
    options.BlockSize = k_block;
    options.TailSeconds = 2.0;
    // Frame for frame what the sampler alone renders; nothing is kept.
    options.KeepLatency = true;
    for (int k = 0; k < Constants::NUM_PLAYABLE_SAMPLES; ++k)
    {
        options.Parameters.emplace_back("playback_" + std::to_string(k), 3.0f);
        options.Parameters.emplace_back("warpSample_" + std::to_string(k), 0.0f);
    }

    const double processStart = Velmo::Render::processCpuSeconds();
    const auto result = Velmo::Render::renderMidiFile(options, [](const juce::AudioBuffer<float>&) { return true; });
    if (!result.Error.empty())
    {
        std::fprintf(stderr, "%s\n", result.Error.c_str());
        return EXIT_FAILURE;
    }
    const double processSeconds = Velmo::Render::processCpuSeconds() - processStart;
    const double audioSeconds = static_cast<double>(result.NumFrames) / k_rate;

    double samplerSeconds = 0.0;
    const auto samplerBlocks = renderSamplerAlone(*options.Bank, result.NumFrames, options.MidiFile, samplerSeconds);

    std::printf("groove: %.1f s of audio at %.0f Hz in blocks of %d\n", audioSeconds, k_rate, k_block);
    std::printf("construction until every key is ready: %.3f s\n", result.ConstructionSeconds);
    std::printf("process CPU (all threads, processor run): %.3f s\n", processSeconds);
    printLine("processor (audio thread)", result.Timing.ThreadSeconds, audioSeconds, result.Timing.BlockSeconds);
    printLine("Sampler::process alone", samplerSeconds, audioSeconds, samplerBlocks);
    const auto frames = static_cast<double>(result.NumFrames);
    std::printf("processor adds %.2f ns per stereo frame\n",
                (result.Timing.ThreadSeconds - samplerSeconds) / frames * 1e9);
    measureIdle();
    std::printf("peak memory %.1f MiB\n", Velmo::Render::peakMemoryMiB());
    return EXIT_SUCCESS;
}
