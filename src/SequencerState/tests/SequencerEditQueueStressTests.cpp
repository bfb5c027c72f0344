// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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
                handler.processPendingMessages();
                std::this_thread::yield();
            }
        });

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
            if (nodeId > 1 && random.nextBool())
                handler.removeLfoNode(target, phrase, nodeId);
        }
        if (round % 400 == 0)
            for (int restore = 0; restore < 8; ++restore)
                handler.refreshAll();
    }
    editing.store(false);
    audio.join();
    handler.processPendingMessages();

    rig.expectEngineEqualsTree();
}

namespace
{
// Parks the producing thread inside its own edit, after the edit has been queued, until released.
struct ParkingListener : SequencerStateHandler::Listener
{
    void stepChanged(int, int, int, const SequencerStateHandler::Step&) override
    {
        if (std::this_thread::get_id() != producer)
            return;
        parked.set_value();
        released.wait();
    }

    std::thread::id producer;
    std::promise<void> parked;
    std::shared_future<void> released;
};

struct ProducerCase
{
    const char* what;
    bool overflowFirst; // the edit goes into a whole snapshot instead of a message
};

class AudioSideWhileAProducerIsParked : public ::testing::TestWithParam<ProducerCase>
{
};

// The producing side takes no lock the audio side needs: with a producer stopped in the middle of
// an edit, a block's processPendingMessages completes and already holds that edit. A watchdog
// fails the test instead of letting it hang.
TEST_P(AudioSideWhileAProducerIsParked, TheBlockCompletesAndTakesTheEditIn)
{
    Testing::StateRig rig;
    auto& handler = rig.handler;
    // Eight whole refreshes fill the rings: edits go into snapshots until the audio side catches up.
    if (GetParam().overflowFirst)
        for (int restore = 0; restore < 8; ++restore)
            handler.refreshAll();

    std::promise<void> release;
    ParkingListener listener;
    listener.released = release.get_future().share();
    auto parked = listener.parked.get_future();
    handler.addListener(&listener);

    std::thread producer(
        [&]
        {
            listener.producer = std::this_thread::get_id();
            handler.setStepBool(1, 3, static_cast<int>(Velmo::Core::Sequencer::StepProperty::Enabled), 7, true);
        });
    const auto watchdog = std::chrono::seconds(20);
    const bool producerParked = parked.wait_for(watchdog) == std::future_status::ready;

    auto block = std::async(std::launch::async, [&] { handler.processPendingMessages(); });
    const bool blockFinished = producerParked && block.wait_for(watchdog) == std::future_status::ready;
    release.set_value();
    producer.join();
    block.wait();
    handler.removeListener(&listener);

    ASSERT_TRUE(producerParked) << GetParam().what;
    ASSERT_TRUE(blockFinished) << GetParam().what << ": the block waited for the producer";
    EXPECT_TRUE(rig.sequencer.getPattern(1).getLane(3).getStep(7).enabled) << GetParam().what;
    handler.processPendingMessages();
    rig.expectEngineEqualsTree();
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioSideWhileAProducerIsParked,
                         ::testing::Values(ProducerCase{"a queued step message", false},
                                           ProducerCase{"a step in a whole snapshot", true}));
} // namespace
