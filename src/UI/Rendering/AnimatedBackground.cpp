// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/AnimatedBackground.h"

#include "Core/Log.h"
#include "UI/Rendering/DisplayCheck.h"
#include "UI/Rendering/GlState.h"
#include "UI/Rendering/PngDecoder.h"
#include "UI/Style/Artwork.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>

namespace Velmo::UI::Rendering
{
using namespace juce::gl;

namespace
{
constexpr std::string_view k_pictureA = "background_png";
constexpr std::string_view k_pictureB = "background_visualiser_png";

// The pictures decoded once for every editor of the process, kept while one holds them: decoding
// them takes longer than making their textures.
std::shared_ptr<const DecodedImage> decodedPicture(std::string_view resourceName)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<const DecodedImage>, std::less<>> decoded;
    const std::scoped_lock lock(mutex);
    auto& slot = decoded[std::string(resourceName)];
    if (auto picture = slot.lock())
        return picture;
    const auto* file = Style::Artwork::find(resourceName);
    if (file == nullptr)
        return nullptr;
    auto picture = std::make_shared<const DecodedImage>(decodePng(file->data(), static_cast<int>(file->size()), true));
    slot = picture;
    return picture;
}

std::unique_ptr<Texture> pictureTexture(const std::shared_ptr<const DecodedImage>& picture)
{
    if (picture == nullptr || !picture->isValid())
        return nullptr;
    // At the canvas's own scale each pixel samples between four texels and averages them, as a
    // half-size level would, and as the framework samples the images it draws. Smaller levels
    // would cost more than the picture itself on a software renderer, for every context made.
    return std::make_unique<Texture>(*picture, TextureWrap::ClampToEdge, TextureFilter::Linear, false);
}

struct GlVersion
{
    int major = 0;
    int minor = 0;
    std::string text;
};

// From the version string, which every context has ("4.5 (Core Profile) Mesa 22.3.6").
GlVersion currentGlVersion()
{
    GlVersion version;
    if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION)))
    {
        version.text = text;
        const juce::String string(text);
        version.major = string.upToFirstOccurrenceOf(".", false, false).getIntValue();
        version.minor = string.fromFirstOccurrenceOf(".", false, false).getIntValue();
    }
    return version;
}

std::string currentGlRenderer()
{
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return text != nullptr ? std::string(text) : std::string();
}

std::string softwareRefusal(const std::string& renderer)
{
    return "The OpenGL renderer \"" + renderer +
           "\" draws on the CPU: the picture stands in for the animated background (VELMO_FORCE_ANIMATION=1 "
           "draws it all the same)";
}
} // namespace

AnimatedBackground::AnimatedBackground(Clock clock, std::optional<std::uint32_t> seed)
    : m_clock(clock ? std::move(clock) : Clock(&Renderer::steadyNanoseconds)),
      m_seed(seed),
      m_animationForced(isAnimationForced())
{
}

AnimatedBackground::~AnimatedBackground()
{
    detach();
}

juce::OpenGLPixelFormat AnimatedBackground::pixelFormat()
{
    juce::OpenGLPixelFormat format(8, 8, 16, 8);
    format.multisamplingLevel = 4;
    return format;
}

bool AnimatedBackground::attachTo(juce::OpenGLContext& context, juce::Component& target, juce::OpenGLRenderer& hooks)
{
    detach();
    if (!m_animationForced && !displayOffersDirectRendering())
    {
        Core::LogLine() << "The display offers no direct rendering (neither DRI3, DRI2 nor NV-GLX), so its OpenGL "
                           "would draw on the CPU: the picture stands in for the animated background "
                           "(VELMO_FORCE_ANIMATION=1 draws it all the same)";
        return false;
    }
    const auto format = pixelFormat();
    const auto offered = probeDisplayOpenGL(format, true);
    if (!offered.coreProfile)
    {
        Core::LogLine() << "The display offers no OpenGL 4.3 core profile context: the picture stands in for the "
                           "animated background";
        return false;
    }
    // Asked of the probe's context, so that no context of the framework's is made only to go.
    if (isSoftwareRasteriser(offered.renderer) && !m_animationForced)
    {
        Core::LogLine() << softwareRefusal(offered.renderer).c_str();
        return false;
    }
    m_refused.store(false);
    m_moving.store(false);
    m_frameRequested.store(true);
    context.setPixelFormat(format);
    context.setOpenGLVersionRequired(juce::OpenGLContext::openGL4_3);
    context.setMultisamplingEnabled(true);
    context.setComponentPaintingEnabled(true);
    context.setRenderer(&hooks);
    // Frames come from the timer while something moves: a continuously repainting context would
    // render flat out where the display has no vertical blank, on the one render thread every
    // editor shares, and would draw the same frame over and over at rest.
    context.setContinuousRepainting(false);
    context.attachTo(target);
    m_context = &context;
    m_attached.store(true);
    const auto frameRate = std::max(m_settings.frameRate, 1.0f);
    // Rounded up, so that no frame comes before a tick of the same rate is due.
    startTimer(juce::jlimit(1, 1000, static_cast<int>(std::ceil(1000.0f / frameRate))));
    return true;
}

void AnimatedBackground::detach()
{
    stopTimer();
    cancelPendingUpdate();
    if (auto* context = std::exchange(m_context, nullptr))
        context->detach();
    m_attached.store(false);
}

void AnimatedBackground::paintPicture(juce::Graphics& g, juce::Rectangle<float> area) const
{
    g.drawImage(Style::Artwork::getImage(showsPictureB() ? k_pictureB : k_pictureA), area,
                juce::RectanglePlacement::stretchToFit);
}

void AnimatedBackground::contextCreated()
{
    if (!contextIsCurrent())
        return;
    m_renderer.reset();
    m_pictureA.reset();
    m_pictureB.reset();
    const auto version = currentGlVersion();
    // The framework falls back to a legacy context where it cannot have the core profile it
    // asked for; the shaders are written for 4.1.
    if (version.major < 4 || (version.major == 4 && version.minor < 1))
    {
        refuse("OpenGL " + version.text +
               " cannot draw the animated background, which needs 4.1 or later: the picture stands in for it");
        return;
    }
    // Where the display's probe could not ask, or for a context its owner attached itself.
    if (const auto renderer = currentGlRenderer(); isSoftwareRasteriser(renderer) && !m_animationForced)
    {
        refuse(softwareRefusal(renderer));
        return;
    }
    auto renderer = std::make_unique<Renderer>(m_settings, m_clock, m_seed.value_or(std::random_device()()));
    if (!renderer->isReady())
    {
        renderer.reset();
        refuse("The animated background's programs do not build on OpenGL " + version.text +
               ": the picture stands in for it");
        return;
    }
    m_renderer = std::move(renderer);
    m_framesSinceCreated = 0;
}

const Texture* AnimatedBackground::picture(bool b)
{
    // Decoding and uploading a picture takes about as long as a hundred frames: each is made when
    // a frame first shows it, or, so that the first frame comes at once, in the frames after it.
    auto& decoded = b ? m_decodedB : m_decodedA;
    auto& texture = b ? m_pictureB : m_pictureA;
    if (texture == nullptr)
    {
        if (decoded == nullptr)
            decoded = decodedPicture(b ? k_pictureB : k_pictureA);
        texture = pictureTexture(decoded);
    }
    return texture.get();
}

void AnimatedBackground::renderFrame(double hostBpm, float outputLevel)
{
    if (!contextIsCurrent())
        return;
    ++m_framesDrawn;
    m_ticks.update(m_clock(), hostBpm, outputLevel, m_settings);
    juce::OpenGLHelpers::clear(juce::Colours::black);
    if (m_renderer == nullptr)
    {
        m_moving.store(false);
        return;
    }
    // The frame's size in pixels, as the framework set it for this frame (the canvas's transform
    // and the display's scale included).
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const auto width = viewport[2];
    const auto height = viewport[3];
    if (width <= 0 || height <= 0)
        return;
    // The animated frame clears over the picture, so the picture is drawn only without it.
    const auto animated = animates();
    if (animated)
        m_renderer->render(width, height);
    else if (const auto* shown = picture(m_showPictureB.load()))
        m_renderer->drawPicture(*shown);
    // One picture a frame, from the second on.
    if (m_framesSinceCreated < 3 && ++m_framesSinceCreated >= 2)
        picture(m_framesSinceCreated == 3);
    m_moving.store(m_framesSinceCreated < 3 || (animated && !m_renderer->isAtRest()));
}

void AnimatedBackground::contextClosing()
{
    if (!contextIsCurrent())
        return;
    m_pictureA.reset();
    m_pictureB.reset();
    m_renderer.reset();
}

GlNames AnimatedBackground::ownedNames() const
{
    GlNames names;
    if (m_renderer != nullptr)
        names = m_renderer->ownedNames();
    for (const auto* picture : {m_pictureA.get(), m_pictureB.get()})
        if (picture != nullptr)
            names.textures.push_back(picture->getId());
    return names;
}

void AnimatedBackground::refuse(const std::string& reason)
{
    Core::LogLine() << reason.c_str();
    m_refused.store(true);
    triggerAsyncUpdate();
}

void AnimatedBackground::handleAsyncUpdate()
{
    if (!m_refused.load())
        return;
    detach();
    if (onPictureOnly)
        onPictureOnly();
}

void AnimatedBackground::timerCallback()
{
    if (m_context == nullptr)
        return;
    // At rest only the level is read: the audio sounding again starts the frames, which drop
    // pucks once the ticks hear it.
    const auto audible = animates() && m_levelSource && FrameTicks::isAudible(m_levelSource());
    if (m_frameRequested.exchange(false) || m_moving.load() || audible)
        m_context->triggerRepaint();
}
} // namespace Velmo::UI::Rendering
