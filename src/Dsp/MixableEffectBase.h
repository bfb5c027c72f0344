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

    // Whether a block of exact silence may go unprocessed: the effect is switched off and faded
    // out, or every tail and ramp in it has died away (isAtRest), so that the block would come
    // out silent and leave nothing behind that is heard later.
    bool canSkipSilence() const noexcept;
    // Stands in for processing a block of silence that canSkipSilence allowed.
    void skipSilence(int numSamples) noexcept;
    // The last block was skipped as silence.
    bool isResting() const noexcept { return m_resting; }
    // Tests only: with false, every block is processed, those of the blocks inside included.
    virtual void setSkipsSilence(bool skips) noexcept { m_skipsSilence = skips; }

    // The level every state must have decayed below before a block of silence may be skipped:
    // -240 dB, far beneath the last bit of any float sample that follows.
    static constexpr double k_restLevel = 1.0e-12;

    static constexpr float k_silenceDb = -100.0f;

protected:
    virtual void prepareEffect(const juce::dsp::ProcessSpec& spec) = 0;
    virtual void processEffect(juce::AudioBuffer<float>& buffer) = 0;
    virtual void processDry(juce::AudioBuffer<float>& buffer);
    virtual void preProcess(juce::AudioBuffer<float>& buffer);
    virtual void postProcess(juce::AudioBuffer<float>& buffer);

    // The effect's own tails and ramps have died away below k_restLevel and would stay so on
    // silence. wasResting: nothing has been processed since it last said so.
    virtual bool isAtRest(bool wasResting) const noexcept;
    // What a skipped block of silence still moves, such as free-running counters; on entering
    // the rest the states that decayed below k_restLevel are cleared.
    virtual void rest(int numSamples, bool entering) noexcept;

    // Called once on the bypass path after a switch-on.
    std::function<void()> m_onBypassed;

private:
    using WetLevel = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void retargetWetLevel();
    void processChunk(float* const* channels, int numChannels, int numSamples);
    void computeGains(int numSamples) noexcept;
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
    bool m_resting = false;
    bool m_skipsSilence = true;
};
