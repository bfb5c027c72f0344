// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/Model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{
using ondrel::Model;

// Pins down how the ring-buffer models behave: writes append steps and wrap at the end of the
// storage, and reads hand back what has come in since the previous read, oldest first. Most tests
// use a small Model<int> filled with consecutive integers, so a value tells when it was written.
// This helper flattens a view into a vector for comparison, and counting() makes the runs to
// write. Metering, ModelCopy and the concrete models are checked for their own storage sizes and
// read rules.
std::vector<int> valuesOf(const ondrel::ModelView<int>& view)
{
    return std::vector<int>(view.values.begin(), view.values.end());
}

std::vector<int> counting(int first, int count)
{
    std::vector<int> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), first);
    return values;
}

TEST(ModelTest, MeteringHoldsOnlyTheLastValue)
{
    ondrel::Metering metering;
    for (int i = 1; i <= 100; ++i)
    {
        const ondrel::MeteringValue value{static_cast<float>(i), 0.5f};
        // With storage for a single step, every write ends back at the start, so the returned
        // fraction stays at 0.
        EXPECT_EQ(metering.write(std::span(&value, 1)), 0.0f);
    }
    const auto latest = metering.getLatest();
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest.front().peak, 100.0f);
    const auto view = metering.read();
    ASSERT_EQ(view.values.size(), 1u);
    EXPECT_EQ(view.values[0].peak, 100.0f);
}

TEST(ModelTest, WriteWrapsAtTheEndOfTheStorage)
{
    Model<int> model(4, 1);
    model.write(std::vector<int>{1, 2});
    // Steps 2, 3 and 0 take the values 3, 4 and 5, which leaves the write index at 1; the return
    // value is that index over the capacity, 1 / 4.
    EXPECT_EQ(model.write(std::vector<int>{3, 4, 5}), 0.25f);
    EXPECT_EQ(model.getWriteIndex(), 1u);
    EXPECT_EQ(model.getPreviousWriteStep(), 2u);
    EXPECT_EQ(model.getStep(0), std::vector<int>{5});
    EXPECT_EQ(model.getStep(3), std::vector<int>{4});
    EXPECT_EQ(model.getStepsWritten(), 5u);
}

TEST(ModelTest, WriteOfMoreThanTheCapacityKeepsTheNewest)
{
    Model<int> model(4, 1);
    // Takes the initial reset, so that the next read is about the write alone.
    model.read();
    model.write(counting(1, 10));
    const auto view = model.read();
    EXPECT_EQ(valuesOf(view), (std::vector<int>{7, 8, 9, 10}));
    EXPECT_TRUE(view.overrun);
}

TEST(ModelTest, FirstReadReportsTheResetThenNothingNew)
{
    Model<int> model(4, 2);
    const auto first = model.read();
    EXPECT_TRUE(first.reset);
    EXPECT_FALSE(first.hasFirstBlock);
    const auto second = model.read();
    EXPECT_FALSE(second.reset);
    EXPECT_FALSE(second.hasFirstBlock);
    EXPECT_FALSE(second.hasSecondBlock);
}

// Writes after a read, and what the next read must show: the values since the read, oldest
// first, or the newest whole ring when the writer lapped the reader.
struct ReadCase
{
    const char* name;
    int before;
    std::vector<int> writes;
    bool overrun;
    std::vector<int> values;
    bool twoBlocks;
};

TEST(ModelTest, ReadsShowWhatWasWrittenSinceTheLastRead)
{
    // An overrun needs more new values than the four the ring holds. Four after one is a full lap
    // and loses nothing, though the write index is back where the reader stopped; five after one
    // drops the 2 and yields 3 to 6.
    const ReadCase cases[] = {
        {"inside the ring", 1, {2}, false, {2, 3}, false},
        {"wrapping", 3, {2}, false, {4, 5}, true},
        {"a whole lap", 1, {4}, false, {2, 3, 4, 5}, true},
        {"a wrapping write past the reader", 1, {2, 3}, true, {3, 4, 5, 6}, true},
        {"a lap spread over several writes", 2, {3, 1, 1}, true, {4, 5, 6, 7}, true},
        {"passing the reader without wrapping", 0, {3, 3}, true, {3, 4, 5, 6}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Model<int> model(4, 1);
        int next = 1;
        model.write(counting(next, c.before));
        next += c.before;
        model.read();
        for (const int count : c.writes)
        {
            model.write(counting(next, count));
            next += count;
        }
        EXPECT_EQ(model.hasOverrun(), c.overrun);
        const auto view = model.read();
        EXPECT_EQ(view.overrun, c.overrun);
        EXPECT_EQ(valuesOf(view), c.values);
        EXPECT_EQ(view.hasSecondBlock, c.twoBlocks);
        EXPECT_EQ(view.first.steps + (view.hasSecondBlock ? view.second.steps : 0), c.values.size());
        EXPECT_FALSE(model.read().hasFirstBlock);
    }
}

TEST(ModelTest, ViewsAreTheReadersOwnCopy)
{
    Model<int> model(4, 1);
    model.read();
    model.write(std::vector<int>{1, 2});
    const auto view = model.read();
    // Overwrites the whole ring; a view pointing into the storage would now show sevens.
    model.write(std::vector<int>{7, 7, 7, 7});
    EXPECT_EQ(valuesOf(view), (std::vector<int>{1, 2}));
    EXPECT_EQ(view.first.values[1], 2);
}

TEST(ModelTest, RewindSetsTheWriteIndexFromAFraction)
{
    Model<int> model(10, 3);
    model.write(counting(1, 9));
    // Fractions outside 0 to 1 are ignored, not clamped: the index stays at 9. Inside the range,
    // 0.5 of the 30 stored values gives 15, which is step 5, and the read index follows.
    model.rewind(1.5f);
    EXPECT_EQ(model.getWriteIndex(), 9u);
    model.rewind(-0.1f);
    EXPECT_EQ(model.getWriteIndex(), 9u);
    model.rewind(0.5f);
    EXPECT_EQ(model.getWriteIndex(), 15u);
    EXPECT_EQ(model.getStepsWritten(), 5u);
    EXPECT_EQ(model.getReadIndex(), 15u);
    model.rewind(0.0f);
    EXPECT_EQ(model.getWriteIndex(), 0u);
    // Rewinding moves the indices and leaves the stored values in place.
    EXPECT_EQ(model.getStep(1), (std::vector<int>{4, 5, 6}));
}

TEST(ModelTest, CopyReadsTheWholeStorageAndKeepsTheFlags)
{
    ondrel::ModelCopy<int> model(3, 2);
    model.write(counting(1, 4));
    const auto view = model.read();
    EXPECT_EQ(valuesOf(view), (std::vector<int>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(view.first.steps, 3u);
    EXPECT_EQ(model.getReadIndex(), 0u);
    // The qualified call runs the base read, which still finds the reset: the copying read neither
    // clears it nor moves the read index.
    EXPECT_TRUE(model.Model<int>::read().reset);
    model.clear();
    EXPECT_EQ(valuesOf(model.read()), (std::vector<int>{1, 2, 3, 4, 0, 0}));
}

TEST(ModelTest, PositionIsNeverNegativeAndLatchedByWrites)
{
    Model<int> model(4, 1);
    model.setPosition(-3.0f);
    EXPECT_EQ(model.getPosition(), 0.0f);
    model.setPosition(2.5f);
    model.write(std::vector<int>{1});
    model.setPosition(3.0f);
    EXPECT_EQ(model.getPositionAtLastWrite(), 2.5f);
}

TEST(ModelTest, ConcreteModelsHaveTheirGeometry)
{
    EXPECT_EQ(ondrel::PhaseCorrelation(48000.0f).getLength(), 2400u);
    const ondrel::Waveform waveform(96000, 4);
    EXPECT_EQ(waveform.getLength(), 24000u);
    EXPECT_EQ(waveform.getWidth(), 1u);
    const ondrel::Spectrum spectrum(129, 93.75f, 24000.0f);
    EXPECT_EQ(spectrum.getCapacity(), 129u);
}
} // namespace
