// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The built VST3 as a host loads it, through the framework's own VST3 hosting, with the factory
// kits installed below a data folder of the test's own.

#include "BankFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace HostTesting
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 512;

// Where the plug-in keeps everything for this suite.
inline std::filesystem::path productFolder(const Velmo::Testing::TemporaryFolder& dataRoot)
{
    return dataRoot.path() / "Ostrel Audio" / "Velmo Drum Ruvavirore";
}

class HostedPlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        s_dataRoot = std::make_unique<Velmo::Testing::TemporaryFolder>();
        const auto kits = productFolder(*s_dataRoot) / "Content" / "Kits";
        std::filesystem::create_directories(kits);
        for (const auto& entry : std::filesystem::directory_iterator(VELMO_FACTORY_KITS_DIR))
            if (entry.path().extension() == ".sbe")
                std::filesystem::copy_file(entry.path(), kits / entry.path().filename());
        ::setenv("VELMO_DATA_ROOT", s_dataRoot->path().c_str(), 1);

        juce::OwnedArray<juce::PluginDescription> found;
        s_format = std::make_unique<juce::VST3PluginFormat>();
        s_format->findAllTypesForFile(found, VELMO_VST3_PATH);
        if (!found.isEmpty())
            s_description = std::make_unique<juce::PluginDescription>(*found[0]);
    }

    static void TearDownTestSuite()
    {
        s_format.reset();
        s_description.reset();
        ::unsetenv("VELMO_DATA_ROOT");
        s_dataRoot.reset();
        s_framework.reset();
    }

    void SetUp() override { ASSERT_NE(s_description, nullptr) << "no plug-in found in " << VELMO_VST3_PATH; }

    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = s_format->createInstanceFromDescription(*s_description, k_rate, k_block, error);
        EXPECT_NE(instance, nullptr) << error;
        if (instance != nullptr)
        {
            instance->setRateAndBufferSizeDetails(k_rate, k_block);
            instance->prepareToPlay(k_rate, k_block);
            // The latency reaches the host through the message thread.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        }
        return instance;
    }

    // Blocks of silence, with the message loop pumped between them, until a note on key 60
    // sounds: the keys are ready once it does.
    static float renderNote(juce::AudioPluginInstance& instance, int numBlocks, bool noteOff)
    {
        juce::AudioBuffer<float> buffer(instance.getTotalNumOutputChannels(), k_block);
        float level = 0.0f;
        for (int i = 0; i < numBlocks; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
            if (noteOff && i == 4)
                midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
            buffer.clear();
            instance.processBlock(buffer, midi);
            level = std::max(level, buffer.getRMSLevel(0, 0, k_block));
        }
        return level;
    }

    // The host keeps the plug-in's own state as the component's, ahead of the wrapper's data.
    static juce::ValueTree componentState(const juce::MemoryBlock& hostState)
    {
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
        if (xml == nullptr)
            return {};
        const auto* component = xml->getChildByName("IComponent");
        if (component == nullptr)
            return {};
        juce::MemoryBlock data;
        data.fromBase64Encoding(component->getAllSubText());
        return juce::ValueTree::readFromData(data.getData(), data.getSize());
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> s_framework;
    static inline std::unique_ptr<Velmo::Testing::TemporaryFolder> s_dataRoot;
    static inline std::unique_ptr<juce::VST3PluginFormat> s_format;
    static inline std::unique_ptr<juce::PluginDescription> s_description;
};
} // namespace HostTesting
