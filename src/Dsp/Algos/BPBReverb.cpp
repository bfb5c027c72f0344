// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/BPBReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
// Milliseconds before scaling by the size: combs 0-2 left, 3-5 right.
constexpr std::array<double, 6> k_combDelays{35.7, 42.7, 48.3, 32.9, 41.3, 51.1};
constexpr std::array<double, 6> k_branchDepths{3.0, 5.0, 7.0, 2.7, 5.3, 8.1};
constexpr std::array<double, 6> k_branchRates{0.13, 0.31, 0.43, 0.17, 0.33, 0.41};
constexpr std::array<double, 4> k_diffuserDelays{5.0, 1.7, 5.0, 1.7};
} // namespace

void DispersionAllPass::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    const double t = std::tan(Tolvane::ReverbAlgo::k_pi * cutoffHz / sampleRate);
    a = (t - 1.0) / (t + 1.0);
    clear();
}

void DispersionAllPass::clear() noexcept
{
    x.fill(0.0);
    y.fill(0.0);
}

void DispersionAllPass::processBlock(double* samples, int numSamples) noexcept
{
    // Slot n mod 4 holds what sample n - 4 left behind, so four independent steps run side by side.
    std::array<double, 4> xs = x;
    std::array<double, 4> ys = y;
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        for (std::size_t lane = 0; lane < 4; ++lane)
        {
            double& sample = samples[static_cast<std::size_t>(i) + lane];
            const double input = sample;
            const double output = flushDenormal(a * input + xs[lane] - a * ys[lane]);
            xs[lane] = input;
            ys[lane] = output;
            sample = output;
        }
    for (; i < numSamples; ++i)
    {
        const auto lane = static_cast<std::size_t>(i & 3);
        double& sample = samples[static_cast<std::size_t>(i)];
        const double input = sample;
        const double output = flushDenormal(a * input + xs[lane] - a * ys[lane]);
        xs[lane] = input;
        ys[lane] = output;
        sample = output;
    }
    for (std::size_t k = 0; k < 4; ++k)
    {
        const auto slot = static_cast<std::size_t>(numSamples + static_cast<int>(k)) & 3u;
        x[k] = xs[slot];
        y[k] = ys[slot];
    }
}

BPBReverb::BPBReverb()
{
    for (std::size_t i = 0; i < m_combs.size(); ++i)
    {
        m_combs[i].getHighPass().designHighPass(100.0);
        m_combs[i].getLowPass().designLowPass(7500.0);
        m_branchDelays[i].depthMs = k_branchDepths[i];
        m_branchDelays[i].setRate(k_branchRates[i]);
    }
    m_lowCutInput.type = BiquadType::HighPass;
    m_lowCutInput.frequency = 80.0;
    m_lowCutInput.q = 0.5;
    m_highCutInput.type = BiquadType::LowPass;
    m_highCutInput.frequency = 3800.0;
    m_highCutInput.q = 0.5;
    for (std::size_t i = 0; i < m_diffusers.size(); ++i)
    {
        auto& diffuser = m_diffusers[i];
        diffuser.setDelay(k_diffuserDelays[i]);
        diffuser.setGain(0.2);
        diffuser.getLowPass().designLowPass(5000.0);
        diffuser.getModulation().depthMs = 5.0;
        diffuser.getModulation().setRate(0.25);
    }
    for (auto& filter : m_highCut)
        filter.designLowPass(1000.0);
    for (auto& filter : m_lowCut)
        filter.designHighPass(1000.0);
}

void BPBReverb::setDecayTime(double ms) noexcept
{
    m_decayMs = ms;
    m_dirty = true;
}

void BPBReverb::setSize(double factor) noexcept
{
    m_sizeTarget = factor;
    m_dirty = true;
}

void BPBReverb::setHighCut(double hz) noexcept
{
    for (auto& filter : m_highCut)
        filter.designLowPass(hz);
}

void BPBReverb::setLowCut(double hz) noexcept
{
    for (auto& filter : m_lowCut)
        filter.designHighPass(hz);
}

void BPBReverb::clear() noexcept
{
    for (auto* filter : {&m_lowCutInput, &m_highCutInput})
        for (auto& channel : filter->channels)
            channel.clearHistory();
    for (auto& stage : m_dispersion)
        stage.clear();
    for (auto& diffuser : m_diffusers)
        diffuser.clear();
    for (auto& comb : m_combs)
        comb.clear();
    for (auto& delay : m_branchDelays)
        delay.clear();
    for (auto* filters : {&m_highCut, &m_lowCut})
        for (auto& filter : *filters)
            filter.x1 = filter.y1 = 0.0;
}

void BPBReverb::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    const double rate = spec.sampleRate;
    for (auto* filter : {&m_lowCutInput, &m_highCutInput})
    {
        filter->sampleRate = rate;
        for (auto& channel : filter->channels)
            channel.clearHistory();
        filter->update();
    }
    for (auto& comb : m_combs)
        comb.prepare(rate);
    for (auto& delay : m_branchDelays)
        delay.prepare(rate);
    for (auto* filters : {&m_highCut, &m_lowCut})
        for (auto& filter : *filters)
            filter.setSampleRate(rate);
    for (auto& stage : m_dispersion)
        stage.prepare(rate);
    for (auto& diffuser : m_diffusers)
        diffuser.prepare(rate);
    m_sizeSmoother.setSampleRate(rate);
    m_dirty = true;
}

void BPBReverb::update() noexcept
{
    const double size = m_sizeSmoother.getNext(m_sizeTarget);
    m_dirty = size != m_sizeTarget;
    for (std::size_t i = 0; i < m_combs.size(); ++i)
    {
        auto& comb = m_combs[i];
        comb.setDecay(m_decayMs);
        comb.setDelay(k_combDelays[i] * size);
        comb.setFeedback(m_decayMs > 0.0 ? std::pow(0.001, comb.getDelayMs() / m_decayMs) : 0.0);
    }
}

double BPBReverb::inputPath(int side, double x) noexcept
{
    const auto s = static_cast<std::size_t>(side);
    m_lowCutInput.channels[s].processSample(x);
    m_highCutInput.channels[s].processSample(x);
    const auto first = m_dispersion.begin() + side * k_dispersionPerSide;
    for (auto stage = first; stage != first + k_dispersionPerSide; ++stage)
        x = stage->process(x);
    x = m_diffusers[2 * s].process(x);
    return m_diffusers[2 * s + 1].process(x);
}

void BPBReverb::inputPathBlock(int side, double* samples, int numSamples) noexcept
{
    const auto s = static_cast<std::size_t>(side);
    const auto n = static_cast<std::size_t>(numSamples);
    for (auto* filter : {&m_lowCutInput, &m_highCutInput})
    {
        auto& channel = filter->channels[s];
        for (std::size_t i = 0; i < n; ++i)
            channel.processSample(samples[i]);
    }
    const auto first = m_dispersion.begin() + side * k_dispersionPerSide;
    for (auto stage = first; stage != first + k_dispersionPerSide; ++stage)
        stage->processBlock(samples, numSamples);
    for (auto* diffuser : {&m_diffusers[2 * s], &m_diffusers[2 * s + 1]})
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = diffuser->process(samples[i]);
}

void BPBReverb::combSection(double& left, double& right) noexcept
{
    double sumL = 0.0;
    double sumR = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
    {
        for (const std::size_t c : {i, i + 3})
        {
            double value = c < 3 ? left : right;
            m_combs[c].process(value);
            value = m_branchDelays[c].process(value);
            value = m_lowCut[c].process(m_highCut[c].process(value));
            (c < 3 ? sumL : sumR) += value;
        }
    }
    left = flushDenormal(sumL / 3.0 * 1.5);
    right = flushDenormal(sumR / 3.0 * 1.5);
}

void BPBReverb::processSample(double& left, double& right) noexcept
{
    if (m_dirty)
        update();
    left = inputPath(0, left);
    right = inputPath(1, right);
    combSection(left, right);
}

void BPBReverb::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    auto& scratchL = m_scratch[0];
    auto& scratchR = m_scratch[1];

    for (int start = 0; start < buffer.getNumSamples(); start += k_chunk)
    {
        const int count = std::min(k_chunk, buffer.getNumSamples() - start);
        const auto n = static_cast<std::size_t>(count);
        const auto offset = static_cast<std::size_t>(start);
        for (std::size_t i = 0; i < n; ++i)
        {
            scratchL[i] = static_cast<double>(left[offset + i]);
            scratchR[i] = static_cast<double>(right != nullptr ? right[offset + i] : left[offset + i]);
        }
        // Nothing in the input path hears the combs, so it runs stage by stage over the run.
        inputPathBlock(0, scratchL.data(), count);
        inputPathBlock(1, scratchR.data(), count);
        // Only the combs feed back; their branches run one after another over the run.
        for (std::size_t i = 0; i < n; ++i)
        {
            if (m_dirty)
                update();
            for (std::size_t c = 0; c < m_combs.size(); ++c)
            {
                double value = c < 3 ? scratchL[i] : scratchR[i];
                m_combs[c].process(value);
                m_branches[c][i] = value;
            }
        }
        for (std::size_t c = 0; c < m_combs.size(); ++c)
        {
            auto& branch = m_branches[c];
            for (std::size_t i = 0; i < n; ++i)
                branch[i] = m_lowCut[c].process(m_highCut[c].process(m_branchDelays[c].process(branch[i])));
        }
        for (std::size_t i = 0; i < n; ++i)
        {
            const double sumL = ((0.0 + m_branches[0][i]) + m_branches[1][i]) + m_branches[2][i];
            const double sumR = ((0.0 + m_branches[3][i]) + m_branches[4][i]) + m_branches[5][i];
            left[offset + i] = static_cast<float>(flushDenormal(sumL / 3.0 * 1.5));
            if (right != nullptr)
                right[offset + i] = static_cast<float>(flushDenormal(sumR / 3.0 * 1.5));
        }
    }
}
