// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/SampleAudioCache.h"

#include <gtest/gtest.h>

#include <memory>

using Velmo::Core::Sample::SampleAudioCache;

namespace
{
constexpr double k_cacheRate = 48000.0;

// Stereo audio of that many kibibytes.
SampleAudioCache::Entry cachedEntryOf(int kibibytes, double rate = k_cacheRate)
{
    // A frame takes 8 bytes, two channels of 4-byte floats, so 30 KiB are 3840 frames.
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, kibibytes * 1024 / 8);
    audio->clear();
    // Braced values are evaluated from left to right, so the length is read before the pointer is
    // moved away.
    return {2, rate, {rate, audio->getNumSamples(), 2, 120.0, 0.0f}, std::move(audio)};
}
} // namespace

TEST(SampleAudioCache, KeepsWithinItsLimitAndLetsTheOldestGoFirst)
{
    // Four entries of 30 KiB would need 120 of the 100 KiB, so keeping the fourth drops owner 1
    // and leaves 90.
    SampleAudioCache cache(100 * 1024);
    for (std::uint64_t owner = 1; owner <= 4; ++owner)
        cache.keep(owner, cachedEntryOf(30));
    EXPECT_EQ(cache.getNumEntries(), 3u);
    EXPECT_EQ(cache.getBytes(), 90u * 1024);
    EXPECT_FALSE(cache.take(1, 2, k_cacheRate).has_value());
    for (std::uint64_t owner = 2; owner <= 4; ++owner)
        EXPECT_TRUE(cache.find(owner, 2, k_cacheRate).has_value()) << owner;

    // Kept again, the same owner's audio replaces its old entry and counts as the newest.
    cache.keep(2, cachedEntryOf(50));
    // Replacing 30 KiB by 50 gives 110, over the limit, so owner 3, now the oldest, goes: 50 + 30
    // = 80.
    EXPECT_EQ(cache.getNumEntries(), 2u);
    EXPECT_EQ(cache.getBytes(), 80u * 1024);
    EXPECT_FALSE(cache.find(3, 2, k_cacheRate).has_value());

    // Larger than the limit: not kept at all, and what it replaced is gone too.
    cache.keep(4, cachedEntryOf(101));
    EXPECT_EQ(cache.getNumEntries(), 1u);
    EXPECT_EQ(cache.getBytes(), 50u * 1024);

    // A lower limit takes effect at once, without waiting for the next keep.
    cache.setLimit(10 * 1024);
    EXPECT_EQ(cache.getNumEntries(), 0u);
    EXPECT_EQ(cache.getBytes(), 0u);
}

TEST(SampleAudioCache, GivesBackOnlyTheOwnersAudioInTheFormatAskedFor)
{
    SampleAudioCache cache;
    const auto entry = cachedEntryOf(4);
    cache.keep(7, entry);
    // Channel count, rate and owner must each match. A take that misses leaves the entry in place.
    EXPECT_FALSE(cache.take(7, 1, k_cacheRate).has_value());
    EXPECT_FALSE(cache.take(7, 2, 44100.0).has_value());
    EXPECT_FALSE(cache.take(8, 2, k_cacheRate).has_value());
    // find hands out the same shared buffer, not a copy, and keeps the entry; take below removes
    // it.
    EXPECT_EQ(cache.find(7, 2, k_cacheRate)->audio, entry.audio);
    EXPECT_EQ(cache.getNumEntries(), 1u);

    const auto taken = cache.take(7, 2, k_cacheRate);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->audio, entry.audio);
    EXPECT_EQ(taken->info.lengthInSamples, entry.info.lengthInSamples);
    EXPECT_EQ(cache.getNumEntries(), 0u);
    EXPECT_EQ(cache.getBytes(), 0u);

    cache.keep(7, entry);
    cache.forget(7);
    EXPECT_EQ(cache.getNumEntries(), 0u);
    // An entry without audio is not stored.
    cache.keep(9, {2, k_cacheRate, {}, nullptr});
    EXPECT_EQ(cache.getNumEntries(), 0u);
}
