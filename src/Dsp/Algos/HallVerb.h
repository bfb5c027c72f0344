// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/OnePoleFilter.h"
#include "Dsp/Algos/WideLanes.h"
#include "Dsp/Algos/ReverbBlocks.h"
#include "Dsp/MixableEffectBase.h"

#include <array>
#include <limits>

// The hall's chunks step four lanes in one where the effects' wide loops do (HallInChunks reports
// a lane that rounds apart from the two-lane step).
#define VELMO_HALL_WIDE_LANES VELMO_WIDE_LANES
#define VELMO_HALL_WIDE_TARGET VELMO_WIDE_TARGET

namespace Quarrow
{
// A ring of stereo stages, each adding the dry input to the attenuated output of the stage
// before and passing it through two modulated all-passes, a delay, a high-pass and a low-pass.
// The last stage feeds the first one sample later with its sides exchanged. Wet only.
template <int Sides, int Stages, int PerStage>
class HallVerb : public MixableEffectBase
{
    static_assert(Sides == 2 && Stages == 4 && PerStage == 2, "the ring's constants are those of 2 x 4 x 2");

public:
    static constexpr int k_delayChannels = Sides * Stages;
    static constexpr int k_allPassChannels = Sides * Stages * PerStage;
    static constexpr double k_rampSeconds = 0.05;

    HallVerb();

    // Percent; 0 means no feedback around the ring.
    void setDecay(double percent) noexcept;
    // Percent of the delay scale, reached over a 50 ms ramp.
    void setLength(double percent) noexcept;
    void setHighCut(double hz) noexcept;
    void setLowCut(double hz) noexcept;
    // Every all-pass channel's modulation.
    void setModulation(float depthMs, float rateHz) noexcept;
    // From the next prepare on, lines only as long as lengths up to longestPercent and modulation
    // up to deepestMs need: the frames the ring cycles through then stay in the cache. Longer
    // lengths and deeper modulation are held at these. Unlimited until called.
    void limitSize(double longestPercent, float deepestMs) noexcept;

    void processSample(double& left, double& right) noexcept;
    // Empties the ring and the filters.
    void clear() noexcept;

    double getFeedback() const noexcept { return m_feedback; }
    double getDecay() const noexcept { return m_decayPercent; }
    double getLength() const noexcept { return m_lengthPercent; }
    float getSizeFactor() const noexcept { return m_sizeFactor; }
    bool isUpdating() const noexcept { return m_dirty; }

    // Whether this processor takes a chunk's four-lane steps in one register, which gives the
    // same bits in less time.
    static bool wideLanesAvailable() noexcept;
    // Tests only: false keeps the chunks to two-lane steps where wide ones are available.
    void setWideLanes(bool wide) noexcept { m_wideLanes = wide && wideLanesAvailable(); }
    bool usesWideLanes() const noexcept { return m_wideLanes; }

    template <typename Visit>
    void visitState(Visit&& visit) const
    {
        visit("last left", m_lastLeft);
        visit("last right", m_lastRight);
        for (const auto& filters : {&m_lowPass, &m_highPass})
            for (const auto& filter : *filters)
            {
                visit("filter x1", filter.x1);
                visit("filter y1", filter.y1);
            }
    }

    template <typename Visit>
    void visitBuffers(Visit&& visit) const
    {
        m_allPasses.getLines().visitValues([&visit](float value) { visit("all-pass ring", value); });
        m_delays.visitValues([&visit](float value) { visit("delay ring", value); });
    }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    struct LengthRamp
    {
        float current = 0.0f;
        float target = 0.0f;
        int remaining = 0;
        float step = 0.0f;
        int rampLength = 0;
    };

    void update() noexcept;
    // processSample on count frames, stage by stage: every line's whole delay is at least count, so
    // each stage's output over them is already in its line. Modulated, each all-pass read is
    // placed frame by frame.
    void processChunk(float* left, float* right, int count) noexcept;
    // processChunk with the filters four lanes a step, built for wide registers; only where
    // wideLanesAvailable.
    VELMO_HALL_WIDE_TARGET void processChunkWide(float* left, float* right, int count) noexcept;
    // Both chunk forms, the filters stepping Lanes (a pair or a quad) at a time.
    template <typename Lanes>
    [[gnu::always_inline]] inline void processChunkIn(float* left, float* right, int count) noexcept;
    // How many frames processChunk may take next, at most k_chunk; 0 while each frame must go alone.
    int chunkLength() const noexcept;
    // A hall limited to no modulation never hears its LFO: its phases may stand still, as a read
    // delay takes the LFO times a depth of 0.
    bool lfoHeard() const noexcept { return m_deepestModulation > 0.0f; }

    static constexpr int k_chunk = 256;

    double m_lastLeft = 0.0;
    double m_lastRight = 0.0;
    double m_decayPercent = 0.0;
    double m_feedback = 0.0;
    double m_lengthPercent = 50.0;
    LengthRamp m_lengthRamp;
    bool m_dirty = true;
    bool m_wideLanes = wideLanesAvailable();
    float m_sizeFactor = 1.0f;
    AllPass3DetunedMultiStage<250, Sides, Stages, PerStage> m_allPasses;
    Tolvane::ReverbAlgo::LineBank<250, k_delayChannels> m_delays;
    float m_samplesPerMs = 44.1f;
    double m_longestLength = std::numeric_limits<double>::infinity();
    float m_deepestModulation = std::numeric_limits<float>::infinity();
    std::array<OnePoleFilter, static_cast<std::size_t>(k_delayChannels)> m_lowPass{};
    std::array<OnePoleFilter, static_cast<std::size_t>(k_delayChannels)> m_highPass{};
    // A modulated chunk's all-pass reads, frame by frame.
    std::array<typename AllPass3DetunedMultiStage<250, Sides, Stages, PerStage>::ReadPlacements,
               static_cast<std::size_t>(k_chunk)>
        m_readPlacements{};
};

extern template class HallVerb<2, 4, 2>;
} // namespace Quarrow
