// SPDX-License-Identifier: GPL-3.0-or-later
// The preset controls hear a host's restores on the host's thread and show them on the message
// thread: the relay between the two against a processor restoring states over and over. Built on
// its own for the thread sanitizer, without the editor's library.
#include "PresetTesting.h"
#include "ProcessorRig.h"
#include "UI/Preset/CurrentPresetRelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using namespace ProcessorTesting;
using PresetTesting::Preset;
using Velmo::Plugin::PresetManager;
using Velmo::UI::Preset::CurrentPresetRelay;

// Stands in for the browser and the bar: what it shows changes on the message thread only.
class Follower : public PresetManager::PresetManagerListener
{
public:
    void currentPresetChanged(const Preset& preset) override { m_relay.relay(preset); }
    void presetListChanged() override {}

    CurrentPresetRelay& relay() { return m_relay; }

    std::vector<Preset> shown;
    int offThread = 0;

private:
    CurrentPresetRelay m_relay{[this](const Preset& preset)
                               {
                                   if (!juce::MessageManager::existsAndIsCurrentThread())
                                       ++offThread;
                                   shown.push_back(preset);
                               }};
};

TEST(CurrentPresetRelayWithProcessor, RestoresOnAHostThreadShowOnTheMessageThreadEndingOnTheLatest)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& presets = processor.getPresetManager();
    const auto folder = PresetTesting::presetsFolderOf(rig) / "Tests";
    PresetTesting::writeFile(folder / "A.vlmp", PresetTesting::stateOf(processor));
    PresetTesting::writeFile(folder / "B.vlmp", PresetTesting::stateOf(processor));
    presets.rescanAndUpdate();
    const auto listed = presets.getPresetsForCategory("Tests");
    ASSERT_EQ(listed.size(), 2);
    std::vector<juce::MemoryBlock> states;
    for (const auto& preset : listed)
    {
        ASSERT_TRUE(presets.loadPreset(preset));
        states.push_back(PresetTesting::stateOf(processor));
    }

    Follower follower;
    presets.addListener(&follower);
    ASSERT_EQ(follower.shown.size(), 1u) << "told at once on registering, on the message thread";

    std::atomic<bool> restoring{true};
    std::thread host(
        [&]
        {
            for (int round = 0; round < 10; ++round)
            {
                const auto& state = states[static_cast<std::size_t>(round % 2)];
                processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            }
            restoring.store(false);
        });
    while (restoring.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    host.join();
    for (int turn = 0; turn < 100 && follower.relay().isPending(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);

    EXPECT_FALSE(follower.relay().isPending());
    EXPECT_EQ(follower.offThread, 0);
    ASSERT_GE(follower.shown.size(), 2u);
    EXPECT_EQ(follower.shown.back(), presets.getCurrentPreset());
    EXPECT_EQ(follower.shown.back(), listed[1]) << "the last restore's preset";
    presets.removeListener(&follower);
}
} // namespace
