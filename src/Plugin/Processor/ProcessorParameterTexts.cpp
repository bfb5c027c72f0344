// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/ProcessorParameterTexts.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace ProcessorParameterTexts
{
juce::String frequencyText(float hertz)
{
    if (hertz < 1000.0f)
        return juce::String(static_cast<int>(hertz)) + "Hz";
    return juce::String(hertz / 1000.0f, 1) + "kHz";
}

std::optional<float> parseFrequency(const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    // A sign, then digits or a point and digits: strtod alone would also read "nan" and "inf".
    std::size_t i = 0;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-'))
        ++i;
    if (i < trimmed.size() && trimmed[i] == '.')
        ++i;
    if (i >= trimmed.size() || std::isdigit(static_cast<unsigned char>(trimmed[i])) == 0)
        return std::nullopt;

    char* end = nullptr;
    double value = std::strtod(trimmed.c_str(), &end);
    if (end == trimmed.c_str() || !std::isfinite(value))
        return std::nullopt;
    const juce::String unit = juce::String(end).trim().toLowerCase();
    if (unit.startsWith("k"))
        value *= 1000.0;
    if (!std::isfinite(value))
        return std::nullopt;
    return static_cast<float>(value);
}

std::function<float(const juce::String&)> frequencyReader(std::function<float()> currentValue)
{
    return [currentValue = std::move(currentValue)](const juce::String& text)
    { return parseFrequency(text).value_or(currentValue()); };
}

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
