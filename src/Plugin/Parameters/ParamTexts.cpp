// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Parameters/ParamTexts.h"

namespace ParamTexts
{
// Makes the functions that turn parameter values into text and back; each returned function keeps
// its own copy of the label or choices, so it may outlive the arguments.
std::function<juce::String(float, int)> oneDecimal(const juce::String& label)
{
    return [label](float value, int) { return juce::String(value, 1) + label; };
}

std::function<juce::String(float, int)> rounded(const juce::String& label)
{
    return [label](float value, int) { return juce::String(juce::roundToInt(value)) + label; };
}

std::function<juce::String(float, int)> truncated()
{
    // Cuts towards zero: 2.9 gives "2".
    return [](float value, int) { return juce::String(static_cast<int>(value)); };
}

std::function<float(const juce::String&)> leadingNumber()
{
    // Trailing text such as a label is ignored, so "33.0%" reads as 33.
    return [](const juce::String& text) { return text.getFloatValue(); };
}

std::function<juce::String(int, int)> choiceText(const juce::StringArray& choices)
{
    return [choices](int index, int) { return choices[index]; };
}

std::function<int(const juce::String&)> choiceIndex(const juce::StringArray& choices)
{
    // The match is case-sensitive; an unknown text gives -1, which becomes the first choice.
    return [choices](const juce::String& text) { return juce::jmax(0, choices.indexOf(text, false)); };
}
} // namespace ParamTexts
