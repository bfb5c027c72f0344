// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Rendering/RenderResource.h"

#include <memory>

namespace Velmo::UI::Rendering
{
enum class Primitive
{
    Triangles = 0,
    TriangleStrip = 1,
    LineStrip = 2,
    LinesAdjacency = 3,
    Lines = 4,
    Points = 5
};

// A mesh: a vertex array, what it holds and how it is drawn. The meshes upload once, in their
// constructors, filling only position and texture coordinate.
class RenderObject
{
public:
    explicit RenderObject(bool indexed);
    virtual ~RenderObject();

    RenderObject(const RenderObject&) = delete;
    RenderObject& operator=(const RenderObject&) = delete;

    void setVertexCount(int count) { m_vertexCount = count; }
    void setIndexCount(int count) { m_indexCount = count; }
    // Any value outside the enumeration draws points.
    void setPrimitive(Primitive primitive) { m_primitive = primitive; }
    int getVertexCount() const { return m_vertexCount; }
    int getIndexCount() const { return m_indexCount; }
    Primitive getPrimitive() const { return m_primitive; }
    VertexArray* getVertexArray() const { return m_vertexArray.get(); }

    void draw() const;
    void collectNames(GlNames& names) const;

protected:
    std::unique_ptr<VertexArray> m_vertexArray;
    int m_vertexCount = 0;
    int m_indexCount = 0;
    Primitive m_primitive = Primitive::Triangles;
};

// A quad of side 1 centred on the origin in the xy plane, drawn from four indexed vertices.
class Rectangle : public RenderObject
{
public:
    Rectangle();
};

// A disc in the xy plane as a triangle fan written out as a list: 3 vertices per segment, at
// least 3 segments.
class Circle : public RenderObject
{
public:
    Circle(int segments, float radius);
};

// The side wall of a cylinder along z, from -height / 2 to +height / 2: two triangles per
// segment, at least 3 segments, facing outwards.
class HollowCylinder : public RenderObject
{
public:
    HollowCylinder(int segments, float radius, float height);
};
} // namespace Velmo::UI::Rendering
