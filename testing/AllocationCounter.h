// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// Counts heap allocations (operator new and the malloc family) made by the calling thread between
// start and stop, to show that the audio-thread path allocates nothing, and can stall one. Other
// threads are not counted. Under AddressSanitizer or ThreadSanitizer nothing is replaced and the
// count stays 0: the sanitizer owns every allocation function, and the ordinary build counts for
// real.
namespace AllocationCounter
{
void start();
std::size_t stop();

// Calls stall(context) on the calling thread at its next allocation, once, before the memory is
// handed out: an allocator as slow as stall makes it, to show who waits for it. False, arranging
// nothing, where the allocation functions are not replaced.
bool stallNextAllocation(void (*stall)(void*), void* context);

// Counts while alive.
class Scope
{
public:
    Scope() { start(); }
    ~Scope() { stop(); }

    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    std::size_t getCount() const;
};
} // namespace AllocationCounter
