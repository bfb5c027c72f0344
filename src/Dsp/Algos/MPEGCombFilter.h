// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/DelayNormal.h"
#include "Dsp/Algos/Smoother.h"
#include "Dsp/Algos/VolumeStereo.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "Dsp/MixableEffectBase.h"
#include "Dsp/Algos/StereoBiquad.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Tolvane::Algos
{
// Low-bit-rate coding artefacts: comb filters whose delays and a low-pass whose cut-off open
// up on transients.
class MPEGCombFilter : public MixableEffectBase
{
public:
    MPEGCombFilter();

    // Codec amount 0..1; the owner sets this block's mix to sqrt(amount) * 50 %.
    void setAmount(double amount) noexcept;

    double getAmount() const noexcept { return m_amount; }
    double getShortestDelayMs() const noexcept { return m_shortestDelayMs; }
    double getLongestDelayMs() const noexcept { return m_longestDelayMs; }
    double getRestingCutoff() const noexcept { return m_restingCutoff; }
    const StereoBiquad& getLowPass() const noexcept { return m_lowPass; }
    const DelayNormal<50>& getComb(int index) const noexcept { return m_combs[static_cast<size_t>(index)]; }
    const TransientDetector& getDetector(int channel) const noexcept
    {
        return m_detectors[static_cast<size_t>(channel)];
    }
    int getUpdateInterval() const noexcept { return m_updateInterval; }

    static constexpr double k_widestCutoff = 20000.0;
    static constexpr double k_narrowestCutoff = 2000.0;
    static constexpr double k_shortestDelayBase = 0.023;
    static constexpr double k_longestDelayBase = 6.0;
    static constexpr double k_combFeedback = 0.65;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    // One run of at most the prepared block size, stage by stage: the detectors, the comb delays,
    // each comb over the run, then the gain and the low-pass with its cut-off updates. right may
    // be null for a mono block, a pair whose right side is the left one.
    void processRun(float* left, float* right, int numSamples) noexcept;

    double m_shortestDelayMs = k_shortestDelayBase;
    double m_longestDelayMs = k_longestDelayBase;
    double m_restingCutoff = k_narrowestCutoff;
    double m_amount = 0.0;
    std::int64_t m_sampleCounter = 0;
    int m_updateInterval = 32;
    StereoBiquad m_lowPass;
    std::array<TransientDetector, 2> m_detectors{TransientDetector{48.0}, TransientDetector{48.0}};
    std::array<DelayNormal<50>, 4> m_combs;
    std::array<SmootherGeneric<double>, 2> m_delaySmoothers{SmootherGeneric<double>{k_shortestDelayBase, 0.0},
                                                            SmootherGeneric<double>{k_shortestDelayBase, 0.0}};
    VolumeStereo m_outputGain;
    // Both sides of a run: the detectors' levels, then the transient amounts; the comb delays in
    // ms as the second combs take them; the sides through the combs.
    std::vector<DoublePair> m_levels;
    std::vector<DoublePair> m_crossedDelays;
    std::vector<DoublePair> m_sides;
};
} // namespace Tolvane::Algos
