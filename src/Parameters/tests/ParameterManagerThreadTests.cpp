// SPDX-License-Identifier: GPL-3.0-or-later
// The manager with several threads at once: writers while blocks run, and an editor thread that
// holds a listener lock while the audio thread starts a block. Built on its own too, for the
// thread sanitizer.
#include "ManagerFixture.h"
#include "Parameters/ParameterManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace ParameterTests;
using ParamData = ParameterManager::ParamData;

namespace
{
TEST_F(ParameterManagerTest, WritersOnSeveralThreadsWhileBlocksRunLoseNothing)
{
    constexpr int count = 64;
    constexpr int writers = 4;
    std::vector<float> engine(count, -1.0f);
    juce::Array<ParamData> list;
    for (int i = 0; i < count; ++i)
    {
        auto d = makeFloat("p" + juce::String(i), 0, 1000);
        d.onChange = [&, i](float value) { engine[static_cast<size_t>(i)] = value; };
        list.add(d);
    }
    registerParams(std::move(list));

    std::atomic<bool> writing{true};
    std::thread blocks(
        [&]
        {
            while (writing)
                audio.block(manager);
        });

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back(
            [&, w]
            {
                for (int round = 0; round < 200; ++round)
                    for (int i = w; i < count; i += 2)
                        manager.setValue("p" + juce::String(i), static_cast<float>(round * writers + w), true);
            });
    for (auto& t : threads)
        t.join();
    writing = false;
    blocks.join();
    audio.block(manager);

    for (int i = 0; i < count; ++i)
        ASSERT_FLOAT_EQ(engine[static_cast<size_t>(i)], manager.getRawValue("p" + juce::String(i))) << i;
}

// An editor thread stuck in a listener of the same id must not hold the audio thread up; the
// listeners hear of the change from the audio thread at a later block.
TEST_F(ParameterManagerTest, TheAudioThreadNeverWaitsForABusyListener)
{
    registerParams({makeFloat("a")});
    audio.block(manager);
    takeOnChangeCalls();

    RecordingListener listener;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    listener.onCall = [&]
    {
        if (std::this_thread::get_id() != mainThread && std::this_thread::get_id() != audio.id())
        {
            entered.set_value();
            released.wait();
        }
    };
    manager.addListener("a", &listener);

    manager.setValue("a", 0.5f, true);
    std::thread editor([&] { manager.setValue("a", 0.9f, true); });
    entered.get_future().wait();

    auto block = std::async(std::launch::async, [&] { audio.block(manager); });
    const bool finished = block.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    editor.join();
    block.wait();
    ASSERT_TRUE(finished) << "the block waited for the editor's listener";

    EXPECT_EQ(takeOnChangeCalls().size(), 1u) << "onChange does not wait for the listeners";
    const auto heardFromAudio = [&]
    {
        return std::count_if(listener.calls.begin(), listener.calls.end(),
                             [&](const ListenerCall& c) { return c.thread == audio.id() && c.value == 0.9f; });
    };
    EXPECT_EQ(heardFromAudio(), 0);

    audio.block(manager);
    EXPECT_GE(heardFromAudio(), 1);
    manager.removeListener("a", &listener);
}
} // namespace
