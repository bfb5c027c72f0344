// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Buttons.h"

#include "Core/Assert.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;
using Style::Artwork::getImage;

namespace
{
// Draws the plugin's buttons. Constructors load the images once, looking some up by a type number
// in the tables below, and several bind the button to a parameter. Painting then only chooses
// among those images and a few colours, from the toggle state, the mouse and, for icon buttons,
// the type number. Most constructors ask for a repaint on mouse activity, because without it the
// hover and press looks would not appear in time.
struct IconImages
{
    int type;
    const char* on;
    const char* off; // null: the off image is a copy of the on image
};

// Each class has its own table because the numbers overlap: 14 is a row handle here and a pendulum
// in the next table. The numbers have gaps, so entries are found by their type and not by
// position.
constexpr IconImages k_iconButtonImages[] = {
    {0, "icon_banks_on_png", "icon_banks_off_png"},
    {1, "icon_randomise_on_png", "icon_randomise_off_png"},
    {2, "icon_effects_on_png", "icon_effects_off_png"},
    {6, "icon_expand_on_png", "icon_expand_off_png"},
    {12, "icon_drag_handle_png", nullptr},
    {14, "icon_row_handle_png", nullptr},
    {15, "icon_sample_edit_on_png", "icon_sample_edit_off_png"},
};

constexpr IconImages k_iconButton2Images[] = {
    {5, "icon_power_on_png", "icon_power_off_png"},
    {10, "icon_loop_on_png", "icon_loop_off_png"},
    {14, "icon_pendulum_on_png", "icon_pendulum_off_png"},
    {15, "icon_lock_on_png", "icon_lock_off_png"},
};

constexpr IconImages k_squaredButtonImages[] = {
    {0, "squared_solo_on_png", "squared_solo_off_png"},           {1, "squared_mute_on_png", "squared_mute_off_png"},
    {2, "squared_randomise_on_png", "squared_randomise_off_png"}, {4, "squared_copy_on_png", "squared_copy_off_png"},
    {5, "squared_paste_on_png", "squared_paste_off_png"},
};

// Takes the array by reference so that its length is known to the template. The result points into
// the static table and is null for an unknown type.
template <std::size_t N>
const IconImages* findIcon(const IconImages (&table)[N], int type)
{
    for (const auto& entry : table)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

// Shared by the three classes with tables. The failure text comes from the caller, so the message
// names the class that was given a wrong number.
template <std::size_t N>
void loadIcon(const IconImages (&table)[N], int type, const char* failure, juce::Image& on, juce::Image& off)
{
    const auto* icon = findIcon(table, type);
    if (icon == nullptr)
        CORE_FATAL(failure);
    on = getImage(icon->on);
    // A plain assignment of a juce::Image would share its pixels, while createCopy() gives the off
    // image its own.
    off = icon->off != nullptr ? getImage(icon->off) : on.createCopy();
}

// Returns null when there is no manager or no id, which leaves the button working without a
// parameter. The caller owns the result, and the callers here hand it directly to m_attachment.
ButtonAttachment* attach(ParameterManager* manager, const juce::String& paramId, juce::Button& button)
{
    if (manager == nullptr || paramId.isEmpty())
        return nullptr;
    return new ButtonAttachment(*manager, paramId, button);
}

constexpr float k_fullscreenIconGap = 5.0f;
constexpr float k_fullscreenEndMargin = 7.0f;
// The narrowest horizontal squeeze allowed for the word. It is used both to measure the word and
// to draw it, and the two must agree.
constexpr float k_fullscreenTextScale = 0.9f;

// Leaves 4 pixels at each side, 3 above and 7 below. Bounds of 100 by 40 give a pill of 92 by 30
// at (4, 3). Sizes are kept from going negative for very small buttons.
juce::Rectangle<float> pillArea(juce::Rectangle<int> l)
{
    return juce::Rectangle<int>(l.getX() + 4, l.getY() + 3, std::max(l.getWidth() - 8, 0),
                                std::max(l.getHeight() - 10, 0))
        .toFloat();
}

// The side is not limited by the bounds, so a square larger than the button reaches past its
// edges.
juce::Rectangle<float> centredSquare(juce::Rectangle<int> l, float side)
{
    return l.toFloat().withSizeKeepingCentre(side, side);
}

constexpr const char* k_iconButtonFailure = "Invalid icon type in VelmoIconButton constructor";
} // namespace

VelmoIconButton::VelmoIconButton(int iconType) : m_iconType(iconType)
{
    loadIcon(k_iconButtonImages, iconType, k_iconButtonFailure, m_onImage, m_offImage);
    setRepaintsOnMouseActivity(true);
}

void VelmoIconButton::paint(juce::Graphics& g)
{
    const auto l = getLocalBounds();
    const auto& image = getToggleState() ? m_onImage : m_offImage;
    // This type draws its own rounded box and a 14 pixel icon in the middle, where the others fill
    // the whole button.
    if (m_iconType == 15)
    {
        g.setColour(Palette::LIGHT_GREY);
        g.fillRoundedRectangle(l.toFloat(), 3.0f);
        // The opacity is set after the box is filled because setColour() replaces it, and images
        // are drawn with the current opacity.
        g.setOpacity(isMouseOverOrDragging() ? 0.75f : 1.0f);
        g.drawImage(image, centredSquare(l, 14.0f));
        return;
    }
    // Type 1 shows its on image for as long as the mouse button is held, whatever its toggle
    // state.
    if (m_iconType == 1 && isMouseButtonDown())
    {
        g.setOpacity(1.0f);
        g.drawImage(m_onImage, l.toFloat());
        return;
    }
    // Type 1 rests at 0.75 and fades to 0.5 under the mouse. The others rest at full strength and
    // fade to 0.75.
    if (m_iconType == 1)
        g.setOpacity(isMouseOver() ? 0.5f : 0.75f);
    else
        g.setOpacity(isMouseOver() ? 0.75f : 1.0f);
    g.drawImage(image, l.toFloat());
}

// Type 5 is the one type without hover dimming. The parameter may be null, in which case no
// attachment is made.
VelmoIconButton2::VelmoIconButton2(int iconType, const ParameterManager::ParamData* param, ParameterManager* manager,
                                   bool boxed)
    : m_iconType(iconType), m_hoverDimming(iconType != 5), m_param(param), m_manager(manager), m_boxed(boxed)
{
    loadIcon(k_iconButton2Images, iconType, k_iconButtonFailure, m_onImage, m_offImage);
    if (m_param != nullptr)
        m_attachment.reset(attach(m_manager, m_param->id, *this));
    setRepaintsOnMouseActivity(true);
}

void VelmoIconButton2::paint(juce::Graphics& g)
{
    const auto l = getLocalBounds();
    // These two types draw a 20 pixel icon in the middle, over a box if asked for, and fade on
    // hover in both toggle states.
    if (m_iconType == 10 || m_iconType == 14)
    {
        if (m_boxed)
        {
            g.setColour(Palette::LIGHT_GREY);
            g.fillRoundedRectangle(l.toFloat(), 3.0f);
        }
        g.setOpacity(isMouseOverOrDragging() ? 0.75f : 1.0f);
        g.drawImage(getToggleState() ? m_onImage : m_offImage, centredSquare(l, 20.0f));
        return;
    }
    // For the remaining types the on image is always at full strength. Hovering changes only the
    // off image.
    if (getToggleState())
    {
        g.setOpacity(1.0f);
        g.drawImage(m_onImage, l.toFloat());
        return;
    }
    g.setOpacity(m_hoverDimming && isMouseOver() ? 0.75f : 1.0f);
    g.drawImage(m_offImage, l.toFloat());
}

VelmoSquaredButton::VelmoSquaredButton(int iconType, juce::String paramId, ParameterManager* manager)
    : m_shadowImage(getImage("squared_shadow_png")),
      m_iconType(iconType),
      m_paramId(std::move(paramId)),
      m_manager(manager)
{
    loadIcon(k_squaredButtonImages, iconType, "Invalid icon type in VelmoSquaredButton constructor", m_onImage,
             m_offImage);
    // Uses the member and not the constructor's argument, which was emptied by the move above.
    m_attachment.reset(attach(m_manager, m_paramId, *this));
    setRepaintsOnMouseActivity(true);
}

// Only the middle 32 by 32 pixels react to the mouse. The painted square is 28 wide, so this adds
// 2 pixels on each side and leaves the outer shadow without effect.
bool VelmoSquaredButton::hitTest(int x, int y)
{
    return getLocalBounds().withSizeKeepingCentre(32, 32).contains(x, y);
}

void VelmoSquaredButton::paint(juce::Graphics& g)
{
    const auto l = getLocalBounds();
    const auto square = centredSquare(l, 28.0f);
    // Holding the mouse button already shows the pressed look, before the toggle state changes.
    const auto pressed = getToggleState() || isMouseButtonDown();
    const auto hover = isMouseOverOrDragging();
    // The shadow goes first so that the square covers its middle.
    g.drawImage(m_shadowImage, l.toFloat());
    g.setColour(pressed ? Palette::WHITE : (hover ? Palette::PALE_GREY : Palette::LIGHT_GREY));
    g.fillRoundedRectangle(square, 3.0f);
    g.setOpacity(hover ? 0.75f : 1.0f);
    g.drawImage(pressed ? m_onImage : m_offImage, square);
}

VelmoTwoStateButton::VelmoTwoStateButton(juce::String name, const ParameterManager::ParamData* param,
                                         ParameterManager* manager)
    : juce::ToggleButton(name),
      m_font(Style::getDefaultTypeface().withHeight(18.0f)),
      m_param(param),
      m_manager(manager),
      m_shadowImage(getImage("pill_shadow_png"))
{
    // Painting takes the caption from the component's name and not from the button text, so
    // changing the name changes the caption.
    setName(name);
    if (m_param != nullptr)
        m_attachment.reset(attach(m_manager, m_param->id, *this));
    setRepaintsOnMouseActivity(true);
}

void VelmoTwoStateButton::paint(juce::Graphics& g)
{
    const auto l = getLocalBounds();
    const auto r = pillArea(l);
    juce::Colour fill;
    juce::Colour textColour;
    if (getToggleState())
    {
        // Only the on state has a shadow. It is drawn before the fill and is one pixel narrower on
        // each side, so a width of 100 gives 98.
        g.drawImage(
            m_shadowImage,
            juce::Rectangle<int>(l.getX() + 1, l.getY(), std::max(l.getWidth() - 2, 0), l.getHeight()).toFloat());
        fill = Palette::WHITE;
        textColour = Palette::ACCENT_GREEN;
    }
    else
    {
        fill = isMouseOverOrDragging() ? Palette::PALE_GREY : Palette::LIGHT_GREY;
        textColour = Palette::MID_GREY;
    }
    g.setColour(fill);
    g.fillRoundedRectangle(r, 3.0f);
    g.setColour(textColour);
    g.setFont(m_font);
    g.drawFittedText(getName(), r.toNearestInt(), juce::Justification::centred, 1);
}

VelmoFullscreenButton::VelmoFullscreenButton(juce::String name)
    : juce::ToggleButton(name),
      m_font(Style::getDefaultTypeface().withHeight(18.0f)),
      m_icon(Style::Artwork::getDrawing("fullscreen_svg")),
      m_shadowImage(getImage("pill_shadow_png"))
{
    setName(name);
    setRepaintsOnMouseActivity(true);
}

// The alpha applies to the whole component, so painting needs no separate colours for a disabled
// button.
void VelmoFullscreenButton::enablementChanged()
{
    setAlpha(isEnabled() ? 1.0f : 0.5f);
    juce::ToggleButton::enablementChanged();
}

void VelmoFullscreenButton::paint(juce::Graphics& g)
{
    const auto l = getLocalBounds();
    const auto r = pillArea(l);
    juce::Colour fill;
    juce::Colour content;
    if (getToggleState())
    {
        g.drawImage(m_shadowImage, l.toFloat());
        fill = Palette::WHITE;
        content = Palette::ACCENT_GREEN;
    }
    else
    {
        // A disabled button does not light up under the mouse.
        fill = isMouseOverOrDragging() && isEnabled() ? Palette::PALE_GREY : Palette::LIGHT_GREY;
        content = Palette::MID_GREY;
    }
    g.setColour(fill);
    g.fillRoundedRectangle(r, 3.0f);
    if (m_icon != nullptr)
    {
        // Recolouring works by replacing white, so it is done on a copy. If m_icon itself were
        // changed, no white would be left to replace at the next paint.
        auto icon = m_icon->createCopy();
        icon->replaceColour(juce::Colours::white, content);
        // The icon is 14 by 11, placed 7 pixels from the pill's left edge and centred in height: a
        // pill 30 high leaves 9.5 above it.
        m_drawnIcon = {r.getX() + 7.0f, r.getY() + (r.getHeight() - 11.0f) / 2.0f, 14.0f, 11.0f};
        icon->drawWithin(g, m_drawnIcon, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    g.setColour(content);
    // The word's area started right at the icon's edge and ended at the pill's, and the word
    // filled it: it clears both now, smaller where it would not fit squeezed a little.
    const auto textArea = r.withTrimmedLeft(21.0f + k_fullscreenIconGap).withTrimmedRight(k_fullscreenEndMargin);
    // The text area begins 26 pixels into the pill, made of 7 before the icon, 14 for the icon and
    // 5 of gap, and ends 7 before its right edge. A pill 92 wide leaves 59.
    auto font = m_font;
    const auto needed = font.getStringWidthFloat(getName()) * k_fullscreenTextScale;
    // Reduces the height in proportion when even the squeezed word is too wide. With 59 pixels
    // free and 72 needed, 18 becomes about 14.5, where the factor 0.98 keeps a little room to
    // spare. m_font itself is unchanged, so a wider button gets the full size back.
    if (needed > textArea.getWidth() && needed > 0.0f)
        font = font.withHeight(font.getHeight() * 0.98f * textArea.getWidth() / needed);
    juce::GlyphArrangement letters;
    letters.addFittedText(font, getName(), textArea.getX(), textArea.getY(), textArea.getWidth(), textArea.getHeight(),
                          juce::Justification::centred, 1, k_fullscreenTextScale);
    letters.draw(g);
    // Keeps the box around all drawn glyphs, without white space, and below it the characters
    // themselves. Together they tell where the word ended up and whether it was shortened.
    m_drawnText = letters.getBoundingBox(0, -1, false);
    m_drawnLetters.clear();
    for (int i = 0; i < letters.getNumGlyphs(); ++i)
        m_drawnLetters += juce::String::charToString(letters.getGlyph(i).getCharacter());
}

VelmoTwoStateSwitch::VelmoTwoStateSwitch(juce::String name, const ParameterManager::ParamData* param,
                                         ParameterManager* manager)
    : juce::ToggleButton(name),
      m_offImage(getImage("switch_off_png")),
      m_offHoverImage(getImage("switch_off_hover_png")),
      m_onImage(getImage("switch_on_png")),
      m_onHoverImage(getImage("switch_on_hover_png")),
      m_param(param),
      m_manager(manager)
{
    if (m_param != nullptr)
        m_attachment.reset(attach(m_manager, m_param->id, *this));
    setRepaintsOnMouseActivity(true);
}

void VelmoTwoStateSwitch::paint(juce::Graphics& g)
{
    const auto hover = isMouseOverOrDragging();
    // One of four images is chosen, by toggle state and then by hover, so no opacity or colour is
    // needed.
    const auto& image =
        getToggleState() ? (hover ? m_onHoverImage : m_onImage) : (hover ? m_offHoverImage : m_offImage);
    g.drawImage(image, getLocalBounds().toFloat());
}

// Painting here does not depend on the mouse, so no repaint on mouse activity is requested.
VelmoVelocityToggleButton::VelmoVelocityToggleButton(ParameterManager* manager, juce::String paramId)
    : m_manager(manager),
      m_paramId(std::move(paramId)),
      m_onImage(getImage("velocity_on_png")),
      m_offImage(getImage("velocity_off_png"))
{
    m_attachment.reset(attach(m_manager, m_paramId, *this));
}

void VelmoVelocityToggleButton::paint(juce::Graphics& g)
{
    // The placement keeps the image's proportions inside the 18 pixel square, where the other
    // drawImage() calls stretch it to fill.
    g.drawImage(getToggleState() ? m_onImage : m_offImage, centredSquare(getLocalBounds(), 18.0f),
                juce::RectanglePlacement::centred);
}

// Only the shape of the two crossing strokes matters here, since resized() scales them to the
// button's real size.
VelmoCloseButton::VelmoCloseButton()
{
    m_cross.startNewSubPath(5.0f, 5.0f);
    m_cross.lineTo(19.0f, 19.0f);
    m_cross.startNewSubPath(5.0f, 19.0f);
    m_cross.lineTo(19.0f, 5.0f);
    m_cross.setUsingNonZeroWinding(true);
    setRepaintsOnMouseActivity(true);
}

void VelmoCloseButton::resized()
{
    // The path is replaced by its scaled form, and each new size is worked out from the path as it
    // is now. The true keeps its proportions.
    m_cross.applyTransform(m_cross.getTransformToScaleToFit(getLocalBounds().toFloat(), true));
}

void VelmoCloseButton::paint(juce::Graphics& g)
{
    g.setColour(Palette::MID_GREY.withAlpha(isMouseOver() ? 1.0f : 0.5f));
    // The stroke is applied after scaling, so the lines stay 2 pixels thick at any button size.
    g.strokePath(m_cross, juce::PathStrokeType(2.0f));
}

void VelmoCloseButton::mouseUp(const juce::MouseEvent&)
{
    // The callback may be unset, so it is tested before the call.
    if (onClick)
        onClick();
}

// The text is a string of icon characters. Painting draws the component's name in the icon font,
// so the name must hold characters of that font.
OctaveButton::OctaveButton(juce::String glyphs) : juce::TextButton(glyphs)
{
    setName(glyphs);
    setButtonText(glyphs);
}

juce::Font OctaveButton::getIconFont()
{
    return juce::Font(Style::getTypeface(Style::Face::FontAwesomeSolid)).withPointHeight(11.0f);
}

void OctaveButton::paint(juce::Graphics& g)
{
    const auto l = getLocalBounds();
    const auto on = getToggleState();
    const auto hover = isMouseOver();
    // The square follows the width alone: a width of 24 gives a side of 22, whatever the height.
    const auto side = static_cast<float>(getWidth() - 2);
    g.setColour(on ? Palette::SILVER : (hover ? Palette::PALE_GREY : Palette::LIGHT_GREY));
    g.fillRoundedRectangle(centredSquare(l, side), 5.0f);
    g.setColour(on ? juce::Colours::white : (hover ? Palette::ACCENT_GREEN : Palette::ACCENT_GREEN.withAlpha(0.8f)));
    g.setFont(getIconFont());
    g.drawText(getName(), l, juce::Justification::centred, true);
}

TabButton::TabButton(juce::String name) : juce::TextButton(name)
{
    setName(name);
    setButtonText(name);
}

void TabButton::paint(juce::Graphics& g)
{
    const auto l = getLocalBounds();
    const auto on = getToggleState();
    // Only the selected tab has a background, set in by one pixel so that a thin border stays free
    // around it.
    if (on)
    {
        g.setColour(Palette::OFF_WHITE);
        g.fillRect(l.reduced(1));
    }
    // Hovering takes priority over the selected state, so a selected tab also turns slightly
    // transparent under the mouse.
    g.setColour(isMouseOver() ? Palette::ACCENT_GREEN.withAlpha(0.8f) : (on ? Palette::ACCENT_GREEN : Palette::SILVER));
    g.setFont(Style::getFont(Style::Face::NexaExtraBold, 14.0f));
    g.drawText(getName(), l, juce::Justification::centred, true);
}
} // namespace Velmo::UI::Components
