// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdio>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace Velmo::Testing
{
// The memory the process holds in physical pages of its own, as the system counts it: its heap,
// stacks and anonymous mappings, not the code and files it maps. 0 where the system gives no such
// count. Pages allocated but never touched are not in it.
inline std::size_t residentBytes() noexcept
{
#if defined(__linux__)
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    unsigned long shared = 0;
    const int read = std::fscanf(file, "%lu %lu %lu", &size, &resident, &shared);
    std::fclose(file);
    const long page = sysconf(_SC_PAGESIZE);
    if (read != 3 || page <= 0 || shared > resident)
        return 0;
    return static_cast<std::size_t>(resident - shared) * static_cast<std::size_t>(page);
#else
    return 0;
#endif
}

inline double mebibytes(std::size_t bytes) noexcept
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}
} // namespace Velmo::Testing
