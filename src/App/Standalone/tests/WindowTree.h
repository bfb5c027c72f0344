// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The windows the display shows, as the X server keeps them: a component with an OpenGL context
// draws into a child window of its own, which the framework's components do not list.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace StandaloneTesting
{
struct ShownWindow
{
    juce::Rectangle<int> screenBounds;
    bool topLevel = false; // a child of the root window
};

// Every mapped window on the display below the root, in the tree's order.
std::vector<ShownWindow> shownWindows();
} // namespace StandaloneTesting
