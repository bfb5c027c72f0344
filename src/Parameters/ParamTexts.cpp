// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/ParamTexts.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace ParamTexts
{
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
    // The cast drops the fraction towards zero, so -12.9 gives "-12".
    return [](float value, int) { return juce::String(static_cast<int>(value)); };
}

std::function<float(const juce::String&)> leadingNumber()
{
    // A text that does not start with a number reads as 0.
    return [](const juce::String& text) { return text.getFloatValue(); };
}

std::function<juce::String(int, int)> choiceText(const juce::StringArray& choices)
{
    return [choices](int index, int) { return choices[index]; };
}

std::function<int(const juce::String&)> choiceIndex(const juce::StringArray& choices)
{
    // indexOf gives -1 when nothing matches, and jmax lifts that to the first choice.
    return [choices](const juce::String& text) { return juce::jmax(0, choices.indexOf(text, false)); };
}

juce::String frequencyText(float hertz)
{
    // Whole hertz are truncated, so 999.9 still reads "999Hz". The text loses precision: 1234
    // shows as "1.2kHz", which parseFrequency reads back as 1200.
    if (hertz < 1000.0f)
        return juce::String(static_cast<int>(hertz)) + "Hz";
    return juce::String(hertz / 1000.0f, 1) + "kHz";
}

std::function<juce::String(float, int)> frequency()
{
    return [](float hertz, int) { return frequencyText(hertz); };
}

std::optional<float> parseFrequency(const juce::String& text)
{
    // This string has to stay alive until the unit is read, because strtod leaves end pointing
    // into it.
    const auto trimmed = text.trim().toStdString();
    // A sign, then digits or a point and digits: strtod alone would also read "nan" and "inf".
    std::size_t i = 0;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-'))
        ++i;
    if (i < trimmed.size() && trimmed[i] == '.')
        ++i;
    // Accepts "-.5" and "440", and turns away "kHz", "." and the empty text before strtod sees
    // them.
    if (i >= trimmed.size() || std::isdigit(static_cast<unsigned char>(trimmed[i])) == 0)
        return std::nullopt;

    char* end = nullptr;
    double value = std::strtod(trimmed.c_str(), &end);
    // A number too large for a double, such as "1e999", comes back from strtod as infinity.
    if (end == trimmed.c_str() || !std::isfinite(value))
        return std::nullopt;
    // Whatever follows the number is the unit, and only its first letter counts: "1.5 KHz" leaves
    // "khz" and gives 1500, while "440Hz" stays 440.
    const juce::String unit = juce::String(end).trim().toLowerCase();
    if (unit.startsWith("k"))
        value *= 1000.0;
    // The multiplication can overflow a value that was finite before it, such as "1e308k".
    if (!std::isfinite(value))
        return std::nullopt;
    return static_cast<float>(value);
}

std::function<float(const juce::String&)> frequencyReader(std::function<float()> fallback)
{
    // The argument of value_or is evaluated first, so fallback is called for every text, even one
    // that parses, and must not be empty.
    return [fallback = std::move(fallback)](const juce::String& text)
    { return parseFrequency(text).value_or(fallback()); };
}
} // namespace ParamTexts
