// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <functional>
#include <vector>

// The base of every effect and DSP block: an on/off switch and a dry/wet mix whose wet level
// ramps linearly in dB whenever either changes, with the derived class skipped entirely once
// the wet level has reached silence.
class MixableEffectBase
{
public:
    MixableEffectBase() = default;
    virtual ~MixableEffectBase() = default;

    MixableEffectBase(const MixableEffectBase&) = delete;
    MixableEffectBase& operator=(const MixableEffectBase&) = delete;

    virtual void setMix(double percent);
    virtual void setEnabled(bool on);
    // Switched off with the wet level at silence at once, as a prepare leaves it: for an effect
    // that has not played since, whose fading out nobody would hear.
    void switchOffAtOnce() noexcept;

    // Sizes everything for blocks of up to maxBlockSize samples; must run before process.
    void prepare(double sampleRate, int numChannels, int maxBlockSize);
    // In place. Blocks longer than the prepared size are taken in pieces, so nothing allocates.
    void process(float* const* channels, int numChannels, int numSamples) noexcept;
    void setRampTime(double seconds);

    bool isEnabled() const noexcept { return m_enabled; }
    double getMix() const noexcept { return m_mix; }
    double getSampleRate() const noexcept { return m_sampleRate; }
    int getMaxBlockSize() const noexcept { return m_maxBlockSize; }
    // Switched off or at mix 0, and the wet level has faded out.
    bool isSilent() const noexcept;
    // The first channel's wet level in dB (-100 is silence).
    float getWetLevelDb() const noexcept;
    // No wet-level ramp is running, so a block gives the same samples as its samples one by one.
    bool isWetLevelSettled() const noexcept;
    // The wet level at its target at once, as if its ramp had run: for an effect whose fade no
    // block will carry on, since whatever it feeds no longer runs.
    void settleWetLevel() noexcept;

    static constexpr float k_silenceDb = -100.0f;

protected:
    virtual void prepareEffect(const juce::dsp::ProcessSpec& spec) = 0;
    virtual void processEffect(juce::AudioBuffer<float>& buffer) = 0;
    virtual void processDry(juce::AudioBuffer<float>& buffer);
    virtual void preProcess(juce::AudioBuffer<float>& buffer);
    virtual void postProcess(juce::AudioBuffer<float>& buffer);

    // A linear gain ramp at rest on a gain that scales every sample, neither 0 nor 1: a block
    // may then take it in one pass with the sums it goes into.
    static bool restsAtScalingGain(const juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp) noexcept
    {
        const float gain = ramp.getTargetValue();
        return !ramp.isSmoothing() && gain != 0.0f && gain != 1.0f;
    }

    // Called once on the bypass path after a switch-on.
    std::function<void()> m_onBypassed;

private:
    using WetLevel = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void retargetWetLevel();
    void processChunk(float* const* channels, int numChannels, int numSamples);
    // The wet and dry gains of each sample; true if one pair holds for the whole block, in the first slots.
    bool computeGains(int numSamples) noexcept;
    bool isActive() const noexcept { return m_enabled && m_mix != 0.0; }

    double m_rampSeconds = 0.035;
    juce::AudioBuffer<float> m_dryBuffer;
    bool m_enabled = true;
    double m_mix = 100.0;
    double m_sampleRate = 48000.0;
    bool m_resetPending = false;
    std::vector<WetLevel> m_wetLevel;
    std::vector<float> m_dryGains;
    std::vector<float> m_wetGains;
    int m_numChannels = 0;
    int m_maxBlockSize = 0;
};
