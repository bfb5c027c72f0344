// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/ReverbFDN8.h"

#include "Dsp/Algos/StereoBlock.h"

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
    for (auto group : {LeftLowPass, RightLowPass})
        for (auto& filter : m_filters[group])
            filter.designLowPass(1000.0);
    for (auto group : {LeftHighPass, RightHighPass})
        for (auto& filter : m_filters[group])
            filter.designHighPass(1000.0);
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
    for (auto group : {LeftLowPass, RightLowPass})
        for (auto& filter : m_filters[group])
            filter.designLowPass(hz);
}

void ReverbFDN8::setLowCut(double hz) noexcept
{
    for (auto group : {LeftHighPass, RightHighPass})
        for (auto& filter : m_filters[group])
            filter.designHighPass(hz);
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
    m_lines.clear();
    for (auto& modulator : m_modulators)
        modulator.delay.clear();
    for (auto& group : m_filters)
        for (auto& filter : group)
            filter.x1 = filter.y1 = 0.0;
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
    Tolvane::ReverbAlgo::placeRead(m_lines, m_writeIndex + line, m_delayMs[i] * 0.001 * m_sampleRate, m_readIndex[i],
                                   m_frac[i]);
}

void ReverbFDN8::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    m_sampleRate = spec.sampleRate;
    m_sizeSmoother.setSampleRate(spec.sampleRate);
    m_lines.allocate(spec.sampleRate, 1000.0);
    m_writeIndex = 0;
    for (int line = 0; line < k_lines; ++line)
        placeLine(line);
    for (auto& group : m_filters)
        for (auto& filter : group)
            filter.setSampleRate(spec.sampleRate);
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

void ReverbFDN8::processSample(double& left, double& right) noexcept
{
    const double inL = left;
    const double inR = right;
    Row yL{};
    Row yR{};
    for (int j = 0; j < k_order; ++j)
    {
        const auto l = static_cast<std::size_t>(j);
        const auto r = static_cast<std::size_t>(j + k_order);
        double aL = m_lines.read(m_readIndex[l], m_writeIndex + j, m_frac[l], inL);
        double aR = m_lines.read(m_readIndex[r], m_writeIndex + j + k_order, m_frac[r], inR);

        auto& modulator = m_modulators[l];
        const auto m = static_cast<float>(modulator.next());
        modulator.delay.setDelay(0, m);
        modulator.delay.setDelay(1, m);
        const double modL = modulator.delay.read(0, aL);
        modulator.delay.write(0, aL);
        const double modR = modulator.delay.read(1, aR);
        modulator.delay.write(1, aR);
        aL = modL;
        aR = modR;

        yL[l] = m_filters[LeftHighPass][l].process(m_filters[LeftLowPass][l].process(aL));
        yR[l] = m_filters[RightHighPass][l].process(m_filters[RightLowPass][l].process(aR));
    }

    Row mL;
    Row mR;
    mix(yL, yR, mL, mR);

    if (m_dirty)
        update();

    double sumL = 0.0;
    double sumR = 0.0;
    for (int j = 0; j < k_order; ++j)
    {
        const auto l = static_cast<std::size_t>(j);
        const auto r = static_cast<std::size_t>(j + k_order);
        m_lines.write(m_writeIndex + j, mL[l] * m_gains[l] + inL);
        m_lines.write(m_writeIndex + j + k_order, mR[l] * m_gains[r] + inR);
        sumL += yL[l];
        sumR += yR[l];
    }
    m_writeIndex = m_lines.advance(m_writeIndex);
    for (auto& index : m_readIndex)
        index = m_lines.advance(index);

    left = flushDenormal(k_outputGain * sumL);
    right = flushDenormal(k_outputGain * sumR);
}

void ReverbFDN8::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoPair(buffer, [this](double& left, double& right) { processSample(left, right); });
}
} // namespace Quarrow
