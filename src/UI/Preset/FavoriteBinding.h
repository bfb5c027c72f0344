// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Plugin/Processor/FavoritesManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Preset
{
// Keeps a heart's toggle in step with its preset's favourite state, however that changes, and
// marks or clears the preset when the heart is clicked. Favourites go by name, so every heart of
// a name follows a click on any of them.
class FavoriteBinding : private Velmo::Plugin::FavoritesManager::FavoritesListener
{
public:
    using Preset = Velmo::Plugin::PresetManager::Preset;

    FavoriteBinding(juce::Button& heart, const Preset& preset, Velmo::Plugin::FavoritesManager& favorites);
    ~FavoriteBinding() override;

    FavoriteBinding(const FavoriteBinding&) = delete;
    FavoriteBinding& operator=(const FavoriteBinding&) = delete;

    // Shows the preset's state, telling no one.
    void setPreset(const Preset& preset);
    const Preset& getPreset() const { return m_preset; }
    bool isFavorite() const { return m_favorites.isFavorite(m_preset); }

private:
    void favoriteChanged(const juce::Identifier& presetName, bool isFavorite) override;

    juce::Button& m_heart;
    Velmo::Plugin::FavoritesManager& m_favorites;
    Preset m_preset;
};
} // namespace Velmo::UI::Preset
