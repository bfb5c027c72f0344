// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/HoldFollower.h"

#include "Dsp/Algos/Denormals.h"

#include <algorithm>

void HoldFollower::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    recomputeCoefficients();
    holdSamples = static_cast<std::int32_t>(holdMs * 0.001 * sampleRate);
    count = 0;
    held = 0.0;
    direction = None;
    holding = false;
}

void HoldFollower::setHold(double ms) noexcept
{
    holdMs = ms;
    holdSamples = static_cast<std::int32_t>(holdMs * 0.001 * sampleRate);
}

double HoldFollower::process(double x) noexcept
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
