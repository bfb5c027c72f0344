// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/ModeButtons.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;
using Style::Artwork::getImage;

namespace
{
// Two buttons that answer mouse releases themselves instead of through the framework's click. The
// first splits its face by hover state in layOutAreas(); paint() draws from that split, and
// mouseUp() redoes it before deciding whether the release selects a mode through the parent or
// flips the toggle state. The second lays a text field over its name: startEditing() opens the
// field, and commit() reports the text through callbacks and hides the field. Neither keeps the
// outcome itself: the mode goes to the parent and the new name to the owner.
constexpr int k_maxNameLength = 8;
constexpr int k_hoverTextMargin = 5;
constexpr float k_minimumTextScale = 0.8f;

// Returned through a pointer so that the drawn cursor and the I-beam fallback, used when the
// artwork gives no drawing, leave by the same type.
std::unique_ptr<juce::MouseCursor> makeEditCursor()
{
    if (auto drawing = Style::Artwork::getDrawing("edit_cursor_svg"))
    {
        juce::Image image(juce::Image::ARGB, 16, 16, true);
        {
            // The inner scope ends the graphics context before the image is handed to the cursor,
            // so the drawing is finished by then.
            juce::Graphics g(image);
            drawing->drawWithin(g, {0.0f, 0.0f, 16.0f, 16.0f}, juce::RectanglePlacement::centred, 1.0f);
        }
        // The hot spot (0, 15) is the bottom left pixel of the 16 x 16 image.
        return std::make_unique<juce::MouseCursor>(image, 0, 15);
    }
    return std::make_unique<juce::MouseCursor>(juce::MouseCursor::IBeamCursor);
}
} // namespace

VelmoThreeStateButton::VelmoThreeStateButton(juce::String name, int modeIndex,
                                             const ParameterManager::ParamData* switchParam, ParameterManager* manager,
                                             bool hasSwitch)
    : juce::ToggleButton(name),
      m_switchOff(getImage("mode_switch_off_png")),
      m_switchOn(getImage("mode_switch_on_png")),
      m_switchHighlight(getImage("mode_switch_highlight_png")),
      m_font(Style::getFont(Style::Face::NexaRegular, 14.0f)),
      m_text(name),
      m_modeIndex(modeIndex),
      m_hasSwitch(hasSwitch),
      m_manager(manager)
{
    // Set without notification and before the attachment exists, so this starting state is not
    // sent to the parameter. A button without a parameter simply starts out on.
    setToggleState(true, juce::dontSendNotification);
    if (switchParam != nullptr)
    {
        m_switchParam = *switchParam;
        if (m_manager != nullptr)
            m_attachment = std::make_unique<ButtonAttachment>(*m_manager, m_switchParam.id, *this);
    }
    setClickingTogglesState(true);
    setRepaintsOnMouseActivity(true);
}

void VelmoThreeStateButton::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    repaint();
}

// The switch takes a square from the left of the name area, so the two never overlap. Hovered at
// 70 x 20, the switch gets x 0 to 20 and the name 20 to 70; otherwise the name has the full width.
void VelmoThreeStateButton::layOutAreas()
{
    m_nameArea = getLocalBounds();
    m_switchArea = {};
    if (m_hasSwitch && isMouseOverOrDragging())
    {
        const auto side = std::min(m_nameArea.getWidth(), getHeight());
        m_switchArea = m_nameArea.removeFromLeft(side);
    }
}

void VelmoThreeStateButton::paint(juce::Graphics& g)
{
    layOutAreas();
    const auto l = getLocalBounds().toFloat();
    const auto on = getToggleState();
    // The highlight wins over the toggle state for the background, but for the text and switch
    // image below, off wins over the highlight. A highlighted button that is off is therefore
    // white with silver text.
    if (m_highlighted)
    {
        g.setColour(Palette::WHITE);
        g.fillRoundedRectangle(l, 3.0f);
    }
    else if (on)
    {
        g.setColour(Palette::LIGHT_GREY);
        g.fillRoundedRectangle(l, 3.0f);
    }
    else
    {
        g.setColour(Palette::PALE_GREY);
        g.drawRoundedRectangle(l.reduced(0.5f), 3.0f, 1.0f);
    }
    const auto textColour = !on ? Palette::SILVER : (m_highlighted ? Palette::ACCENT_GREEN : Palette::MID_GREY);
    const auto& switchImage = !on ? m_switchOff : (m_highlighted ? m_switchHighlight : m_switchOn);

    auto textArea = m_nameArea;
    auto font = m_font;
    if (!m_switchArea.isEmpty())
    {
        const auto s = m_switchArea;
        g.drawImage(switchImage,
                    juce::Rectangle<int>(s.getX() + 5, s.getY() + 4, std::max(s.getWidth() - 8, 0),
                                         std::max(s.getHeight() - 8, 0))
                        .toFloat(),
                    juce::RectanglePlacement::stretchToFit);
        g.setColour(on && !m_highlighted ? Palette::SILVER : Palette::PALE_GREY);
        g.fillRect(m_nameArea.getX(), m_nameArea.getY() + 3, 1, std::max(m_nameArea.getHeight() - 6, 0));
        // Centred between the divider and the right edge, clear of both: a name shifted left ran
        // into the divider. One too long to fit squeezed gets a smaller font, not an ellipsis.
        textArea = m_nameArea.reduced(k_hoverTextMargin, 0);
        // The width at the tightest squeeze allowed. A name 100 wide needs 80; in an area of 60
        // the font height becomes 14 * 0.98 * 60 / 80, about 10.3. The 0.98 leaves a little slack,
        // so rounding does not bring the ellipsis back.
        const auto needed = font.getStringWidthFloat(m_text) * k_minimumTextScale;
        if (needed > static_cast<float>(textArea.getWidth()) && needed > 0.0f)
            font = font.withHeight(font.getHeight() * 0.98f * static_cast<float>(textArea.getWidth()) / needed);
    }
    g.setColour(textColour);
    // Squeezed a little where a name would not fit: the embedded face runs wider than the layout allows.
    juce::GlyphArrangement letters;
    letters.addFittedText(font, m_text, static_cast<float>(textArea.getX()), static_cast<float>(textArea.getY()),
                          static_cast<float>(textArea.getWidth()), static_cast<float>(textArea.getHeight()),
                          juce::Justification::centred, 1, k_minimumTextScale);
    letters.draw(g);
    m_textBounds = letters.getBoundingBox(0, -1, false);
    // Collected from the laid-out glyphs and not from m_text, so a name cut short by the fitting
    // reads here as it was drawn.
    m_drawnText.clear();
    for (int i = 0; i < letters.getNumGlyphs(); ++i)
        m_drawnText += juce::String::charToString(letters.getGlyph(i).getCharacter());
}

// The base class is not called, so the place of the release alone decides. The name works only
// when the direct parent is an EditModeSelector; a release outside both areas changes nothing.
void VelmoThreeStateButton::mouseUp(const juce::MouseEvent& e)
{
    // The framework's click would flip the switch wherever the button was released.
    layOutAreas();
    const auto position = e.getPosition();
    if (m_nameArea.contains(position))
    {
        if (auto* selector = dynamic_cast<EditModeSelector*>(getParentComponent()))
            selector->setEditMode(m_modeIndex);
    }
    else if (m_switchArea.contains(position))
    {
        setToggleState(!getToggleState(), juce::sendNotificationSync);
    }
    // The base class would have ended the pressed state; without it this must be done here.
    setState(isMouseOver() ? juce::Button::buttonOver : juce::Button::buttonNormal);
    repaint();
}

VelmoLaneButton::VelmoLaneButton(juce::String name)
    : juce::Button(name), m_font(Style::getFont(Style::Face::InterSemiBold, 12.0f)), m_cursor(makeEditCursor())
{
    m_editor.applyFontToAllText(m_font);
    m_editor.setFont(m_font);
    // No border or indents, so the field's centred text sits where paintButton() centres the name.
    m_editor.setBorder(juce::BorderSize<int>(0));
    m_editor.setIndents(0, 0);
    m_editor.setJustification(juce::Justification::centred);
    m_editor.setInputRestrictions(k_maxNameLength);
    m_editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    m_editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    m_editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    m_editor.setColour(juce::TextEditor::textColourId, Palette::ACCENT_GREEN);
    m_editor.setColour(juce::TextEditor::highlightedTextColourId, Palette::ACCENT_GREEN);
    m_editor.setColour(juce::TextEditor::highlightColourId, Palette::ACCENT_GREEN.contrasting(1.0f));
    m_editor.setColour(juce::CaretComponent::caretColourId, Palette::ACCENT_GREEN.contrasting(1.0f));
    m_editor.onReturnKey = [this] { commit(); };
    m_editor.onFocusLost = [this] { commit(); };
    addChildComponent(m_editor);
    setMouseCursor(*m_cursor);
    setRepaintsOnMouseActivity(true);
}

void VelmoLaneButton::setFont(juce::Font font)
{
    m_font = font;
    repaint();
}

void VelmoLaneButton::resized()
{
    m_editor.setBounds(getLocalBounds());
}

// Skipping the base class means that no click is sent to button listeners; the pressed state is
// reset by hand.
void VelmoLaneButton::mouseUp(const juce::MouseEvent&)
{
    setState(juce::Button::buttonNormal);
    startEditing();
}

void VelmoLaneButton::startEditing()
{
    m_editOpen = true;
    m_editor.setText(getName(), true);
    m_editor.selectAll();
    // setFont() changes only m_font, so the field takes up the current font here, once its text is
    // in place.
    m_editor.applyFontToAllText(m_font);
    m_editor.setVisible(true);
    m_editor.toFront(false);
    // Only a component that is on screen can take the keyboard focus.
    if (m_editor.isShowing())
        m_editor.grabKeyboardFocus();
}

void VelmoLaneButton::commit()
{
    if (!m_editOpen)
        return;
    // Cleared before the callbacks and the hiding, since either may move the focus and call
    // commit() again.
    m_editOpen = false;
    auto name = m_editor.getText();
    if (name.isEmpty())
        name = getName();
    // The callback must leave the button alive, because the field is hidden after it returns.
    if (onNameEdited)
        onNameEdited(name);
    m_editor.setVisible(false);
    if (onEditEnded)
        onEditEnded();
}

void VelmoLaneButton::paintButton(juce::Graphics& g, bool, bool)
{
    // The field's background is transparent, so a name drawn now would show through behind the
    // typed text.
    if (m_editor.isVisible())
        return;
    const auto hoveredOnly = isMouseOver() && !isMouseButtonDown();
    g.setFont(m_font);
    g.setColour(Palette::ACCENT_GREEN.withAlpha(hoveredOnly ? 0.5f : 1.0f));
    g.drawText(getName(), getLocalBounds(), juce::Justification::centred, true);
}
} // namespace Velmo::UI::Components
