// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Style
{
// What a knob tells the look-and-feel about its own look; the program's knobs implement it.
class KnobLook
{
public:
    virtual ~KnobLook() = default;

    // 0 regular, 1 small, 2 thin.
    virtual int getKnobStyle() const = 0;
    virtual bool isAlternateFace() const = 0;
};

// The program's look: flat sliders with an image thumb, image knobs with a pointer and thin arcs,
// borderless combo boxes, white rounded menus, thin scroll bars and the embedded default font.
class VelmoLnF : public juce::LookAndFeel_V4
{
public:
    VelmoLnF();
    ~VelmoLnF() override;

    // Scroll bars
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 12; }

    // Popup menus
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    // The items lie inside the menu's outline, so that a highlighted one leaves it showing.
    int getPopupMenuBorderSize() override { return k_popupMenuBorder; }
    static constexpr int k_popupMenuBorder = 2;
    // The white rounded panel of every menu with its outline, all of it inside the menu.
    static void drawPopupMenuPanel(juce::Graphics&, int width, int height);
    // The part of an item's row a highlighted or ticked item fills: the menu gives the rows its
    // whole width, and a fill that wide would cover the outline at both sides.
    static juce::Rectangle<int> popupItemFillArea(juce::Rectangle<int> itemArea);
    // A menu opened in a component is drawn over it: it is never opaque there, or on a display
    // that cannot make windows see-through its rounded corners showed as white squares.
    void preparePopupMenuWindow(juce::Component& menuWindow) override { letMenuShowThrough(menuWindow); }
    static void letMenuShowThrough(juce::Component& menuWindow);

    // Combo boxes
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;

    // Sliders
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider&) override;

    // Resizable windows
    void drawResizableFrame(juce::Graphics&, int, int, const juce::BorderSize<int>&) override {}

    // Where a popup item's text goes inside the item's area.
    static juce::Rectangle<int> popupItemTextArea(juce::Rectangle<int> itemArea);

protected:
    // The text of the white popup menus: the combo boxes' text colour, whose menus they are.
    virtual juce::Colour popupItemTextColour() const { return findColour(juce::ComboBox::textColourId); }

private:
    juce::Image m_knobFace;
    juce::Image m_knobFaceAlternate;
    juce::Image m_knobPointer;
    juce::Image m_knobPointerThin;
    juce::Image m_sliderThumb;
};
} // namespace Velmo::UI::Style
