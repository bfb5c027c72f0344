// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/TopBarButtons.h"

#include "UI/Style/Artwork.h"

namespace Velmo::UI::Components
{
namespace
{
// Paints the top bar's toggles from a pair of pictures, one for on and one for off. The
// constructors load both and share setUpToggle; paint picks one by the toggle state, so a click
// needs no further code here. Hovering fades the picture to 0.75, worked out afresh at each paint
// from the mouse state.
const juce::Colour k_editOnFill = juce::Colour::fromString("FF485B70");

// Toggles of the top bar flip on a click and leave the keyboard focus to the host.
void setUpToggle(juce::ToggleButton& button)
{
    button.setClickingTogglesState(true);
    button.setRepaintsOnMouseActivity(true);
    button.setWantsKeyboardFocus(false);
    button.setMouseClickGrabsKeyboardFocus(false);
}

float hoverOpacity(const juce::Button& button)
{
    return button.isMouseOverOrDragging(false) ? 0.75f : 1.0f;
}
} // namespace

EditButton::EditButton()
    : m_onImage(Style::Artwork::getImage("edit_button_on_png")),
      m_offImage(Style::Artwork::getImage("edit_button_off_png"))
{
    setUpToggle(*this);
}

EditButton::~EditButton() = default;

float EditButton::getImageOpacity() const
{
    return hoverOpacity(*this);
}

juce::Colour EditButton::getFillColour() const
{
    if (!getToggleState())
        return juce::Colours::transparentBlack;
    // The fill fades by the same amount as the picture above it, so the button dims as one.
    return k_editOnFill.withAlpha(isMouseOverOrDragging(false) ? 0.75f : 1.0f);
}

void EditButton::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    if (getToggleState())
    {
        g.setColour(getFillColour());
        g.fillRoundedRectangle(b, 4.0f);
    }
    // Set after the fill, because setColour would replace this opacity and the picture would then
    // be drawn with the fill's alpha.
    g.setOpacity(getImageOpacity());
    m_picture.draw(g, getToggleState() ? m_onImage : m_offImage, b);
}

UserButton::UserButton()
    : m_onImage(Style::Artwork::getImage("user_button_on_png")),
      m_offImage(Style::Artwork::getImage("user_button_off_png"))
{
    setUpToggle(*this);
}

UserButton::~UserButton() = default;

float UserButton::getImageOpacity() const
{
    return hoverOpacity(*this);
}

void UserButton::paint(juce::Graphics& g)
{
    g.setOpacity(getImageOpacity());
    m_picture.draw(g, getToggleState() ? m_onImage : m_offImage, getLocalBounds().toFloat());
}
} // namespace Velmo::UI::Components
