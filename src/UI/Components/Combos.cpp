// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Combos.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>
#include <cmath>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;
using Style::Artwork::getImage;

namespace
{
constexpr int k_textGapToArrow = 3;

// The corners are cut with a 2 px radius, so the callers pass the sharp triangle.
juce::Path roundedTriangle(float x1, float y1, float x2, float y2, float x3, float y3)
{
    juce::Path arrow;
    arrow.addTriangle(x1, y1, x2, y2, x3, y3);
    return arrow.createPathWithRoundedCorners(2.0f);
}

// The item's area less 1 px all round and min(5, width / 20) at each side.
juce::Rectangle<int> popupItemArea(juce::Rectangle<int> area)
{
    // The side inset is worked out from the full width and comes on top of the 1 px: a 60 px wide
    // item loses 1 + 3 px at each side, a 200 px one 1 + 5.
    const auto reduced = area.reduced(1);
    const auto side = std::min(5, area.getWidth() / 20);
    return reduced.reduced(side, 0);
}

// Highlighting wins over the tick, and an item with neither keeps the menu's own background. The
// graphics colour may be changed on return, so callers set theirs before drawing text.
void fillItemBackground(juce::Graphics& g, juce::Rectangle<int> itemArea, bool highlighted, bool ticked,
                        juce::Colour tickedColour)
{
    const auto area = Style::VelmoLnF::popupItemFillArea(itemArea);
    if (highlighted)
    {
        g.setColour(Palette::LIGHT_GREY);
        g.fillRect(area);
    }
    else if (ticked)
    {
        g.setColour(tickedColour);
        g.fillRect(area);
    }
}

// Paints the box and its downward arrow, placed by fractions of the button area: for a 30 x 30
// button at 0, 0 the tip is at (15, 18) and the base runs from x 9 to 21 at y 12. Leaves the
// arrow's colour set, so callers choose a text colour afterwards.
void drawWhiteBox(juce::Graphics& g, int width, int height, int buttonX, int buttonY, int buttonW, int buttonH)
{
    g.setColour(juce::Colours::white);
    g.fillRoundedRectangle(juce::Rectangle<int>(0, 0, width, height).toFloat(), 3.0f);
    const auto bx = static_cast<float>(buttonX);
    const auto by = static_cast<float>(buttonY);
    const auto bw = static_cast<float>(buttonW);
    const auto bh = static_cast<float>(buttonH);
    g.setColour(Palette::LIGHT_SILVER);
    g.fillPath(roundedTriangle(bx + 0.5f * bw, by + 0.6f * bh, bx + 0.7f * bw, by + 0.4f * bh, bx + 0.3f * bw,
                               by + 0.4f * bh));
}

// The looks here draw the text themselves in drawComboBox(), so the box's own label is made
// transparent, or the text would appear twice. It also lets clicks through to the box. Its bounds
// still matter: JUCE gives drawComboBox() the space right of the label as the button area.
void hiddenLabel(juce::ComboBox& box, juce::Label& label, juce::Rectangle<int> bounds, juce::Font font)
{
    label.setBounds(bounds);
    label.setJustificationType(juce::Justification::centred);
    label.setFont(font);
    label.setInterceptsMouseClicks(false, false);
    label.setColour(juce::Label::textColourId, juce::Colours::transparentBlack);
    juce::ignoreUnused(box);
}

juce::Font boxFont()
{
    return Style::getDefaultTypeface().withPointHeight(14.0f);
}
} // namespace

VelmoCombo::VelmoCombo(const juce::String& name, ParameterManager::ParamData* descriptor, ParameterManager* manager)
    : juce::ComboBox(name), m_param(descriptor), m_manager(manager)
{
    // Fills the item list from the descriptor as well as binding it; a null descriptor leaves the
    // box empty.
    m_attachment = attachChoices(*this, m_param, m_manager);
}

VelmoCombo::~VelmoCombo() = default;

VelmoPlaybackCombo::VelmoPlaybackCombo(const juce::String& name, ParameterManager::ParamData* descriptor,
                                       ParameterManager* manager)
    : juce::ComboBox(name), m_param(descriptor), m_manager(manager)
{
    m_attachment = attachChoices(*this, m_param, m_manager);
    // The look is a member of this box, so the destructor has to detach it before the member goes.
    setLookAndFeel(&m_lnf);
}

VelmoPlaybackCombo::~VelmoPlaybackCombo()
{
    // Ends the link to the parameter first, so no update reaches the box while its look is being
    // taken away.
    m_attachment.reset();
    setLookAndFeel(nullptr);
}

// Prefers the descriptor's wording of the selected choice to the item's text. Without a
// descriptor, or with an index outside its choices (-1 when nothing is selected), it falls back to
// the box text.
juce::String VelmoPlaybackCombo::getShownText() const
{
    const auto index = getSelectedItemIndex();
    if (m_param != nullptr && index >= 0 && index < m_param->choices.size())
        return m_param->choices[index];
    return getText();
}

// Matches the whole text, case included. Any other text yields an invalid image, which both
// drawing methods test for before they reserve or fill an icon's place.
juce::Image VelmoPlaybackCombo::VelmoPlaybackComboLnf::iconFor(const juce::String& text)
{
    if (text == "Hold")
        return getImage("playback_hold_png");
    if (text == "Latch")
        return getImage("playback_latch_png");
    if (text == "Relative")
        return getImage("playback_relative_png");
    if (text == "Oneshot")
        return getImage("playback_oneshot_png");
    return {};
}

void VelmoPlaybackCombo::VelmoPlaybackComboLnf::drawComboBox(juce::Graphics& g, int width, int height, bool,
                                                             int buttonX, int buttonY, int buttonW, int buttonH,
                                                             juce::ComboBox& box)
{
    drawWhiteBox(g, width, height, buttonX, buttonY, buttonW, buttonH);
    // A look receives a plain ComboBox, so the cast may fail; the box's own text then stands in.
    const auto* playback = dynamic_cast<VelmoPlaybackCombo*>(&box);
    const auto text = playback != nullptr ? playback->getShownText() : box.getText();
    g.setColour(findColour(juce::ComboBox::textColourId));
    g.setFont(boxFont());
    // The first 30 px are kept for the icon (10 px margin plus 20 px) even when the text has none,
    // so the text keeps its place from one choice to the next.
    g.drawFittedText(text, {30, 0, width - buttonW - 30, height}, juce::Justification::centred, 1);
    if (const auto icon = iconFor(text); icon.isValid())
        g.drawImage(icon, juce::Rectangle<int>(10, (height - 20) / 2, 20, 20).toFloat(),
                    juce::RectanglePlacement::stretchToFit);
}

juce::Font VelmoPlaybackCombo::VelmoPlaybackComboLnf::getComboBoxFont(juce::ComboBox&)
{
    return boxFont();
}

void VelmoPlaybackCombo::VelmoPlaybackComboLnf::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label ends at width - 29, so drawComboBox() gets a 29 px wide button area for the arrow.
    hiddenLabel(box, label, {1, 1, box.getWidth() - 30, box.getHeight() - 2}, getComboBoxFont(box));
}

void VelmoPlaybackCombo::VelmoPlaybackComboLnf::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                  bool, bool, bool isHighlighted, bool isTicked, bool,
                                                                  const juce::String& text, const juce::String&,
                                                                  const juce::Drawable*, const juce::Colour*)
{
    // Highlighted and ticked items share one colour here, so the current choice looks the same as
    // a hovered one.
    fillItemBackground(g, area, isHighlighted, isTicked, Palette::LIGHT_GREY);
    g.setColour(findColour(juce::ComboBox::textColourId));
    g.setFont(boxFont());
    auto textArea = popupItemArea(area);
    if (const auto icon = iconFor(text); icon.isValid())
    {
        // Centres the 20 px icon on the room left after a 12 px indent. With 150 px the room is
        // capped at 20 and d is 0; with 22 px the room is 10 and d is -5, which moves the icon
        // left by 5 px.
        const auto d = (std::min(std::max(textArea.getWidth() - 12, 0), 20) - 20) / 2;
        const juce::Rectangle<int> iconBox(textArea.getX() + 12 + d, textArea.getY() + (textArea.getHeight() - 20) / 2,
                                           20, 20);
        g.drawImage(icon, iconBox.toFloat(), juce::RectanglePlacement::stretchToFit);
        // Moves the left edge while keeping the right one, so the text loses the icon's width.
        // Items without an icon start at the area's left edge.
        textArea.setLeft(iconBox.getX() + 20);
    }
    g.drawFittedText(text, textArea, juce::Justification::centredLeft, 1);
}

SampleInfoCombo::SampleInfoCombo(const juce::String& name, bool scaleChooser)
    : juce::ComboBox(name), m_scaleChooser(scaleChooser)
{
    // Item ids start at 1 because JUCE keeps 0 for "nothing selected". In the key list "No Key"
    // has index 0, so C is index 1 and B index 12.
    if (m_scaleChooser)
        addItemList({"Major", "Minor"}, 1);
    else
        addItemList({"No Key", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, 1);
    setLookAndFeel(&m_lnf);
}

SampleInfoCombo::~SampleInfoCombo()
{
    // The look is a member and must not be destroyed while the box still refers to it.
    setLookAndFeel(nullptr);
}

void SampleInfoCombo::enablementChanged()
{
    // The alpha covers the whole component, arrow and text included, so drawComboBox() needs no
    // disabled colours.
    setAlpha(isEnabled() ? 1.0f : 0.5f);
    juce::ComboBox::enablementChanged();
}

void SampleInfoCombo::SampleInfoComboLnf::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX,
                                                       int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    drawWhiteBox(g, width, height, buttonX, buttonY, buttonW, buttonH);
    g.setColour(findColour(juce::ComboBox::textColourId));
    g.setFont(boxFont());
    // Centred on the whole box, not on the space left of the arrow, unlike the playback chooser.
    g.drawFittedText(box.getText(), {0, 0, width, height}, juce::Justification::centred, 1);
}

juce::Font SampleInfoCombo::SampleInfoComboLnf::getComboBoxFont(juce::ComboBox&)
{
    return boxFont();
}

void SampleInfoCombo::SampleInfoComboLnf::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Leaves the same 29 px for the arrow as the playback chooser does.
    hiddenLabel(box, label, {1, 1, box.getWidth() - 30, box.getHeight() - 2}, getComboBoxFont(box));
}

void SampleInfoCombo::SampleInfoComboLnf::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool,
                                                            bool, bool isHighlighted, bool isTicked, bool,
                                                            const juce::String& text, const juce::String&,
                                                            const juce::Drawable*, const juce::Colour*)
{
    fillItemBackground(g, area, isHighlighted, isTicked, Palette::LIGHT_GREY);
    g.setColour(findColour(juce::ComboBox::textColourId));
    g.setFont(boxFont());
    g.drawFittedText(text, popupItemArea(area), juce::Justification::centredLeft, 1);
}

VelmoSelectorCombo::VelmoSelectorComboLnf::VelmoSelectorComboLnf()
{
    // JUCE makes the menu window non-opaque when this colour isn't opaque, so whatever the panel
    // drawn in drawPopupMenuBackground() leaves uncovered shows what is behind the menu.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour(juce::ComboBox::textColourId, Palette::ACCENT_GREEN);
}

juce::Font VelmoSelectorCombo::VelmoSelectorComboLnf::getComboBoxFont(juce::ComboBox&)
{
    // The constructors set this font after setUp() has installed the look, so the label takes it
    // up at a later layout, through positionComboBoxText().
    return captionFont;
}

// Draws the outline, the arrow and, unless the caption is showing, the fitted text. It records the
// arrow's bounds, the text's bounds and the letters as drawn, so these describe the latest paint.
void VelmoSelectorCombo::VelmoSelectorComboLnf::drawComboBox(juce::Graphics& g, int width, int height, bool,
                                                             int buttonX, int buttonY, int buttonW, int buttonH,
                                                             juce::ComboBox& box)
{
    auto* selector = dynamic_cast<VelmoSelectorCombo*>(&box);
    const auto type = selector != nullptr ? selector->getType() : SampleSelector;
    // Inset by 1 px so that the outline, drawn centred on the edge, isn't clipped; max() keeps a
    // tiny box from getting a negative size.
    const auto area = juce::Rectangle<int>(1, 1, std::max(width - 2, 0), std::max(height - 2, 0)).toFloat();
    if (box.isPopupActive())
    {
        g.setColour(Palette::PALE_GREY);
        g.fillRoundedRectangle(area, 3.0f);
    }
    // Passing true counts the children too, so the box stays emphasised while the pointer is over
    // the edit button.
    const auto emphasised = box.isMouseOver(true) || box.isPopupActive();
    g.setColour(type == ParameterSelector || emphasised ? Palette::GREY_C7 : Palette::PALE_GREY);
    g.drawRoundedRectangle(area, 3.0f, 1.0f);

    // Shifts the arrow 4 px left of the button area that the label's bounds define.
    const auto bx = static_cast<float>(buttonX) - 4.0f;
    const auto by = static_cast<float>(buttonY);
    const auto bw = static_cast<float>(buttonW);
    const auto bh = static_cast<float>(buttonH);
    g.setColour(box.isPopupActive() ? Palette::MID_GREY : Palette::LIGHT_SILVER);
    const auto arrow = roundedTriangle(bx + 0.5f * bw, by + 0.625f * bh, bx + 0.75f * bw, by + 0.375f * bh,
                                       bx + 0.25f * bw, by + 0.375f * bh);
    g.fillPath(arrow);
    drawnArrow = arrow.getBounds();
    // Cleared before the early return below, so a paint without text doesn't leave the previous
    // paint's record behind.
    drawnText = {};
    drawnLetters.clear();

    // The visible caption takes the text's place. The null test also covers the uses of selector
    // further down.
    if (selector == nullptr || selector->getCaptionButton().isVisible())
        return;
    auto textArea = type == LaneSelector        ? juce::Rectangle<int>(12, 1, width - 30, height - 2)
                    : type == ParameterSelector ? juce::Rectangle<int>(8, 1, width - 24, height - 2)
                                                : juce::Rectangle<int>(8, 1, width - 30, height - 2);
    // The text areas reach the arrow or run under it: a text that fills its area ("Swing 8")
    // touched it. They end a few pixels short of it.
    const auto arrowLeft = static_cast<int>(std::floor(drawnArrow.getX()));
    // In a 120 px wide parameter selector the area would end at 104. The button area starts at 98,
    // the arrow at about 99.5, so the text ends at 99 - 3 = 96. The outer max() gives a very
    // narrow box an empty area instead of a negative width.
    textArea.setRight(std::max(textArea.getX(), std::min(textArea.getRight(), arrowLeft - k_textGapToArrow)));
    g.setColour(type == ParameterSelector && !box.isEnabled() ? Palette::MID_GREY : Palette::ACCENT_GREEN);
    juce::GlyphArrangement letters;
    // Fitting to one line may squeeze the text or shorten it with an ellipsis, so the letters are
    // read back from the glyphs below instead of being copied from getShownText().
    letters.addFittedText(captionFont, selector->getShownText(), static_cast<float>(textArea.getX()),
                          static_cast<float>(textArea.getY()), static_cast<float>(textArea.getWidth()),
                          static_cast<float>(textArea.getHeight()), juce::Justification::centred, 1);
    letters.draw(g);
    // From glyph 0, -1 meaning all the rest; false leaves whitespace out of the bounds.
    drawnText = letters.getBoundingBox(0, -1, false);
    for (int i = 0; i < letters.getNumGlyphs(); ++i)
        drawnLetters += juce::String::charToString(letters.getGlyph(i).getCharacter());
}

void VelmoSelectorCombo::VelmoSelectorComboLnf::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Starting at 8, the label ends at width - 22, which makes the button area 22 px wide,
    // narrower than in the white boxes.
    hiddenLabel(box, label, {8, 1, box.getWidth() - 30, box.getHeight() - 2}, getComboBoxFont(box));
}

void VelmoSelectorCombo::VelmoSelectorComboLnf::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    Style::VelmoLnF::drawPopupMenuPanel(g, width, height);
}

void VelmoSelectorCombo::VelmoSelectorComboLnf::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                  bool, bool, bool isHighlighted, bool isTicked, bool,
                                                                  const juce::String& text, const juce::String&,
                                                                  const juce::Drawable*, const juce::Colour*)
{
    // Unlike the other choosers, a ticked item has a colour of its own, so it can be told from the
    // highlighted one.
    fillItemBackground(g, area, isHighlighted, isTicked, Palette::SHADOW);
    g.setColour(Palette::ACCENT_GREEN);
    g.setFont(Style::getFont(Style::Face::InterMedium, 12.0f));
    const auto item = popupItemArea(area);
    // Indents the text by 12 px and takes the same amount off the width, so the right edge stays
    // put.
    g.drawFittedText(text, {item.getX() + 12, item.getY(), std::max(item.getWidth() - 12, 0), item.getHeight()},
                     juce::Justification::centredLeft, 1);
}

juce::PopupMenu::Options VelmoSelectorCombo::VelmoSelectorComboLnf::getOptionsForComboBoxPopupMenu(juce::ComboBox& box,
                                                                                                   juce::Label& label)
{
    // The selectors sit in a section of their own; the menu opens on the section's parent.
    auto* parent = box.getParentComponent();
    // Without a grandparent the parent component is null and JUCE opens the menu as a desktop
    // window. Items take the label's height, which is the box height less 2: 24 px for a 26 px
    // box.
    return juce::PopupMenu::Options()
        .withTargetComponent(&box)
        .withItemThatMustBeVisible(box.getSelectedId())
        .withInitiallySelectedItem(box.getSelectedId())
        .withMinimumWidth(box.getWidth())
        .withMaximumNumColumns(1)
        .withParentComponent(parent != nullptr ? parent->getParentComponent() : nullptr)
        .withStandardItemHeight(label.getHeight());
}

// Builds a selector that isn't bound to a parameter but has a caption and an edit button, both
// added hidden. The button stays so until setEditButtonVisible() shows it.
VelmoSelectorCombo::VelmoSelectorCombo(Type type) : m_type(type), m_caption({})
{
    setUp();
    m_lnf.captionFont = Style::getFont(m_type == PatternSelector || m_type == LaneSelector ? Style::Face::RubikMedium
                                                                                           : Style::Face::InterSemiBold,
                                       12.0f);
    addChildComponent(m_caption);

    m_editButton = std::make_unique<juce::DrawableButton>("Edit", juce::DrawableButton::ImageFitted);
    if (auto pencil = Style::Artwork::getDrawing("edit_pencil_svg"))
    {
        // The drawing is white, as every icon; drawn as it is it vanishes on the white box.
        pencil->replaceColour(juce::Colours::white, Palette::MID_GREY);
        // The button keeps its own copy of the drawing, so the local one may go at the end of the
        // block.
        m_editButton->setImages(pencil.get());
    }
    m_editButton->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Routes the button's mouse events through this class's mouseDown() and mouseUp() as well,
    // where eventComponent tells them from clicks on the box.
    m_editButton->addMouseListener(this, true);
    // The button handles its mouse-up, and so this click, before its listeners do; mouseUp() below
    // then names the caption and shows it again.
    m_editButton->onClick = [this] { m_caption.setVisible(false); };
    addChildComponent(*m_editButton);
    m_caption.setFont(Style::getFont(Style::Face::InterMedium, 12.0f));
}

// Builds the selector bound to a parameter. It has no edit button, which is why the other methods
// test m_editButton for null. The descriptor must not be null, as it is read without a check.
VelmoSelectorCombo::VelmoSelectorCombo(ParameterManager::ParamData* descriptor, ParameterManager& manager)
    : m_type(ParameterSelector), m_caption({})
{
    setUp();
    m_lnf.captionFont = Style::getFont(Style::Face::InterSemiBold, 12.0f);
    addChildComponent(m_caption);
    // The items must be in place before the attachment is made, because it turns the parameter's
    // value into an index using the item count and selects one at once. An id the manager doesn't
    // know leaves the list filled but unbound.
    addItemList(descriptor->choices, 1);
    if (auto* parameter = manager.getParameter(descriptor->id))
        m_attachment = std::make_unique<juce::ComboBoxParameterAttachment>(*parameter, *this);
}

VelmoSelectorCombo::~VelmoSelectorCombo()
{
    // The attachment refers to this box and the look is a member, so both are released while the
    // box is still whole.
    m_attachment.reset();
    if (m_editButton != nullptr)
        m_editButton->removeMouseListener(this);
    setLookAndFeel(nullptr);
}

void VelmoSelectorCombo::setUp()
{
    setOpaque(false);
    setLookAndFeel(&m_lnf);
}

// Sample and pattern items lose everything up to their first space: "12 Kick Loop" shows as "Kick
// Loop". An item without a space gives an empty text. The other types show the item unchanged.
juce::String VelmoSelectorCombo::boxTextOf(Type type, const juce::String& itemText)
{
    if (type == SampleSelector || type == PatternSelector)
        return itemText.fromFirstOccurrenceOf(" ", false, false);
    return itemText;
}

juce::String VelmoSelectorCombo::getShownText() const
{
    if (m_caption.isVisible())
        return {};
    return boxTextOf(m_type, getText());
}

void VelmoSelectorCombo::setEditButtonVisible(bool visible)
{
    // The wish is stored even when there is no button to show.
    m_editButtonVisible = visible;
    if (m_editButton != nullptr)
        m_editButton->setVisible(visible);
}

void VelmoSelectorCombo::mouseDown(const juce::MouseEvent& e)
{
    // A press on the edit button also arrives here through the listener; passing it on would open
    // the menu.
    if (m_editButton != nullptr && e.eventComponent == m_editButton.get())
        return;
    juce::ComboBox::mouseDown(e);
}

// A release on the box goes to the base class; one on the edit button opens the caption instead,
// named from the full item text rather than the shortened one.
void VelmoSelectorCombo::mouseUp(const juce::MouseEvent& e)
{
    if (m_editButton == nullptr || e.eventComponent != m_editButton.get())
    {
        juce::ComboBox::mouseUp(e);
        return;
    }
    const auto text = getText();
    // Drops a leading number up to the first dot: "3.Lead" becomes "Lead", while a text without a
    // dot is kept whole.
    m_caption.setName(text.contains(".") ? text.fromFirstOccurrenceOf(".", false, true) : text);
    m_caption.setVisible(true);
    // Hands the release on in the caption's own coordinates, after it has its name and is visible.
    m_caption.mouseUp(e.getEventRelativeTo(&m_caption));
}

void VelmoSelectorCombo::enablementChanged()
{
    // A menu left open could still change the selection of a disabled box.
    if (!isEnabled())
        hidePopup();
    setAlpha(isEnabled() ? 1.0f : 0.5f);
    juce::ComboBox::enablementChanged();
}

void VelmoSelectorCombo::resized()
{
    juce::ComboBox::resized();
    // The caption and the button get no bounds while the list is empty, so a box filled later
    // needs another resized() to place them.
    if (getNumItems() == 0)
        return;
    m_caption.setBounds(getLocalBounds());
    if (m_editButton != nullptr)
    {
        // Centres the 20 px button in a strip of up to 34 px at the left: x is 7 in a box 34 px or
        // wider, and 0 in one of 20 px.
        const auto m = std::min(getWidth(), 34);
        m_editButton->setBounds((m - 20) / 2, (getHeight() - 20) / 2, 20, 20);
    }
}

// Grows the chooser by 4 px at each side, 3 above and 7 below: (100, 50, 80, 24) becomes (96, 47,
// 88, 34).
juce::Rectangle<int> chooserPlateBounds(juce::Rectangle<int> chooser)
{
    return {chooser.getX() - 4, chooser.getY() - 3, chooser.getWidth() + 8, chooser.getHeight() + 10};
}

// Fills the box and returns the attachment, which the caller must keep for as long as the link
// should last. Null comes back when there is no descriptor, with the box untouched, or no manager,
// with the items added but unbound.
std::unique_ptr<ComboBoxAttachment> attachChoices(juce::ComboBox& box, const ParameterManager::ParamData* descriptor,
                                                  ParameterManager* manager)
{
    if (descriptor == nullptr)
        return nullptr;
    // Added before the attachment is made, so that it finds an item for the parameter's current
    // value.
    box.addItemList(descriptor->choices, 1);
    if (manager == nullptr)
        return nullptr;
    return std::make_unique<ComboBoxAttachment>(*manager, descriptor->id, box);
}

} // namespace Velmo::UI::Components
