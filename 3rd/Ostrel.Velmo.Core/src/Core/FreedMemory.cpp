// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Velmo::Core
{
void returnFreedMemory() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keepLargeBlocksMapped() noexcept
{
#if defined(__GLIBC__)
    // The C library's own starting value, held there.
    constexpr int largeBlockBytes = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
#endif
}
} // namespace Velmo::Core
