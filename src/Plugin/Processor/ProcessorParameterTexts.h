// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// The value texts of the processor's own parameters and the typed-text readers that invert them.
namespace ProcessorParameterTexts
{
// The value as a stream writes a double by default, then "%": 50 gives "50%", 33.3 gives "33.3%".
juce::String percentText(float value);

// "-inf" at -59.9 dB and below, else one decimal and "dB".
juce::String outputLevelText(float decibels);
} // namespace ProcessorParameterTexts
