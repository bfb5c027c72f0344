// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The keyboard's two key shapes in their 52 x 45 box: rounded triangles, the white keys pointing
// up and the black keys down. The keys draw them, and the artwork tool draws the keys' shadow
// from the same outline.
namespace Velmo::UI::Style::KeyShapes
{
inline juce::Path whiteKey()
{
    juce::Path p;
    p.startNewSubPath(23.4f, 1.5f);
    p.cubicTo(24.56f, -0.5f, 27.44f, -0.5f, 28.6f, 1.5f);
    p.lineTo(51.11f, 40.5f);
    p.cubicTo(52.27f, 42.5f, 50.83f, 45.0f, 48.52f, 45.0f);
    p.lineTo(3.48f, 45.0f);
    p.cubicTo(1.17f, 45.0f, -0.27f, 42.5f, 0.89f, 40.5f);
    p.closeSubPath();
    return p;
}

inline juce::Path blackKey()
{
    juce::Path p;
    p.startNewSubPath(28.6f, 43.5f);
    p.cubicTo(27.44f, 45.5f, 24.56f, 45.5f, 23.4f, 43.5f);
    p.lineTo(0.89f, 4.5f);
    p.cubicTo(-0.27f, 2.5f, 1.17f, 0.0f, 3.48f, 0.0f);
    p.lineTo(48.52f, 0.0f);
    p.cubicTo(50.83f, 0.0f, 52.27f, 2.5f, 51.11f, 4.5f);
    p.closeSubPath();
    return p;
}
} // namespace Velmo::UI::Style::KeyShapes
