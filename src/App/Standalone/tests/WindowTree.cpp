// SPDX-License-Identifier: GPL-3.0-or-later
// Xlib's macros stay in this file: it is built on its own, never batched.
#include "WindowTree.h"

#include <X11/Xlib.h>

#include <memory>

namespace StandaloneTesting
{
namespace
{
// Walks the X server's window tree depth first and records the viewable windows with their place
// on the screen, a parent ahead of its children. shownWindows() opens a connection of its own,
// starts the walk at the root window and closes the connection on return.
void collect(Display* display, ::Window root, ::Window window, std::vector<ShownWindow>& shown)
{
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &rootReturn, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        // An unviewable window is left out together with everything below it.
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        int x = 0, y = 0;
        ::Window ignored = 0;
        // The attributes hold a position relative to the parent. Without borders, a child at (10,
        // 40) in a window at (100, 50) comes out as (110, 90).
        XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &ignored);
        shown.push_back({{x, y, attributes.width, attributes.height}, window == root});
        collect(display, root, children[i], shown);
    }
    if (children != nullptr)
        XFree(children);
}
} // namespace

std::vector<ShownWindow> shownWindows()
{
    std::vector<ShownWindow> shown;
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (display == nullptr)
        return shown;
    const auto root = DefaultRootWindow(display.get());
    collect(display.get(), root, root, shown);
    return shown;
}
} // namespace StandaloneTesting
