// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/MiniProcessor.h"

#include "AllocationCounter.h"
#include "AnalysisTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace ondrel;
using AnalysisTesting::block;
using AnalysisTesting::eventually;

// These tests cover the path from host blocks to the engine. process queues a block's frames in a
// ring and returns, while a worker thread takes them out in chunks of 32 and runs the engine on
// them, together with the host's tempo, time signature and position. Results therefore arrive
// later, and a test waits with eventually for a chunk count before it reads the engine. Holding a
// PositionHolder stalls the worker at the position hand-off, which makes contention and a full
// ring repeatable.
TEST(MiniProcessorTest, ProcessAllocatesNothingForAnyBlock)
{
    MiniProcessor front;
    ASSERT_TRUE(front.prepare(48000.0, 512));
    AnalysisTesting::FakePlayHead playHead;
    playHead.position.setBpm(128.0);
    playHead.position.setPpqPosition(3.0);
    const juce::MidiBuffer midi;
    for (const int channels : {1, 2})
        for (const int frames : {1, 31, 32, 33, 128, 4096, 8192})
        {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames");
            // Made before counting starts, as the buffer itself allocates.
            const auto buffer = block(channels, frames);
            AllocationCounter::start();
            front.process(&playHead, buffer, midi);
            front.process(nullptr, buffer, midi);
            EXPECT_EQ(AllocationCounter::stop(), 0u);
        }
}

TEST(MiniProcessorTest, FramesReachTheEngineInChunksOf32)
{
    MiniProcessor front;
    front.prepare(48000.0, 128);
    front.process(nullptr, block(2, 100), {});
    // 100 frames are three chunks of 32 with 4 left over, which stay queued until later blocks
    // complete a chunk.
    ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == 3; }));
    EXPECT_EQ(front.getFramesQueued(), 4u);
    EXPECT_EQ(front.getEngine()->getPhaseCorrelation()->getStepsWritten(), 96u);

    // An empty block leaves both the queue and the channel count as they were.
    front.process(nullptr, block(2, 0), {});
    EXPECT_EQ(front.getFramesQueued(), 4u);
    EXPECT_EQ(front.getChannelCount(), 2);
}

TEST(MiniProcessorTest, AMonoBlockReachesTheEngineAsTwoEqualChannels)
{
    MiniProcessor front;
    front.prepare(48000.0, 512);
    front.process(nullptr, block(1, 512, 0.3f), {});
    // 512 / 32 = 16 chunks.
    ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == 16; }));
    const auto latest = front.getEngine()->getPhaseCorrelation()->getLatest()[0];
    EXPECT_EQ(latest.left, 0.3f);
    EXPECT_EQ(latest.right, 0.3f);
    EXPECT_NEAR(latest.correlation, 1.0f, 0.01f);
}

TEST(MiniProcessorTest, ChunkPositions)
{
    // Infinity as the loop end means no loop, so the position passes through unchanged.
    const double noLoop = std::numeric_limits<double>::infinity();
    struct Case
    {
        double ppq;
        double loopEnd;
        double position;
    };
    // Positions wrap at the loop end: 17.5 becomes 1.5 and 32 becomes 0 for an end of 16. Negative
    // and NaN positions give 0 and are not wrapped, so -3 does not become 13. A loop end of 0
    // counts as no loop and leaves 8 alone.
    const Case cases[] = {
        {17.5, 16.0, 1.5}, {12.25, noLoop, 12.25},    {-2.0, noLoop, 0.0}, {-3.0, 16.0, 0.0},
        {8.0, 0.0, 8.0},   {std::nan(""), 16.0, 0.0}, {32.0, 16.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MiniProcessor::getChunkPosition(c.ppq, c.loopEnd), c.position) << c.ppq << " " << c.loopEnd;
}

TEST(MiniProcessorTest, TheHostsLoopedPositionReachesTheModels)
{
    MiniProcessor front;
    front.prepare(48000.0, 64);
    AnalysisTesting::FakePlayHead playHead;
    playHead.position.setIsPlaying(true);
    playHead.position.setIsLooping(true);
    playHead.position.setLoopPoints(juce::AudioPlayHead::LoopPoints{8.0, 16.0});
    playHead.position.setPpqPosition(17.5);
    front.process(&playHead, block(2, 64), {});
    ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == 2; }));
    EXPECT_TRUE(front.hasPosition());
    // 17.5 less the loop end of 16. The loop start of 8 is not added.
    EXPECT_EQ(front.getEngine()->getWaveform()->getPosition(), 1.5f);
}

// Each chunk takes the host position of the block its last frame came in, whatever the blocks'
// lengths, also once the ring has wrapped.
TEST(MiniProcessorTest, EachChunkTakesThePositionOfItsLastFrame)
{
    MiniProcessor front;
    front.prepare(48000.0, 512);
    AnalysisTesting::FakePlayHead playHead;
    playHead.position.setIsPlaying(true);
    // Sets the position before the call, so all frames of the block belong to it.
    const auto feed = [&](int frames, double ppq)
    {
        playHead.position.setPpqPosition(ppq);
        front.process(&playHead, block(2, frames), {});
    };
    const auto position = [&] { return front.getEngine()->getWaveform()->getPosition(); };
    // The first chunk starts the playing state, which the positions then follow.
    feed(32, 0.5);
    ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == 1; }));
    // These two blocks bring frames 32 to 51 and 52 to 71. The second chunk ends at frame 63,
    // which came with position 2.
    feed(20, 1.0);
    feed(20, 2.0);
    ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == 2; }));
    EXPECT_EQ(position(), 2.0f);
    // Frames 72 to 101. The third chunk ends at frame 95, inside this block.
    feed(30, 3.0);
    ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == 3; }));
    EXPECT_EQ(position(), 3.0f);
    // Frame 102 alone, then frames 103 to 127 in the next block. The fourth chunk ends at 127, so
    // position 4 is never a chunk's last.
    feed(1, 4.0);
    feed(25, 5.0);
    ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == 4; }));
    EXPECT_EQ(position(), 5.0f);

    // Past the ring's end in blocks of 1000 frames, each at a position of its own.
    std::uint64_t frames = 128;
    for (int b = 0; frames < MiniProcessor::k_ringFrames + 5000; ++b)
    {
        feed(1000, 10.0 + b);
        frames += 1000;
        // Letting the worker catch up after each block keeps the ring from filling, which the zero
        // dropped frames at the end depend on.
        ASSERT_TRUE(eventually([&] { return front.getFramesQueued() < 32u; }));
        // The last frame of the newest whole chunk. For 2128 frames that is 66 * 32 - 1 = 2111,
        // and (2111 - 128) / 1000 = 1 picks the second block, at position 11.
        const std::uint64_t lastEnd = frames / 32 * 32 - 1;
        // Frames 128 on came in these blocks, 1000 each.
        const auto expected = lastEnd < 128 ? 5.0 : 10.0 + static_cast<double>((lastEnd - 128) / 1000);
        ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == frames / 32; }));
        ASSERT_EQ(position(), static_cast<float>(expected)) << "block " << b;
    }
    EXPECT_EQ(front.getDroppedFrames(), 0u);
}

TEST(MiniProcessorTest, ProcessReturnsWhileTheWorkerHoldsThePosition)
{
    MiniProcessor front;
    front.prepare(48000.0, 64);
    AnalysisTesting::FakePlayHead playHead;
    playHead.position.setBpm(90.0);
    playHead.position.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 4});
    const auto buffer = block(2, 64);
    {
        // While this is held, process must skip the hand-off instead of waiting for it, or the two
        // calls below would never return.
        const AnalysisTesting::PositionHolder held(front);
        front.process(&playHead, buffer, {});
        front.process(&playHead, buffer, {});
    }
    // Neither skipped hand-off left a tempo behind, so the engine still has 120.
    EXPECT_EQ(front.getEngine()->getParameter<float>(ProcessorParameters::TempoId), 120.0f);
    // The position goes over with a later block.
    ASSERT_TRUE(eventually(
        [&]
        {
            // Every attempt sends another block, because a position travels only with a call to
            // process.
            front.process(&playHead, buffer, {});
            return front.getEngine()->getParameter<int>(ProcessorParameters::NumeratorId) == 3;
        }));
    // Read without a wait of its own, so the tempo must be in place by the time the numerator is.
    EXPECT_EQ(front.getEngine()->getParameter<float>(ProcessorParameters::TempoId), 90.0f);
}

TEST(MiniProcessorTest, TempoChangesLeaveTheModelsFilling)
{
    MiniProcessor front;
    front.prepare(48000.0, 32);
    AnalysisTesting::FakePlayHead playHead;
    const auto buffer = block(2, 32);
    for (int i = 0; i < 1000; ++i)
    {
        playHead.position.setBpm(120.0 + i * 0.05);
        front.process(&playHead, buffer, {});
        // A pause after every 100 blocks lets the worker empty the ring, so no frames are dropped
        // and the totals below come out exactly.
        if (i % 100 == 99)
        {
            ASSERT_TRUE(eventually([&] { return front.getFramesQueued() == 0; }));
        }
    }
    ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == 1000; }));
    EXPECT_EQ(front.getEngine()->getBuildCount(), 1);
    EXPECT_EQ(front.getEngine()->getPhaseCorrelation()->getStepsWritten(), 32000u);
    // Only a rise is asked for, as a hand-off may be skipped when the worker is busy and the very
    // last tempo need not have arrived.
    EXPECT_GT(front.getEngine()->getParameter<float>(ProcessorParameters::TempoId), 120.0f);
}

TEST(MiniProcessorTest, AHostWithoutTempoLeavesTheTempoAsItWas)
{
    MiniProcessor front;
    front.prepare(48000.0, 64);
    AnalysisTesting::FakePlayHead playHead;
    // A tempo of 0 is one the engine refuses, so it keeps its 120.
    playHead.position.setBpm(0.0);
    front.process(&playHead, block(2, 64), {});
    AnalysisTesting::FakePlayHead silentHost;
    silentHost.hasPosition = false;
    front.process(&silentHost, block(2, 64), {});
    // Both blocks are analysed all the same, two chunks each: a missing position does not stop the
    // audio.
    ASSERT_TRUE(eventually([&] { return front.getChunksAnalysed() == 4; }));
    EXPECT_FALSE(front.hasPosition());
    EXPECT_EQ(front.getEngine()->getParameter<float>(ProcessorParameters::TempoId), 120.0f);
}

TEST(MiniProcessorTest, AFullRingDropsTheRestOfTheBlockAndCountsIt)
{
    MiniProcessor front;
    // The worker stops at the position hand-off, so nothing drains while it is held.
    const auto buffer = block(2, 8192);
    {
        const AnalysisTesting::PositionHolder held(front);
        // 21 blocks of 8192 are 172032 frames, more than the ring holds.
        for (int i = 0; i < 21; ++i)
            front.process(nullptr, buffer, {});
        EXPECT_LE(front.getFramesQueued(), MiniProcessor::k_ringFrames);
        EXPECT_GT(front.getDroppedFrames(), 0u);
        // Every frame passed in is queued, dropped or analysed, so the three counts add up to the
        // total.
        EXPECT_EQ(front.getFramesQueued() + front.getDroppedFrames() + 32 * front.getChunksAnalysed(), 21u * 8192u);
    }
}

TEST(MiniProcessorTest, PrepareRefusesRatesTheEngineCannotMeasureAt)
{
    MiniProcessor front;
    EXPECT_FALSE(front.prepare(0.0, 512));
    EXPECT_FALSE(front.prepare(std::nan(""), 512));
    // A valid number, but too low for the engine to build its models. The refusals must not keep
    // the next prepare from succeeding.
    EXPECT_FALSE(front.prepare(10.0, 512));
    EXPECT_TRUE(front.prepare(44100.0, 512));
    EXPECT_EQ(front.getSampleRate(), 44100.0);
    EXPECT_EQ(front.getBlockSize(), 512);
}
} // namespace
