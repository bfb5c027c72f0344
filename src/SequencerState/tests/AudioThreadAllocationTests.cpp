// SPDX-License-Identifier: GPL-3.0-or-later
// The audio-thread paths of the sequencer and of the state handler allocate nothing once warmed
// up; the queue's messages own no heap memory, so nothing is freed there either.

#include "AllocationCounter.h"
#include "StateRig.h"

#include <gtest/gtest.h>

using namespace Velmo::Plugin;

// Plays one rig through an unmeasured setup and warm-up, then counts allocations over three
// stretches: steady playback after edits, switching between phrases, and taking in whole
// refreshes. Everything runs on one thread, so edits are made before the counter starts and only
// draining the queue and processing blocks are measured.
TEST(AudioThread, SequencerBlocksAndQueuedEditsAllocateNothing)
{
    Testing::StateRig rig;
    auto& sequencer = rig.sequencer;
    auto& handler = rig.handler;
    sequencer.setPatternTriggerNote(0, 61);
    sequencer.setPatternTriggerNote(1, 63);
    struct Listener : Velmo::Core::Sequencer::Sequencer::Listener
    {
        void patternStarted(int) override { ++calls; }
        void patternEnded(int) override { ++calls; }
        int calls = 0;
    } listener;
    sequencer.addListener(&listener);
    sequencer.prepareToPlay(48000.0, 512);

    auto& pattern = sequencer.getPattern(0);
    pattern.setRate(4);
    pattern.setPatternLoop(true);
    for (int lane = 0; lane < 14; ++lane)
    {
        pattern.getLane(lane).setRate(lane % 4 + 1);
        pattern.getLane(lane).setSwing(static_cast<float>(lane * 7));
        pattern.getLane(lane).setSwingType(lane % 5);
        for (int step = 0; step < 32; ++step)
        {
            // Numbers 0, 8 and 5 are enabled, perform and attack. In lane 0, step 0 is off and
            // steps 1 and 2 are on; perform values stay within 0 to 22.
            handler.setStepBool(0, lane, 0, step, (step + lane) % 3 != 0);
            handler.setStepInt(0, lane, 8, step, (step * 5 + lane) % 23);
            handler.setStepFloat(0, lane, 5, step, 12.0f);
        }
    }
    for (const auto& id : Constants::k_modulationIds)
        pattern.setLfoEnabled(id, true);

    juce::MidiBuffer midi;
    // Clearing the buffer keeps its storage, so this one reservation lets later blocks add events
    // without allocating.
    midi.ensureSize(65536);
    const auto runBlock = [&](bool pressKey, int note = 61)
    {
        midi.clear();
        if (pressKey)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 10);
        sequencer.setTransport(120.0, 0.0, true);
        // Draining comes before process, so queued edits already count in this block.
        handler.processPendingMessages();
        sequencer.process(midi, 512);
        for (const auto& id : Constants::k_modulationIds)
            (void)sequencer.getLfoValue(id, 100);
    };
    runBlock(true);
    for (int block = 0; block < 50; ++block)
        runBlock(false);

    // Edits queued on another thread's turn, then taken in on the audio thread.
    handler.addLfoNode(Constants::LFO_VOL, 0, 0.3f, 0.9f);
    handler.setStepBool(0, 2, 0, 3, false);
    int laneEvents = 0;
    AllocationCounter::start();
    for (int block = 0; block < 400; ++block)
    {
        runBlock(false);
        laneEvents += midi.getNumEvents();
    }
    EXPECT_EQ(AllocationCounter::stop(), 0u);
    // A silent sequencer would also allocate nothing, so this proves that the measured blocks did
    // real work.
    EXPECT_GT(laneEvents, 1000);

    // Switching phrases, restarting and ending them, with a listener told of each.
    AllocationCounter::start();
    for (int block = 0; block < 40; ++block)
    {
        midi.clear();
        // Every eight blocks, note 63 starts in block 0, 61 in block 1, and 63 is released in
        // block 2; 61 then starts in blocks 4 and 5 and is released in block 6.
        if (block % 4 == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, block % 8 == 0 ? 63 : 61, 1.0f), 100);
        if (block % 4 == 1)
            midi.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), 200);
        if (block % 4 == 2)
            midi.addEvent(juce::MidiMessage::noteOff(1, block % 8 == 2 ? 63 : 61), 300);
        sequencer.setTransport(120.0, 0.0, true);
        handler.processPendingMessages();
        sequencer.process(midi, 512);
    }
    EXPECT_EQ(AllocationCounter::stop(), 0u);
    EXPECT_GT(listener.calls, 40);

    // The same with a whole snapshot after an overflow.
    for (int restore = 0; restore < 8; ++restore)
        handler.refreshAll();
    AllocationCounter::start();
    runBlock(false);
    runBlock(false);
    EXPECT_EQ(AllocationCounter::stop(), 0u);
    EXPECT_EQ(handler.getNumQueuedMessages(), 0);
    // The listener is destroyed before the rig, so the sequencer must let go of it first.
    sequencer.removeListener(&listener);
}
