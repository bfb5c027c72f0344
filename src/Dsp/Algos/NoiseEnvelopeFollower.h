// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"

#include <array>
#include <cstddef>

// Per-channel level follower of the noise player: rises at once, releases along a one-pole
// glide.
struct NoiseEnvelopeFollower
{
    static constexpr int k_numChannels = 2;

    double sampleRate = 48000.0;
    std::array<float, k_numChannels> releaseMs{100.0f, 100.0f};
    std::array<double, k_numChannels> releaseCoeff{};
    std::array<double, k_numChannels> output{};

    NoiseEnvelopeFollower() noexcept { recompute(); }

    // Takes the rate, recomputes the coefficients and clears the outputs.
    void prepare(double newSampleRate) noexcept;
    void setRelease(float ms) noexcept;
    void recompute() noexcept;
    // Per sample and channel, so kept where the player's loops can inline it.
    double process(int channel, double x) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        auto& y = output[c];
        y = x > y ? x : flushDenormal(releaseCoeff[c] * y + (1.0 - releaseCoeff[c]) * x);
        return y;
    }

    static constexpr double k_timeConstant = -1.0216512680053711;
};
