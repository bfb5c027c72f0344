// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoFilter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

using namespace DspTesting;

namespace
{

// Drives a VelmoFilter with sines, square waves and noise, and checks both its output and the
// state it reports. setUp brings a filter to a known start, and processWith wraps it as a block
// callback for runBlocks and measureBlockSineGain. The callback holds a reference, so the filter
// must outlive it. Expected values come from designBiquad, from positions on the cut-off scale, or
// from a cascade rebuilt sample by sample. Each test makes its own filter, so no state passes
// between them.
BlockProcess processWith(VelmoFilter& filter)
{
    return [&filter](juce::AudioBuffer<float>& block)
    { filter.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples()); };
}

// An envelope amount of 0 puts the open position on the base, so the input's level cannot move the
// cut-off. A test that wants the envelope sets an amount afterwards.
void setUp(VelmoFilter& filter, int mode, int slope, float cutoff, float q, double rate = k_testRate)
{
    filter.prepare(rate, 2, 256);
    filter.setType(mode);
    filter.setSlope(slope);
    filter.setResonance(q);
    filter.setEnvelopeAmount(0.0f);
    filter.setCutoff(cutoff, true);
}

float filterNoise(int n)
{
    return DspTesting::hashedNoise(n, 4242u);
}
} // namespace

TEST(VelmoFilter, EachSlopeIsTheProductOfItsStagesAsDesigned)
{
    struct Case
    {
        int mode;
        BiquadType type;
        int slope;
    };
    // Mode 0 is the high-pass and mode 1 the low-pass; slope s runs s + 1 stages.
    const Case cases[] = {{1, BiquadType::LowPass, 0},  {1, BiquadType::LowPass, 1},  {1, BiquadType::LowPass, 3},
                          {0, BiquadType::HighPass, 0}, {0, BiquadType::HighPass, 2}, {0, BiquadType::HighPass, 3}};
    const double q = 0.7;
    const float cutoff = 1000.0f;
    for (const auto& c : cases)
    {
        VelmoFilter filter;
        setUp(filter, c.mode, c.slope, cutoff, static_cast<float>(q));
        const int stages = c.slope + 1;
        // The resonance is spread over the stages: a q of 0.7 stays 0.7 for one stage and becomes
        // 0.7^(1/2) = 0.837 for four.
        const double stageQ = std::pow(q, 1.0 / std::sqrt(static_cast<double>(stages)));
        EXPECT_NEAR(filter.getStageQ(), stageQ, 1.0e-6);
        for (const double ratio : {0.5, 1.0, 2.0})
        {
            const double frequency = static_cast<double>(cutoff) * ratio;
            // The frequency is read back from the filter's own position, so the reference design
            // shares the rounding of that conversion.
            const double hz = static_cast<double>(filter.frequencyAt(filter.getBasePosition()));
            const auto design = designBiquad(c.type, hz, stageQ, 0.0, k_testRate);
            // Equal stages in series multiply their gains, so their decibels add up to stages
            // times one stage's.
            const double expectedDb = stages * toDecibels(biquadMagnitude(design, frequency, k_testRate));
            const double measuredDb = toDecibels(measureBlockSineGain(processWith(filter), frequency, k_testRate));
            EXPECT_NEAR(measuredDb, expectedDb, 0.1) << "mode " << c.mode << ", slope " << c.slope << ", " << frequency;
        }
    }
}

TEST(VelmoFilter, ASlopeChangeCrossfadesOverAboutTwentyMilliseconds)
{
    VelmoFilter filter;
    setUp(filter, 0, 0, 1000.0f, 0.7f);
    const double w = 2.0 * std::numbers::pi * 500.0 / k_testRate;
    const auto sine = [w](int n) { return 0.5f * static_cast<float>(std::sin(w * n)); };
    // One second of sine lets the filter and its first weight settle. The loop below goes on at
    // sample 48000, so the input has no jump of its own.
    runBlocks(processWith(filter), sine, 48000);
    EXPECT_DOUBLE_EQ(filter.getSlopeWeight(0), 1.0);

    filter.setSlope(3);
    // Blocks of a single frame let the weights be read after each sample.
    juce::AudioBuffer<float> block(2, 1);
    float previous = 0.0f;
    double largestStep = 0.0;
    int crossed = -1;
    for (int n = 0; n < 4800; ++n)
    {
        const float x = sine(48000 + n);
        block.setSample(0, 0, x);
        block.setSample(1, 0, x);
        processWith(filter)(block);
        const float y = block.getSample(0, 0);
        if (n > 0)
            largestStep = std::max(largestStep, static_cast<double>(std::abs(y - previous)));
        previous = y;
        // Keeps the first sample at which the new slope has 99 % of the weight. If that never
        // comes, crossed stays -1 and the check against 960 samples, 20 ms at 48 kHz, fails.
        if (crossed < 0 && filter.getSlopeWeight(3) >= 0.99)
            crossed = n;
        // The two weights must add up to 1 throughout, so the fade neither lifts nor dips the sum
        // of the weights.
        ASSERT_NEAR(filter.getSlopeWeight(0) + filter.getSlopeWeight(3), 1.0, 1.0e-9) << n;
    }
    EXPECT_NEAR(crossed, 960, 10);
    // The sine's own largest step is 0.5 * 2 pi 500 / 48000 = 0.033; a switch would jump by the
    // difference of the two outputs, about 0.2.
    EXPECT_LT(largestStep, 0.04);
    EXPECT_NEAR(filter.getSlopeWeight(3), 1.0, 1.0e-6);
}

TEST(VelmoFilter, EnvelopeGlidesTheCutoffTowardsItsOpenPosition)
{
    VelmoFilter filter;
    setUp(filter, 1, 0, 200.0f, 0.7f);
    filter.setEnvelopeAttack(1.0f);
    filter.setEnvelopeRelease(100.0f);
    filter.setEnvelopeSensitivity(-30.0f);
    filter.setEnvelopeAmount(50.0f);
    const float base = filter.getBasePosition();
    // The scale is logarithmic over three decades from 20 Hz to 20 kHz: 200 Hz is one decade up,
    // so 1/3. Half of the remaining 2/3 on top gives an open position of 2/3, which is 20 *
    // 1000^(2/3) = 2000 Hz.
    EXPECT_NEAR(base, 1.0f / 3.0f, 1.0e-5f);
    EXPECT_NEAR(filter.getOpenPosition(), base + (1.0f - base) * 0.5f, 1.0e-6f);

    // A square wave of 0.1 has a constant size of -20 dB, above the -30 dB threshold. Its 4800
    // samples last 100 ms, a hundred times the attack.
    const auto loud = [](int n) { return (n / 24) % 2 == 0 ? 0.1f : -0.1f; };
    runBlocks(processWith(filter), loud, 4800);
    EXPECT_NEAR(filter.getEnvelopePosition(), 2.0 / 3.0, 1.0e-4);
    EXPECT_NEAR(filter.getStage(0).frequency, 2000.0, 1.0);

    // -40 dB is below the threshold: back to the base.
    runBlocks(
        processWith(filter), [](int n) { return (n / 24) % 2 == 0 ? 0.01f : -0.01f; }, 48000);
    EXPECT_NEAR(filter.getEnvelopePosition(), 1.0 / 3.0, 1.0e-4);
    EXPECT_NEAR(filter.getStage(0).frequency, 200.0, 0.5);

    // A full negative amount closes the filter to 20 Hz, with attack and release swapped.
    filter.setEnvelopeAmount(-100.0f);
    EXPECT_FLOAT_EQ(filter.getOpenPosition(), 0.0f);
    EXPECT_DOUBLE_EQ(filter.getFollower().attackMs, 100.0);
    EXPECT_DOUBLE_EQ(filter.getFollower().releaseMs, 1.0);
    // The position now falls when the input is loud. 100 ms is enough for that because the fall
    // runs on the follower's release, which holds the 1 ms set as attack.
    runBlocks(processWith(filter), loud, 4800);
    EXPECT_NEAR(filter.getEnvelopePosition(), 0.0, 1.0e-4);
    // Slope 0 uses the first stage only, yet the last one is read here: the cut-off must reach the
    // stages beyond the slope too.
    EXPECT_NEAR(filter.getStage(3).frequency, 20.0, 0.05);
}

// At 0 dB the peak filter has to hand back the very same floats; the comparison has no tolerance,
// so even a rounding error in the last bit fails.
TEST(VelmoFilter, PeakModeAtZeroDecibelsPassesTheSignalUnchanged)
{
    VelmoFilter filter;
    setUp(filter, 2, 0, 3000.0f, 2.0f);
    filter.setGain(0.0f);
    const auto output = runBlocks(processWith(filter), filterNoise, 24000);
    for (int n = 0; n < 24000; ++n)
        ASSERT_EQ(output[static_cast<size_t>(n)], filterNoise(n)) << n;
}

// At 32 kHz half the sample rate is 16 kHz, below the 20 kHz asked for, so the design has to cope
// with a cut-off out of reach. High resonance, all stages and 24 dB of gain add to the strain.
TEST(VelmoFilter, TheTopOfTheScaleStaysFiniteAtLowRates)
{
    for (const int mode : {0, 1, 2})
    {
        VelmoFilter filter;
        setUp(filter, mode, 3, 20000.0f, 12.0f, 32000.0);
        filter.setGain(24.0f);
        const auto output = runBlocks(processWith(filter), filterNoise, 32000);
        for (const float sample : output)
            ASSERT_TRUE(std::isfinite(sample)) << mode;
    }
}

TEST(VelmoFilter, SettersStoreWhatTheyAreGiven)
{
    VelmoFilter filter;
    filter.prepare(k_testRate, 2, 256);
    filter.setType(0);
    EXPECT_EQ(filter.getStage(2).type, BiquadType::HighPass);
    filter.setType(1);
    EXPECT_EQ(filter.getStage(2).type, BiquadType::LowPass);
    filter.setResonance(2.0f);
    filter.setSlope(1);
    EXPECT_EQ(filter.getSlope(), 1);
    // Two stages share a resonance of 2 as 2^(1/sqrt 2), about 1.63 each, while the peak filter
    // below takes the 2 undivided.
    EXPECT_NEAR(filter.getStageQ(), std::pow(2.0, 1.0 / std::sqrt(2.0)), 1.0e-9);
    EXPECT_DOUBLE_EQ(filter.getPeakFilter().q, 2.0);
    filter.setGain(-6.0f);
    EXPECT_DOUBLE_EQ(filter.getPeakFilter().gainDb, -6.0);
    // 20 Hz and 20 kHz are the two ends of the scale, positions 0 and 1.
    filter.setCutoff(20.0f, false);
    EXPECT_FLOAT_EQ(filter.getBasePosition(), 0.0f);
    filter.setCutoff(20000.0f, false);
    EXPECT_FLOAT_EQ(filter.getBasePosition(), 1.0f);
    filter.setEnvelopeAttack(5.0f);
    filter.setEnvelopeRelease(50.0f);
    filter.setEnvelopeAmount(20.0f);
    // With a positive amount attack and release stay as set; a negative one swaps them.
    EXPECT_DOUBLE_EQ(filter.getFollower().attackMs, 5.0);
    EXPECT_DOUBLE_EQ(filter.getFollower().releaseMs, 50.0);
    EXPECT_EQ(filter.getMode(), 1);
}

// Once the slope's crossfade rests, the stages after the slope are left out, and once the cut-off
// rests too the stages run side by side; the output must stay what the full weighted sum of all four
// stages gives, sample for sample, on each side with a signal of its own.
TEST(VelmoFilter, ASettledSlopeGivesTheWeightedSumOfAllStagesExactly)
{
    struct Case
    {
        int mode;
        int slope;
        float cutoff;
    };
    const Case cases[] = {{1, 0, 20000.0f}, {1, 1, 1000.0f}, {0, 2, 300.0f}, {1, 3, 5000.0f}};
    constexpr int k_length = 96000;
    constexpr int k_block = 256;
    const auto input = [](int channel, int n)
    { return channel == 0 ? filterNoise(n) : DspTesting::hashedNoise(n, 777u) * 0.5f; };
    for (const auto& c : cases)
    {
        VelmoFilter filter;
        setUp(filter, c.mode, c.slope, c.cutoff, 0.7f);
        // The cut-off reaches the stages at the first update.
        const auto designedBefore = filter.getStage(0).channels[0].coefficients;
        const auto designed = designBiquad(c.mode == 0 ? BiquadType::HighPass : BiquadType::LowPass,
                                           static_cast<double>(filter.frequencyAt(filter.getBasePosition())),
                                           filter.getStageQ(), 0.0, k_testRate);
        std::array<std::array<BiquadHistory, VelmoFilter::k_numStages>, 2> stages{};
        // The reference has one smoother for each stage, stepped along with the samples as the
        // filter's own weights are.
        std::vector<Tolvane::Smoothing::SmootherGeneric<double>> weights(VelmoFilter::k_numStages, {0.0, 20.0});
        for (auto& weight : weights)
            weight.setSampleRate(k_testRate);

        juce::AudioBuffer<float> block(2, k_block);
        // The length is exactly 375 blocks, so a full block is always filled and compared.
        for (int start = 0; start < k_length; start += k_block)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < k_block; ++i)
                    block.setSample(channel, i, input(channel, start + i));
            filter.process(block.getArrayOfWritePointers(), 2, k_block);
            for (int i = 0; i < k_block; ++i)
            {
                const int n = start + i;
                // Samples 0 to k_updateInterval - 2 still run on the old coefficients; the update
                // takes effect on the last sample of the first interval.
                const auto& coefficients = n < VelmoFilter::k_updateInterval - 1 ? designedBefore : designed;
                std::array<double, VelmoFilter::k_numStages> weight{};
                // The weights advance once a sample, before the channel loop. Inside it they would
                // move twice as fast and differ between the sides.
                for (int k = 0; k < VelmoFilter::k_numStages; ++k)
                    weight[static_cast<std::size_t>(k)] =
                        weights[static_cast<std::size_t>(k)].getNext(k == c.slope ? 1.0 : 0.0);
                for (int channel = 0; channel < 2; ++channel)
                {
                    double x = static_cast<double>(input(channel, n));
                    double sum = 0.0;
                    for (int k = 0; k < VelmoFilter::k_numStages; ++k)
                    {
                        // Each stage feeds the next and is also tapped for the sum. Stages of
                        // weight 0 are run as well, so the reference is the full cascade.
                        x = stages[static_cast<std::size_t>(channel)][static_cast<std::size_t>(k)].process(coefficients,
                                                                                                           x);
                        sum += weight[static_cast<std::size_t>(k)] * x;
                    }
                    // The sum stays in double until this one conversion, and the match is exact,
                    // so a change in the filter's order of arithmetic can fail here.
                    ASSERT_EQ(block.getSample(channel, i), static_cast<float>(sum))
                        << "mode " << c.mode << ", slope " << c.slope << ", channel " << channel << ", sample " << n;
                }
            }
        }
        // The weights must have landed on 1 and 0 exactly, not just come close, by the end of the
        // run.
        for (int k = 0; k < VelmoFilter::k_numStages; ++k)
            EXPECT_EQ(filter.getSlopeWeight(k), k == c.slope ? 1.0 : 0.0) << "weights at rest, slope " << c.slope;
    }
}
