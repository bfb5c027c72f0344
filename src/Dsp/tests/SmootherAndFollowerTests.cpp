// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Smoother.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

using Tolvane::Smoothing::SmootherGeneric;

// No sample rate is set before the step, so an instant glide must not depend on one. The
// comparison is exact because a step that only came close would leave a tail behind it.
TEST(SmootherGeneric, TimeZeroJumpsToTheTargetInOneStep)
{
    SmootherGeneric<double> smoother{0.0, 0.0};
    EXPECT_EQ(smoother.getNext(0.75), 0.75);
}

TEST(SmootherGeneric, IsNinetyNinePercentSettledAfterItsTime)
{
    // 20 ms at 48 kHz is 0.020 * 48000 = 960 steps. Gliding from 1 to 0, a value that is 99 %
    // settled has 0.01 left, which is what the last step is held against.
    SmootherGeneric<double> smoother{1.0, 20.0};
    smoother.setSampleRate(48000.0);
    double value = 1.0;
    for (int n = 0; n < 960; ++n)
        value = smoother.getNext(0.0);
    EXPECT_NEAR(value, 0.01, 2e-4);
}

TEST(SmootherGeneric, LandsExactlyOnItsTargetWithoutASubnormalTail)
{
    // Passing false leaves subnormal numbers switched on for this thread. With flushing on, the
    // processor would turn a subnormal tail into zero by itself and the check below could not see
    // one.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    for (const double target : {0.0, 0.3, -1.0})
    {
        SmootherGeneric<double> smoother{1.0, 20.0};
        smoother.setSampleRate(44100.0);
        int n = 0;
        // The loop ends only on exact equality, since an exponential approach can stall a rounding
        // step short of a target such as 0.3. The bound of 60 seconds keeps a glide that never
        // lands from hanging the test.
        for (; n < 60 * 44100 && smoother.getCurrent() != target; ++n)
            ASSERT_NE(std::fpclassify(smoother.getNext(target)), FP_SUBNORMAL);
        EXPECT_EQ(smoother.getCurrent(), target);
        EXPECT_LT(n, 60 * 44100) << "never landed on " << target;
        // One more step after landing shows that the target is a resting point and not a value the
        // glide merely passes through.
        EXPECT_EQ(smoother.getNext(target), target) << "stays on " << target;
    }
}

TEST(SmootherGeneric, ANewRateNeverCountsTheNextStepAsSettled)
{
    // Sitting at 0 with a 0 target, a stale settle test would snap; re-armed, the step glides.
    SmootherGeneric<double> smoother{0.0, 20.0};
    smoother.setSampleRate(44100.0);
    // This step lets the smoother rest on its target at the first rate, so that the rate change
    // below meets a settled smoother.
    EXPECT_EQ(smoother.getNext(0.0), 0.0);
    smoother.setSampleRate(48000.0);
    const double next = smoother.getNext(1.0);
    // At 48 kHz a 20 ms glide covers about 0.48 % of the way in a step, so the result should be
    // near 0.0048. Exactly 0 would mean it stayed put, and 1 that it snapped.
    EXPECT_GT(next, 0.0);
    EXPECT_LT(next, 0.01);
}

// Two glides side by side: each lane must be its own glide's getNext, through a glide, a snap
// onto the target, a resting stretch and a jump, for instant and slow glides alike.
TEST(SmootherPair, GivesEachLaneTheStepsOfItsOwnGlide)
{
    using Tolvane::Algos::DoublePair;
    // The three pairs cover two instant glides, a slow lane beside an instant one, and two slow
    // lanes of unequal length, so a lane that borrowed its neighbour's coefficient would show.
    for (const auto& [firstTime, secondTime] : {std::pair{0.0, 0.0}, {20.0, 0.0}, {5.0, 35.0}})
    {
        SmootherGeneric<double> first{0.1, firstTime};
        SmootherGeneric<double> second{-0.4, secondTime};
        first.setSampleRate(48000.0);
        second.setSampleRate(48000.0);
        // The copies are taken after the rate is set, so they start from the same state as the
        // originals and then advance only through their own getNext.
        SmootherGeneric<double> firstAlone = first;
        SmootherGeneric<double> secondAlone = second;
        for (int run = 0; run < 40; ++run)
        {
            // A new pair picks up both smoothers in every run, which puts the hand-over in and out
            // of the pair under test 40 times as well as the 97 steps between.
            Tolvane::Smoothing::SmootherPair pair(first, second);
            for (int n = 0; n < 97; ++n)
            {
                // Targets hold for a while, then move; the second also rests on 0.
                const double firstTarget = (run / 4) % 3 == 0 ? 0.6 : static_cast<double>(run % 5) * 0.1;
                // For three runs in seven the target is a steady 0. In the other four it changes
                // with each step, run * 97 + n being the step's index over the whole test.
                const double secondTarget =
                    run % 7 < 3 ? 0.0 : static_cast<double>(DspTesting::hashedNoise(run * 97 + n, 4u));
                const DoublePair next = pair.getNext(DoublePair{firstTarget, secondTarget});
                // Comparing bit patterns is stricter than comparing values: 0.0 and -0.0 are equal
                // as doubles but differ here.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(next[0]),
                          std::bit_cast<std::uint64_t>(firstAlone.getNext(firstTarget)))
                    << firstTime << " ms, run " << run << ", step " << n;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(next[1]),
                          std::bit_cast<std::uint64_t>(secondAlone.getNext(secondTarget)))
                    << secondTime << " ms, run " << run << ", step " << n;
            }
            // The lanes' state goes back into the two smoothers here. The checks below read it
            // from them, and the next run's pair starts from it.
            pair.store();
            ASSERT_EQ(first.getCurrent(), firstAlone.getCurrent());
            // The settled state is compared as well as the value, because a smoother that lost it
            // could agree now and still step differently in a later run.
            ASSERT_EQ(first.isSettledAt(0.6), firstAlone.isSettledAt(0.6));
            ASSERT_EQ(second.isSettledAt(0.0), secondAlone.isSettledAt(0.0));
        }
    }
}

TEST(SmoothedValue, StartsAtOneAndGlidesOverTwentyMilliseconds)
{
    SmoothedValue value;
    EXPECT_EQ(value.smoother.getCurrent(), 1.0);
    value.target = 0.5;
    const double first = value.getNext();
    // At 44.1 kHz a 20 ms glide moves about 0.5 % of the way in a step, which is about 0.0026 of
    // the distance of 0.5. The first value therefore lies just under 1.
    EXPECT_LT(first, 1.0);
    EXPECT_GT(first, 0.99);
}

namespace
{
// Sets the public fields first and calls prepare last, so that the coefficients follow from these
// times at 44.1 kHz. The mode is a plain int, which lets a test pass a number that names no mode.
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

// A coefficient of one moves the follower the whole way in a single sample. Other tests rely on
// this when they use a zero attack to reach a level at once.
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
    // 441 samples are the 10 ms attack at 44.1 kHz, and the 4410 further down are the 100 ms
    // release.
    for (int n = 0; n < 441; ++n)
    {
        // process overwrites its argument with the envelope, so the input has to be written again
        // before each call.
        x = 1.0;
        follower.process(x);
    }
    EXPECT_NEAR(x, 0.99, 1e-3);
    for (int n = 0; n < 4410; ++n)
    {
        x = 0.0;
        follower.process(x);
    }
    // The release starts from the 0.99 the attack reached and leaves 1 % of it, hence 0.0099.
    EXPECT_NEAR(x, 0.0099, 1e-4);
}

TEST(EnvelopeFollower, ModeZeroFedItsOwnValueReturnsItUnchanged)
{
    auto follower = makeFollower(EnvelopeFollower::PeakAttackRelease, 5.0, 50.0);
    // The state is set by hand to equal the input, so the distance to cover is zero. The equality
    // is exact, so a way of blending the two that rounds would fail.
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
    // This is the factor one falling sample applies. At 10 ms and 44.1 kHz it is about 0.9896, so
    // after four samples the value is still about 0.96 and the input of 0.9 never catches up with
    // it.
    const double ratio = 1.0 - follower.releaseCoeff;
    // The last input, -1.0, has a magnitude above the current value. It must decay like the
    // others, which shows that this mode compares the signed input and does not rectify it.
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
        // Falling to 0 in one sample must cost less than 1 % of the peak. A 50 ms release at 44.1
        // kHz takes away about 0.2 % a sample.
        x = 0.0;
        follower.process(x);
        EXPECT_GT(x, 0.99) << "mode " << mode;
    }
}

TEST(EnvelopeFollower, UnknownModesPassTheInputThrough)
{
    // Mode 7 lies outside the modes 0 to 3 that the silence test below runs through.
    auto follower = makeFollower(7, 1.0, 1.0);
    double x = 0.3;
    follower.process(x);
    EXPECT_EQ(x, 0.3);
}

TEST(EnvelopeFollower, EveryModeSettlesToExactlyZeroOnSilence)
{
    // Subnormals are left on here too, so that a tail decaying into them is caught and not flushed
    // by the processor.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    for (const int mode : {0, 1, 2, 3})
    {
        auto follower = makeFollower(mode, 1.0, 20.0);
        double x = 1.0;
        follower.process(x);
        // 20 seconds of silence are 1000 times the 20 ms release, which leaves ample room to reach
        // an exact zero.
        for (int n = 0; n < 20 * 44100; ++n)
        {
            x = 0.0;
            follower.process(x);
            ASSERT_NE(std::fpclassify(follower.value), FP_SUBNORMAL) << "mode " << mode << ", sample " << n;
            // The peak is state of its own beside the value, so it could drag a subnormal tail
            // even when the value has already landed.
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
    // Only the last amount counts. The onset may give a high one while the two followers are
    // apart, and a second of steady input lets them meet.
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
        // A one second attack keeps the slow follower almost still for the first sample, while the
        // fast one jumps. The difference between them is then practically the whole step in level.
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
        // The fast follower rises by 24 and the slow one by 24 times its coefficient, and the lead
        // left over is divided by the range. That is about 24 / 36 = 0.667 or 24 / 48 = 0.5, well
        // short of the limit of 1.
        EXPECT_NEAR(amount, 24.0 / range * (1.0 - partial.slow.attackCoeff), 1e-9) << range;
    }
}

// The block form takes the logarithms two samples at a time; every amount must be the one the
// sample-by-sample form gives, whatever the run's length and through silence and the level floor.
TEST(TransientDetector, BlockGivesTheAmountsOfSampleBySample)
{
    // The odd lengths end on a sample without a partner, and length 1 has no pair at all.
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
            // The expected amounts are worked out before processBlock runs, because it replaces
            // the samples with its amounts.
            for (size_t i = 0; i < samples.size(); ++i)
                expected[i] = static_cast<float>(oneByOne.process(static_cast<double>(samples[i])));
            block.processBlock(samples.data(), length);
            for (size_t i = 0; i < samples.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(samples[i]), std::bit_cast<std::uint32_t>(expected[i]))
                    << "length " << length << ", sample " << n - length + static_cast<int>(i);
        }
    }
}

// Two detectors side by side, each with its own range and times, stepped from the levels of
// both sides: every amount of each lane must be the one its own detector gives sample by sample,
// in runs of any length; followers in another mode take the sample-by-sample step.
TEST(TransientDetector, PairRunGivesEachSideTheAmountsOfSampleBySample)
{
    using Tolvane::Algos::DoublePair;
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    // The second detector's fast follower takes each mode in turn, so the pair is tested with both
    // lanes alike and with one lane in a mode of its own.
    for (const auto mode : {EnvelopeFollower::PeakAttackRelease, EnvelopeFollower::SmoothPeak})
        for (const int length : {1, 2, 7, 128, 1000})
        {
            TransientDetector first{48.0};
            TransientDetector second{24.0};
            first.slow.setAttack(200.0);
            first.slow.setRelease(200.0);
            first.fast.setRelease(30.0);
            second.fast.setRelease(10.0);
            second.fast.mode = mode;
            // The rates differ as well as the times, so the lanes share hardly a coefficient and a
            // mix-up between them would change the bits.
            first.prepare(48000.0);
            second.prepare(96000.0);
            // Copied after prepare, so that the lone detectors start from the same coefficients
            // and state as the pair.
            TransientDetector firstAlone = first;
            TransientDetector secondAlone = second;
            std::vector<DoublePair> samples(static_cast<size_t>(length));
            int n = 0;
            for (int run = 0; run < 48000 / length; ++run)
            {
                for (auto& sample : samples)
                {
                    // Hits every 3000 samples decaying into silence, the floor itself, and a
                    // second side that goes quiet while the first sounds.
                    const int phase = n % 3000;
                    const double hit = std::exp(-0.003 * phase) * (phase < 2500 ? 1.0 : 0.0);
                    const auto left =
                        phase == 2700 ? static_cast<float>(Constants::k_levelFloor)
                                      : static_cast<float>(hit * static_cast<double>(DspTesting::hashedNoise(n, 3u)));
                    // The second side alternates between 5000 samples of noise and 5000 of
                    // silence. Against the first side's period of 3000, its changes fall at
                    // shifting points of the hits.
                    const auto right = (n / 5000) % 2 == 0 ? 0.5f * DspTesting::hashedNoise(n, 8u) : 0.0f;
                    sample = DoublePair{static_cast<double>(left), static_cast<double>(right)};
                    ++n;
                }
                TransientDetector::PairRun stepping(first, second);
                for (int i = 0; i < length; ++i)
                {
                    const auto sample = samples[static_cast<size_t>(i)];
                    // The pair is stepped from levels worked out beforehand for both sides, while
                    // the lone detectors take the raw samples and find the level themselves.
                    const DoublePair amounts = stepping.step(TransientDetector::levelsOf(sample[0], sample[1]));
                    ASSERT_EQ(bits(amounts[0]), bits(firstAlone.process(sample[0])))
                        << "length " << length << ", sample " << n - length + i;
                    ASSERT_EQ(bits(amounts[1]), bits(secondAlone.process(sample[1])))
                        << "length " << length << ", sample " << n - length + i;
                }
                // Writes the state back into both detectors. Without it the next run would start
                // from the state before this one and part from the lone detectors.
                stepping.store();
            }
        }
}
