// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/Texture.h"

#include "UI/Rendering/GlState.h"
#include "UI/Rendering/PngDecoder.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <vector>

namespace Velmo::UI::Rendering
{
using namespace juce::gl;

namespace
{
// Creates OpenGL textures, fills them with zeros or decoded pixels and binds them to texture
// units. Both constructors obtain a name first and then give it storage: flat textures go through
// allocate, which sets wrap, filter, pixels and mipmaps in one pass, while multisample ones get
// theirs directly. A later upload specifies level 0 again at the same size and internal format. GL
// work is skipped without a name or a current context. Setting up or uploading leaves the target
// bound to 0 on whichever unit was active.
GLenum targetOf(TextureKind kind)
{
    return kind == TextureKind::Multisample ? static_cast<GLenum>(GL_TEXTURE_2D_MULTISAMPLE)
                                            : static_cast<GLenum>(GL_TEXTURE_2D);
}

// The enumerators count from 0, so Red gives 1 and Rgba gives 4.
int channelCountOf(TextureChannels channels)
{
    return static_cast<int>(channels) + 1;
}

// Describes the pixels handed to OpenGL, not the storage: their channel count may differ from the
// texture's, and OpenGL converts between the two.
GLenum pixelFormatOf(int channelCount)
{
    switch (channelCount)
    {
        case 1:
            return GL_RED;
        case 2:
            return GL_RG;
        case 3:
            return GL_RGB;
        default:
            return GL_RGBA;
    }
}

// Unset would come out as clamping here, but allocate does not ask for it and so leaves OpenGL's
// own default, which is repeat.
GLint wrapModeOf(TextureWrap wrap)
{
    switch (wrap)
    {
        case TextureWrap::MirroredRepeat:
            return GL_MIRRORED_REPEAT;
        case TextureWrap::Repeat:
            return GL_REPEAT;
        default:
            return GL_CLAMP_TO_EDGE;
    }
}

// Runs in the constructors' initialiser lists, before the texture's own members are set. Without a
// current context the name stays 0, which the methods below take as having no texture.
std::uint32_t newTextureName()
{
    GLuint name = 0;
    if (contextIsCurrent())
        glGenTextures(1, &name);
    return name;
}

// Pixel rows are packed, whatever their length: OpenGL's default of 4-byte rows would read odd
// rows skewed and past their end.
class PackedRows
{
public:
    // The old alignment is read before it is changed, so that the destructor can put it back when
    // the block ends. A row of 5 RGB pixels is 15 bytes long; with an alignment of 4, OpenGL would
    // step 16.
    PackedRows()
    {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_previous);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~PackedRows() { glPixelStorei(GL_UNPACK_ALIGNMENT, m_previous); }

    PackedRows(const PackedRows&) = delete;
    PackedRows& operator=(const PackedRows&) = delete;

private:
    GLint m_previous = 4;
};
} // namespace

Texture::Texture(int width, int height, TextureKind kind, TextureChannels channels, TextureDataType dataType,
                 TextureWrap wrap, TextureFilter filter, bool mipmaps, int samples)
    : RenderResource(newTextureName()),
      m_kind(kind),
      m_channels(channels),
      m_dataType(dataType),
      m_wrap(wrap),
      m_filter(filter),
      m_mipmaps(mipmaps),
      m_samples(samples),
      m_width(width),
      m_height(height)
{
    if (m_name == 0 || !contextIsCurrent())
        return;
    if (kind == TextureKind::Flat)
    {
        // An Rgba float texel takes 4 * 4 = 16 bytes, so 10 by 10 texels need 1600. Negative sizes
        // count as 0, because the cast to size_t would turn them into enormous ones.
        const auto texelBytes =
            static_cast<std::size_t>(channelCountOf(channels)) * (dataType == TextureDataType::Float ? 4u : 1u);
        const std::vector<std::uint8_t> zeros(texelBytes * static_cast<std::size_t>(std::max(width, 0)) *
                                              static_cast<std::size_t>(std::max(height, 0)));
        allocate(zeros.data(), pixelFormatOf(channelCountOf(channels)),
                 dataType == TextureDataType::Float ? static_cast<GLenum>(GL_FLOAT)
                                                    : static_cast<GLenum>(GL_UNSIGNED_BYTE));
        return;
    }
    // Multisample storage takes neither pixels nor wrap and filter parameters, so allocate is
    // bypassed. GL_TRUE asks for the same sample positions in every texel.
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, m_name);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, internalFormat(), width, height, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    checkGlError();
}

// An invalid image gets no name, so the body returns before it reads the pixels. The clamp keeps
// the cast within the enum: 3 channels become 2, which is Rgb.
Texture::Texture(const DecodedImage& image, TextureWrap wrap, TextureFilter filter, bool mipmaps)
    : RenderResource(image.isValid() ? newTextureName() : 0),
      m_kind(TextureKind::Flat),
      m_channels(static_cast<TextureChannels>(std::clamp(image.channels, 1, 4) - 1)),
      m_dataType(TextureDataType::UnsignedByte),
      m_wrap(wrap),
      m_filter(filter),
      m_mipmaps(mipmaps),
      m_samples(0),
      m_width(image.width),
      m_height(image.height)
{
    if (m_name == 0 || !contextIsCurrent())
        return;
    allocate(image.pixels.get(), pixelFormatOf(image.channels), GL_UNSIGNED_BYTE);
}

// Needs a name and a current context, which both constructors check first. OpenGL copies the
// pixels during the call, so the caller may free them afterwards.
void Texture::allocate(const void* pixels, std::uint32_t format, std::uint32_t type)
{
    glBindTexture(GL_TEXTURE_2D, m_name);
    if (m_wrap != TextureWrap::Unset)
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapModeOf(m_wrap));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapModeOf(m_wrap));
    }
    if (m_filter == TextureFilter::Nearest)
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Mipmaps matter only to the minifying filter; OpenGL accepts no mipmap mode for
        // magnification.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        static_cast<GLint>(m_mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST));
    }
    else if (m_filter == TextureFilter::Linear)
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        static_cast<GLint>(m_mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR));
    }
    {
        const PackedRows packed;
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat()), m_width, m_height, 0, format, type,
                     pixels);
    }
    // Every level exists from the start, so that a mipmapped texture samples what it holds at any size.
    if (m_mipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    checkGlError();
}

Texture::~Texture()
{
    if (m_name != 0 && contextIsCurrent())
        glDeleteTextures(1, &m_name);
}

// Both tables follow the order of TextureChannels: Rgb has 3 channels, so index 2 picks GL_RGB32F
// or GL_RGB8.
std::uint32_t Texture::internalFormat() const
{
    static constexpr GLenum floats[] = {GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F};
    static constexpr GLenum bytes[] = {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8};
    const auto index = static_cast<std::size_t>(channelCountOf(m_channels) - 1);
    return m_dataType == TextureDataType::Float ? floats[index] : bytes[index];
}

void Texture::bind(int unit) const
{
    if (m_name == 0 || !contextIsCurrent())
        return;
    // Units count from 0. The chosen one stays active afterwards, and unbind clears the target on
    // whichever unit is active at that time.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(targetOf(m_kind), m_name);
    checkGlError();
}

void Texture::unbind() const
{
    if (m_name != 0 && contextIsCurrent())
        glBindTexture(targetOf(m_kind), 0);
}

bool Texture::uploadFromMemory(const unsigned char* bytes, int length)
{
    // Turned away before the PNG is decoded, which spares the work; upload checks everything else.
    if (m_kind != TextureKind::Flat)
        return false;
    return upload(decodePng(bytes, length, true));
}

bool Texture::upload(const DecodedImage& image)
{
    // The size must match exactly, because OpenGL reads m_width by m_height texels from the image:
    // one of 64 by 32 given to a 64 by 64 texture would be read past its end.
    if (m_kind != TextureKind::Flat || !image.isValid() || image.width != m_width || image.height != m_height ||
        image.channels < 1 || image.channels > 4 || m_name == 0 || !contextIsCurrent())
        return false;
    glBindTexture(GL_TEXTURE_2D, m_name);
    {
        const PackedRows packed;
        // The pixels are bytes even when the texture holds floats; OpenGL then stores 255 as 1.0.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat()), m_width, m_height, 0,
                     pixelFormatOf(image.channels), GL_UNSIGNED_BYTE, image.pixels.get());
    }
    // Without its smaller levels a mipmapped texture would sample black wherever it is drawn small.
    if (m_mipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    checkGlError();
    return true;
}
} // namespace Velmo::UI::Rendering
