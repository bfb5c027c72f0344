// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/MixableEffectBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The base of the named effects: a ramped input gain before and a ramped output gain after
// the effect's own processing, both on the wet signal only.
class VelmoDspBase : public MixableEffectBase
{
public:
    VelmoDspBase();

    virtual juce::String getName() const = 0;
    virtual void setType(int type);
    virtual void setPositionInfo(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    virtual void reset();

    // dB; -100 or below is silence.
    void setInputGain(float gainDb);
    void setOutputGain(float gainDb);

    float getInputGainLinear() const noexcept { return m_inputGain.getGainLinear(); }
    float getOutputGainLinear() const noexcept { return m_outputGain.getGainLinear(); }

    static constexpr double k_gainRampSeconds = 0.02;

protected:
    virtual void processInternal(juce::AudioBuffer<float>& buffer) = 0;

    // Derived effects call this first from their own prepareEffect.
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    juce::dsp::Gain<float> m_inputGain;
    juce::dsp::Gain<float> m_outputGain;
};
