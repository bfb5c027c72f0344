// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/ReverbParamSet.h"

#include "Dsp/Effects/VelmoReverb.h"
#include "Parameters/ParamBuilders.h"
#include "Parameters/ParamTexts.h"

namespace
{
using ParamData = ParameterManager::ParamData;

// Adds length, size, pre-delay, two cut frequencies and duck to the base set and drives a reverb
// with them. Small builders pair each range with the converters that write and read its text, and
// the constructor stores the results in enumerator order before attaching callbacks. Length is
// held in percent but shown in seconds, so its two converters must stay inverses of each other.
constexpr float k_lengthSecondsPerPercent = 7.5f / 100.0f;
// Zero percent is 0.5 seconds, and a hundred is 7.5 + 0.5 = 8 seconds.
constexpr float k_shortestLengthSeconds = 0.5f;

// Any control that runs from 0 to 100 fits here, whatever its unit: the label alone makes the
// pre-delay read in milliseconds.
ParamData percentLike(const juce::String& name, const juce::String& id, float defaultValue, const juce::String& label)
{
    auto d = ParamBuilder{}.floating(name, id, {0.0f, 100.0f, 0.1f, 1.0f}, defaultValue, label);
    d.floatToText = ParamTexts::oneDecimal(label);
    d.textToFloat = ParamTexts::leadingNumber();
    return d;
}

ParamData frequency(const juce::String& name, const juce::String& id, float defaultValue)
{
    auto d =
        ParamBuilder{}.floating(name, id, ParamData::generateFrequencyRange(20.0f, 20000.0f, 0.0f, 1.0f), defaultValue);
    d.floatToText = DspParamSet::getFreqToStringLambda();
    d.textToFloat = DspParamSet::getStringToFreqLambda();
    return d;
}

// The setter is kept as a member pointer, and a null reverb turns the callback into a no-op.
std::function<void(float)> forward(VelmoReverb* reverb, void (VelmoReverb::*setter)(float))
{
    return [reverb, setter](float value)
    {
        if (reverb != nullptr)
            (reverb->*setter)(value);
    };
}
} // namespace

std::function<juce::String(float, int)> ReverbParamSet::lengthToText()
{
    // 50 percent gives 0.5 * 7.5 + 0.5, shown as "4.25s".
    return [](float percent, int) { return juce::String(percent / 100.0f * 7.5f + k_shortestLengthSeconds, 2) + "s"; };
}

std::function<float(const juce::String&)> ReverbParamSet::textToLength()
{
    return [](const juce::String& text)
    {
        const float value = text.getFloatValue();
        // Text ending in a percent sign is already in the stored unit: "50%" gives 50. Other text
        // is taken as seconds: "4.25s" gives (4.25 - 0.5) / 0.075 = 50.
        if (text.trim().endsWithChar('%'))
            return value;
        return (value - k_shortestLengthSeconds) / k_lengthSecondsPerPercent;
    };
}

ReverbParamSet::ReverbParamSet(const juce::String& name, VelmoDspBase* effect) : DspParamSet(name, effect)
{
    setModeChoices({"Hall", "Plate", "Spring"});

    auto length = ParamBuilder{}.floating("Reverb Length", "reverb_length", {0.0f, 100.0f, 0.1f, 1.0f}, 0.0f, "%");
    length.floatToText = lengthToText();
    length.textToFloat = textToLength();

    m_reverbParams = {
        std::move(length),
        percentLike("Reverb Size", "reverb_size", 50.0f, "%"),
        percentLike("Reverb Pre-delay", "reverb_predelay", 0.0f, "ms"),
        // Below the scale's start on purpose: the platform reads it as position 0.
        frequency("Reverb Lo", "reverb_lo", 0.0f),
        frequency("Reverb Hi", "reverb_hi", 20000.0f),
        percentLike("Reverb Duck", "reverb_duck", 0.0f, "%"),
    };

    // The cast is made once, here, so the effect must already be a VelmoReverb at this point;
    // while its base class is still being constructed the cast would give null and the callbacks
    // would stay idle.
    auto* reverb = dynamic_cast<VelmoReverb*>(effect);
    getReverbParam(Length).onChange = forward(reverb, &VelmoReverb::setLength);
    getReverbParam(Size).onChange = forward(reverb, &VelmoReverb::setSize);
    getReverbParam(PreDelay).onChange = forward(reverb, &VelmoReverb::setPreDelay);
    getReverbParam(LowCut).onChange = forward(reverb, &VelmoReverb::setLowCut);
    getReverbParam(HighCut).onChange = forward(reverb, &VelmoReverb::setHighCut);
    getReverbParam(Duck).onChange = forward(reverb, &VelmoReverb::setDuck);
}

juce::Array<ParameterManager::ParamData*> ReverbParamSet::getParams()
{
    auto params = DspParamSet::getParams();
    for (auto& d : m_reverbParams)
        params.add(&d);
    return params;
}
