// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/StereoBiquad.h"

// Returns settings, history and coefficients alike to their defaults, the sample rate included, so
// prepare has to follow before use.
void StereoBiquad::init() noexcept
{
    *this = StereoBiquad{};
}

void StereoBiquad::update()
{
    coefficients = design();
}

void StereoBiquad::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    clearHistory();
    update();
}

void StereoBiquad::clearHistory() noexcept
{
    history = {};
}
