// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <vector>

namespace ondrel
{
struct RgbaColour
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

using ColourMap = std::vector<RgbaColour>;

// The displays' colour tables, in their fixed order (grey ramp, cividis, heat, grey 0.4, greys,
// seven steps, inferno, magma, mako, grey 0.94, rocket, turbo, viridis, white ramp).
extern const std::array<ColourMap, 14> COLOUR_MAPS;
// "C-2" for note 0 to "G8" for note 127.
extern const std::array<std::string, 128> NOTE_NAMES;
// 440 x 2^((n - 69) / 12) Hz.
extern const std::array<float, 128> NOTE_FREQUENCIES;
} // namespace ondrel
