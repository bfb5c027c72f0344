// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A processor over kits written at test time, below a data folder of its own.

#include "BankFixtures.h"
#include "Plugin/Processor/PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ProcessorTesting
{
using Velmo::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
constexpr int k_block = 512;
// Where each test tone sits: sample k + 1 of the kit, played by key k.
constexpr int k_toneKey1k = 0;
constexpr int k_toneKey50 = 1;
constexpr int k_toneKey15k = 2;
constexpr int k_toneNote1k = 48;
constexpr int k_toneNote50 = 50;
constexpr int k_toneNote15k = 52;

// VELMO_DATA_ROOT below a fresh folder while alive.
class ScopedDataRoot
{
public:
    ScopedDataRoot() { ::setenv("VELMO_DATA_ROOT", m_folder.path().c_str(), 1); }
    ~ScopedDataRoot() { ::unsetenv("VELMO_DATA_ROOT"); }

    std::filesystem::path sharedFolder() const { return m_folder.path() / "Ostrel Audio" / "Velmo Drum Ruvavirore"; }
    std::filesystem::path kitsFolder() const
    {
        return m_folder.path() / "Ostrel Audio" / "Velmo Drum Ruvavirore" / "Content" / "Kits";
    }

private:
    Velmo::Testing::TemporaryFolder m_folder;
};

// Fourteen sines of two seconds at 48 kHz: 1 kHz, 50 Hz and 15 kHz on the first three keys.
inline void writeToneKit(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    auto content = Velmo::Testing::kitOf(Velmo::Testing::factoryDocument(14));
    content.WithAudio = false;
    const std::vector<double> frequencies{1000.0, 50.0,  15000.0, 440.0, 220.0,  330.0,  550.0,
                                          660.0,  770.0, 880.0,   990.0, 1100.0, 1210.0, 1320.0};
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        content.ExtraEntries.push_back(
            {"sample_" + std::to_string(i + 1) + ".wav", Velmo::Testing::makeWav(96000, k_rate, 1, frequencies[i])});
    Velmo::Testing::writeKit(path, content);
}

// The framework's message thread is the test's own; posted completions run while waiting.
class ProcessorRig
{
public:
    // More kits load as banks in the order of their names: "Tones.sbe", then "Tones 1.sbe" ...
    explicit ProcessorRig(bool withKit = true, double rate = k_rate, int block = k_block, int numKits = 1,
                          PluginAudioProcessor::StartOptions options = {})
    {
        if (withKit)
            writeToneKit(m_dataRoot.kitsFolder() / "Tones.sbe");
        for (int kit = 1; withKit && kit < numKits; ++kit)
            writeToneKit(m_dataRoot.kitsFolder() / ("Tones " + std::to_string(kit) + ".sbe"));
        m_processor = std::make_unique<PluginAudioProcessor>(options);
        prepare(rate, block);
    }

    // Content of the test's own, written below the data folder before the processor starts.
    using ContentWriter = std::function<void(const ScopedDataRoot&)>;
    explicit ProcessorRig(const ContentWriter& writeContent, double rate = k_rate, int block = k_block)
    {
        writeContent(m_dataRoot);
        m_processor = std::make_unique<PluginAudioProcessor>();
        prepare(rate, block);
    }

    ~ProcessorRig()
    {
        m_processor.reset();
        dispatch();
    }

    PluginAudioProcessor& processor() { return *m_processor; }
    const ScopedDataRoot& dataRoot() const { return m_dataRoot; }

    void prepare(double rate, int block)
    {
        m_processor->setRateAndBufferSizeDetails(rate, block);
        m_processor->prepareToPlay(rate, block);
        m_processor->waitUntilKeysReady();
        dispatch();
    }

    static void dispatch() { juce::MessageManager::getInstance()->runDispatchLoopUntil(5); }

    // As the editor sets a value, telling the host.
    void set(const juce::String& id, float plainValue)
    {
        m_processor->getParameterManager().setValue(id, plainValue, true);
    }

    // Renders numSamples in blocks of blockSize; the events are (sample position, message).
    juce::AudioBuffer<float> render(int numSamples, int blockSize,
                                    const std::vector<std::pair<int, juce::MidiMessage>>& events = {})
    {
        juce::AudioBuffer<float> output(2, numSamples);
        juce::AudioBuffer<float> block(2, blockSize);
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int length = std::min(blockSize, numSamples - start);
            block.setSize(2, length, false, false, true);
            juce::MidiBuffer midi;
            for (const auto& [position, message] : events)
                if (position >= start && position < start + length)
                    midi.addEvent(message, position - start);
            m_processor->processBlock(block, midi);
            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom(channel, start, block, channel, 0, length);
        }
        return output;
    }

    // The level of a note held from the start, over the window after its first half second.
    double steadyLevel(int note, int numSamples = 48000)
    {
        const auto output = render(numSamples, k_block, {{0, juce::MidiMessage::noteOn(1, note, 1.0f)}});
        const int start = numSamples / 2;
        return static_cast<double>(output.getRMSLevel(0, start, numSamples - start));
    }

private:
    juce::ScopedJuceInitialiser_GUI m_framework;
    ScopedDataRoot m_dataRoot;
    std::unique_ptr<PluginAudioProcessor> m_processor;
};

inline double toDecibels(double gain)
{
    return 20.0 * std::log10(gain);
}
} // namespace ProcessorTesting
