// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/EnvelopeFollower.h"

// Gain from how far a follower A leads a follower B of the same level, in dB, scaled by an
// amount -1..1. A fast A over a slower-rising B boosts onsets; a long-releasing A over a fast
// B lifts decays. Both followers step as peak attack-release followers whatever their mode.
struct TransientShaper
{
    double amount = 1.0;
    EnvelopeFollower followerA{};
    EnvelopeFollower followerB{};

    // A silent B under a full-scale A would otherwise ask for over 50 dB on one sample.
    static constexpr double k_gainLimitDb = 24.0;
    static constexpr double k_followerTimeConstant = -1.00239343;

    TransientShaper() noexcept;

    void setTimes(double attackAMs, double releaseAMs, double attackBMs, double releaseBMs) noexcept;
    void prepare(double sampleRate) noexcept;
    // Steps both followers on the level and returns the linear gain.
    double process(double level) noexcept;
    // process over count levels: gains[k] is its gain for levels[k]; scratch holds count values.
    void processBlock(const double* levels, double* gains, double* scratch, int count) noexcept;
    // The gain in dB the followers' present values give.
    double gainDb() const noexcept;
};
