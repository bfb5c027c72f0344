// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Gate.h"

#include "Dsp/Algos/PairGain.h"

#include <Core/Constants.h>

#include <algorithm>
#include <cmath>

namespace Tolvane::Gate
{
void GateStereo::prepare(double sampleRate)
{
    envelope.prepare(sampleRate);
    thresholdSmoother.setSampleRate(sampleRate);
    mixSmoother.setSampleRate(sampleRate);
}

double GateStereo::detect(double left, double right) noexcept
{
    double detectorLeft = left;
    double detectorRight = right;
    detectorHook(detectorLeft, detectorRight);
    // The detector level against the thresholds as amplitudes, floored at -96 dB like the
    // level in dB would be; the thresholds' amplitudes change only while they move.
    const double level = std::max((std::abs(detectorLeft) + std::abs(detectorRight)) / 2.0, Constants::k_levelFloor);
    const double smoothedThreshold = thresholdSmoother.getNext(threshold);
    if (smoothedThreshold != m_openThresholdDb || hysteresisDb != m_hysteresisDb)
    {
        m_openThresholdDb = smoothedThreshold;
        m_hysteresisDb = hysteresisDb;
        m_openLevel = std::pow(10.0, smoothedThreshold / 20.0);
        m_closeLevel = std::pow(10.0, (smoothedThreshold - hysteresisDb) / 20.0);
    }

    if (open)
        open = !(level < m_closeLevel);
    else
        open = level > m_openLevel;

    double gain = open ? 0.0 : rangeDb;
    if (invert)
        gain = rangeDb - gain;
    return envelope.process(gain);
}

void GateStereo::process(double& left, double& right) noexcept
{
    gainDb = detect(left, right);
    outputHook(left, right);
    applyPairGain(left, right, gainDb, mixSmoother.getNext(mix));
}

void GateStereo::processBlock(double* left, double* right, double* scratch, int count) noexcept
{
    const auto frames = static_cast<std::size_t>(std::max(count, 0));
    for (std::size_t k = 0; k < frames; ++k)
        scratch[k] = detect(left[k], right[k]);
    for (std::size_t k = 0; k < frames; ++k)
    {
        outputHook(left[k], right[k]);
        applyPairGain(left[k], right[k], scratch[k], mixSmoother.getNext(mix));
    }
    if (frames > 0)
        gainDb = scratch[frames - 1];
}
} // namespace Tolvane::Gate
