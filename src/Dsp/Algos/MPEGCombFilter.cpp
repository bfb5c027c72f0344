// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/MPEGCombFilter.h"

#include "Dsp/Algos/BiquadPair.h"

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
    for (auto* scratch : {&m_amounts, &m_delays, &m_crossedDelays, &m_sides})
        scratch->assign(spec.maximumBlockSize, DoublePair{0.0, 0.0});
}

void MPEGCombFilter::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int capacity = static_cast<int>(m_sides.size());
    if (numChannels == 0 || capacity == 0)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    const int numSamples = buffer.getNumSamples();
    for (int done = 0; done < numSamples; done += capacity)
        processRun(left + done, right != nullptr ? right + done : nullptr, std::min(capacity, numSamples - done));
}

void MPEGCombFilter::processRun(float* left, float* right, int numSamples) noexcept
{
    // The stages hand each other whole runs: each depends on the one before at the same sample
    // only, so this gives the samples of the step taken sample by sample. Both sides run in the
    // lanes of a pair throughout.
    const float* rightIn = right != nullptr ? right : left;
    DoublePair* amounts = m_amounts.data();
    DoublePair* delays = m_delays.data();
    DoublePair* crossedDelays = m_crossedDelays.data();
    DoublePair* sides = m_sides.data();

    const DoublePair span{m_longestDelayMs - m_shortestDelayMs, m_longestDelayMs - m_shortestDelayMs};
    const DoublePair shortest{m_shortestDelayMs, m_shortestDelayMs};
    Smoothing::SmootherPair delaySmoothers(m_delaySmoothers[0], m_delaySmoothers[1]);
    TransientDetector::processPairRun(
        m_detectors[0], m_detectors[1], numSamples,
        [&](int i)
        {
            sides[i] = DoublePair{static_cast<double>(left[i]), static_cast<double>(rightIn[i])};
            return sides[i];
        },
        [&](int i, DoublePair amount)
        {
            amounts[i] = amount;
            const DoublePair delay = delaySmoothers.getNext(span * amount + shortest);
            delays[i] = delay;
            crossedDelays[i] = DoublePair{delay[1], delay[0]};
        });
    delaySmoothers.store();

    // Each side through two combs: the left through 0 then 2, the right through 1 then 3; combs 0
    // and 3 take the left delay, 1 and 2 the right one. Then the gain and the low-pass, whose
    // cut-off follows the transients every update interval.
    DelayNormal<50>::processPairBlock(m_combs[0], m_combs[1], sides, delays, numSamples,
                                      [sides](int i, DoublePair delayed) { sides[i] = delayed; });
    const auto lanes = [this]
    { return BiquadPair(m_lowPass.coefficients, m_lowPass.coefficients, m_lowPass.history[0], m_lowPass.history[1]); };
    BiquadPair lowPass = lanes();
    const bool steadyGain = m_outputGain.isGainSettled();
    const double restingGain = m_outputGain.getTargetGain();
    DelayNormal<50>::processPairBlock(m_combs[2], m_combs[3], sides, crossedDelays, numSamples,
                                      [&](int i, DoublePair delayed)
                                      {
                                          if (++m_sampleCounter >= m_updateInterval)
                                          {
                                              lowPass.store(m_lowPass.history[0], m_lowPass.history[1]);
                                              m_lowPass.frequency = (amounts[i][0] + amounts[i][1]) / 2.0 *
                                                                        (k_widestCutoff - m_restingCutoff) +
                                                                    m_restingCutoff;
                                              m_lowPass.update();
                                              lowPass = lanes();
                                              m_sampleCounter = 0;
                                          }
                                          // A resting glide returns its target and changes nothing.
                                          const double gain = steadyGain ? restingGain : m_outputGain.getNextGain();
                                          const DoublePair out = lowPass.process(delayed * gain);
                                          left[i] = static_cast<float>(out[0]);
                                          if (right != nullptr)
                                              right[i] = static_cast<float>(out[1]);
                                      });
    lowPass.store(m_lowPass.history[0], m_lowPass.history[1]);
}
} // namespace Tolvane::Algos
