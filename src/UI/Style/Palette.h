// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The named colours every look-and-feel, widget and panel draws with. The opaque values are kept
// as text so that they read as in a colour picker; the translucent ones derive from them.
namespace Velmo::UI::Style::Palette
{
inline const juce::Colour ACCENT_GREEN = juce::Colour::fromString("FF225332");
inline const juce::Colour OFF_WHITE = juce::Colour::fromString("FFF5F5F5");
inline const juce::Colour DARK_SLATE = juce::Colour::fromString("FF3E463D");
inline const juce::Colour MID_GREY = juce::Colour::fromString("FF7B7B7B");
inline const juce::Colour LIGHT_GREY = juce::Colour::fromString("FFE7E7E7");
inline const juce::Colour PALE_GREY = juce::Colour::fromString("FFE0E0E0");
inline const juce::Colour SILVER = juce::Colour::fromString("FFC0C0C0");
inline const juce::Colour LIGHT_SILVER = juce::Colour::fromString("FFCECECE");
inline const juce::Colour WHITE = juce::Colour::fromString("FFFFFFFF");
inline const juce::Colour STEEL_BLUE = juce::Colour::fromString("FF5A6D7C");
inline const juce::Colour TRANSPARENT = juce::Colour::fromString("00000000");
inline const juce::Colour GREY_C7 = juce::Colour::fromString("FFC7C7C7");
inline const juce::Colour GREY_CD = juce::Colour::fromString("FFCDCDCD");
inline const juce::Colour METER_RED = juce::Colour::fromString("FFF94C61");
inline const juce::Colour SHADOW = juce::Colour::fromString("FF000000").withAlpha(0.1f);
inline const juce::Colour DARK_SLATE_TINT = DARK_SLATE.withAlpha(0.3f);
} // namespace Velmo::UI::Style::Palette
