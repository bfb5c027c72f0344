// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Buttons.h"
#include "UI/Style/Fonts.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Velmo::UI::Components;

// Checks the buttons' images, rejected types, parameter binding, mouse areas and drawn text. Most
// tests build a button on its own, with null or empty parameter arguments, and query it directly.
// The binding test needs a processor fixture, because there a click must reach the parameter and a
// parameter change must come back through the message loop. The close button is put in a window so
// that it can receive real presses and releases.
struct Size
{
    int width, height;
};

// The assertion on validity leaves only this helper, so the caller goes on with its next image. It
// comes first so that a missing image is reported as such and not as a wrong size.
void expectSize(const juce::Image& image, Size size, const std::string& what)
{
    ASSERT_TRUE(image.isValid()) << what;
    EXPECT_EQ(image.getWidth(), size.width) << what;
    EXPECT_EQ(image.getHeight(), size.height) << what;
}

TEST(Buttons, IconImagesOfEachType)
{
    const struct
    {
        int type;
        Size size;
    } iconButton[] = {{0, {40, 36}},  {1, {40, 40}},  {2, {56, 56}}, {6, {64, 64}},
                      {12, {40, 40}}, {14, {48, 48}}, {15, {28, 28}}};
    for (const auto& c : iconButton)
    {
        VelmoIconButton button(c.type);
        expectSize(button.getOnImage(), c.size, "VelmoIconButton " + std::to_string(c.type) + " on");
        expectSize(button.getOffImage(), c.size, "VelmoIconButton " + std::to_string(c.type) + " off");
    }
    // Type numbers are separate for each class: 14 is 48 by 48 in VelmoIconButton but 44 by 40
    // here, so the two tables cannot be merged.
    const struct
    {
        int type;
        Size size;
    } iconButton2[] = {{5, {48, 48}}, {10, {40, 40}}, {14, {44, 40}}, {15, {40, 40}}};
    for (const auto& c : iconButton2)
    {
        VelmoIconButton2 button(c.type, nullptr, nullptr, false);
        expectSize(button.getOnImage(), c.size, "VelmoIconButton2 " + std::to_string(c.type) + " on");
        expectSize(button.getOffImage(), c.size, "VelmoIconButton2 " + std::to_string(c.type) + " off");
    }
    // Type 3 is left out because constructing it ends the process, as the death test below
    // expects.
    for (const int type : {0, 1, 2, 4, 5})
    {
        VelmoSquaredButton button(type, {}, nullptr);
        expectSize(button.getOnImage(), {64, 64}, "VelmoSquaredButton " + std::to_string(type) + " on");
        expectSize(button.getOffImage(), {64, 64}, "VelmoSquaredButton " + std::to_string(type) + " off");
        // The shadow is 12 px larger than the 64 px face in each direction, which leaves 6 px a
        // side when centred.
        expectSize(button.getShadowImage(), {76, 76}, "VelmoSquaredButton shadow");
    }
}

TEST(Buttons, CopiedOffImagesMatchTheOnImage)
{
    for (const int type : {12, 14})
    {
        VelmoIconButton button(type);
        // The BitmapData constructor that takes an access mode wants a non-const Image. The cast
        // only satisfies that signature; the pixels are opened for reading.
        const juce::Image::BitmapData on(const_cast<juce::Image&>(button.getOnImage()),
                                         juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData off(const_cast<juce::Image&>(button.getOffImage()),
                                          juce::Image::BitmapData::readOnly);
        // Walks the on image's size for both images, which relies on the two being equally large;
        // the size table above checks that for types 12 and 14.
        for (int y = 0; y < on.height; ++y)
            for (int x = 0; x < on.width; ++x)
                ASSERT_EQ(on.getPixelColour(x, y), off.getPixelColour(x, y)) << "type " << type;
    }
}

// Each statement runs in a child process that has to die, and its error output has to match the
// text. The cases take a gap in the numbering, such as 3, as well as values outside it, such as -1
// and 6.
TEST(ButtonsDeathTest, InvalidIconTypesEndTheProcess)
{
    EXPECT_DEATH(VelmoIconButton(3), "Invalid icon type in VelmoIconButton constructor");
    EXPECT_DEATH(VelmoIconButton(-1), "Invalid icon type in VelmoIconButton constructor");
    // The expected text names VelmoIconButton, since that is the message this class prints too.
    EXPECT_DEATH(VelmoIconButton2(6, nullptr, nullptr, false), "Invalid icon type in VelmoIconButton constructor");
    EXPECT_DEATH(VelmoSquaredButton(3, {}, nullptr), "Invalid icon type in VelmoSquaredButton constructor");
    EXPECT_DEATH(VelmoSquaredButton(6, {}, nullptr), "Invalid icon type in VelmoSquaredButton constructor");
}

class BoundButtonTest : public UiTesting::ProcessorFixture
{
protected:
    // Clicks the button and checks that the parameter followed with one gesture, then moves
    // the parameter from the host's side and checks that the button followed.
    void expectBound(juce::Button& button, const juce::String& id)
    {
        // The click below is meant to switch the button on, so the parameter must start in its off
        // state.
        ASSERT_FALSE(button.getToggleState());
        {
            UiTesting::GestureCounter host(parameter(id));
            // The click is posted as a message and not carried out here, so nothing has changed
            // until the loop is pumped.
            button.triggerClick();
            UiTesting::pump();
            EXPECT_TRUE(button.getToggleState()) << id;
            EXPECT_GT(manager().getRawValue(id), 0.5f) << id;
            EXPECT_EQ(host.begins, 1) << id;
            EXPECT_EQ(host.ends, 1) << id;
        }
        // Back to off first, so that the write of 1 from the other thread is a real change for the
        // button to follow.
        manager().setValue(id, 0.0f, true);
        UiTesting::pump();
        EXPECT_FALSE(button.getToggleState()) << id;
        std::thread hostThread([&] { manager().setValue(id, 1.0f, true); });
        hostThread.join();
        // Waits for the toggle instead of assuming a number of loop turns, as the change was made
        // outside the message thread.
        EXPECT_TRUE(UiTesting::pumpUntil([&] { return button.getToggleState(); })) << id;
    }
};

TEST_F(BoundButtonTest, FollowTheirParameterBothWays)
{
    VelmoSquaredButton solo(0, "solo_0 0", &manager());
    expectBound(solo, "solo_0 0");

    // Only the id is filled in. The button keeps this very pointer, as the check below shows, so
    // the data is declared first and outlives it.
    ParameterManager::ParamData power;
    power.id = "Noise_power";
    VelmoIconButton2 bypass(5, &power, &manager(), false);
    EXPECT_EQ(bypass.getParamData(), &power);
    expectBound(bypass, "Noise_power");
}

// In a 76 px button the active square is 32 px wide: pixels 22 to 53 hit, 21 and 54 miss, which
// leaves 22 px on either side. The cases test both sides of every edge.
TEST(Buttons, SquaredButtonTakesTheMouseOnlyInItsCentredSquare)
{
    VelmoSquaredButton button(1, {}, nullptr);
    button.setSize(76, 76);
    const struct
    {
        int x, y;
        bool hit;
    } cases[] = {{38, 38, true},  {22, 22, true},  {53, 53, true},  {21, 38, false},
                 {54, 38, false}, {38, 21, false}, {38, 54, false}, {2, 2, false}};
    for (const auto& c : cases)
        EXPECT_EQ(button.hitTest(c.x, c.y), c.hit) << c.x << ", " << c.y;
}

TEST(Buttons, OnlyTheBypassKeepsItsLookUnderTheMouse)
{
    for (const auto& [type, dims] :
         {std::pair{5, false}, std::pair{10, true}, std::pair{14, true}, std::pair{15, true}})
        EXPECT_EQ(VelmoIconButton2(type, nullptr, nullptr, false).dimsOnHover(), dims) << type;
}

TEST(Buttons, DisabledFullscreenButtonAtHalfAlpha)
{
    VelmoFullscreenButton button("Fullscreen");
    EXPECT_FLOAT_EQ(button.getAlpha(), 1.0f);
    ASSERT_NE(button.getIcon(), nullptr);
    button.setEnabled(false);
    // A component stores its alpha in 8 bits, so one half cannot be held exactly: 128 / 255 is
    // about 0.502. One step of 1 / 255 is allowed.
    EXPECT_NEAR(button.getAlpha(), 0.5f, 1.0f / 255.0f);
    button.setEnabled(true);
    EXPECT_FLOAT_EQ(button.getAlpha(), 1.0f);
}

// At the phrase editor's size, on and off: the word clears the icon and the pill's right end,
// every letter drawn.
TEST(Buttons, TheFullscreenWordClearsItsIconAndThePillsEnd)
{
    VelmoFullscreenButton button("Fullscreen");
    button.setSize(110, 38);
    for (const bool on : {false, true})
    {
        SCOPED_TRACE(on ? "on" : "off");
        // Only the look is under test, so no listener is told of the change.
        button.setToggleState(on, juce::dontSendNotification);
        const auto shot = button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
        // The text has to start at least 3 px after the icon and end by x 102: the pill ends at
        // 106 in the 110 px button, and another 4 px are kept clear inside it.
        const auto text = button.getTextBounds();
        EXPECT_EQ(button.getDrawnText(), "Fullscreen");
        EXPECT_GE(text.getX(), button.getIconBounds().getRight() + 3.0f) << text.toString();
        // The pill is the button less 4 px at each side.
        EXPECT_LE(text.getRight(), 110.0f - 4.0f - 4.0f) << text.toString();
        // Enlarged three times, to 330 by 114, for looking at by eye; no check reads the saved
        // image.
        UiTesting::saveImage(shot.rescaled(shot.getWidth() * 3, shot.getHeight() * 3),
                             juce::String("fullscreen-button-") + (on ? "on" : "off"));
    }
}

// Lays the text out and returns the glyph shapes as one path. A character the font has no shape
// for adds nothing, so an empty path means that nothing would be drawn.
juce::Path outlineOf(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath(path);
    return path;
}

TEST(Buttons, OctaveButtonsDrawIconGlyphs)
{
    const auto font = OctaveButton::getIconFont();
    EXPECT_FALSE(outlineOf(font, Velmo::UI::Style::k_iconPlus).isEmpty());
    EXPECT_FALSE(outlineOf(font, Velmo::UI::Style::k_iconMinus).isEmpty());
    // Why the icons: the face maps nothing to the plain characters.
    EXPECT_TRUE(outlineOf(font, "+").isEmpty());
    EXPECT_EQ(OctaveButton(Velmo::UI::Style::k_iconPlus).getName(), Velmo::UI::Style::k_iconPlus);
}

TEST(Buttons, CloseButtonCallsOnEveryMouseUp)
{
    VelmoCloseButton close;
    close.setSize(24, 24);
    int clicks = 0;
    close.onClick = [&] { ++clicks; };
    UiTesting::TestWindow window(close);
    // Two full clicks make four mouse events. A count of 2 shows that the press itself does not
    // call, and that the button still answers after its first use.
    for (int i = 0; i < 2; ++i)
    {
        UiTesting::TestWindow::press(close, true);
        UiTesting::TestWindow::press(close, false);
    }
    EXPECT_EQ(clicks, 2);
}
} // namespace
