// SPDX-License-Identifier: GPL-3.0-or-later
// The keys show that they are loading while their voices are being built (at start-up, after the
// rate changed, after a new sample was put on them) and show ready once the voice is in place.

#include "MainEditorTesting.h"

#include "Plugin/Processor/BankStateHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

namespace
{
using namespace MainEditorTesting;

constexpr int k_numKeys = 14;

std::array<bool, k_numKeys> voicedKeys(PluginAudioProcessor& processor)
{
    std::array<bool, k_numKeys> voiced{};
    for (int k = 0; k < k_numKeys; ++k)
        voiced[static_cast<std::size_t>(k)] =
            processor.getSampler().getPlayableSample(processor.getNoteForKeyIndex(k)) != nullptr;
    return voiced;
}

TEST(LoadingKeys, AKeyWhoseVoiceIsBeingBuiltShowsLoadingUntilItIsInPlace)
{
    EditorRig rig;
    auto& processor = rig.processor();
    auto& keyboard = rig.canvas().getKeyboardSection().getKeyboard();
    keyboard.timerCallback();
    for (int k = 0; k < k_numKeys; ++k)
        EXPECT_FALSE(keyboard.getWhiteKey(k).isLoading()) << "key " << k << ": every voice is ready";

    // Two keys lose their voices while still holding their samples, as every key does while the
    // sampler builds its voices again for a new rate.
    const std::set<int> loading{2, 9};
    for (const int k : loading)
        processor.getSampler().unassignSample(processor.getNoteForKeyIndex(k));
    keyboard.timerCallback();
    for (int k = 0; k < k_numKeys; ++k)
        EXPECT_EQ(keyboard.getWhiteKey(k).isLoading(), loading.count(k) == 1) << "key " << k;
    // The progress fill sweeps across a loading key, tick by tick.
    const float sweep = keyboard.getWhiteKey(2).getLoadingSweep();
    keyboard.timerCallback();
    EXPECT_NE(keyboard.getWhiteKey(2).getLoadingSweep(), sweep);
    rig.capture("keyboard-keys-loading");

    // Built again, the keys are ready.
    for (const int k : loading)
    {
        const auto holds = processor.getBankStateHandler().getSampleForKey(k);
        ASSERT_TRUE(processor.getSampler().assignSample(processor.getNoteForKeyIndex(k), holds.bankId, holds.sampleId));
    }
    processor.waitUntilKeysReady();
    keyboard.timerCallback();
    for (int k = 0; k < k_numKeys; ++k)
        EXPECT_FALSE(keyboard.getWhiteKey(k).isLoading()) << "key " << k << ": its voice is back";
}

TEST(LoadingKeys, AnEmptyKeyIsNeverLoading)
{
    EditorRig rig(noKits());
    auto& keyboard = rig.canvas().getKeyboardSection().getKeyboard();
    for (int tick = 0; tick < 3; ++tick)
        keyboard.timerCallback();
    for (int k = 0; k < k_numKeys; ++k)
    {
        EXPECT_FALSE(keyboard.getWhiteKey(k).hasSample()) << "key " << k;
        EXPECT_FALSE(keyboard.getWhiteKey(k).isLoading()) << "key " << k;
    }
}

// A new rate drops every voice and builds it again on the sampler's thread: at each tick a key
// shows loading only while it has no voice, and ready only once it has one. Voices only come back
// meanwhile, so what each tick shows is checked against the voices just before and just after it.
TEST(LoadingKeys, AfterTheRateChangesEachKeyShowsLoadingUntilItsVoiceIsBack)
{
    EditorRig rig;
    auto& processor = rig.processor();
    auto& keyboard = rig.canvas().getKeyboardSection().getKeyboard();
    processor.setRateAndBufferSizeDetails(96000.0, 256);
    processor.prepareToPlay(96000.0, 256);

    std::array<bool, k_numKeys> seenLoading{};
    for (int tick = 0; tick < 2000; ++tick)
    {
        const auto before = voicedKeys(processor);
        keyboard.timerCallback();
        const auto after = voicedKeys(processor);
        for (int k = 0; k < k_numKeys; ++k)
        {
            const auto index = static_cast<std::size_t>(k);
            if (keyboard.getWhiteKey(k).isLoading())
            {
                seenLoading[index] = true;
                EXPECT_FALSE(before[index]) << "key " << k << " shown loading with its voice in place";
            }
            else
            {
                EXPECT_TRUE(after[index]) << "key " << k << " shown ready without a voice";
            }
        }
        if (std::all_of(after.begin(), after.end(), [](bool voiced) { return voiced; }))
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    processor.waitUntilKeysReady();
    keyboard.timerCallback();
    for (int k = 0; k < k_numKeys; ++k)
        EXPECT_FALSE(keyboard.getWhiteKey(k).isLoading()) << "key " << k;
    // How many keys a tick caught loading depends on the machine: reported, not asserted.
    std::printf("keys caught loading after the rate change: %d of %d\n",
                static_cast<int>(std::count(seenLoading.begin(), seenLoading.end(), true)), k_numKeys);
}
} // namespace
