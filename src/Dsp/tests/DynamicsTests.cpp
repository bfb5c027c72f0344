// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Compressor.h"
#include "Dsp/Algos/Gate.h"
#include "Dsp/Algos/HoldFollower.h"
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <optional>
#include <vector>

using Tolvane::Compression::CompressorStereo;
using Tolvane::Compression::DuckerStereo;
using Tolvane::Gate::GateStereo;

namespace
{
// A compressor with instant envelope, fed a steady level until its smoothers settle.
double settledGainDb(CompressorStereo& compressor, double levelDb)
{
    const double amplitude = DspTesting::fromDecibels(levelDb);
    // One second at 44.1 kHz, the rate that makeCompressor() prepares.
    for (int n = 0; n < 44100; ++n)
    {
        // process() overwrites its arguments with the output, so the input has to be set again for
        // every sample.
        double left = amplitude;
        // The opposite sign gives both sides the same level. A detector that added the channels
        // would see silence and fail the curve cases.
        double right = -amplitude;
        compressor.process(left, right);
    }
    return compressor.getGainDb();
}

// Attack and release keep their defaults; tests that need other times set them afterwards. The
// compressor is returned by value, so each test owns its own state.
CompressorStereo makeCompressor(double thresholdDb, double ratio, double kneeFraction, int mode = 0)
{
    CompressorStereo compressor;
    compressor.prepare(44100.0);
    compressor.setKneeFraction(kneeFraction);
    compressor.setThreshold(thresholdDb);
    compressor.setRatio(ratio);
    compressor.setMode(mode);
    return compressor;
}

// One point on the static curve: settings, a steady input level and the gain that must result.
struct CurveCase
{
    double thresholdDb;
    double ratio;
    double kneeFraction;
    // Mode 0 lowers levels above the threshold and mode 1 raises levels below it. At -20 dB and
    // 2:1, an input of -30 dB in mode 1 gains 10 * 0.5 = 5 dB.
    int mode;
    double levelDb;
    double expectedGainDb;
};

class CompressorStaticCurve : public testing::TestWithParam<CurveCase>
{
};
} // namespace

TEST_P(CompressorStaticCurve, GivesTheGainOfTheCurve)
{
    const auto& c = GetParam();
    auto compressor = makeCompressor(c.thresholdDb, c.ratio, c.kneeFraction, c.mode);
    EXPECT_NEAR(settledGainDb(compressor, c.levelDb), c.expectedGainDb, 1e-6)
        << "threshold " << c.thresholdDb << ", ratio " << c.ratio << ", knee " << c.kneeFraction << ", level "
        << c.levelDb;
}

// s = 1 - 1 / ratio: 0.75 for 4:1. Knee 0.5 at -20 dB spans -25 to -15 dB.
INSTANTIATE_TEST_SUITE_P(
    Curves, CompressorStaticCurve,
    testing::Values(CurveCase{-20.0, 4.0, 0.0, 0, -30.0, 0.0}, CurveCase{-20.0, 4.0, 0.0, 0, -20.0, 0.0},
                    CurveCase{-20.0, 4.0, 0.0, 0, -10.0, -7.5}, CurveCase{-20.0, 4.0, 0.0, 0, 0.0, -15.0},
                    CurveCase{-20.0, 4.0, 0.5, 0, -26.0, 0.0}, CurveCase{-20.0, 4.0, 0.5, 0, -22.0, -0.3375},
                    CurveCase{-20.0, 4.0, 0.5, 0, -20.0, -1.25 * 0.75}, CurveCase{-20.0, 4.0, 0.5, 0, -15.0, -3.75},
                    CurveCase{-20.0, 4.0, 0.5, 0, -10.0, -7.5}, CurveCase{-20.0, 1.0, 0.0, 0, 0.0, 0.0},
                    CurveCase{-20.0, 1.0, 0.5, 0, -20.0, 0.0}, CurveCase{-20.0, 2.0, 0.0, 1, -30.0, 5.0},
                    CurveCase{-20.0, 2.0, 0.0, 1, -10.0, 0.0},
                    // Silence reads as -96 dB, never minus infinity.
                    CurveCase{0.0, 2.0, 0.0, 1, -200.0, 48.0}));

TEST(CompressorStereo, KneeBoundsFollowTheThreshold)
{
    // No sample is processed before the bounds are read, so the setters alone must bring them up
    // to date.
    auto compressor = makeCompressor(-20.0, 4.0, 0.5);
    EXPECT_DOUBLE_EQ(compressor.getKneeLow(), -25.0);
    EXPECT_DOUBLE_EQ(compressor.getKneeHigh(), -15.0);
}

TEST(CompressorStereo, AppliesItsGainToBothSidesAndMixesByAmount)
{
    auto compressor = makeCompressor(-20.0, 4.0, 0.0);
    // Called to settle the compressor; the returned gain is not needed. The input is 10 dB over
    // the threshold, so the gain is -7.5 dB and the output lies at -17.5 dB.
    settledGainDb(compressor, -10.0);
    double left = DspTesting::fromDecibels(-10.0);
    double right = -DspTesting::fromDecibels(-10.0);
    compressor.process(left, right);
    EXPECT_NEAR(left, DspTesting::fromDecibels(-17.5), 1e-9);
    EXPECT_NEAR(right, -DspTesting::fromDecibels(-17.5), 1e-9);

    // The mix changes on a running compressor, so another second of signal lets it settle before
    // the output is measured.
    compressor.setMix(0.5);
    settledGainDb(compressor, -10.0);
    left = DspTesting::fromDecibels(-10.0);
    right = left;
    compressor.process(left, right);
    // Dry and wet are blended as amplitudes, not in decibels: 0.5 * 0.3162 + 0.5 * 0.1334 is about
    // 0.2248.
    EXPECT_NEAR(left, 0.5 * DspTesting::fromDecibels(-10.0) + 0.5 * DspTesting::fromDecibels(-17.5), 1e-9);
}

TEST(CompressorStereo, ReleaseFollowsTheReductionBack)
{
    auto compressor = makeCompressor(-20.0, 4.0, 0.0);
    compressor.setAttack(0.0);
    compressor.setRelease(100.0);
    // 0 dB is 20 dB above the threshold, which at 4:1 means a reduction of 15 dB.
    settledGainDb(compressor, 0.0);
    ASSERT_NEAR(compressor.getGainDb(), -15.0, 1e-9);
    double left = DspTesting::fromDecibels(-40.0);
    double right = left;
    compressor.process(left, right);
    // One sample after the level drops below the threshold, most of the reduction must still be
    // there; a jump straight to 0 dB would fail.
    EXPECT_LT(compressor.getGainDb(), -14.0);
    // 4410 samples are 100 ms, one release time. The reduction has then shrunk from 15 to about
    // 0.15 dB, so the release time is the time in which 99% of the way back is covered.
    for (int n = 0; n < 4410; ++n)
    {
        left = right = DspTesting::fromDecibels(-40.0);
        compressor.process(left, right);
    }
    EXPECT_NEAR(compressor.getGainDb(), -0.15, 0.01);
}

TEST(DuckerStereo, LowersTheSignalByTheSideChainAboveItsThreshold)
{
    // Ten decibels of side chain above a -48 dB threshold at 10:1 duck by 9 dB.
    DuckerStereo ducker;
    // The ducker is configured before prepare() here, so times given in milliseconds must still be
    // right once the sample rate is known.
    ducker.setRatio(10.0);
    ducker.setAttack(0.0);
    ducker.setHold(10.0);
    ducker.setRelease(90.0);
    ducker.setThreshold(-48.0);
    ducker.prepare(44100.0);
    // Declared outside the loop so that the last output sample can be checked after it.
    double left = 0.0;
    for (int n = 0; n < 44100; ++n)
    {
        left = 0.5;
        double right = 0.5;
        // The third argument drives the gain. The signal itself, at about -6 dB, is far above the
        // threshold too, and would be lowered by much more than 9 dB if it were the one measured.
        ducker.process(left, right, DspTesting::fromDecibels(-38.0));
    }
    EXPECT_NEAR(ducker.getGainDb(), -9.0, 1e-6);
    EXPECT_NEAR(left, 0.5 * DspTesting::fromDecibels(-9.0), 1e-6);
}

TEST(DuckerStereo, HoldsItsReductionAfterAPeak)
{
    // The attack is left at its default. The single-sample peak below needs it to be instant, as
    // the full 9 dB must appear at once.
    DuckerStereo ducker;
    ducker.setRatio(10.0);
    ducker.setHold(10.0);
    ducker.setRelease(90.0);
    ducker.setThreshold(-48.0);
    ducker.prepare(44100.0);
    // Sends one stereo sample through the ducker and returns the gain after it, so the hold can be
    // followed sample by sample.
    const auto step = [&ducker](double sideChain)
    {
        double left = 0.5;
        double right = 0.5;
        ducker.process(left, right, sideChain);
        return ducker.getGainDb();
    };
    // A second with a silent side chain comes first, so the peak meets a settled ducker at rest.
    for (int n = 0; n < 44100; ++n)
        step(0.0);
    ASSERT_NEAR(step(DspTesting::fromDecibels(-38.0)), -9.0, 1e-6);
    // 10 ms at 44.1 kHz is 441 samples.
    const int holdSamples = static_cast<int>(10.0 * 0.001 * 44100.0);
    for (int n = 0; n < holdSamples; ++n)
        ASSERT_NEAR(step(0.0), -9.0, 1e-6) << "sample " << n << " of the hold";
    // The first sample past the hold must already move the gain back towards 0 dB.
    EXPECT_GT(step(0.0), -9.0);
}

TEST(HoldFollower, HoldsAPeakForItsLengthThenReleases)
{
    HoldFollower follower;
    follower.setHold(1.0);
    follower.setRelease(5.0);
    follower.prepare(10000.0);
    // The hold is given in milliseconds and counted in whole samples: 1 ms at 10 kHz is 10.
    ASSERT_EQ(follower.holdSamples, 10);
    // With the default attack the follower reaches the peak on the same sample, so the hold starts
    // from exactly 1.
    EXPECT_EQ(follower.process(1.0), 1.0);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(follower.process(0.0), 1.0) << n;
    // The eleventh zero is the first one past the ten held samples.
    EXPECT_LT(follower.process(0.0), 1.0);
}

TEST(HoldFollower, ARenewedRiseEndsTheHoldAtOnce)
{
    HoldFollower follower;
    // 100 ms at 10 kHz is 1000 samples, so after two zeros the hold is far from running out and
    // can end only through the new rise.
    follower.setHold(100.0);
    follower.setRelease(5.0);
    follower.prepare(10000.0);
    follower.process(1.0);
    follower.process(0.0);
    follower.process(0.0);
    ASSERT_TRUE(follower.holding);
    // The rising sample itself still returns the held value and just ends the hold; the follower
    // climbs from the next sample on.
    EXPECT_EQ(follower.process(2.0), 1.0);
    EXPECT_FALSE(follower.holding);
    EXPECT_GT(follower.process(2.0), 1.0);
}

TEST(HoldFollower, AHoldOfZeroSamplesEndsAtOnce)
{
    HoldFollower follower;
    // No hold is set, so the default gives zero samples. The first zero after the peak must
    // therefore leave the follower releasing, not holding.
    follower.setRelease(1.0);
    follower.prepare(10000.0);
    ASSERT_EQ(follower.holdSamples, 0);
    follower.process(1.0);
    follower.process(0.0);
    EXPECT_FALSE(follower.holding);
    double value = 1.0;
    // 100 samples at 10 kHz are ten release times of 1 ms, ample for the value to fall below 1%.
    for (int n = 0; n < 100; ++n)
        value = follower.process(0.0);
    EXPECT_LT(value, 0.01);
}

namespace
{
// Returns a gate that has just heard a second of silence, so it is closed and at rest. Tests can
// then change hold, release or inversion.
GateStereo makeGate(double thresholdDb, double hysteresisDb)
{
    GateStereo gate;
    gate.prepare(44100.0);
    gate.setThreshold(thresholdDb);
    gate.setHysteresis(hysteresisDb);
    // Settle the threshold and the mix fade-in.
    for (int n = 0; n < 44100; ++n)
    {
        double left = 0.0;
        double right = 0.0;
        gate.process(left, right);
    }
    return gate;
}

// Feeds the same level to both sides and drops the output. The default of ten samples is enough
// for tests that look at the open state rather than the gain.
void feed(GateStereo& gate, double levelDb, int samples = 10)
{
    for (int n = 0; n < samples; ++n)
    {
        double left = DspTesting::fromDecibels(levelDb);
        double right = left;
        gate.process(left, right);
    }
}
} // namespace

TEST(GateStereo, HysteresisKeepsTheStateBetweenItsTwoThresholds)
{
    // The gate opens at -40 dB and closes 6 dB lower, at -46 dB. Between the two it keeps
    // whichever state it had.
    auto gate = makeGate(-40.0, 6.0);
    feed(gate, -44.0);
    EXPECT_FALSE(gate.isOpen());
    feed(gate, -39.0);
    EXPECT_TRUE(gate.isOpen());
    // Each level lies below the opening threshold and above the closing one; -45.9 dB is only 0.1
    // dB from closing.
    for (const double level : {-41.0, -45.9, -43.0, -40.5})
    {
        feed(gate, level);
        EXPECT_TRUE(gate.isOpen()) << level;
    }
    feed(gate, -46.5);
    EXPECT_FALSE(gate.isOpen());
    // The same -40.5 dB that kept the open gate open a moment ago must not open a closed one.
    feed(gate, -40.5);
    EXPECT_FALSE(gate.isOpen());
}

TEST(GateStereo, ClosedGateAppliesItsRangeAndOpenGatePasses)
{
    auto gate = makeGate(-40.0, 6.0);
    feed(gate, -20.0, 1000);
    EXPECT_EQ(gate.getGainDb(), 0.0);
    double left = 0.1;
    double right = 0.1;
    gate.process(left, right);
    // An exact match: at a gain of 0 dB and a settled mix, the gate must not alter the sample even
    // by rounding.
    EXPECT_EQ(left, 0.1);
    feed(gate, -80.0, 1000);
    // No range is set, so a closed gate falls to the default of -96 dB.
    EXPECT_EQ(gate.getGainDb(), -96.0);
}

TEST(GateStereo, HoldsOpenBeforeItReleases)
{
    // Zero hysteresis puts both thresholds at -40 dB.
    auto gate = makeGate(-40.0, 0.0);
    gate.setRelease(10.0);
    gate.setHold(5.0);
    feed(gate, -20.0, 1);
    // 5 ms at 44.1 kHz is 220.5 samples, cut to 220. The count is read from the envelope so that
    // the feeds below match the hold exactly.
    const int holdSamples = gate.envelope.holdSamples;
    ASSERT_EQ(holdSamples, 220);
    feed(gate, -80.0, holdSamples);
    EXPECT_EQ(gate.getGainDb(), 0.0);
    // One sample more than the hold, and the release must have begun.
    feed(gate, -80.0, 1);
    EXPECT_LT(gate.getGainDb(), 0.0);
}

TEST(GateStereo, InvertedGateSilencesWhenOpen)
{
    auto gate = makeGate(-40.0, 6.0);
    // Inversion swaps the two gains but not the detection: a loud input still opens the gate, and
    // that now means -96 dB.
    gate.setInvert(true);
    feed(gate, -20.0, 100);
    EXPECT_EQ(gate.getGainDb(), -96.0);
    feed(gate, -80.0, 100);
    EXPECT_EQ(gate.getGainDb(), 0.0);
}

TEST(GateStereo, FadesInOverItsFirstTwentyMilliseconds)
{
    // Not taken from makeGate(), whose second of silence would already have used up the fade-in.
    GateStereo gate;
    gate.prepare(44100.0);
    double left = 1.0;
    double right = 1.0;
    gate.process(left, right);
    // Closed at first, but the mix is still near 0, so almost nothing is gated yet.
    EXPECT_GT(left, 0.99);
}

namespace
{
// Settings for one comparison of the block form with the sample form; guarded says whether the
// test itself switches on flushing of denormals.
struct BlockFormCase
{
    // Becomes part of the test's name, so it must be unique and hold no spaces or punctuation.
    const char* name;
    int mode;
    double kneeFraction;
    bool guarded;
};

class CompressorBlockForm : public testing::TestWithParam<BlockFormCase>
{
};

// A 0 dB burst whose level sweeps down through the knee, then silence long enough for a fast
// release to decay past the smallest normal number.
double sweepSample(int n)
{
    // The envelope falls to exp(-6.67), about -58 dB, by sample 4000, well below the -24 dB
    // threshold used by the test.
    return n < 4000 ? std::exp(-static_cast<double>(n) / 600.0) * std::sin(0.07 * n) : 0.0;
}
} // namespace

// Blocks and pairs one by one give the very same samples and envelope, whether or not the
// processor flushes denormals itself: without the guard the block form flushes as the pairs do.
TEST_P(CompressorBlockForm, GivesThePairsOneByOne)
{
    const auto& c = GetParam();
    // Built in place inside the optional when the case asks for it. It lives at function scope
    // because the floating-point mode is restored when it is destroyed, and both forms must run
    // under the same mode.
    const std::optional<juce::ScopedNoDenormals> guard =
        c.guarded ? std::optional<juce::ScopedNoDenormals>(std::in_place) : std::nullopt;
    auto pairs = makeCompressor(-24.0, 4.0, c.kneeFraction, c.mode);
    auto blocks = makeCompressor(-24.0, 4.0, c.kneeFraction, c.mode);
    for (auto* compressor : {&pairs, &blocks})
    {
        // At 44.1 kHz a release of 0.5 ms is about 22 samples, so the 8000 samples of silence span
        // several hundred release times.
        compressor->setAttack(1.0);
        compressor->setRelease(0.5);
    }
    // A multiple of 100, so the fixed blocks below cover the signal with no remainder and no
    // overrun.
    constexpr int k_length = 12000;
    std::vector<double> left(k_length);
    std::vector<double> right(k_length);
    for (int n = 0; n < k_length; ++n)
    {
        left[static_cast<std::size_t>(n)] = sweepSample(n);
        // Half as loud and seven samples ahead of the left side, so that swapped or wrongly linked
        // channels would change the result.
        right[static_cast<std::size_t>(n)] = 0.5 * sweepSample(n + 7);
    }
    // Both forms work in place, so the block form needs its own copy of the input, taken before
    // the pairs overwrite it.
    auto blockLeft = left;
    auto blockRight = right;
    for (int start = 0; start < k_length; start += 100)
    {
        for (int n = start; n < start + 100; ++n)
            pairs.process(left[static_cast<std::size_t>(n)], right[static_cast<std::size_t>(n)]);
        blocks.processBlock(blockLeft.data() + start, blockRight.data() + start, 100);
        // Comparing the envelope after each block finds a divergence near where it starts, even if
        // the output does not show it yet. Equality is exact on purpose.
        ASSERT_EQ(blocks.envelope.value, pairs.envelope.value) << start;
    }
    EXPECT_EQ(blockLeft, left);
    EXPECT_EQ(blockRight, right);
    // Under the guard a release stops a little above the smallest normal number, where its step
    // flushes to nothing; without it the flush takes it to exactly 0.
    if (c.mode == CompressorStereo::Downward && !c.guarded)
    {
        EXPECT_EQ(blocks.envelope.value, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompressorBlockForm,
                         testing::Values(BlockFormCase{"DownwardKneeGuarded", 0, 0.5, true},
                                         BlockFormCase{"DownwardKneeUnguarded", 0, 0.5, false},
                                         BlockFormCase{"DownwardHardGuarded", 0, 0.0, true},
                                         BlockFormCase{"UpwardKneeUnguarded", 1, 0.5, false}),
                         [](const testing::TestParamInfo<BlockFormCase>& param) { return param.param.name; });
