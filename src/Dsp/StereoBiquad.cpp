/*
 * Filters a stereo pair through one second-order section in direct form I, with shared
 * coefficients and separate history per side. Preparing clears the history before the redesign; a
 * later change of a field reaches the sound only through update.
 */
#include "Dsp/StereoBiquad.h"

#include "Dsp/Denormals.h"

namespace
{
double filterSide(const BiquadCoefficients& c, StereoBiquad::History& h, double x) noexcept
{
    const double y = flushDenormal(c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2);
    h.x2 = h.x1;
    h.x1 = x;
    // The older output moves first, or y1 would be overwritten before y2 took it.
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}
} // namespace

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

void StereoBiquad::processStereo(double& left, double& right) noexcept
{
    left = filterSide(coefficients, history[0], left);
    right = filterSide(coefficients, history[1], right);
}
