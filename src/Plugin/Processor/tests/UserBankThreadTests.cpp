// SPDX-License-Identifier: GPL-3.0-or-later
// Edits of the user bank on the message thread while another thread renders as a host's audio
// thread does, playing the keys that hold user samples. Built on its own for the thread sanitizer
// as well; the whole suite runs it too.

#include "ProcessorRig.h"

#include "Core/FileSystem.h"
#include "Plugin/Processor/UserBankHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ProcessorTesting;

TEST(UserBankThreads, EditsFromTheMessageThreadWhileOneThreadRenders)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto& handler = processor.getUserBankHandler();
    const Velmo::Testing::TemporaryFolder outside;
    const auto sourceOf = [&outside](int id)
    {
        const auto path = outside / (std::to_string(id) + ".wav");
        Velmo::Testing::writeFile(path, Velmo::Testing::makeWav(48000, k_rate, 1, 200.0 * id));
        return Velmo::Core::toJuceFile(path);
    };
    for (const int id : {1, 2})
        ASSERT_TRUE(handler.addSample(id, sourceOf(id), {}));
    const int user = handler.getUserBankId();
    for (const int key : {0, 1, 2})
        processor.assignSample(processor.getNoteForKeyIndex(key), user, 1 + key % 2, {});
    processor.waitUntilKeysReady();

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, k_block);
            int note = 0;
            while (!done.load())
            {
                juce::MidiBuffer midi;
                const int key = processor.getNoteForKeyIndex(note++ % 4);
                midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), 11);
                midi.addEvent(juce::MidiMessage::noteOff(1, key), 400);
                processor.processBlock(buffer, midi);
                ++blocks;
            }
        });

    Velmo::Plugin::UserBankHandler::Properties louder;
    for (int round = 0; round < 12; ++round)
    {
        louder.Gain = -static_cast<float>(round);
        EXPECT_TRUE(handler.updateSample(1, louder)) << round;
        EXPECT_TRUE(handler.swapSamples(1, 2)) << round;
        EXPECT_TRUE(handler.addSample(3, sourceOf(3), {})) << round;
        processor.assignSample(processor.getNoteForKeyIndex(3), user, 3, {});
        EXPECT_TRUE(handler.removeSample(3)) << round;
        ProcessorRig::dispatch();
    }
    done.store(true);
    audio.join();
    processor.waitUntilKeysReady();
    ProcessorRig::dispatch();
    EXPECT_GT(blocks.load(), 0);

    // Twelve swaps bring every key back to the id it started with; key 3 lost its sample.
    auto& bankState = processor.getBankStateHandler();
    for (const int key : {0, 1, 2})
        EXPECT_EQ(bankState.getSampleForKey(key), (Velmo::Plugin::SampleAssignment{1 + key % 2, user})) << key;
    EXPECT_EQ(bankState.getSampleForKey(3), Velmo::Plugin::SampleAssignment{});
    EXPECT_GT(rig.steadyLevel(processor.getNoteForKeyIndex(0), 24000), 0.0);
}
