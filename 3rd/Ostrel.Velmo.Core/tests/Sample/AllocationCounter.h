#pragma once

#include <cstddef>

namespace Velmo::Core::Testing
{
// Counts heap allocations (operator new and the malloc family) made by the calling thread while
// a scope is alive; other threads are not counted.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;

    std::size_t getCount() const;
};
} // namespace Velmo::Core::Testing
