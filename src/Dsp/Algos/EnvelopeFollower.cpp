// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/EnvelopeFollower.h"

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
