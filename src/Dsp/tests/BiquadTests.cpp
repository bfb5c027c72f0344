// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/BiquadPair.h"
#include "Dsp/Algos/OnePoleFilter.h"
#include "Dsp/Algos/StereoBiquad.h"
#include "Dsp/Algos/StereoBlock.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

using DspTesting::measureSineGain;
using DspTesting::toDecibels;

namespace
{
// One filter design and one frequency to probe it at, with the gain expected there. The designs
// are made for 44.1 kHz.
struct MagnitudeCase
{
    const char* what;
    BiquadType type;
    double frequency;
    double q;
    double gainDb;
    double probeHz;
    double expectedDb;
    double toleranceDb;
};

class BiquadMagnitude : public testing::TestWithParam<MagnitudeCase>
{
};

// alpha recovered from the designed denominator: a0 = 1 + alpha for the pass filters.
double passAlpha(const BiquadCoefficients& c)
{
    return c.a0 - 1.0;
}

// For a low shelf, a0 - a2 (unnormalised) is 4 sqrt(A) alpha.
double lowShelfAlpha(const BiquadCoefficients& c, double gainDb)
{
    // The shelf's amplitude is the square root of its linear gain, hence 40 and not 20: 5 dB gives
    // 10^0.125, about 1.334.
    const double A = std::pow(10.0, gainDb / 40.0);
    // a2 is stored already divided by a0 while a0 itself is kept raw, so multiplying them restores
    // the unnormalised a2. The terms common to both cancel in the difference.
    return (c.a0 - c.a2 * c.a0) / (4.0 * std::sqrt(A));
}
} // namespace

TEST_P(BiquadMagnitude, MatchesTheKnownResponse)
{
    const auto& c = GetParam();
    const auto designed = designBiquad(c.type, c.frequency, c.q, c.gainDb, 44100.0);
    // Checks the design on paper first. The second half sends a real sine through a channel, so a
    // failure there alone points at the sample processing and not at the coefficients.
    EXPECT_NEAR(toDecibels(biquadMagnitude(designed, c.probeHz, 44100.0)), c.expectedDb, c.toleranceDb) << c.what;

    BiquadChannel channel;
    channel.coefficients = designed;
    const double measured = measureSineGain(
        [&channel](double x)
        {
            // processSample replaces its argument in place, so x holds the output when it is
            // returned.
            channel.processSample(x);
            return x;
        },
        c.probeHz, 44100.0);
    // Another 0.01 dB is allowed because this gain is measured from a finite run of samples, not
    // computed.
    EXPECT_NEAR(toDecibels(measured), c.expectedDb, c.toleranceDb + 0.01) << c.what << " (measured)";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BiquadMagnitude,
    testing::Values(
        // q 0.5 reads as a bandwidth: Qd = 1 / (2 sinh(ln 2)) = 0.667, the gain at the corner.
        MagnitudeCase{"low-pass at its corner", BiquadType::LowPass, 1000.0, 0.5, 0.0, 1000.0, -3.52, 0.01},
        MagnitudeCase{"low-pass near DC", BiquadType::LowPass, 1000.0, 0.5, 0.0, 10.0, 0.0, 0.01},
        MagnitudeCase{"high-pass at its corner", BiquadType::HighPass, 1000.0, 0.5, 0.0, 1000.0, -3.52, 0.01},
        MagnitudeCase{"high-pass far above", BiquadType::HighPass, 100.0, 0.5, 0.0, 10000.0, 0.0, 0.01},
        MagnitudeCase{"peak +6 dB at its centre", BiquadType::Peak, 2000.0, 1.0, 6.0, 2000.0, 6.0, 0.01},
        MagnitudeCase{"peak -9 dB at its centre", BiquadType::Peak, 500.0, 2.0, -9.0, 500.0, -9.0, 0.01},
        MagnitudeCase{"peak far away", BiquadType::Peak, 2000.0, 1.0, 6.0, 20.0, 0.0, 0.01},
        MagnitudeCase{"low shelf +12 dB low down", BiquadType::LowShelf, 635.0, 0.5, 12.0, 5.0, 12.0, 0.05},
        MagnitudeCase{"low shelf half gain at its corner", BiquadType::LowShelf, 635.0, 0.5, 12.0, 635.0, 6.0, 0.01},
        MagnitudeCase{"high shelf -12 dB high up", BiquadType::HighShelf, 635.0, 0.5, -12.0, 21000.0, -12.0, 0.1},
        MagnitudeCase{"high shelf half gain at its corner", BiquadType::HighShelf, 635.0, 0.5, -12.0, 635.0, -6.0,
                      0.01}));

TEST(BiquadDesign, LowPassHasUnityGainAtDc)
{
    const auto c = designBiquad(BiquadType::LowPass, 1000.0, 0.5, 0.0, 44100.0);
    // At DC z is 1, so the gain is (b0 + b1 + b2) / (1 + a1 + a2), and equal sums mean a gain of
    // 1.
    EXPECT_NEAR(c.b0 + c.b1 + c.b2, 1.0 + c.a1 + c.a2, 1e-15);
    // Qd = 0.667 for q 0.5: alpha = sin(w0) / (2 Qd).
    const double w0 = 1000.0 * 6.28318530718 / 44100.0;
    // The formula solved for Qd: w0 is 0.1425, its sine 0.1420 and alpha 0.1065, which gives
    // 0.1420 / 0.2130 = 0.6667.
    EXPECT_NEAR(std::sin(w0) / (2.0 * passAlpha(c)), 0.6667, 1e-4);
}

TEST(BiquadDesign, PeakAtZeroGainPassesTheSignalUnchanged)
{
    const auto c = designBiquad(BiquadType::Peak, 3000.0, 1.5, 0.0, 48000.0);
    // With b0 at 1 and the other numerator terms equal to the denominator's, the two cancel and
    // the filter is an identity.
    EXPECT_DOUBLE_EQ(c.b0, 1.0);
    EXPECT_DOUBLE_EQ(c.b1, c.a1);
    EXPECT_DOUBLE_EQ(c.b2, c.a2);
}

TEST(BiquadDesign, ShelvesMapTheirQOntoPointThreeToOnePointFive)
{
    // The ends and the middle of a straight-line mapping: 6.1 lies halfway between 0.2 and 12, and
    // 0.9 halfway between 0.3 and 1.5.
    for (const auto& [shelfQ, passQ] : {std::pair{0.2, 0.3}, std::pair{12.0, 1.5}, std::pair{6.1, 0.9}})
    {
        const auto shelf = designBiquad(BiquadType::LowShelf, 800.0, shelfQ, 5.0, 44100.0);
        const auto pass = designBiquad(BiquadType::LowPass, 800.0, passQ, 0.0, 44100.0);
        // At the same corner and rate alpha depends on the Q alone, so equal alphas show that the
        // shelf used the mapped Q. The shelf's own gain has been divided out by lowShelfAlpha.
        EXPECT_NEAR(lowShelfAlpha(shelf, 5.0), passAlpha(pass), 1e-12) << "shelf q " << shelfQ;
    }
}

TEST(BiquadDesign, CornersAtOrAboveNyquistStayStable)
{
    // 20 kHz at a 32 kHz rate lies above Nyquist; unclamped it designs poles outside the unit circle.
    for (const BiquadType type :
         {BiquadType::LowPass, BiquadType::HighPass, BiquadType::Peak, BiquadType::LowShelf, BiquadType::HighShelf})
        for (const double frequency : {16000.0, 20000.0, 44100.0})
        {
            const auto c = designBiquad(type, frequency, 0.5, 6.0, 32000.0);
            // Together with the next check this is the stability triangle of a second-order
            // denominator: both poles lie inside the unit circle exactly when |a2| < 1 and |a1| <
            // 1 + a2.
            EXPECT_LT(std::abs(c.a2), 1.0) << static_cast<int>(type) << " at " << frequency;
            EXPECT_LT(std::abs(c.a1), 1.0 + c.a2) << static_cast<int>(type) << " at " << frequency;

            BiquadChannel channel;
            channel.coefficients = c;
            double peak = 0.0;
            for (int n = 0; n < 32000; ++n)
            {
                // A single impulse followed by one second of silence at 32 kHz, so a growing
                // response would have time to show.
                double x = n == 0 ? 1.0 : 0.0;
                channel.processSample(x);
                ASSERT_TRUE(std::isfinite(x));
                peak = std::max(peak, std::abs(x));
            }
            // A loose bound: the largest gain asked for is 6 dB, a factor of 2, so a response near
            // 10 would mean ringing far beyond the design.
            EXPECT_LT(peak, 10.0);
        }
}

TEST(BiquadChannel, ADecayingImpulseReachesExactlyZero)
{
    // Passing false turns the processor's own flushing of subnormals off. The tail can then reach
    // zero cleanly only through the filter's own flush, which is what is tested.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    BiquadChannel channel;
    channel.coefficients = designBiquad(BiquadType::LowPass, 1000.0, 0.5, 0.0, 44100.0);
    double x = 1.0;
    channel.processSample(x);
    int n = 0;
    // Runs until both stored outputs are exactly 0, or gives up after ten seconds. The final check
    // tells the two endings apart by n.
    for (; n < 10 * 44100 && (channel.y1 != 0.0 || channel.y2 != 0.0); ++n)
    {
        x = 0.0;
        channel.processSample(x);
        // Each output may be a normal number or zero but nothing in between, since arithmetic on
        // subnormals can be many times slower.
        ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL) << "sample " << n;
    }
    EXPECT_LT(n, 10 * 44100) << "the tail never reached 0";
}

TEST(BiquadFilter, UpdateKeepsTheHistoriesSoASineShowsNoReset)
{
    BiquadFilter filter;
    filter.init();
    filter.update();
    double previous = 0.0;
    double largestStep = 0.0;
    for (int n = 0; n < 44100; ++n)
    {
        // Changes the corner halfway through, well after the filter has settled, so the largest
        // step would catch a jump at this sample.
        if (n == 22050)
        {
            filter.frequency = 1100.0;
            filter.update();
        }
        double x = std::sin(2.0 * std::numbers::pi * 100.0 * n / 44100.0);
        filter.channels[0].processSample(x);
        // The first 1000 samples are left out because the filter starts from rest and its onset is
        // not part of the question.
        if (n > 1000)
            largestStep = std::max(largestStep, std::abs(x - previous));
        previous = x;
    }
    // A 100 Hz sine moves at most 2 pi 100 / 44100 per sample; a reset would jump by far more.
    EXPECT_LT(largestStep, 0.016);
}

TEST(StereoBiquad, FiltersBothSidesWithOneDesignAndKeepsHistoryOnUpdate)
{
    StereoBiquad filter;
    filter.init();
    filter.type = BiquadType::HighPass;
    filter.frequency = 200.0;
    filter.prepare(48000.0);
    for (int n = 0; n < 100; ++n)
    {
        double left = 1.0;
        double right = -0.5;
        filter.processStereo(left, right);
        // The filter is linear and the right input is -0.5 times the left, so the outputs must
        // keep that ratio at each sample. They do so only if both sides use the same coefficients
        // and separate histories.
        EXPECT_NEAR(right, -0.5 * left, 1e-12);
    }
    const auto history = filter.history;
    filter.frequency = 300.0;
    filter.update();
    EXPECT_EQ(filter.history[0].y1, history[0].y1);
    EXPECT_EQ(filter.history[1].x2, history[1].x2);
}

TEST(StereoBiquad, ADecayingTailIsFlushedToZero)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    StereoBiquad filter;
    filter.init();
    filter.prepare(44100.0);
    double left = 1.0;
    double right = 1.0;
    // One impulse on both sides starts the tails; zeros follow for ten seconds.
    filter.processStereo(left, right);
    for (int n = 0; n < 10 * 44100; ++n)
    {
        left = right = 0.0;
        filter.processStereo(left, right);
        ASSERT_NE(std::fpclassify(left), FP_SUBNORMAL);
        // The history is checked as well as the output, because a subnormal left in it would slow
        // down the samples that follow.
        ASSERT_NE(std::fpclassify(filter.history[1].y2), FP_SUBNORMAL);
    }
    EXPECT_EQ(filter.history[0].y1, 0.0);
}

namespace
{
// Two filters in series and the way the signal is cut into blocks. Each BiquadSettings carries its
// own sample rate, which preparedCascade hands to prepare().
struct CascadeCase
{
    const char* what;
    std::array<BiquadSettings, 2> filters;
    bool mono;
    int blockSize;
};

class StereoBiquadBlock : public testing::TestWithParam<CascadeCase>
{
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's description
// instead of its raw bytes.
void PrintTo(const CascadeCase& cascadeCase, std::ostream* out)
{
    *out << cascadeCase.what;
}

std::array<StereoBiquad, 2> preparedCascade(const CascadeCase& cascadeCase)
{
    std::array<StereoBiquad, 2> filters;
    for (std::size_t f = 0; f < filters.size(); ++f)
    {
        // Assigning through the base reference copies the settings alone and leaves the other
        // members of the filter untouched. prepare() has to come afterwards, so that it works from
        // these settings.
        static_cast<BiquadSettings&>(filters[f]) = cascadeCase.filters[f];
        filters[f].prepare(cascadeCase.filters[f].sampleRate);
    }
    return filters;
}

std::uint32_t bitsOf(float value)
{
    // Comparing bits is stricter than ==: it tells 0.0 from -0.0, and it does not report two
    // identical NaNs as different.
    return std::bit_cast<std::uint32_t>(value);
}
} // namespace

// Noise, then ten seconds of silence, so every tail decays until it is flushed.
TEST_P(StereoBiquadBlock, GivesTheSamplesAndHistoriesOfTheFramesOneByOne)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    const auto& cascadeCase = GetParam();
    const int noiseLength = 3000;
    // 483000 samples whatever the rate of the case. The silent part is ten seconds at 48 kHz and
    // 2.5 seconds at 192 kHz.
    const int length = noiseLength + 10 * 48000;
    const int numChannels = cascadeCase.mono ? 1 : 2;
    // Holds the input at first. The block buffer is copied from it before the reference loop
    // overwrites it in place with the expected output.
    std::vector<std::vector<float>> expected(2, std::vector<float>(static_cast<std::size_t>(length)));
    for (int n = 0; n < noiseLength; ++n)
        for (std::size_t channel = 0; channel < 2; ++channel)
            expected[channel][static_cast<std::size_t>(n)] =
                DspTesting::hashedNoise(n, static_cast<std::uint32_t>(channel) * 977u) * 1.6f;
    juce::AudioBuffer<float> actual(numChannels, length);
    for (int channel = 0; channel < numChannels; ++channel)
        actual.copyFrom(channel, 0, expected[static_cast<std::size_t>(channel)].data(), length);

    auto oneByOne = preparedCascade(cascadeCase);
    for (std::size_t n = 0; n < static_cast<std::size_t>(length); ++n)
    {
        double left = expected[0][n];
        // In mono the right side is fed the left sample, so both histories of the reference run on
        // the same signal. Its second output channel is filled but not compared.
        double right = cascadeCase.mono ? left : static_cast<double>(expected[1][n]);
        for (auto& filter : oneByOne)
            filter.processStereo(left, right);
        // The value stays a double through both filters and is rounded to float once, at the end.
        // A block version that rounded between the filters would not match bit for bit.
        expected[0][n] = static_cast<float>(left);
        expected[1][n] = static_cast<float>(right);
    }

    // A second cascade from the same settings with fresh histories, so the two ways of running
    // start out equal.
    auto inBlocks = preparedCascade(cascadeCase);
    for (int start = 0; start < length; start += cascadeCase.blockSize)
    {
        // The last block may be shorter: with 128 frames there are 3773 whole blocks and one of
        // 56.
        const int count = std::min(cascadeCase.blockSize, length - start);
        // This buffer refers to the samples of actual from start onwards and copies nothing, so
        // the filtering lands directly in actual.
        juce::AudioBuffer<float> block(actual.getArrayOfWritePointers(), numChannels, start, count);
        filterStereoPairs<2>(block, {&inBlocks[0], &inBlocks[1]});
    }

    // Differences are counted and checked once; an expectation per sample could print hundreds of
    // thousands of failures.
    int differing = 0;
    for (int channel = 0; channel < numChannels; ++channel)
        for (int n = 0; n < length; ++n)
            differing += bitsOf(actual.getSample(channel, n)) !=
                         bitsOf(expected[static_cast<std::size_t>(channel)][static_cast<std::size_t>(n)]);
    EXPECT_EQ(differing, 0);
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t side = 0; side < 2; ++side)
        {
            // Both sides are compared in the mono case too, so the block version must leave the
            // right history as if it had been fed the left signal.
            const auto& a = inBlocks[f].history[side];
            const auto& b = oneByOne[f].history[side];
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.x1), std::bit_cast<std::uint64_t>(b.x1));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.x2), std::bit_cast<std::uint64_t>(b.x2));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.y1), std::bit_cast<std::uint64_t>(b.y1));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.y2), std::bit_cast<std::uint64_t>(b.y2));
            // The tail reached the flush.
            EXPECT_EQ(b.y1, 0.0);
        }
}

// The fields run sample rate, corner, q, gain in dB, type. A tilt of 100 stands for +12 dB on the
// high shelf and -12 dB on the low one, so -37 gives -4.44 and +4.44. Tilt 0 keeps a negative zero
// gain on the low shelf. The block sizes include 1 and 7 as well as powers of two.
INSTANTIATE_TEST_SUITE_P(Cascades, StereoBiquadBlock,
                         testing::Values(CascadeCase{"tilt 0 shelves, blocks of 128",
                                                     {BiquadSettings{48000.0, 635.0, 0.5, 0.0, BiquadType::HighShelf},
                                                      BiquadSettings{48000.0, 635.0, 0.5, -0.0, BiquadType::LowShelf}},
                                                     false,
                                                     128},
                                         CascadeCase{"tilt 100 shelves, blocks of 1000",
                                                     {BiquadSettings{48000.0, 635.0, 0.5, 12.0, BiquadType::HighShelf},
                                                      BiquadSettings{48000.0, 635.0, 0.5, -12.0, BiquadType::LowShelf}},
                                                     false,
                                                     1000},
                                         CascadeCase{
                                             "tilt -37 shelves at 192 kHz, mono, blocks of 7",
                                             {BiquadSettings{192000.0, 635.0, 0.5, -4.44, BiquadType::HighShelf},
                                              BiquadSettings{192000.0, 635.0, 0.5, 4.44, BiquadType::LowShelf}},
                                             true,
                                             7},
                                         CascadeCase{"age 50 band, blocks of 1024",
                                                     {BiquadSettings{48000.0, 11500.0, 0.5, 0.0, BiquadType::LowPass},
                                                      BiquadSettings{48000.0, 160.0, 0.5, 0.0, BiquadType::HighPass}},
                                                     false,
                                                     1024},
                                         CascadeCase{"age 0 band, frame by frame",
                                                     {BiquadSettings{44100.0, 20000.0, 0.5, 0.0, BiquadType::LowPass},
                                                      BiquadSettings{44100.0, 20.0, 0.5, 0.0, BiquadType::HighPass}},
                                                     false,
                                                     1}));

TEST(OnePoleFilter, CornerIsAtMinusThreeDecibels)
{
    OnePoleFilter lowPass;
    lowPass.designLowPass(1000.0);
    // A first-order filter passes 1/sqrt(2) of the amplitude at its corner, which is -3.01 dB. No
    // rate is set here, so the filter's default has to agree with the 44100 Hz used for measuring.
    EXPECT_NEAR(toDecibels(measureSineGain([&](double x) { return lowPass.process(x); }, 1000.0, 44100.0)), -3.01,
                0.01);

    OnePoleFilter highPass;
    highPass.designHighPass(1000.0);
    EXPECT_NEAR(toDecibels(measureSineGain([&](double x) { return highPass.process(x); }, 1000.0, 44100.0)), -3.01,
                0.01);
}

TEST(OnePoleFilter, LowPassPassesDcAndHighPassPassesNyquist)
{
    OnePoleFilter lowPass;
    lowPass.designLowPass(1000.0);
    OnePoleFilter highPass;
    highPass.designHighPass(1000.0);
    double low = 0.0;
    double high = 0.0;
    for (int n = 0; n < 44100; ++n)
    {
        low = lowPass.process(1.0);
        // Samples alternating between 1 and -1 form a tone at exactly half the sample rate, the
        // highest frequency there is. The output alternates in sign as well, so its absolute value
        // is checked below.
        high = highPass.process(n % 2 == 0 ? 1.0 : -1.0);
    }
    EXPECT_NEAR(low, 1.0, 1e-12);
    EXPECT_NEAR(std::abs(high), 1.0, 1e-12);
}

TEST(OnePoleFilter, ACornerAboveNyquistIsKeptBelowIt)
{
    OnePoleFilter lowPass;
    // Nyquist is now 16 kHz, so the 20 kHz asked for next does not fit.
    lowPass.sampleRate = 32000.0;
    lowPass.designLowPass(20000.0);
    // A first-order filter has a single pole, and it is inside the unit circle when |a1| is below
    // 1.
    EXPECT_LT(std::abs(lowPass.a1), 1.0);
    lowPass.setSampleRate(44100.0);
    // The corner as requested must survive, not the limited one. At 44.1 kHz Nyquist is 22050 Hz,
    // so 20 kHz fits again and can be used in full.
    EXPECT_EQ(lowPass.cutoff, 20000.0);
    double y = 0.0;
    for (int n = 0; n < 1000; ++n)
        y = lowPass.process(n == 0 ? 1.0 : 0.0);
    EXPECT_TRUE(std::isfinite(y));
}

TEST(MonoBiquad, DesignsItsOwnChannelFromItsSettings)
{
    MonoBiquad filter;
    filter.type = BiquadType::HighShelf;
    filter.frequency = 750.0;
    filter.gainDb = 10.0;
    filter.update();
    // 22 kHz is just below Nyquist, where a high shelf has reached its whole gain; 1 Hz, far below
    // the 750 Hz corner, must be left at 0 dB.
    EXPECT_NEAR(toDecibels(biquadMagnitude(filter.channel.coefficients, 22000.0, 44100.0)), 10.0, 0.05);
    EXPECT_NEAR(toDecibels(biquadMagnitude(filter.channel.coefficients, 1.0, 44100.0)), 0.0, 1e-3);
}

// Two channels in the lanes of one register: each lane gives the very samples of its own channel,
// near and below the flush level too, and the histories it stores back are theirs.
TEST(BiquadPair, GivesEachLaneTheSamplesOfItsOwnChannel)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    struct Design
    {
        BiquadType type;
        double frequency;
        double gainDb;
    };
    // Neighbours in this list share a pair, so six designs make five pairs. The first entry is
    // repeated at the end to give the 13 kHz low-pass a partner of another type.
    const Design designs[] = {{BiquadType::HighShelf, 750.0, -10.0}, {BiquadType::LowShelf, 750.0, 4.0},
                              {BiquadType::LowPass, 10.0, 0.0},      {BiquadType::HighPass, 20.0, 0.0},
                              {BiquadType::LowPass, 13000.0, 0.0},   {BiquadType::HighShelf, 750.0, -10.0}};
    const auto same = [](double a, double b)
    { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    for (size_t d = 0; d + 1 < std::size(designs); ++d)
    {
        BiquadChannel left;
        BiquadChannel right;
        left.coefficients = designBiquad(designs[d].type, designs[d].frequency, 0.5, designs[d].gainDb, 48000.0);
        // A different q from the left lane's, so the lanes differ in more than type and corner.
        right.coefficients =
            designBiquad(designs[d + 1].type, designs[d + 1].frequency, 0.707, designs[d + 1].gainDb, 48000.0);
        // A different field is set on each side before the pair is built, so a history that is not
        // loaded, or is loaded into the wrong lane, shows within the first samples.
        left.x1 = 0.25;
        right.y2 = -0.125;
        Tolvane::Algos::BiquadPair pair(left.coefficients, right.coefficients, left, right);
        for (int n = 0; n < 48000; ++n)
        {
            // Noise, then noise around the smallest normal number, then silence for the tails.
            const double scale = n < 4000 ? 1.0 : (n < 8000 ? 1.0e-307 : 0.0);
            double l = scale * static_cast<double>(DspTesting::hashedNoise(n, 1u));
            double r = scale * static_cast<double>(DspTesting::hashedNoise(n, 2u));
            // Must come before the two scalar calls, which overwrite l and r with their outputs.
            // Those outputs are then the reference for the lanes.
            const auto y = pair.process(Tolvane::Algos::DoublePair{l, r});
            left.processSample(l);
            right.processSample(r);
            ASSERT_TRUE(same(y[0], l) && same(y[1], r)) << "design " << d << ", sample " << n;
        }
        BiquadHistory storedLeft;
        BiquadHistory storedRight;
        pair.store(storedLeft, storedRight);
        // Each channel is converted to a plain BiquadHistory, so its final state can be set beside
        // what the pair stored.
        for (const auto& [stored, channel] : {std::pair{storedLeft, BiquadHistory(left)}, {storedRight, right}})
            EXPECT_TRUE(same(stored.x1, channel.x1) && same(stored.x2, channel.x2) && same(stored.y1, channel.y1) &&
                        same(stored.y2, channel.y2))
                << "design " << d;
    }
}
