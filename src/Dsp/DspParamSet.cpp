// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/DspParamSet.h"

#include "Dsp/VelmoDspBase.h"
#include "Parameters/ParamBuilders.h"
#include "Parameters/ParamTexts.h"

namespace
{
using ParamData = ParameterManager::ParamData;

// Calls the setter on the effect, when there is one.
std::function<void(float)> forward(VelmoDspBase* effect, void (*apply)(VelmoDspBase&, float))
{
    // The closure keeps the bare effect pointer and tests it at each call, so the effect has to
    // outlive the parameters that hold the closure.
    return [effect, apply](float value)
    {
        if (effect != nullptr)
            apply(*effect, value);
    };
}
} // namespace

// Builds the descriptors with ids made from the name ("Delay" gives "Delay_mix") and then attaches
// the callbacks; assigning m_params afterwards would wipe them.
DspParamSet::DspParamSet(const juce::String& name, VelmoDspBase* effect) : m_name(name), m_effect(effect)
{
    const ParamBuilder b{};
    const juce::NormalisableRange<float> gainRange{-6.0f, 6.0f, 0.1f, 1.0f};

    // getParam() indexes this array by Parameter, so the entries must stand in the enumerators'
    // order.
    m_params = {
        withDecimalText(b.floating(name + " Input Gain", name + "_inGain", gainRange, 0.0f, "dB")),
        withDecimalText(b.floating(name + " Output Gain", name + "_outGain", gainRange, 0.0f, "dB")),
        b.onOff(name + " Power", name + "_power", false),
        withDecimalText(b.floating(name + " Mix", name + "_mix", {0.0f, 100.0f, 0.1f, 1.0f}, 100.0f, "%")),
        b.choice(name + " Mode", name + "_mode", {}, 0),
    };

    getParam(InputGain).onChange = forward(effect, [](VelmoDspBase& e, float dB) { e.setInputGain(dB); });
    getParam(OutputGain).onChange = forward(effect, [](VelmoDspBase& e, float dB) { e.setOutputGain(dB); });
    // The switch arrives as a float: above 0.5 is on, and 0.5 itself is off.
    getParam(Power).onChange = forward(effect, [](VelmoDspBase& e, float value) { e.setEnabled(value > 0.5f); });
    getParam(Mix).onChange =
        forward(effect, [](VelmoDspBase& e, float percent) { e.setMix(static_cast<double>(percent)); });
    getParam(Mode).onChange = forward(effect, [](VelmoDspBase& e, float index) { e.setType(static_cast<int>(index)); });
}

juce::Array<ParameterManager::ParamData*> DspParamSet::getParams()
{
    juce::Array<ParamData*> params{&getParam(Power), &getParam(InputGain), &getParam(OutputGain), &getParam(Mix)};
    // The choice list is empty until setModeChoices() has run, so a derived set with modes calls
    // it in its constructor, before this list is asked for.
    if (!getParam(Mode).choices.isEmpty())
        params.add(&getParam(Mode));
    return params;
}

std::function<juce::String(float, int)> DspParamSet::getFreqToStringLambda()
{
    return ParamTexts::frequency();
}

std::function<float(const juce::String&)> DspParamSet::getStringToFreqLambda()
{
    return ParamTexts::frequencyReader([] { return 0.0f; });
}

void DspParamSet::setModeChoices(const juce::StringArray& choices)
{
    auto& mode = getParam(Mode);
    // The list and both converters change together; a converter built from another list would show
    // or read back the wrong mode.
    mode.choices = choices;
    mode.intToText = ParamTexts::choiceText(choices);
    mode.textToInt = ParamTexts::choiceIndex(choices);
}
