// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Velmo::UI::Style
{
// The embedded faces; each is made once, on first use, and lives until the process ends.
enum class Face
{
    NexaRegular,
    NexaHeavy,
    NexaExtraBold,
    InterRegular,
    InterMedium,
    InterSemiBold,
    RubikMedium,
    FontAwesomeSolid
};

// The resource name the face is embedded under ("NexaRegular_ttf").
const char* resourceNameOf(Face face);

juce::Typeface::Ptr getTypeface(Face face);

// A font on the face at the given point height, with the program's usual extra kerning.
juce::Font getFont(Face face, float pointHeight, float extraKerning = 0.02f);

// Nexa Regular at the framework's default height, extra kerning 0.02: the program's default font.
juce::Font getDefaultTypeface();

// Icon glyphs of the solid icon font for "+" and "-", which the face maps to no glyph itself.
inline const juce::String k_iconPlus = juce::String::charToString(static_cast<juce::juce_wchar>(0xf067));
inline const juce::String k_iconMinus = juce::String::charToString(static_cast<juce::juce_wchar>(0xf068));
} // namespace Velmo::UI::Style
