// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Style/VelmoLnF.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <cmath>

namespace Velmo::UI::Style
{
namespace
{
// The rounded ends reach half the thickness beyond both points.
void strokeLine(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float thickness)
{
    juce::Path line;
    line.startNewSubPath(from);
    line.lineTo(to);
    g.strokePath(line, {thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded});
}
} // namespace

VelmoLnF::VelmoLnF()
    : m_knobFace(Artwork::getImage("knob_face_png")),
      m_knobFaceAlternate(Artwork::getImage("knob_face_alternate_png")),
      m_knobPointer(Artwork::getImage("knob_pointer_png")),
      m_knobPointerThin(Artwork::getImage("knob_pointer_thin_png")),
      m_sliderThumb(Artwork::getImage("slider_thumb_png"))
{
    // These are defaults: a component that sets one of these colours itself overrides them
    // wherever the drawing asks the component, as drawComboBox does for ground and outline.
    setColour(juce::Slider::trackColourId, Palette::ACCENT_GREEN);
    setColour(juce::Slider::backgroundColourId, Palette::LIGHT_SILVER);
    setColour(juce::Slider::thumbColourId, Palette::ACCENT_GREEN);
    setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour(juce::Label::textColourId, Palette::MID_GREY);
    setColour(juce::ComboBox::backgroundColourId, Palette::TRANSPARENT);
    setColour(juce::ComboBox::textColourId, Palette::ACCENT_GREEN);
    setColour(juce::ComboBox::arrowColourId, Palette::ACCENT_GREEN);
    // The framework's own menu ground stays clear, so that only the rounded panel from
    // drawPopupMenuPanel shows and the corners outside it stay see-through.
    setColour(juce::PopupMenu::backgroundColourId, Palette::TRANSPARENT);
    setColour(juce::PopupMenu::textColourId, Palette::ACCENT_GREEN);
    setColour(juce::ComboBox::outlineColourId, juce::Colours::black.withAlpha(0.01f));
    setColour(juce::ComboBox::focusedOutlineColourId, juce::Colours::black.withAlpha(0.01f));
    // On Linux a typeface name is looked up among the installed fonts, which never include an
    // in-memory face: the object itself has to be handed over.
    setDefaultSansSerifTypeface(getDefaultTypeface().getTypefacePtr());
}

VelmoLnF::~VelmoLnF()
{
    m_sliderThumb = {};
    m_knobPointerThin = {};
    m_knobPointer = {};
    m_knobFaceAlternate = {};
    m_knobFace = {};
}

void VelmoLnF::drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int, int, bool isScrollbarVertical,
                             int thumbStartPosition, int thumbSize, bool isMouseOver, bool)
{
    // The thumb is 4 thick and lies at the bar's left or top edge; the rest of the default width
    // of 12 stays unpainted. The corner radius of 2 used below is half that thickness, which makes
    // the ends round.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int>(x, thumbStartPosition, 4, thumbSize)
                                           : juce::Rectangle<int>(thumbStartPosition, y, thumbSize, 4);
    auto colour = Palette::DARK_SLATE.withAlpha(0.25f);
    if (isMouseOver)
        colour = colour.brighter(0.25f);
    g.setColour(colour);
    g.fillRoundedRectangle(thumb.toFloat(), 2.0f);
}

void VelmoLnF::drawPopupMenuPanel(juce::Graphics& g, int width, int height)
{
    g.fillAll(juce::Colours::transparentBlack);
    // Stroked on the menu's edge, half the outline fell outside it and the menu read as
    // borderless on the white panels it opens over: it lies inside now, around the fill.
    const auto area = juce::Rectangle<int>(0, 0, width, height).toFloat().reduced(1.0f);
    g.setColour(juce::Colours::white);
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(juce::Colours::black.withAlpha(0.1f));
    // The line is 2 thick and centred 1 inside the edge, so it covers 0 to 2 from the edge. That
    // is exactly k_popupMenuBorder, the strip the items keep clear; change the two together.
    g.drawRoundedRectangle(area, 3.0f, 2.0f);
}

void VelmoLnF::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    drawPopupMenuPanel(g, width, height);
}

void VelmoLnF::letMenuShowThrough(juce::Component& menuWindow)
{
    // A menu without a parent is a desktop window of its own and keeps the opacity the framework
    // chose for it.
    if (menuWindow.getParentComponent() != nullptr)
        menuWindow.setOpaque(false);
}

juce::Rectangle<int> VelmoLnF::popupItemFillArea(juce::Rectangle<int> itemArea)
{
    // Only the sides are trimmed, since the menu's border already keeps the rows off the top and
    // bottom outline: a row 100 wide is filled from 2 to 98.
    return itemArea.reduced(k_popupMenuBorder, 0);
}

juce::Rectangle<int> VelmoLnF::popupItemTextArea(juce::Rectangle<int> itemArea)
{
    // The inset is 5 from a width of 100 up and a twentieth of the width below that. A row 200
    // wide has its text from 18 to 194, one 60 wide from 16 to 56. The lower bounds of 0 keep a
    // tiny row from giving a negative size.
    const auto inset = std::min(5, itemArea.getWidth() / 20);
    return {itemArea.getX() + inset + 13, itemArea.getY() + 1, std::max(itemArea.getWidth() - 2 - 2 * inset - 12, 0),
            std::max(itemArea.getHeight() - 2, 0)};
}

void VelmoLnF::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool, bool isHighlighted,
                                 bool isTicked, bool, const juce::String& text, const juce::String&,
                                 const juce::Drawable*, const juce::Colour*)
{
    // A ticked item is marked by the same fill as a highlighted one; no tick is drawn. The fill
    // has to come before the text, which lies on top of it.
    if (isHighlighted || isTicked)
    {
        g.setColour(Palette::LIGHT_GREY);
        g.fillRect(popupItemFillArea(area));
    }
    // Asked through the virtual method, so that a derived look can change the text's colour and
    // keep this drawing.
    g.setColour(popupItemTextColour());
    g.setFont(getDefaultTypeface().withPointHeight(14.0f));
    g.drawFittedText(text, popupItemTextArea(area), juce::Justification::centredLeft, 1);
}

void VelmoLnF::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                            int buttonH, juce::ComboBox& box)
{
    const auto area = juce::Rectangle<int>(0, 0, width, height).toFloat();
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(area, 3.0f, 2.0f);

    const auto bx = static_cast<float>(buttonX) - 3.0f;
    const auto by = static_cast<float>(buttonY);
    const auto bw = static_cast<float>(buttonW);
    const auto bh = static_cast<float>(buttonH);
    juce::Path arrow;
    // The triangle points down, with its base at 40% and its tip at 60% of the button's height.
    // For a 20 x 20 button at 100, 0 the shift of 3 gives bx 97, so the base runs from 100 to 114
    // at height 8 and the tip is at 107, 12.
    arrow.addTriangle(bx + 0.5f * bw, by + 0.6f * bh, bx + 0.85f * bw, by + 0.4f * bh, bx + 0.15f * bw, by + 0.4f * bh);
    g.setColour(box.isPopupActive() ? Palette::MID_GREY : Palette::LIGHT_SILVER);
    g.fillPath(arrow.createPathWithRoundedCorners(2.0f));
}

juce::Font VelmoLnF::getComboBoxFont(juce::ComboBox&)
{
    // The same height as in drawPopupMenuItem, so that a choice looks alike in the box and in its
    // menu.
    return getDefaultTypeface().withPointHeight(14.0f);
}

void VelmoLnF::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Leaves 14 at the left and 16 at the right, where the arrow is: in a box 100 wide the text
    // lies between 14 and 84. The label's height also becomes the height of the menu's rows,
    // through getOptionsForComboBoxPopupMenu.
    label.setBounds(14, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setJustificationType(juce::Justification::centred);
    label.setFont(getComboBoxFont(box));
}

juce::PopupMenu::Options VelmoLnF::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label)
{
    // The menu opens inside the box's parent, so it lives in the editor and scales with it.
    return juce::PopupMenu::Options()
        .withTargetComponent(&box)
        .withItemThatMustBeVisible(box.getSelectedId())
        .withInitiallySelectedItem(box.getSelectedId())
        .withMinimumWidth(box.getWidth())
        .withMaximumNumColumns(1)
        .withParentComponent(box.getParentComponent())
        .withStandardItemHeight(label.getHeight());
}

// Painted from back to front: the whole track, the green part up to the value, the thumb image,
// then the ring with its dot. Here sliderPos is a coordinate in the slider, not a proportion as in
// drawRotarySlider.
void VelmoLnF::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto vertical = slider.isVertical();
    const auto t = vertical ? 2.0f : 4.0f;
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    const auto fw = static_cast<float>(width);
    const auto fh = static_cast<float>(height);

    // A vertical slider fills from the bottom up, so its start is the lower end; its track also
    // runs 4 (twice t) past the top of the area. A horizontal one fills from the left.
    const auto start = vertical ? juce::Point<float>(fx + fw / 2.0f, fy + fh) : juce::Point<float>(fx, fy + fh / 2.0f);
    const auto end =
        vertical ? juce::Point<float>(fx + fw / 2.0f, fy - 2.0f * t) : juce::Point<float>(fx + fw, fy + fh / 2.0f);
    g.setColour(Palette::LIGHT_SILVER);
    strokeLine(g, start, end, t);

    const auto value =
        vertical ? juce::Point<float>(fx + fw / 2.0f, sliderPos) : juce::Point<float>(sliderPos, fy + fh / 2.0f);
    g.setColour(Palette::ACCENT_GREEN);
    strokeLine(g, start, value, t);

    const auto r = static_cast<float>(getSliderThumbRadius(slider));
    const auto kx = std::trunc(value.x);
    const auto ky = std::trunc(value.y);
    // Truncated so that the image sits on whole units, while the ring below follows the exact
    // value. With a thumb radius of 8, a vertical slider's value at x 50.7 gives 50 - 4 - 3 = 43
    // as the left edge.
    const auto left = static_cast<int>(std::trunc(kx - r / 2.0f - (vertical ? 3.0f : 5.0f)));
    const auto top = static_cast<int>(std::trunc(ky - r / 2.0f - 3.0f));
    // Images are drawn with the context's current opacity. The vertical thumb keeps the full
    // opacity of the green set above; the horizontal one is made translucent, and the opacity is
    // put back after it.
    if (!vertical)
        g.setOpacity(0.66f);
    g.drawImage(m_sliderThumb, juce::Rectangle<int>(left, top, 18, 61).toFloat());
    g.setOpacity(1.0f);

    // Vertical: t is 2, so the ring is 12 across and starts 6 left of the value, centred on it.
    // Horizontal: t is 4, so it is 12.5 across and starts 10 to the left, which puts its centre
    // 3.75 left of the value.
    const auto d = vertical ? 4.0f * (t + 1.0f) : 2.5f * (t + 1.0f);
    const auto ring = juce::Rectangle<float>(value.x - 2.0f * (t + 1.0f), value.y - d / 2.0f, d, d);
    g.setColour(juce::Colours::white);
    g.fillEllipse(ring);
    g.setColour(Palette::ACCENT_GREEN);
    g.fillEllipse(ring.withSizeKeepingCentre(d / 2.0f, d / 2.0f));
}

void VelmoLnF::drawLinearSliderThumb(juce::Graphics& g, int, int, int, int, float, float, float,
                                     juce::Slider::SliderStyle, juce::Slider& slider)
{
    g.setColour(Palette::ACCENT_GREEN);
    g.fillRect(slider.getLocalBounds());
    g.setColour(juce::Colours::white);
    g.fillRect(slider.getLocalBounds());
}

// The knob's style first settles the area, and the face, the pointer and both arcs are then placed
// from it. The framework passes the sliderBounds of getSliderLayout as the rectangle, so the
// insets here and there have to fit each other.
void VelmoLnF::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float startAngle, float endAngle, juce::Slider& slider)
{
    // Ten come off each side and nothing off the height. A regular knob 71 wide has slider bounds
    // of 61 x 41, which leaves a square of 41 x 41 here.
    auto area = juce::Rectangle<float>(static_cast<float>(x + 10), static_cast<float>(y),
                                       static_cast<float>(std::max(width - 20, 0)), static_cast<float>(height));
    auto pointerScale = 1.0f;
    auto thin = false;
    auto alternate = false;
    // A slider that does not implement KnobLook gets the regular knob with the usual face.
    if (const auto* look = dynamic_cast<const KnobLook*>(&slider))
    {
        alternate = look->isAlternateFace();
        if (look->getKnobStyle() == 1)
        {
            area = area.withSizeKeepingCentre(36.0f, 36.0f);
            pointerScale = 0.81f;
        }
        else if (look->getKnobStyle() == 2)
        {
            area = area.reduced(2.0f);
            thin = true;
        }
    }

    // The face lies 6 inside the area, clear of the arcs around it; the bounds of 0 cover areas
    // narrower or lower than 12.
    const auto faceArea =
        juce::Rectangle<float>(area.getX() + 6.0f, area.getY() + 6.0f, std::max(area.getWidth() - 12.0f, 0.0f),
                               std::max(area.getHeight() - 12.0f, 0.0f));
    if (!thin)
        g.drawImage(alternate ? m_knobFaceAlternate : m_knobFace, faceArea, juce::RectanglePlacement::centred);

    // sliderPos runs from 0 to 1, and angles count clockwise from twelve o'clock. With a start of
    // 1.25 pi and an end of 2.75 pi, a half gives 2 pi: straight up, as the pointer image is
    // stored.
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto centre = juce::Point<float>(area.getX() + 6.0f + (area.getWidth() - 12.0f) / 2.0f,
                                           area.getY() + 6.0f + (area.getHeight() - 12.0f) / 2.0f);
    const auto& pointer = thin ? m_knobPointerThin : m_knobPointer;
    const auto pointerWidth = static_cast<float>(pointer.getWidth()) * pointerScale;
    const auto pointerHeight = static_cast<float>(pointer.getHeight()) * pointerScale;
    // The order matters: the image is scaled, then moved so that its bottom middle lies on the
    // centre, then turned about that point. The move therefore uses the scaled width and height.
    g.drawImageTransformed(pointer, juce::AffineTransform::scale(pointerScale)
                                        .translated(centre.x - pointerWidth / 2.0f, centre.y - pointerHeight)
                                        .rotated(angle, centre.x, centre.y));

    const juce::PathStrokeType stroke(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const auto cx = area.getX() + area.getWidth() / 2.0f;
    const auto cy = area.getY() + area.getHeight() / 2.0f;
    // Taken from the width alone, so the arcs fit the height only where the area is about square.
    const auto radius = area.getWidth() / 2.0f;
    juce::Path background;
    background.addCentredArc(cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour(thin ? Palette::DARK_SLATE.withAlpha(0.3f) : Palette::LIGHT_SILVER);
    g.strokePath(background, stroke);
    juce::Path valueArc;
    // Ends at the pointer's own angle, so that arc and pointer agree. It is stroked after the
    // background arc, which it covers up to the value.
    valueArc.addCentredArc(cx, cy, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour(thin ? Palette::DARK_SLATE : Palette::ACCENT_GREEN);
    g.strokePath(valueArc, stroke);
}

// Places the drawing area and the text box for each slider style. All sizes are held at 0 or
// above, so that a slider not yet laid out gives empty rectangles rather than negative ones.
juce::Slider::SliderLayout VelmoLnF::getSliderLayout(juce::Slider& slider)
{
    const auto b = slider.getLocalBounds();
    juce::Slider::SliderLayout layout;
    switch (slider.getSliderStyle())
    {
        case juce::Slider::RotaryHorizontalDrag:
        case juce::Slider::RotaryVerticalDrag:
        {
            // Keeps 5 at each side, 2 at the top and 24 at the bottom for the text: a height of 70
            // leaves 44. Regular and small knobs then take a fixed 41 instead, whatever the
            // height; thin knobs and plain rotary sliders keep the computed one.
            layout.sliderBounds = {b.getX() + 5, b.getY() + 2, std::max(b.getWidth() - 10, 0),
                                   std::max(std::max(b.getHeight() - 24, 0) - 2, 0)};
            if (const auto* look = dynamic_cast<const KnobLook*>(&slider);
                look != nullptr && (look->getKnobStyle() == 0 || look->getKnobStyle() == 1))
                layout.sliderBounds.setHeight(41);
            // The text box is up to 18 high and ends 4 above the bottom edge: from 48 to 66 in a
            // height of 70.
            const auto bottom = std::max(b.getHeight() - 4, 0);
            const auto m = std::min(bottom, 18);
            layout.textBoxBounds = {b.getX(), b.getY() + bottom - m, b.getWidth(), m};
            break;
        }
        case juce::Slider::LinearHorizontal:
        {
            // Text box at the left, then a gap, then the track, with 10 free at the right. A width
            // of 200 gives a box of 60, a gap of 16 and a track from 76 to 190. At 60 or less the
            // box takes it all and the track's width is 0.
            const auto box = std::min(b.getWidth(), 60);
            const auto gap = std::min(b.getWidth() - box, 16);
            layout.textBoxBounds = {b.getX(), b.getY(), box, b.getHeight()};
            layout.sliderBounds = {b.getX() + box + gap, b.getY() - 3, std::max(b.getWidth() - box - gap - 10, 0),
                                   b.getHeight()};
            break;
        }
        case juce::Slider::LinearVertical:
        {
            // The text box takes the lowest 30 and the track keeps 10 free above and below itself:
            // in a height of 200 the track runs from 10 to 160 and the box from 170 to 200.
            const auto box = std::min(b.getHeight(), 30);
            layout.textBoxBounds = {b.getX(), b.getY() + b.getHeight() - box, b.getWidth(), box};
            layout.sliderBounds = {b.getX(), b.getY() + 10, b.getWidth(), std::max(b.getHeight() - 50, 0)};
            break;
        }
        case juce::Slider::TwoValueHorizontal:
            // No text box is set here, so its rectangle stays empty.
            layout.sliderBounds = {b.getX() + 25, b.getY(), std::max(b.getWidth() - 50, 0), b.getHeight()};
            break;
        default:
            // Other styles get empty rectangles for both parts; a style has to be listed above to
            // be given room.
            break;
    }
    return layout;
}
} // namespace Velmo::UI::Style
