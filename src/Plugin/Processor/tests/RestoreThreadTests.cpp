// SPDX-License-Identifier: GPL-3.0-or-later
// A host restores states on a thread of its own while the editor edits the phrases on the message
// thread and the audio thread renders: the two never change the sequencer's tree at once, and the
// engine ends holding what the tree holds.

#include "Core/Sequencer/Step.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ProcessorTesting;

TEST(ProcessorRestoreThread, RestoresOnAHostThreadWhileTheEditorEditsSteps)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto& handler = processor.getSequencerStateHandler();

    // Two states that differ in their phrases.
    handler.setStepBool(0, 0, 0, 0, true);
    handler.setLaneName(0, 0, "First");
    juce::MemoryBlock first;
    processor.getStateInformation(first);
    handler.setStepBool(0, 0, 0, 0, false);
    handler.setStepBool(1, 2, 0, 3, true);
    handler.addLfoNode(Constants::LFO_VOL, 1, 0.5f, 0.25f);
    juce::MemoryBlock second;
    processor.getStateInformation(second);

    std::atomic<bool> restoring{true};
    std::atomic<bool> rendering{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, k_block);
            juce::MidiBuffer midi;
            while (rendering.load())
            {
                processor.processBlock(buffer, midi);
                std::this_thread::yield();
            }
        });
    std::thread host(
        [&]
        {
            for (int round = 0; round < 24; ++round)
            {
                const auto& state = round % 2 == 0 ? first : second;
                processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            }
            restoring.store(false);
        });

    juce::Random random(7);
    int edits = 0;
    while (restoring.load() || edits < 200)
    {
        const int phrase = random.nextInt(5);
        const int lane = random.nextInt(14);
        const int step = random.nextInt(32);
        Velmo::Core::Sequencer::Step record;
        record.enabled = random.nextBool();
        record.held = random.nextBool();
        record.velocity = random.nextFloat();
        handler.setStep(phrase, lane, step, record);
        handler.setStepFloat(phrase, lane, 2, step, random.nextFloat());
        EXPECT_GE(handler.getStepValue(phrase, lane, step, 3), 0.0f);
        if (const int node = handler.addLfoNode(Constants::LFO_PITCH, phrase, random.nextFloat(), 0.5f); node >= 0)
            handler.removeLfoNode(Constants::LFO_PITCH, phrase, node);
        handler.setLaneName(phrase, lane, "Lane " + juce::String(edits));
        if (++edits % 20 == 0)
            ProcessorRig::dispatch();
    }
    host.join();
    rendering.store(false);
    audio.join();
    processor.waitUntilKeysReady();
    ProcessorRig::dispatch();

    // The next block takes in what is still queued; then the engine holds the tree.
    rig.render(k_block, k_block);
    auto& sequencer = processor.getSequencer();
    for (int phrase = 0; phrase < 5; ++phrase)
        for (int lane = 0; lane < 14; ++lane)
            for (int step = 0; step < 32; ++step)
                ASSERT_EQ(sequencer.getPattern(phrase).getLane(lane).getStep(step),
                          Velmo::Core::Sequencer::sanitiseStep(handler.getStep(phrase, lane, step)))
                    << phrase << " " << lane << " " << step;
}
