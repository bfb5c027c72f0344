// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/SampleRing.h"

#include "Core/Log.h"

#include <algorithm>

namespace ondrel
{
namespace
{
// An exception from building the line is swallowed: this function and its callers are noexcept, so
// letting it out would end the program. A lost warning changes no count or sample.
void warn(const char* what, std::size_t asked, std::size_t available) noexcept
{
    try
    {
        Velmo::Core::LogLine line;
        // Capped before the cast, so a count above 2147483647 prints as that and not as a negative
        // number.
        line << "SampleRing: " << what << " " << static_cast<std::int32_t>(std::min<std::size_t>(asked, 0x7fffffff))
             << " samples, only " << static_cast<std::int32_t>(std::min<std::size_t>(available, 0x7fffffff))
             << " available";
    }
    catch (...)
    {
    }
}
} // namespace

SampleRing::SampleRing(std::size_t capacity, std::size_t initialRoom)
    : m_storage(std::min(capacity, initialRoom)), m_capacity(capacity)
{
}

std::size_t SampleRing::makeRoom(std::size_t count) noexcept
{
    // Capping the request at the free capacity keeps needed at or below m_capacity, however large
    // count is.
    const std::size_t needed = m_count + std::min(count, getWriteSpace());
    if (needed > m_storage.size())
    {
        try
        {
            // At least doubles, so a run of small writes copies rarely: room 3 with 3 held and 2
            // more asked gives max(5, 6) = 6, or the capacity if less. If the allocation throws,
            // the members are still untouched.
            std::vector<float> grown(std::min(m_capacity, std::max(needed, 2 * m_storage.size())));
            // Reads through the old storage and m_readIndex, so it runs before either changes; the
            // oldest sample lands at 0.
            copyOut(std::span<float>(grown.data(), m_count));
            m_storage = std::move(grown);
            m_readIndex = 0;
        }
        catch (...)
        {
        }
    }
    return m_storage.size() - m_count;
}

std::size_t SampleRing::admit(std::size_t count) noexcept
{
    const std::size_t fits = std::min(count, makeRoom(count));
    if (fits < count)
        warn("cannot write", count, std::min(getWriteSpace(), fits));
    return fits;
}

std::size_t SampleRing::write(std::span<const float> samples) noexcept
{
    // Comes before the index is worked out, because growing changes both the storage size and
    // m_readIndex.
    const std::size_t count = admit(samples.size());
    const std::size_t room = m_storage.size();
    // The divisor of at least 1 is for a ring without storage, where count is 0 and the loop does
    // not run.
    std::size_t index = (m_readIndex + m_count) % std::max<std::size_t>(room, 1);
    for (std::size_t i = 0; i < count; ++i)
    {
        m_storage[index] = samples[i];
        index = index + 1 == room ? 0 : index + 1;
    }
    m_count += count;
    return count;
}

std::size_t SampleRing::writeZeros(std::size_t count) noexcept
{
    const std::size_t written = admit(count);
    const std::size_t room = m_storage.size();
    std::size_t index = (m_readIndex + m_count) % std::max<std::size_t>(room, 1);
    for (std::size_t i = 0; i < written; ++i)
    {
        m_storage[index] = 0.0f;
        index = index + 1 == room ? 0 : index + 1;
    }
    m_count += written;
    return written;
}

std::size_t SampleRing::copyOut(std::span<float> destination) const noexcept
{
    const std::size_t count = std::min(destination.size(), m_count);
    // Up to two pieces: with room 8, m_readIndex 6 and 5 samples to copy, 2 come from the end and
    // 3 from the front.
    const std::size_t toEnd = std::min(count, m_storage.size() - m_readIndex);
    std::copy_n(m_storage.begin() + static_cast<std::ptrdiff_t>(m_readIndex), toEnd, destination.begin());
    std::copy_n(m_storage.begin(), count - toEnd, destination.begin() + static_cast<std::ptrdiff_t>(toEnd));
    return count;
}

std::size_t SampleRing::peek(std::span<float> destination) const noexcept
{
    if (destination.size() > m_count)
        warn("cannot read", destination.size(), m_count);
    return copyOut(destination);
}

std::size_t SampleRing::read(std::span<float> destination) noexcept
{
    const std::size_t count = peek(destination);
    m_readIndex = (m_readIndex + count) % std::max<std::size_t>(m_storage.size(), 1);
    m_count -= count;
    return count;
}

std::size_t SampleRing::skip(std::size_t count) noexcept
{
    if (count > m_count)
        warn("cannot skip", count, m_count);
    const std::size_t skipped = std::min(count, m_count);
    m_readIndex = (m_readIndex + skipped) % std::max<std::size_t>(m_storage.size(), 1);
    m_count -= skipped;
    return skipped;
}

void SampleRing::reset() noexcept
{
    // The storage keeps its size, so a ring that has grown does not have to grow again to the same
    // room.
    m_readIndex = 0;
    m_count = 0;
}
} // namespace ondrel
