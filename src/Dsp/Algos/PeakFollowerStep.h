// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <limits>

// The peak attack-release step value + (level - value) * (level > value ? attack : release),
// flushed like flushDenormal, for two followers at once in the two lanes of a register: each
// lane gets exactly the result of the scalar step. The coefficient is picked by a mask, which
// keeps the followers' dependency chain free of branches and loads.
namespace PeakFollowerStep
{
// The processor flushes denormal results to zero and reads denormal inputs as zero, as the
// audio thread's guard has it: a flush after each step would then change nothing.
inline bool hardwareFlushesDenormals() noexcept
{
    constexpr unsigned int k_flushAndDenormalsAreZero = 0x8040;
    return (_mm_getcsr() & k_flushAndDenormalsAreZero) == k_flushAndDenormalsAreZero;
}

// Flush: clear a lane whose magnitude is below the smallest normal number. Leave it to the
// processor only when hardwareFlushesDenormals() holds.
template <bool Flush>
inline __m128d step(__m128d value, __m128d level, __m128d attack, __m128d release) noexcept
{
    const __m128d rising = _mm_cmpgt_pd(level, value);
    const __m128d coefficient = _mm_or_pd(_mm_and_pd(rising, attack), _mm_andnot_pd(rising, release));
    const __m128d next = _mm_add_pd(value, _mm_mul_pd(_mm_sub_pd(level, value), coefficient));
    if constexpr (Flush)
    {
        const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), next);
        const __m128d tiny = _mm_cmplt_pd(magnitude, _mm_set1_pd(std::numeric_limits<double>::min()));
        return _mm_andnot_pd(tiny, next);
    }
    else
    {
        return next;
    }
}

// The scalar follower's step on each lane of the portable pair, flushed, with its early return:
// a level equal to the value leaves the value as it is.
inline Tolvane::Algos::DoublePair step(Tolvane::Algos::DoublePair value, Tolvane::Algos::DoublePair level,
                                       Tolvane::Algos::DoublePair attack, Tolvane::Algos::DoublePair release) noexcept
{
    const auto next = flushDenormal(value + (level - value) * (level > value ? attack : release));
    return level == value ? value : next;
}
} // namespace PeakFollowerStep
