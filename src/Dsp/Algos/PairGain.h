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
    // No change is the usual case of a ducker or compressor below its threshold.
    const double linear = gainDb == 0.0 ? 1.0 : std::pow(10.0, gainDb / 20.0);
    left = (1.0 - wet) * left + wet * linear * left;
    right = (1.0 - wet) * right + wet * linear * right;
}
