// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/PeakLevelFollower.h"
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

// The output level must read as it did through the framework's filter: the same samples in, the
// same levels out, at several rates and times, through loud passages, decays and snaps to zero.
TEST(PeakLevelFollower, FollowsAsTheFrameworksPeakBallisticsFilterBitForBit)
{
    struct Case
    {
        double rate;
        float attackMs;
        float releaseMs;
    };
    const Case cases[] = {
        {48000.0, 1.0f, 200.0f}, {44100.0, 1.0f, 200.0f}, {96000.0, 5.0f, 50.0f}, {48000.0, 0.0f, 10.0f}};
    for (const auto& c : cases)
    {
        juce::dsp::BallisticsFilter<float> reference;
        reference.prepare({c.rate, 512, 1});
        reference.setReleaseTime(c.releaseMs);
        reference.setAttackTime(c.attackMs);
        reference.setLevelCalculationType(juce::dsp::BallisticsFilterLevelCalculationType::peak);
        Velmo::Plugin::PeakLevelFollower follower;
        follower.prepare(c.rate, c.attackMs, c.releaseMs);

        for (int block = 0; block < 400; ++block)
        {
            // Bursts of noise at falling levels, then long silence where the level decays.
            const float level = block < 200 && block % 50 < 10 ? 1.0f / static_cast<float>(1 + block / 10) : 0.0f;
            for (int i = 0; i < 128; ++i)
            {
                const float x = level * DspTesting::hashedNoise(block * 128 + i, 77u);
                ASSERT_EQ(follower.processSample(x), reference.processSample(0, x))
                    << c.rate << " Hz, block " << block << ", sample " << i;
            }
            follower.snapToZero();
            reference.snapToZero();
        }
    }
}
