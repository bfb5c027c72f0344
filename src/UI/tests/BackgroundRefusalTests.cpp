// SPDX-License-Identifier: GPL-3.0-or-later
// Where the animated background cannot run, the owner shows the picture. Each case needs a process
// of its own (the test command runs them with VELMO_BACKGROUND_REFUSAL set and the display or
// driver changed); elsewhere they are skipped.
#include "BackgroundOwner.h"
#include "UiTestSupport.h"

#include "Core/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
using namespace UiTesting;

bool runsAs(const char* refusal)
{
    const auto* set = std::getenv("VELMO_BACKGROUND_REFUSAL");
    return set != nullptr && std::string(set) == refusal;
}

int linesOf(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The owner as painted on its own: the picture, not an empty or black canvas.
void expectThePicture(BackgroundOwner& owner, const juce::String& screenshot)
{
    saveScreenshot(owner, screenshot);
    const auto image = owner.createComponentSnapshot(owner.getLocalBounds(), true, 1.0f);
    const auto centre = image.getPixelAt(image.getWidth() / 2, image.getHeight() / 2);
    EXPECT_GT(centre.getAlpha(), 250);
    EXPECT_GT(centre.getBrightness(), 0.5f) << centre.toDisplayString(true);
}

BackgroundOwner& sized(BackgroundOwner& owner)
{
    owner.setSize(240, 160);
    return owner;
}

// An owner on a small window, with the lines the background writes meanwhile.
struct RefusalRig
{
    RefusalRig() : window(sized(owner), 280, 200) {}

    CapturedLog log;
    BackgroundOwner owner;
    TestWindow window;
};

// The check says no: nothing is attached, one line says why (returned), and the owner paints the
// picture.
std::string expectNothingAttached(const juce::String& screenshot)
{
    RefusalRig rig;
    EXPECT_FALSE(rig.owner.attach());
    EXPECT_FALSE(rig.owner.background.isAttached());
    EXPECT_EQ(rig.owner.context.getTargetComponent(), nullptr);
    pump();
    EXPECT_EQ(rig.owner.created(), 0);
    EXPECT_EQ(linesOf(rig.log.text()), 1) << rig.log.text();
    expectThePicture(rig.owner, screenshot);
    return rig.log.text();
}

// MESA_GL_VERSION_OVERRIDE=3.3: no core profile can be had. Asking the framework for one would
// raise an X error that ends a process without an X error handler, so nothing is attached.
TEST(BackgroundRefusal, LegacyContextOnlyAttachesNothing)
{
    if (!runsAs("legacy"))
        GTEST_SKIP() << "runs as the test velmo_ui_background_on_legacy_context";
    EXPECT_FALSE(displayOffersGlx());
    expectNothingAttached("background-refused-legacy-display");
}

// A context that falls back to OpenGL 3.3 compatibility, where the shaders need not compile: no
// renderer, one line, and the owner, told on the message thread, detaches.
TEST(BackgroundRefusal, LegacyContextMakesNoRendererAndTheOwnerDetaches)
{
    if (!runsAs("legacy"))
        GTEST_SKIP() << "runs as the test velmo_ui_background_on_legacy_context";
    RefusalRig rig;
    auto& owner = rig.owner;
    std::atomic<bool> rendererMade{false};
    owner.afterCreated = [&] { rendererMade = owner.background.getRenderer() != nullptr; };
    owner.attachOwnContext(juce::OpenGLContext::defaultGLVersion);
    for (int turn = 0; turn < 1000 && owner.pictureOnlyCalls() == 0; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);

    EXPECT_EQ(owner.pictureOnlyCalls(), 1);
    EXPECT_EQ(owner.created(), 1);
    EXPECT_EQ(owner.closed(), 1) << "the owner detached";
    EXPECT_FALSE(rendererMade.load());
    EXPECT_TRUE(owner.background.wasRefused());
    EXPECT_FALSE(owner.context.isAttached());
    EXPECT_EQ(linesOf(rig.log.text()), 1) << rig.log.text();
    EXPECT_NE(rig.log.text().find("OpenGL 3.3"), std::string::npos) << rig.log.text();
    expectThePicture(owner, "background-refused-legacy-context");
}

// The OpenGL driver's libraries this process has loaded (Mesa's drivers and the LLVM they build on).
bool anOpenGLDriverIsLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("_dri.so") != std::string::npos || line.find("libLLVM") != std::string::npos)
            return true;
    return false;
}

// VELMO_BACKGROUND_REFUSAL=software, without VELMO_FORCE_ANIMATION, on Xvfb, whose GLX is Mesa's
// llvmpipe: the server offers no direct rendering, so nothing is attached and no driver is loaded
// only to learn its name.
TEST(BackgroundRefusal, SoftwareRendererAttachesNothing)
{
    if (!runsAs("software"))
        GTEST_SKIP() << "runs as the test velmo_ui_background_on_software_renderer";
    ASSERT_FALSE(isAnimationForced());
    ASSERT_FALSE(anOpenGLDriverIsLoaded()) << "a test before this one asked GLX";
    const auto line = expectNothingAttached("background-refused-software-renderer");
    EXPECT_FALSE(anOpenGLDriverIsLoaded());
    EXPECT_NE(line.find("no direct rendering"), std::string::npos) << line;
    EXPECT_NE(line.find("VELMO_FORCE_ANIMATION=1"), std::string::npos) << line;
    // The case is the one meant: GLX is there and draws on the CPU.
    EXPECT_FALSE(Velmo::UI::Rendering::displayOffersDirectRendering());
    EXPECT_TRUE(displayOffersGlx());
    EXPECT_TRUE(displayDrawsOnTheCpu()) << displayRenderer();
}

// A context its owner attached itself on the software renderer: the background asks it, makes no
// renderer, and the owner, told on the message thread, detaches while the framework's render
// thread may still be drawing a frame; the frames meanwhile are only cleared.
TEST(BackgroundRefusal, SoftwareRendererContextMakesNoRendererAndTheOwnerDetaches)
{
    if (!runsAs("software"))
        GTEST_SKIP() << "runs as the test velmo_ui_background_on_software_renderer";
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        RefusalRig rig;
        auto& owner = rig.owner;
        std::atomic<bool> rendererMade{false};
        owner.afterCreated = [&] { rendererMade = owner.background.getRenderer() != nullptr; };
        owner.attachOwnContext(juce::OpenGLContext::openGL4_3);
        for (int turn = 0; turn < 1000 && owner.pictureOnlyCalls() == 0; ++turn)
        {
            owner.context.triggerRepaint();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
        EXPECT_EQ(owner.pictureOnlyCalls(), 1);
        EXPECT_EQ(owner.created(), 1);
        EXPECT_EQ(owner.closed(), 1) << "the owner detached";
        EXPECT_EQ(owner.callsOffContext(), 0);
        EXPECT_FALSE(rendererMade.load());
        EXPECT_TRUE(owner.background.wasRefused());
        EXPECT_FALSE(owner.context.isAttached());
        EXPECT_EQ(linesOf(rig.log.text()), 1) << rig.log.text();
        EXPECT_NE(rig.log.text().find("llvmpipe"), std::string::npos) << rig.log.text();
        if (round == 0)
            expectThePicture(owner, "background-refused-software-context");
    }
}

// Xvfb -extension GLX: attaching a context would crash the framework's render thread.
TEST(BackgroundRefusal, DisplayWithoutGlxAttachesNothing)
{
    if (!runsAs("noglx"))
        GTEST_SKIP() << "runs as the test velmo_ui_background_without_glx";
    EXPECT_FALSE(displayOffersGlx());
    expectNothingAttached("background-refused-without-glx");
}

TEST(BackgroundRefusal, TheRenderersThatDrawOnTheCpuAreKnownByName)
{
    using Velmo::UI::Rendering::isSoftwareRasteriser;
    const struct
    {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Google SwiftShader", true},
        {"SwiftShader Device (Subzero)", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSoftwareRasteriser(c.renderer), c.software) << c.renderer;
}
} // namespace
