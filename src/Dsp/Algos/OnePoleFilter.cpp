// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/OnePoleFilter.h"

#include "Dsp/Algos/Biquad.h"

#include <cmath>

namespace
{
constexpr double k_twoPi = 6.28318530718;

// The pole falls from near 1 for low corners to 0 at w = pi/2, a quarter of the sample rate, and
// is negative above.
double poleFor(double cutoff, double sampleRate) noexcept
{
    const double w = k_twoPi * clampCornerBelowNyquist(cutoff, sampleRate) / sampleRate;
    return std::cos(w) / (1.0 + std::sin(w));
}
} // namespace

void OnePoleFilter::designLowPass(double cutoffHz) noexcept
{
    kind = Kind::LowPass;
    // Kept as asked, unclamped, so a later higher rate can restore the full corner.
    cutoff = cutoffHz;
    const double k = poleFor(cutoff, sampleRate);
    // Gain at DC is 2 * b0 / (1 - k) = 1.
    b0 = (1.0 - k) / 2.0;
    b1 = b0;
    a1 = -k;
}

void OnePoleFilter::designHighPass(double cutoffHz) noexcept
{
    kind = Kind::HighPass;
    cutoff = cutoffHz;
    const double k = poleFor(cutoff, sampleRate);
    b0 = (1.0 + k) / 2.0;
    // Opposite signs cancel a constant input.
    b1 = -(1.0 + k) / 2.0;
    a1 = -k;
}

void OnePoleFilter::setSampleRate(double newSampleRate) noexcept
{
    // Stored first, because the redesign reads it.
    sampleRate = newSampleRate;
    if (kind == Kind::LowPass)
        designLowPass(cutoff);
    else
        designHighPass(cutoff);
    x1 = 0.0;
    y1 = 0.0;
}
