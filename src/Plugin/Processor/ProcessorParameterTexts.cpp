// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/ProcessorParameterTexts.h"

#include <sstream>

namespace ProcessorParameterTexts
{
// Formats values for display; the -59.9 dB threshold is the one setOutputGainTarget mutes at, so
// "-inf" is shown exactly where the output gain is zero.
juce::String percentText(float value)
{
    std::ostringstream stream;
    stream << static_cast<double>(value);
    return juce::String(stream.str()) + "%";
}

juce::String outputLevelText(float decibels)
{
    if (decibels <= -59.9f)
        return "-inf";
    return juce::String(decibels, 1) + "dB";
}
} // namespace ProcessorParameterTexts
