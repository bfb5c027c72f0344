// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Plugin/Processor/FavoritesManager.h"
#include "Plugin/Processor/PresetManager.h"
#include "UI/Preset/CurrentPresetRelay.h"
#include "UI/Preset/PresetBarButtons.h"
#include "UI/Preset/Scalable.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Preset
{
class PresetWindow;

// The name of the current preset with its favourite heart. A click anywhere but on the heart
// opens or closes the preset browser, with the click catcher behind it.
class PresetCombo : public juce::Component,
                    public juce::SettableTooltipClient,
                    public Scalable,
                    private Velmo::Plugin::PresetManager::PresetManagerListener
{
public:
    using Preset = Velmo::Plugin::PresetManager::Preset;

    PresetCombo(Velmo::Plugin::PresetManager& presets, Velmo::Plugin::FavoritesManager& favorites, PresetWindow& window,
                WindowCloserComponent& clickCatcher);
    ~PresetCombo() override;

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    // Set while the browser or the save screen is open; shows at the next repaint.
    void setWindowOpen(bool open) { m_windowOpen = open; }
    bool isWindowOpen() const { return m_windowOpen; }

    const Preset& getShownPreset() const { return m_preset; }
    FavoriteButton& getHeart() { return m_heart; }
    const juce::Font& getNameFont() const { return m_nameFont; }
    // The tint of the fill as it paints now.
    float getTintAlpha() const;

private:
    void currentPresetChanged(const Preset& preset) override { m_relay.relay(preset); }
    void presetListChanged() override {}
    void showPreset(const Preset& preset);

    Preset m_preset;
    PresetWindow& m_window;
    WindowCloserComponent& m_clickCatcher;
    Velmo::Plugin::PresetManager& m_presets;
    Velmo::Plugin::FavoritesManager& m_favorites;
    FavoriteButton m_heart;
    juce::Font m_nameFont;
    bool m_windowOpen = false;
    CurrentPresetRelay m_relay{[this](const Preset& preset) { showPreset(preset); }};
};
} // namespace Velmo::UI::Preset
