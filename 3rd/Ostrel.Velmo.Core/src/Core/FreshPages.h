// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Velmo::Core
{
// From this size on (a page on the usual systems) the bytes come straight from the system.
constexpr std::size_t k_freshPagesFromSystemBytes = 4096;

// Zero bytes straight from the system (from a page on; smaller blocks from the heap), and back;
// throws std::bad_alloc when there is no room.
void* allocateFreshPages(std::size_t bytes);
void releaseFreshPages(void* data, std::size_t bytes) noexcept;

// Slots of plain values on pages straight from the system, all zero bytes: the system hands its
// pages out as they are first written, so a ring sized for the worst case costs memory and time
// only for the part that is used, instead of being zeroed through at construction.
template <typename T>
class FreshPages
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the slots hold plain values, written before they are read");

public:
    FreshPages() = default;
    // count slots of zero bytes; throws std::bad_alloc when there is no room.
    explicit FreshPages(std::size_t count)
        : m_data(static_cast<T*>(allocateFreshPages(count * sizeof(T)))), m_count(count)
    {
    }
    FreshPages(FreshPages&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_count(std::exchange(other.m_count, 0))
    {
    }
    FreshPages& operator=(FreshPages&& other) noexcept
    {
        FreshPages moved(std::move(other));
        std::swap(m_data, moved.m_data);
        std::swap(m_count, moved.m_count);
        return *this;
    }
    FreshPages(const FreshPages&) = delete;
    FreshPages& operator=(const FreshPages&) = delete;
    ~FreshPages() { releaseFreshPages(m_data, m_count * sizeof(T)); }

    T& operator[](std::size_t index) noexcept { return m_data[index]; }
    const T& operator[](std::size_t index) const noexcept { return m_data[index]; }
    T* data() noexcept { return m_data; }
    const T* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_count; }

private:
    T* m_data = nullptr;
    std::size_t m_count = 0;
};
} // namespace Velmo::Core
