// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/VoiceSettings.h"

#include <gtest/gtest.h>

using namespace Velmo::Core::Sample;

// Pins the static conversions from parameter values to sound settings, then the helpers that write
// a chosen mode into a shared `TemporaryProperties`, where picking one option has to clear the
// others.
TEST(VoiceSettings, ParameterValuesMapToSoundSettings)
{
    const std::pair<float, float> pans[] = {{-100.0f, -1.0f}, {0.0f, 0.0f}, {100.0f, 1.0f}, {50.0f, 0.5f}};
    for (const auto& [percent, pan] : pans)
        EXPECT_FLOAT_EQ(VoiceSettings::panFromPercent(percent), pan);

    // Gain is 10^(dB/20), so -6 dB gives 0.5011872. At -120 dB and below the result is exactly 0,
    // true silence rather than a tiny factor.
    const std::pair<float, float> gains[] = {{-120.0f, 0.0f}, {-200.0f, 0.0f}, {0.0f, 1.0f}, {-6.0f, 0.5011872f}};
    for (const auto& [decibels, gain] : gains)
        EXPECT_FLOAT_EQ(VoiceSettings::gainFromDecibels(decibels), gain);

    // The control is labelled in cents: its ends are half a semitone away.
    EXPECT_FLOAT_EQ(VoiceSettings::fineFromCents(-50.0f), -0.5f);
    EXPECT_FLOAT_EQ(VoiceSettings::fineFromCents(50.0f), 0.5f);
    EXPECT_FLOAT_EQ(VoiceSettings::fineFromCents(0.0f), 0.0f);

    // Choice 0 means no setting and yields an empty optional, not a speed of 0.
    EXPECT_EQ(VoiceSettings::speedFromChoice(0), std::nullopt);
    EXPECT_EQ(VoiceSettings::speedFromChoice(1), 0.5f);
    EXPECT_EQ(VoiceSettings::speedFromChoice(2), 2.0f);
    EXPECT_EQ(VoiceSettings::chokeGroupFromChoice(0), std::nullopt);
    EXPECT_EQ(VoiceSettings::chokeGroupFromChoice(3), 3);
    // A 1 ms fade is raised to 2 ms, while 12.5 ms passes unchanged.
    EXPECT_FLOAT_EQ(VoiceSettings::effectiveFadeMs(1.0f), 2.0f);
    EXPECT_FLOAT_EQ(VoiceSettings::effectiveFadeMs(12.5f), 12.5f);
}

TEST(VoiceSettings, ModesAndWarpAreExclusive)
{
    TemporaryProperties properties;
    VoiceSettings::applyPlaybackMode(properties, VoiceSettings::PlaybackMode::Oneshot);
    EXPECT_TRUE(properties.Oneshot);
    EXPECT_FALSE(properties.Latch || properties.Relative);
    // The same object still has `Oneshot` set from the call above, so this shows that Hold clears
    // it.
    VoiceSettings::applyPlaybackMode(properties, VoiceSettings::PlaybackMode::Hold);
    EXPECT_FALSE(properties.Oneshot || properties.Latch || properties.Relative);

    VoiceSettings::applyWarpChoice(properties, 0);
    EXPECT_TRUE(properties.PitchSyncTime);
    EXPECT_FALSE(properties.Warp);
    VoiceSettings::applyWarpChoice(properties, 1);
    EXPECT_FALSE(properties.PitchSyncTime);
    EXPECT_TRUE(properties.Warp);
}
