// SPDX-License-Identifier: GPL-3.0-or-later
#include "GlxProbe.h"
#include "UI/Rendering/ShaderSources.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
namespace Shaders = Velmo::UI::Rendering::ShaderSources;

// The background's programs and what the renderer sets on each by name.
struct ProgramCase
{
    // Serves only to tell the programs apart in failure messages.
    const char* name;
    std::string_view fragment;
    // Looked up by exact name after linking. A uniform that is declared but never used may be
    // dropped by the GLSL compiler and is then reported missing as well.
    std::vector<const char*> uniforms;
    // Decides which location is expected for the texture coordinate: 2 when it is read, -1 when it
    // is not.
    bool readsTexCoord;
};

// Builds a fresh list at each call. The renderer walks it on the render thread and the test counts
// it on its own, so neither shares anything with the other.
std::vector<ProgramCase> programCases()
{
    return {
        {"flat colour", Shaders::k_flatColourFragment, {"uViewProjection", "uModel", "uColor", "uTransparency"}, false},
        {"noise",
         Shaders::k_noiseFragment,
         {"uViewProjection", "uModel", "uNoiseTexture", "uResolution", "uScale", "uTransparency"},
         true},
        {"soft circle",
         Shaders::k_softCircleFragment,
         {"uViewProjection", "uModel", "uAspectRatio", "uTransparency", "uRadius", "uEdgeFalloff", "uColor"},
         true},
    };
}

// Works on the source text alone and needs no OpenGL context, so it still checks the sources where
// the compile test below has to skip.
TEST(Shaders, EverySourceIsEmbeddedForItsGlslVersion)
{
    const struct
    {
        std::string_view name;
        // The line break belongs to the match: "#version 410" followed directly by it does not fit
        // a line ending in "core", so the two kinds cannot be mistaken for each other.
        const char* versionLine;
    } cases[] = {
        {Shaders::k_sharedVertex, "#version 410\n"},
        {Shaders::k_flatColourFragment, "#version 410 core\n"},
        {Shaders::k_noiseFragment, "#version 410 core\n"},
        {Shaders::k_softCircleFragment, "#version 410 core\n"},
    };
    for (const auto& c : cases)
    {
        const auto source = Shaders::get(c.name);
        ASSERT_TRUE(source.isNotEmpty()) << c.name;
        // Only comments may come before the version line.
        const auto beforeVersion = source.upToFirstOccurrenceOf("#version", false, false);
        // If there is no version line at all, the text before it is the whole source, and the
        // first line of real code fails here.
        for (const auto& line : juce::StringArray::fromLines(beforeVersion))
            EXPECT_TRUE(line.trim().isEmpty() || line.trim().startsWith("//")) << c.name << ": " << line;
        EXPECT_TRUE(source.contains(c.versionLine)) << c.name;
        EXPECT_TRUE(source.contains("VertexData")) << c.name;
    }
    // An unknown name gives an empty string and no error, which is why the loop above tests for
    // emptiness first.
    EXPECT_TRUE(Shaders::get("no_such_shader_glsl").isEmpty());
}

// Compiles and links the three programs on the context's own thread as soon as it exists.
class CompilingRenderer : public juce::OpenGLRenderer
{
public:
    // Plain values copied out of the program object, which is gone by the time the test looks at
    // them. The locations start at -1, the value OpenGL returns for a name it does not find, so
    // they keep it when linking fails.
    struct Outcome
    {
        std::string program;
        bool readsTexCoord = false;
        bool vertexCompiled = false;
        bool fragmentCompiled = false;
        bool linked = false;
        std::string log;
        std::vector<std::string> missingUniforms;
        int positionLocation = -1;
        int texCoordLocation = -1;
    };

    // Keeps a reference, so the context has to be created before the renderer and outlive it.
    explicit CompilingRenderer(juce::OpenGLContext& context) : m_context(context) {}

    // Called by the framework on the render thread with the context active, which the OpenGL calls
    // need. Results are gathered in a local list and stored under the lock at the end, and the
    // done flag is set last. Whoever sees the flag therefore finds the full list and the version.
    // No expectations are made here; the test's own thread makes them later.
    void newOpenGLContextCreated() override
    {
        using namespace juce::gl;
        std::vector<Outcome> outcomes;
        for (const auto& c : programCases())
        {
            Outcome outcome;
            outcome.program = c.name;
            outcome.readsTexCoord = c.readsTexCoord;
            juce::OpenGLShaderProgram program(m_context);
            // The error text belongs to the latest step, so each failure is added to the log
            // before the next step can replace it. A failed vertex shader does not stop the
            // fragment shader from being tried, so one run reports both.
            outcome.vertexCompiled = program.addVertexShader(Shaders::get(Shaders::k_sharedVertex));
            if (!outcome.vertexCompiled)
                outcome.log += program.getLastError().toStdString();
            outcome.fragmentCompiled = program.addFragmentShader(Shaders::get(c.fragment));
            if (!outcome.fragmentCompiled)
                outcome.log += program.getLastError().toStdString();
            // Linking is tried only with both stages compiled. Otherwise linked stays false and
            // the log keeps just the compile errors.
            outcome.linked = outcome.vertexCompiled && outcome.fragmentCompiled && program.link();
            if (outcome.vertexCompiled && outcome.fragmentCompiled && !outcome.linked)
                outcome.log += program.getLastError().toStdString();
            if (outcome.linked)
            {
                // Locations exist only in a linked program; asking an unlinked one is an OpenGL
                // error.
                for (const auto* uniform : c.uniforms)
                    if (glGetUniformLocation(program.getProgramID(), uniform) < 0)
                        outcome.missingUniforms.emplace_back(uniform);
                outcome.positionLocation = glGetAttribLocation(program.getProgramID(), "aPosition");
                outcome.texCoordLocation = glGetAttribLocation(program.getProgramID(), "aTexCoord");
            }
            outcomes.push_back(std::move(outcome));
        }
        const std::scoped_lock lock(m_mutex);
        m_version = juce::String(reinterpret_cast<const char*>(glGetString(GL_VERSION))).toStdString();
        m_outcomes = std::move(outcomes);
        m_done = true;
    }

    // The interface demands it, but there is nothing to draw: all the work happens when the
    // context is created.
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    bool done() const { return m_done; }

    std::vector<Outcome> outcomes() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_outcomes;
    }

    std::string version() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_version;
    }

private:
    juce::OpenGLContext& m_context;
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<Outcome> m_outcomes;
    std::string m_version;
    // Polled by the waiting test without taking the lock, hence atomic.
    std::atomic<bool> m_done{false};
};

TEST(Shaders, EveryProgramCompilesAndLinksOnTheEditorsContextVersion)
{
    // Without GLX the framework's render thread crashes on the missing context instead of giving up.
    if (!UiTesting::displayOffersGlx())
        GTEST_SKIP() << "the display has no GLX, so no OpenGL context can be made and the shaders were not compiled";
    juce::Component canvas;
    canvas.setSize(64, 64);
    UiTesting::TestWindow window(canvas, 120, 120);
    juce::OpenGLContext context;
    CompilingRenderer renderer(context);
    // Version, renderer and repaint mode have to be set before attaching, as attaching starts the
    // creation of the context. A 4.3 context also accepts the sources' GLSL 4.10.
    context.setOpenGLVersionRequired(juce::OpenGLContext::openGL4_3);
    context.setRenderer(&renderer);
    context.setContinuousRepainting(false);
    context.attachTo(canvas);
    // The software renderer takes a while to start; a display without GLX never makes a context.
    for (int turn = 0; turn < 1000 && !renderer.done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    // Reached when the renderer is done or after 1000 turns of 10 ms, about ten seconds. Detaching
    // ends the render thread before the first early return below, so neither a skip nor a failed
    // assertion leaves it working on local objects.
    context.detach();
    if (!renderer.done())
        GTEST_SKIP() << "no OpenGL 4.3 core context could be made on this display, so the shaders were not compiled";

    std::cout << "compiled on " << renderer.version() << "\n";
    const auto outcomes = renderer.outcomes();
    // The loop below judges only what is in the list, so a program without an outcome would
    // otherwise go unnoticed.
    ASSERT_EQ(outcomes.size(), programCases().size());
    for (const auto& outcome : outcomes)
    {
        // One broken shader fails several of these checks, as linking and the position's location
        // depend on it; the first message shows the cause.
        EXPECT_TRUE(outcome.vertexCompiled) << outcome.program << ": " << outcome.log;
        EXPECT_TRUE(outcome.fragmentCompiled) << outcome.program << ": " << outcome.log;
        EXPECT_TRUE(outcome.linked) << outcome.program << ": " << outcome.log;
        for (const auto& uniform : outcome.missingUniforms)
            ADD_FAILURE() << outcome.program << " lacks the uniform " << uniform;
        // The meshes feed position and texture coordinate at these locations; a program that never
        // reads the coordinate has it optimised away.
        EXPECT_EQ(outcome.positionLocation, 0) << outcome.program;
        EXPECT_EQ(outcome.texCoordLocation, outcome.readsTexCoord ? 2 : -1) << outcome.program;
    }
}
} // namespace
