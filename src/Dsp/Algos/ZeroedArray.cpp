// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/ZeroedArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define VELMO_ZEROED_PAGES_MMAP 1
#endif

namespace Tolvane::Algos
{
namespace
{
// Committed pages of the system come zeroed and take memory only once touched.
void* systemZeros(std::size_t bytes) noexcept
{
#if defined(_WIN32)
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#elif defined(VELMO_ZEROED_PAGES_MMAP)
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
#else
    return std::calloc(bytes, 1);
#endif
}

void releaseSystemZeros(void* data, std::size_t bytes) noexcept
{
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(data, 0, MEM_RELEASE);
#elif defined(VELMO_ZEROED_PAGES_MMAP)
    munmap(data, bytes);
#else
    (void)bytes;
    std::free(data);
#endif
}
} // namespace

void ZeroedBlock::allocate(std::size_t bytes)
{
    release();
    if (bytes == 0)
        return;
    const bool fromSystem = bytes >= k_systemBytes;
    void* data = fromSystem ? systemZeros(bytes) : std::calloc(bytes, 1);
    if (data == nullptr)
        throw std::bad_alloc();
    m_data = data;
    m_bytes = bytes;
    m_fromSystem = fromSystem;
}

void ZeroedBlock::release() noexcept
{
    if (m_data == nullptr)
        return;
    if (m_fromSystem)
        releaseSystemZeros(m_data, m_bytes);
    else
        std::free(m_data);
    m_data = nullptr;
    m_bytes = 0;
    m_fromSystem = false;
}

void zeroBytes(void* data, std::size_t bytes) noexcept
{
    if (bytes > 0)
        std::memset(data, 0, bytes);
}

void copyBytes(void* to, const void* from, std::size_t bytes) noexcept
{
    if (bytes > 0)
        std::memcpy(to, from, bytes);
}
} // namespace Tolvane::Algos
