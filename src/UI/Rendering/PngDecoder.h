// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

namespace Velmo::UI::Rendering
{
// Decoded pixels, 8 bits a channel, rows packed without padding.
struct DecodedImage
{
    struct Release
    {
        void operator()(std::uint8_t* pixels) const;
    };

    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<std::uint8_t, Release> pixels;

    bool isValid() const { return pixels != nullptr; }
};

// Decodes a PNG held in memory with its own channel count, rows bottom first when asked (as
// OpenGL counts them). Invalid for bytes that are no PNG. Safe on any thread.
DecodedImage decodePng(const void* bytes, int length, bool bottomRowFirst);
} // namespace Velmo::UI::Rendering
