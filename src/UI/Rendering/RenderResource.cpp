// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/RenderResource.h"

#include "UI/Rendering/GlState.h"

#include <juce_opengl/juce_opengl.h>

#include <cstddef>

namespace Velmo::UI::Rendering
{
using namespace juce::gl;

namespace
{
// Creates, fills and deletes OpenGL buffers and vertex arrays, translating the enums into OpenGL's
// constants. Names are generated in the base initialiser and stay 0 without a current context, and
// the later calls check both again. A vertex array owns its buffers and records their layout once,
// in its constructor, so that drawing needs only its bind. Uploads bind and unbind their own
// target, whatever was bound there before.
GLenum targetOf(BufferType type)
{
    switch (type)
    {
        case BufferType::Array:
            return GL_ARRAY_BUFFER;
        case BufferType::ElementArray:
            return GL_ELEMENT_ARRAY_BUFFER;
        case BufferType::PixelPack:
            return GL_PIXEL_PACK_BUFFER;
        case BufferType::PixelUnpack:
            return GL_PIXEL_UNPACK_BUFFER;
    }
    // Reached only by a value outside the enumerators.
    return GL_ARRAY_BUFFER;
}

GLenum usageOf(BufferUsage usage)
{
    switch (usage)
    {
        case BufferUsage::StaticDraw:
            return GL_STATIC_DRAW;
        case BufferUsage::StreamDraw:
            return GL_STREAM_DRAW;
        case BufferUsage::StreamRead:
            return GL_STREAM_READ;
        case BufferUsage::DynamicDraw:
            return GL_DYNAMIC_DRAW;
        case BufferUsage::DynamicRead:
            return GL_DYNAMIC_READ;
        case BufferUsage::DynamicCopy:
            return GL_DYNAMIC_COPY;
    }
    return GL_STATIC_DRAW;
}

std::uint32_t newBufferName()
{
    GLuint name = 0;
    if (contextIsCurrent())
        glGenBuffers(1, &name);
    return name;
}

std::uint32_t newVertexArrayName()
{
    GLuint name = 0;
    if (contextIsCurrent())
        glGenVertexArrays(1, &name);
    return name;
}

// With a buffer bound, OpenGL takes the attribute pointer as a byte offset into it, so the number
// is passed in a pointer's form.
const void* byteOffset(std::size_t offset)
{
    return reinterpret_cast<const void*>(offset);
}
} // namespace

void GlNames::append(const GlNames& other)
{
    buffers.insert(buffers.end(), other.buffers.begin(), other.buffers.end());
    vertexArrays.insert(vertexArrays.end(), other.vertexArrays.begin(), other.vertexArrays.end());
    textures.insert(textures.end(), other.textures.begin(), other.textures.end());
    programs.insert(programs.end(), other.programs.begin(), other.programs.end());
}

Buffer::Buffer(BufferType type) : RenderResource(newBufferName()), m_type(type) {}

Buffer::~Buffer()
{
    if (m_name != 0 && contextIsCurrent())
        glDeleteBuffers(1, &m_name);
}

void Buffer::bind() const
{
    if (m_name != 0 && contextIsCurrent())
        glBindBuffer(targetOf(m_type), m_name);
}

// Clears the whole target of this type, even if another buffer is bound to it.
void Buffer::unbind() const
{
    if (m_name != 0 && contextIsCurrent())
        glBindBuffer(targetOf(m_type), 0);
}

void Buffer::upload(const void* data, int bytes, BufferUsage usage)
{
    if (m_name == 0 || bytes <= 0 || !contextIsCurrent())
        return;
    const auto target = targetOf(m_type);
    glBindBuffer(target, m_name);
    // Uploads of 400, 200 and 600 bytes allocate 400, reuse it, then allocate 600. When the
    // storage is reused, usage has no effect.
    if (m_capacity < bytes)
    {
        glBufferData(target, static_cast<GLsizeiptr>(bytes), nullptr, usageOf(usage));
        m_capacity = bytes;
    }
    // Bytes beyond the upload keep their old content, so a caller must draw no more than it last
    // wrote.
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
    // For an index buffer this binding belongs to the vertex array bound at the time, so uploading
    // while one is bound would detach its index buffer.
    glBindBuffer(target, 0);
}

VertexArray::VertexArray(bool indexed)
    : RenderResource(newVertexArrayName()),
      m_vertexBuffer(std::make_unique<Buffer>(BufferType::Array)),
      m_indexBuffer(indexed ? std::make_unique<Buffer>(BufferType::ElementArray) : nullptr)
{
    if (m_name == 0 || !contextIsCurrent())
        return;
    glBindVertexArray(m_name);
    // Must come before the attribute calls: each records the buffer bound to the array target at
    // that moment.
    m_vertexBuffer->bind();
    // Offsets are 0, 12, 24 and 32 bytes in a stride of 44. The normalised flag changes nothing
    // for GL_FLOAT data.
    const struct
    {
        GLuint location;
        GLint size;
        GLboolean normalised;
        std::size_t offset;
    } attributes[] = {
        {0, 3, GL_FALSE, offsetof(Vertex, position)},
        {1, 3, GL_TRUE, offsetof(Vertex, normal)},
        {2, 2, GL_TRUE, offsetof(Vertex, texCoord)},
        {3, 3, GL_TRUE, offsetof(Vertex, tangent)},
    };
    for (const auto& attribute : attributes)
    {
        glVertexAttribPointer(attribute.location, attribute.size, GL_FLOAT, attribute.normalised,
                              static_cast<GLsizei>(sizeof(Vertex)), byteOffset(attribute.offset));
        glEnableVertexAttribArray(attribute.location);
    }
    // The attributes have already recorded the buffer, so this does not undo them.
    m_vertexBuffer->unbind();
    // The vertex array records the index buffer bound while it is.
    if (m_indexBuffer != nullptr)
        m_indexBuffer->bind();
    // The vertex array is released while the index buffer is still bound; unbinding that first
    // would erase it from the record.
    glBindVertexArray(0);
}

// The body runs before the members are destroyed, so the vertex array goes first and its buffers
// follow.
VertexArray::~VertexArray()
{
    if (m_name != 0 && contextIsCurrent())
        glDeleteVertexArrays(1, &m_name);
}

void VertexArray::bind() const
{
    if (m_name != 0 && contextIsCurrent())
        glBindVertexArray(m_name);
}

void VertexArray::unbind()
{
    unbindVertexArray();
}

void VertexArray::collectNames(GlNames& names) const
{
    names.vertexArrays.push_back(m_name);
    names.buffers.push_back(m_vertexBuffer->getId());
    if (m_indexBuffer != nullptr)
        names.buffers.push_back(m_indexBuffer->getId());
}
} // namespace Velmo::UI::Rendering
