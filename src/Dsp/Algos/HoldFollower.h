// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/OnePoleCoefficient.h"

#include <algorithm>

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

inline double HoldFollower::process(double x) noexcept
{
    const double before = value;
    const std::int32_t previousDirection = direction;
    double next = before;
    if (x > before)
    {
        direction = Rising;
        next = before + (x - before) * attackCoeff;
    }
    else if (before >= x)
    {
        direction = Falling;
        next = before + (x - before) * releaseCoeff;
    }
    value = flushDenormal(next);

    if (!holding)
    {
        if (!(previousDirection == Rising && direction == Falling))
            return value;
        held = before;
        count = 0;
        holding = true;
    }
    else if (previousDirection == Falling && direction == Rising)
    {
        value = held;
        held = resetValue;
        count = 0;
        holding = false;
        return value;
    }

    held = std::max(value, held);
    const double output = held;
    ++count;
    // At least: a hold of 0 samples must end at once rather than never.
    if (count >= holdSamples)
    {
        value = held;
        held = resetValue;
        count = 0;
        holding = false;
    }
    return output;
}
