// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/OnePoleCoefficient.h"

#include <cstdint>

// Attack/release follower that holds a peak for a number of samples before it releases.
struct HoldFollower : FollowerTimes
{
    enum Direction : std::int32_t
    {
        None = 0,
        Rising = 1,
        Falling = 2
    };

    double holdMs = 0.0;
    std::int32_t holdSamples = 0;
    double value = 0.0;
    double resetValue = 0.0;
    std::int32_t count = 0;
    double held = 0.0;
    std::int32_t direction = None;
    bool holding = false;

    // Takes the rate, recomputes coefficients and hold length, and clears the hold.
    void prepare(double newSampleRate) noexcept;
    void setHold(double ms) noexcept;
    double process(double x) noexcept;
};
