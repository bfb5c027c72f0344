// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/Renderer.h"

#include "UI/Rendering/GlState.h"
#include "UI/Rendering/ShaderSources.h"
#include "UI/Style/Artwork.h"

#include <juce_opengl/juce_opengl.h>

#include <glm/ext/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace Velmo::UI::Rendering
{
using namespace juce::gl;

namespace
{
// Draws the whole scene: background circle, pucks and a noise layer, in that order, each over the
// last. The constructor needs a current OpenGL context, since it compiles the programs, builds the
// meshes and fills the texture. Each render measures the time since the previous one, moves the
// camera, advances the puck field by that time and draws the result. The depth and stencil tests
// are on only for the pucks, whose flat-colour program is set up once and shared by all of them.
// Frames that would show nothing new can be told by isAtRest.
constexpr int k_noiseSize = 256;
// An 8-bit stencil buffer holds 255 references besides the cleared 0.
constexpr int k_stencilReferences = 255;

// The Program constructor is done with the character pointers before this statement ends, so they
// need not outlive it.
std::unique_ptr<Program> makeProgram(std::string_view fragment)
{
    return std::make_unique<Program>(ShaderSources::get(ShaderSources::k_sharedVertex).toRawUTF8(),
                                     ShaderSources::get(fragment).toRawUTF8());
}

// The unit quad scaled to cover the frame, whatever the camera.
const glm::mat4 k_fullFrame = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
} // namespace

// A steady clock never runs backwards, so the time between two frames cannot be negative.
std::int64_t Renderer::steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Renderer::Renderer(Settings& settings, Clock clock, std::uint32_t seed)
    : m_settings(settings),
      m_clock(clock ? std::move(clock) : Clock(&Renderer::steadyNanoseconds)),
      m_orbitAngle(std::numbers::pi_v<float> / 4.0f),
      m_camera({0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, 1.0f),
      m_field(settings, seed)
{
    m_flatColour = makeProgram(ShaderSources::k_flatColourFragment);
    m_noise = makeProgram(ShaderSources::k_noiseFragment);
    m_softCircle = makeProgram(ShaderSources::k_softCircleFragment);
    // Taken after the programs are compiled, so that this time does not count towards the first
    // frame.
    m_lastFrameStart = m_clock();
    m_quad = std::make_unique<Rectangle>();
    buildMeshes(static_cast<int>(std::lround(m_settings.meshSegments)));
    m_noiseTexture =
        std::make_unique<Texture>(k_noiseSize, k_noiseSize, TextureKind::Flat, TextureChannels::Rgba,
                                  TextureDataType::UnsignedByte, TextureWrap::Repeat, TextureFilter::Linear, false, 0);
    if (const auto* noise = Style::Artwork::find("noise_texture_png"))
        m_noiseTexture->uploadFromMemory(static_cast<const unsigned char*>(noise->data()),
                                         static_cast<int>(noise->size()));
    m_field.regenerate();
}

Renderer::~Renderer() = default;

// One failed link is enough to stop both render and drawPicture.
bool Renderer::isReady() const
{
    return m_flatColour->isLinked() && m_noise->isLinked() && m_softCircle->isLinked();
}

bool Renderer::isAtRest() const
{
    // The first frame sees the camera as it was made, the second where it stays.
    const auto cameraPlaced = m_framesRendered >= 2;
    // Each term is something the next render would act on. The segments are rounded as they are
    // there, so 31.6 matches meshes built with 32.
    return cameraPlaced && !m_settings.audioActive && !m_settings.spawnRequest.load() &&
           !m_settings.regenerate.load() && static_cast<int>(std::lround(m_settings.meshSegments)) == m_segments &&
           m_field.isAtRest();
}

// Replacing the meshes deletes the old OpenGL objects, so the context must be current. The count
// is kept for render to compare.
void Renderer::buildMeshes(int segments)
{
    m_segments = segments;
    m_cylinder = std::make_unique<HollowCylinder>(segments, 0.5f, 1.0f);
    m_disc = std::make_unique<Circle>(segments, 0.5f);
}

// Puts a puck's top centre into the scene: x = 0.6 and y = 0.5 land on 0 before yOffset is taken
// off. The turn by -90 degrees about x makes the mesh's z axis point up along y, so drawShape
// moves along z to go up or down.
glm::mat4 Renderer::modelOf(const Shape& shape) const
{
    const auto& s = m_settings;
    const glm::vec3 place((shape.x - 0.6f) * s.xScale, (shape.y - 0.5f) * s.yScale - s.yOffset, 0.0f);
    return glm::rotate(glm::translate(glm::mat4(1.0f), place), -std::numbers::pi_v<float> / 2.0f,
                       glm::vec3(1.0f, 0.0f, 0.0f));
}

void Renderer::render(int width, int height)
{
    if (!isReady() || !contextIsCurrent())
        return;
    const auto now = m_clock();
    // Integer division gives whole milliseconds: 16,700,000 ns counts as 16.
    const auto dt = (now - m_lastFrameStart) / 1'000'000;
    m_totalTime += static_cast<double>(dt);
    m_lastFrameStart = now;
    m_lastFrameTime = static_cast<float>(dt);
    // Stops at 2, the most that isAtRest asks for.
    if (m_framesRendered < 2)
        ++m_framesRendered;

    // This frame sees the camera as it was left; the next one sees it moved.
    m_viewProjection = m_camera.getProjection(width, height) * m_camera.getView();
    // The first two components have length 10 and the third is 10 times the tangent, so the eye's
    // elevation over that plane equals the tilt: at 45 degrees the third is 10 as well.
    const auto lift = std::tan(glm::radians(m_settings.cameraTilt));
    m_camera.setEye(m_camera.getTarget() + 10.0f * glm::vec3(std::cos(m_orbitAngle), std::sin(m_orbitAngle), lift));
    m_camera.setZoom(m_settings.cameraZoom);

    enableCullFace();
    enableMultisample();
    setFillMode();
    if (const auto segments = static_cast<int>(std::lround(m_settings.meshSegments)); segments != m_segments)
        buildMeshes(segments);

    // Comes before drawing, so this frame already shows the pucks moved and any new one.
    m_field.advance(m_lastFrameTime);

    const auto& clearColour = m_settings.clearColour;
    clear(clearColour.r, clearColour.g, clearColour.b, 1.0f, true, true, true);
    // Drawn before the depth test is enabled, as a backdrop for the pucks.
    drawBackgroundCircle(width, height);

    enableDepthTest();
    enableStencilTest();
    enableBlend();
    // Stays in use for the whole loop; drawShape sets only what differs between pucks and relies
    // on this view projection.
    m_flatColour->use();
    m_flatColour->setUniform("uViewProjection", m_viewProjection);
    // Each puck masks its wall with a stencil reference of its own, so the buffer is cleared once
    // per frame rather than before every puck: a full-frame clear each costs more than the pucks.
    int reference = 0;
    for (const auto& shape : m_field.shapes())
    {
        if (++reference > k_stencilReferences)
        {
            // A stencil clear obeys the write mask, so all bits are opened first. With 300 pucks,
            // the 256th clears the buffer and takes reference 1, and the last one gets 45.
            glStencilMask(0xFF);
            glClear(GL_STENCIL_BUFFER_BIT);
            reference = 1;
        }
        drawShape(*shape, reference);
    }
    Program::unuse();
    disableBlend();
    disableDepthTest();
    disableStencilTest();

    // Comes last, with the depth and stencil tests off, so that no puck cuts a hole in the noise.
    drawNoise(width, height);
    setFillMode();
    disableAll();
}

void Renderer::drawBackgroundCircle(int width, int height) const
{
    enableBlend();
    m_softCircle->use();
    // An identity view keeps the quad in clip coordinates, so the camera does not move it.
    m_softCircle->setUniform("uViewProjection", glm::mat4(1.0f));
    m_softCircle->setUniform("uModel", k_fullFrame);
    // Divided as floats: 1920 by 1080 gives about 1.78, where integers would give 1.
    m_softCircle->setUniform("uAspectRatio", static_cast<float>(width) / static_cast<float>(height));
    m_softCircle->setUniform("uTransparency", m_settings.circleTransparency);
    m_softCircle->setUniform("uRadius", m_settings.circleRadius);
    m_softCircle->setUniform("uEdgeFalloff", m_settings.circleEdgeFalloff);
    m_softCircle->setUniform("uColor", m_settings.circleColour);
    m_quad->draw();
    Program::unuse();
    disableBlend();
}

// Draws one puck in three passes whose order matters: the mask, then the wall around it, then the
// top. The caller must have the flat-colour program in use and the depth test, stencil test and
// blending enabled, and must pass a reference that no other puck has used since the last stencil
// clear.
void Renderer::drawShape(const Shape& shape, int stencilReference) const
{
    const auto& s = m_settings;
    // Clamped because place accepts a shape with any kind; one out of range takes the nearest
    // colour pair.
    const auto& colours = s.puckColours[static_cast<std::size_t>(std::clamp(shape.kind, 0, 4))];
    const auto model = modelOf(shape);
    const auto alpha = shapeAlpha(shape, s);
    const auto diameter = 2.0f * shape.width;

    // The disc, a little wider, masks the wall behind it; only depth and stencil are written.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilMask(0xFF);
    // The reference is written only where the disc also passes the depth test; elsewhere the old
    // value stays.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilFunc(GL_ALWAYS, stencilReference, 0xFF);
    const auto maskDiameter = diameter + s.stencilMargin;
    m_flatColour->setUniform("uModel", glm::scale(model, glm::vec3(maskDiameter, maskDiameter, 0.0f)));
    m_flatColour->setUniform("uColor", s.stencilColour);
    // Set once: the program keeps it for the wall and the top, so that all parts fade together.
    m_flatColour->setUniform("uTransparency", alpha);
    m_disc->draw();

    // The wall, outside the mask.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    // Only this puck's own reference blocks the wall. Masks left by earlier pucks hold other
    // values and do not cut it.
    glStencilFunc(GL_NOTEQUAL, stencilReference, 0xFF);
    // The shift is applied after the scaling, so it stays half the puck's height in scene units
    // and is not scaled again.
    m_flatColour->setUniform("uModel", glm::scale(glm::translate(model, glm::vec3(0.0f, 0.0f, -shape.height / 2.0f)),
                                                  glm::vec3(diameter, diameter, shape.height)));
    m_flatColour->setUniform("uColor", colours.side);
    m_cylinder->draw();

    // The top, just above the wall's upper edge.
    glStencilFunc(GL_ALWAYS, stencilReference, 0xFF);
    m_flatColour->setUniform("uModel", glm::scale(glm::translate(model, glm::vec3(0.0f, 0.0f, 0.001f)),
                                                  glm::vec3(diameter, diameter, 1.0f)));
    m_flatColour->setUniform("uColor", colours.top);
    m_disc->draw();
}

void Renderer::drawNoise(int width, int height) const
{
    drawOverFrame(*m_noiseTexture, {static_cast<float>(width), static_cast<float>(height)}, m_settings.noiseScale,
                  m_settings.noiseTransparency);
}

void Renderer::drawPicture(const Texture& picture) const
{
    if (!isReady() || !contextIsCurrent())
        return;
    // The noise program at scale and resolution 1 draws a texture over the frame as it is.
    drawOverFrame(picture, {1.0f, 1.0f}, 1.0f, 1.0f);
}

// Shared by the noise and by drawPicture. It sets every uniform anew, so neither call sees values
// left by the other.
void Renderer::drawOverFrame(const Texture& texture, glm::vec2 resolution, float scale, float transparency) const
{
    enableBlend();
    m_noise->use();
    m_noise->setUniform("uViewProjection", glm::mat4(1.0f));
    m_noise->setUniform("uModel", k_fullFrame);
    // The sampler takes a texture unit, not a texture name; it must match the 0 given to bind
    // below.
    m_noise->setUniform("uNoiseTexture", 0);
    texture.bind(0);
    m_noise->setUniform("uResolution", resolution);
    m_noise->setUniform("uScale", scale);
    m_noise->setUniform("uTransparency", transparency);
    m_quad->draw();
    texture.unbind();
    Program::unuse();
    disableBlend();
}

// A snapshot: rebuilding the meshes replaces their names, so a list taken earlier no longer fits.
GlNames Renderer::ownedNames() const
{
    GlNames names;
    const RenderObject* meshes[] = {m_quad.get(), m_disc.get(), m_cylinder.get()};
    for (const auto* mesh : meshes)
        mesh->collectNames(names);
    for (const auto* program : {m_flatColour.get(), m_noise.get(), m_softCircle.get()})
        program->collectNames(names);
    names.textures.push_back(m_noiseTexture->getId());
    return names;
}
} // namespace Velmo::UI::Rendering
