// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/NoiseEnvelopeFollower.h"

#include <cmath>

// Turns per-channel release times into one-pole coefficients at the current sample rate.
void NoiseEnvelopeFollower::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    recompute();
    output = {};
}

void NoiseEnvelopeFollower::setRelease(float ms) noexcept
{
    releaseMs.fill(ms);
    recompute();
}

void NoiseEnvelopeFollower::recompute() noexcept
{
    for (std::size_t c = 0; c < releaseMs.size(); ++c)
    {
        const double samples = static_cast<double>(releaseMs[c]) * 0.001 * sampleRate;
        // A release of 0 ms gives 0, an immediate fall; 100 ms at 48 kHz spans 4800 samples.
        releaseCoeff[c] = samples > 0.0 ? std::exp(k_timeConstant / samples) : 0.0;
    }
}
