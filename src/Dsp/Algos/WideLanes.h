// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where x86 processors have wide registers, block loops may step four lanes in one. Only AVX: the
// build leaves fused multiply-adds out, so that every lane rounds as a two-lane step rounds it (a
// build with them would round the two forms apart, which the tests that compare them report).
// Code for the wide registers goes in functions marked VELMO_WIDE_TARGET, called only where
// wideLanesAvailable() says so.
#if defined(__x86_64__) || defined(__i386__)
#define VELMO_WIDE_LANES 1
#define VELMO_WIDE_TARGET [[gnu::target("avx")]]
#else
#define VELMO_WIDE_LANES 0
#define VELMO_WIDE_TARGET
#endif

// After a lambda's parameters in code that is built for both: a lambda the compiler left as a
// call would be built for the plain registers alone.
#define VELMO_INLINE_LAMBDA __attribute__((always_inline))

namespace Tolvane::Algos
{
// Whether this processor runs VELMO_WIDE_TARGET code; asked once.
inline bool wideLanesAvailable() noexcept
{
#if VELMO_WIDE_LANES
    static const bool available = []
    {
        // Safe before the runtime's own start-up has read the processor, as in a static constructor.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return available;
#else
    return false;
#endif
}
} // namespace Tolvane::Algos
