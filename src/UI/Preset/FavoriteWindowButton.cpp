// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Preset/FavoriteWindowButton.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Palette.h"

#include <algorithm>

namespace Velmo::UI::Preset
{
namespace Palette = Style::Palette;

// Draws the heart from two white drawings, picking shape and colour at paint time from the
// favourite state, the pointer and the row's selection.
FavoriteWindowButton::FavoriteWindowButton(const Preset& preset, Velmo::Plugin::FavoritesManager& favorites)
    : m_binding(*this, preset, favorites),
      m_outline(Style::Artwork::getDrawing("heart_outline_svg")),
      m_filled(Style::Artwork::getDrawing("heart_filled_svg"))
{
}

bool FavoriteWindowButton::showsFilledHeart() const
{
    return m_binding.isFavorite() || isMouseOver();
}

juce::Colour FavoriteWindowButton::heartColour() const
{
    const auto* row = getParentComponent();
    // Counts the row's children too, so pointing anywhere in the row brightens the heart.
    const bool bright = isMouseOver() || m_rowSelected || (row != nullptr && row->isMouseOver(true));
    const auto colour = bright ? Palette::OFF_WHITE : Palette::ACCENT_GREEN;
    // Pointing at a heart not yet marked shows it filled and off-white, but at half strength.
    return getToggleState() ? colour : colour.withAlpha(0.5f);
}

void FavoriteWindowButton::paint(juce::Graphics& g)
{
    const auto& heart = showsFilledHeart() ? m_filled : m_outline;
    if (heart == nullptr)
        return;
    const auto bounds = getLocalBounds().toFloat();
    const auto box =
        juce::Rectangle<float>(std::min(bounds.getWidth(), k_iconSize), std::min(bounds.getHeight(), k_iconSize))
            .withCentre(bounds.getCentre());
    // Recolours a copy: the kept drawing must stay white, or the next paint would find nothing to
    // replace.
    auto copy = heart->createCopy();
    copy->replaceColour(juce::Colours::white, heartColour());
    copy->drawWithin(g, box, juce::RectanglePlacement::centred, 1.0f);
}
} // namespace Velmo::UI::Preset
