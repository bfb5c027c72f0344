// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoBitCrusher.h"
#include "SpurMeasurement.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace DspTesting;

namespace
{
BlockProcess processWith(VelmoBitCrusher& crusher)
{
    return [&crusher](juce::AudioBuffer<float>& block)
    { crusher.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples()); };
}

float crusherNoise(int n)
{
    return DspTesting::hashedNoise(n, 977u);
}

// Transparent settings: fine steps, no rate reduction, no dynamics, no codec.
void setTransparent(VelmoBitCrusher& crusher, double rate)
{
    crusher.setBitDepth(100.0f);
    crusher.setTargetSampleRate(static_cast<float>(rate));
    crusher.setDynamics(0.0f);
    crusher.setCodecAmount(0.0f);
    crusher.setTone(50.0f);
}
} // namespace

TEST(VelmoBitCrusher, SettersMapAsSpecified)
{
    VelmoBitCrusher crusher;
    crusher.prepare(48000.0, 2, 256);
    struct Depth
    {
        float percent;
        double steps;
    };
    for (const auto& [percent, steps] : {Depth{100.0f, 65536.0}, Depth{0.0f, 2.0}})
    {
        crusher.setBitDepth(percent);
        EXPECT_NEAR(crusher.getSteps(0), steps, 1.0e-6 * steps);
        EXPECT_EQ(crusher.getSteps(1), crusher.getSteps(0));
    }
    crusher.setTargetSampleRate(19200.0f);
    EXPECT_DOUBLE_EQ(crusher.getHoldLength(0), 2.5);
    EXPECT_DOUBLE_EQ(crusher.getTargetRate(1), 19200.0);
    crusher.setCodecAmount(25.0f);
    EXPECT_DOUBLE_EQ(crusher.getComb().getMix(), 25.0);
    EXPECT_DOUBLE_EQ(crusher.getComb().getAmount(), 0.25);
    crusher.setDynamics(40.0f);
    EXPECT_FLOAT_EQ(crusher.getDynamics(), 0.4f);
    crusher.setTone(100.0f);
    EXPECT_DOUBLE_EQ(crusher.getHighShelf(0).gainDb, 10.0);
    EXPECT_DOUBLE_EQ(crusher.getLowShelf(1).gainDb, -10.0);
}

TEST(VelmoBitCrusher, TiltsAroundItsCornerAtEveryHostRate)
{
    for (const double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        VelmoBitCrusher crusher;
        crusher.prepare(rate, 2, 256);
        setTransparent(crusher, rate);
        crusher.setTone(100.0f);
        EXPECT_EQ(crusher.getHighShelf(0).sampleRate, rate);
        const auto gainDb = [&](double frequency)
        { return toDecibels(measureBlockSineGain(processWith(crusher), frequency, rate, 0.1)); };
        EXPECT_NEAR(gainDb(20.0), -10.0, 0.3) << rate;
        EXPECT_NEAR(gainDb(std::min(20000.0, rate * 0.4)), 10.0, 0.5) << rate;
        EXPECT_LT(gainDb(750.0 * 0.98), 0.0) << rate;
        EXPECT_GT(gainDb(750.0 * 1.02), 0.0) << rate;
    }
}

TEST(VelmoBitCrusher, HoldOfTwoChangesTheOutputEverySecondSample)
{
    VelmoBitCrusher crusher;
    crusher.prepare(48000.0, 2, 256);
    setTransparent(crusher, 24000.0);
    EXPECT_DOUBLE_EQ(crusher.getHoldLength(0), 2.0);
    const auto output = runBlocks(processWith(crusher), crusherNoise, 4800);
    // From the moment the comb's wet level has faded out of its 35 ms ramp.
    for (int n = 2400; n < 4800; n += 2)
    {
        ASSERT_EQ(output[static_cast<size_t>(n)], output[static_cast<size_t>(n - 1)]) << n;
        ASSERT_NE(output[static_cast<size_t>(n + 1)], output[static_cast<size_t>(n)]) << n;
    }
}

TEST(VelmoBitCrusher, FractionalHoldTakesAtIrregularIntervalsMixingTheLastTwoValues)
{
    VelmoBitCrusher crusher;
    crusher.prepare(48000.0, 2, 256);
    setTransparent(crusher, 19200.0);
    crusher.setBitDepth(100.0f);
    const auto output = runBlocks(processWith(crusher), crusherNoise, 4800);

    // The counter as the hold keeps it: a take whenever it passes the whole part of 2.5.
    double counter = 0.0;
    int takes = 0;
    std::vector<int> intervals;
    int lastTake = -1;
    for (int n = 0; n < 4800; ++n)
    {
        const auto i = static_cast<size_t>(n);
        if (counter > 2.0)
        {
            while (counter > 2.5)
                counter -= 2.5;
            if (n > 2400)
            {
                ++takes;
                ASSERT_NEAR(output[i], 0.5f * (crusherNoise(n - 1) + crusherNoise(n)), 2.0e-4f) << n;
            }
            if (lastTake >= 0)
                intervals.push_back(n - lastTake);
            lastTake = n;
        }
        else if (n > 2400)
        {
            ASSERT_EQ(output[i], output[i - 1]) << n;
        }
        counter += 1.0;
    }
    EXPECT_GT(takes, 900);
    // Two, one, two, two, one ...
    EXPECT_NE(std::find(intervals.begin(), intervals.end(), 1), intervals.end());
    EXPECT_NE(std::find(intervals.begin(), intervals.end(), 2), intervals.end());
}

TEST(VelmoBitCrusher, BitDepthZeroRoundsQuietSignalsToSilence)
{
    struct Case
    {
        float amplitude;
        bool silent;
    };
    for (const auto& [amplitude, silent] : {Case{0.015f, true}, Case{0.05f, false}})
    {
        VelmoBitCrusher crusher;
        crusher.prepare(48000.0, 2, 256);
        setTransparent(crusher, 48000.0);
        crusher.setBitDepth(0.0f);
        const auto output = runBlocks(
            processWith(crusher), [amplitude](int n) { return amplitude * std::sin(0.01f * static_cast<float>(n)); },
            48000);
        float peak = 0.0f;
        for (size_t n = 24000; n < output.size(); ++n)
            peak = std::max(peak, std::abs(output[n]));
        if (silent)
            EXPECT_EQ(peak, 0.0f);
        else
            EXPECT_GT(peak, amplitude / 2.0f);
    }
}

TEST(VelmoBitCrusher, DynamicsOnASteadyToneGivesTheDrySignal)
{
    VelmoBitCrusher crusher;
    crusher.prepare(48000.0, 2, 256);
    setTransparent(crusher, 6800.0);
    crusher.setBitDepth(30.0f);
    crusher.setDynamics(100.0f);
    // A square wave: its level never changes, so the followers settle on it.
    const auto square = [](int n) { return (n / 24) % 2 == 0 ? 0.3f : -0.3f; };
    const auto output = runBlocks(processWith(crusher), square, 48000 * 3);
    for (int n = 48000 * 3 - 4800; n < 48000 * 3; ++n)
        ASSERT_NEAR(output[static_cast<size_t>(n)], square(n), 1.0e-6f) << n;
}

// With the macro chain's fixed target of 44100 Hz the hold is transparent only at 44.1 kHz.
TEST(VelmoBitCrusher, HoldAtTheChainsFixedTargetRate)
{
    struct Case
    {
        double rate;
        double gainDb;
        double spurDb;
        double strongestDb;
    };
    for (const auto& c : {Case{44100.0, 0.0, -200.0, -200.0}, Case{48000.0, -0.15, -200.0, -200.0},
                          Case{96000.0, 0.0, -30.3, -37.2}, Case{192000.0, 0.0, -32.2, -34.1}})
    {
        VelmoBitCrusher crusher;
        crusher.prepare(c.rate, 2, 256);
        setTransparent(crusher, 44100.0);
        const double w = 2.0 * std::numbers::pi * 5000.0 / c.rate;
        const auto output = runBlocks(
            processWith(crusher), [w](int n) { return 0.5f * static_cast<float>(std::sin(w * n)); }, 1 << 17);
        const auto reading = readSpurs(output, 5000.0, c.rate, 20000.0);
        if (c.spurDb < -100.0)
        {
            EXPECT_NEAR(toDecibels(measureBlockSineGain(processWith(crusher), 5000.0, c.rate)), c.gainDb, 0.01)
                << c.rate;
            EXPECT_LT(reading.strongestSpurDb, -90.0) << c.rate;
        }
        else
        {
            // All the folded images below 20 kHz together; the strongest alone is at 12.8 kHz
            // (-37.2 dB) at 96 kHz and at 10.6 kHz (-34.1 dB) at 192 kHz.
            EXPECT_NEAR(reading.totalSpurDb, c.spurDb, 0.5) << c.rate;
            EXPECT_NEAR(reading.strongestSpurDb, c.strongestDb, 0.5) << c.rate << " at " << reading.spurFrequency;
        }
    }
}
