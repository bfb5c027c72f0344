// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Style/FrameworkWindowsLnF.h"

#include "UI/Style/Palette.h"

namespace Velmo::UI::Style
{
namespace
{
const juce::Colour k_window = juce::Colour::fromString("FF16181D");
// Dark enough that the framework's fixed grey (#808080) reads at 4.5 to 1 on it.
const juce::Colour k_list = juce::Colour::fromString("FF101215");
const juce::Colour k_outline = juce::Colour::fromString("FF6B7480");
const juce::Colour k_notice = juce::Colour::fromString("FF5C4A12");
} // namespace

FrameworkWindowsLnF::FrameworkWindowsLnF()
{
    setColourScheme({k_window, k_list, Palette::WHITE, k_outline, Palette::OFF_WHITE, Palette::ACCENT_GREEN,
                     Palette::WHITE, Palette::ACCENT_GREEN, Palette::ACCENT_GREEN});
    setColour(juce::ComboBox::arrowColourId, Palette::LIGHT_SILVER);
    setColour(juce::ComboBox::buttonColourId, k_list);
    setColour(juce::TextButton::buttonColourId, k_list);
    setColour(juce::TextEditor::highlightColourId, Palette::STEEL_BLUE);
}

juce::Colour FrameworkWindowsLnF::windowColour()
{
    return k_window;
}

juce::Colour FrameworkWindowsLnF::listColour()
{
    return k_list;
}

juce::Colour FrameworkWindowsLnF::noticeColour()
{
    return k_notice;
}

juce::Colour FrameworkWindowsLnF::noticeTextColour()
{
    return Palette::OFF_WHITE;
}

void FrameworkWindowsLnF::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                       int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    juce::LookAndFeel_V4::drawComboBox(g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
}

void FrameworkWindowsLnF::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    juce::LookAndFeel_V4::positionComboBoxText(box, label);
}

juce::PopupMenu::Options FrameworkWindowsLnF::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label)
{
    return juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu(box, label);
}
} // namespace Velmo::UI::Style

namespace Velmo::UI::Style
{
SharedFrameworkDefaultLook::SharedFrameworkDefaultLook()
{
    juce::LookAndFeel::setDefaultLookAndFeel(&m_look);
}

SharedFrameworkDefaultLook::~SharedFrameworkDefaultLook()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &m_look)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace Velmo::UI::Style
