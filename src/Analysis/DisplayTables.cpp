// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/DisplayTables.h"

#include "Analysis/ColourMapData.h"

#include <algorithm>
#include <cmath>

namespace ondrel
{
namespace
{
// Builds the constant tables the displays look up: colour maps, note names and note frequencies.
// The helpers fill the three globals at the end once, during static initialisation, so static
// initialisers in other source files must not read them. Most multi-colour maps start with this
// transparent entry, which keeps index 0 invisible.
constexpr RgbaColour k_transparent{0.0f, 0.0f, 0.0f, 0.0f};

// Gives 257 entries of one grey whose alpha climbs from 0 to exactly 1, so it needs no separate
// transparent entry.
ColourMap alphaRamp(float level)
{
    ColourMap map;
    for (int i = 0; i <= 256; ++i)
        map.push_back({level, level, level, static_cast<float>(i) / 256.0f});
    return map;
}

// Calls colourAt with a position from 0 to 1 and the matching index 0 to 255; with the leading
// entry the map has 257 colours.
template <typename Colour>
ColourMap afterTransparent(Colour&& colourAt)
{
    ColourMap map{k_transparent};
    for (int k = 0; k < 256; ++k)
        map.push_back(colourAt(static_cast<float>(k) / 255.0f, static_cast<std::size_t>(k)));
    return map;
}

// Reads red, green, blue triples: colour 255 takes elements 765 to 767, the last of the 768.
ColourMap published(const std::array<float, 768>& data)
{
    return afterTransparent(
        [&data](float, std::size_t k) {
            return RgbaColour{data[3 * k], data[3 * k + 1], data[3 * k + 2], 1.0f};
        });
}

std::array<ColourMap, 14> makeColourMaps()
{
    using namespace ColourMapData;
    // Red fills up to 0.4, then green to 0.8, then blue to 1; x = 0.6 gives red 1, green 0.5, blue
    // 0.
    const auto heat = [](float x, std::size_t)
    {
        return RgbaColour{std::min(1.0f, x / 0.4f), std::clamp((x - 0.4f) / 0.4f, 0.0f, 1.0f),
                          std::clamp((x - 0.8f) / 0.2f, 0.0f, 1.0f), 1.0f};
    };
    const auto grey = [](float x, std::size_t) { return RgbaColour{x, x, x, 1.0f}; };
    // Maps are found by position, so this order must match the list in the header.
    return {
        alphaRamp(0.78f),
        published(k_cividis),
        afterTransparent(heat),
        ColourMap{{0.4f, 0.4f, 0.4f, 1.0f}},
        afterTransparent(grey),
        ColourMap{k_transparent,
                  {0.0f, 0.0f, 0.0f, 1.0f},
                  {0.0f, 0.0f, 1.0f, 1.0f},
                  {0.0f, 1.0f, 1.0f, 1.0f},
                  {0.0f, 1.0f, 0.0f, 1.0f},
                  {1.0f, 1.0f, 0.0f, 1.0f},
                  {1.0f, 0.0f, 0.0f, 1.0f}},
        published(k_inferno),
        published(k_magma),
        published(k_mako),
        ColourMap{{0.94f, 0.94f, 0.94f, 1.0f}},
        published(k_rocket),
        published(k_turbo),
        published(k_viridis),
        alphaRamp(1.0f),
    };
}

std::array<std::string, 128> makeNoteNames()
{
    static constexpr std::array<const char*, 12> names{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    std::array<std::string, 128> table;
    // Note 60 gives 60 % 12 = 0 and 60 / 12 - 2 = 3, hence "C3".
    for (int n = 0; n < 128; ++n)
        table[static_cast<std::size_t>(n)] =
            std::string(names[static_cast<std::size_t>(n % 12)]) + std::to_string(n / 12 - 2);
    return table;
}

std::array<float, 128> makeNoteFrequencies()
{
    std::array<float, 128> table{};
    // Dividing by 12.0 keeps the fraction of an octave; note 57 gives 440 x 2^-1 = 220 Hz.
    for (int n = 0; n < 128; ++n)
        table[static_cast<std::size_t>(n)] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
    return table;
}
} // namespace

const std::array<ColourMap, 14> COLOUR_MAPS = makeColourMaps();
const std::array<std::string, 128> NOTE_NAMES = makeNoteNames();
const std::array<float, 128> NOTE_FREQUENCIES = makeNoteFrequencies();
} // namespace ondrel
