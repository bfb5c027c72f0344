// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Rendering/FrameTicks.h"
#include "UI/Rendering/Renderer.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Velmo::UI::Rendering
{
struct DecodedImage;

// The frame behind the editor: picture A or B, or, with shapes and visualiser on, the animated
// frame at the host's tempo and level. It owns the renderer's settings, the renderer, the ticks
// that follow the music and the pictures as textures; the editor owns the OpenGL context and
// forwards its three hooks here. Where the display cannot run OpenGL, or draws every pixel on the
// CPU (unless VELMO_FORCE_ANIMATION=1), nothing is attached, and where the context cannot draw
// the animation the background detaches itself; in both cases the owner paints the picture
// (paintPicture).
//
// Frames are drawn only while something moves: a timer on the message thread asks for one at the
// frame rate while the pucks move or the audio sounds, and otherwise only reads the level. What
// the owner's components repaint is drawn by the framework's own frames.
class AnimatedBackground : private juce::AsyncUpdater, private juce::Timer
{
public:
    using Clock = Renderer::Clock;

    // The clock and seed are for tests; by default the steady clock and a random seed.
    explicit AnimatedBackground(Clock clock = {}, std::optional<std::uint32_t> seed = {});
    ~AnimatedBackground() override;

    AnimatedBackground(const AnimatedBackground&) = delete;
    AnimatedBackground& operator=(const AnimatedBackground&) = delete;

    // 8-bit colour and alpha, 16-bit depth, 8-bit stencil, 4x multisampling.
    static juce::OpenGLPixelFormat pixelFormat();

    // Only the context's thread touches the settings while it is attached (their two requests
    // excepted).
    Renderer::Settings& getSettings() { return m_settings; }

    // Message thread. Attaches the context (not attached yet) to target with the background's
    // pixel format on an OpenGL 4.3 core profile and hooks as its renderer. False, attaching
    // nothing, where the display cannot run OpenGL or its renderer is a software rasteriser.
    bool attachTo(juce::OpenGLContext& context, juce::Component& target, juce::OpenGLRenderer& hooks);
    // Message thread, before attaching: the instrument's output level, which the timer reads to
    // start frames again when the audio sounds after a rest.
    void setLevelSource(std::function<float()> level) { m_levelSource = std::move(level); }
    // Message thread. Detaches the context, which closes the frame on this thread.
    void detach();
    bool isAttached() const { return m_attached.load(); }
    // Called on the message thread when the context cannot draw the animation, once the
    // background has detached a context it attached; an owner that attached its context itself
    // detaches it here.
    std::function<void()> onPictureOnly;
    // The picture the flags choose, for the owner to paint while nothing is attached.
    void paintPicture(juce::Graphics& g, juce::Rectangle<float> area) const;

    // Any thread; the next frame shows the change. Pucks are drawn while both the shapes and the
    // visualiser are on; otherwise picture B when chosen, else A.
    void setShapesOn(bool on) { setFlag(m_shapesOn, on); }
    void setVisualiserOn(bool on) { setFlag(m_visualiserOn, on); }
    void setShowPictureB(bool on) { setFlag(m_showPictureB, on); }
    bool areShapesOn() const { return m_shapesOn.load(); }
    bool isVisualiserOn() const { return m_visualiserOn.load(); }
    bool showsPictureB() const { return m_showPictureB.load(); }

    // The owner's OpenGL hooks, forwarded as the framework calls them, with the context current.
    void contextCreated();
    // Once per frame, with the host's tempo and the instrument's output level.
    void renderFrame(double hostBpm, float outputLevel);
    void contextClosing();

    // With the context current only: what the frame holds.
    Renderer* getRenderer() { return m_renderer.get(); }
    const FrameTicks& getTicks() const { return m_ticks; }
    GlNames ownedNames() const;
    // The context could not draw the animation (until the next attach).
    bool wasRefused() const { return m_refused.load(); }
    // Any thread: frames drawn since the background was made.
    int framesDrawn() const { return m_framesDrawn.load(); }
    // Any thread: the last frame asked for the next (the first frames, pucks moving, the audio
    // active).
    bool isMoving() const { return m_moving.load(); }

private:
    void refuse(const std::string& reason);
    // A flag that changed asks for a frame to show it.
    void setFlag(std::atomic<bool>& flag, bool on)
    {
        if (flag.exchange(on) != on)
            m_frameRequested.store(true);
    }
    bool animates() const { return m_shapesOn.load() && m_visualiserOn.load(); }
    // Context's thread: the picture's texture, made when first asked for.
    const Texture* picture(bool b);
    void handleAsyncUpdate() override;
    void timerCallback() override;

    Clock m_clock;
    std::optional<std::uint32_t> m_seed;
    Renderer::Settings m_settings;
    FrameTicks m_ticks;
    std::unique_ptr<Renderer> m_renderer;
    std::shared_ptr<const DecodedImage> m_decodedA;
    std::shared_ptr<const DecodedImage> m_decodedB;
    std::unique_ptr<Texture> m_pictureA;
    std::unique_ptr<Texture> m_pictureB;
    int m_framesSinceCreated = 0;
    std::atomic<bool> m_shapesOn{true};
    std::atomic<bool> m_visualiserOn{true};
    std::atomic<bool> m_showPictureB{true};
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_attached{false};
    std::atomic<bool> m_frameRequested{false};
    std::atomic<bool> m_moving{false};
    std::atomic<int> m_framesDrawn{0};
    // Read once, on the thread that makes the background.
    const bool m_animationForced;
    std::function<float()> m_levelSource;
    juce::OpenGLContext* m_context = nullptr;
};
} // namespace Velmo::UI::Rendering
