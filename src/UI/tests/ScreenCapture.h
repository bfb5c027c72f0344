// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the display shows in an area of the screen, OpenGL child windows included: a component
// with an OpenGL context paints through the context, so the framework's snapshots of it are empty.

#include <juce_gui_basics/juce_gui_basics.h>

namespace UiTesting
{
// The screen's pixels in area (physical pixels from the screen's top left), or an invalid image
// when the display gives none.
juce::Image captureScreen(juce::Rectangle<int> area);

// What a component's window shows of it, after the display has caught up.
juce::Image captureOnScreen(juce::Component& c);

// The capture once it shows more than one colour: an OpenGL context's first frames can take a
// while on the software renderer. One colour (or none) after about five seconds.
juce::Image captureOnceDrawn(juce::Component& c);

// The capture, saved for a person to look at; false when there was none.
bool saveScreenCapture(juce::Component& c, const juce::String& name);

// Has the display send c's window an event that means nothing to it. The framework reads its
// queue of the display's events only when more come in: an event read with the reply to a request
// (the window's focus, after grabFocus) waits there for the next one, and a test's own input goes
// to the window without the display.
void wakeWindowEvents(juce::Component& c);

// Whether a capture holds one colour only (or is none).
bool isUniform(const juce::Image& image);
} // namespace UiTesting
