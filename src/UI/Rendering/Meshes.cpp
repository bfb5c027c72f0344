// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/Meshes.h"

#include "UI/Rendering/GlState.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Velmo::UI::Rendering
{
using namespace juce::gl;

namespace
{
// Builds simple meshes on the CPU and draws them. Each shape's constructor has RenderObject make
// the vertex array, uploads its vertices once and sets the counts that draw later reads, so both
// making and drawing need the context current. How the array was made, indexed or not, decides
// which draw call is used, and modeOf translates the primitive. The shapes lay out their vertices
// for the default, triangles.
GLenum modeOf(Primitive primitive)
{
    switch (primitive)
    {
        case Primitive::Triangles:
            return GL_TRIANGLES;
        case Primitive::TriangleStrip:
            return GL_TRIANGLE_STRIP;
        case Primitive::LineStrip:
            return GL_LINE_STRIP;
        case Primitive::LinesAdjacency:
            return GL_LINES_ADJACENCY;
        case Primitive::Lines:
            return GL_LINES;
        case Primitive::Points:
            break;
    }
    return GL_POINTS;
}

Vertex vertexAt(float x, float y, float z, float u, float v)
{
    return Vertex{{x, y, z}, {0.0f, 0.0f, 0.0f}, {u, v}, {0.0f, 0.0f, 0.0f}};
}

float angleOf(int i, int segments)
{
    // i may equal segments: the last segment then ends on a full turn, back at the first point but
    // for rounding. With 4 segments, i = 1 gives a quarter turn.
    return static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(segments);
}

void uploadVertices(VertexArray& array, const std::vector<Vertex>& vertices)
{
    array.getVertexBuffer().upload(vertices.data(), static_cast<int>(vertices.size() * sizeof(Vertex)),
                                   BufferUsage::StaticDraw);
}
} // namespace

RenderObject::RenderObject(bool indexed) : m_vertexArray(std::make_unique<VertexArray>(indexed)) {}

RenderObject::~RenderObject() = default;

void RenderObject::draw() const
{
    // A core profile cannot draw with vertex array 0, so a mesh without a name is skipped. The
    // context is asked last, so such a mesh adds nothing to the count of calls without one.
    if (m_vertexArray == nullptr || m_vertexArray->getId() == 0 || !contextIsCurrent())
        return;
    m_vertexArray->bind();
    glHint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_NICEST);
    // The null pointer in the indexed call is an offset of 0 into the index buffer bound with the
    // vertex array, not an address in memory.
    if (m_vertexArray->isIndexed())
        glDrawElements(modeOf(m_primitive), m_indexCount, GL_UNSIGNED_INT, nullptr);
    else
        glDrawArrays(modeOf(m_primitive), 0, m_vertexCount);
    VertexArray::unbind();
}

void RenderObject::collectNames(GlNames& names) const
{
    if (m_vertexArray != nullptr)
        m_vertexArray->collectNames(names);
}

Rectangle::Rectangle() : RenderObject(true)
{
    const std::vector<Vertex> vertices{vertexAt(-0.5f, -0.5f, 0.0f, 0.0f, 0.0f),
                                       vertexAt(0.5f, -0.5f, 0.0f, 1.0f, 0.0f), vertexAt(0.5f, 0.5f, 0.0f, 1.0f, 1.0f),
                                       vertexAt(-0.5f, 0.5f, 0.0f, 0.0f, 1.0f)};
    // Two triangles share the diagonal from corner 0 to corner 2, both counter-clockwise seen from
    // +z.
    const std::uint32_t indices[] = {0, 1, 2, 2, 3, 0};
    uploadVertices(*m_vertexArray, vertices);
    m_vertexArray->getIndexBuffer()->upload(indices, static_cast<int>(sizeof(indices)), BufferUsage::StaticDraw);
    m_vertexCount = 4;
    m_indexCount = 6;
}

Circle::Circle(int segments, float radius) : RenderObject(false)
{
    // Fewer than 3 segments enclose no area, and 0 would divide by zero in angleOf.
    const auto n = std::max(segments, 3);
    const auto rim = [&](int i)
    {
        const auto a = angleOf(i, n);
        // Texture coordinates trace the circle inscribed in the texture whatever the radius: angle
        // 0 gives (1, 0.5).
        return vertexAt(radius * std::cos(a), radius * std::sin(a), 0.0f, 0.5f + 0.5f * std::cos(a),
                        0.5f + 0.5f * std::sin(a));
    };
    std::vector<Vertex> vertices;
    vertices.reserve(static_cast<std::size_t>(3 * n));
    for (int i = 0; i < n; ++i)
    {
        // Centre, rim point and next rim point run counter-clockwise seen from +z. Nothing is
        // shared between triangles, so 32 segments take 96 vertices.
        vertices.push_back(vertexAt(0.0f, 0.0f, 0.0f, 0.5f, 0.5f));
        vertices.push_back(rim(i));
        vertices.push_back(rim(i + 1));
    }
    uploadVertices(*m_vertexArray, vertices);
    m_vertexCount = 3 * n;
}

HollowCylinder::HollowCylinder(int segments, float radius, float height) : RenderObject(false)
{
    const auto n = std::max(segments, 3);
    const auto at = [&](int i, bool high)
    {
        const auto a = angleOf(i, n);
        // u is taken from i rather than the angle's position, so the closing edge has u = 1, not
        // 0, and the last segment does not run the texture backwards.
        return vertexAt(radius * std::cos(a), radius * std::sin(a), high ? height / 2.0f : -height / 2.0f,
                        static_cast<float>(i) / static_cast<float>(n), high ? 1.0f : 0.0f);
    };
    std::vector<Vertex> vertices;
    vertices.reserve(static_cast<std::size_t>(6 * n));
    for (int i = 0; i < n; ++i)
    {
        // Both triangles run counter-clockwise seen from outside, which OpenGL takes as the front
        // by default; another order would let face culling remove the outer wall.
        for (const auto& vertex :
             {at(i, false), at(i + 1, false), at(i + 1, true), at(i, true), at(i, false), at(i + 1, true)})
            vertices.push_back(vertex);
    }
    uploadVertices(*m_vertexArray, vertices);
    m_vertexCount = 6 * n;
}
} // namespace Velmo::UI::Rendering
