// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// The value texts of the processor's own parameters and the typed-text readers that invert them.
namespace ProcessorParameterTexts
{
// Below 1000 the integer part and "Hz" (440Hz); from 1000 on kHz with one decimal (1.5kHz).
juce::String frequencyText(float hertz);

// Reads what frequencyText writes, and plain numbers, "k"/"kHz" meaning thousands. Nothing when
// the text holds no finite number.
std::optional<float> parseFrequency(const juce::String& text);

// A reader for a parameter's typed text: text that holds no finite number keeps the value that
// currentValue reports.
std::function<float(const juce::String&)> frequencyReader(std::function<float()> currentValue);

// The value as a stream writes a double by default, then "%": 50 gives "50%", 33.3 gives "33.3%".
juce::String percentText(float value);

// "-inf" at -59.9 dB and below, else one decimal and "dB".
juce::String outputLevelText(float decibels);
} // namespace ProcessorParameterTexts
