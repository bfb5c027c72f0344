// SPDX-License-Identifier: GPL-3.0-or-later
// The top bar: its logos and the Edit toggle, which calls back with its new state on a click
// and is set silently when the page changed some other way.

#include "KeyboardTesting.h"

#include "UI/Layout/TopBarComponent.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace KeyboardTesting;
using Velmo::UI::Layout::TopBarComponent;

TEST(TopBar, EditCallsBackWithItsStateAndIsSetSilently)
{
    ProcessorRig rig(false);
    Canvas canvas;
    TopBarComponent bar(rig.processor());
    canvas.addAndMakeVisible(bar);
    bar.setBounds(0, 0, 1224, 60);
    UiTesting::TestWindow window(canvas, 1250, 820);
    auto& edit = bar.getEditButton();
    EXPECT_EQ(edit.getBounds(), juce::Rectangle<int>(795, 18, 82, 32));
    EXPECT_EQ(bar.getLeftLogo().getBounds(), juce::Rectangle<int>(24, 22, 214, 27));
    EXPECT_EQ(bar.getRightLogo().getBounds(), juce::Rectangle<int>(1101, 22, 99, 23));
    EXPECT_EQ(edit.getTooltip(), "Edit : Click to open the edit page.");

    // Before the callback is set a click only flips the toggle.
    UiTesting::Mouse::click(edit, edit.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE(edit.getToggleState());
    UiTesting::Mouse::click(edit, edit.getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE(edit.getToggleState());

    std::vector<bool> calls;
    bar.onEditClicked = [&](bool open) { calls.push_back(open); };
    UiTesting::Mouse::click(edit, edit.getLocalBounds().getCentre().toFloat());
    UiTesting::Mouse::click(edit, edit.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), nullptr);

    bar.setEditButtonState(true);
    EXPECT_TRUE(edit.getToggleState());
    EXPECT_EQ(calls.size(), 2u) << "silent";
    UiTesting::TestWindow::moveMouseAway(&edit);
    EXPECT_FLOAT_EQ(edit.getImageOpacity(), 1.0f);
    UiTesting::saveImage(canvas.createComponentSnapshot({0, 0, 1224, 60}), "top-bar-edit-on");

    // Hovered while on: the fill and the lettering at 0.75.
    ASSERT_TRUE(UiTesting::TestWindow::hover(edit));
    EXPECT_FLOAT_EQ(edit.getImageOpacity(), 0.75f);
    EXPECT_NEAR(edit.getFillColour().getFloatAlpha(), 0.75f, 0.01f);
    UiTesting::saveImage(canvas.createComponentSnapshot({0, 0, 1224, 60}), "top-bar-edit-hover");
    UiTesting::TestWindow::moveMouseAway(&edit);
    EXPECT_FLOAT_EQ(edit.getImageOpacity(), 1.0f);
    EXPECT_FLOAT_EQ(edit.getFillColour().getFloatAlpha(), 1.0f);
    bar.setEditButtonState(false);
    UiTesting::saveImage(canvas.createComponentSnapshot({0, 0, 1224, 60}), "top-bar");
}

TEST(TopBar, TheUserButtonFlipsOnAClickAndDimsOnHover)
{
    Canvas canvas;
    Velmo::UI::Components::UserButton user;
    canvas.addAndMakeVisible(user);
    user.setBounds(255, 18, 84, 32);
    UiTesting::TestWindow window(canvas, 1250, 820);
    UiTesting::Mouse::click(user, user.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE(user.getToggleState());
    ASSERT_TRUE(UiTesting::TestWindow::hover(user));
    EXPECT_FLOAT_EQ(user.getImageOpacity(), 0.75f);
    UiTesting::saveImage(canvas.createComponentSnapshot({0, 0, 400, 60}), "top-bar-user-on");
}
// Drawn at the smallest window's scale, each logo and the Edit lettering is its picture resampled
// to the display pixels it covers, so that no thin stroke falls between the pixels a plain scaled
// drawing samples.
TEST(TopBar, TheLetteredPicturesAreDrawnResampledToTheirPixels)
{
    ProcessorRig rig(false);
    Canvas canvas;
    TopBarComponent bar(rig.processor());
    canvas.addAndMakeVisible(bar);
    bar.setBounds(0, 0, 1224, 60);
    struct Case
    {
        float scale;
        juce::Rectangle<int> left;
        juce::Rectangle<int> right;
        juce::Rectangle<int> edit;
    };
    const std::vector<Case> cases{{0.5f, {0, 0, 107, 14}, {0, 0, 50, 12}, {0, 0, 41, 16}},
                                  {1.0f, {0, 0, 214, 27}, {0, 0, 99, 23}, {0, 0, 82, 32}},
                                  {2.0f, {0, 0, 428, 54}, {0, 0, 198, 46}, {0, 0, 164, 64}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        const auto shot = canvas.createComponentSnapshot({0, 0, 1224, 60}, true, c.scale);
        EXPECT_EQ(bar.getLeftLogo().getDrawnImage().getBounds(), c.left);
        EXPECT_EQ(bar.getRightLogo().getDrawnImage().getBounds(), c.right);
        EXPECT_EQ(bar.getEditButton().getDrawnImage().getBounds(), c.edit);
        if (c.scale < 1.0f)
            UiTesting::saveImage(
                shot.rescaled(shot.getWidth() * 4, shot.getHeight() * 4, juce::Graphics::lowResamplingQuality),
                "top-bar-smallest-scale-zoomed");
    }
}
} // namespace
