// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/OnePoleFilter.h"
#include "Dsp/Algos/ReverbBlocks.h"
#include "Dsp/Algos/Smoother.h"
#include "Dsp/MixableEffectBase.h"

#include <algorithm>
#include <array>
#include <limits>

namespace Quarrow
{
// What the reverb effect drives of a feedback delay network. setSize takes the decay control
// and setDecay the delay scale: the names are the callers'.
class ReverbApiFDN
{
public:
    virtual ~ReverbApiFDN() = default;

    virtual void processSample(double& left, double& right) noexcept = 0;
    // Percent of 6500 ms to fall by 60 dB.
    virtual void setSize(double percent) noexcept = 0;
    // Percent of the delay scale 0.2 .. 5.
    virtual void setDecay(double percent) noexcept = 0;
    virtual void setHighCut(double hz) noexcept = 0;
    virtual void setLowCut(double hz) noexcept = 0;
    virtual void setModDepth(double ms) noexcept = 0;
    virtual void setModRate(double hz) noexcept = 0;
};

// Eight stereo line pairs mixed by a Hadamard matrix, each pair through a modulated delay and
// a low- and a high-cut; the feedback gains follow the decay time. Wet only.
class ReverbFDN8 final : public ReverbApiFDN, public MixableEffectBase
{
public:
    static constexpr int k_order = 8;
    using Row = std::array<double, k_order>;

    ReverbFDN8();

    void processSample(double& left, double& right) noexcept override;
    void setSize(double percent) noexcept override;
    void setDecay(double percent) noexcept override;
    void setHighCut(double hz) noexcept override;
    void setLowCut(double hz) noexcept override;
    void setModDepth(double ms) noexcept override;
    void setModRate(double hz) noexcept override;

    // From the next prepare on, lines only as long as setDecay up to longestPercent and modulation
    // up to deepestMs need (the scale starts at 1, so lines hold at least that); larger settings
    // are held at these. Unlimited until called.
    void limitSize(double longestPercent, double deepestMs) noexcept;

    // Empties the lines, the modulation delays and the filters.
    void clear() noexcept;

    // mL = H (yL0, yR1, yL2, ...) / sqrt 8 and mR = H (yR0, yL1, yR2, ...) / sqrt 8, with H the
    // Sylvester Hadamard matrix, by a fast Walsh-Hadamard transform.
    static void mix(const Row& yL, const Row& yR, Row& mL, Row& mR) noexcept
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

    double getGain(int line) const noexcept { return m_gains[static_cast<std::size_t>(line)]; }
    double getLineDelayMs(int line) const noexcept { return m_delayMs[static_cast<std::size_t>(line)]; }
    double getDecayMs() const noexcept { return m_decayMs; }
    bool isUpdating() const noexcept { return m_dirty; }

    template <typename Visit>
    void visitState(Visit&& visit) const
    {
        for (const auto* bank : {&m_lowPass, &m_highPass})
            for (std::size_t i = 0; i < k_lines; ++i)
            {
                visit("filter x1", bank->x1[i]);
                visit("filter y1", bank->y1[i]);
            }
    }

    template <typename Visit>
    void visitBuffers(Visit&& visit) const
    {
        for (const auto& line : m_lines)
            for (const float value : line.getBuffer())
                visit("line", value);
        for (const auto& modulator : m_modulators)
            for (const float value : modulator.delay.getRing().getBuffer())
                visit("modulation delay", value);
    }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    static constexpr int k_lines = 2 * k_order;
    using Lanes = std::array<double, k_lines>;
    static constexpr double k_invSqrt8 = 0.35355339059327373;

    // mix of a frame's lanes: the left sides first, then the right ones.
    static void mixLanes(const Lanes& y, Row& mL, Row& mR) noexcept
    {
        Row yL;
        Row yR;
        std::copy(y.begin(), y.begin() + k_order, yL.begin());
        std::copy(y.begin() + k_order, y.end(), yR.begin());
        mix(yL, yR, mL, mR);
    }

    static void walshHadamard(Row& u) noexcept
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

    struct Modulator
    {
        // The modulation's sine: a phase in [-pi, pi) and its step.
        struct Sine
        {
            float phaseOffset = 0.0f;
            float phase = 0.0f;
            float phaseIncrement = 0.0f;

            // The delay in ms for the present phase, between 0 and depthMs; steps the phase.
            double next(double depthMs) noexcept
            {
                constexpr auto pi = static_cast<float>(Tolvane::ReverbAlgo::k_pi);
                constexpr auto twoPi = static_cast<float>(Tolvane::ReverbAlgo::k_twoPi);
                float at = phase + phaseOffset;
                if (at >= pi)
                    at -= twoPi;
                const float s = fastSin(at);
                phase += phaseIncrement;
                if (phase >= pi)
                    phase -= twoPi;
                return (static_cast<double>(s) + 1.0) * 0.5 * depthMs;
            }
        };

        double depthMs = 0.0;
        Tolvane::ReverbAlgo::DelayMultiChan<100, 2> delay;
        double sampleRate = 44100.0;
        float rateHz = 1.0f;
        Sine sine;

        void updateIncrement() noexcept;
        double next() noexcept { return sine.next(depthMs); }
    };

    // Frames a settled network takes at once: no line is read within a chunk where it is written.
    static constexpr int k_chunkFrames = 128;

    void update() noexcept;
    void placeLine(int line) noexcept;
    // The frames up to the shortest line delay in stage after stage, while no delay moves: the
    // samples of processSample one by one.
    void processChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    // Each modulator's delay time for each of the next frames, into m_modulationMs.
    void modulationTimes(std::size_t frames) noexcept;
    // The mix of each filtered frame of m_chunk into the feeds of the lines and the outputs.
    void mixAndFeed(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                    std::size_t frames) noexcept;
    // Both sides of pair j through its modulated delay.
    void modulate(int j, double& left, double& right) noexcept;

    // Sixteen lines of 1000 ms, one write position for all: each moves on by one sample at a
    // time, which keeps every line's reads within a cache line for sixteen samples.
    std::array<Tolvane::ReverbAlgo::InterleavedRing<1>, k_lines> m_lines;
    int m_writeIndex = 0;
    std::array<int, k_lines> m_readIndex{};
    std::array<double, k_lines> m_frac{};
    std::array<double, k_lines> m_delayMs{};
    // The shortest whole line delay, in frames.
    int m_shortestDelay = 0;
    std::array<Lanes, k_chunkFrames> m_chunk{};
    std::array<float, k_chunkFrames + 1> m_span{};
    std::array<std::array<float, k_chunkFrames>, k_lines> m_feed{};
    std::array<float, k_chunkFrames> m_monoRight{};
    // Frame k's delay time of modulator j.
    std::array<std::array<float, k_order>, k_chunkFrames> m_modulationMs{};
    double m_sampleRate = 44100.0;
    // Lane j the left side of line pair j, lane 8 + j its right side.
    Tolvane::ReverbAlgo::OnePoleBank<k_lines> m_lowPass;
    Tolvane::ReverbAlgo::OnePoleBank<k_lines> m_highPass;
    Tolvane::Smoothing::SmootherGeneric<double> m_sizeSmoother{1.0, 100.0};
    bool m_dirty = true;
    std::array<Modulator, k_order> m_modulators;
    std::array<double, k_lines> m_gains{};
    double m_decayMs = 1000.0;
    double m_sizeFactorTarget = 1.0;
    double m_longestDecay = std::numeric_limits<double>::infinity();
    double m_deepestModulation = std::numeric_limits<double>::infinity();
};
} // namespace Quarrow
