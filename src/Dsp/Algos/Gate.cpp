#include "Dsp/Algos/Gate.h"

#include <Core/Constants.h>

#include <cmath>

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
    const double level = Constants::amplitudeToDecibels((std::abs(detectorLeft) + std::abs(detectorRight)) / 2.0);
    const double smoothedThreshold = thresholdSmoother.getNext(threshold);

    if (open)
        open = !(level < smoothedThreshold - hysteresisDb);
    else
        open = level > smoothedThreshold;

    double gain = open ? 0.0 : rangeDb;
    if (invert)
        gain = rangeDb - gain;

    gainDb = envelope.process(gain);
    const double linear = std::pow(10.0, gainDb / 20.0);
    outputHook(left, right);
    const double wet = mixSmoother.getNext(mix);
    left = (1.0 - wet) * left + wet * linear * left;
    right = (1.0 - wet) * right + wet * linear * right;
}
} // namespace Tolvane::Gate
