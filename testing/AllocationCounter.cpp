// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMO_COUNT_ALLOCATIONS 0
#else
#define VELMO_COUNT_ALLOCATIONS 1
#endif

#if VELMO_COUNT_ALLOCATIONS
// glibc's own implementations, behind the entry points this binary replaces.
extern "C"
{
    // The replacements below have to reach the allocator under these names: calling malloc from
    // inside the replaced malloc would recurse without end.
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* pointer, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void __libc_free(void* pointer);
}
#endif

namespace
{
// One set of counters for each thread, so no lock or atomic is needed, and a count or stall set up
// on one thread leaves the others alone.
thread_local bool t_counting = false;
thread_local std::size_t t_count = 0;
thread_local void (*t_stall)(void*) = nullptr;
thread_local void* t_stallContext = nullptr;

#if VELMO_COUNT_ALLOCATIONS
// A place for a debugger's breakpoint: every counted allocation passes here.
[[gnu::noinline]] void countAllocation()
{
    ++t_count;
}

// Runs before the memory is requested, so a request that then fails is counted too. Counting and
// stalling are independent: a stall fires even when no count is running.
void noteAllocation()
{
    if (t_counting)
        countAllocation();
    if (t_stall != nullptr)
    {
        // Cleared first: whatever the stall allocates passes straight through.
        const auto stall = t_stall;
        t_stall = nullptr;
        // Runs inside the caller's allocation. What the stall itself allocates is still counted
        // while a count is running.
        stall(t_stallContext);
    }
}

void* allocate(std::size_t size)
{
    noteAllocation();
    // Goes to __libc_malloc and not to malloc, which would count the same request twice. Size 0
    // becomes 1 because operator new must not return null.
    if (void* pointer = __libc_malloc(size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* pointer = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}
#endif
} // namespace

namespace AllocationCounter
{
void start()
{
    // There is one counter for each thread, so counts do not nest: a second start, or an inner
    // Scope, sets an outer count back to zero.
    t_count = 0;
    t_counting = true;
}

std::size_t stop()
{
    t_counting = false;
    // The value stays in t_count after the stop, until the next start on this thread.
    return t_count;
}

std::size_t Scope::getCount() const
{
    // Reads the calling thread's counter, so call it on the thread that made the Scope.
    return t_count;
}

bool stallNextAllocation(void (*stall)(void*), void* context)
{
#if VELMO_COUNT_ALLOCATIONS
    // There is room for one pending stall: a second call before the next allocation replaces the
    // first.
    t_stallContext = context;
    t_stall = stall;
    return true;
#else
    (void)stall;
    (void)context;
    return false;
#endif
}
} // namespace AllocationCounter

#if VELMO_COUNT_ALLOCATIONS
extern "C"
{
    void* malloc(std::size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size)
    {
        // Counts as one allocation whether or not the block moves.
        noteAllocation();
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        __libc_free(pointer);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        void* pointer = __libc_memalign(alignment, size);
        // The failure is reported by the return value, and *result keeps its old value.
        if (pointer == nullptr)
            return ENOMEM;
        *result = pointer;
        return 0;
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }
}

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
// Plain, array, sized and aligned deletes all end in __libc_free, which takes blocks from
// __libc_malloc and __libc_memalign alike.
void operator delete(void* pointer) noexcept
{
    __libc_free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    __libc_free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    __libc_free(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    __libc_free(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(pointer);
}
#endif
