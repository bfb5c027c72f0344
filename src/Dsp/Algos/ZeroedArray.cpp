// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/ZeroedArray.h"

#include "Core/FreshPages.h"

#include <cstring>

namespace Tolvane::Algos
{
// Swaps a zeroed block for a new one by freeing the old pages first, so a failed allocation leaves
// an empty block, and guards the byte helpers against empty ranges.
void ZeroedBlock::allocate(std::size_t bytes)
{
    release();
    if (bytes == 0)
        return;
    m_data = Velmo::Core::allocateFreshPages(bytes);
    m_bytes = bytes;
}

void ZeroedBlock::release() noexcept
{
    Velmo::Core::releaseFreshPages(m_data, m_bytes);
    m_data = nullptr;
    m_bytes = 0;
}

void zeroBytes(void* data, std::size_t bytes) noexcept
{
    // An empty array may hand in a null pointer, which memset does not accept even for zero bytes.
    if (bytes > 0)
        std::memset(data, 0, bytes);
}

void copyBytes(void* to, const void* from, std::size_t bytes) noexcept
{
    if (bytes > 0)
        std::memcpy(to, from, bytes);
}
} // namespace Tolvane::Algos
