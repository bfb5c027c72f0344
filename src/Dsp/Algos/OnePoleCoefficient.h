// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

// ln 0.01: after the given time a step has settled to 99 %.
inline constexpr double k_defaultTimeConstant = -4.605;

// Coefficient of a one-pole glide whose residue after timeMs is exp(timeConstant).
// A time (or rate) of 0 means "follow at once".
inline double onePoleCoefficient(double timeConstant, double timeMs, double sampleRate) noexcept
{
    if (timeMs == 0.0 || sampleRate == 0.0)
        return 1.0;
    return 1.0 - std::exp(timeConstant / (timeMs * 0.001 * sampleRate));
}

// Attack and release times of a follower with the coefficients they give.
struct FollowerTimes
{
    double sampleRate = 44100.0;
    double attackMs = 0.0;
    double releaseMs = 0.0;
    double attackCoeff = 1.0;
    double releaseCoeff = 1.0;
    double timeConstant = k_defaultTimeConstant;

    void setAttack(double ms) noexcept
    {
        attackMs = ms;
        attackCoeff = onePoleCoefficient(timeConstant, attackMs, sampleRate);
    }

    void setRelease(double ms) noexcept
    {
        releaseMs = ms;
        releaseCoeff = onePoleCoefficient(timeConstant, releaseMs, sampleRate);
    }

    void setTimeConstant(double newTimeConstant) noexcept
    {
        timeConstant = newTimeConstant;
        recomputeCoefficients();
    }

    void recomputeCoefficients() noexcept
    {
        setAttack(attackMs);
        setRelease(releaseMs);
    }
};
