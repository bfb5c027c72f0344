// SPDX-License-Identifier: GPL-3.0-or-later
// What an instance decodes as it starts and as its banks change: the samples its keys play, and
// within the cache's limit what they played before.

#include "Core/Sample/SampleAudioCache.h"
#include "Core/Sample/StretchedCopy.h"
#include "Dsp/Algos/NoiseLoopLibrary.h"
#include "PresetTesting.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace ProcessorTesting;

namespace
{
constexpr int k_startUpKeys = PluginAudioProcessor::k_numKeys;

int countKeysWithVoices(PluginAudioProcessor& processor)
{
    int ready = 0;
    for (int k = 0; k < k_startUpKeys; ++k)
        ready += processor.getSampler().getPlayableSample(processor.getNoteForKeyIndex(k)) != nullptr ? 1 : 0;
    return ready;
}
} // namespace

// Every kit's load puts its samples on the keys and the initial preset puts the default kit's there
// at last: only those are ever decoded, once the processor knows the rate they play at.
TEST(ProcessorStartUp, TheKeysOfStartUpDecodeOnlyTheSamplesTheyPlay)
{
    ProcessorRig rig(true, k_rate, k_block, 3);
    auto& processor = rig.processor();
    ASSERT_EQ(processor.getDefaultBankIds().size(), 3u);
    EXPECT_EQ(countKeysWithVoices(processor), k_startUpKeys);
    auto& banks = processor.getSampleBankManager();
    EXPECT_EQ(banks.countSamplesHoldingAudio(), static_cast<std::size_t>(k_startUpKeys));
    // A voice prepared and let go leaves its audio in the cache: none was.
    EXPECT_EQ(banks.getAudioCache().getNumEntries(), 0u);
}

// An instance told to leave the factory kits unread finds none, and plays a bank loaded later on
// every key, even where the restored initial preset already named the index that bank takes.
TEST(ProcessorStartUp, AnInstanceLeftWithoutTheFactoryKitsReadsNoneAndPlaysTheBankItIsGiven)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    ScopedDataRoot dataRoot;
    writeToneKit(dataRoot.kitsFolder() / "Tones.sbe");
    writeToneKit(dataRoot.kitsFolder() / "Tones 1.sbe");
    // The first start writes the initial preset.
    std::size_t withKits = 0;
    {
        PluginAudioProcessor first;
        withKits = first.getSampleBankManager().getNumBanks();
    }
    ProcessorRig::dispatch();

    PluginAudioProcessor::StartOptions options;
    options.loadFactoryKits = false;
    auto processor = std::make_unique<PluginAudioProcessor>(options);
    processor->setRateAndBufferSizeDetails(k_rate, k_block);
    processor->prepareToPlay(k_rate, k_block);
    auto& banks = processor->getSampleBankManager();
    EXPECT_TRUE(processor->getDefaultBankIds().empty());
    const std::size_t before = banks.getNumBanks();
    EXPECT_EQ(before + 2, withKits);

    banks.loadSampleBank(banks.allocateBankIndex(), dataRoot.kitsFolder() / "Tones 1.sbe");
    processor->waitUntilKeysReady();
    ProcessorRig::dispatch();
    EXPECT_EQ(banks.getNumBanks(), before + 1);
    EXPECT_EQ(countKeysWithVoices(*processor), k_startUpKeys);
    EXPECT_EQ(banks.countSamplesHoldingAudio(), static_cast<std::size_t>(k_startUpKeys));
    processor.reset();
    ProcessorRig::dispatch();
}

// A sample assigned from another kit, then the keys changed from kit to kit twenty times: the samples
// hold the audio of the keys' samples and of no other, what the cache keeps stays within its
// limit, and of the stretched copies only the one of the key played pitched is held.
TEST(ProcessorStartUp, BankChangesLeaveTheAudioTheKeysNeedAndTheCacheWithinItsLimit)
{
    ProcessorRig rig(true, k_rate, k_block, 3);
    auto& processor = rig.processor();
    const auto kits = processor.getDefaultBankIds();
    ASSERT_EQ(kits.size(), 3u);
    auto& banks = processor.getSampleBankManager();
    auto& cache = banks.getAudioCache();
    // Room for a few of the tone kit's two-second samples.
    cache.setLimit(std::size_t{4} * 2 * 96000 * sizeof(float));

    std::promise<bool> assigned;
    processor.assignSample(k_toneNote1k, kits[2], 5, [&](bool ok) { assigned.set_value(ok); });
    processor.waitUntilKeysReady();
    ProcessorRig::dispatch();
    EXPECT_TRUE(assigned.get_future().get());

    // The played key three semitones up: its note asks for a copy.
    rig.set("pitchSample_" + juce::String(processor.getKeyIndexForNote(k_toneNote1k)), 3.0f);
    auto& keys = processor.getBankStateHandler();
    for (int change = 0; change < 20; ++change)
    {
        const int kit = kits[static_cast<std::size_t>(change % 3)];
        for (int k = 0; k < k_startUpKeys; ++k)
            keys.setSampleForKey(k, kit, 1 + (k + change) % k_startUpKeys);
        processor.waitUntilKeysReady();
        ProcessorRig::dispatch();
        rig.render(4 * k_block, k_block, {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}});
        EXPECT_TRUE(
            PresetTesting::eventuallyDispatching([&] { return banks.countSamplesHoldingAudio() == k_startUpKeys; }))
            << change;
        EXPECT_LE(cache.getBytes(), cache.getLimit()) << change;
        EXPECT_TRUE(PresetTesting::eventuallyDispatching(
            [&] { return Velmo::Core::Sample::StretchedCopy::getNumHoldingAudio() == 1; }))
            << change << ": " << Velmo::Core::Sample::StretchedCopy::getNumHoldingAudio();
    }
    EXPECT_EQ(countKeysWithVoices(processor), k_startUpKeys);
}

// The noise layer keeps the loops of the sources it switched between while one state plays; a
// state restored (a preset's load) lets the earlier sources' loops go and keeps the one it selects.
TEST(ProcessorStartUp, ARestoredStateLetsTheNoiseLoopsOfEarlierSourcesGo)
{
    ProcessorRig rig(true, k_rate, k_block, 1);
    auto& library = NoiseLoopLibrary::getInstance();
    constexpr int earlier = 3;
    constexpr int selected = 9;
    rig.set("Noise_power", 1.0f);
    rig.set("Noise_mix", 100.0f);
    const auto playsUntil = [&](const std::function<bool()>& condition)
    {
        return PresetTesting::eventuallyDispatching(
            [&]
            {
                rig.render(4 * k_block, k_block);
                return condition();
            });
    };
    rig.set("noise_source", static_cast<float>(earlier));
    ASSERT_TRUE(playsUntil([&] { return library.getNumCopies(earlier, k_rate) == 1; }));
    rig.set("noise_source", static_cast<float>(selected));
    ASSERT_TRUE(playsUntil([&] { return library.getNumCopies(selected, k_rate) == 1; }));
    rig.render(48 * k_block, k_block);
    EXPECT_EQ(library.getNumCopies(earlier, k_rate), 1) << "kept within one state";

    juce::MemoryBlock state;
    rig.processor().getStateInformation(state);
    rig.processor().setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_TRUE(playsUntil([&] { return library.getNumCopies(earlier, k_rate) == 0; }));
    EXPECT_EQ(library.getNumCopies(selected, k_rate), 1);
    EXPECT_EQ(library.getNumCopies(), 1);
}

// A preset with the noise layer switched off, loaded while another source sounds: the layer fades
// out and runs no more, and the source it played lets its loop go all the same.
TEST(ProcessorStartUp, ARestoredStateWithTheNoiseOffLetsTheSoundingSourcesLoopGo)
{
    ProcessorRig rig(true, k_rate, k_block, 1);
    auto& library = NoiseLoopLibrary::getInstance();
    constexpr int sounding = 3;
    constexpr int restored = 9;
    rig.set("Noise_mix", 100.0f);
    rig.set("Noise_power", 0.0f);
    rig.set("noise_source", static_cast<float>(restored));
    juce::MemoryBlock layerOff;
    rig.processor().getStateInformation(layerOff);

    const auto playsUntil = [&](const std::function<bool()>& condition)
    {
        return PresetTesting::eventuallyDispatching(
            [&]
            {
                rig.render(4 * k_block, k_block);
                return condition();
            });
    };
    rig.set("Noise_power", 1.0f);
    rig.set("noise_source", static_cast<float>(sounding));
    ASSERT_TRUE(playsUntil([&] { return library.getNumCopies(sounding, k_rate) == 1; }));
    rig.render(48 * k_block, k_block);

    rig.processor().setStateInformation(layerOff.getData(), static_cast<int>(layerOff.getSize()));
    EXPECT_TRUE(playsUntil([&] { return library.getNumCopies(sounding, k_rate) == 0; }));
    EXPECT_LE(library.getNumCopies(), 1) << "at most the restored source's";
}
