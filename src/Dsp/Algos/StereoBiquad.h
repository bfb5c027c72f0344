// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"

#include <array>

// A stereo second-order filter with one coefficient set for both sides: the DC blockers, tone
// filters and band limits inside the effects.
struct StereoBiquad : BiquadSettings
{
    std::array<BiquadHistory, 2> history{};
    BiquadCoefficients coefficients{};

    void init() noexcept;
    // Redesigns from the settings; the history stays, so a moving cut-off does not reset.
    void update();
    // The owners' prepare: the host rate, a cleared history, a fresh design.
    void prepare(double newSampleRate);
    void clearHistory() noexcept;
    // Inline: the effects run several per sample pair.
    void processStereo(double& left, double& right) noexcept
    {
        left = history[0].process(coefficients, left);
        right = history[1].process(coefficients, right);
    }
};
