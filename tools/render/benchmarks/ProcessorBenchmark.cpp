// SPDX-License-Identifier: GPL-3.0-or-later
// The peer groove through the whole processor and through the sampler alone, in the same run:
// what the processor adds per frame, the real-time factor, the block times and the memory.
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

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 128;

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
