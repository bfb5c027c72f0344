// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the editor's benchmarks share: long drum-like samples to write into their kits, and a
// processor over a kit of their own below a data folder of its own.

#include "BankFixtures.h"

#include "Plugin/Processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>

namespace EditorBenchmarks
{
// A kick every 125 ms (its pitch set by key), left and right a little apart, with a faint noise
// floor: the transients a drum loop has.
inline juce::AudioBuffer<float> hitsEvery125ms(int key, double seconds, double rate)
{
    const int n = static_cast<int>(rate * seconds);
    juce::AudioBuffer<float> audio(2, n);
    audio.clear();
    const int period = static_cast<int>(rate / 8.0);
    for (int start = 0; start < n; start += period)
        for (int i = 0; i < period && start + i < n; ++i)
        {
            const double t = i / rate;
            const double phase = 2.0 * std::numbers::pi * ((45.0 + 5.0 * key) * t + 3.0 * (1.0 - std::exp(-t / 0.03)));
            const auto kick = static_cast<float>(0.8 * std::exp(-t / 0.04) * std::sin(phase));
            audio.setSample(0, start + i, kick);
            audio.setSample(1, start + i, 0.9f * kick);
        }
    for (int i = 0; i < n; ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.addSample(
                channel, i,
                0.002f *
                    (static_cast<float>((static_cast<unsigned>(i) * 2654435761u >> 9) & 0xffff) / 65536.0f - 0.5f));
    return audio;
}

// The kits folder below a data root.
inline std::filesystem::path kitsFolder(const std::filesystem::path& root)
{
    return root / "Ostrel Audio" / "Velmo Drum Ruvavirore" / "Content" / "Kits";
}

// Writes the content below a fresh data root, makes a prepared processor over it and runs work.
inline int runWithProcessor(const std::function<void(const std::filesystem::path& root)>& writeContent, double rate,
                            int blockSize, const std::function<void(Velmo::Plugin::PluginAudioProcessor&)>& work)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    Velmo::Testing::TemporaryFolder root;
    std::printf("writing the kit...\n");
    writeContent(root.path());
    ::setenv("VELMO_DATA_ROOT", root.path().c_str(), 1);
    {
        auto processor = std::make_unique<Velmo::Plugin::PluginAudioProcessor>();
        processor->setRateAndBufferSizeDetails(rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
        processor->waitUntilKeysReady();
        work(*processor);
    }
    ::unsetenv("VELMO_DATA_ROOT");
    return 0;
}
} // namespace EditorBenchmarks
