// SPDX-License-Identifier: GPL-3.0-or-later
#include "PngEncoder.h"

#include <png.h>

#include <vector>

namespace Velmo::Artwork
{
namespace
{
// Receives each piece of the file as libpng produces it and appends it to the block that encodePng
// registers. The cast has to match the pointer type given to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<juce::MemoryBlock*>(png_get_io_ptr(png))->append(data, length);
}

// Memory needs no flushing, but a null callback would make libpng use its stdio flush, which takes
// the io pointer for a FILE.
void noFlush(png_structp) {}
} // namespace

juce::MemoryBlock encodePng(const juce::Image& image)
{
    juce::MemoryBlock bytes;
    auto* png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // One test covers both failures, because info stays null when png is null.
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    const auto alpha = image.hasAlphaChannel();
    const auto channels = alpha ? 4 : 3;
    const auto width = image.getWidth();
    const auto height = image.getHeight();
    // One row buffer serves the whole image: 100 pixels take 400 bytes with alpha, 300 without.
    std::vector<png_byte> row(static_cast<std::size_t>(width * channels));
    // libpng reports a failure by jumping back here; nothing above holds resources it would skip.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, appendBytes, noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* out = row.data();
        for (int x = 0; x < width; ++x)
        {
            // JUCE stores ARGB pixels premultiplied, while PNG wants straight colour;
            // getPixelColour undoes the multiplication and hides the image's own byte order.
            const auto colour = pixels.getPixelColour(x, y);
            *out++ = colour.getRed();
            *out++ = colour.getGreen();
            *out++ = colour.getBlue();
            if (alpha)
                *out++ = colour.getAlpha();
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}
} // namespace Velmo::Artwork
