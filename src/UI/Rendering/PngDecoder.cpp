// SPDX-License-Identifier: GPL-3.0-or-later
// The one file that compiles stb_image: PNG only, from memory, file-local. Kept out of unity
// batches, since its macros would leak into the files beside it.
#include "UI/Rendering/PngDecoder.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

namespace Velmo::UI::Rendering
{
void DecodedImage::Release::operator()(std::uint8_t* pixels) const
{
    stbi_image_free(pixels);
}

DecodedImage decodePng(const void* bytes, int length, bool bottomRowFirst)
{
    DecodedImage image;
    if (bytes == nullptr || length <= 0)
        return image;
    // The flip is the calling thread's own: decoders on other threads keep theirs.
    stbi_set_flip_vertically_on_load_thread(bottomRowFirst ? 1 : 0);
    int width = 0;
    int height = 0;
    int channels = 0;
    auto* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(bytes), length, &width, &height, &channels, 0);
    if (pixels == nullptr)
        return image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.reset(pixels);
    return image;
}
} // namespace Velmo::UI::Rendering
