// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Velmo::UI::Style
{
// A picture stored at twice its drawn size is drawn at a quarter of it in the smallest window,
// and the framework's scaled drawing then samples past its thin strokes (the "I" of a lettering
// vanishes). This draws it from a copy resampled to the display pixels it covers, averaging every
// pixel, made again only when that size or the picture changes.
class PixelPicture
{
public:
    // The picture stretched into area, as drawImage would.
    void draw(juce::Graphics& g, const juce::Image& picture, juce::Rectangle<float> area);

    // What the last draw drew from: the copy, or the picture itself where it was not shrunk.
    const juce::Image& getDrawn() const { return m_drawn; }

private:
    juce::Image m_drawn;
    juce::Image m_drawnFrom;
};
} // namespace Velmo::UI::Style
