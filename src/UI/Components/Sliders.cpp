// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Sliders.h"

#include "Core/Assert.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <array>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;
using Style::Artwork::getImage;

namespace
{
// Sets up and paints sliders that edit host parameters. The constructors choose the drag style and
// switch off JUCE's own text box; classes that take a parameter descriptor also link themselves to
// the parameter. Paint then writes the caption that getShownText picks, which for knobs and faders
// depends on the mouse at that moment. No hover state is stored, so the captions rely on the
// repaints that noTextBox turns on.
constexpr float k_knobStart = 3.926991f;
constexpr float k_knobEnd = 8.63938f;

void noTextBox(juce::Slider& slider)
{
    slider.setRepaintsOnMouseActivity(true);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
}

// Returns null when the manager or the descriptor is missing; the slider then still moves but
// changes no parameter.
std::unique_ptr<SliderAttachment> attach(ParameterManager* manager, const ParamData* param, juce::Slider& slider)
{
    if (manager == nullptr || param == nullptr)
        return nullptr;
    return std::make_unique<SliderAttachment>(*manager, param->id, slider);
}

// The inset shrinks the icon on each side and textOffset moves the caption down, both in pixels.
// The rows of k_iconLooks are indexed by icon type, so their order matters.
struct IconLook
{
    const char* image;
    int inset;
    bool large;
    int textOffset;
};

constexpr std::array<IconLook, 8> k_iconLooks{{
    {"macro_lofi_png", 9, false, 0},
    {"macro_slap_delay_png", 8, false, 0},
    {"macro_multi_delay_png", 9, false, 0},
    {"macro_drive_png", 9, false, 0},
    {"macro_lofi_large_png", 20, true, 5},
    {"macro_slap_delay_large_png", 16, true, 5},
    {"macro_multi_delay_large_png", 20, true, 5},
    {"macro_drive_large_png", 20, true, 5},
}};

// The fader's caption: the layout's text box widened by 10 px each side and moved up 4 px.
void paintFaderText(juce::Graphics& g, juce::Slider& slider, const juce::String& text)
{
    const auto box = slider.getLookAndFeel().getSliderLayout(slider).textBoxBounds;
    g.setColour(Palette::MID_GREY);
    g.setFont(Style::getFont(Style::Face::NexaRegular, 14.0f));
    g.drawFittedText(text, {box.getX() - 10, box.getY() - 4, box.getWidth() + 20, std::max(box.getHeight(), 0)},
                     juce::Justification::centred, 1);
}
} // namespace

juce::String valueTextOf(const ParamData& param, ParameterManager& manager, double value)
{
    if (param.type == ParameterManager::ParamType::Choice && param.intToText)
        return param.intToText(static_cast<int>(value), 100);
    if (param.floatToText)
        return param.floatToText(static_cast<float>(value), 100);
    if (param.intToText)
        return param.intToText(static_cast<int>(value), 100);
    if (param.boolToText)
        return param.boolToText(value > 0.5, 100);
    // getText expects a normalised value from 0 to 1, so the slider's value is converted first. If
    // no parameter is found, the plain number is the last resort.
    if (const auto* parameter = manager.getParameter(param.id))
        return parameter->getText(parameter->convertTo0to1(static_cast<float>(value)), 100);
    return juce::String(value);
}

// param must not be null, as its id is read in the initialiser list. The attachment is held by
// value, so this knob cannot go without one as the faders can.
VelmoRotarySlider2::VelmoRotarySlider2(juce::String name, const ParamData* param, ParameterManager& manager,
                                       bool alternateFace)
    : juce::Slider(name),
      m_valueFont(Style::getFont(Style::Face::NexaRegular, 14.0f)),
      m_param(param),
      m_manager(&manager),
      m_attachment(manager, param->id, *this),
      m_shadow(getImage("knob_shadow_png")),
      m_smallShadow(getImage("knob_shadow_small_png")),
      m_alternateFace(alternateFace)
{
    setLookAndFeel(&m_lnf);
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    // The angles are radians clockwise from the top: 225 degrees is the lower left and 495 the
    // lower right, a sweep of 270 degrees. The last argument stops a drag at either end instead of
    // wrapping round.
    setRotaryParameters(k_knobStart, k_knobEnd, true);
    noTextBox(*this);
}

VelmoRotarySlider2::~VelmoRotarySlider2()
{
    // m_lnf is a member and dies before the juce::Slider base, which must not be left using it.
    setLookAndFeel(nullptr);
}

void VelmoRotarySlider2::setKnobStyle(int style)
{
    m_knobStyle = style;
}

juce::String VelmoRotarySlider2::getShownText()
{
    return isMouseOverOrDragging() ? valueTextOf(*m_param, *m_manager, getValue()) : getName();
}

void VelmoRotarySlider2::enablementChanged()
{
    setAlpha(isEnabled() ? 1.0f : 0.5f);
    juce::Slider::enablementChanged();
}

void VelmoRotarySlider2::paint(juce::Graphics& g)
{
    // The shadow goes first so that the knob is drawn over it; style 2 has none. The caption comes
    // last, in the text box of the look and feel's layout, although the slider's own text box is
    // off.
    const auto l = getLocalBounds();
    if (m_knobStyle == 0)
        g.drawImage(m_shadow, juce::Rectangle<int>(l.getX() + 2, l.getY() + 6, l.getWidth(), 67).toFloat(),
                    juce::RectanglePlacement::centred);
    else if (m_knobStyle == 1)
        g.drawImage(m_smallShadow, juce::Rectangle<int>(l.getX() + 2, l.getY() + 7, l.getWidth(), 67).toFloat(),
                    juce::RectanglePlacement::centred);

    juce::Slider::paint(g);

    g.setFont(m_valueFont);
    g.setColour(m_knobStyle == 2 ? Palette::DARK_SLATE : Palette::MID_GREY);
    g.drawFittedText(getShownText(), getLookAndFeel().getSliderLayout(*this).textBoxBounds,
                     juce::Justification::centred, 1);
}

VelmoIconSlider::VelmoIconSlider(int iconType, juce::String name) : juce::Slider(name)
{
    if (iconType < 0 || iconType >= static_cast<int>(k_iconLooks.size()))
        CORE_FATAL("Invalid icon type in VelmoSlider");
    const auto& look = k_iconLooks[static_cast<std::size_t>(iconType)];
    m_icon = getImage(look.image);
    m_iconInset = look.inset;
    m_large = look.large;
    m_textColour = m_large ? Palette::DARK_SLATE : Palette::MID_GREY;
    m_textOffset = look.textOffset;
    setLookAndFeel(&m_lnf);
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    noTextBox(*this);
}

VelmoIconSlider::~VelmoIconSlider()
{
    setLookAndFeel(nullptr);
}

juce::String VelmoIconSlider::getShownText()
{
    if (!isMouseOver())
        return {};
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ? getTextFromValue(getValue()) : getName();
}

void VelmoIconSlider::paint(juce::Graphics& g)
{
    // The arc's box has 5 px margins, 20 px more on each side for small icons, and room for text
    // below. A small knob of 100 by 84 gives x 25, w 50 and h 60, so the arc has radius 25 around
    // (50, 36). The max calls keep a tiny component from giving negative sizes.
    const auto l = getLocalBounds();
    const auto inset = m_large ? 0 : 20;
    const auto x = l.getX() + 5 + inset;
    const auto y = l.getY() + 5;
    const auto w = std::max(std::max(l.getWidth() - 10, 0) - 2 * inset, 0);
    const auto h = std::max(l.getHeight() - 24, 0);

    // The caption takes the lowest 24 px inside a 2 px border, or less if the knob is too low: a
    // height of 84 gives a box from y 58 to 82.
    const auto bandHeight = std::max(l.getHeight() - 4, 0);
    const auto textHeight = std::min(bandHeight, 24);
    const juce::Rectangle<int> textBox(l.getX() + 2, l.getY() + 2 + bandHeight - textHeight,
                                       std::max(l.getWidth() - 4, 0), textHeight);

    const auto cx = static_cast<float>(x) + static_cast<float>(w) / 2.0f;
    const auto cy = static_cast<float>(y) + static_cast<float>(h) / 2.0f + 1.0f;
    const auto radius = static_cast<float>(w) / 2.0f;
    const auto& params = getRotaryParameters();
    const auto start = params.startAngleRadians;
    const auto end = params.endAngleRadians;
    // The proportion follows the slider's skew, so the arc need not be linear in the value; at 0.5
    // it ends halfway between start and end.
    const auto proportion = static_cast<float>(valueToProportionOfLength(getValue()));
    const auto colour = m_large ? Palette::DARK_SLATE : Palette::ACCENT_GREEN;

    juce::Path background;
    background.addCentredArc(cx, cy, radius, radius, 0.0f, start, end, true);
    g.setColour(colour.withAlpha(0.25f));
    g.strokePath(background, {m_large ? 2.0f : 1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded});
    juce::Path value;
    value.addCentredArc(cx, cy, radius, radius, 0.0f, start, start + proportion * (end - start), true);
    g.setColour(colour);
    g.strokePath(value, {m_large ? 3.0f : 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded});

    if (m_icon.isValid())
        g.drawImage(m_icon,
                    juce::Rectangle<int>(x + m_iconInset, y + m_iconInset, std::max(w - 2 * m_iconInset, 0),
                                         std::max(h - 2 * m_iconInset, 0))
                        .toFloat(),
                    juce::RectanglePlacement::centred);

    const auto text = getShownText();
    if (text.isNotEmpty())
    {
        g.setColour(m_textColour);
        g.setFont(Style::getFont(Style::Face::NexaRegular, 14.0f));
        g.drawFittedText(text, textBox.translated(0, m_textOffset), juce::Justification::centred, 1);
    }
}

VelmoFader::VelmoFader(juce::String name, const ParamData* param, ParameterManager* manager, SliderStyle style)
    : juce::Slider(name), m_param(param), m_manager(manager)
{
    setLookAndFeel(&m_lnf);
    setSliderStyle(style);
    noTextBox(*this);
    m_attachment = attach(m_manager, m_param, *this);
}

VelmoFader::~VelmoFader()
{
    // The attachment was built on this slider, so it goes before the rest is undone.
    m_attachment.reset();
    setLookAndFeel(nullptr);
}

juce::String VelmoFader::getShownText()
{
    if (!m_active)
        return {};
    return isMouseOverOrDragging() ? getTextFromValue(getValue()) : getName();
}

void VelmoFader::paint(juce::Graphics& g)
{
    juce::Slider::paint(g);
    if (m_active)
        paintFaderText(g, *this, getShownText());
}

VelmoTextSlider2::VelmoTextSlider2(juce::String name, const ParamData* param, ParameterManager* manager)
    : juce::Slider(name),
      m_valueFont(Style::getFont(Style::Face::InterMedium, 13.0f)),
      m_dragArrows(getImage("drag_arrows_png")),
      m_param(param),
      m_manager(manager)
{
    setSliderStyle(juce::Slider::LinearVertical);
    // Without snapping, a press leaves the value where it is and the drag moves it from there; the
    // faders keep the default and jump to the pointer.
    setSliderSnapsToMousePosition(false);
    noTextBox(*this);
    m_attachment = attach(m_manager, m_param, *this);
}

VelmoTextSlider2::~VelmoTextSlider2()
{
    m_attachment.reset();
}

juce::String VelmoTextSlider2::getShownText()
{
    if (m_param == nullptr || m_manager == nullptr)
        return getTextFromValue(getValue());
    return valueTextOf(*m_param, *m_manager, getValue());
}

juce::Rectangle<int> VelmoTextSlider2::getArrowsArea() const
{
    if (!isEnabled() || !isMouseOverOrDragging())
        return {};
    const auto l = getLocalBounds();
    // The arrows sit at the right edge, centred in height, and narrow with the slider: 60 by 24
    // gives x 40, y 2 and a side of 20, while a width of 12 gives a side of 12.
    const auto side = std::min(20, l.getWidth());
    return {l.getRight() - side, l.getCentreY() - 10, side, 20};
}

void VelmoTextSlider2::paint(juce::Graphics& g)
{
    // juce::Slider::paint is not called, so no track or thumb appears. The half pixel inset keeps
    // the 1 px frame inside the bounds.
    const auto l = getLocalBounds();
    g.setColour(Palette::LIGHT_SILVER);
    g.drawRoundedRectangle(l.toFloat().reduced(0.5f), 3.0f, 1.0f);
    g.setFont(m_valueFont);
    g.setColour(isEnabled() ? Palette::ACCENT_GREEN : Palette::SILVER);
    g.drawFittedText(getShownText(), l, juce::Justification::centred, 1);
    if (const auto arrows = getArrowsArea(); !arrows.isEmpty())
        g.drawImage(m_dragArrows, arrows.toFloat(), juce::RectanglePlacement::stretchToFit);
}
} // namespace Velmo::UI::Components
