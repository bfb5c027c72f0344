// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/CopyMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Velmo::Core::Sample::CopyMaker;

// Works asked for on many threads at once run one at a time, each exactly once, while their
// callers go on with their own work.
TEST(CopyMaker, RunsOneWorkAtATime)
{
    CopyMaker maker;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> ran{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 8; ++caller)
        callers.emplace_back(
            [&]
            {
                int waits = 0;
                const std::function<void()> work = [&]
                {
                    const int now = ++running;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now))
                    {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    --running;
                    ++ran;
                };
                EXPECT_TRUE(maker.run(work,
                                      [&]
                                      {
                                          ++waits;
                                          return true;
                                      }));
                EXPECT_GT(waits, 0);
            });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(ran.load(), 8);
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(maker.getWorksRun(), 8u);
}

// A caller that stops waiting before its work has started takes it back: it never runs. Work that
// has started is waited for. The maker is idle only while no work runs or waits.
TEST(CopyMaker, WorkNoLongerWantedBeforeItStartsNeverRuns)
{
    CopyMaker maker;
    EXPECT_TRUE(maker.isIdle());
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> releaseFirst{false};
    std::thread first(
        [&]
        {
            const std::function<void()> work = [&]
            {
                firstStarted = true;
                while (!releaseFirst.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            // Stops wanting it once started: still waited for.
            EXPECT_TRUE(maker.run(work, [&] { return !firstStarted.load(); }));
        });
    while (!firstStarted.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(maker.isIdle());

    bool secondRan = false;
    int looks = 0;
    const std::function<void()> second = [&] { secondRan = true; };
    EXPECT_FALSE(maker.run(second, [&] { return ++looks < 3; }));
    EXPECT_FALSE(secondRan);
    releaseFirst = true;
    first.join();
    EXPECT_EQ(maker.getWorksRun(), 1u);
    EXPECT_TRUE(maker.isIdle());

    bool thirdRan = false;
    const std::function<void()> third = [&] { thirdRan = true; };
    EXPECT_TRUE(maker.run(third, [] { return true; }));
    EXPECT_TRUE(thirdRan);
}
