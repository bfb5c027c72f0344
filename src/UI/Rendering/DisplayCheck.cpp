// SPDX-License-Identifier: GPL-3.0-or-later
// Xlib and GLX on their own, kept out of unity batches: their headers define None, Bool, Status
// and more.
#include "UI/Rendering/DisplayCheck.h"

// The framework's OpenGL header first, as its own sources do: it stands in for gl.h.
#include <juce_opengl/juce_opengl.h>

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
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

using GetString = const unsigned char* (*)(unsigned int);

// The renderer of a context made current without a window, as OpenGL 3.0 and later allow where
// the driver supports it; whatever context this thread had is current again afterwards.
std::string rendererOf(Display* display, GLXContext context)
{
    const auto getString =
        reinterpret_cast<GetString>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glGetString")));
    if (getString == nullptr)
        return {};
    auto* previousDisplay = glXGetCurrentDisplay();
    const auto previousContext = glXGetCurrentContext();
    const auto previousDraw = glXGetCurrentDrawable();
    const auto previousRead = glXGetCurrentReadDrawable();
    std::string renderer;
    if (glXMakeContextCurrent(display, None, None, context) == True)
    {
        if (const auto* text = getString(juce::gl::GL_RENDERER))
            renderer = reinterpret_cast<const char*>(text);
        if (previousContext != nullptr && previousDisplay != nullptr)
            glXMakeContextCurrent(previousDisplay, previousDraw, previousRead, previousContext);
        else
            glXMakeContextCurrent(display, None, None, nullptr);
    }
    return renderer;
}

DisplayOpenGL probeCoreContext(Display* display, GLXFBConfig configuration)
{
    const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (create == nullptr)
        return {};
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
    DisplayOpenGL offered;
    offered.coreProfile = context != nullptr && g_trappedErrors == 0;
    if (offered.coreProfile)
    {
        offered.renderer = rendererOf(display, context);
        XSync(display, False);
        // A driver that cannot make it current without a window leaves the question to the
        // context the framework makes.
        if (g_trappedErrors != 0)
            offered.renderer.clear();
    }
    if (context != nullptr)
        glXDestroyContext(display, context);
    XSync(display, False);
    XSetErrorHandler(previous);
    return offered;
}
} // namespace

DisplayOpenGL probeDisplayOpenGL(const juce::OpenGLPixelFormat& format, bool multisampling)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    DisplayOpenGL offered;
    // Asking GLX anything of a display without the extension is not safe.
    if (XQueryExtension(display, "GLX", &opcode, &firstEvent, &firstError) != 0)
    {
        auto configurations = configurationsOf(display, format, true, multisampling);
        if (configurations == nullptr)
            configurations = configurationsOf(display, format, false, multisampling);
        if (configurations != nullptr)
            offered = probeCoreContext(display, *configurations);
    }
    XCloseDisplay(display);
    return offered;
}

bool displayCanRunOpenGL(const juce::OpenGLPixelFormat& format, bool multisampling)
{
    return probeDisplayOpenGL(format, multisampling).coreProfile;
}

bool displayOffersDirectRendering()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool offered = false;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
    {
        int opcode = 0;
        int firstEvent = 0;
        int firstError = 0;
        offered = offered || XQueryExtension(display, extension, &opcode, &firstEvent, &firstError) != 0;
    }
    XCloseDisplay(display);
    return offered;
}

bool isSoftwareRasteriser(std::string_view renderer)
{
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Mesa's classic swrast names itself "Software Rasterizer".
    static constexpr std::string_view names[] = {"llvmpipe", "softpipe", "swrast", "swiftshader",
                                                 "software rasterizer"};
    return std::any_of(std::begin(names), std::end(names),
                       [&lower](std::string_view name) { return lower.find(name) != std::string::npos; });
}

bool isAnimationForced()
{
    const auto* value = std::getenv("VELMO_FORCE_ANIMATION");
    return value != nullptr && std::string_view(value) == "1";
}
} // namespace Velmo::UI::Rendering
