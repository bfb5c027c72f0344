// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/FastMath.h"

#include <cmath>
#include <limits>

// Decaying filter and follower states would otherwise sit at subnormal values for ever on
// silence, which costs the audio thread dearly on most processors.
inline double flushDenormal(double value) noexcept
{
    return std::abs(value) < std::numeric_limits<double>::min() ? 0.0 : value;
}

// The same on each lane of a pair, for code written for either.
inline Tolvane::Algos::DoublePair flushDenormal(Tolvane::Algos::DoublePair value) noexcept
{
    return Tolvane::Algos::flushDenormals(value);
}

// For values stored in single precision: a double far above the double limit can still land
// below the float one.
inline float flushToFloat(double value) noexcept
{
    const auto single = static_cast<float>(value);
    return std::abs(single) < std::numeric_limits<float>::min() ? 0.0f : single;
}
