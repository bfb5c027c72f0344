// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Rendering/AnimatedBackground.h"
#include "UI/Rendering/DisplayCheck.h"

namespace UiTesting
{
using Velmo::UI::Rendering::isAnimationForced;

// True when the display the tests run on ($DISPLAY) can make the editor's OpenGL contexts: GLX,
// a framebuffer configuration of the background's pixel format and a 4.3 core profile context,
// as the background itself asks before it attaches one.
inline bool displayOffersGlx()
{
    using Velmo::UI::Rendering::AnimatedBackground;
    return Velmo::UI::Rendering::displayCanRunOpenGL(AnimatedBackground::pixelFormat(), true);
}

// The display's OpenGL renderer as the background's probe names it (Mesa's llvmpipe under Xvfb).
inline std::string displayRenderer()
{
    using Velmo::UI::Rendering::AnimatedBackground;
    return Velmo::UI::Rendering::probeDisplayOpenGL(AnimatedBackground::pixelFormat(), true).renderer;
}

// The display's renderer draws every pixel on the CPU: the background draws the animation there
// only with VELMO_FORCE_ANIMATION=1.
inline bool displayDrawsOnTheCpu()
{
    return Velmo::UI::Rendering::isSoftwareRasteriser(displayRenderer());
}
} // namespace UiTesting
