// SPDX-License-Identifier: GPL-3.0-or-later
// The whole editor open in its window while a host plays: the host's automation of the macros and
// the output volume, applied on the audio thread between blocks, and presets loading on the
// message thread meanwhile leave the audio thread allocating nothing after its first block.

#include "AllocationCounter.h"
#include "EditorWindowTesting.h"
#include "PresetTesting.h"
#include "ScreenCapture.h"
#include "UiTestSupport.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Editor/EditorFactory.h"
#include "UI/Editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using EditorWindowTesting::OpenEditor;
using ProcessorTesting::ProcessorRig;

constexpr int k_blocks = 240;
constexpr int k_msBetweenLoads = 60;

// Two presets apart in every automated parameter, so that each load moves what the host moves.
void writeTwoPresets(ProcessorRig& rig, const std::vector<juce::String>& ids)
{
    const auto folder = PresetTesting::presetsFolderOf(rig);
    auto& processor = rig.processor();
    auto& manager = processor.getParameterManager();
    for (const auto& [name, position] : {std::pair{"Low", 0.2f}, std::pair{"High", 0.8f}})
    {
        for (const auto& id : ids)
            manager.getParameter(id)->setValueNotifyingHost(position);
        PresetTesting::writeFile(folder / "Tests" / (std::string(name) + ".vlmlp"), PresetTesting::stateOf(processor));
    }
    processor.getPresetManager().rescanAndUpdate();
    ProcessorRig::dispatch();
}

TEST(EditorAudioThread, HostAutomationWithTheWholeEditorOpenAllocatesNothingWhilePresetsLoad)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto& manager = processor.getParameterManager();
    std::vector<juce::String> ids;
    for (int i = 0; i < Velmo::UI::Layout::MainEditorComponent::k_numMacros; ++i)
        ids.push_back(processor.getMacroParam(i).id);
    ids.push_back(processor.getOutputVolumeParam().id);
    writeTwoPresets(rig, ids);

    OpenEditor open(processor);
    auto& editor = open.canvas();

    std::vector<juce::RangedAudioParameter*> automated;
    for (const auto& id : ids)
        automated.push_back(manager.getParameter(id));

    std::atomic<bool> done{false};
    std::size_t allocations = 0;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, ProcessorTesting::k_block);
            juce::MidiBuffer midi;
            midi.ensureSize(256);
            for (int block = 0; block < k_blocks; ++block)
            {
                const bool counted = block > 0;
                if (counted)
                    AllocationCounter::start();
                midi.clear();
                if (block % 40 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, ProcessorTesting::k_toneNote1k, 1.0f), 0);
                // As a host's wrapper applies its automation inside its process call.
                const auto position = 0.5f + 0.4f * std::sin(0.15f * static_cast<float>(block));
                for (auto* parameter : automated)
                    parameter->setValueNotifyingHost(position);
                processor.processBlock(buffer, midi);
                if (counted)
                    allocations += AllocationCounter::stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            done = true;
        });

    int loads = 0;
    auto nextLoad = juce::Time::getMillisecondCounter();
    while (!done)
    {
        if (juce::Time::getMillisecondCounter() >= nextLoad)
        {
            processor.getPresetManager().loadAdjacentPreset(true);
            ++loads;
            nextLoad += k_msBetweenLoads;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    audio.join();

    EXPECT_EQ(allocations, 0u) << "allocations on the audio thread after its first block";
    EXPECT_GE(loads, 4);

    // What the audio thread set last reaches the controls on the message thread.
    const auto shownAsSet = [&]
    {
        for (int i = 0; i < Velmo::UI::Layout::MainEditorComponent::k_numMacros; ++i)
            if (std::abs(editor.getMacroKnob(i).getValue() -
                         static_cast<double>(manager.getRawValue(ids[static_cast<std::size_t>(i)]))) > 1.0e-3)
                return false;
        return std::abs(editor.getOutputMeter().getHandleValue() - manager.getNormalisedValue(ids.back())) < 1.0e-3f;
    };
    EXPECT_TRUE(UiTesting::pumpUntil(shownAsSet));
    open.saveCapture("editor-after-host-automation");
}
} // namespace
