// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Style/VelmoLnF.h"

namespace Velmo::UI::Style
{
// The look of the windows the framework builds around the editor: the standalone's window and
// its title bar, the Options menu, the audio settings dialog with its device selector, the file
// chooser's dialog, and alert windows. Light text on dark grounds throughout, every text at least 4.5 to 1 against what it
// is drawn on, the lists darkest, so that even the selector's own grey "no devices" lines read.
// Popup menus stay the program's white ones with their green text, and the program's typeface
// stays the default, so that plain fonts keep resolving to it.
class FrameworkWindowsLnF : public VelmoLnF
{
public:
    FrameworkWindowsLnF();

    // The grounds, for the windows that take their colour before they have a look-and-feel.
    static juce::Colour windowColour();
    static juce::Colour listColour();
    // The notice line a window shows over its content.
    static juce::Colour noticeColour();
    static juce::Colour noticeTextColour();
    // A file list's sizes and dates, quieter than the names but as readable on the list's ground.
    static juce::Colour fileDetailColour();

    // Boxes as the framework lays them out, with their menus on the desktop rather than inside
    // the dialog.
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;

    // The framework's row, with the sizes and dates in the detail colour rather than its fixed
    // dark grey, which no dark list reads.
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;

protected:
    juce::Colour popupItemTextColour() const override { return findColour(juce::PopupMenu::textColourId); }
};
} // namespace Velmo::UI::Style

namespace Velmo::UI::Style
{
// The framework's default look-and-feel while any editor of the process is open: one shared
// instance, so that closing one of two editors leaves the other's windows and fonts as they were.
class SharedFrameworkDefaultLook
{
public:
    SharedFrameworkDefaultLook();
    ~SharedFrameworkDefaultLook();

    SharedFrameworkDefaultLook(const SharedFrameworkDefaultLook&) = delete;
    SharedFrameworkDefaultLook& operator=(const SharedFrameworkDefaultLook&) = delete;

    FrameworkWindowsLnF& get() { return m_look; }

private:
    FrameworkWindowsLnF m_look;
};
} // namespace Velmo::UI::Style
