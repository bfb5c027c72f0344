// SPDX-License-Identifier: GPL-3.0-or-later
#include "GlxProbe.h"

#include <X11/Xlib.h>

namespace UiTesting
{
// Opens its own connection to the default X display, asks whether GLX is offered and closes it
// again; no display gives false.
bool displayOffersGlx()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    const auto offered = XQueryExtension(display, "GLX", &opcode, &firstEvent, &firstError) != 0;
    XCloseDisplay(display);
    return offered;
}
} // namespace UiTesting
