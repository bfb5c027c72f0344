// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Preset/FavoriteBinding.h"

namespace Velmo::UI::Preset
{
// Links a button and a preset name both ways: a click writes the toggle to the favourites, and
// their news sets the toggle without notification, so it does not count as another click.
FavoriteBinding::FavoriteBinding(juce::Button& heart, const Preset& preset, Velmo::Plugin::FavoritesManager& favorites)
    : m_heart(heart), m_favorites(favorites), m_preset(preset)
{
    // Reads the state after the click, so the button must toggle itself.
    m_heart.onClick = [this] { m_favorites.setFavorite(m_preset, m_heart.getToggleState()); };
    setPreset(preset);
    m_favorites.addListener(this);
}

FavoriteBinding::~FavoriteBinding()
{
    m_favorites.removeListener(this);
}

void FavoriteBinding::setPreset(const Preset& preset)
{
    m_preset = preset;
    m_heart.setToggleState(isFavorite(), juce::dontSendNotification);
}

void FavoriteBinding::favoriteChanged(const juce::Identifier& presetName, bool isFavorite)
{
    if (presetName == m_preset.name)
        m_heart.setToggleState(isFavorite, juce::dontSendNotification);
}
} // namespace Velmo::UI::Preset
