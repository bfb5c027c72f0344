// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace juce
{
class OpenGLPixelFormat;
}

namespace Velmo::UI::Rendering
{
// What the display the program runs on ($DISPLAY) offers the background.
struct DisplayOpenGL
{
    // GLX, a framebuffer configuration of the pixel format (with or without multisampling, as the
    // framework asks for them), and an OpenGL 4.3 core profile context on it.
    bool coreProfile = false;
    // GL_RENDERER of that context; empty where it could not be made current without a window.
    std::string renderer;
};

// Nothing may attach a context without asking first: without GLX the framework's render thread
// crashes, and where the core profile cannot be had the framework's request raises an X error,
// which ends the process wherever the host has not set an X error handler of its own.
DisplayOpenGL probeDisplayOpenGL(const juce::OpenGLPixelFormat& format, bool multisampling);
bool displayCanRunOpenGL(const juce::OpenGLPixelFormat& format, bool multisampling);

// Whether the X server offers a GPU driver a way to draw for its clients (DRI3 or DRI2 for Mesa's
// drivers, NV-GLX for NVIDIA's). Without any, GLX there draws on the CPU: Mesa's software
// rasteriser, or indirect rendering in the server. Asked of the server's extensions alone, since
// asking GLX anything, even its vendor, loads the driver, which costs tens of megabytes of a
// process that will only paint the picture.
bool displayOffersDirectRendering();

// A renderer that draws every pixel on the CPU (Mesa's llvmpipe, softpipe and swrast, Google's
// SwiftShader): to the background it is no usable context.
bool isSoftwareRasteriser(std::string_view renderer);
// VELMO_FORCE_ANIMATION=1 in the environment: the animation runs on a software rasteriser too.
bool isAnimationForced();
} // namespace Velmo::UI::Rendering
