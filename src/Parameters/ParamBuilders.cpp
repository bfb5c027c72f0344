// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/ParamBuilders.h"
#include "Parameters/ParamTexts.h"

using ParamData = ParameterManager::ParamData;
using ParamType = ParameterManager::ParamType;

// Fills in only type, name and id; every other field keeps the default ParamData gives it. The
// other builders start from this result, so name and id always end in the same suffix.
ParamData ParamBuilder::make(ParamType type, const juce::String& namePrefix, const juce::String& idPrefix) const
{
    ParamData d;
    d.type = type;
    d.name = namePrefix + suffix;
    d.id = idPrefix + suffix;
    return d;
}

ParamData ParamBuilder::floating(const juce::String& namePrefix, const juce::String& idPrefix,
                                 juce::NormalisableRange<float> range, float defaultValue,
                                 const juce::String& label) const
{
    auto d = make(ParamType::Float, namePrefix, idPrefix);
    d.range = range;
    d.defaultValue = defaultValue;
    d.label = label;
    return d;
}

ParamData ParamBuilder::choice(const juce::String& namePrefix, const juce::String& idPrefix,
                               const juce::StringArray& choices, int defaultIndex) const
{
    auto d = make(ParamType::Choice, namePrefix, idPrefix);
    d.choices = choices;
    // Defaults are held as float whatever the type, so index 2 is stored as 2.0f.
    d.defaultValue = static_cast<float>(defaultIndex);
    return d;
}

ParamData ParamBuilder::onOff(const juce::String& namePrefix, const juce::String& idPrefix, bool on) const
{
    auto d = make(ParamType::Bool, namePrefix, idPrefix);
    d.defaultValue = on ? 1.0f : 0.0f;
    return d;
}

juce::NormalisableRange<float> centredRange(float start, float end, float interval, float centre)
{
    juce::NormalisableRange<float> range{start, end, interval};
    // The skew bends the range until centre lands at position 0.5: for 0 to 100 with centre 25 it
    // is log(0.5) / log(0.25) = 0.5. Centre must lie strictly between start and end, or the
    // logarithm has no usable value.
    range.setSkewForCentre(centre);
    return range;
}

ParameterManager::ParamData withDecimalText(ParameterManager::ParamData d)
{
    // The label is copied into the text function here, so it has to be set before this call;
    // changing d.label later does not alter the text.
    d.floatToText = ParamTexts::oneDecimal(d.label);
    d.textToFloat = ParamTexts::leadingNumber();
    return d;
}

ParameterManager::ParamData withChoiceText(ParameterManager::ParamData d)
{
    // Takes a copy of the list as it is now, so the choices must already be filled in.
    d.intToText = ParamTexts::choiceText(d.choices);
    return d;
}
