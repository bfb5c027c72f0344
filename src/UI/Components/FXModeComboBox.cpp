// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/FXModeComboBox.h"

#include "UI/Components/Combos.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Pixel sizes for resized() and paint(). A dot's cell and the gap after it are both k_dotCell
// wide, so neighbouring dots start 8 pixels apart.
constexpr int k_arrowWidth = 8;
constexpr int k_textHeight = 18;
constexpr int k_dotBand = 6;
constexpr int k_dotHeight = 4;
constexpr int k_dotCell = 4;
} // namespace

FXModeComboBox::FXModeComboBox(juce::String name, const ParameterManager::ParamData* modeParam,
                               ParameterManager* manager)
    : juce::ComboBox(name),
      m_param(modeParam),
      m_manager(manager),
      m_leftArrowImage(Style::Artwork::getImage("mode_arrow_left_png")),
      m_rightArrowImage(Style::Artwork::getImage("mode_arrow_right_png")),
      m_font(Style::getFont(Style::Face::NexaRegular, 12.0f, 0.02f))
{
    setRepaintsOnMouseActivity(true);
    // The box paints its text itself; its label only passes the clicks on.
    setColour(juce::ComboBox::textColourId, Palette::TRANSPARENT);
    m_attachment = attachChoices(*this, m_param, m_manager);
}

FXModeComboBox::~FXModeComboBox()
{
    // Ends the binding while the box and all its other members are still whole.
    m_attachment.reset();
}

void FXModeComboBox::stepMode(int direction)
{
    const int count = getNumItems();
    if (!isEnabled() || count == 0)
        return;
    const int current = getSelectedItemIndex();
    // Adding count keeps the left side of % from going negative on a step back: with 5 modes,
    // index 0 and direction -1 give (0 - 1 + 5) % 5 = 4, and index 4 and direction 1 give 10 % 5 =
    // 0. With nothing selected, a step forward picks the first mode and a step back the last.
    const int next = current < 0 ? (direction > 0 ? 0 : count - 1) : (current + direction + count) % count;
    setSelectedItemIndex(next, juce::sendNotificationAsync);
}

juce::String FXModeComboBox::getShownText() const
{
    const int index = getSelectedItemIndex();
    return index >= 0 ? getItemText(index) : juce::String("Mode");
}

// Leaves a 3 pixel margin left and right. A box of 100 by 40 with 5 modes gets arrows at x 3 and
// 89, the text at y 3, and a 36 pixel dot row at x 32, y 32.
void FXModeComboBox::resized()
{
    const auto b = getLocalBounds();
    const int inner = std::max(b.getWidth() - 6, 0);
    const int innerHeight = std::max(b.getHeight() - 6, 0);
    const int a = std::min(inner, k_arrowWidth);
    // The left arrow takes its width first and the right one gets what is left, so they never
    // overlap: an inner width of 10 gives 8 and 2.
    const int c = std::min(inner - a, k_arrowWidth);
    m_leftArrow = {b.getX() + 3, b.getY() - 2, a, b.getHeight()};
    m_rightArrow = {b.getX() + 3 + inner - c, b.getY() - 2, c, b.getHeight()};
    m_textArea = {b.getX() + 3, b.getY() + 3, inner, std::min(innerHeight, k_textHeight)};

    // The last dot has no gap after it, hence the -4; the max keeps an empty box at 0. The item
    // count is read here, so items added later need another resized() before paint() has room for
    // their dots.
    const int dotsWidth = std::max(8 * getNumItems() - 4, 0);
    const int band = std::min(innerHeight - k_textHeight, k_dotBand);
    const int y = b.getY() + 3 + innerHeight - band + (band - k_dotHeight) / 2;
    m_dotRow = {b.getX() + 3 + (inner - dotsWidth) / 2, y, dotsWidth, k_dotHeight};
    // The base class places the label, which has to cover the text for its clicks to arrive here.
    juce::ComboBox::resized();
}

void FXModeComboBox::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    // Clicks on the text come from the box's label: its position counts in the box.
    const auto at = e.getEventRelativeTo(this).getPosition();
    // Half the width is added on every side, so an 8 pixel arrow answers over 16. In a narrow box
    // the grown areas can overlap; the right arrow is tested first and wins.
    const auto grown = [](juce::Rectangle<int> r) { return r.expanded(r.getWidth() / 2); };
    if (grown(m_rightArrow).contains(at))
        stepMode(1);
    else if (grown(m_leftArrow).contains(at))
        stepMode(-1);
}

void FXModeComboBox::mouseMove(const juce::MouseEvent&)
{
    repaint();
}

bool FXModeComboBox::keyPressed(const juce::KeyPress& key)
{
    // The box's own keys would open the list (Return) or stop at the ends (the arrows): the keys
    // step as the arrows do.
    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::upKey)
        stepMode(-1);
    else if (key == juce::KeyPress::rightKey || key == juce::KeyPress::downKey)
        stepMode(1);
    else if (key != juce::KeyPress::returnKey && key != juce::KeyPress::spaceKey)
        return false;
    // Return and Space also end here: they are swallowed without a step, so the base class never
    // sees them.
    return true;
}

void FXModeComboBox::paint(juce::Graphics& g)
{
    g.setColour(Palette::ACCENT_GREEN);
    g.setFont(m_font);
    g.drawFittedText(getShownText(), m_textArea.translated(0, 3), juce::Justification::centred, 1);

    const int selected = getSelectedItemIndex();
    int x = m_dotRow.getX();
    int remaining = m_dotRow.getWidth();
    for (int item = 0; item < getNumItems(); ++item)
    {
        // remaining counts down the row's pixels so that no dot is drawn past its end. Three modes
        // have 20 pixels: after the first dot and gap 12 are left, after the second 4, which the
        // last dot uses up.
        const int cell = std::min(remaining, k_dotCell);
        const juce::Rectangle<float> area(static_cast<float>(x), static_cast<float>(m_dotRow.getY()),
                                          static_cast<float>(cell), static_cast<float>(m_dotRow.getHeight()));
        if (item == selected)
        {
            g.setColour(Palette::ACCENT_GREEN);
            g.fillEllipse(area);
        }
        else
        {
            g.setColour(Palette::SILVER);
            g.fillEllipse(area.withSizeKeepingCentre(2.0f, 2.0f));
        }
        remaining -= cell;
        const int gap = std::min(remaining, k_dotCell);
        remaining -= gap;
        x += cell + gap;
    }

    // Images are drawn with the current colour's opacity, so whatever the dots left behind is
    // reset first.
    g.setOpacity(1.0f);
    for (const auto& [image, area] :
         {std::pair{&m_leftArrowImage, m_leftArrow}, std::pair{&m_rightArrowImage, m_rightArrow}})
        g.drawImage(*image, area.toFloat().withSizeKeepingCentre(8.0f, 12.0f));
}
} // namespace Velmo::UI::Components
