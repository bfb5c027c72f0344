// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/SelectedKeyIndicator.h"

#include "UI/Style/Palette.h"

#include <array>

namespace Velmo::UI::Components
{
namespace
{
// Turns a key index into one of fourteen equal slot positions, and that position into a small
// circle. setSelectedIndex stores the position and asks for a repaint; paint takes the rectangle
// from getDotBounds, where an empty one means no dot.
constexpr int k_numSlots = 14;
// The phrase keys' dots sit over the white key to the left of each.
constexpr std::array<int, 10> k_phraseDotPositions{-1, -1, -1, -1, -1, 7, 8, 10, 11, 12};
} // namespace

SelectedKeyIndicator::SelectedKeyIndicator(bool forWhiteKeys) : m_white(forWhiteKeys)
{
    setInterceptsMouseClicks(false, false);
}

void SelectedKeyIndicator::setSelectedIndex(int index)
{
    // A white index is stored unchecked; getDotBounds drops one outside 0 to 13.
    if (m_white)
        m_position = index;
    else
        m_position = index >= 0 && index < static_cast<int>(k_phraseDotPositions.size())
                         ? k_phraseDotPositions[static_cast<std::size_t>(index)]
                         : -1;
    repaint();
}

juce::Rectangle<float> SelectedKeyIndicator::getDotBounds() const
{
    if (m_position < 0 || m_position >= k_numSlots)
        return {};
    const int slot = getWidth() / k_numSlots;
    const float centre = m_white ? static_cast<float>(slot / 2) : static_cast<float>(slot);
    // Positions below 7 shift 5.5 px left, the others right; 3 is the radius. At width 1400,
    // phrase index 5 gives position 7 and x = 700 + 5.5 + 100 - 3 = 802.5.
    const float x = static_cast<float>(m_position * slot) + (m_position < 7 ? -5.5f : 5.5f) + centre - 3.0f;
    const float y = static_cast<float>(getHeight() / 2) - 3.0f;
    return {x, y, 6.0f, 6.0f};
}

void SelectedKeyIndicator::paint(juce::Graphics& g)
{
    const auto dot = getDotBounds();
    if (dot.isEmpty())
        return;
    g.setColour(m_white ? juce::Colours::white : Style::Palette::DARK_SLATE);
    g.fillEllipse(dot);
}
} // namespace Velmo::UI::Components
