#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace
{
thread_local bool counting = false;
thread_local size_t allocations = 0;

void note()
{
    if (counting)
        ++allocations;
}

void* allocate(size_t size)
{
    note();
    if (void* block = __libc_malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* allocateAligned(size_t size, std::align_val_t alignment)
{
    note();
    if (void* block = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
} // namespace

namespace AllocationCounter
{
void start()
{
    allocations = 0;
    counting = true;
}

size_t stop()
{
    counting = false;
    return allocations;
}
} // namespace AllocationCounter

extern "C" void* malloc(size_t size)
{
    note();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    note();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size)
{
    note();
    return __libc_realloc(block, size);
}

extern "C" void free(void* block)
{
    __libc_free(block);
}

void* operator new(size_t size)
{
    return allocate(size);
}

void* operator new[](size_t size)
{
    return allocate(size);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void operator delete(void* block) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block) noexcept
{
    __libc_free(block);
}

void operator delete(void* block, size_t) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    __libc_free(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    __libc_free(block);
}

void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    __libc_free(block);
}
