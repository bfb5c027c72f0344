// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// x^N by repeated squaring: the curves raise to the 51st power per sample, which std::pow
// does far more slowly.
template <unsigned N, typename T>
constexpr T integerPower(T x) noexcept
{
    T result = T(1);
    T base = x;
    for (unsigned n = N; n > 0; n >>= 1)
    {
        if ((n & 1U) != 0U)
            result *= base;
        base *= base;
    }
    return result;
}
