// SPDX-License-Identifier: GPL-3.0-or-later
// Xlib and GLX on their own, kept out of unity batches: their headers define None, Bool, Status
// and more.
#include "UI/Rendering/DisplayCheck.h"

// The framework's OpenGL header first, as its own sources do: it stands in for gl.h.
#include <juce_opengl/juce_opengl.h>

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <vector>

namespace Velmo::UI::Rendering
{
namespace
{
struct FreeX
{
    void operator()(GLXFBConfig* configurations) const { XFree(configurations); }
};

using Configurations = std::unique_ptr<GLXFBConfig, FreeX>;

Configurations configurationsOf(Display* display, const juce::OpenGLPixelFormat& format, bool withSamples,
                                bool multisampling)
{
    std::vector<int> attributes{GLX_RENDER_TYPE,      GLX_RGBA_BIT,
                                GLX_DOUBLEBUFFER,     True,
                                GLX_RED_SIZE,         format.redBits,
                                GLX_GREEN_SIZE,       format.greenBits,
                                GLX_BLUE_SIZE,        format.blueBits,
                                GLX_ALPHA_SIZE,       format.alphaBits,
                                GLX_DEPTH_SIZE,       format.depthBufferBits,
                                GLX_STENCIL_SIZE,     format.stencilBufferBits,
                                GLX_ACCUM_RED_SIZE,   format.accumulationBufferRedBits,
                                GLX_ACCUM_GREEN_SIZE, format.accumulationBufferGreenBits,
                                GLX_ACCUM_BLUE_SIZE,  format.accumulationBufferBlueBits,
                                GLX_ACCUM_ALPHA_SIZE, format.accumulationBufferAlphaBits};
    if (withSamples)
    {
        attributes.insert(attributes.end(),
                          {GLX_SAMPLE_BUFFERS, multisampling ? 1 : 0, GLX_SAMPLES, format.multisamplingLevel});
    }
    attributes.push_back(None);
    int count = 0;
    Configurations configurations(glXChooseFBConfig(display, XDefaultScreen(display), attributes.data(), &count));
    return count > 0 ? std::move(configurations) : Configurations();
}

// X errors raised while a probe runs, counted instead of ending the process. The handler is the
// whole process's, so it is set only for the probe's few requests, as the framework does when it
// probes shared memory.
int g_trappedErrors = 0;

int trapError(Display*, XErrorEvent*)
{
    ++g_trappedErrors;
    return 0;
}

bool canMakeCoreContext(Display* display, GLXFBConfig configuration)
{
    const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (create == nullptr)
        return false;
    const int attributes[] = {
        GLX_CONTEXT_MAJOR_VERSION_ARB,    4,   GLX_CONTEXT_MINOR_VERSION_ARB, 3, GLX_CONTEXT_PROFILE_MASK_ARB,
        GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    static std::mutex probing;
    const std::scoped_lock lock(probing);
    XSync(display, False);
    g_trappedErrors = 0;
    auto* previous = XSetErrorHandler(trapError);
    auto* context = create(display, configuration, nullptr, True, attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (context != nullptr)
        glXDestroyContext(display, context);
    return context != nullptr && g_trappedErrors == 0;
}
} // namespace

bool displayCanRunOpenGL(const juce::OpenGLPixelFormat& format, bool multisampling)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    auto usable = false;
    // Asking GLX anything of a display without the extension is not safe.
    if (XQueryExtension(display, "GLX", &opcode, &firstEvent, &firstError) != 0)
    {
        auto configurations = configurationsOf(display, format, true, multisampling);
        if (configurations == nullptr)
            configurations = configurationsOf(display, format, false, multisampling);
        usable = configurations != nullptr && canMakeCoreContext(display, *configurations);
    }
    XCloseDisplay(display);
    return usable;
}
} // namespace Velmo::UI::Rendering
