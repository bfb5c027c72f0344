// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Core/Constants.h>

#include <cmath>

// What the compressor, the ducker and the gate share per sample pair.

// The detector level of a pair in dB: the mean of the two magnitudes, floored at -96 dB.
inline double pairLevelDb(double left, double right) noexcept
{
    return Constants::amplitudeToDecibels((std::abs(left) + std::abs(right)) / 2.0);
}

// Applies a gain in dB to both sides, blended with the untouched pair by the wet amount 0..1.
inline void applyPairGain(double& left, double& right, double gainDb, double wet) noexcept
{
    // 10^(dB / 20) through exp, and not at all for the 0 dB of an open gate or an idle compressor.
    constexpr double nepersPerDb = 0.11512925464970229;
    const double linear = gainDb == 0.0 ? 1.0 : std::exp(gainDb * nepersPerDb);
    left = (1.0 - wet) * left + wet * linear * left;
    right = (1.0 - wet) * right + wet * linear * right;
}
