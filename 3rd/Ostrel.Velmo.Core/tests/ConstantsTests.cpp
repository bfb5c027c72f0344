// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Constants.h"

#include <gtest/gtest.h>

#include <cmath>

// Pins constants to literal values, so that a changed number, string or id order fails here. The
// level floor comes first, as an amplitude, because the decibel conversion compares against it.
// The tests after that look at ids, names and limits, the numeric limits at compile time.
TEST(Constants, LevelFloorIsMinus96Decibels)
{
    // -96 dB as an amplitude is 10^(-96 / 20) = 10^-4.8; compared exactly, since the conversion
    // branches on this very value.
    EXPECT_EQ(Constants::k_levelFloor, std::pow(10.0, -4.8));
    EXPECT_NEAR(Constants::k_levelFloor, 1.584893e-05, 1e-11);
}

TEST(Constants, OnlyAmplitudesStrictlyBelowTheFloorTakeIt)
{
    const double floor = Constants::k_levelFloor;
    EXPECT_EQ(Constants::amplitudeToDecibels(floor), 20.0 * std::log10(floor));
    EXPECT_EQ(Constants::amplitudeToDecibels(-floor), 20.0 * std::log10(floor));
    // The nearest double below the floor already takes the fixed -96.0, while the floor itself
    // goes through the logarithm.
    EXPECT_EQ(Constants::amplitudeToDecibels(std::nextafter(floor, 0.0)), -96.0);
    EXPECT_EQ(Constants::amplitudeToDecibels(0.0), -96.0);
    EXPECT_DOUBLE_EQ(Constants::amplitudeToDecibels(1.0), 0.0);
    // The sign is dropped first: 20 * log10(0.5) is about -6.0206.
    EXPECT_NEAR(Constants::amplitudeToDecibels(-0.5), -6.0206, 1e-4);
}

TEST(Constants, ModulationIdsKeepTheirOrder)
{
    const char* expected[] = {"lfo_crush", "lfo_pitch", "lfo_dyn", "lfo_vol", "lfo_reverb", "lfo_hicut", "lfo_locut"};
    ASSERT_EQ(Constants::k_modulationIds.size(), 7u);
    for (std::size_t index = 0; index < 7; ++index)
        EXPECT_EQ(Constants::k_modulationIds[index].toString(), expected[index]);
    EXPECT_EQ(Constants::k_modulationIds[1], Constants::LFO_PITCH);
}

TEST(Constants, NamesAndLimits)
{
    EXPECT_EQ(Constants::OCTAVE_OFFSET.toString(), "oct_offset");
    EXPECT_EQ(Constants::USER_BANK_FILE_NAME, "user.json");
    EXPECT_EQ(Constants::KIT_FILE_EXTENSION, ".sbe");
    EXPECT_EQ(Constants::BANK_DOCUMENT_EXTENSION, ".json");
    EXPECT_EQ(Constants::EDITOR_COMPONENT_ID, "EditorComponent");
    static_assert(Velmo::Plugin::Constants::NUM_PLAYABLE_SAMPLES == 14);
    static_assert(Constants::MAX_POSITIVE_PITCH_OFFSET_SEMIS == 48);
    static_assert(Constants::k_numPatternSteps == 32);
    static_assert(Constants::k_numPhrases == 5);
}
