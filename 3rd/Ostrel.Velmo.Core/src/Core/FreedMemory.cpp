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
} // namespace Velmo::Core
