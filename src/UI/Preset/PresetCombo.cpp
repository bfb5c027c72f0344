// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Preset/PresetCombo.h"

#include "UI/Preset/PresetWindow.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>
#include <cmath>

namespace Velmo::UI::Preset
{
namespace Palette = Style::Palette;

namespace
{
// Shows the current preset's name and heart and serves as the switch of the preset browser. The
// manager's news passes through m_relay to showPreset, which updates the shown copy and the heart
// together. A click flips the browser and the click catcher as a pair, and m_windowOpen keeps the
// tint strong while a window is open.
constexpr float k_namePoints = 14.0f;
constexpr float k_heartSize = 24.0f;
constexpr int k_heartColumn = 40;
} // namespace

PresetCombo::PresetCombo(Velmo::Plugin::PresetManager& presets, Velmo::Plugin::FavoritesManager& favorites,
                         PresetWindow& window, WindowCloserComponent& clickCatcher)
    : m_preset(presets.makePreset(juce::File(), "NONE")),
      m_window(window),
      m_clickCatcher(clickCatcher),
      m_presets(presets),
      m_favorites(favorites),
      m_heart(m_preset, favorites),
      m_nameFont(Style::getFont(Style::Face::NexaRegular, k_namePoints))
{
    m_presets.addListener(this);
    setRepaintsOnMouseActivity(true);
    m_heart.setTooltip("Favourite Preset : Click to add the current preset to the favourites folder.");
    addAndMakeVisible(m_heart);
}

PresetCombo::~PresetCombo()
{
    // Stops the news before the members go. m_relay is declared last and so destroyed first,
    // dropping a copy still waiting for showPreset.
    m_presets.removeListener(this);
}

void PresetCombo::showPreset(const Preset& preset)
{
    m_preset = preset;
    m_heart.setPreset(preset);
    repaint();
}

float PresetCombo::getTintAlpha() const
{
    // The pointer on the heart does not count, as children are excluded.
    return isMouseOver(false) || m_windowOpen ? 0.2f : 0.1f;
}

void PresetCombo::mouseDown(const juce::MouseEvent&)
{
    // Goes by the window's own visibility, since m_windowOpen is also set for the save screen.
    m_window.setVisible(!m_window.isVisible());
    const bool open = m_window.isVisible();
    m_clickCatcher.setVisible(open);
    m_windowOpen = open;
    if (open)
    {
        // The window comes to the front last, or the catcher would take the clicks meant for it.
        m_clickCatcher.toFront(true);
        m_window.toFront(true);
    }
    repaint();
}

void PresetCombo::paint(juce::Graphics& g)
{
    g.setColour(Palette::DARK_SLATE.withAlpha(getTintAlpha()));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    g.setColour(Palette::DARK_SLATE);
    g.setFont(m_nameFont);
    // At a width of 273 the name runs from 40 to 213. The scale of 1 keeps a long name from being
    // squeezed.
    g.drawFittedText(m_preset.name.toString(), {k_heartColumn, 0, std::max(0, getWidth() - 100), getHeight()},
                     juce::Justification::centredLeft, 1, 1.0f);
}

void PresetCombo::resized()
{
    // The scale is read here, so a new one needs another resized to reach font and heart.
    m_nameFont = Style::getFont(Style::Face::NexaRegular, k_namePoints * m_scale);
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const auto s = k_heartSize * m_scale;
    const auto size = juce::roundToInt(s);
    // The heart's cell: 10/273 of the width in, 12/273 wide; 0.28 of the height down, 0.4332 high.
    const int x = juce::roundToInt(w * 0.03663004f + (w * 0.043956045f - s) / 2.0f);
    // The heart may be larger than its cell and then overhangs it evenly: at 273 by 40 and scale
    // 1, x is 10 + (12 - 24) / 2 = 4 and y is 11.2 + (17.3 - 24) / 2, rounded to 8.
    const int y = juce::roundToInt(h * 0.28f + (h * 0.4332f - s) / 2.0f);
    m_heart.setBounds(x, y, size, size);
}
} // namespace Velmo::UI::Preset
