// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/SegmentedSelectors.h"

#include "UI/Components/Combos.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <cmath>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;
using Style::Artwork::getImage;

namespace
{

// n segments 1 px apart across width from x, each (width - n) / n wide; none without items.
std::vector<juce::Rectangle<float>> segmentRow(int numItems, float x, float y, float width, float height)
{
    std::vector<juce::Rectangle<float>> row;
    if (numItems <= 0)
        return row;
    const auto n = static_cast<float>(numItems);
    // Four items across 200 px are (200 - 4) / 4 = 49 wide and start 50 apart, so the last ends 1
    // px before the right edge. With less than 1 px per item the width is 0 instead of negative.
    const auto segment = std::max(0.0f, std::min(width, (width - n) / n));
    const auto end = x + width;
    for (int i = 0; i < numItems; ++i)
    {
        row.emplace_back(x, y, segment, height);
        x += segment;
        // The gap shrinks to what is left, so x does not run past the end of the row.
        x += std::min(1.0f, std::max(0.0f, end - x));
    }
    return row;
}

// The first rectangle holding the point, left and top edges in, right and bottom edges out.
int itemAt(const std::vector<juce::Rectangle<float>>& items, juce::Point<float> point)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].contains(point))
            return static_cast<int>(i);
    // A point in the gap between two segments ends here as well, so a click there selects nothing.
    return -1;
}

// Rounds just the outer ends of the row: the first segment on its left corners, the last on its
// right ones, a single one on all four, and those between stay square.
juce::Path segmentShape(juce::Rectangle<float> r, std::size_t index, std::size_t count, float corner)
{
    juce::Path shape;
    const auto first = index == 0;
    const auto last = index + 1 == count;
    if (!first && !last)
        shape.addRectangle(r);
    else
        shape.addRoundedRectangle(r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, first, last, first,
                                  last);
    return shape;
}
} // namespace

// A combo box shown as a row of segments, one for each item. resized lays out m_items, which paint
// draws and mouseUp searches, so what is clicked matches what is seen. A non-zero style selects
// the wide highlight and the default typeface, zero the narrow highlight and the medium one.
VelmoHorizontalCombo::VelmoHorizontalCombo(const juce::String& name, ParameterManager::ParamData* descriptor,
                                           ParameterManager* manager, int style)
    : juce::ComboBox(name),
      m_param(descriptor),
      m_manager(manager),
      m_style(style),
      m_narrowHighlight(getImage("selector_highlight_narrow_png")),
      m_wideHighlight(getImage("selector_highlight_wide_png"))
{
    m_attachment = attachChoices(*this, m_param, m_manager);
    // The raw value serves as the item index. An index without an item selects nothing in a
    // juce::ComboBox, so the items have to be in place by now.
    if (m_param != nullptr && m_manager != nullptr)
        setSelectedItemIndex(static_cast<int>(m_manager->getRawValue(m_param->id)), juce::sendNotificationAsync);
}

VelmoHorizontalCombo::~VelmoHorizontalCombo() = default;

void VelmoHorizontalCombo::resized()
{
    // The combo's own label stays unplaced: the segments are the whole face.
    const auto free = static_cast<float>(std::max(getWidth() - 20, 0));
    // The margin of 10 px on each side leaves room for the highlight that paint draws beyond the
    // selected segment.
    m_items = segmentRow(getNumItems(), 10.0f, 10.0f, free, static_cast<float>(std::max(getHeight() - 20, 0)));
}

void VelmoHorizontalCombo::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    // Adding or removing items does not resize the component, so the row is laid out again when
    // the counts differ.
    if (m_items.size() != static_cast<std::size_t>(getNumItems()))
        resized();
    // Mouse events can also come from the combo box's inner label, in its own coordinates, hence
    // the conversion.
    if (const auto index = itemAt(m_items, e.getEventRelativeTo(this).position); index >= 0)
    {
        setSelectedItemIndex(index);
        repaint();
    }
}

void VelmoHorizontalCombo::paint(juce::Graphics& g)
{
    if (m_items.size() != static_cast<std::size_t>(getNumItems()))
        resized();
    const auto selected = getSelectedItemIndex();
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        const auto r = m_items[i];
        const auto isSelected = static_cast<int>(i) == selected;
        if (isSelected)
        {
            // Reaches 5 px out to the left and right, 3 above and 7 below, all within the margin
            // of 10. Segments are painted from left to right, so the next one covers whatever of
            // the highlight reaches into it.
            g.drawImage(m_style != 0 ? m_wideHighlight : m_narrowHighlight,
                        {r.getX() - 5.0f, r.getY() - 3.0f, std::max(r.getWidth() + 10.0f, 0.0f),
                         std::max(r.getHeight() + 10.0f, 0.0f)},
                        juce::RectanglePlacement::fillDestination);
            g.setColour(Palette::WHITE);
            g.fillRoundedRectangle(r.getX() - 2.0f, r.getY(), std::max(r.getWidth() + 4.0f, 0.0f), r.getHeight(), 3.0f);
        }
        else
        {
            g.setColour(Palette::LIGHT_GREY);
            g.fillPath(segmentShape(r, i, m_items.size(), 3.0f));
        }
        auto text = getItemText(static_cast<int>(i));
        // A lone "-" is drawn as an icon glyph, which needs the icon font; the comparison uses the
        // item text, which itself stays unchanged.
        if (text == "-")
        {
            g.setFont(Style::getFont(Style::Face::FontAwesomeSolid, 13.0f, 0.0f));
            text = Style::k_iconMinus;
        }
        else
        {
            g.setFont(m_style != 0 ? Style::getDefaultTypeface().withPointHeight(14.0f)
                                   : Style::getFont(Style::Face::InterMedium, 13.0f));
        }
        g.setColour(isSelected ? Palette::ACCENT_GREEN : Palette::MID_GREY);
        g.drawFittedText(text, r.toNearestInt(), juce::Justification::centred, 1);
    }
}

// A combo box shown as two arrow images. The images are stored in pairs, plain then selected, and
// paint depends on that order. resized sets the two areas that painting, clicking and hovering
// share.
VelmoVerticalCombo::VelmoVerticalCombo(const juce::String& name, ParameterManager::ParamData* descriptor,
                                       ParameterManager* manager)
    : juce::ComboBox(name),
      m_images{getImage("selector_first_arrow_png"), getImage("selector_first_arrow_selected_png"),
               getImage("selector_second_arrow_png"), getImage("selector_second_arrow_selected_png")},
      m_param(descriptor),
      m_manager(manager)
{
    m_attachment = attachChoices(*this, m_param, m_manager);
}

VelmoVerticalCombo::~VelmoVerticalCombo() = default;

void VelmoVerticalCombo::resized()
{
    // A tall or square component stacks the arrows and a wide one sets them side by side. The
    // areas have fixed sizes and do not scale with the component.
    if (getHeight() >= getWidth())
        m_items = {{0.0f, 3.0f, 20.0f, 20.0f}, {0.0f, 39.0f, 20.0f, 20.0f}};
    else
        m_items = {{0.0f, 0.0f, 20.0f, 20.0f}, {39.0f, 0.0f, 20.0f, 20.0f}};
    if (getNumItems() == 0)
        m_items.clear();
}

void VelmoVerticalCombo::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    // Both areas exist as soon as there is one item, so the second may have no item behind it and
    // is then ignored.
    if (const auto index = itemAt(m_items, e.getEventRelativeTo(this).position); index >= 0 && index < getNumItems())
    {
        setSelectedItemIndex(index);
        repaint();
    }
}

void VelmoVerticalCombo::mouseMove(const juce::MouseEvent& e)
{
    // Becomes -1 between and beside the arrows, which matches no index in paint.
    m_hovered = itemAt(m_items, e.getEventRelativeTo(this).position);
    repaint();
}

void VelmoVerticalCombo::mouseExit(const juce::MouseEvent&)
{
    m_hovered = -1;
    repaint();
}

void VelmoVerticalCombo::paint(juce::Graphics& g)
{
    // Items added after the last resize find the areas still cleared, so they are laid out here.
    if (getNumItems() > 0 && m_items.empty())
        resized();
    const auto selected = getSelectedItemIndex();
    for (std::size_t i = 0; i < std::min<std::size_t>(m_items.size(), 2); ++i)
    {
        g.setOpacity(static_cast<int>(i) == m_hovered ? 0.75f : 1.0f);
        // Indices 0 and 1 belong to the first arrow, 2 and 3 to the second: with the second
        // selected, the arrows use images 0 and 3.
        const auto& image = m_images[2 * i + (static_cast<int>(i) == selected ? 1 : 0)];
        g.drawImage(image, m_items[i], juce::RectanglePlacement::stretchToFit);
    }
}

// A row of steps whose selection follows playback. The timer polls the phrase 30 times a second
// and turns its position into the selected item, which paint fills. The phrase is not owned and
// the timer keeps reading it, so it has to outlive this combo; null is allowed and shows no step.
// A negative laneIndex follows the phrase itself, any other the lane of that index.
VelmoStepCombo::VelmoStepCombo(const juce::String& name, Velmo::Core::Sequencer::Pattern* phrase, int laneIndex)
    : juce::ComboBox(name), m_name(name), m_phrase(phrase), m_laneIndex(laneIndex)
{
    startTimerHz(30);
}

VelmoStepCombo::~VelmoStepCombo()
{
    stopTimer();
}

void VelmoStepCombo::resized()
{
    m_items = segmentRow(getNumItems(), 0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
}

void VelmoStepCombo::timerCallback()
{
    if (m_phrase == nullptr || !m_phrase->isPlaying())
    {
        // Id 0 means no selection in a juce::ComboBox, so no step stays lit once playback stops.
        setSelectedId(0, juce::sendNotificationSync);
        return;
    }
    const auto position =
        m_laneIndex < 0 ? m_phrase->getDisplayPosition() : m_phrase->getLane(m_laneIndex).getDisplayPosition();
    const auto n = getNumItems();
    // With 16 items, 3.7 gives step 3 and a negative position gives step 0. A position past the
    // end gives 16, which has no item and so selects nothing. Comparing before the cast keeps a
    // huge position from overflowing the int.
    const auto index = position > static_cast<double>(n) ? n : static_cast<int>(std::max(position, 0.0));
    // Several ticks can fall within one step; the check avoids selecting the same item again.
    if (index != getSelectedItemIndex())
        setSelectedItemIndex(index, juce::sendNotificationSync);
}

void VelmoStepCombo::paint(juce::Graphics& g)
{
    // The item count can change without a resize, so the row is rebuilt before drawing.
    if (m_items.size() != static_cast<std::size_t>(getNumItems()))
        resized();
    const auto selected = getSelectedItemIndex();
    g.setFont(Style::getFont(Style::Face::InterMedium, 11.0f, 0.0f));
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        if (static_cast<int>(i) == selected)
        {
            g.setColour(Palette::PALE_GREY);
            g.fillPath(segmentShape(m_items[i], i, m_items.size(), 4.0f));
        }
        // Steps 0, 4, 8 and so on are written darker, marking groups of four.
        g.setColour(juce::Colour::fromString(i % 4 == 0 ? "#FF7B7B7B" : "#FFACACAC"));
        g.drawFittedText(getItemText(static_cast<int>(i)), m_items[i].toNearestInt(), juce::Justification::centred, 1);
    }
}
} // namespace Velmo::UI::Components
