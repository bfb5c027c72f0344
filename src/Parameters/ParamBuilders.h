// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"

// Builds the descriptors of a parameter set whose ids and display names are a prefix followed by
// one suffix shared by the whole set ("rate_" + "2 13", "Rate " + "2 13").
struct ParamBuilder
{
    juce::String suffix;

    ParameterManager::ParamData make(ParameterManager::ParamType type, const juce::String& namePrefix,
                                     const juce::String& idPrefix) const;
    ParameterManager::ParamData floating(const juce::String& namePrefix, const juce::String& idPrefix,
                                         juce::NormalisableRange<float> range, float defaultValue,
                                         const juce::String& label = {}) const;
    ParameterManager::ParamData choice(const juce::String& namePrefix, const juce::String& idPrefix,
                                       const juce::StringArray& choices, int defaultIndex) const;
    ParameterManager::ParamData onOff(const juce::String& namePrefix, const juce::String& idPrefix, bool on) const;
};

// A range skewed so that centre sits in the middle of the control.
juce::NormalisableRange<float> centredRange(float start, float end, float interval, float centre);

// Shows the value with one decimal and the label ("25.0%") and reads the leading number back.
ParameterManager::ParamData withDecimalText(ParameterManager::ParamData d);

// A choice descriptor that shows its choices' names.
ParameterManager::ParamData withChoiceText(ParameterManager::ParamData d);
