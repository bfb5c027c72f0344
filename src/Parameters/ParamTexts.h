// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// The value texts the parameter sets and the manager's defaults share. Each function keeps its
// own copy of the label or choice list it was made with.
namespace ParamTexts
{
// The value with one decimal place, the label directly after it: 25 and "%" give "25.0%".
std::function<juce::String(float, int)> oneDecimal(const juce::String& label);

// The value rounded to an integer, the label directly after it: 12.4 and "ms" give "12ms".
std::function<juce::String(float, int)> rounded(const juce::String& label);

// The value truncated to an integer: 12.9 gives "12".
std::function<juce::String(float, int)> truncated();

// The leading number of a text: "25.0%" gives 25.
std::function<float(const juce::String&)> leadingNumber();

// The choice at an index; an empty text outside the list.
std::function<juce::String(int, int)> choiceText(const juce::StringArray& choices);

// The index of the first choice equal to the text (case-sensitive); 0 when none is.
std::function<int(const juce::String&)> choiceIndex(const juce::StringArray& choices);

// Below 1000 the whole hertz ("440Hz"); from 1000 on kilohertz with one decimal ("1.5kHz").
juce::String frequencyText(float hertz);
std::function<juce::String(float, int)> frequency();

// Reads what frequencyText writes, and plain numbers, "k"/"kHz" meaning thousands. Nothing when
// the text holds no finite number ("nan", "inf", "kHz", "").
std::optional<float> parseFrequency(const juce::String& text);

// A reader for a parameter's typed frequency: text that holds no finite number gives the value
// that fallback reports (a parameter's current value, so a mistyped text changes nothing).
std::function<float(const juce::String&)> frequencyReader(std::function<float()> fallback);
} // namespace ParamTexts
