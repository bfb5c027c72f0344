// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/ReverbFDN8.h"

#include "Dsp/Algos/StereoBlock.h"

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
constexpr double k_invSqrt8 = 0.35355339059327373;
constexpr double k_outputGain = 0.35;
const double k_logOfThousandth = std::log(0.001);

void walshHadamard(ReverbFDN8::Row& u) noexcept
{
    for (std::size_t h = 1; h < u.size(); h *= 2)
        for (std::size_t i = 0; i < u.size(); i += 2 * h)
            for (std::size_t j = i; j < i + h; ++j)
            {
                const double x = u[j];
                const double y = u[j + h];
                u[j] = x + y;
                u[j + h] = x - y;
            }
}
} // namespace

void ReverbFDN8::Modulator::updateIncrement() noexcept
{
    phaseIncrement = static_cast<float>(static_cast<double>(rateHz) / sampleRate * k_twoPi);
}

double ReverbFDN8::Modulator::next() noexcept
{
    constexpr auto pi = static_cast<float>(k_pi);
    constexpr auto twoPi = static_cast<float>(k_twoPi);
    float at = phase + phaseOffset;
    if (at >= pi)
        at -= twoPi;
    const float s = fastSin(at);
    phase += phaseIncrement;
    if (phase >= pi)
        phase -= twoPi;
    return (static_cast<double>(s) + 1.0) * 0.5 * depthMs;
}

ReverbFDN8::ReverbFDN8()
{
    for (std::size_t j = 0; j < m_modulators.size(); ++j)
        m_modulators[j].phaseOffset = static_cast<float>(static_cast<double>(j) * k_pi / 4.0);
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

void ReverbFDN8::mix(const Row& yL, const Row& yR, Row& mL, Row& mR) noexcept
{
    for (std::size_t c = 0; c < k_order; ++c)
    {
        const bool even = c % 2 == 0;
        mL[c] = even ? yL[c] : yR[c];
        mR[c] = even ? yR[c] : yL[c];
    }
    walshHadamard(mL);
    walshHadamard(mR);
    for (std::size_t r = 0; r < k_order; ++r)
    {
        mL[r] *= k_invSqrt8;
        mR[r] *= k_invSqrt8;
    }
}

void ReverbFDN8::placeLine(int line) noexcept
{
    const auto i = static_cast<std::size_t>(line);
    Tolvane::ReverbAlgo::placeRead(m_lines[i], m_writeIndex, m_delayMs[i] * 0.001 * m_sampleRate, m_readIndex[i],
                                   m_frac[i]);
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

    Row yL;
    Row yR;
    std::copy(y.begin(), y.begin() + k_order, yL.begin());
    std::copy(y.begin() + k_order, y.end(), yR.begin());
    Row mL;
    Row mR;
    mix(yL, yR, mL, mR);

    if (m_dirty)
        update();

    double sumL = 0.0;
    double sumR = 0.0;
    for (std::size_t j = 0; j < k_order; ++j)
    {
        m_lines[j].write(m_writeIndex, mL[j] * m_gains[j] + inL);
        m_lines[j + k_order].write(m_writeIndex, mR[j] * m_gains[j + k_order] + inR);
        sumL += yL[j];
        sumR += yR[j];
    }
    m_writeIndex = m_lines.front().advance(m_writeIndex);
    for (auto& index : m_readIndex)
        index = m_lines.front().advance(index);

    left = flushDenormal(k_outputGain * sumL);
    right = flushDenormal(k_outputGain * sumR);
}

void ReverbFDN8::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoPair(buffer, [this](double& left, double& right) { processSample(left, right); });
}
} // namespace Quarrow
