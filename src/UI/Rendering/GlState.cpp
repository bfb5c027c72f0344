// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/GlState.h"

#include "Core/Log.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>

namespace Velmo::UI::Rendering
{
using namespace juce::gl;

namespace
{
// Wraps OpenGL state calls so that they do nothing on a thread without a current framework
// context. Each helper asks contextIsCurrent, directly or through setCapability, and every failed
// check adds to this process-wide count, atomic because several threads may ask. Some helpers then
// drain OpenGL's error queue through checkGlError; the others leave their errors for the next
// check.
std::atomic<int> g_callsWithoutContext{0};

void setCapability(GLenum capability, bool on)
{
    if (!contextIsCurrent())
        return;
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}
} // namespace

bool contextIsCurrent()
{
    if (juce::OpenGLContext::getCurrentContext() != nullptr)
        return true;
    // Relaxed order is enough, as the count guards no other data.
    g_callsWithoutContext.fetch_add(1, std::memory_order_relaxed);
    return false;
}

int callsWithoutContext()
{
    return g_callsWithoutContext.load(std::memory_order_relaxed);
}

const char* glErrorName(std::uint32_t code)
{
    switch (code)
    {
        case GL_NO_ERROR:
            return "GL_NO_ERROR";
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        default:
            return "Unknown error";
    }
}

void checkGlError()
{
    if (!contextIsCurrent())
        return;
    // glGetError hands back one error at a time and clears it, so the loop runs until none is
    // left. Errors raised by earlier, unchecked calls are logged here too.
    for (auto error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        Core::LogLine() << "GL_ERROR " << static_cast<std::int32_t>(error) << ": \"" << glErrorName(error) << "\"";
}

void clear(float red, float green, float blue, float alpha, bool colour, bool depth, bool stencil)
{
    if (!contextIsCurrent())
        return;
    glClearColor(red, green, blue, alpha);
    GLbitfield buffers = 0;
    if (colour)
        buffers |= GL_COLOR_BUFFER_BIT;
    if (depth)
        buffers |= GL_DEPTH_BUFFER_BIT;
    if (stencil)
        buffers |= GL_STENCIL_BUFFER_BIT;
    // glClear obeys the scissor box and the write masks, so these must be open for a full clear.
    // With all three flags false only the clear colour changes.
    glClear(buffers);
    checkGlError();
}

void enableBlend()
{
    if (!contextIsCurrent())
        return;
    glEnable(GL_BLEND);
    // Weights the new colour by its alpha and the old one by the rest: alpha 0.25 keeps 75 percent
    // of what was there. Colours must therefore not be premultiplied.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    checkGlError();
}

void disableBlend()
{
    setCapability(GL_BLEND, false);
    checkGlError();
}

void enableDepthTest()
{
    setCapability(GL_DEPTH_TEST, true);
}

void disableDepthTest()
{
    setCapability(GL_DEPTH_TEST, false);
}

void enableStencilTest()
{
    setCapability(GL_STENCIL_TEST, true);
}

void disableStencilTest()
{
    setCapability(GL_STENCIL_TEST, false);
}

void enableCullFace()
{
    setCapability(GL_CULL_FACE, true);
}

void enableMultisample()
{
    setCapability(GL_MULTISAMPLE, true);
}

void setFillMode()
{
    // A core profile accepts no other face value than GL_FRONT_AND_BACK.
    if (contextIsCurrent())
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void disableAll()
{
    // Each step asks for the context anew, so one call without a context adds 8 to the count: 2
    // from disableBlend, 5 from the other capabilities and 1 from checkGlError.
    disableBlend();
    setCapability(GL_SCISSOR_TEST, false);
    checkGlError();
    setCapability(GL_CULL_FACE, false);
    setCapability(GL_DEPTH_TEST, false);
    setCapability(GL_MULTISAMPLE, false);
    setCapability(GL_STENCIL_TEST, false);
}

void unbindVertexArray()
{
    if (contextIsCurrent())
        glBindVertexArray(0);
}
} // namespace Velmo::UI::Rendering
