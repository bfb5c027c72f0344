// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/VectorMath.h"

#include <Core/Constants.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

// What the compressor, the ducker and the gate share per sample pair, with block forms that give
// the samples of the pair forms: the same vector logarithm and power either way.

// A level in dB, floored at -96 dB.
inline double levelDb(double magnitude) noexcept
{
    return magnitude < Constants::k_levelFloor ? -96.0 : 20.0 * VectorMath::log10(magnitude);
}

// The detector level of a pair in dB: the mean of the two magnitudes, floored at -96 dB.
inline double pairLevelDb(double left, double right) noexcept
{
    return levelDb((std::abs(left) + std::abs(right)) / 2.0);
}

// levelDb of count magnitudes, in place.
inline void levelsDb(double* magnitudes, double* scratch, std::size_t count) noexcept
{
    VectorMath::log10(magnitudes, scratch, count);
    for (std::size_t k = 0; k < count; ++k)
        magnitudes[k] = magnitudes[k] < Constants::k_levelFloor ? -96.0 : 20.0 * scratch[k];
}

// ln of 10^(dB / 20) per dB.
inline constexpr double k_nepersPerDb = 0.11512925464970229;

// 10^(dB / 20) through exp, and not at all for the 0 dB of an open gate or an idle compressor.
inline double gainLinear(double gainDb) noexcept
{
    return gainDb == 0.0 ? 1.0 : VectorMath::exp(gainDb * k_nepersPerDb);
}

// gainLinear of count gains in dB, in place.
inline void gainsLinear(double* gainsDb, double* scratch, std::size_t count) noexcept
{
    if (std::all_of(gainsDb, gainsDb + count, [](double gain) { return gain == 0.0; }))
    {
        std::fill(gainsDb, gainsDb + count, 1.0);
        return;
    }
    for (std::size_t k = 0; k < count; ++k)
        scratch[k] = gainsDb[k] * k_nepersPerDb;
    VectorMath::exp(scratch, scratch, count);
    for (std::size_t k = 0; k < count; ++k)
        gainsDb[k] = gainsDb[k] == 0.0 ? 1.0 : scratch[k];
}

// Applies a linear gain to both sides, blended with the untouched pair by the wet amount 0..1.
inline void applyLinearPairGain(double& left, double& right, double linear, double wet) noexcept
{
    left = (1.0 - wet) * left + wet * linear * left;
    right = (1.0 - wet) * right + wet * linear * right;
}

// Applies a gain in dB to both sides, blended with the untouched pair by the wet amount 0..1.
inline void applyPairGain(double& left, double& right, double gainDb, double wet) noexcept
{
    applyLinearPairGain(left, right, gainLinear(gainDb), wet);
}
