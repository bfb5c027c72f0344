// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Rendering/AnimatedBackground.h"
#include "UI/Rendering/DisplayCheck.h"

namespace UiTesting
{
// True when the display the tests run on ($DISPLAY) can make the editor's OpenGL contexts: GLX,
// a framebuffer configuration of the background's pixel format and a 4.3 core profile context,
// as the background itself asks before it attaches one.
inline bool displayOffersGlx()
{
    using Velmo::UI::Rendering::AnimatedBackground;
    return Velmo::UI::Rendering::displayCanRunOpenGL(AnimatedBackground::pixelFormat(), true);
}
} // namespace UiTesting
