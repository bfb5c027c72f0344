// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Style/FrameworkWindowsLnF.h"

#include "UI/Style/Palette.h"

namespace Velmo::UI::Style
{
namespace
{
// Gives the framework's own windows a dark look. The constructor sets a whole colour scheme from
// these constants and the palette, then replaces single colours by ID, and the colour getters hand
// some of the same values to callers. File list rows are painted here in full, while combo boxes
// are left to LookAndFeel_V4. SharedFrameworkDefaultLook makes its look the framework's default
// when constructed and withdraws it when destroyed.
const juce::Colour k_window = juce::Colour::fromString("FF16181D");
// Dark enough that the framework's fixed grey (#808080) reads at 4.5 to 1 on it.
const juce::Colour k_list = juce::Colour::fromString("FF101215");
// Alpha comes first in these strings: FF is opaque, then 6B red, 74 green and 80 blue.
const juce::Colour k_outline = juce::Colour::fromString("FF6B7480");
const juce::Colour k_notice = juce::Colour::fromString("FF5C4A12");
} // namespace

FrameworkWindowsLnF::FrameworkWindowsLnF()
{
    // The scheme goes by position: window, widget and menu background, outline, default text,
    // default fill, highlighted text, highlighted fill, menu text. Pop-up menus so get green text
    // on white. Setting the scheme resets the framework's standard colour IDs, so the single
    // colours below must come after it or they would be overwritten.
    setColourScheme({k_window, k_list, Palette::WHITE, k_outline, Palette::OFF_WHITE, Palette::ACCENT_GREEN,
                     Palette::WHITE, Palette::ACCENT_GREEN, Palette::ACCENT_GREEN});
    setColour(juce::ComboBox::arrowColourId, Palette::LIGHT_SILVER);
    setColour(juce::ComboBox::buttonColourId, k_list);
    setColour(juce::TextButton::buttonColourId, k_list);
    setColour(juce::TextEditor::highlightColourId, Palette::STEEL_BLUE);

    // The file chooser: names light on the dark list, the chosen one white on green, and the path
    // and file name boxes dark like the lists rather than white islands.
    setColour(juce::DirectoryContentsDisplayComponent::textColourId, Palette::OFF_WHITE);
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, Palette::ACCENT_GREEN);
    setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, Palette::WHITE);
    setColour(juce::FileBrowserComponent::currentPathBoxBackgroundColourId, k_list);
    setColour(juce::FileBrowserComponent::currentPathBoxTextColourId, Palette::OFF_WHITE);
    setColour(juce::FileBrowserComponent::currentPathBoxArrowColourId, Palette::LIGHT_SILVER);
    setColour(juce::FileBrowserComponent::filenameBoxBackgroundColourId, k_list);
    setColour(juce::FileBrowserComponent::filenameBoxTextColourId, Palette::OFF_WHITE);
    setColour(juce::FileChooserDialogBox::titleTextColourId, Palette::OFF_WHITE);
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

// Also used by drawFileBrowserRow for the size and date of a row that is not selected.
juce::Colour FrameworkWindowsLnF::fileDetailColour()
{
    return Palette::LIGHT_SILVER;
}

void FrameworkWindowsLnF::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                             const juce::String& filename, juce::Image* icon,
                                             const juce::String& fileSizeDescription,
                                             const juce::String& fileTimeDescription, bool isDirectory,
                                             bool isItemSelected, int, juce::DirectoryContentsDisplayComponent& dcc)
{
    // The display interface is not itself a Component, so the cast looks for the component side of
    // the same object. Asking that one first lets colours set on the list win; this look's own
    // serve when the cast fails.
    auto* list = dynamic_cast<juce::Component*>(&dcc);
    const auto colourOf = [&](int id) { return list != nullptr ? list->findColour(id) : findColour(id); };
    if (isItemSelected)
        g.fillAll(colourOf(juce::DirectoryContentsDisplayComponent::highlightColourId));

    constexpr int iconWidth = 32;
    // A margin of 2 pixels all round: a row 24 high leaves 28 by 20 for the icon. Smaller icons
    // keep their size, since the placement only ever reduces.
    const juce::Rectangle<float> iconArea(2.0f, 2.0f, iconWidth - 4.0f, static_cast<float>(height) - 4.0f);
    const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;
    if (icon != nullptr && icon->isValid())
        g.drawImage(*icon, iconArea, placement);
    else if (auto* drawable = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        drawable->drawWithin(g, iconArea, placement, 1.0f);

    const auto textColour = colourOf(isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                                    : juce::DirectoryContentsDisplayComponent::textColourId);
    g.setColour(textColour);
    g.setFont(static_cast<float>(height) * 0.7f);
    // Folders, and files in rows up to 450 pixels wide, show only the name, which then gets all
    // the width beside the icon.
    if (width <= 450 || isDirectory)
    {
        g.drawFittedText(filename, iconWidth, 0, width - iconWidth, height, juce::Justification::centredLeft, 1);
        return;
    }
    // In a row 500 wide the size starts at 350 and the date at 400. That leaves 350 - 32 = 318
    // pixels for the name, 400 - 350 - 8 = 42 for the size and 500 - 8 - 400 = 92 for the date.
    // The 8 keeps right-aligned text off the next column and the edge.
    const int sizeX = juce::roundToInt(static_cast<float>(width) * 0.7f);
    const int dateX = juce::roundToInt(static_cast<float>(width) * 0.8f);
    g.drawFittedText(filename, iconWidth, 0, sizeX - iconWidth, height, juce::Justification::centredLeft, 1);
    g.setFont(static_cast<float>(height) * 0.5f);
    // A selected row lies on the highlight colour instead of the list's, so its details take the
    // highlighted text colour too.
    g.setColour(isItemSelected ? textColour : fileDetailColour());
    g.drawFittedText(fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
    g.drawFittedText(fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
}

// The qualified call runs the V4 drawing whatever a class in between may override; the two methods
// below do the same.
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
    // The framework keeps only a pointer, so m_look has to stay alive for as long as it is the
    // default.
    juce::LookAndFeel::setDefaultLookAndFeel(&m_look);
}

SharedFrameworkDefaultLook::~SharedFrameworkDefaultLook()
{
    // Withdraws the default only if it is still this look, so one set later by other code stays.
    // This body runs before m_look is destroyed; null sends the framework back to its built-in
    // look.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &m_look)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace Velmo::UI::Style
