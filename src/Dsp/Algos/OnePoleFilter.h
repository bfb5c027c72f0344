// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"

// First-order low- or high-pass, designed so that its corner lies exactly at -3 dB.
struct OnePoleFilter
{
    enum class Kind
    {
        LowPass,
        HighPass
    };

    double sampleRate = 44100.0;
    double cutoff = 1000.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double a1 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    Kind kind = Kind::LowPass;

    void designLowPass(double cutoffHz) noexcept;
    void designHighPass(double cutoffHz) noexcept;
    // Redesigns the current kind for the new rate and clears the state.
    void setSampleRate(double newSampleRate) noexcept;
    // Inline: the reverbs run dozens of these per sample.
    double process(double x) noexcept
    {
        const double y = flushDenormal(b0 * x + b1 * x1 - a1 * y1);
        x1 = x;
        y1 = y;
        return y;
    }
};
