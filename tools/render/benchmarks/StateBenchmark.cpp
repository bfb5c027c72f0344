// SPDX-License-Identifier: GPL-3.0-or-later
// Restoring a full state with the factory kits on the message thread: how long a restore takes,
// and the worst audio block while restores repeat beside the worst without them. Wall-clock block
// times, since a wait would show there and not in CPU time. Built with everything, run by hand,
// never by the tests.

#include "Plugin/Processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 128;
// Each run paced as a device would call: one block every 128 / 48000 s, for this long.
constexpr double k_runSeconds = 20.0;
constexpr int k_blocksPerRun = static_cast<int>(k_runSeconds * k_rate / k_block);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// Every phrase edited, every key assigned, the order, key and selections moved away from their
// defaults: what a project saved after an evening's work holds.
void fillState(Velmo::Plugin::PluginAudioProcessor& processor)
{
    auto& manager = processor.getParameterManager();
    auto& handler = processor.getSequencerStateHandler();
    for (int p = 0; p < Constants::k_numPhrases; ++p)
    {
        manager.setValue("steps_" + juce::String(p), 16.0f, true);
        for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
        {
            for (int s = 0; s < 32; ++s)
            {
                Velmo::Core::Sequencer::Step step;
                step.enabled = (s + lane) % 4 == 0;
                step.velocity = 0.8f;
                step.pitch = 100.0f;
                handler.setStep(p, lane, s, step);
            }
            handler.setLaneName(p, lane, "Lane " + juce::String(lane));
        }
        for (const auto& target : handler.getLfoTargets())
            handler.addLfoNode(target, p, 0.5f, 0.7f);
    }
    for (int k = 0; k < Constants::NUM_PLAYABLE_SAMPLES; ++k)
        manager.setValue("volume_" + juce::String(k), -3.0f, true);
    manager.setValue("latch_0", 1.0f, true);
    processor.setProcessorOrder({"Reverb", "Noise", "Dynamic"});
    processor.setMusicalKey(Velmo::Core::Key(Velmo::Core::NoteName::E, Velmo::Core::MinorScale));
    processor.getState().setProperty("edit_ui_note_selected_val", 5, nullptr);
}

struct AudioRun
{
    std::vector<double> blocks;
};

// Blocks at the device's pace, a note every few blocks and phrase A latched.
void renderBlocks(Velmo::Plugin::PluginAudioProcessor& processor, AudioRun& run, std::atomic<bool>& started)
{
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(k_block / k_rate));
    auto deadline = Clock::now();
    juce::AudioBuffer<float> buffer(2, k_block);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    run.blocks.reserve(k_blocksPerRun);
    started.store(true);
    for (int i = 0; i < k_blocksPerRun; ++i)
    {
        midi.clear();
        // Latched: a second press would stop it, so each run starts it only when it is not playing.
        if (i == 0 && processor.getSequencer().getActivePatternIndex() != 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), 0);
        if (i % 12 == 0)
        {
            const int note = Velmo::Core::Sampler::Sampler::k_keySlotNotes[static_cast<std::size_t>((i / 12) % 14)];
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.9f), 7);
        }
        const auto start = Clock::now();
        processor.processBlock(buffer, midi);
        run.blocks.push_back(secondsSince(start));
        deadline += period;
        std::this_thread::sleep_until(deadline);
    }
}

void printBlocks(const char* name, const std::vector<double>& blocks)
{
    const double period = k_block / k_rate;
    const auto late = std::count_if(blocks.begin(), blocks.end(), [period](double b) { return b > period; });
    std::printf("%-30s median %6.2f us  p99 %7.2f us  p99.9 %8.2f us  worst %8.2f us  over %.2f ms: %d of %zu\n", name,
                percentile(blocks, 0.5) * 1e6, percentile(blocks, 0.99) * 1e6, percentile(blocks, 0.999) * 1e6,
                percentile(blocks, 1.0) * 1e6, period * 1e3, static_cast<int>(late), blocks.size());
}
} // namespace

int main(int argc, char* argv[])
{
    const std::filesystem::path kits = argc > 1 ? argv[1] : VELMO_FACTORY_KITS_DIR;
    const auto root = std::filesystem::temp_directory_path() / ("velmo-state-benchmark-" + std::to_string(::getpid()));
    const auto target = root / "Ostrel Audio" / "Velmo Drum Ruvavirore" / "Content" / "Kits";
    std::filesystem::create_directories(target);
    int numKits = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kits))
        if (entry.path().extension() == ".sbe")
        {
            std::filesystem::copy_file(entry.path(), target / entry.path().filename());
            ++numKits;
        }
    ::setenv("VELMO_DATA_ROOT", root.c_str(), 1);

    int result = EXIT_SUCCESS;
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        Velmo::Plugin::PluginAudioProcessor processor;
        processor.setRateAndBufferSizeDetails(k_rate, k_block);
        processor.prepareToPlay(k_rate, k_block);
        processor.waitUntilKeysReady();
        fillState(processor);
        processor.waitUntilKeysReady();
        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        std::printf("factory kits: %d; state: %zu bytes; blocks of %d at %.0f Hz\n", numKits, saved.getSize(), k_block,
                    k_rate);

        // Restores alone: the call, and until every key has its voice again.
        std::vector<double> calls, untilReady;
        for (int i = 0; i < 20; ++i)
        {
            const auto start = Clock::now();
            if (!processor.restoreState(saved.getData(), static_cast<int>(saved.getSize())))
                result = EXIT_FAILURE;
            calls.push_back(secondsSince(start));
            processor.waitUntilKeysReady();
            untilReady.push_back(secondsSince(start));
        }
        std::printf("restore call                       median %7.2f ms  worst %7.2f ms\n",
                    percentile(calls, 0.5) * 1e3, percentile(calls, 1.0) * 1e3);
        std::printf("restore until every key is ready   median %7.2f ms  worst %7.2f ms\n",
                    percentile(untilReady, 0.5) * 1e3, percentile(untilReady, 1.0) * 1e3);

        // The audio thread alone, then beside restores repeated on the message thread.
        AudioRun quiet, busy;
        {
            std::atomic<bool> started{false};
            std::thread audio([&] { renderBlocks(processor, quiet, started); });
            audio.join();
        }
        int restores = 0;
        {
            std::atomic<bool> started{false};
            std::atomic<bool> done{false};
            std::thread audio(
                [&]
                {
                    renderBlocks(processor, busy, started);
                    done.store(true);
                });
            while (!started.load())
                std::this_thread::yield();
            while (!done.load())
            {
                processor.restoreState(saved.getData(), static_cast<int>(saved.getSize()));
                ++restores;
                processor.waitUntilKeysReady();
            }
            audio.join();
        }
        printBlocks("audio blocks without restores", quiet.blocks);
        printBlocks("audio blocks beside restores", busy.blocks);
        std::printf("restores during the second run: %d; worst block beside restores / without: %.2fx\n", restores,
                    percentile(busy.blocks, 1.0) / percentile(quiet.blocks, 1.0));
    }
    ::unsetenv("VELMO_DATA_ROOT");
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return result;
}
