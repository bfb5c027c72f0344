// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/MiniProcessor.h"

#include "AnalysisTestSignals.h"
#include "Core/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <thread>

namespace
{
using namespace ondrel;
using AnalysisTesting::block;

// An audio thread feeding varied blocks (mono and stereo, several sizes, with and without a host
// position) while another thread prepares at changing rates and a reader takes the models.
TEST(MiniProcessorThreadTest, AudioPrepareAndReadersAtOnceThenDestructionWhileBusy)
{
    auto front = std::make_unique<MiniProcessor>();
    front->prepare(48000.0, 512);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    std::thread audio(
        [&]
        {
            AnalysisTesting::FakePlayHead playHead;
            playHead.position.setIsPlaying(true);
            const int sizes[] = {1, 31, 32, 33, 128, 500, 4096};
            std::vector<juce::AudioBuffer<float>> buffers;
            for (const int size : sizes)
            {
                buffers.push_back(block(1, size, 0.2f));
                buffers.push_back(block(2, size, 0.4f));
            }
            for (int i = 0; !stop.load() || i < 200; ++i)
            {
                playHead.position.setBpm(100.0 + i % 50);
                playHead.position.setPpqPosition(i * 0.25);
                playHead.hasPosition = i % 7 != 0;
                front->process(i % 3 == 0 ? nullptr : &playHead, buffers[static_cast<std::size_t>(i) % buffers.size()],
                               {});
                blocks.fetch_add(1);
                if (i >= 200 && stop.load())
                    break;
            }
        });
    std::thread preparer(
        [&]
        {
            for (int i = 0; i < 6; ++i)
                front->prepare(i % 2 == 0 ? 44100.0 : 48000.0, 256);
        });
    std::thread reader(
        [&]
        {
            const auto engine = front->getEngine();
            for (int i = 0; i < 200; ++i)
            {
                if (const auto spectrum = engine->getSpectrum())
                    spectrum->read();
                if (const auto waveform = engine->getWaveform())
                    waveform->read();
                if (const auto metering = engine->getMetering())
                    metering->getLatest();
                std::this_thread::yield();
            }
        });
    preparer.join();
    reader.join();
    stop.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), 200);
    // Destroyed with frames still queued and the worker busy.
    for (int i = 0; i < 30; ++i)
        front->process(nullptr, block(2, 4096), {});
    front.reset();
}

// A full ring behind a worker held up at the position hand-off: the destructor asks the worker to
// end, the worker checks between chunks, and the destructor waits for it rather than killing it.
TEST(MiniProcessorThreadTest, DestructionWithAFullRingWaitsForTheWorkerToEnd)
{
    std::ostringstream log;
    std::ostream* const previous = Velmo::Core::logStream;
    Velmo::Core::logStream = &log;

    auto front = std::make_unique<MiniProcessor>();
    front->prepare(48000.0, 4096);
    const auto engine = front->getEngine();
    {
        const AnalysisTesting::PositionHolder held(*front);
        for (int i = 0; i < 40; ++i)
            front->process(nullptr, block(2, 4096), {});
        EXPECT_EQ(front->getFramesQueued(), MiniProcessor::k_ringFrames);
        front->requestStop();
    }
    // With 4096 chunks queued the worker ends after at most the one it was on.
    front.reset();
    EXPECT_LE(engine->getPhaseCorrelation()->getStepsWritten(), 32u);
    EXPECT_TRUE(engine->isPrepared());

    Velmo::Core::logStream = previous;
    EXPECT_EQ(log.str(), "");
}

TEST(MiniProcessorThreadTest, DestructionWhileIdleEnds)
{
    for (int i = 0; i < 5; ++i)
    {
        MiniProcessor front;
        if (i % 2 == 0)
            front.prepare(48000.0, 64);
    }
    SUCCEED();
}
} // namespace
