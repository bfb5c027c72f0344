// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/HoldFollower.h"

#include "Dsp/Algos/Denormals.h"

#include <algorithm>

// Converts hold time to samples and restarts the hold state, while the follower's current value
// carries over.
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
    // Rounds down: 1.5 ms at 44100 Hz gives 66 samples. A hold in progress keeps its count and
    // ends against the new length.
    holdSamples = static_cast<std::int32_t>(holdMs * 0.001 * sampleRate);
}
