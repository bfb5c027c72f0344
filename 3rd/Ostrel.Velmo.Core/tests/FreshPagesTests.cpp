// SPDX-License-Identifier: GPL-3.0-or-later
// Slots on fresh pages read as zeros and keep what is written; a large block takes no memory
// until it is written, and only the pages written.

#include "Core/FreshPages.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <vector>

namespace
{
using Velmo::Core::FreshPages;

struct Pair
{
    float left = 0.0f;
    float right = 0.0f;
};

TEST(FreshPages, SlotsStartAtZeroAndKeepWhatIsWritten)
{
    // Below a page, at a page and well above it.
    for (const std::size_t count : {std::size_t{1}, std::size_t{100}, std::size_t{512}, std::size_t{300000}})
    {
        SCOPED_TRACE(count);
        FreshPages<Pair> slots(count);
        ASSERT_EQ(slots.size(), count);
        ASSERT_NE(slots.data(), nullptr);
        EXPECT_EQ(slots[0].left, 0.0f);
        EXPECT_EQ(slots[count / 2].right, 0.0f);
        EXPECT_EQ(slots[count - 1].left, 0.0f);
        slots[count - 1] = {1.5f, -2.5f};
        EXPECT_EQ(slots[count - 1].left, 1.5f);
        EXPECT_EQ(slots[count - 1].right, -2.5f);
    }
}

TEST(FreshPages, MovingHandsTheSlotsOver)
{
    FreshPages<std::int64_t> from(2048);
    from[7] = 42;
    const auto* data = from.data();

    FreshPages<std::int64_t> to(std::move(from));
    EXPECT_EQ(to.data(), data);
    EXPECT_EQ(to[7], 42);
    EXPECT_EQ(from.size(), 0u);
    EXPECT_EQ(from.data(), nullptr);

    FreshPages<std::int64_t> other(3);
    other = std::move(to);
    EXPECT_EQ(other.data(), data);
    EXPECT_EQ(other.size(), 2048u);

    FreshPages<std::int64_t> none;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.data(), nullptr);
}

#if defined(__linux__)
// Pages of the block the system holds in memory.
std::size_t residentPages(const void* data, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    std::vector<unsigned char> resident((end - start + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, resident.data()) != 0)
        return resident.size() + 1;
    std::size_t count = 0;
    for (const auto flags : resident)
        count += (flags & 1u) != 0 ? 1 : 0;
    return count;
}

TEST(FreshPages, ALargeBlockTakesMemoryOnlyWhereWritten)
{
    constexpr std::size_t k_count = 131072;
    FreshPages<Pair> slots(k_count);
    const auto bytes = k_count * sizeof(Pair);
    EXPECT_EQ(residentPages(slots.data(), bytes), 0u);
    slots[10] = {1.0f, 1.0f};
    slots[k_count - 1] = {1.0f, 1.0f};
    EXPECT_EQ(residentPages(slots.data(), bytes), 2u);
}
#endif
} // namespace
