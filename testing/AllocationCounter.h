#pragma once

#include <cstddef>

// Counts heap allocations (operator new and malloc) made by the calling thread between start
// and stop, to show that the audio-thread path allocates nothing.
namespace AllocationCounter
{
void start();
size_t stop();
} // namespace AllocationCounter
