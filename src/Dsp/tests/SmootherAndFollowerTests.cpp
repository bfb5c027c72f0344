// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Smoother.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using Tolvane::Smoothing::SmootherGeneric;

TEST(SmootherGeneric, TimeZeroJumpsToTheTargetInOneStep)
{
    SmootherGeneric<double> smoother{0.0, 0.0};
    EXPECT_EQ(smoother.getNext(0.75), 0.75);
}

TEST(SmootherGeneric, IsNinetyNinePercentSettledAfterItsTime)
{
    SmootherGeneric<double> smoother{1.0, 20.0};
    smoother.setSampleRate(48000.0);
    double value = 1.0;
    for (int n = 0; n < 960; ++n)
        value = smoother.getNext(0.0);
    EXPECT_NEAR(value, 0.01, 2e-4);
}

TEST(SmootherGeneric, LandsExactlyOnItsTargetWithoutASubnormalTail)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    for (const double target : {0.0, 0.3, -1.0})
    {
        SmootherGeneric<double> smoother{1.0, 20.0};
        smoother.setSampleRate(44100.0);
        int n = 0;
        for (; n < 60 * 44100 && smoother.getCurrent() != target; ++n)
            ASSERT_NE(std::fpclassify(smoother.getNext(target)), FP_SUBNORMAL);
        EXPECT_EQ(smoother.getCurrent(), target);
        EXPECT_LT(n, 60 * 44100) << "never landed on " << target;
        EXPECT_EQ(smoother.getNext(target), target) << "stays on " << target;
    }
}

TEST(SmootherGeneric, ANewRateNeverCountsTheNextStepAsSettled)
{
    // Sitting at 0 with a 0 target, a stale settle test would snap; re-armed, the step glides.
    SmootherGeneric<double> smoother{0.0, 20.0};
    smoother.setSampleRate(44100.0);
    EXPECT_EQ(smoother.getNext(0.0), 0.0);
    smoother.setSampleRate(48000.0);
    const double next = smoother.getNext(1.0);
    EXPECT_GT(next, 0.0);
    EXPECT_LT(next, 0.01);
}

TEST(SmoothedValue, StartsAtOneAndGlidesOverTwentyMilliseconds)
{
    SmoothedValue value;
    EXPECT_EQ(value.smoother.getCurrent(), 1.0);
    value.target = 0.5;
    const double first = value.getNext();
    EXPECT_LT(first, 1.0);
    EXPECT_GT(first, 0.99);
}

namespace
{
EnvelopeFollower makeFollower(int mode, double attackMs, double releaseMs)
{
    EnvelopeFollower follower;
    follower.mode = mode;
    follower.attackMs = attackMs;
    follower.releaseMs = releaseMs;
    follower.prepare(44100.0);
    return follower;
}
} // namespace

TEST(EnvelopeFollower, ZeroTimesGiveCoefficientOne)
{
    const auto follower = makeFollower(EnvelopeFollower::PeakAttackRelease, 0.0, 0.0);
    EXPECT_EQ(follower.attackCoeff, 1.0);
    EXPECT_EQ(follower.releaseCoeff, 1.0);
}

TEST(EnvelopeFollower, AttackSettlesNinetyNinePercentInItsTime)
{
    auto follower = makeFollower(EnvelopeFollower::PeakAttackRelease, 10.0, 100.0);
    double x = 0.0;
    for (int n = 0; n < 441; ++n)
    {
        x = 1.0;
        follower.process(x);
    }
    EXPECT_NEAR(x, 0.99, 1e-3);
    for (int n = 0; n < 4410; ++n)
    {
        x = 0.0;
        follower.process(x);
    }
    EXPECT_NEAR(x, 0.0099, 1e-4);
}

TEST(EnvelopeFollower, ModeZeroFedItsOwnValueReturnsItUnchanged)
{
    auto follower = makeFollower(EnvelopeFollower::PeakAttackRelease, 5.0, 50.0);
    follower.value = 0.4;
    double x = 0.4;
    follower.process(x);
    EXPECT_EQ(x, 0.4);
    EXPECT_EQ(follower.value, 0.4);
}

TEST(EnvelopeFollower, ModeTwoDecaysGeometricallyWhateverTheFallingInput)
{
    auto follower = makeFollower(EnvelopeFollower::AttackThenDecay, 0.0, 10.0);
    double x = 1.0;
    follower.process(x);
    ASSERT_EQ(x, 1.0);
    const double ratio = 1.0 - follower.releaseCoeff;
    for (const double input : {0.9, 0.0, 0.5, -1.0})
    {
        const double before = follower.value;
        x = input;
        follower.process(x);
        EXPECT_NEAR(x, before * ratio, 1e-15);
    }
}

TEST(EnvelopeFollower, PeakModesHoldTheirPeakAboveTheInput)
{
    for (const int mode : {EnvelopeFollower::SmoothPeak, EnvelopeFollower::DecayingPeak})
    {
        auto follower = makeFollower(mode, 0.0, 50.0);
        double x = 1.0;
        follower.process(x);
        EXPECT_EQ(x, 1.0);
        x = 0.0;
        follower.process(x);
        EXPECT_GT(x, 0.99) << "mode " << mode;
    }
}

TEST(EnvelopeFollower, UnknownModesPassTheInputThrough)
{
    auto follower = makeFollower(7, 1.0, 1.0);
    double x = 0.3;
    follower.process(x);
    EXPECT_EQ(x, 0.3);
}

TEST(EnvelopeFollower, EveryModeSettlesToExactlyZeroOnSilence)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    for (const int mode : {0, 1, 2, 3})
    {
        auto follower = makeFollower(mode, 1.0, 20.0);
        double x = 1.0;
        follower.process(x);
        for (int n = 0; n < 20 * 44100; ++n)
        {
            x = 0.0;
            follower.process(x);
            ASSERT_NE(std::fpclassify(follower.value), FP_SUBNORMAL) << "mode " << mode << ", sample " << n;
            ASSERT_NE(std::fpclassify(follower.peak), FP_SUBNORMAL) << "mode " << mode << ", sample " << n;
        }
        EXPECT_EQ(follower.value, 0.0) << "mode " << mode;
    }
}

TEST(TransientDetector, IsZeroForSilenceAndForSteadySignals)
{
    TransientDetector detector;
    detector.prepare(44100.0);
    for (int n = 0; n < 44100; ++n)
        ASSERT_EQ(detector.process(0.0), 0.0);
    double amount = 1.0;
    for (int n = 0; n < 44100; ++n)
        amount = detector.process(0.5);
    EXPECT_LT(amount, 1e-6);
}

TEST(TransientDetector, SaturatesWhenTheFastFollowerLeadsByItsRange)
{
    for (const double range : {36.0, 48.0})
    {
        TransientDetector detector{range};
        detector.slow.setAttack(1000.0);
        detector.fast.setAttack(0.0);
        detector.prepare(44100.0);
        // From silence (level 0) to full scale (level 96): the fast follower leads at once.
        EXPECT_EQ(detector.process(1.0), 1.0) << range;

        TransientDetector partial{range};
        partial.slow.setAttack(1000.0);
        partial.fast.setAttack(0.0);
        partial.prepare(44100.0);
        // A jump to -96 + 24 dB: 24 dB of lead over a range of 36 or 48 dB.
        const double amount = partial.process(std::pow(10.0, (-96.0 + 24.0) / 20.0));
        EXPECT_NEAR(amount, 24.0 / range * (1.0 - partial.slow.attackCoeff), 1e-9) << range;
    }
}

// The block form takes the logarithms two samples at a time; every amount must be the one the
// sample-by-sample form gives, whatever the run's length and through silence and the level floor.
TEST(TransientDetector, BlockGivesTheAmountsOfSampleBySample)
{
    for (const int length : {1, 2, 3, 127, 128})
    {
        TransientDetector oneByOne{24.0};
        TransientDetector block{24.0};
        oneByOne.prepare(48000.0);
        block.prepare(48000.0);
        std::vector<float> samples(static_cast<size_t>(length));
        int n = 0;
        for (int run = 0; run < 48000 / length; ++run)
        {
            for (auto& sample : samples)
            {
                // Hits every 4000 samples decaying into silence, with exact zeros and the floor itself.
                const int phase = n % 4000;
                const double hit = std::exp(-0.004 * phase) * (phase < 3000 ? 1.0 : 0.0);
                sample = phase == 3500 ? static_cast<float>(Constants::k_levelFloor)
                                       : static_cast<float>(hit * static_cast<double>(DspTesting::hashedNoise(n, 3u)));
                ++n;
            }
            std::vector<float> expected(samples.size());
            for (size_t i = 0; i < samples.size(); ++i)
                expected[i] = static_cast<float>(oneByOne.process(static_cast<double>(samples[i])));
            block.processBlock(samples.data(), length);
            for (size_t i = 0; i < samples.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(samples[i]), std::bit_cast<std::uint32_t>(expected[i]))
                    << "length " << length << ", sample " << n - length + static_cast<int>(i);
        }
    }
}
