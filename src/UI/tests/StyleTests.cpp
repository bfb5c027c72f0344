// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"
#include "UI/Style/VelmoLnF.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace Palette = Velmo::UI::Style::Palette;
using Velmo::UI::Style::VelmoLnF;
using R = juce::Rectangle<int>;
using UiTesting::saveImage;

// Pins down the program's look in numbers: palette colours, slider and menu geometry, the default
// typeface, and single pixels of what the look-and-feel draws. Geometry is checked by calling the
// look-and-feel directly with a control of known size. Drawing is checked by having it paint into
// a transparent image and reading pixels at chosen points, so zero alpha means nothing was drawn
// there. Tests that need an open list or menu use a window and turn the message loop. The last
// test covers the search for the editor's canvas in a component tree.
TEST(Palette, ValuesAsDrawn)
{
    const struct
    {
        const char* name;
        juce::Colour colour;
        // Alpha comes first. SHADOW is black at 0x1A, 26 of 255 or about a tenth, and
        // DARK_SLATE_TINT has the colour digits of DARK_SLATE at 0x4C, 76 of 255 or about three
        // tenths.
        juce::uint32 argb;
    } cases[] = {
        {"ACCENT_GREEN", Palette::ACCENT_GREEN, 0xFF225332},
        {"OFF_WHITE", Palette::OFF_WHITE, 0xFFF5F5F5},
        {"DARK_SLATE", Palette::DARK_SLATE, 0xFF3E463D},
        {"MID_GREY", Palette::MID_GREY, 0xFF7B7B7B},
        {"LIGHT_GREY", Palette::LIGHT_GREY, 0xFFE7E7E7},
        {"PALE_GREY", Palette::PALE_GREY, 0xFFE0E0E0},
        {"SILVER", Palette::SILVER, 0xFFC0C0C0},
        {"LIGHT_SILVER", Palette::LIGHT_SILVER, 0xFFCECECE},
        {"WHITE", Palette::WHITE, 0xFFFFFFFF},
        {"STEEL_BLUE", Palette::STEEL_BLUE, 0xFF5A6D7C},
        {"TRANSPARENT", Palette::TRANSPARENT, 0x00000000},
        {"GREY_C7", Palette::GREY_C7, 0xFFC7C7C7},
        {"GREY_CD", Palette::GREY_CD, 0xFFCDCDCD},
        {"METER_RED", Palette::METER_RED, 0xFFF94C61},
        {"SHADOW", Palette::SHADOW, 0x1A000000},
        {"DARK_SLATE_TINT", Palette::DARK_SLATE_TINT, 0x4C3E463D},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.colour.getARGB(), c.argb) << c.name;
}

TEST(Palette, TextParsesWithOrWithoutHashInEitherCase)
{
    // The framework's parser passes over characters that are not hex digits, so the hash drops
    // out, and it takes both cases of letters.
    for (const auto* text : {"FFE0E0E0", "#FFE0E0E0", "#ffe0e0e0"})
        EXPECT_EQ(juce::Colour::fromString(text), Palette::PALE_GREY) << text;
}

// A knob as the look-and-feel sees it, of a chosen style.
class StandInKnob : public juce::Slider, public Velmo::UI::Style::KnobLook
{
public:
    // The style is fixed for the life of the knob; the tests make a new one for each case.
    explicit StandInKnob(int style) : m_style(style) {}
    int getKnobStyle() const override { return m_style; }
    bool isAlternateFace() const override { return false; }

private:
    int m_style;
};

TEST(LookAndFeel, SliderLayoutForEveryStyle)
{
    VelmoLnF lnf;
    // Expected for both areas of the styles this layout does not handle, and for the text box of a
    // two-value slider.
    const R empty;
    const struct
    {
        juce::Slider::SliderStyle style;
        int width, height;
        // Rotary at 80x100: 5 px off each side leave 70, and 26 off the height leave 74.
        // Horizontal at 200x30: a text box of 60, the track from 76 to 10 before the right edge,
        // so 114 wide. Vertical at 40x200: 30 for the text box and 10 above and below the track
        // leave 150. Two-value: 25 at each end of 200 leave 150. Where too little is left, as for
        // a rotary of 8x10, the size stops at zero.
        R slider, textBox;
    } cases[] = {
        {juce::Slider::RotaryHorizontalDrag, 80, 100, {5, 2, 70, 74}, {0, 78, 80, 18}},
        {juce::Slider::RotaryVerticalDrag, 80, 100, {5, 2, 70, 74}, {0, 78, 80, 18}},
        {juce::Slider::RotaryVerticalDrag, 8, 10, {5, 2, 0, 0}, {0, 0, 8, 6}},
        {juce::Slider::LinearHorizontal, 200, 30, {76, -3, 114, 30}, {0, 0, 60, 30}},
        {juce::Slider::LinearHorizontal, 70, 30, {70, -3, 0, 30}, {0, 0, 60, 30}},
        {juce::Slider::LinearVertical, 40, 200, {0, 10, 40, 150}, {0, 170, 40, 30}},
        {juce::Slider::LinearVertical, 40, 20, {0, 10, 40, 0}, {0, 0, 40, 20}},
        {juce::Slider::TwoValueHorizontal, 200, 30, {25, 0, 150, 30}, empty},
        {juce::Slider::TwoValueHorizontal, 40, 30, {25, 0, 0, 30}, empty},
        {juce::Slider::LinearBar, 100, 30, empty, empty},
        {juce::Slider::LinearBarVertical, 100, 30, empty, empty},
        {juce::Slider::Rotary, 100, 30, empty, empty},
        {juce::Slider::RotaryHorizontalVerticalDrag, 100, 30, empty, empty},
        {juce::Slider::IncDecButtons, 100, 30, empty, empty},
        {juce::Slider::TwoValueVertical, 100, 30, empty, empty},
        {juce::Slider::ThreeValueHorizontal, 100, 30, empty, empty},
        {juce::Slider::ThreeValueVertical, 100, 30, empty, empty},
    };
    for (const auto& c : cases)
    {
        // All cases ask for the text box below, yet the horizontal slider gets it on the left: its
        // place follows from the slider's style, not from this setting.
        juce::Slider slider(c.style, juce::Slider::TextBoxBelow);
        slider.setSize(c.width, c.height);
        const auto layout = lnf.getSliderLayout(slider);
        EXPECT_EQ(layout.sliderBounds, c.slider) << "style " << c.style << " " << c.width << "x" << c.height;
        EXPECT_EQ(layout.textBoxBounds, c.textBox) << "style " << c.style << " " << c.width << "x" << c.height;
    }
}

TEST(LookAndFeel, RegularAndSmallKnobsAlwaysGet41PixelsOfHeight)
{
    VelmoLnF lnf;
    const struct
    {
        // Style 2 takes the height less 26, so 100 gives 74 and 20 gives zero. Styles 0 and 1 keep
        // their 41 px even in a knob only 20 px high.
        int style, height, sliderHeight;
    } cases[] = {{0, 100, 41}, {1, 100, 41}, {0, 20, 41}, {1, 300, 41}, {2, 100, 74}, {2, 20, 0}};
    for (const auto& c : cases)
    {
        StandInKnob knob(c.style);
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        knob.setSize(80, c.height);
        EXPECT_EQ(lnf.getSliderLayout(knob).sliderBounds.getHeight(), c.sliderHeight)
            << "style " << c.style << " height " << c.height;
        // The width is the same for all three styles: 80 less 5 on each side.
        EXPECT_EQ(lnf.getSliderLayout(knob).sliderBounds.getWidth(), 70);
    }
}

TEST(LookAndFeel, PopupItemTextArea)
{
    // Narrow items are inset by a twentieth of their width, wide ones by 5.
    EXPECT_EQ(VelmoLnF::popupItemTextArea({0, 0, 80, 20}), R(17, 1, 58, 18));
    // A twentieth of 240 would be 12, so the limit of 5 applies. Text starts 13 px after the inset
    // and ends 1 px before the right one: 5 + 13 = 18, and 240 - 6 - 18 = 216. For the narrow item
    // above, the inset is 80 / 20 = 4, giving 17 and 80 - 5 - 17 = 58.
    EXPECT_EQ(VelmoLnF::popupItemTextArea({0, 0, 240, 20}), R(18, 1, 216, 18));
    // The item's own position is carried over, 10 + 18 = 28 and 40 + 1 = 41. Taking 1 px off the
    // top and bottom of a height of 1 stops at zero.
    EXPECT_EQ(VelmoLnF::popupItemTextArea({10, 40, 240, 1}), R(28, 41, 216, 0));
}

TEST(LookAndFeel, ComboLabelBounds)
{
    VelmoLnF lnf;
    juce::ComboBox box;
    box.setSize(200, 30);
    juce::Label label;
    lnf.positionComboBoxText(box, label);
    // 14 px are kept free on the left and 200 - 14 - 170 = 16 on the right, with 1 px above and
    // below.
    EXPECT_EQ(label.getBounds(), R(14, 1, 170, 28));
    EXPECT_EQ(label.getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ(label.getFont().getHeightInPoints(), 14.0f);
}

TEST(LookAndFeel, PlainFontsResolveToTheEmbeddedDefaultTypeface)
{
    VelmoLnF lnf;
    // A plain font finds its typeface through the default look-and-feel, which is global. The
    // cache is cleared first, so that a typeface found earlier under another look is not handed
    // back.
    juce::LookAndFeel::setDefaultLookAndFeel(&lnf);
    juce::Typeface::clearTypefaceCache();
    const auto resolved = juce::Font(20.0f).getTypefacePtr();
    // Undone before anything is checked: the look is a local object, and later tests must get
    // neither it nor a typeface cached under it.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    juce::Typeface::clearTypefaceCache();
    // Compares the objects, not the names, so the look has to hand out the very typeface that the
    // style code keeps for this face.
    EXPECT_EQ(resolved.get(), Velmo::UI::Style::getTypeface(Velmo::UI::Style::Face::NexaRegular).get());
    EXPECT_EQ(Velmo::UI::Style::getDefaultTypeface().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ(Velmo::UI::Style::getDefaultTypeface().getExtraKerningFactor(), 0.02f);
}

// Draws into a transparent image of the given size.
template <typename Draw>
juce::Image snapshot(int width, int height, Draw draw)
{
    // The image starts cleared, which the checks for zero alpha rely on. The software type keeps
    // pixels in memory and draws without the platform's graphics system, so results do not hang on
    // the display.
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    draw(g);
    return image;
}

TEST(LookAndFeel, VerticalTrackReachesFourPixelsAboveItsArea)
{
    VelmoLnF lnf;
    juce::Slider vertical(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setSize(40, 200);
    // Value at the bottom, so that only the background track reaches the top.
    const auto v =
        snapshot(40, 200,
                 [&](juce::Graphics& g)
                 { lnf.drawLinearSlider(g, 10, 40, 20, 140, 180.0f, 0, 0, juce::Slider::LinearVertical, vertical); });
    // The area spans x 10 to 30 and y 40 to 180, so column 20 is its middle and row 37 lies three
    // above its top. The limit for row 36 is lower, as the outermost row may be only partly
    // covered.
    EXPECT_GT(v.getPixelAt(20, 37).getAlpha(), 200) << "3 px above the area";
    EXPECT_GT(v.getPixelAt(20, 36).getAlpha(), 100) << "4 px above the area";
    EXPECT_EQ(v.getPixelAt(20, 33).getAlpha(), 0) << "7 px above the area";
    saveImage(v, "lnf-vertical-track");

    juce::Slider horizontal(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    horizontal.setSize(200, 40);
    const auto h =
        snapshot(240, 80,
                 [&](juce::Graphics& g) {
                     lnf.drawLinearSlider(g, 40, 20, 140, 40, 180.0f, 0, 0, juce::Slider::LinearHorizontal, horizontal);
                 });
    // Here the area starts at x 40 and its middle row is 20 + 40 / 2 = 40. The track does not
    // reach out to the left as the vertical one does upwards. The image is larger than the slider,
    // so that an overhang would show.
    EXPECT_GT(h.getPixelAt(42, 40).getAlpha(), 200) << "inside the area";
    EXPECT_EQ(h.getPixelAt(36, 40).getAlpha(), 0) << "4 px before the area";
    saveImage(h, "lnf-horizontal-track");
}

TEST(LookAndFeel, ComboArrowGreyWhileOpenSilverWhileClosed)
{
    VelmoLnF lnf;
    juce::ComboBox box;
    box.setLookAndFeel(&lnf);
    box.addItemList({"One", "Two", "Three"}, 1);
    box.setSelectedId(1);
    box.setSize(160, 30);
    UiTesting::TestWindow window(box);
    // The arrow's button area as the framework passes it; its middle is the arrow's centre.
    const auto arrowCentre = [&]
    {
        const auto image =
            snapshot(160, 30, [&](juce::Graphics& g) { lnf.drawComboBox(g, 160, 30, false, 130, 0, 30, 30, box); });
        // The button area starts at 130 and is 30 px wide and high. The arrow sits 3 px left of
        // its middle, at 130 + 15 - 3 = 142, and halfway down.
        return image.getPixelAt(130 - 3 + 15, 15);
    };
    EXPECT_EQ(arrowCentre(), Palette::LIGHT_SILVER);
    box.showPopup();
    ASSERT_TRUE(UiTesting::pumpUntil([&] { return box.isPopupActive(); }));
    // The drawing call passes the same arguments as before, with the button not held down, so the
    // new colour comes from the box's open list.
    EXPECT_EQ(arrowCentre(), Palette::MID_GREY);
    box.hidePopup();
    // The list has to be closed before the look is taken off the box.
    UiTesting::pump();
    box.setLookAndFeel(nullptr);
}

TEST(LookAndFeel, TickedItemFilledLikeHighlightedOne)
{
    VelmoLnF lnf;
    const auto item = [&](bool highlighted, bool ticked)
    {
        return snapshot(120, 24,
                        [&](juce::Graphics& g) {
                            // Of the flags, only highlighted and ticked vary; the item is active,
                            // no separator, and has no submenu.
                            lnf.drawPopupMenuItem(g, {0, 0, 120, 24}, false, true, highlighted, ticked, false, "Item",
                                                  {}, nullptr, nullptr);
                        })
            .getPixelAt(2, 2);
    };
    // Pixel 2, 2 lies in the fill but clear of the text, which in an item 120 px wide starts at x
    // 18, so just the fill's colour is read.
    EXPECT_EQ(item(true, false), Palette::LIGHT_GREY);
    EXPECT_EQ(item(false, true), Palette::LIGHT_GREY);
    EXPECT_EQ(item(true, true), Palette::LIGHT_GREY);
    // A plain item leaves this point untouched, so the menu's own background shows through.
    EXPECT_EQ(item(false, false).getAlpha(), 0);
}

// A menu opened on a panel: its items lie inside its outline, so that one highlighted, the
// first, leaves the outline whole all round.
TEST(LookAndFeel, MenuItemsLieInsideTheMenusOutline)
{
    VelmoLnF lnf;
    juce::Component panel;
    panel.setSize(300, 200);
    panel.setLookAndFeel(&lnf);
    UiTesting::TestWindow window(panel, 340, 240);
    juce::PopupMenu menu;
    menu.setLookAndFeel(&lnf);
    menu.addItem(1, "Copy Modulation Settings");
    menu.addItem(2, "Paste Modulation Settings");
    // With the panel as parent the menu becomes a component inside it instead of a window of its
    // own, so it can be searched for there and appears in the panel's snapshot.
    menu.showMenuAsync(juce::PopupMenu::Options().withParentComponent(&panel).withTargetScreenArea(
        panel.localAreaToGlobal(R(40, 40, 1, 1))));
    ASSERT_TRUE(UiTesting::pumpUntil([&] { return UiTesting::findOpenMenu(panel) != nullptr; }));
    auto* open = UiTesting::findOpenMenu(panel);
    // Stops the test if there are no rows, as the loop below would then pass without checking
    // anything and the first row could not be fetched.
    ASSERT_GT(open->getNumChildComponents(), 0);
    EXPECT_FALSE(open->isOpaque()) << "the panel's rounded corners show what lies under them";
    // The menu gives its rows the whole width and the border above and below them; the fill of a
    // highlighted row keeps off the sides.
    for (auto* item : open->getChildren())
    {
        const auto fill = VelmoLnF::popupItemFillArea(item->getBounds());
        // Tested against the menu's bounds less its border on all sides, the strip in which the
        // outline has to stay visible.
        EXPECT_TRUE(open->getLocalBounds().reduced(VelmoLnF::k_popupMenuBorder).contains(fill))
            << fill.toString() << " in " << open->getLocalBounds().toString();
    }
    auto* first = open->getChildComponent(0);
    // The position is given in the row's own coordinates, so its centre needs no conversion to the
    // panel's.
    UiTesting::Mouse::move(*first, first->getLocalBounds().getCentre().toFloat());
    UiTesting::pump();
    // Starts 10 px up and left of the point the menu was opened at, so the outline's corner is in
    // view. At three times the size, 220x80 becomes 660x240 and single pixels of the outline can
    // be told apart.
    saveImage(panel.createComponentSnapshot(R(30, 30, 220, 80), true, 3.0f), "menu-first-item-highlighted");
    // The menu is a child of the panel and draws with the local look, so it has to be gone before
    // either is; the pointers to it and its first row are not used after this.
    juce::PopupMenu::dismissAllActiveMenus();
    UiTesting::pump();
    panel.setLookAndFeel(nullptr);
}

TEST(EditorCanvas, FoundFromAnyComponentAtAnyDepth)
{
    juce::Component top, wrapper, canvas, panel, control, sideBar, sideControl;
    canvas.setComponentID(Velmo::UI::Style::k_editorComponentId);
    // Children are added without being made visible, so the search must not depend on visibility.
    top.addChildComponent(wrapper);
    wrapper.addChildComponent(canvas);
    canvas.addChildComponent(panel);
    panel.addChildComponent(control);
    top.addChildComponent(sideBar);
    sideBar.addChildComponent(sideControl);
    // The framework looks only among the direct children: the canvas sits deeper here.
    EXPECT_EQ(top.findChildWithID(Velmo::UI::Style::k_editorComponentId), nullptr);
    // Covers each direction: down from the top and the wrapper, the canvas itself, up from the
    // panel and the control, and across from the side control, which shares only the top with the
    // canvas.
    for (auto* from : {&top, &wrapper, &canvas, &panel, &control, &sideControl})
        EXPECT_EQ(Velmo::UI::Style::findEditorCanvas(*from), &canvas);
    juce::Component alone;
    // A tree without a canvas gives null, so callers have to be ready for it.
    EXPECT_EQ(Velmo::UI::Style::findEditorCanvas(alone), nullptr);
}
} // namespace
