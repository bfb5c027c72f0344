/*
 * Replaces the allocation functions of the whole binary with ones that forward to glibc and, while
 * the calling thread is counting, add one to that thread's count. The scope object holds no state
 * of its own: its constructor and destructor switch thread-local variables, so it must be read and
 * destroyed on the thread that made it, and one scope at a time can be alive there. Releasing
 * memory is never counted.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The allocator entry points of this test binary, forwarding to glibc's own implementations.
extern "C"
{
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace
{
thread_local bool t_counting = false;
thread_local std::size_t t_count = 0;

// A place for a debugger's breakpoint: every counted allocation passes here.
[[gnu::noinline]] void countAllocation() { ++t_count; }

void noteAllocation()
{
    if (t_counting)
        countAllocation();
}
} // namespace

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
    noteAllocation();
    return __libc_realloc(pointer, size);
}

void free(void* pointer) { __libc_free(pointer); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    void* pointer = __libc_memalign(alignment, size);
    // The error is the return value, and the caller's pointer is left untouched on failure.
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
    noteAllocation();
    // Calls glibc directly, since going through malloc above would count the allocation twice. A
    // size of zero becomes one because operator new must not return null.
    if (void* pointer = __libc_malloc(size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

// Counted once, inside the operator new it forwards to.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { __libc_free(pointer); }

namespace Velmo::Core::Testing
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    // Cleared before counting starts, so each scope begins at zero.
    t_count = 0;
    t_counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { t_counting = false; }

std::size_t ScopedAllocationCounter::getCount() const { return t_count; }
} // namespace Velmo::Core::Testing
