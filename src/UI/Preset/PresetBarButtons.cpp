// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Preset/PresetBarButtons.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Palette.h"

#include <algorithm>

namespace Velmo::UI::Preset
{
namespace Palette = Style::Palette;

// Paints the preset bar's toggles and closes its pop-ups. The image buttons choose among four
// pictures by toggle state and pointer; the icon buttons ask their subclass for shape and colour,
// then recolour a white drawing. Both take their state from JUCE's toggle, so a state change needs
// no bookkeeping here.
FourStateButton::FourStateButton(const juce::String& name) : juce::Button(name)
{
    // FavoriteBinding reads the toggle inside onClick, so the click itself must have flipped it.
    setClickingTogglesState(true);
}

juce::Rectangle<float> FourStateButton::getImageArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    // Without a base size the image gets the whole button and ignores the scale.
    if (m_baseWidth <= 0.0f || m_baseHeight <= 0.0f)
        return bounds;
    return juce::Rectangle<float>(m_baseWidth * m_scale, m_baseHeight * m_scale).withCentre(bounds.getCentre());
}

const juce::Image& FourStateButton::imageFor(bool isHighlighted, bool isDown) const
{
    // JUCE reports a pressed button as highlighted too, so the press has to be ruled out here.
    const bool over = isHighlighted && !isDown;
    if (getToggleState())
        return over ? m_onOver : m_onNormal;
    return over ? m_offOver : m_offNormal;
}

void FourStateButton::paintButton(juce::Graphics& g, bool isHighlighted, bool isDown)
{
    g.drawImage(imageFor(isHighlighted, isDown), getImageArea(), juce::RectanglePlacement::centred);
}

FavoriteButton::FavoriteButton(const Preset& preset, Velmo::Plugin::FavoritesManager& favorites)
    : FourStateButton("Favorite"), m_binding(*this, preset, favorites)
{
    m_offNormal = Style::Artwork::getImage("favourite_off_png");
    m_offOver = Style::Artwork::getImage("favourite_off_over_png");
    m_onNormal = Style::Artwork::getImage("favourite_on_png");
    m_onOver = Style::Artwork::getImage("favourite_on_over_png");
    // With a base size the heart keeps its size in a larger button: at scale 2 it is 24 by 21.66,
    // centred.
    m_baseWidth = 12.0f;
    m_baseHeight = 10.83f;
}

IconToggle::IconToggle(const char* outlineName, const char* filledName, float iconSize)
    : m_outline(Style::Artwork::getDrawing(outlineName)),
      m_filled(Style::Artwork::getDrawing(filledName)),
      m_iconSize(iconSize)
{
}

juce::Rectangle<float> IconToggle::getIconArea() const
{
    const auto area = getLocalBounds().reduced(5).toFloat();
    const auto width = std::min(area.getWidth(), m_iconSize);
    const auto height = std::min(area.getHeight(), m_iconSize);
    // A 30 by 24 button with an 18 icon leaves 20 by 14 inside the margins, so the box is 18 by
    // 14. A button 10 or less across gives an empty box, not a negative one.
    return juce::Rectangle<float>(std::max(0.0f, width), std::max(0.0f, height)).withCentre(area.getCentre());
}

void IconToggle::paintButton(juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto& icon = showsFilled(isHighlighted, isDown) ? m_filled : m_outline;
    if (icon == nullptr)
        return;
    auto copy = icon->createCopy();
    copy->replaceColour(juce::Colours::white, colourFor(isHighlighted));
    copy->drawWithin(g, getIconArea(), juce::RectanglePlacement::centred, 1.0f);
}

InfoButton::InfoButton() : IconToggle("info_outline_svg", "info_filled_svg", 18.0f) {}

juce::Colour InfoButton::colourFor(bool isHighlighted) const
{
    // The pointer weakens a switched-on icon and strengthens a switched-off one, so both react
    // visibly.
    if (getToggleState())
        return Palette::DARK_SLATE.withAlpha(isHighlighted ? 0.9f : 1.0f);
    return Palette::DARK_SLATE.withAlpha(isHighlighted ? 0.65f : 0.5f);
}

bool InfoButton::showsFilled(bool isHighlighted, bool isDown) const
{
    return isDown || isHighlighted || getToggleState();
}

SaveButton::SaveButton() : IconToggle("disk_outline_svg", "disk_filled_svg", 15.0f) {}

juce::Colour SaveButton::colourFor(bool isHighlighted) const
{
    if (getToggleState())
        return Palette::DARK_SLATE;
    return Palette::DARK_SLATE.withAlpha(isHighlighted ? 0.65f : 0.5f);
}

bool SaveButton::showsFilled(bool isHighlighted, bool) const
{
    // The press is left out, as a press with the pointer on the button is already highlighted.
    return getToggleState() || isHighlighted;
}

void WindowCloserComponent::mouseDown(const juce::MouseEvent&)
{
    // Hidden before the callback, so that a callback which shows the catcher again is not undone.
    setVisible(false);
    if (onClose)
        onClose();
}
} // namespace Velmo::UI::Preset
