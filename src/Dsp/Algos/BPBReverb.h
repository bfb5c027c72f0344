// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/FastMath.h"
#include "Dsp/Algos/OnePoleFilter.h"
#include "Dsp/Algos/ReverbBlocks.h"
#include "Dsp/Algos/Smoother.h"
#include "Dsp/MixableEffectBase.h"

#include <array>
#include <limits>

// A first-order all-pass stretched over four samples, (a + z^-4) / (1 + a z^-4): a chain of them
// smears a signal in time as a spring's dispersion does.
struct DispersionAllPass
{
    double cutoffHz = 2500.0;
    double sampleRate = 44100.0;
    double a = 0.0;
    // Oldest first: x[0] is the input four samples ago.
    std::array<double, 4> x{};
    std::array<double, 4> y{};

    void prepare(double newSampleRate) noexcept;
    void clear() noexcept;

    double process(double input) noexcept
    {
        const double output = flushDenormal(a * input + x[0] - a * y[0]);
        x = {x[1], x[2], x[3], input};
        y = {y[1], y[2], y[3], output};
        return output;
    }

    // process over count frames in place, through stages of left in lane 0 and as many of right in
    // lane 1: stage i of each side after its stage i - 1.
    static void processPairs(DispersionAllPass* left, DispersionAllPass* right, int stages,
                             Tolvane::Algos::DoublePair* frames, int count) noexcept;
};

// Band-limited input, a long dispersion chain, two damped and detuned all-passes per side and
// three damped combs per side, each followed by a modulated delay and a pair of cut filters.
// Wet only.
class BPBReverb final : public MixableEffectBase
{
public:
    static constexpr int k_combs = 6;
    static constexpr int k_dispersionPerSide = 35;
    static constexpr int k_diffusers = 4;
    // A block runs section by section over runs of this many frames.
    static constexpr int k_chunk = 256;

    BPBReverb();

    // Time to fall by 60 dB around the combs; 0 means a single pass.
    void setDecayTime(double ms) noexcept;
    // Factor on the comb delays, glided over 100 ms.
    void setSize(double factor) noexcept;
    // From the next prepare on, lines only as long as sizes up to largestSize and the modulations'
    // depths need (the size starts at 1, so the combs hold at least that); larger sizes are held at
    // it. Unlimited until called.
    void limitSize(double largestSize) noexcept;
    void setHighCut(double hz) noexcept;
    void setLowCut(double hz) noexcept;

    void processSample(double& left, double& right) noexcept;
    void clear() noexcept;

    double getCombFeedback(int comb) const noexcept { return m_combs[static_cast<std::size_t>(comb)].getFeedback(); }
    double getCombDelayMs(int comb) const noexcept { return m_combs[static_cast<std::size_t>(comb)].getDelayMs(); }
    double getDispersionCoefficient() const noexcept { return m_dispersion.front().a; }
    bool isUpdating() const noexcept { return m_dirty; }

    template <typename Visit>
    void visitState(Visit&& visit) const
    {
        for (const auto* filter : {&m_lowCutInput, &m_highCutInput})
            for (const auto& channel : filter->channels)
            {
                visit("input filter y1", channel.y1);
                visit("input filter y2", channel.y2);
            }
        for (const auto& stage : m_dispersion)
            for (const double value : stage.y)
                visit("dispersion y", value);
        for (const auto* filters : {&m_highCut, &m_lowCut})
            for (const auto& filter : *filters)
                visit("cut filter y1", filter.y1);
        for (const auto& comb : m_combs)
        {
            visit("comb high-pass y1", comb.getHighPass().y1);
            visit("comb low-pass y1", comb.getLowPass().y1);
        }
        for (const auto& diffuser : m_diffusers)
            visit("diffuser low-pass y1", diffuser.getLowPass().y1);
    }

    template <typename Visit>
    void visitBuffers(Visit&& visit) const
    {
        for (const auto& comb : m_combs)
            for (const float value : comb.getRing().getBuffer())
                visit("comb", value);
        for (const auto& delay : m_branchDelays)
            for (const float value : delay.ring.getBuffer())
                visit("branch delay", value);
        for (const auto& diffuser : m_diffusers)
        {
            for (const float value : diffuser.getRing().getBuffer())
                visit("diffuser", value);
            for (const float value : diffuser.getModulation().ring.getBuffer())
                visit("diffuser modulation", value);
        }
    }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    using Frames = std::array<Tolvane::Algos::DoublePair, k_chunk>;

    // The part before the combs: band limits, dispersion and diffusers, one side.
    double inputPath(int side, double x) noexcept;
    // The combs with their branches, from the input path's outputs.
    void combSection(double& left, double& right) noexcept;
    // processSample over a run of frames, the left side in lane 0 and the right in lane 1, section
    // by section: nothing before the combs hears them, and each comb only itself.
    void processFrames(Frames& frames, int count) noexcept;
    void inputPathFrames(Frames& frames, int count) noexcept;
    void update() noexcept;

    bool m_dirty = true;
    std::array<Tolvane::Algos::CombDamp<1000>, k_combs> m_combs;
    std::array<ModulatedDelay, k_combs> m_branchDelays{};
    std::array<DispersionAllPass, 2 * k_dispersionPerSide> m_dispersion{};
    BiquadFilter m_lowCutInput;
    BiquadFilter m_highCutInput;
    std::array<Tolvane::ReverbAlgo::AllPassDampDetuned<10>, k_diffusers> m_diffusers;
    std::array<OnePoleFilter, k_combs> m_highCut{};
    std::array<OnePoleFilter, k_combs> m_lowCut{};
    double m_sizeTarget = 1.0;
    double m_largestSize = std::numeric_limits<double>::infinity();
    double m_decayMs = 1000.0;
    Tolvane::Smoothing::SmootherGeneric<double> m_sizeSmoother{1.0, 100.0};
    Frames m_frames{};
    // The output of combs i and i + 3 over the current run.
    std::array<Frames, k_combs / 2> m_combOutputs{};
};
