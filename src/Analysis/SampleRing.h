// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace ondrel
{
// A first-in first-out ring of floats of a fixed capacity, used by one thread. Asking for more
// than it holds (or pushing more than fits) does what it can and writes one warning line. Its
// storage starts at the room given and grows, on the writing thread, as far as the samples held
// need, never beyond the capacity: a ring that never fills takes no more than it uses.
class SampleRing
{
public:
    explicit SampleRing(std::size_t capacity) : SampleRing(capacity, capacity) {}
    SampleRing(std::size_t capacity, std::size_t initialRoom);

    std::size_t getCapacity() const noexcept { return m_capacity; }
    std::size_t getReadSpace() const noexcept { return m_count; }
    std::size_t getWriteSpace() const noexcept { return m_capacity - m_count; }
    // The samples the storage holds now.
    std::size_t getRoom() const noexcept { return m_storage.size(); }

    // Returns how many were appended.
    std::size_t write(std::span<const float> samples) noexcept;
    std::size_t writeZeros(std::size_t count) noexcept;
    // Copies the oldest samples without removing them; returns how many were copied.
    std::size_t peek(std::span<float> destination) const noexcept;
    // Copies and removes the oldest samples; returns how many.
    std::size_t read(std::span<float> destination) noexcept;
    // Removes the oldest samples; returns how many.
    std::size_t skip(std::size_t count) noexcept;
    void reset() noexcept;

private:
    std::size_t copyOut(std::span<float> destination) const noexcept;
    // Room for count more samples, as far as the capacity allows; how many more fit. Growing
    // keeps the samples held, oldest first; where the system has no room it stays as it is.
    std::size_t makeRoom(std::size_t count) noexcept;
    // How many of count samples go in: all that fit the capacity and the room, warning for the rest.
    std::size_t admit(std::size_t count) noexcept;

    std::vector<float> m_storage;
    std::size_t m_capacity;
    std::size_t m_readIndex = 0;
    std::size_t m_count = 0;
};
} // namespace ondrel
