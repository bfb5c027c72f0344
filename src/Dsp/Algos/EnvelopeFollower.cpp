// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/EnvelopeFollower.h"

#include "Dsp/Algos/Denormals.h"

#include <Core/Constants.h>

#include <algorithm>
#include <cmath>

void EnvelopeFollower::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    recomputeCoefficients();
}

TransientDetector::TransientDetector(double rangeDb) : m_rangeDb(rangeDb)
{
    slow.setAttack(50.0);
    slow.setRelease(50.0);
    fast.setAttack(0.1);
    fast.setRelease(50.0);
}

void TransientDetector::prepare(double sampleRate) noexcept
{
    slow.prepare(sampleRate);
    fast.prepare(sampleRate);
}

double TransientDetector::process(double sample) noexcept
{
    // Level above the -96 dB floor, so silence reads as 0.
    const double level = Constants::amplitudeToDecibels(sample) + 96.0;
    double slowLevel = level;
    double fastLevel = level;
    slow.process(slowLevel);
    fast.process(fastLevel);
    // Two decaying followers can differ by less than the smallest normal number.
    return flushDenormal(std::min(std::max(fastLevel - slowLevel, 0.0) / m_rangeDb, 1.0));
}
