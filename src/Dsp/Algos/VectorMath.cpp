// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/VectorMath.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

// The x86-64 vector function ABI's names of the library's two- and four-lane forms.
extern "C"
{
    // Computes exp, log, log10 and cube roots in groups of four doubles. forms() picks the wide or
    // the narrow set of group functions on first use. overArray runs such a group along an array
    // and single runs it on one value, so both go through the same code.
    __m128d _ZGVbN2v_exp(__m128d x);
    __m128d _ZGVbN2v_log(__m128d x);
    __m128d _ZGVbN2v_log10(__m128d x);
    __m128d _ZGVbN2v_cbrt(__m128d x);
}

#pragma GCC push_options
#pragma GCC target("avx2")
// AVX2 is switched on for this stretch alone, up to the matching pop. What is compiled here may
// only be called once forms() has found the processor able to run it.
extern "C"
{
    __m256d _ZGVdN4v_exp(__m256d x);
    __m256d _ZGVdN4v_log(__m256d x);
    __m256d _ZGVdN4v_log10(__m256d x);
    __m256d _ZGVdN4v_cbrt(__m256d x);
}

namespace
{
// Loads and stores are unaligned, so callers' arrays need no special alignment.
template <__m256d (*Function)(__m256d)>
void fourLanesWide(const double* in, double* out) noexcept
{
    _mm256_storeu_pd(out, Function(_mm256_loadu_pd(in)));
}
} // namespace
#pragma GCC pop_options

namespace
{
// Both sets work in fours, the narrow one by two calls, so overArray need not know which is in
// use.
constexpr std::size_t k_lanes = 4;
using Group = void (*)(const double* in, double* out) noexcept;

template <__m128d (*Function)(__m128d)>
void fourLanesNarrow(const double* in, double* out) noexcept
{
    _mm_storeu_pd(out, Function(_mm_loadu_pd(in)));
    // In place this still reads fresh input, as the first store touched only the first two values.
    _mm_storeu_pd(out + 2, Function(_mm_loadu_pd(in + 2)));
}

struct Forms
{
    Group exp;
    Group log;
    Group log10;
    Group cbrt;
};

// Chosen once, so that every call of the process takes the same code.
const Forms& forms() noexcept
{
    // A local static is initialised once even when several threads arrive together.
    static const Forms chosen = __builtin_cpu_supports("avx2")
                                    ? Forms{fourLanesWide<_ZGVdN4v_exp>, fourLanesWide<_ZGVdN4v_log>,
                                            fourLanesWide<_ZGVdN4v_log10>, fourLanesWide<_ZGVdN4v_cbrt>}
                                    : Forms{fourLanesNarrow<_ZGVbN2v_exp>, fourLanesNarrow<_ZGVbN2v_log>,
                                            fourLanesNarrow<_ZGVbN2v_log10>, fourLanesNarrow<_ZGVbN2v_cbrt>};
    return chosen;
}

void overArray(Group group, const double* in, double* out, std::size_t count) noexcept
{
    std::size_t k = 0;
    // With a count of 10 this takes 0..7 and leaves two values for the last group.
    for (; k + k_lanes <= count; k += k_lanes)
        group(in + k, out + k);
    if (k == count)
        return;
    // The rest as one more group, its free lanes on a harmless value.
    std::array<double, k_lanes> rest;
    // 1.0 is within the domain of all four functions, log included.
    rest.fill(1.0);
    std::copy(in + k, in + count, rest.begin());
    group(rest.data(), rest.data());
    // Only the values asked for are copied back, so nothing past out + count is written.
    std::copy(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(count - k), out + k);
}

double single(Group group, double x) noexcept
{
    std::array<double, k_lanes> values;
    // Every lane gets x, so none is read uninitialised, and any lane would serve as the result.
    values.fill(x);
    group(values.data(), values.data());
    return values[0];
}
} // namespace

namespace VectorMath
{
void exp(const double* in, double* out, std::size_t count) noexcept
{
    overArray(forms().exp, in, out, count);
}

void log(const double* in, double* out, std::size_t count) noexcept
{
    overArray(forms().log, in, out, count);
}

void log10(const double* in, double* out, std::size_t count) noexcept
{
    overArray(forms().log10, in, out, count);
}

void cbrt(const double* in, double* out, std::size_t count) noexcept
{
    overArray(forms().cbrt, in, out, count);
}

double exp(double x) noexcept
{
    return single(forms().exp, x);
}

double log(double x) noexcept
{
    return single(forms().log, x);
}

double log10(double x) noexcept
{
    return single(forms().log10, x);
}

double cbrt(double x) noexcept
{
    return single(forms().cbrt, x);
}
} // namespace VectorMath
