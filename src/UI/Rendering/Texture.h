// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Rendering/RenderResource.h"

namespace Velmo::UI::Rendering
{
struct DecodedImage;

enum class TextureKind
{
    Flat = 0,       // GL_TEXTURE_2D
    Multisample = 1 // GL_TEXTURE_2D_MULTISAMPLE
};

enum class TextureChannels
{
    Red = 0,
    RedGreen = 1,
    Rgb = 2,
    Rgba = 3
};

enum class TextureDataType
{
    Float = 1,
    UnsignedByte = 2
};

enum class TextureWrap
{
    Unset = 0,
    ClampToEdge = 1,
    Repeat = 2,
    MirroredRepeat = 3
};

enum class TextureFilter
{
    Unset = 0,
    Nearest = 1,
    Linear = 2
};

// A texture whose storage is allocated, zeroed, when it is made; a flat one can be filled from a
// PNG of its own size.
class Texture : public RenderResource
{
public:
    Texture(int width, int height, TextureKind kind, TextureChannels channels, TextureDataType dataType,
            TextureWrap wrap, TextureFilter filter, bool mipmaps, int samples);
    // A flat texture of the image's size and channels, made from its pixels at once: allocating
    // large storage costs more than filling it, so this one never holds zeros first.
    Texture(const DecodedImage& image, TextureWrap wrap, TextureFilter filter, bool mipmaps);
    ~Texture() override;

    void bind(int unit) const;
    void unbind() const;

    // Decodes the PNG bottom row first and uploads it when it has the texture's size; otherwise
    // the texture keeps what it holds. Multisample textures take no pixels. True when uploaded.
    bool uploadFromMemory(const unsigned char* bytes, int length);
    bool upload(const DecodedImage& image);

    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    TextureKind getKind() const { return m_kind; }
    TextureChannels getChannels() const { return m_channels; }
    TextureDataType getDataType() const { return m_dataType; }
    bool hasMipmaps() const { return m_mipmaps; }
    int getSamples() const { return m_samples; }

    // The internal format OpenGL stores the texture in (GL_RGBA8 and so on).
    std::uint32_t internalFormat() const;

private:
    // Storage and parameters of a flat texture, filled from pixels of the given format and type.
    void allocate(const void* pixels, std::uint32_t format, std::uint32_t type);

    TextureKind m_kind;
    TextureChannels m_channels;
    TextureDataType m_dataType;
    TextureWrap m_wrap;
    TextureFilter m_filter;
    bool m_mipmaps;
    int m_samples;
    int m_width;
    int m_height;
};
} // namespace Velmo::UI::Rendering
