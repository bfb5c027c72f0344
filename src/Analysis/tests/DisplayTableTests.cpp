// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/DisplayTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ondrel::COLOUR_MAPS;

// These tests pin the constant display tables to known values: how many entries each colour map
// has, chosen colours in it, and the names and frequencies of notes. The colour checks go through
// expectColour, which compares all four channels within a tolerance. The tables are only read, so
// the tests share no changing state and can run in any order.
TEST(ColourMapsTest, EveryTableHasItsEntryCount)
{
    // The loop runs over this list, so a table added later is checked only once its count is added
    // here. The failure message counts from one: index 5 is reported as table 6.
    const std::array<std::size_t, 14> counts{257, 257, 257, 1, 257, 7, 257, 257, 257, 1, 257, 257, 257, 257};
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(COLOUR_MAPS[i].size(), counts[i]) << "table " << i + 1;
}

void expectColour(const ondrel::RgbaColour& colour, float r, float g, float b, float a, float tolerance = 1e-6f)
{
    EXPECT_NEAR(colour.red, r, tolerance);
    EXPECT_NEAR(colour.green, g, tolerance);
    EXPECT_NEAR(colour.blue, b, tolerance);
    EXPECT_NEAR(colour.alpha, a, tolerance);
}

TEST(ColourMapsTest, CividisIsTheRevisionTheDisplaysUse)
{
    const auto& cividis = COLOUR_MAPS[1];
    expectColour(cividis[0], 0.0f, 0.0f, 0.0f, 0.0f);
    expectColour(cividis[1], 0.0f, 0.1262f, 0.3015f, 1.0f);
    expectColour(cividis[256], 1.0f, 0.9169f, 0.2731f, 1.0f);
}

// First, middle and last colour of each published map as viridisLite 0.4.1 holds them (matplotlib
// and seaborn round to fewer digits, hence the tolerance).
struct PublishedCase
{
    const char* name;
    // Zero-based index into COLOUR_MAPS.
    std::size_t table;
    // Red, green and blue for entries 1, 128 and 256, in that order. Alpha is left out because the
    // check expects 1 for each of them.
    std::array<std::array<float, 3>, 3> colours;
};

TEST(ColourMapsTest, PublishedMapsMatchTheirSpotEntries)
{
    const PublishedCase cases[] = {
        {"inferno",
         6,
         {{{0.0014616f, 0.0004661f, 0.0138655f},
           {0.7299094f, 0.2127593f, 0.3338614f},
           {0.9883621f, 0.9983641f, 0.6449240f}}}},
        {"magma",
         7,
         {{{0.0014616f, 0.0004661f, 0.0138655f},
           {0.7099619f, 0.2127973f, 0.4772011f},
           {0.9870525f, 0.9914379f, 0.7495042f}}}},
        {"mako",
         8,
         {{{0.0450393f, 0.0148234f, 0.0209223f},
           {0.2072288f, 0.4776322f, 0.6371161f},
           {0.8721897f, 0.9596071f, 0.8972538f}}}},
        {"rocket",
         10,
         {{{0.0106082f, 0.0180822f, 0.1001865f},
           {0.7908585f, 0.1018467f, 0.3133910f},
           {0.9813775f, 0.9206173f, 0.8653692f}}}},
        {"turbo",
         11,
         {{{0.18995f, 0.07176f, 0.23217f}, {0.63323f, 0.99195f, 0.23937f}, {0.4796f, 0.01583f, 0.01055f}}}},
        {"viridis",
         12,
         {{{0.2670040f, 0.0048743f, 0.3294152f},
           {0.1287294f, 0.5632650f, 0.5512293f},
           {0.9932479f, 0.9061566f, 0.1439362f}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto& map = COLOUR_MAPS[c.table];
        expectColour(map[0], 0.0f, 0.0f, 0.0f, 0.0f);
        // Entry 0 is transparent black, so the 256 colours sit at entries 1 to 256 and the first
        // colour is at index 1.
        const std::array<std::size_t, 3> entries{1, 128, 256};
        for (std::size_t i = 0; i < entries.size(); ++i)
            expectColour(map[entries[i]], c.colours[i][0], c.colours[i][1], c.colours[i][2], 1.0f, 6e-7f);
    }
}

TEST(ColourMapsTest, ComputedMapsFollowTheirFormulas)
{
    // Alpha here is 128 / 256 = 0.5 exactly. A ramp of 127 / 255 = 0.498 would miss the default
    // tolerance.
    expectColour(COLOUR_MAPS[0][128], 0.78f, 0.78f, 0.78f, 0.5f);
    expectColour(COLOUR_MAPS[13][256], 1.0f, 1.0f, 1.0f, 1.0f);
    // Heat at x = 0.4 (k = 102): red full, green and blue not yet.
    expectColour(COLOUR_MAPS[2][103], 1.0f, 0.0f, 0.0f, 1.0f, 0.01f);
    expectColour(COLOUR_MAPS[2][256], 1.0f, 1.0f, 1.0f, 1.0f);
    expectColour(COLOUR_MAPS[3][0], 0.4f, 0.4f, 0.4f, 1.0f);
    expectColour(COLOUR_MAPS[4][256], 1.0f, 1.0f, 1.0f, 1.0f);
    expectColour(COLOUR_MAPS[5][3], 0.0f, 1.0f, 1.0f, 1.0f);
    expectColour(COLOUR_MAPS[9][0], 0.94f, 0.94f, 0.94f, 1.0f);
}

TEST(NoteTablesTest, NamesAndFrequencies)
{
    // Twelve notes make an octave starting from C-2, so note 60 is five octaves up, at C3, and 127
    // = 10 * 12 + 7 is G8.
    EXPECT_EQ(ondrel::NOTE_NAMES[0], "C-2");
    EXPECT_EQ(ondrel::NOTE_NAMES[60], "C3");
    EXPECT_EQ(ondrel::NOTE_NAMES[61], "C#3");
    EXPECT_EQ(ondrel::NOTE_NAMES[69], "A3");
    EXPECT_EQ(ondrel::NOTE_NAMES[127], "G8");
    EXPECT_FLOAT_EQ(ondrel::NOTE_FREQUENCIES[69], 440.0f);
    // Nine semitones below A3: 440 * 2^(-9/12) = 261.63.
    EXPECT_NEAR(ondrel::NOTE_FREQUENCIES[60], 261.63f, 0.01f);
    EXPECT_NEAR(ondrel::NOTE_FREQUENCIES[81], 880.0f, 1e-3f);
}
} // namespace
