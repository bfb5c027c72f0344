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
} // namespace
