// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/PopupPanel.h"

#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Paints the parts that popup dialogs have in common. paintPopupPanel layers the background image,
// the rounded panel and the title rule, and popupTitleArea returns the strip above that rule. Both
// work from the same insets, so a change to one of these numbers has to be made in all three
// functions. The two buttons fill their own face and share drawButtonWord for the text.
juce::Rectangle<float> panelArea(juce::Rectangle<int> bounds)
{
    // Bounds of 400 by 300 at the origin give a panel at (11, 3) of 374 by 252, leaving 15 px on
    // the right and 45 below. Bounds too small for the margins give a size of zero, not a negative
    // one.
    return juce::Rectangle<int>(bounds.getX() + 11, bounds.getY() + 3, std::max(0, bounds.getWidth() - 26),
                                std::max(0, bounds.getHeight() - 48))
        .toFloat();
}

// Both buttons write their fixed word in the program's default font at 14 points.
void drawButtonWord(juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& word, juce::Colour colour)
{
    g.setColour(colour);
    g.setFont(Style::getDefaultTypeface().withPointHeight(14.0f));
    // One line at a minimum scale of 1, so the letters are not squeezed to fit.
    g.drawFittedText(word, bounds, juce::Justification::centred, 1, 1.0f);
}
} // namespace

void paintPopupPanel(juce::Graphics& g, juce::Rectangle<int> bounds, const juce::Image& background)
{
    // Without a valid image the panel and rule are still drawn.
    if (background.isValid())
        g.drawImage(background, bounds.toFloat(), juce::RectanglePlacement::fillDestination);
    g.setColour(Palette::OFF_WHITE);
    g.fillRoundedRectangle(panelArea(bounds), 8.0f);
    g.setColour(Palette::LIGHT_GREY);
    g.fillRect(bounds.getX() + 11, bounds.getY() + 43, std::max(0, bounds.getWidth() - 26), 1);
}

juce::Rectangle<int> popupTitleArea(juce::Rectangle<int> bounds)
{
    // Starts 3 down and is 40 high, so it ends at 43, exactly where the rule is drawn.
    return {bounds.getX() + 11, bounds.getY() + 3, std::max(0, bounds.getWidth() - 26), 40};
}

CancelButton::CancelButton() : juce::Button("Cancel") {}

void CancelButton::paintButton(juce::Graphics& g, bool isHighlighted, bool isDown)
{
    g.setColour(isHighlighted || isDown ? Palette::PALE_GREY : Palette::LIGHT_GREY);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    drawButtonWord(g, getLocalBounds(), "Cancel", Palette::MID_GREY);
}

SaveButton::SaveButton() : juce::Button("Save") {}

void SaveButton::paintButton(juce::Graphics& g, bool isHighlighted, bool)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour(Palette::ACCENT_GREEN);
    g.fillRoundedRectangle(area, 4.0f);
    if (isHighlighted)
    {
        g.setColour(juce::Colours::white.withAlpha(0.1f));
        g.fillRoundedRectangle(area, 4.0f);
    }
    drawButtonWord(g, getLocalBounds(), "Save", juce::Colours::white);
}
} // namespace Velmo::UI::Components
