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
    for (auto* scratch : {&m_levels, &m_crossedDelays, &m_sides})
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
    // lanes of a pair throughout. The logarithms of the levels take a pass of their own, which
    // lets many samples' run at once.
    const float* rightIn = right != nullptr ? right : left;
    DoublePair* levels = m_levels.data();
    DoublePair* crossedDelays = m_crossedDelays.data();
    DoublePair* sides = m_sides.data();
    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = static_cast<double>(left[i]);
        const auto r = static_cast<double>(rightIn[i]);
        sides[i] = DoublePair{l, r};
        levels[i] = TransientDetector::levelsOf(l, r);
    }

    // Each side through two combs: the left through 0 then 2, the right through 1 then 3; combs 0
    // and 3 take the left delay, 1 and 2 the right one. The transient amounts stay in the levels'
    // place for the cut-off.
    const DoublePair span{m_longestDelayMs - m_shortestDelayMs, m_longestDelayMs - m_shortestDelayMs};
    const DoublePair shortest{m_shortestDelayMs, m_shortestDelayMs};
    TransientDetector::PairRun detectors(m_detectors[0], m_detectors[1]);
    Smoothing::SmootherPair delaySmoothers(m_delaySmoothers[0], m_delaySmoothers[1]);
    DelayNormal<50>::Pair firstCombs(m_combs[0], m_combs[1]);
    for (int i = 0; i < numSamples; ++i)
    {
        const DoublePair amount = detectors.step(levels[i]);
        levels[i] = amount;
        const DoublePair delay = delaySmoothers.getNext(span * amount + shortest);
        crossedDelays[i] = DoublePair{delay[1], delay[0]};
        sides[i] = firstCombs.step(sides[i], delay);
    }
    detectors.store();
    delaySmoothers.store();
    firstCombs.store();

    // Then the gain and the low-pass, whose cut-off follows the transients every update interval.
    const auto lanes = [this]
    { return BiquadPair(m_lowPass.coefficients, m_lowPass.coefficients, m_lowPass.history[0], m_lowPass.history[1]); };
    BiquadPair lowPass = lanes();
    const bool steadyGain = m_outputGain.isGainSettled();
    const double restingGain = m_outputGain.getTargetGain();
    DelayNormal<50>::Pair secondCombs(m_combs[2], m_combs[3]);
    for (int i = 0; i < numSamples; ++i)
    {
        const DoublePair delayed = secondCombs.step(sides[i], crossedDelays[i]);
        if (++m_sampleCounter >= m_updateInterval)
        {
            lowPass.store(m_lowPass.history[0], m_lowPass.history[1]);
            const DoublePair amount = levels[i];
            m_lowPass.frequency = (amount[0] + amount[1]) / 2.0 * (k_widestCutoff - m_restingCutoff) + m_restingCutoff;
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
    }
    secondCombs.store();
    lowPass.store(m_lowPass.history[0], m_lowPass.history[1]);
}
} // namespace Tolvane::Algos
