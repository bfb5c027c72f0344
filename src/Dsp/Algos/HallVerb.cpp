// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/HallVerb.h"

#include "Dsp/Algos/StereoBlock.h"

#include <cmath>

namespace Quarrow
{
namespace
{
// Milliseconds before scaling by the size factor.
constexpr std::array<float, 16> k_allPassDelays{13.3f, 15.1f, 23.1f, 21.9f, 17.7f, 19.9f, 31.3f, 29.1f,
                                                21.9f, 23.7f, 33.1f, 31.7f, 27.1f, 29.9f, 37.3f, 33.7f};
constexpr std::array<float, 8> k_delayLengths{49.7f, 51.3f, 53.3f, 57.3f, 63.3f, 67.3f, 71.3f, 73.7f};
constexpr float k_allPassGain = -0.71f;
} // namespace

template <int Sides, int Stages, int PerStage>
HallVerb<Sides, Stages, PerStage>::HallVerb()
{
    for (int c = 0; c < k_allPassChannels; ++c)
    {
        m_allPasses.setGain(c, k_allPassGain);
        // Stages 0 to 3 a quarter turn apart.
        m_allPasses.lfo.phaseOffset[static_cast<std::size_t>(c)] =
            static_cast<float>(c / 4) * static_cast<float>(Tolvane::ReverbAlgo::k_pi / 2.0);
    }
    for (auto& filter : m_lowPass)
        filter.designLowPass(20000.0);
    for (auto& filter : m_highPass)
        filter.designHighPass(20.0);
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setDecay(double percent) noexcept
{
    m_decayPercent = percent;
    m_dirty = true;
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setLength(double percent) noexcept
{
    m_lengthPercent = percent;
    auto& ramp = m_lengthRamp;
    const auto target = static_cast<float>(percent);
    if (ramp.target != target)
    {
        ramp.target = target;
        if (ramp.rampLength > 0)
        {
            ramp.remaining = ramp.rampLength;
            ramp.step = (target - ramp.current) / static_cast<float>(ramp.rampLength);
        }
        else
        {
            ramp.current = target;
            ramp.remaining = 0;
        }
    }
    m_dirty = true;
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setHighCut(double hz) noexcept
{
    for (auto& filter : m_lowPass)
        filter.designLowPass(hz);
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setLowCut(double hz) noexcept
{
    for (auto& filter : m_highPass)
        filter.designHighPass(hz);
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setModulation(float depthMs, float rateHz) noexcept
{
    for (int c = 0; c < k_allPassChannels; ++c)
        m_allPasses.setDepth(c, depthMs);
    m_allPasses.lfo.frequencyHz.fill(rateHz);
    m_allPasses.lfo.updateIncrements();
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::clear() noexcept
{
    m_allPasses.clear();
    m_delays.clear();
    for (auto* filters : {&m_lowPass, &m_highPass})
        for (auto& filter : *filters)
            filter.x1 = filter.y1 = 0.0;
    m_lastLeft = m_lastRight = 0.0;
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    const auto channels = static_cast<int>(spec.numChannels);
    const auto blockSize = static_cast<int>(spec.maximumBlockSize);
    m_delays.prepare(spec.sampleRate, channels, blockSize);
    m_allPasses.prepare(spec.sampleRate, channels, blockSize);
    for (auto* filters : {&m_lowPass, &m_highPass})
        for (auto& filter : *filters)
            filter.setSampleRate(spec.sampleRate);
    m_lengthRamp.rampLength = static_cast<int>(std::floor(spec.sampleRate * k_rampSeconds));
    m_lengthRamp.remaining = 0;
    m_lengthRamp.current = m_lengthRamp.target;
    m_lastLeft = m_lastRight = 0.0;
    m_dirty = true;
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::update() noexcept
{
    auto& ramp = m_lengthRamp;
    if (ramp.remaining > 0)
    {
        --ramp.remaining;
        ramp.current = ramp.remaining == 0 ? ramp.target : ramp.current + ramp.step;
    }
    else
    {
        ramp.current = ramp.target;
    }

    m_sizeFactor = static_cast<float>(0.2 * std::pow(25.0, static_cast<double>(ramp.current) / 100.0));
    const double decayMs = m_decayPercent / 100.0 * 6500.0;
    m_feedback = decayMs > 0.0 ? std::pow(0.001, static_cast<double>(m_sizeFactor) * 200.0 / decayMs) : 0.0;
    // The update ends with the ramp.
    m_dirty = ramp.remaining > 0;

    for (int c = 0; c < k_allPassChannels; ++c)
        m_allPasses.setBaseDelay(c, k_allPassDelays[static_cast<std::size_t>(c)] * m_sizeFactor);
    for (int c = 0; c < k_delayChannels; ++c)
        m_delays.setDelay(c, k_delayLengths[static_cast<std::size_t>(c)] * m_sizeFactor);
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::processSample(double& left, double& right) noexcept
{
    if (m_dirty)
        update();
    m_allPasses.lfo.step();
    m_allPasses.updateReadPositions();

    const double g = m_feedback;
    double a = m_lastRight;
    double b = m_lastLeft;
    double sumL = 0.0;
    double sumR = 0.0;
    for (int k = 0; k < Stages; ++k)
    {
        const auto side = [this, k](int channel, double x)
        {
            float v = m_allPasses.processChannel(4 * k + channel, static_cast<float>(x));
            v = m_allPasses.processChannel(4 * k + 2 + channel, v);
            const int line = 2 * k + channel;
            const auto index = static_cast<std::size_t>(line);
            const double delayed = m_delays.read(line, static_cast<double>(v));
            m_delays.write(line, static_cast<double>(v));
            return m_lowPass[index].process(m_highPass[index].process(delayed));
        };
        const double outL = side(0, left + g * a);
        const double outR = side(1, right + g * b);
        sumL += outL;
        sumR += outR;
        // Stage 2 takes the sides of stage 1 exchanged, as stage 0 takes those of stage 3.
        a = k == 1 ? outR : outL;
        b = k == 1 ? outL : outR;
    }
    m_lastLeft = a;
    m_lastRight = b;
    left = flushDenormal(sumL * 0.5);
    right = flushDenormal(sumR * 0.5);
    m_allPasses.advanceRead();
    m_allPasses.advanceWrite();
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoPair(buffer, [this](double& left, double& right) { processSample(left, right); });
}

template class HallVerb<2, 4, 2>;
} // namespace Quarrow
