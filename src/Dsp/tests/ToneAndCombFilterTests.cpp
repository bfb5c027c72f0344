// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/DelayNormal.h"
#include "Dsp/Algos/MPEGCombFilter.h"
#include "Dsp/Algos/ToneFilter.h"
#include "Dsp/Algos/VolumeStereo.h"

#include <gtest/gtest.h>

#include <cmath>

using Tolvane::Algos::DelayNormal;
using Tolvane::Algos::MPEGCombFilter;
using Tolvane::Algos::ToneFilter;
using Tolvane::Algos::VolumeStereo;

namespace
{
double tiltDb(const ToneFilter& tone, double frequency, double sampleRate)
{
    return 20.0 * std::log10(biquadMagnitude(tone.getHighShelf().coefficients, frequency, sampleRate) *
                             biquadMagnitude(tone.getLowShelf().coefficients, frequency, sampleRate));
}

void runBlocks(MixableEffectBase& effect, int numBlocks, int blockSize, float value)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int n = 0; n < numBlocks; ++n)
    {
        buffer.clear();
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), value, blockSize);
        effect.process(buffer.getArrayOfWritePointers(), 2, blockSize);
    }
}
} // namespace

TEST(ToneFilter, IsFlatAtTiltZero)
{
    ToneFilter tone;
    tone.prepare(44100.0, 2, 64);
    tone.setTilt(0.0);
    for (const double frequency : {20.0, 635.0, 5000.0, 20000.0})
        EXPECT_NEAR(tiltDb(tone, frequency, 44100.0), 0.0, 1e-9) << frequency;
}

TEST(ToneFilter, FullTiltRaisesHighsAndLowersLowsByTwelveDecibels)
{
    ToneFilter tone;
    tone.prepare(48000.0, 2, 64);
    tone.setTilt(100.0);
    EXPECT_NEAR(tiltDb(tone, 0.0, 48000.0), -12.0, 1e-6);
    EXPECT_NEAR(tiltDb(tone, 24000.0, 48000.0), 12.0, 1e-6);
    EXPECT_NEAR(tiltDb(tone, 635.0, 48000.0), 0.0, 1e-6);
    tone.setTilt(-50.0);
    EXPECT_NEAR(tiltDb(tone, 0.0, 48000.0), 6.0, 1e-6);
}

TEST(ToneFilter, ProcessesBothShelvesOnTheBlock)
{
    ToneFilter tone;
    tone.prepare(44100.0, 2, 512);
    tone.setTilt(100.0);
    juce::AudioBuffer<float> buffer(2, 512);
    float peak = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample(channel, i, (i % 2 == 0) ? 0.1f : -0.1f);
        tone.process(buffer.getArrayOfWritePointers(), 2, 512);
        peak = buffer.getMagnitude(0, 0, 512);
    }
    // The Nyquist tone comes out 12 dB up.
    EXPECT_NEAR(20.0 * std::log10(static_cast<double>(peak) / 0.1), 12.0, 0.05);
}

TEST(VolumeStereo, GlidesBothChannelsToItsGain)
{
    VolumeStereo volume;
    volume.prepare(44100.0, 2, 441);
    volume.setGain(0.5);
    runBlocks(volume, 100, 441, 1.0f);
    EXPECT_EQ(volume.getCurrentGain(), 0.5);
}

TEST(DelayNormal, ZeroDelayPassesTheInputThrough)
{
    DelayNormal<50> delay;
    delay.prepare(44100.0);
    delay.setFeedback(0.65);
    for (const double x : {0.5, -0.25, 1.0})
    {
        double sample = x;
        delay.process(sample);
        EXPECT_EQ(sample, x);
    }
}

TEST(DelayNormal, EchoesAfterItsDelayAndFeedsBack)
{
    DelayNormal<50> delay;
    delay.prepare(1000.0);
    delay.setDelay(10.0);
    delay.setFeedback(0.5);
    std::vector<double> output;
    for (int n = 0; n < 31; ++n)
    {
        double sample = n == 0 ? 1.0 : 0.0;
        delay.process(sample);
        output.push_back(sample);
    }
    EXPECT_EQ(output[10], 1.0);
    EXPECT_EQ(output[20], 0.5);
    EXPECT_EQ(output[30], 0.25);
    EXPECT_EQ(output[15], 0.0);
}

TEST(DelayNormal, ADelayBeyondTheLineIsKeptInsideIt)
{
    DelayNormal<50> delay;
    delay.prepare(1000.0);
    delay.setDelay(500.0);
    double sample = 1.0;
    delay.process(sample);
    for (int n = 0; n < 100; ++n)
    {
        sample = 0.0;
        delay.process(sample);
        ASSERT_TRUE(std::isfinite(sample));
    }
}

TEST(MPEGCombFilter, AmountSetsTheRestingCutoffAndDelayRange)
{
    MPEGCombFilter comb;
    comb.setAmount(0.0);
    EXPECT_DOUBLE_EQ(comb.getRestingCutoff(), 20000.0);
    EXPECT_DOUBLE_EQ(comb.getShortestDelayMs(), 0.023);
    EXPECT_DOUBLE_EQ(comb.getLongestDelayMs(), 6.0);
    comb.setAmount(1.0);
    EXPECT_DOUBLE_EQ(comb.getRestingCutoff(), 2000.0);
    EXPECT_DOUBLE_EQ(comb.getShortestDelayMs(), 6.0);
    EXPECT_DOUBLE_EQ(comb.getLongestDelayMs(), 12.0);
}

TEST(MPEGCombFilter, SteadyInputRestsAtTheShortestDelayAndRestingCutoff)
{
    MPEGCombFilter comb;
    comb.prepare(44100.0, 2, 441);
    comb.setAmount(0.0);
    runBlocks(comb, 300, 441, 0.5f);
    EXPECT_EQ(comb.getUpdateInterval(), 44);
    EXPECT_NEAR(comb.getLowPass().frequency, 20000.0, 1.0);
    EXPECT_NEAR(comb.getComb(0).getDelayMs(), 0.023, 1e-4);
    EXPECT_NEAR(comb.getComb(1).getDelayMs(), 0.023, 1e-4);
}

TEST(MPEGCombFilter, AFullTransientOpensTheCutoffAndLengthensTheDelays)
{
    MPEGCombFilter comb;
    comb.prepare(44100.0, 2, 64);
    comb.setAmount(1.0);
    runBlocks(comb, 100, 64, 0.0f);
    EXPECT_NEAR(comb.getLowPass().frequency, 2000.0, 1e-6);
    // Silence to full scale: the fast follower leads the slow one by far more than 48 dB.
    runBlocks(comb, 1, 64, 1.0f);
    EXPECT_NEAR(comb.getLowPass().frequency, 20000.0, 50.0);
    EXPECT_NEAR(comb.getComb(0).getDelayMs(), 12.0, 0.1);
    EXPECT_NEAR(comb.getComb(3).getDelayMs(), 12.0, 0.1);
}

TEST(MPEGCombFilter, ACornerAboveNyquistIsHeldBelowIt)
{
    // 20 kHz at a 32 kHz rate: kept under 16 kHz, so the output stays finite and bounded.
    MPEGCombFilter comb;
    comb.prepare(32000.0, 2, 64);
    comb.setAmount(0.0);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::Random random(7);
    for (int block = 0; block < 500; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 64; ++i)
                buffer.setSample(channel, i, random.nextFloat() * 2.0f - 1.0f);
        comb.process(buffer.getArrayOfWritePointers(), 2, 64);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(channel, i)));
    }
    EXPECT_LT(buffer.getMagnitude(0, 64), 8.0f);
}

TEST(ToneFilter, FiltersAMonoBlockAsAPairOfEqualSides)
{
    ToneFilter mono;
    ToneFilter stereo;
    mono.prepare(44100.0, 1, 256);
    stereo.prepare(44100.0, 2, 256);
    mono.setTilt(60.0);
    stereo.setTilt(60.0);
    juce::AudioBuffer<float> monoBuffer(1, 256);
    juce::AudioBuffer<float> stereoBuffer(2, 256);
    juce::Random random(3);
    for (int i = 0; i < 256; ++i)
    {
        const float x = random.nextFloat() - 0.5f;
        monoBuffer.setSample(0, i, x);
        stereoBuffer.setSample(0, i, x);
        stereoBuffer.setSample(1, i, x);
    }
    mono.process(monoBuffer.getArrayOfWritePointers(), 1, 256);
    stereo.process(stereoBuffer.getArrayOfWritePointers(), 2, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(monoBuffer.getSample(0, i), stereoBuffer.getSample(0, i)) << i;
}
