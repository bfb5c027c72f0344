// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/MPEGCombFilter.h"

#include "Dsp/Algos/StereoBlock.h"

#include <algorithm>
#include <cmath>

namespace Tolvane::Algos
{
MPEGCombFilter::MPEGCombFilter()
{
    m_lowPass.type = BiquadType::LowPass;
    m_lowPass.frequency = 1000.0;
    m_lowPass.q = 0.5;
    m_lowPass.update();
    for (auto& detector : m_detectors)
    {
        detector.slow.setAttack(200.0);
        detector.slow.setRelease(200.0);
        detector.fast.setAttack(0.1);
        detector.fast.setRelease(200.0);
    }
    for (auto& comb : m_combs)
    {
        comb.setDelay(k_shortestDelayBase);
        comb.setFeedback(k_combFeedback);
    }
    m_outputGain.setGain(std::pow(10.0, -0.15));
}

void MPEGCombFilter::setAmount(double amount) noexcept
{
    m_amount = amount;
    m_restingCutoff = k_narrowestCutoff + (k_widestCutoff - k_narrowestCutoff) * (1.0 - amount);
    m_shortestDelayMs = k_shortestDelayBase + (k_longestDelayBase - k_shortestDelayBase) * amount;
    m_longestDelayMs = k_longestDelayBase * amount + k_longestDelayBase;
}

void MPEGCombFilter::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    for (auto& comb : m_combs)
        comb.prepare(spec.sampleRate);
    for (auto& detector : m_detectors)
        detector.prepare(spec.sampleRate);
    for (auto& smoother : m_delaySmoothers)
        smoother.setSampleRate(spec.sampleRate);
    m_lowPass.prepare(spec.sampleRate);
    m_outputGain.prepare(spec.sampleRate, static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
    m_updateInterval = std::max(1, static_cast<int>(spec.sampleRate * 0.001));
    m_sampleCounter = 0;
}

void MPEGCombFilter::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoPair(buffer, [this](double& left, double& right) { processPair(left, right); });
}

void MPEGCombFilter::processPair(double& left, double& right) noexcept
{
    double transientLeft = 0.0;
    double transientRight = 0.0;
    TransientDetector::processPair(m_detectors[0], m_detectors[1], left, right, transientLeft, transientRight);

    if (++m_sampleCounter >= m_updateInterval)
    {
        m_lowPass.frequency =
            (transientLeft + transientRight) / 2.0 * (k_widestCutoff - m_restingCutoff) + m_restingCutoff;
        m_lowPass.update();
        m_sampleCounter = 0;
    }

    const double span = m_longestDelayMs - m_shortestDelayMs;
    const double delayLeft = m_delaySmoothers[0].getNext(span * transientLeft + m_shortestDelayMs);
    const double delayRight = m_delaySmoothers[1].getNext(span * transientRight + m_shortestDelayMs);
    m_combs[0].setDelay(delayLeft);
    m_combs[3].setDelayLike(m_combs[0]);
    m_combs[1].setDelay(delayRight);
    m_combs[2].setDelayLike(m_combs[1]);

    m_combs[0].process(left);
    m_combs[2].process(left);
    m_combs[1].process(right);
    m_combs[3].process(right);

    const double gain = m_outputGain.getNextGain();
    left *= gain;
    right *= gain;
    m_lowPass.processStereo(left, right);
}
} // namespace Tolvane::Algos
