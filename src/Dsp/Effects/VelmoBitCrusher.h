// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "Dsp/Algos/MPEGCombFilter.h"
#include "Dsp/Algos/Smoother.h"
#include "Dsp/Algos/WideLanes.h"
#include "Dsp/VelmoDspBase.h"

#include <array>
#include <cstddef>
#include <vector>

// Lo-fi: a tilt, a cube-root companding quantiser, a sample-and-hold rate reducer, a blend with
// the dry signal keyed by transients, then a codec-like comb.
class VelmoBitCrusher : public VelmoDspBase
{
public:
    VelmoBitCrusher();

    juce::String getName() const override { return "Bitcrusher"; }
    // From a standstill the crush blend starts at its target instead of gliding up from nothing.
    void reset() override;

    // 100 gives 65536 steps, 0 gives 2.
    void setBitDepth(float percent);
    void setTargetSampleRate(float hz);
    void setCodecAmount(float percent);
    void setDynamics(float percent);
    // 50 is flat; 100 tilts +10 dB at the highs and -10 dB at the lows.
    void setTone(float percent);
    // Off, a hold of one sample still counts its way to every take; for tests that compare.
    void setShortcutsEnabled(bool enabled) noexcept { m_shortcutsEnabled = enabled; }
    // Off, the block's shortcuts step two lanes at a time where the processor has wide registers
    // too; for tests that compare.
    void setWideLanes(bool wide) noexcept { m_wideLanes = wide && Tolvane::Algos::wideLanesAvailable(); }
    bool usesWideLanes() const noexcept { return m_wideLanes; }
    // Off, the wide lanes' levels step two frames at a time where the processor has the widest
    // registers too; for tests that compare.
    void setWidestLanes(bool widest) noexcept { m_widestLanes = widest && Tolvane::Algos::widestLanesAvailable(); }

    double getSteps(int channel) const noexcept { return m_channels[static_cast<size_t>(channel)].steps; }
    double getHoldLength(int channel) const noexcept { return m_channels[static_cast<size_t>(channel)].holdLength; }
    double getTargetRate(int channel) const noexcept { return m_channels[static_cast<size_t>(channel)].targetRate; }
    float getDynamics() const noexcept { return m_dynamics; }
    const MonoBiquad& getHighShelf(int channel) const noexcept
    {
        return m_channels[static_cast<size_t>(channel)].highShelf;
    }
    const MonoBiquad& getLowShelf(int channel) const noexcept
    {
        return m_channels[static_cast<size_t>(channel)].lowShelf;
    }
    const Tolvane::Algos::MPEGCombFilter& getComb() const noexcept { return m_comb; }
    const TransientDetector& getDetector(int channel) const noexcept
    {
        return m_channels[static_cast<size_t>(channel)].detector;
    }

    static constexpr double k_shelfFrequency = 750.0;
    // The hold takes at most this many times per sample, so the take loop stays short.
    static constexpr double k_shortestHold = 1.0 / 16.0;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processInternal(juce::AudioBuffer<float>& buffer) override;

private:
    struct Channel
    {
        double steps = 4294967296.0;
        double blendTarget = 1.0;
        Tolvane::Smoothing::SmootherGeneric<double> blend{0.0, 20.0};
        double holdSampleRate = 44100.0;
        double targetRate = 44100.0;
        double held = 0.0;
        double holdLength = 1.0;
        // Its whole and fractional parts, kept with it.
        double holdWhole = 1.0;
        double holdFraction = 0.0;
        double holdCounter = 0.0;
        double previous = 0.0;
        MonoBiquad highShelf;
        MonoBiquad lowShelf;
        TransientDetector detector{48.0};

        void updateHoldLength() noexcept;
        bool isPassing() const noexcept;
    };

    void designShelves();
    static bool hasExactInverse(double steps) noexcept;
    // One block of both sides, each with its own state; right is null for a mono block.
    void crushBlock(Channel& first, Channel& second, float* left, float* right, int numSamples) noexcept;
    // crushBlock with the shortcuts: the shelves in series in one step, the second after the first,
    // and where the processor has wide registers (Wide) the levels two frames a step (four where it
    // has the widest) and the detectors' four followers in one register.
    template <bool Wide>
    [[gnu::always_inline]] inline void crushBlockIn(Channel& first, Channel& second, float* left, float* right,
                                                    int numSamples) noexcept;
    void crushBlockNarrow(Channel& first, Channel& second, float* left, float* right, int numSamples) noexcept;
    VELMO_WIDE_TARGET void crushBlockWide(Channel& first, Channel& second, float* left, float* right,
                                          int numSamples) noexcept;
    // The detectors, the quantiser, the crush blend, the hold and the mix over the block, both
    // sides in the lanes of a pair.
    // Passing: both holds are one sample long and their counters rest where such a hold keeps
    // them, so every sample takes without counting.
    template <bool RestingBlend, bool Passing, typename Detectors = TransientDetector::PairRun>
    [[gnu::always_inline]] inline void crushSides(Channel& first, Channel& second, float* left, float* right,
                                                  int numSamples) noexcept;

    // crushSides of a resting blend and passing holds, two frames a step, once the followers'
    // amounts have taken the levels' place. InverseSteps: the steps are powers of two, whose
    // inverses multiply where they would divide.
    template <bool InverseSteps>
    [[gnu::always_inline]] inline void crushPassing(Channel& first, Channel& second, float* left, float* right,
                                                    int numSamples) noexcept;

    std::array<Channel, 2> m_channels{};
    std::array<std::vector<double>, 2> m_tilted;
    std::array<std::vector<double>, 2> m_roots;
    // Both sides' levels for the detectors.
    std::vector<Tolvane::Algos::DoublePair> m_levels;
    Tolvane::Algos::MPEGCombFilter m_comb;
    float m_dynamics = 0.0f;
    float m_tiltDb = 0.0f;
    bool m_shortcutsEnabled = true;
    bool m_wideLanes = Tolvane::Algos::wideLanesAvailable();
    bool m_widestLanes = Tolvane::Algos::widestLanesAvailable();
};
