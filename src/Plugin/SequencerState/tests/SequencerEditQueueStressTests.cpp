// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Velmo::Plugin;

// Edits, restores and overflows on one thread while another takes them in block by block: once
// both are done, the engine holds the tree's last state.
TEST(SequencerEditQueueStress, TheEngineEndsEqualToTheTree)
{
    Testing::StateRig rig;
    auto& handler = rig.handler;

    std::atomic<bool> editing{true};
    std::thread audio(
        [&]
        {
            while (editing.load())
            {
                // Stands in for the audio thread's block, with no rendering: the handler's queue
                // is emptied over and over while the other thread fills it.
                handler.processPendingMessages();
                std::this_thread::yield();
            }
        });

    // The fixed seed repeats the same random draws on each run; how the two threads interleave
    // still differs.
    juce::Random random(42);
    for (int round = 0; round < 3000; ++round)
    {
        const int phrase = random.nextInt(5);
        const int lane = random.nextInt(14);
        const int step = random.nextInt(32);
        handler.setStepBool(phrase, lane, 0, step, random.nextBool());
        handler.setStepFloat(phrase, lane, 3, step, random.nextFloat());
        if (round % 50 == 0)
        {
            const auto& target = Constants::k_modulationIds[static_cast<std::size_t>(random.nextInt(7))];
            const int nodeId = handler.addLfoNode(target, phrase, random.nextFloat(), random.nextFloat());
            // Ids 0 and 1 are the lane's end points and a negative id means that nothing was
            // added, so just a node added here is removed again.
            if (nodeId > 1 && random.nextBool())
                handler.removeLfoNode(target, phrase, nodeId);
        }
        if (round % 400 == 0)
            for (int restore = 0; restore < 8; ++restore)
                handler.refreshAll();
    }
    // The order matters: after the join no other thread reads the queue, so this thread may take
    // in whatever the last pass left behind. Comparing before that would find the engine short of
    // the latest edits.
    editing.store(false);
    audio.join();
    handler.processPendingMessages();

    rig.expectEngineEqualsTree();
}
