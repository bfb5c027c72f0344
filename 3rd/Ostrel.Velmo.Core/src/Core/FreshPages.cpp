// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/FreshPages.h"

#include <cstdlib>
#include <new>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
// Hands out zeroed blocks from one of two sources, chosen by size alone. Nothing records the
// source, so releaseFreshPages repeats the size test and must be given the byte count of the
// allocation. Zero bytes yield null, which release ignores.
#define VELMO_FRESH_PAGES_MMAP 1
#endif

namespace Velmo::Core
{
void* allocateFreshPages(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void* data = nullptr;
    if (bytes < k_freshPagesFromSystemBytes)
        data = std::calloc(bytes, 1);
    else
    {
#if defined(_WIN32)
        data = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#elif defined(VELMO_FRESH_PAGES_MMAP)
        data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED, not null; mapped to null, it meets the shared
        // check below.
        if (data == MAP_FAILED)
            data = nullptr;
#else
        data = std::calloc(bytes, 1);
#endif
    }
    if (data == nullptr)
        throw std::bad_alloc();
    return data;
}

void releaseFreshPages(void* data, std::size_t bytes) noexcept
{
    if (data == nullptr)
        return;
    if (bytes < k_freshPagesFromSystemBytes)
    {
        std::free(data);
        return;
    }
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree(data, 0, MEM_RELEASE);
#elif defined(VELMO_FRESH_PAGES_MMAP)
    munmap(data, bytes);
#else
    std::free(data);
#endif
}
} // namespace Velmo::Core
