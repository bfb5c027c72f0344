// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
};

// The User toggle shown while the bank browser is open: the user's own bank or the factory's.
class UserButton : public juce::ToggleButton
{
public:
    UserButton();
    ~UserButton() override;

    void paint(juce::Graphics&) override;

    float getImageOpacity() const;

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
};
} // namespace Velmo::UI::Components
