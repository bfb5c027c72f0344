// SPDX-License-Identifier: GPL-3.0-or-later
// Rescans of the preset folders on the watcher thread and on a second thread while the message
// thread saves, deletes, loads and steps through presets. Built on its own for the thread
// sanitizer as well; the whole suite runs it too. Its length is a count of rounds, not a time.

#include "PresetTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace ProcessorTesting;
using namespace PresetTesting;

namespace
{
constexpr int k_rounds = 160;
// Long enough for the watcher thread's own rescans to come in between.
constexpr int k_roundsPerDispatch = 8;
} // namespace

// Nothing waits for ever, and the lists end up naming only files that exist.
TEST(PresetRescanThreads, RescansWhileTheEditorSavesDeletesAndLoads)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    std::atomic<bool> done{false};
    std::atomic<int> rescans{0};
    std::thread rescanner(
        [&]
        {
            while (!done.load())
            {
                manager.rescanAndUpdate();
                (void)manager.getPresetsForCategory("All");
                (void)manager.getCategories();
                (void)manager.getCurrentPreset();
                ++rescans;
            }
        });

    std::mt19937 random(7);
    for (int round = 0; round < k_rounds; ++round)
    {
        const juce::String name = "P" + juce::String(static_cast<int>(random() % 8));
        switch (random() % 4)
        {
            case 0:
                processor.savePresetAs(name);
                break;
            case 1:
                manager.getSavedPresetsFolder().getChildFile(name + ".vlmp").deleteFile();
                break;
            case 2:
                manager.loadPreset(manager.findPreset(Preset{juce::File(), name, "Saved Presets"}));
                break;
            default:
                manager.loadAdjacentPreset(random() % 2 == 0);
                break;
        }
        if (round % k_roundsPerDispatch == 0)
            ProcessorRig::dispatch();
    }
    done.store(true);
    rescanner.join();
    ProcessorRig::dispatch();
    manager.rescanAndUpdate();
    for (const auto& preset : manager.getPresetsForCategory("All"))
        EXPECT_TRUE(preset.file.existsAsFile()) << preset.file.getFullPathName();
    EXPECT_GT(rescans.load(), 0);
}
