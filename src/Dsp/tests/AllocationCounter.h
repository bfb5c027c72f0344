#pragma once

#include <cstddef>

// Counts heap allocations (malloc, calloc, realloc and every operator new built on them)
// made on any thread while armed.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t getCount() const;
};
