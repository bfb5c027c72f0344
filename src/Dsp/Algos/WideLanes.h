// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where x86 processors have wide registers, block loops may step four lanes in one, and where they
// have the widest, eight. Every lane must round as a two-lane step rounds it: the wide target is AVX
// alone, without fused multiply-adds, and the widest (AVX-512, which brings them) is built with the
// whole build's contraction of multiplies and adds turned off (a build with them would round the
// forms apart, which the tests that compare them report).
// Code for the wide registers goes in functions marked VELMO_WIDE_TARGET, called only where
// wideLanesAvailable() says so; for the widest VELMO_WIDEST_TARGET and widestLanesAvailable().
#if defined(__x86_64__) || defined(__i386__)
#define VELMO_WIDE_LANES 1
#define VELMO_WIDE_TARGET [[gnu::target("avx")]]
#define VELMO_WIDEST_TARGET [[gnu::target("avx512f")]]
#else
#define VELMO_WIDE_LANES 0
#define VELMO_WIDE_TARGET
#define VELMO_WIDEST_TARGET
#endif

// After a lambda's parameters in code that is built for both: a lambda the compiler left as a
// call would be built for the plain registers alone.
#define VELMO_INLINE_LAMBDA __attribute__((always_inline))

namespace Tolvane::Algos
{
namespace WideLanesDetail
{
// What the processor runs, asked once for the process.
struct Processor
{
    bool wide = false;
    bool widest = false;
};

inline const Processor& processor() noexcept
{
    static const Processor asked = []
    {
        Processor result;
#if VELMO_WIDE_LANES
        // Safe before the runtime's own start-up has read the processor, as in a static constructor.
        __builtin_cpu_init();
        result.wide = __builtin_cpu_supports("avx") != 0;
        result.widest = result.wide && __builtin_cpu_supports("avx512f") != 0;
#endif
        return result;
    }();
    return asked;
}
} // namespace WideLanesDetail

// Whether this processor runs VELMO_WIDE_TARGET code.
inline bool wideLanesAvailable() noexcept
{
    return WideLanesDetail::processor().wide;
}

// Whether it runs VELMO_WIDEST_TARGET code too.
inline bool widestLanesAvailable() noexcept
{
    return WideLanesDetail::processor().widest;
}
} // namespace Tolvane::Algos
