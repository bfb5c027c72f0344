// SPDX-License-Identifier: GPL-3.0-or-later
// One thread renders as a host's audio thread does while another, as the message thread,
// changes parameters, restores states, reorders the effects and loads banks.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ProcessorTesting;

// The rendering thread runs block after block until the forty rounds of edits are over, so edits
// and blocks overlap at points that differ from run to run. The checks therefore ask only for what
// must hold in every run: blocks were rendered, and a note still sounds afterwards.
TEST(ProcessorStress, EditsFromTheMessageThreadWhileOneThreadRenders)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    const auto kit = Velmo::Testing::TemporaryFolder();
    writeToneKit(kit.path() / "Second.sbe");

    // Saved before the second thread starts, so the restores below bring back a fixed state while
    // later edits have moved on.
    juce::MemoryBlock saved;
    rig.set("tone", 30.0f);
    processor.getStateInformation(saved);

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
                // The keys walk from 48 to 71 and start again. The count goes up here, so the test
                // below sees the new value: the seventh block is the first with an extra note, 61
                // + (7 % 3) * 2 = 63.
                const int key = 48 + (note++ % 24);
                midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), 17);
                midi.addEvent(juce::MidiMessage::noteOff(1, key), 300);
                if (note % 7 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 61 + (note % 3) * 2, 1.0f), 5);
                processor.processBlock(buffer, midi);
                ++blocks;
            }
        });

    const std::vector<juce::Array<juce::var>> orders{
        {"Reverb", "Noise", "Dynamic"}, {"Dynamic", "Reverb", "Noise"}, {"Noise", "Dynamic", "Reverb"}};
    auto& manager = processor.getParameterManager();
    auto& banks = processor.getSampleBankManager();
    for (int round = 0; round < 40; ++round)
    {
        manager.setValue("volume_" + juce::String(round % 14), -static_cast<float>(round % 20), true);
        manager.setValue("global_lo_pass", 200.0f + 400.0f * static_cast<float>(round % 10), true);
        manager.setValue("steps_" + juce::String(round % 5), static_cast<float>(1 + round % 32), true);
        processor.setProcessorOrder(orders[static_cast<std::size_t>(round) % orders.size()]);
        // Restores fall in rounds 3, 13, 23 and 33 and bank loads in rounds 7, 17, 27 and 37,
        // never both in one round.
        if (round % 10 == 3)
            processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        if (round % 10 == 7)
            banks.loadSampleBank(banks.allocateBankIndex(), kit.path() / "Second.sbe");
        processor.getState().setProperty(Constants::OCTAVE_OFFSET, round % 3 - 1, nullptr);
        ProcessorRig::dispatch();
    }
    // The loop ends only on this flag, so it is set before the join. The join comes before the
    // level check so that no two threads render at once.
    done.store(true);
    audio.join();
    processor.waitUntilKeysReady();
    EXPECT_GT(blocks.load(), 0);

    // It still sounds.
    EXPECT_GT(rig.steadyLevel(k_toneNote1k, 24000), 0.0);
}
