// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Gate.h"

#include "Dsp/Algos/PairGain.h"

namespace Tolvane::Gate
{
void GateStereo::prepare(double sampleRate)
{
    envelope.prepare(sampleRate);
    thresholdSmoother.setSampleRate(sampleRate);
    mixSmoother.setSampleRate(sampleRate);
}

void GateStereo::process(double& left, double& right) noexcept
{
    double detectorLeft = left;
    double detectorRight = right;
    detectorHook(detectorLeft, detectorRight);
    const double level = pairLevelDb(detectorLeft, detectorRight);
    const double smoothedThreshold = thresholdSmoother.getNext(threshold);

    if (open)
        open = !(level < smoothedThreshold - hysteresisDb);
    else
        open = level > smoothedThreshold;

    double gain = open ? 0.0 : rangeDb;
    if (invert)
        gain = rangeDb - gain;

    gainDb = envelope.process(gain);
    outputHook(left, right);
    applyPairGain(left, right, gainDb, mixSmoother.getNext(mix));
}
} // namespace Tolvane::Gate
