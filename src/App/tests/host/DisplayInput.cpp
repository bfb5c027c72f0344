// SPDX-License-Identifier: GPL-3.0-or-later
// Xlib's macros stay in this file: it is built on its own, never batched.
#include "DisplayInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace HostTesting::DisplayInput
{
namespace
{
using DisplayPointer = std::unique_ptr<Display, int (*)(Display*)>;

// Sends fake mouse and keyboard input to the X display through the XTest extension. A click or key
// press opens a connection of its own, queues its events and syncs, so the server has processed
// them before the call reports success. typeText() is a run of pressKey() calls. A display without
// XTest is treated like no display at all.
DisplayPointer openDisplay()
{
    DisplayPointer display(XOpenDisplay(nullptr), XCloseDisplay);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display != nullptr && XTestQueryExtension(display.get(), &event, &error, &major, &minor) == False)
        display.reset();
    return display;
}

bool fakeKey(Display* display, KeySym symbol, bool down)
{
    const auto code = XKeysymToKeycode(display, symbol);
    // Keycode 0 means that the keyboard mapping has no key for the symbol.
    return code != 0 && XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime) != 0;
}
} // namespace

bool clickAt(juce::Point<int> screenPosition)
{
    const auto display = openDisplay();
    if (display == nullptr)
        return false;
    XTestFakeMotionEvent(display.get(), -1, screenPosition.x, screenPosition.y, CurrentTime);
    XSync(display.get(), False);
    XTestFakeButtonEvent(display.get(), Button1, True, CurrentTime);
    XTestFakeButtonEvent(display.get(), Button1, False, CurrentTime);
    XSync(display.get(), False);
    return true;
}

bool pressKey(const std::string& keyName, bool withControl)
{
    const auto display = openDisplay();
    const auto symbol = XStringToKeysym(keyName.c_str());
    if (display == nullptr || symbol == NoSymbol)
        return false;
    bool sent = true;
    if (withControl)
        sent = fakeKey(display.get(), XK_Control_L, true);
    sent = sent && fakeKey(display.get(), symbol, true) && fakeKey(display.get(), symbol, false);
    // The release stands first in the expression so that it runs even when the key failed;
    // otherwise Control could stay held down for later input.
    if (withControl)
        sent = fakeKey(display.get(), XK_Control_L, false) && sent;
    XSync(display.get(), False);
    return sent;
}

bool typeText(const std::string& text)
{
    // Stops at the first character that fails; those before it have already been sent.
    for (const auto character : text)
        if (!pressKey(std::string(1, character)))
            return false;
    return true;
}
} // namespace HostTesting::DisplayInput
