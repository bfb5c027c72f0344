// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/ReverbFDN8.h"

#include <algorithm>
#include <cmath>

namespace Quarrow
{
namespace
{
using Tolvane::ReverbAlgo::k_pi;
using Tolvane::ReverbAlgo::k_twoPi;

// Milliseconds before scaling: lines 0-7 carry the left side, 8-15 the right.
constexpr std::array<double, 16> k_lineDelays{29.7, 37.1, 41.1, 43.7, 49.1, 53.3, 61.1, 67.7,
                                              31.7, 33.9, 39.1, 47.7, 51.9, 51.1, 57.1, 69.3};
constexpr double k_outputGain = 0.35;
const double k_logOfThousandth = std::log(0.001);

} // namespace

void ReverbFDN8::Modulator::updateIncrement() noexcept
{
    sine.phaseIncrement = static_cast<float>(static_cast<double>(rateHz) / sampleRate * k_twoPi);
}

ReverbFDN8::ReverbFDN8()
{
    for (std::size_t j = 0; j < m_modulators.size(); ++j)
        m_modulators[j].sine.phaseOffset = static_cast<float>(static_cast<double>(j) * k_pi / 4.0);
    setHighCut(1000.0);
    setLowCut(1000.0);
}

void ReverbFDN8::setSize(double percent) noexcept
{
    m_decayMs = percent / 100.0 * 6500.0;
    m_dirty = true;
}

void ReverbFDN8::setDecay(double percent) noexcept
{
    m_sizeFactorTarget = 0.2 * std::pow(25.0, percent / 100.0);
    m_dirty = true;
}

void ReverbFDN8::setHighCut(double hz) noexcept
{
    m_lowPass.design.designLowPass(hz);
    m_lowPass.applyDesign();
}

void ReverbFDN8::setLowCut(double hz) noexcept
{
    m_highPass.design.designHighPass(hz);
    m_highPass.applyDesign();
}

void ReverbFDN8::setModDepth(double ms) noexcept
{
    for (auto& modulator : m_modulators)
        modulator.depthMs = ms;
}

void ReverbFDN8::setModRate(double hz) noexcept
{
    for (auto& modulator : m_modulators)
    {
        modulator.rateHz = static_cast<float>(hz);
        modulator.updateIncrement();
    }
}

void ReverbFDN8::clear() noexcept
{
    for (auto& line : m_lines)
        line.clear();
    for (auto& modulator : m_modulators)
        modulator.delay.clear();
    m_lowPass.clear();
    m_highPass.clear();
}

void ReverbFDN8::placeLine(int line) noexcept
{
    const auto i = static_cast<std::size_t>(line);
    Tolvane::ReverbAlgo::placeRead(m_lines[i], m_writeIndex, m_delayMs[i] * 0.001 * m_sampleRate, m_readIndex[i],
                                   m_frac[i]);
    const int whole = m_writeIndex - m_readIndex[i];
    const int delay = whole < 0 ? whole + m_lines[i].getLength() : whole;
    m_shortestDelay = line == 0 ? delay : std::min(m_shortestDelay, delay);
}

void ReverbFDN8::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    m_sampleRate = spec.sampleRate;
    m_sizeSmoother.setSampleRate(spec.sampleRate);
    for (auto& line : m_lines)
        line.allocate(spec.sampleRate, 1000.0);
    m_writeIndex = 0;
    for (int line = 0; line < k_lines; ++line)
        placeLine(line);
    m_lowPass.setSampleRate(spec.sampleRate);
    m_highPass.setSampleRate(spec.sampleRate);
    for (auto& modulator : m_modulators)
    {
        modulator.delay.prepare(spec.sampleRate, 2, 4096);
        modulator.sampleRate = spec.sampleRate;
        modulator.updateIncrement();
    }
    m_dirty = true;
}

void ReverbFDN8::update() noexcept
{
    const double scale = m_sizeSmoother.getNext(m_sizeFactorTarget);
    m_dirty = scale != m_sizeFactorTarget;
    for (int line = 0; line < k_lines; ++line)
    {
        const auto i = static_cast<std::size_t>(line);
        m_delayMs[i] = scale * k_lineDelays[i];
        placeLine(line);
        // -60 dB per decayMs of delay.
        m_gains[i] = m_decayMs > 0.0 ? std::exp(k_logOfThousandth * m_delayMs[i] / m_decayMs) : 0.0;
    }
}

void ReverbFDN8::modulate(int j, double& left, double& right) noexcept
{
    auto& modulator = m_modulators[static_cast<std::size_t>(j)];
    const auto m = static_cast<float>(modulator.next());
    modulator.delay.setDelayAll(m);
    const double modL = modulator.delay.read(0, left);
    modulator.delay.write(0, left);
    const double modR = modulator.delay.read(1, right);
    modulator.delay.write(1, right);
    left = modL;
    right = modR;
}

void ReverbFDN8::processSample(double& left, double& right) noexcept
{
    const double inL = left;
    const double inR = right;
    Lanes y;
    for (std::size_t i = 0; i < k_lines; ++i)
        y[i] = m_lines[i].read(m_readIndex[i], m_writeIndex, m_frac[i], i < k_order ? inL : inR);
    for (int j = 0; j < k_order; ++j)
        modulate(j, y[static_cast<std::size_t>(j)], y[static_cast<std::size_t>(j + k_order)]);
    m_lowPass.process(y);
    m_highPass.process(y);

    Row mL;
    Row mR;
    mixLanes(y, mL, mR);

    if (m_dirty)
        update();

    double sumL = 0.0;
    double sumR = 0.0;
    for (std::size_t j = 0; j < k_order; ++j)
    {
        m_lines[j].write(m_writeIndex, mL[j] * m_gains[j] + inL);
        m_lines[j + k_order].write(m_writeIndex, mR[j] * m_gains[j + k_order] + inR);
        sumL += y[j];
        sumR += y[j + k_order];
    }
    m_writeIndex = m_lines.front().advance(m_writeIndex);
    for (auto& index : m_readIndex)
        index = m_lines.front().advance(index);

    left = flushDenormal(k_outputGain * sumL);
    right = flushDenormal(k_outputGain * sumR);
}

void ReverbFDN8::processChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                              int count) noexcept
{
    const auto frames = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < k_lines; ++i)
    {
        m_lines[i].copyReadSpan(m_readIndex[i], count, m_span.data());
        const double f = m_frac[i];
        for (std::size_t k = 0; k < frames; ++k)
            m_chunk[k][i] = f * static_cast<double>(m_span[k]) + (1.0 - f) * static_cast<double>(m_span[k + 1]);
        m_readIndex[i] = m_lines[i].advanceBy(m_readIndex[i], count);
    }
    for (std::size_t j = 0; j < k_order; ++j)
    {
        auto& modulator = m_modulators[j];
        // The sine steps on a copy of its phase, which the stores of the times cannot alias.
        Modulator::Sine sine = modulator.sine;
        for (std::size_t k = 0; k < frames; ++k)
            m_modulationMs[k] = static_cast<float>(sine.next(modulator.depthMs));
        modulator.sine = sine;
        modulator.delay.processFrames(m_modulationMs.data(), &m_chunk[0][j], k_lines, k_order, count);
    }
    m_lowPass.processFrames(m_chunk, frames);
    m_highPass.processFrames(m_chunk, frames);
    for (std::size_t k = 0; k < frames; ++k)
    {
        const auto& y = m_chunk[k];
        const auto inL = static_cast<double>(inLeft[k]);
        const auto inR = static_cast<double>(inRight[k]);
        Row mL;
        Row mR;
        mixLanes(y, mL, mR);
        double sumL = 0.0;
        double sumR = 0.0;
        for (std::size_t j = 0; j < k_order; ++j)
        {
            m_feed[j][k] = flushToFloat(mL[j] * m_gains[j] + inL);
            m_feed[j + k_order][k] = flushToFloat(mR[j] * m_gains[j + k_order] + inR);
            sumL += y[j];
            sumR += y[j + k_order];
        }
        outLeft[k] = static_cast<float>(flushDenormal(k_outputGain * sumL));
        outRight[k] = static_cast<float>(flushDenormal(k_outputGain * sumR));
    }
    for (std::size_t i = 0; i < k_lines; ++i)
        m_lines[i].writeSpan(m_writeIndex, m_feed[i].data(), count);
    m_writeIndex = m_lines.front().advanceBy(m_writeIndex, count);
}

void ReverbFDN8::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    const int numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples;)
    {
        const int count = std::min({numSamples - start, k_chunkFrames, m_shortestDelay});
        if (m_dirty || count < 1)
        {
            // A moving delay, or one too short for a chunk: one sample at a time.
            double l = left[start];
            double r = right != nullptr ? right[start] : left[start];
            processSample(l, r);
            left[start] = static_cast<float>(l);
            if (right != nullptr)
                right[start] = static_cast<float>(r);
            ++start;
            continue;
        }
        // A mono block is a pair whose right side is the left one; only the right output is dropped.
        float* rightOut = right != nullptr ? right + start : m_monoRight.data();
        processChunk(left + start, right != nullptr ? right + start : left + start, left + start, rightOut, count);
        start += count;
    }
}
} // namespace Quarrow
