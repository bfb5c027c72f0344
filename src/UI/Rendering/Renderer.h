// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Rendering/Camera.h"
#include "UI/Rendering/Meshes.h"
#include "UI/Rendering/Program.h"
#include "UI/Rendering/PuckField.h"
#include "UI/Rendering/RendererSettings.h"
#include "UI/Rendering/Texture.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace Velmo::UI::Rendering
{
// Draws the animated frame on the OpenGL thread: the warm clear colour, the soft surround outside
// the central circle, the rows of pucks seen from an oblique orthographic camera, and a grain of
// noise over everything. Made when the context is created and destroyed before it closes, both
// with the context current.
class Renderer
{
public:
    using Settings = RendererSettings;
    using Shape = Rendering::Shape;
    using Tween = Rendering::Tween;
    // Nanoseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    static std::int64_t steadyNanoseconds();

    // Reads the settings at every frame; they must outlive the renderer.
    Renderer(Settings& settings, Clock clock, std::uint32_t seed);
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The three programs linked: the renderer can draw.
    bool isReady() const;

    // One frame at the given pixel size: the time since the last frame moves the pucks.
    void render(int width, int height);
    // A texture over the whole frame, as it is.
    void drawPicture(const Texture& picture) const;

    // The next frame would draw what the last one did: the camera in its place, no puck moving,
    // no drop due or asked for and no rebuild asked for. Only the settings' requests may change
    // that from another thread.
    bool isAtRest() const;

    PuckField& getField() { return m_field; }
    const PuckField& getField() const { return m_field; }
    const OrthoCamera& getCamera() const { return m_camera; }
    const glm::mat4& getViewProjection() const { return m_viewProjection; }
    // Where a puck's top centre sits in the world.
    glm::mat4 modelOf(const Shape& shape) const;
    const Circle& getDisc() const { return *m_disc; }
    const HollowCylinder& getCylinder() const { return *m_cylinder; }
    double getTotalTime() const { return m_totalTime; }
    float getLastFrameTime() const { return m_lastFrameTime; }
    GlNames ownedNames() const;

private:
    void buildMeshes(int segments);
    void drawBackgroundCircle(int width, int height) const;
    void drawShape(const Shape& shape, int stencilReference) const;
    void drawNoise(int width, int height) const;
    // A texture over the whole frame through the noise program.
    void drawOverFrame(const Texture& texture, glm::vec2 resolution, float scale, float transparency) const;

    Settings& m_settings;
    Clock m_clock;
    double m_totalTime = 0.0;
    std::int64_t m_lastFrameStart = 0;
    float m_lastFrameTime = 0.0f;
    int m_framesRendered = 0;
    float m_orbitAngle;
    glm::mat4 m_viewProjection{1.0f};
    OrthoCamera m_camera;
    PuckField m_field;
    std::unique_ptr<Rectangle> m_quad;
    int m_segments = 0;
    std::unique_ptr<HollowCylinder> m_cylinder;
    std::unique_ptr<Circle> m_disc;
    std::unique_ptr<Program> m_flatColour;
    std::unique_ptr<Program> m_noise;
    std::unique_ptr<Program> m_softCircle;
    std::unique_ptr<Texture> m_noiseTexture;
};
} // namespace Velmo::UI::Rendering
