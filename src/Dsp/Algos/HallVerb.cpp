// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/HallVerb.h"

#include "Dsp/Algos/StereoBlock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quarrow
{
namespace
{
// Milliseconds before scaling by the size factor.
constexpr std::array<float, 16> k_allPassDelays{13.3f, 15.1f, 23.1f, 21.9f, 17.7f, 19.9f, 31.3f, 29.1f,
                                                21.9f, 23.7f, 33.1f, 31.7f, 27.1f, 29.9f, 37.3f, 33.7f};
constexpr std::array<float, 8> k_delayLengths{49.7f, 51.3f, 53.3f, 57.3f, 63.3f, 67.3f, 71.3f, 73.7f};
constexpr float k_allPassGain = -0.71f;

using HallLanes = juce::dsp::SIMDRegister<double>;

// Each lane's filter over count frames, several lanes a step, every lane stepping exactly as
// OnePoleFilter::process does. The frames must be aligned for the lanes.
template <std::size_t Lanes, std::size_t Frames>
void hallStepFilters(std::array<std::array<double, Lanes>, Frames>& frames, std::size_t count,
                     std::array<OnePoleFilter, Lanes>& filters) noexcept
{
    constexpr std::size_t width = HallLanes::size();
    static_assert(Lanes % width == 0, "whole registers of lanes");
    constexpr std::size_t groups = Lanes / width;
    alignas(HallLanes::SIMDRegisterSize) std::array<std::array<double, Lanes>, 5> values;
    for (std::size_t i = 0; i < Lanes; ++i)
    {
        values[0][i] = filters[i].b0;
        values[1][i] = filters[i].b1;
        values[2][i] = filters[i].a1;
        values[3][i] = filters[i].x1;
        values[4][i] = filters[i].y1;
    }
    std::array<HallLanes, groups> b0;
    std::array<HallLanes, groups> b1;
    std::array<HallLanes, groups> a1;
    std::array<HallLanes, groups> x1;
    std::array<HallLanes, groups> y1;
    for (std::size_t g = 0; g < groups; ++g)
    {
        b0[g] = HallLanes::fromRawArray(&values[0][g * width]);
        b1[g] = HallLanes::fromRawArray(&values[1][g * width]);
        a1[g] = HallLanes::fromRawArray(&values[2][g * width]);
        x1[g] = HallLanes::fromRawArray(&values[3][g * width]);
        y1[g] = HallLanes::fromRawArray(&values[4][g * width]);
    }
    const auto smallest = HallLanes::expand(std::numeric_limits<double>::min());
    const auto negativeSmallest = HallLanes::expand(-std::numeric_limits<double>::min());
    for (std::size_t k = 0; k < count; ++k)
        for (std::size_t g = 0; g < groups; ++g)
        {
            double* lanes = &frames[k][g * width];
            const auto x = HallLanes::fromRawArray(lanes);
            const auto y = b0[g] * x + b1[g] * x1[g] - a1[g] * y1[g];
            // flushDenormal on every lane: below the smallest normal in size is 0.
            const auto tiny = HallLanes::lessThan(y, smallest) & HallLanes::greaterThan(y, negativeSmallest);
            y1[g] = y & ~tiny;
            x1[g] = x;
            y1[g].copyToRawArray(lanes);
        }
    for (std::size_t g = 0; g < groups; ++g)
    {
        x1[g].copyToRawArray(&values[3][g * width]);
        y1[g].copyToRawArray(&values[4][g * width]);
    }
    for (std::size_t i = 0; i < Lanes; ++i)
    {
        filters[i].x1 = values[3][i];
        filters[i].y1 = values[4][i];
    }
}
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
    percent = std::min(percent, m_longestLength);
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
    depthMs = std::min(depthMs, m_deepestModulation);
    for (int c = 0; c < k_allPassChannels; ++c)
        m_allPasses.setDepth(c, depthMs);
    m_allPasses.lfo.frequencyHz.fill(rateHz);
    m_allPasses.lfo.updateIncrements();
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::limitSize(double longestPercent, float deepestMs) noexcept
{
    m_longestLength = longestPercent;
    m_deepestModulation = deepestMs;
    setLength(m_lengthPercent);
    for (int c = 0; c < k_allPassChannels; ++c)
        m_allPasses.setDepth(c, std::min(m_allPasses.getDepth(c), deepestMs));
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
    m_samplesPerMs = static_cast<float>(spec.sampleRate * 0.001);
    // Unlimited, every line keeps the full length; limited, the longest delays the size factor and
    // the modulation can reach, with room for a length glide's rounding.
    std::array<double, static_cast<std::size_t>(k_delayChannels)> longestLines{};
    std::array<double, static_cast<std::size_t>(k_allPassChannels)> longestAllPasses{};
    if (std::isfinite(m_longestLength) && std::isfinite(m_deepestModulation))
    {
        const double sizeFactor = 0.2 * std::pow(25.0, (m_longestLength + 1.0) / 100.0) * 1.01;
        for (std::size_t c = 0; c < longestLines.size(); ++c)
            longestLines[c] = static_cast<double>(k_delayLengths[c]) * sizeFactor * spec.sampleRate * 0.001;
        for (std::size_t c = 0; c < longestAllPasses.size(); ++c)
            longestAllPasses[c] =
                static_cast<double>(k_allPassDelays[c]) * sizeFactor + static_cast<double>(m_deepestModulation);
    }
    m_delays.allocate(spec.sampleRate, longestLines);
    m_allPasses.setLongestDelays(longestAllPasses);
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
        m_delays.place(
            c, static_cast<double>(k_delayLengths[static_cast<std::size_t>(c)] * m_sizeFactor * m_samplesPerMs));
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
            m_delays.advanceChannel(line);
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
int HallVerb<Sides, Stages, PerStage>::chunkLength() const noexcept
{
    // A length glide moves every delay from frame to frame.
    if (m_dirty)
        return 0;
    int length = k_chunk;
    for (int line = 0; line < k_delayChannels; ++line)
        length = std::min(length, m_delays.wholeDelay(line));
    return length;
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::processChunk(float* left, float* right, int count) noexcept
{
    constexpr auto lines = static_cast<std::size_t>(k_delayChannels);
    const auto frames = static_cast<std::size_t>(count);
    using Frame = std::array<double, lines>;
    // Each line's output: its delay through its high-pass and low-pass, the filters side by side.
    alignas(HallLanes::SIMDRegisterSize) std::array<Frame, static_cast<std::size_t>(k_chunk)> out;
    static_assert(k_chunk <= Tolvane::ReverbAlgo::LineBank<250, k_delayChannels>::k_maxSpan);
    for (int line = 0; line < k_delayChannels; ++line)
        m_delays.readSpan(line, count, &out[0][static_cast<std::size_t>(line)], lines);
    for (auto* filters : {&m_highPass, &m_lowPass})
        hallStepFilters(out, frames, *filters);
    // Placed reads only move on with the writes; moving ones are worked out for every frame first.
    const bool modulated = !m_allPasses.readsPlaced();
    if (modulated)
        m_allPasses.stepReadDelays(m_readDelays, count);
    else
        m_allPasses.lfo.advance(count);

    // Line 2k + side is stage k's output on that side.
    const double g = m_feedback;
    std::array<std::array<float, static_cast<std::size_t>(k_chunk)>, 2> inputs;
    for (int k = 0; k < Stages; ++k)
    {
        // Stage 0 takes stage 3's output of the frame before with the sides exchanged, stage 2
        // stage 1's exchanged, the others the stage before's as they are.
        const bool exchanged = k == 0 || k == 2;
        const auto from = static_cast<std::size_t>(2 * ((k + Stages - 1) % Stages));
        const std::size_t fromLeft = exchanged ? from + 1 : from;
        const std::size_t fromRight = exchanged ? from : from + 1;
        for (std::size_t n = 0; n < frames; ++n)
        {
            double a = 0.0;
            double b = 0.0;
            if (k > 0)
            {
                a = out[n][fromLeft];
                b = out[n][fromRight];
            }
            else if (n > 0)
            {
                a = out[n - 1][fromLeft];
                b = out[n - 1][fromRight];
            }
            else
            {
                a = m_lastRight;
                b = m_lastLeft;
            }
            const auto dryLeft = static_cast<double>(left[n]);
            const auto dryRight = right != nullptr ? static_cast<double>(right[n]) : dryLeft;
            inputs[0][n] = static_cast<float>(dryLeft + g * a);
            inputs[1][n] = static_cast<float>(dryRight + g * b);
        }
        for (int channel = 0; channel < 2; ++channel)
        {
            float* values = inputs[static_cast<std::size_t>(channel)].data();
            for (const int allPass : {4 * k + channel, 4 * k + 2 + channel})
            {
                if (modulated)
                    m_allPasses.processModulatedSpan(allPass, values, count,
                                                     &m_readDelays[0][static_cast<std::size_t>(allPass)],
                                                     static_cast<std::size_t>(k_allPassChannels));
                else
                    m_allPasses.processSpan(allPass, values, count);
            }
            m_delays.writeSpan(2 * k + channel, values, count);
        }
    }
    m_lastLeft = out[frames - 1][lines - 2];
    m_lastRight = out[frames - 1][lines - 1];

    for (std::size_t n = 0; n < frames; ++n)
    {
        double sumL = 0.0;
        double sumR = 0.0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(Stages); ++k)
        {
            sumL += out[n][2 * k];
            sumR += out[n][2 * k + 1];
        }
        left[n] = static_cast<float>(flushDenormal(sumL * 0.5));
        if (right != nullptr)
            right[n] = static_cast<float>(flushDenormal(sumR * 0.5));
    }
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoChunk(
        buffer, [this](int remaining) { return std::min(chunkLength(), remaining); },
        [this](float* left, float* right, int count) { processChunk(left, right, count); },
        [this](double& left, double& right) { processSample(left, right); });
}

template class HallVerb<2, 4, 2>;
} // namespace Quarrow
