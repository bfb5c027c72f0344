// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/ThiranLine.h"
#include "Dsp/Algos/ZeroedArray.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

using Tolvane::Algos::ThiranLine;
using Tolvane::Algos::ZeroedArray;

namespace
{
#if defined(__linux__)
// Pages of [data, data + bytes) that the system has given memory to.
std::size_t residentPages(const void* data, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(data) / page * page;
    const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) / page * page;
    std::vector<unsigned char> resident((last - first) / page);
    if (mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0)
        return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>(
        std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}
#endif
} // namespace

// Zeros that were never written read as zeros, and emptying them touches nothing; written
// values go back to zero; a copy holds its own values.
TEST(ZeroedArray, HoldsZerosUntilWrittenAndEmptiesWhatWasWritten)
{
    for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{100000}})
    {
        ZeroedArray<float> array;
        array.assign(count);
        ASSERT_EQ(array.size(), count);
        EXPECT_FALSE(array.mayHoldValues());
        EXPECT_TRUE(
            std::all_of(array.begin(), array.end(), [](float x) { return std::bit_cast<std::uint32_t>(x) == 0; }));
        if (count == 0)
            continue;
        array[count - 1] = -0.0f;
        array[0] = 2.5f;
        array.noteWritten();
        const ZeroedArray<float> copy = array;
        EXPECT_EQ(copy[0], 2.5f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(copy[count - 1]), 0x80000000u);
        array.zero();
        EXPECT_FALSE(array.mayHoldValues());
        EXPECT_TRUE(
            std::all_of(array.begin(), array.end(), [](float x) { return std::bit_cast<std::uint32_t>(x) == 0; }));
        EXPECT_EQ(copy[0], 2.5f);
    }
}

#if defined(__linux__)
// A large array takes memory only for the pages written, however often it is emptied unwritten
// or sized again.
TEST(ZeroedArray, LargeArraysTakeMemoryOnlyWhereWritten)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    ZeroedArray<float> array;
    const std::size_t count = 64 * page;
    array.assign(count);
    EXPECT_EQ(residentPages(array.data(), array.bytes()), 0u);
    array.zero();
    array.assign(count);
    EXPECT_EQ(residentPages(array.data(), array.bytes()), 0u);
    array[5 * page] = 1.0f;
    array.noteWritten();
    EXPECT_EQ(residentPages(array.data(), array.bytes()), 1u);
    // Sized again after a write, it starts over on fresh pages.
    array.assign(count);
    EXPECT_EQ(residentPages(array.data(), array.bytes()), 0u);
    EXPECT_EQ(array[5 * page], 0.0f);
}
#endif

// Every sample the line gives has the bits of the framework's Thiran line given the same pushes
// and pops: whole, fractional, zero, kept, negative and too long delays, lines of every length
// the framework rounds up, and values that are not numbers.
TEST(ThiranLine, GivesTheFrameworksThiranLineSampleForSample)
{
    using Reference = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran>;
    for (const int maxDelay : {0, 2, 3, 17, 4800})
    {
        Reference reference;
        reference.setMaximumDelayInSamples(maxDelay);
        reference.prepare({48000.0, 512, 1});
        ThiranLine line;
        line.setMaximumDelayInSamples(maxDelay);
        ASSERT_EQ(line.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples());

        std::mt19937 random(static_cast<std::uint32_t>(maxDelay) + 11u);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::uniform_int_distribution<int> kind(0, 9);
        const auto longest = static_cast<float>(line.getMaximumDelayInSamples());
        std::uniform_real_distribution<float> anyDelay(0.0f, longest + 3.0f);
        for (int n = 0; n < 20000; ++n)
        {
            float x = sample(random);
            if (n % 997 == 0)
                x = std::numeric_limits<float>::infinity();
            else if (n % 1999 == 0)
                x = std::numeric_limits<float>::quiet_NaN();
            else if (n % 89 == 0)
                x = -0.0f;
            line.pushSample(x);
            reference.pushSample(0, x);

            float delay = -1.0f;
            switch (kind(random))
            {
                case 0:
                    delay = anyDelay(random);
                    break;
                case 1:
                    delay = 0.0f;
                    break;
                case 2:
                    delay = -3.0f;
                    break;
                case 3:
                case 4:
                    delay = std::floor(anyDelay(random));
                    break;
                default:
                    break;
            }
            // The framework asserts on delays outside its line in debug builds; both clamp them.
            if (delay > longest)
                delay = longest;
            const float expected = reference.popSample(0, delay);
            const float given = line.popSample(delay);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(given), std::bit_cast<std::uint32_t>(expected))
                << "line of " << maxDelay << ", sample " << n << ", delay " << delay;
            if (n == 12000)
            {
                reference.reset();
                line.reset();
            }
        }
    }
}
