// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The mouse and the keyboard of the display itself (the X server's test extension): the events
// reach whichever window is under the pointer or holds the focus, as a person's would, including
// windows of a plug-in that runs its own copy of the framework.

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace HostTesting::DisplayInput
{
// A left click at a point of the screen (physical pixels); false when the display has no such
// extension.
bool clickAt(juce::Point<int> screenPosition);

// One key by its X name ("a", "BackSpace", "Return"), with Control held when asked.
bool pressKey(const std::string& keyName, bool withControl = false);

// Letters and digits, one key each.
bool typeText(const std::string& text);
} // namespace HostTesting::DisplayInput
