// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <limits>

// Decaying filter and follower states would otherwise sit at subnormal values for ever on
// silence, which costs the audio thread dearly on most processors.
inline double flushDenormal(double value) noexcept
{
    return std::abs(value) < std::numeric_limits<double>::min() ? 0.0 : value;
}
