// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>

namespace Velmo::Testing
{
// Time the calling thread spent on the CPU: on a busy machine, wall time would also count other
// threads and processes.
inline double threadCpuSeconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
} // namespace Velmo::Testing
