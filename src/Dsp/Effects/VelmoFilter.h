// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "Dsp/Algos/Smoother.h"
#include "Dsp/VelmoDspBase.h"

#include <array>

// A cascade of up to four high-pass or low-pass stages, or one peak filter, with a cut-off on
// a logarithmic 20 Hz - 20 kHz scale that an envelope can open or close.
class VelmoFilter : public VelmoDspBase
{
public:
    enum Mode
    {
        HighPassCascade = 0,
        LowPassCascade = 1,
        Peak = 2
    };

    VelmoFilter();

    juce::String getName() const override { return "Filter"; }
    void setType(int mode) override;
    // From a standstill: the slope's crossfade on its stage, the envelope at rest on the cut-off
    // and the stages empty, so that the first sample after it passes as every later one.
    void reset() override;

    void setCutoff(float hz, bool immediate);
    void setResonance(float q);
    void setGain(float gainDb);
    // 0..3: one to four stages.
    void setSlope(int slope);
    // -100..100 %: the direction and depth of the envelope.
    void setEnvelopeAmount(float percent);
    void setEnvelopeAttack(float ms);
    void setEnvelopeRelease(float ms);
    // The level in dB above which the envelope opens.
    void setEnvelopeSensitivity(float thresholdDb);

    int getMode() const noexcept { return m_mode; }
    int getSlope() const noexcept { return m_slope; }
    float getBasePosition() const noexcept { return m_basePosition; }
    float getOpenPosition() const noexcept { return m_openPosition; }
    double getEnvelopePosition() const noexcept { return m_follower.value; }
    double getStageQ() const noexcept { return m_stages[0].q; }
    const BiquadFilter& getStage(int index) const noexcept { return m_stages[static_cast<size_t>(index)]; }
    const BiquadFilter& getPeakFilter() const noexcept { return m_peak; }
    double getSlopeWeight(int index) const noexcept { return m_weights[static_cast<size_t>(index)].getCurrent(); }
    const EnvelopeFollower& getFollower() const noexcept { return m_follower; }
    float frequencyAt(float position) const { return m_scale.convertFrom0to1(position); }

    static constexpr int k_numStages = 4;
    static constexpr int k_updateInterval = 12;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processInternal(juce::AudioBuffer<float>& buffer) override;

private:
    void applyMode();
    void applyStageQ();
    void applyFollowerTimes();
    void updateOpenPosition() noexcept;
    void applyCutoff();
    void designStages();
    void processPair(double& left, double& right) noexcept;
    bool isCascadeSettled() const noexcept;
    bool isCutoffAtRest() const;
    void processRestingStages(juce::AudioBuffer<float>& buffer, std::size_t stages) noexcept;
    void primeHiddenStages() noexcept;

    int m_mode = HighPassCascade;
    float m_threshold = 0.0f;
    float m_cutoff = 500.0f;
    float m_basePosition = 0.1f;
    float m_amount = 0.0f;
    float m_openPosition = 1.0f;
    float m_q = 0.717f;
    float m_gainDb = 0.0f;
    int m_slope = 0;
    int m_updateCounter = 0;
    float m_attackMs = 1.0f;
    float m_releaseMs = 100.0f;
    BiquadFilter m_peak;
    int m_stagesInUse = 1;
    float m_cascadeQ = 0.2f;
    std::array<BiquadFilter, k_numStages> m_stages{};
    int m_slopeIndex = 0;
    // Stages above the slope were left out since the last slope change.
    bool m_hiddenStagesStale = false;
    std::array<Tolvane::Smoothing::SmootherGeneric<double>, k_numStages> m_weights{
        Tolvane::Smoothing::SmootherGeneric<double>{0.0, 20.0}, Tolvane::Smoothing::SmootherGeneric<double>{0.0, 20.0},
        Tolvane::Smoothing::SmootherGeneric<double>{0.0, 20.0}, Tolvane::Smoothing::SmootherGeneric<double>{0.0, 20.0}};
    EnvelopeFollower m_follower;
    juce::NormalisableRange<float> m_scale;
};
