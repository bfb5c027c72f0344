// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/TooltipComponent.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"

namespace Velmo::UI::Components
{
namespace
{
using Style::Face;
using Style::getFont;

// Splits a help text at its first colon and shows it as a card beside the pointer. The tooltip
// window asks getTipFor for the text, getTooltipBounds for a place, and drawTooltip for the
// picture. Both look and feel methods split the text again, so nothing is kept between them.
juce::String titleOf(const juce::String& text)
{
    const auto colon = text.indexOfIgnoreCase(":");
    return colon < 0 ? text : text.substring(0, colon);
}

// The space after the colon stays in the result; without a colon the result is empty and the whole
// text is the title.
juce::String paragraphOf(const juce::String& text)
{
    const auto colon = text.indexOfIgnoreCase(":");
    return colon < 0 ? juce::String() : text.substring(colon + 1);
}

juce::TextLayout layoutParagraph(const juce::String& paragraph, const juce::Font& font, float width)
{
    juce::AttributedString attributed;
    attributed.setJustification(juce::Justification::centredLeft);
    attributed.setWordWrap(juce::AttributedString::byWord);
    attributed.append(paragraph, font, juce::Colour::fromString("#FF7B7B7B"));
    juce::TextLayout layout;
    layout.createLayout(attributed, width);
    return layout;
}
} // namespace

TooltipComponent::TooltipLnf::TooltipLnf() : m_background(Style::Artwork::getImage("tooltip_card_png")) {}

juce::Rectangle<int> TooltipComponent::TooltipLnf::getTooltipBounds(const juce::String& tipText,
                                                                    juce::Point<int> screenPos,
                                                                    juce::Rectangle<int> parentArea)
{
    // The height follows the line count: two lines give 18 * 2 + 138 = 174. The places are tried
    // in order: right of the pointer, left, above right, below left. With the pointer at (500,
    // 300) the first is (525, 213). If none fits whole, the last is pushed inside the parent area.
    const auto lines = layoutParagraph(paragraphOf(tipText), getFont(Face::InterMedium, 16.0f), 320.0f).getNumLines();
    const auto w = k_width;
    const auto h = std::max(18 * lines + 138, 0);
    const juce::Point<int> offsets[] = {{25, -h / 2}, {-w - 25, -h / 2}, {25, -h - 25}, {-w - 25, 25}};
    juce::Rectangle<int> candidate;
    for (const auto& offset : offsets)
    {
        candidate = {screenPos.x + offset.x, screenPos.y + offset.y, w, h};
        if (parentArea.contains(candidate))
            return candidate;
    }
    return candidate.constrainedWithin(parentArea);
}

void TooltipComponent::TooltipLnf::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.drawImage(m_background, juce::Rectangle<int>(0, 0, width, height).toFloat());

    const auto textColour = juce::Colour::fromString("#FF7B7B7B");
    g.setColour(textColour);
    g.setFont(getFont(Face::InterSemiBold, 14.0f));
    g.drawFittedText(titleOf(text), {45, 45, std::max(width - 90, 0), 12}, juce::Justification::centredLeft, 1);

    // The font and width here are separate from those getTooltipBounds measures with, so changing
    // them does not resize the card. At height 174 the paragraph gets 174 - 90 - 20 = 64 px.
    const auto paragraph = paragraphOf(text).trim();
    layoutParagraph(paragraph, getFont(Face::InterRegular, 12.0f), 276.0f)
        .draw(g, juce::Rectangle<int>(45, 55, std::max(width - 90, 0), std::max(std::max(height - 90, 0) - 20, 0))
                     .toFloat());
}

TooltipComponent::TooltipComponent() : juce::TooltipWindow(nullptr, 700)
{
    // The card may have see-through pixels, and clicks pass through it to what lies below. The tip
    // appears after 700 ms.
    setOpaque(false);
    setInterceptsMouseClicks(false, false);
    setLookAndFeel(&m_lnf);
}

TooltipComponent::~TooltipComponent()
{
    setLookAndFeel(nullptr);
}

void TooltipComponent::setTooltipsEnabled(bool enabled)
{
    m_enabled = enabled;
}

juce::String TooltipComponent::getTipFor(juce::Component& component)
{
    // An empty string means no tip, as for a component that is no TooltipClient.
    if (!m_enabled || !component.isEnabled())
        return {};
    if (component.isCurrentlyBlockedByAnotherModalComponent())
        return {};
    if (component.isMouseButtonDown())
        return {};
    if (auto* client = dynamic_cast<juce::TooltipClient*>(&component))
        return client->getTooltip();
    return {};
}
} // namespace Velmo::UI::Components
