// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/FreshPages.h"

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

namespace Tolvane::Algos
{
// Zero-filled memory straight from the system from a page on: the system hands out its pages as
// they are first written, so a line that never runs, or runs short, costs no resident memory for
// the rest. Smaller blocks come zeroed from the heap.
class ZeroedBlock
{
public:
    // From this size on (a page on the usual systems) the block comes straight from the system.
    static constexpr std::size_t k_systemBytes = Velmo::Core::k_freshPagesFromSystemBytes;

    ZeroedBlock() = default;
    ZeroedBlock(ZeroedBlock&& other) noexcept { swap(other); }
    ZeroedBlock& operator=(ZeroedBlock&& other) noexcept
    {
        ZeroedBlock moved(std::move(other));
        swap(moved);
        return *this;
    }
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;
    ~ZeroedBlock() { release(); }

    // Replaces the block by bytes of zeros; throws std::bad_alloc when there is no room.
    void allocate(std::size_t bytes);
    void release() noexcept;

    void* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_bytes; }
    bool isFromSystem() const noexcept { return m_bytes >= k_systemBytes; }

private:
    void swap(ZeroedBlock& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_bytes, other.m_bytes);
    }

    void* m_data = nullptr;
    std::size_t m_bytes = 0;
};

void zeroBytes(void* data, std::size_t bytes) noexcept;
void copyBytes(void* to, const void* from, std::size_t bytes) noexcept;

// An array of zeros that remembers whether it may have been written since it was last zero, so
// that emptying one never written touches none of its pages. Writers that go through data() or
// operator[] say so with noteWritten().
template <typename T>
class ZeroedArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the array holds plain values whose zero bytes are their zero");

public:
    ZeroedArray() = default;
    ZeroedArray(ZeroedArray&&) noexcept = default;
    ZeroedArray& operator=(ZeroedArray&&) noexcept = default;
    // A copy holds the same values in a block of its own.
    ZeroedArray(const ZeroedArray& other) { *this = other; }
    ZeroedArray& operator=(const ZeroedArray& other)
    {
        if (this == &other)
            return *this;
        m_block.allocate(other.m_count * sizeof(T));
        m_count = other.m_count;
        m_written = other.m_written;
        if (m_written)
            copyBytes(data(), other.data(), m_count * sizeof(T));
        return *this;
    }
    ~ZeroedArray() = default;

    // count zeros; the old values go. A size kept, and nothing written since the last zeros,
    // keeps the block it has.
    void assign(std::size_t count)
    {
        if (count == m_count && !m_written)
            return;
        m_block.allocate(count * sizeof(T));
        m_count = count;
        m_written = false;
    }

    // Every value back to zero; nothing to do when nothing was written since the last time.
    void zero() noexcept;

    void noteWritten() noexcept { m_written = true; }
    bool mayHoldValues() const noexcept { return m_written; }

    T* data() noexcept { return static_cast<T*>(m_block.data()); }
    const T* data() const noexcept { return static_cast<const T*>(m_block.data()); }
    std::size_t size() const noexcept { return m_count; }
    bool empty() const noexcept { return m_count == 0; }
    T& operator[](std::size_t index) noexcept { return data()[index]; }
    const T& operator[](std::size_t index) const noexcept { return data()[index]; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + m_count; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + m_count; }
    std::span<const T> values() const noexcept { return {data(), m_count}; }
    std::size_t bytes() const noexcept { return m_block.size(); }

private:
    ZeroedBlock m_block;
    std::size_t m_count = 0;
    bool m_written = false;
};

template <typename T>
void ZeroedArray<T>::zero() noexcept
{
    if (!m_written)
        return;
    zeroBytes(data(), m_count * sizeof(T));
    m_written = false;
}
} // namespace Tolvane::Algos
