// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/MixableEffectBase.h"

#include <array>
#include <cmath>

// Two convolutions with a speaker type's pair of embedded responses, blended. Until both engines
// hold the pair of the selected type the input passes at unity, then it fades to the convolved
// sound: an engine without a response is a unit impulse, which the output gain would lift by
// 18 dB.
class IRMixer : public MixableEffectBase
{
public:
    using Sizes = std::array<int, 2>;

    IRMixer();

    // Speaker type 0..2; the engines load on their loader thread and are installed later.
    void loadType(int type) noexcept;
    // Share 0..1 of the second response.
    void setBlend(double fraction) noexcept;

    // Tests only: false sends every block through the general passes, which the one-pass form of
    // resting gains must match to the bit.
    void setOnePassMixing(bool onePass) noexcept { m_onePass = onePass; }

    double getBlend() const noexcept { return m_blend; }
    // The type asked for last, or -1.
    int getType() const noexcept { return m_type; }
    // Both engines hold the selected type's responses and have finished their own crossfade.
    bool holdsResponses() const noexcept { return m_holding; }
    // The convolved sound's share of the output, 0 while the responses are missing.
    float getConvolvedLevel() const noexcept { return m_convolvedLevel.getCurrentValue(); }
    int getCurrentIRSize(int engine) const noexcept;
    // The engines' response lengths once a type is loaded, at the prepared rate.
    Sizes getLoadedSizes(int type) const noexcept;

    static constexpr double k_gainRampSeconds = 0.05;
    static constexpr double k_outputRampSeconds = 0.02;
    // The engines' own crossfade from the response they held to a new one.
    static constexpr double k_engineCrossfadeSeconds = 0.05;
    static constexpr std::size_t k_maxResponseFrames = 4096;
    static inline const float k_outputGain = std::pow(10.0f, 0.9f);

    // The responses' lengths in the engines at a rate; the same at every block size.
    static std::array<Sizes, 3> loadedSizesAt(double sampleRate);

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;
    void preProcess(juce::AudioBuffer<float>& buffer) override;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static void load(juce::dsp::Convolution& engine, int type, int index) noexcept;
    void updateHolding(int numSamples) noexcept;
    void requestLoads() noexcept;

    double m_blend = 0.0;
    juce::AudioBuffer<float> m_bufferA;
    juce::AudioBuffer<float> m_bufferB;
    // One loader thread for both engines; it must outlive them.
    juce::dsp::ConvolutionMessageQueue m_loaderQueue{k_loaderQueueEntries};
    juce::dsp::Convolution m_engineA{m_loaderQueue};
    juce::dsp::Convolution m_engineB{m_loaderQueue};
    std::array<juce::dsp::Convolution*, 2> m_engines{&m_engineA, &m_engineB};
    Ramp m_gainA;
    Ramp m_gainB;
    Ramp m_outputGainRamp;
    Ramp m_convolvedLevel;

    int m_type = -1;
    bool m_holding = false;
    std::array<Sizes, 3> m_loadedSizes{};
    Sizes m_lastSizes{};
    int m_engineCrossfadeSamples = 0;
    int m_engineCrossfadeLeft = 0;
    // An engine that skipped blocks holds stale history; it is reset before it is heard again.
    std::array<bool, 2> m_idle{};

    static constexpr int k_loaderQueueEntries = 256;
    bool m_onePass = true;
};
