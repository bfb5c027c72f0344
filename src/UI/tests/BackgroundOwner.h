// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The owner a main editor is to the animated background: a component that owns the OpenGL
// context and forwards its three hooks with a tempo and a level. The tests and the benchmark
// drive frames through it and read them back.

#include "Core/Log.h"
#include "UI/Rendering/AnimatedBackground.h"
#include "GlxProbe.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace UiTesting
{
using Velmo::UI::Rendering::AnimatedBackground;

// Lines written to the log while alive.
class CapturedLog
{
public:
    CapturedLog() : m_previous(Velmo::Core::logStream) { Velmo::Core::logStream = &m_lines; }
    ~CapturedLog() { Velmo::Core::logStream = m_previous; }

    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string text() const { return m_lines.str(); }

private:
    std::ostream* m_previous;
    std::ostringstream m_lines;
};

// A frame as glReadPixels gave it: RGBA, rows from the bottom.
struct FramePixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool isEmpty() const { return rgba.empty(); }

    // x from the left, y from the top, as on the screen.
    juce::Colour at(int x, int y) const
    {
        const auto* p = &rgba[static_cast<std::size_t>(((height - 1 - y) * width + x) * 4)];
        return juce::Colour(p[0], p[1], p[2], p[3]);
    }

    juce::Image toImage() const
    {
        juce::Image image(juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.setPixelColour(x, y, at(x, y).withAlpha(1.0f));
        return image;
    }
};

class BackgroundOwner : public juce::Component, public juce::OpenGLRenderer
{
public:
    explicit BackgroundOwner(AnimatedBackground::Clock clock = {}, std::optional<std::uint32_t> seed = 1234u)
        : background(std::move(clock), seed)
    {
        background.setLevelSource([this] { return level(); });
        background.onPictureOnly = [this]
        {
            ++m_pictureOnly;
            context.detach();
            repaint();
        };
    }

    ~BackgroundOwner() override
    {
        background.detach();
        context.detach();
    }

    bool attach() { return background.attachTo(context, *this, *this); }
    void detach() { background.detach(); }

    // Attaches the context without the background's help, on the version given: what a context
    // falls back to where it cannot have the one asked for.
    void attachOwnContext(juce::OpenGLContext::OpenGLVersion version)
    {
        context.setPixelFormat(AnimatedBackground::pixelFormat());
        context.setOpenGLVersionRequired(version);
        context.setRenderer(this);
        context.setContinuousRepainting(false);
        context.attachTo(*this);
    }

    // Frames the background has drawn, contexts made and closed, hooks called without this
    // owner's context current, and how often the background handed back to the picture.
    int frames() const { return m_frames.load(); }
    int created() const { return m_created.load(); }
    int closed() const { return m_closed.load(); }
    int callsOffContext() const { return m_offContext.load(); }
    int pictureOnlyCalls() const { return m_pictureOnly.load(); }

    // Asks for count frames, one after the other, running the message loop meanwhile; false
    // when one did not come within about five seconds.
    bool drawFrames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto target = m_frames.load() + 1;
            context.triggerRepaint();
            for (int turn = 0; turn < 5000 && m_frames.load() < target; ++turn)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            if (m_frames.load() < target)
                return false;
        }
        return true;
    }

    // The next frame begun after this call, as the background drew it, before the framework
    // paints components over it; empty when none came.
    FramePixels readNextFrame()
    {
        m_readRequested.store(true);
        for (int turn = 0; turn < 5000 && m_readRequested.load(); ++turn)
        {
            if (turn % 50 == 0)
                context.triggerRepaint();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
        const std::scoped_lock lock(m_mutex);
        return m_readRequested.load() ? FramePixels{} : m_lastRead;
    }

    // Runs job on the context's thread with the context current, and waits for it.
    void onGlThread(const std::function<void()>& job)
    {
        context.executeOnGLThread([&job](juce::OpenGLContext&) { job(); }, true);
    }

    // Run on the context's thread just before and after the background's own hooks.
    std::function<void()> beforeCreated;
    std::function<void()> afterCreated;
    std::function<void()> beforeClosing;
    std::function<void()> afterClosing;

    void newOpenGLContextCreated() override
    {
        noteContext();
        if (beforeCreated)
            beforeCreated();
        inBackground.store(true);
        background.contextCreated();
        inBackground.store(false);
        if (afterCreated)
            afterCreated();
        ++m_created;
    }

    void renderOpenGL() override
    {
        noteContext();
        // Only a frame begun after the request shows what was set before it.
        const auto read = m_readRequested.load();
        inBackground.store(true);
        background.renderFrame(tempo(), level());
        inBackground.store(false);
        if (read)
        {
            readPixels();
            m_readRequested.store(false);
        }
        ++m_frames;
    }

    void openGLContextClosing() override
    {
        noteContext();
        if (beforeClosing)
            beforeClosing();
        inBackground.store(true);
        background.contextClosing();
        inBackground.store(false);
        if (afterClosing)
            afterClosing();
        ++m_closed;
    }

    // While nothing is attached the owner shows the picture itself.
    void paint(juce::Graphics& g) override
    {
        if (!background.isAttached())
            background.paintPicture(g, getLocalBounds().toFloat());
    }

    AnimatedBackground background;
    juce::OpenGLContext context;
    // Read on the context's thread at every frame.
    std::function<double()> tempo = [] { return 120.0; };
    std::function<float()> level = [] { return 0.0f; };
    // Set while a hook runs the background's own code, so that a check can tell its OpenGL calls
    // from the framework's.
    std::atomic<bool> inBackground{false};

private:
    void noteContext()
    {
        if (juce::OpenGLContext::getCurrentContext() != &context)
            ++m_offContext;
    }

    void readPixels()
    {
        using namespace juce::gl;
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        FramePixels frame;
        frame.width = viewport[2];
        frame.height = viewport[3];
        frame.rgba.resize(static_cast<std::size_t>(frame.width * frame.height * 4));
        GLint alignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        const std::scoped_lock lock(m_mutex);
        m_lastRead = std::move(frame);
    }

    std::atomic<int> m_frames{0};
    std::atomic<int> m_created{0};
    std::atomic<int> m_closed{0};
    std::atomic<int> m_offContext{0};
    std::atomic<int> m_pictureOnly{0};
    std::atomic<bool> m_readRequested{false};
    std::mutex m_mutex;
    FramePixels m_lastRead;
};

// A settable clock for the background: nanoseconds that move only when told.
class ManualClock
{
public:
    AnimatedBackground::Clock function()
    {
        return [this] { return m_now.load(); };
    }
    void advanceMilliseconds(int ms) { m_now.fetch_add(static_cast<std::int64_t>(ms) * 1'000'000); }

private:
    std::atomic<std::int64_t> m_now{1'000'000'000};
};
} // namespace UiTesting
