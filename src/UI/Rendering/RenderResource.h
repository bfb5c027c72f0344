// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Owners of OpenGL object names. Each is made and destroyed with its context current on the
// calling thread; made without one, it holds the name 0 and does nothing.
namespace Velmo::UI::Rendering
{
// The names an owner holds, by kind, so that a check can ask OpenGL whether they are still alive.
struct GlNames
{
    std::vector<std::uint32_t> buffers;
    std::vector<std::uint32_t> vertexArrays;
    std::vector<std::uint32_t> textures;
    std::vector<std::uint32_t> programs;

    void append(const GlNames& other);
};

class RenderResource
{
public:
    explicit RenderResource(std::uint32_t name) : m_name(name) {}
    virtual ~RenderResource() = default;

    RenderResource(const RenderResource&) = delete;
    RenderResource& operator=(const RenderResource&) = delete;

    std::uint32_t getId() const { return m_name; }

protected:
    std::uint32_t m_name;
};

enum class BufferType
{
    Array = 0,
    ElementArray = 1,
    PixelPack = 2,
    PixelUnpack = 3
};

enum class BufferUsage
{
    StaticDraw = 0,
    StreamDraw = 1,
    StreamRead = 2,
    DynamicDraw = 3,
    DynamicRead = 4,
    DynamicCopy = 5
};

class Buffer : public RenderResource
{
public:
    explicit Buffer(BufferType type);
    ~Buffer() override;

    void bind() const;
    void unbind() const;
    // Writes bytes from offset 0; the storage grows (to exactly bytes, with usage) only when
    // smaller, and is otherwise reused.
    void upload(const void* data, int bytes, BufferUsage usage);

    BufferType getType() const { return m_type; }
    int getCapacity() const { return m_capacity; }

private:
    BufferType m_type;
    int m_capacity = 0;
};

// The one vertex format of every mesh: 11 floats, 44 bytes.
struct Vertex
{
    float position[3];
    float normal[3];
    float texCoord[2];
    float tangent[3];
};
static_assert(sizeof(Vertex) == 44);

// A vertex array with its vertex buffer and, when indexed, its index buffer, the four
// attributes of the vertex format declared at locations 0 to 3.
class VertexArray : public RenderResource
{
public:
    explicit VertexArray(bool indexed);
    ~VertexArray() override;

    void bind() const;
    static void unbind();

    bool isIndexed() const { return m_indexBuffer != nullptr; }
    Buffer& getVertexBuffer() { return *m_vertexBuffer; }
    Buffer* getIndexBuffer() { return m_indexBuffer.get(); }
    void collectNames(GlNames& names) const;

private:
    std::unique_ptr<Buffer> m_vertexBuffer;
    std::unique_ptr<Buffer> m_indexBuffer;
};
} // namespace Velmo::UI::Rendering
