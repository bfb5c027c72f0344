// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce
{
class OpenGLPixelFormat;
}

namespace Velmo::UI::Rendering
{
// True when the display the program runs on ($DISPLAY) can give the context the background asks
// for: it offers GLX, a framebuffer configuration of the pixel format (with or without
// multisampling, as the framework asks for them), and an OpenGL 4.3 core profile context on it.
// Nothing may attach a context without asking first: without GLX the framework's render thread
// crashes, and where the core profile cannot be had the framework's request raises an X error,
// which ends the process wherever the host has not set an X error handler of its own.
bool displayCanRunOpenGL(const juce::OpenGLPixelFormat& format, bool multisampling);
} // namespace Velmo::UI::Rendering
