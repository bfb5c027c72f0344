// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/VelmoDspBase.h"

namespace
{
// With the floor at k_silenceDb, -100 dB and below give exactly 0, not a tiny gain; -6 dB gives
// about 0.5.
float decibelsToGain(float gainDb)
{
    return juce::Decibels::decibelsToGain(gainDb, MixableEffectBase::k_silenceDb);
}

void applyGain(juce::dsp::Gain<float>& gain, juce::AudioBuffer<float>& buffer)
{
    // Unity at rest changes no sample; under the effect's denormal guard the next stage reads a
    // denormal as zero whether or not it was multiplied.
    if (!gain.isSmoothing() && gain.getGainLinear() == 1.0f)
        return;
    juce::dsp::AudioBlock<float> block(buffer);
    gain.process(juce::dsp::ProcessContextReplacing<float>(block));
}
} // namespace

VelmoDspBase::VelmoDspBase()
{
    m_inputGain.setRampDurationSeconds(k_gainRampSeconds);
    m_outputGain.setRampDurationSeconds(k_gainRampSeconds);
    m_inputGain.setGainLinear(1.0f);
    m_outputGain.setGainLinear(1.0f);
    // The call is virtual when it runs, so a derived reset is the one reached. Holding this is
    // sound because the base class cannot be copied.
    m_onBypassed = [this] { reset(); };
}

void VelmoDspBase::setType(int) {}
void VelmoDspBase::setPositionInfo(const juce::Optional<juce::AudioPlayHead::PositionInfo>&) {}
void VelmoDspBase::reset() {}

void VelmoDspBase::setInputGain(float gainDb)
{
    m_inputGain.setGainLinear(decibelsToGain(gainDb));
}

void VelmoDspBase::setOutputGain(float gainDb)
{
    m_outputGain.setGainLinear(decibelsToGain(gainDb));
}

void VelmoDspBase::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    // Preparing a juce::dsp::Gain also puts its ramp at rest on the target, so playback starts at
    // the set gain.
    m_inputGain.prepare(spec);
    m_outputGain.prepare(spec);
}

void VelmoDspBase::processEffect(juce::AudioBuffer<float>& buffer)
{
    // Ahead of a nonlinear effect this gain changes the character as well as the level.
    applyGain(m_inputGain, buffer);
    processInternal(buffer);
    applyGain(m_outputGain, buffer);
}
