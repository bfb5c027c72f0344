// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Style/PixelPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Components
{
// The Edit toggle of the top bar: lettered images, filled behind while on.
class EditButton : public juce::ToggleButton
{
public:
    EditButton();
    ~EditButton() override;

    void paint(juce::Graphics&) override;

    // What paint draws with now: the image's opacity and, while on, the fill behind it.
    float getImageOpacity() const;
    juce::Colour getFillColour() const;
    // The lettering as the last paint drew it, resampled to its display pixels.
    const juce::Image& getDrawnImage() const { return m_picture.getDrawn(); }

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
    Style::PixelPicture m_picture;
};

// The User toggle shown while the bank browser is open: the user's own bank or the factory's.
class UserButton : public juce::ToggleButton
{
public:
    UserButton();
    ~UserButton() override;

    void paint(juce::Graphics&) override;

    float getImageOpacity() const;
    const juce::Image& getDrawnImage() const { return m_picture.getDrawn(); }

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
    Style::PixelPicture m_picture;
};
} // namespace Velmo::UI::Components
