// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/TooltipComponent.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Velmo::UI::Components::TooltipComponent;
using R = juce::Rectangle<int>;

// The first two texts have no paragraph, one for want of a colon and one with nothing after it,
// and both must give the same card of 138. Three lines after the colon add 54 to that, while the
// width stays at 390.
TEST(Tooltip, CardSizeFollowsTheParagraphsLines)
{
    TooltipComponent tips;
    auto& lnf = tips.getTooltipLookAndFeel();
    const R screen(0, 0, 1600, 1200);
    const struct
    {
        const char* text;
        int height;
    } cases[] = {
        {"No colon at all", 138},
        {"Title :", 138},
        {"Title : one\ntwo\nthree", 192},
    };
    for (const auto& c : cases)
    {
        const auto bounds = lnf.getTooltipBounds(c.text, {400, 400}, screen);
        EXPECT_EQ(bounds.getWidth(), 390) << c.text;
        EXPECT_EQ(bounds.getHeight(), c.height) << c.text;
    }
}

// The card, 390 by 138, keeps 25 from the mouse: on the right it starts at 100 + 25 = 125, on the
// left at 900 - 25 - 390 = 485. Centred means 400 - 69 = 331. Near the bottom it ends 25 above the
// mouse, 790 - 25 - 138 = 627; in the last case it is pushed up against the parent's edge, 800 -
// 138 = 662.
TEST(Tooltip, PlacedAroundTheMouseWhereItFits)
{
    TooltipComponent tips;
    auto& lnf = tips.getTooltipLookAndFeel();
    const R parent(0, 0, 1000, 800);
    const struct
    {
        juce::Point<int> mouse;
        R expected;
        const char* where;
    } cases[] = {
        {{100, 400}, {125, 331, 390, 138}, "right, centred"},
        {{900, 400}, {485, 331, 390, 138}, "left, centred"},
        {{100, 790}, {125, 627, 390, 138}, "right and above"},
        {{900, 60}, {485, 85, 390, 138}, "left and below"},
        {{980, 790}, {565, 662, 390, 138}, "left and below, moved inside"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lnf.getTooltipBounds("Plain", c.mouse, parent), c.expected) << c.where;
}

// Both bases are needed: getTipFor takes a component, and one that is no tooltip client gives an
// empty tip.
class TipClient : public juce::Component, public juce::SettableTooltipClient
{
};

TEST(Tooltip, TipsOnlyForEnabledFreeControlsWhileSwitchedOn)
{
    TooltipComponent tips;
    juce::Component panel;
    TipClient control;
    control.setTooltip("Name : What it does.");
    control.setSize(60, 40);
    panel.setSize(100, 80);
    panel.addAndMakeVisible(control);
    // Gives control a peer, which press uses without a null check.
    UiTesting::TestWindow window(panel);
    juce::Component plain;

    EXPECT_EQ(tips.getTipFor(control), "") << "tips are off at first";
    tips.setTooltipsEnabled(true);
    EXPECT_EQ(tips.getTipFor(control), "Name : What it does.");
    EXPECT_EQ(tips.getTipFor(plain), "") << "not a tooltip client";

    control.setEnabled(false);
    EXPECT_EQ(tips.getTipFor(control), "") << "disabled control";
    control.setEnabled(true);
    // The control's own flag stays set here; a component counts as enabled only while its parents
    // are too.
    panel.setEnabled(false);
    EXPECT_EQ(tips.getTipFor(control), "") << "disabled parent";
    panel.setEnabled(true);

    UiTesting::TestWindow::press(control, true);
    EXPECT_TRUE(control.isMouseButtonDown());
    EXPECT_EQ(tips.getTipFor(control), "") << "button held on it";
    UiTesting::TestWindow::press(control, false);
    EXPECT_EQ(tips.getTipFor(control), "Name : What it does.");

    juce::Component blocker;
    blocker.setSize(10, 10);
    // A window of its own, outside the control's parents, so its modal state blocks the control.
    blocker.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    blocker.setVisible(true);
    blocker.enterModalState(false);
    EXPECT_EQ(tips.getTipFor(control), "") << "behind a modal component";
    blocker.exitModalState(0);
    blocker.removeFromDesktop();
    EXPECT_EQ(tips.getTipFor(control), "Name : What it does.");

    tips.setTooltipsEnabled(false);
    EXPECT_EQ(tips.getTipFor(control), "");
}

TEST(Tooltip, CardScreenshots)
{
    TooltipComponent tips;
    for (const auto& [name, text] :
         {std::pair{"tooltip-sentence", "Tooltip On/Off : Click to turn the tooltip windows on or off."},
          std::pair{"tooltip-title-only", "Just a title"}, std::pair{"tooltip-three-lines", "Title : one\ntwo\nthree"}})
    {
        const auto bounds = tips.getTooltipLookAndFeel().getTooltipBounds(text, {400, 400}, {0, 0, 1600, 1200});
        juce::Image image(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
        {
            // The inner scope ends the drawing before the image is saved.
            juce::Graphics g(image);
            g.fillAll(juce::Colours::white);
            tips.getTooltipLookAndFeel().drawTooltip(g, text, bounds.getWidth(), bounds.getHeight());
        }
        UiTesting::saveImage(image, name);
    }
}
} // namespace
