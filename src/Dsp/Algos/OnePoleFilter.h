// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
    double process(double x) noexcept;
};
