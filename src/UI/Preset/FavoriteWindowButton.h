// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Preset/FavoriteBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Velmo::UI::Preset
{
// The heart of a preset row in the browser: a click marks or clears the preset's name as a
// favourite; every heart of that name follows.
class FavoriteWindowButton : public juce::ToggleButton
{
public:
    using Preset = Velmo::Plugin::PresetManager::Preset;

    FavoriteWindowButton(const Preset& preset, Velmo::Plugin::FavoritesManager& favorites);

    void setPreset(const Preset& preset) { m_binding.setPreset(preset); }
    const Preset& getPreset() const { return m_binding.getPreset(); }
    void setRowSelected(bool selected) { m_rowSelected = selected; }

    void paint(juce::Graphics&) override;

    // What paint draws now: the filled heart or the outline, in which colour.
    bool showsFilledHeart() const;
    juce::Colour heartColour() const;

private:
    FavoriteBinding m_binding;
    std::unique_ptr<juce::Drawable> m_outline;
    std::unique_ptr<juce::Drawable> m_filled;
    static constexpr float k_iconSize = 16.0f;
    bool m_rowSelected = false;
};
} // namespace Velmo::UI::Preset
