// SPDX-License-Identifier: GPL-3.0-or-later
// Players built, prepared at different rates and switching sources on several threads at once,
// all on one loop library: for ThreadSanitizer, which reports any race or deadlock here.
#include "Dsp/Effects/VelmoNoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// Four threads each build, prepare, run and destroy players of their own against one loop library,
// so the library and the atomic block counter are the only state they change together. Each thread
// shifts its choice of source and rate by its index, so different loops and rates are wanted at
// the same moment. The totals are read only after the joins, when every player is gone.
TEST(NoiseLoopStress, PlayersOnManyThreadsShareTheLibraryWithoutRaces)
{
    NoiseLoopLibrary library;
    constexpr int numThreads = 4;
    constexpr int block = 256;
    // Short loops keep the conversions quick: hiss, hum, interference, metallic.
    const std::vector<int> sources = {0, 1, 6, 8};
    const std::vector<double> rates = {44100.0, 48000.0, 96000.0};
    std::atomic<int> blocksDone{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                juce::AudioBuffer<float> buffer(2, block);
                for (int round = 0; round < 3; ++round)
                {
                    auto noise = std::make_unique<VelmoNoise>(library);
                    noise->setSource(sources[static_cast<size_t>((t + round) % 4)]);
                    juce::AudioPlayHead::PositionInfo position;
                    position.setIsPlaying(true);
                    noise->setPositionInfo(position);
                    for (int prepare = 0; prepare < 2; ++prepare)
                    {
                        noise->prepare(rates[static_cast<size_t>((t + round + prepare) % 3)], 2, block);
                        for (int i = 0; i < 150; ++i)
                        {
                            // Switches at blocks 0, 30, 60, 90 and 120: thread 1 takes entries 1,
                            // 2, 3, 0 and then 1 again, so a thread moves on to sources that
                            // others may be using or leaving.
                            if (i % 30 == 0)
                                noise->setSource(sources[static_cast<size_t>((t + i / 30) % 4)]);
                            buffer.clear();
                            noise->process(buffer.getArrayOfWritePointers(), 2, block);
                            ++blocksDone;
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                        }
                    }
                }
            });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(blocksDone.load(), numThreads * 3 * 2 * 150);
    EXPECT_EQ(library.getNumCopies(), 0) << "every copy freed with its last player";
}
