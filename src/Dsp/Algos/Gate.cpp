// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Gate.h"

#include "Dsp/Algos/PairGain.h"

#include <Core/Constants.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Tolvane::Gate
{
void GateStereo::prepare(double sampleRate)
{
    envelope.prepare(sampleRate);
    thresholdSmoother.setSampleRate(sampleRate);
    mixSmoother.setSampleRate(sampleRate);
}

double GateStereo::detect(double left, double right, double smoothedThreshold) noexcept
{
    double detectorLeft = left;
    double detectorRight = right;
    detectorHook(detectorLeft, detectorRight);
    // The detector level against the thresholds as amplitudes, floored at -96 dB like the
    // level in dB would be; the thresholds' amplitudes change only while they move.
    const double level = std::max((std::abs(detectorLeft) + std::abs(detectorRight)) / 2.0, Constants::k_levelFloor);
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
    gainDb = detect(left, right, thresholdSmoother.getNext(threshold));
    outputHook(left, right);
    applyPairGain(left, right, gainDb, mixSmoother.getNext(mix));
}

void GateStereo::processBlock(double* left, double* right, int count) noexcept
{
    // The gains go to a local array, which the member state cannot alias: the detector keeps its
    // state in registers from pair to pair.
    std::array<double, 64> gains;
    std::array<double, 64> scratch;
    for (int start = 0; start < count; start += static_cast<int>(gains.size()))
    {
        const auto frames = std::min(gains.size(), static_cast<std::size_t>(count - start));
        double* l = left + start;
        double* r = right + start;
        // Settled smoothers hand back their targets and stay as they are.
        if (thresholdSmoother.isSettledAt(threshold))
            for (std::size_t k = 0; k < frames; ++k)
                gains[k] = detect(l[k], r[k], threshold);
        else
            for (std::size_t k = 0; k < frames; ++k)
                gains[k] = detect(l[k], r[k], thresholdSmoother.getNext(threshold));
        gainDb = gains[frames - 1];
        gainsLinear(gains.data(), scratch.data(), frames);
        const bool mixSettled = mixSmoother.isSettledAt(mix);
        for (std::size_t k = 0; k < frames; ++k)
        {
            outputHook(l[k], r[k]);
            applyLinearPairGain(l[k], r[k], gains[k], mixSettled ? mix : mixSmoother.getNext(mix));
        }
    }
}
} // namespace Tolvane::Gate
