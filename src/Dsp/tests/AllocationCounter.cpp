/*
 * Replaces malloc, calloc and realloc with versions that note the call and forward it to glibc's
 * own entry points. While at least one AllocationCounter exists, armed is above zero and noted
 * calls add to a shared total. Constructing another counter sets that total back to zero for all
 * of them.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

namespace
{
std::atomic<int> armed{0};
std::atomic<std::size_t> allocations{0};

void noteAllocation()
{
    if (armed.load(std::memory_order_relaxed) > 0)
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" void* malloc(std::size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc(pointer, size);
}

AllocationCounter::AllocationCounter()
{
    allocations.store(0);
    armed.fetch_add(1);
}

AllocationCounter::~AllocationCounter()
{
    armed.fetch_sub(1);
}

std::size_t AllocationCounter::getCount() const
{
    return allocations.load();
}
