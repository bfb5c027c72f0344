// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/MultiDirt.h"
#include "Dsp/Effects/VelmoBitCrusher.h"
#include "Dsp/Effects/VelmoDelay.h"
#include "Dsp/Effects/VelmoFilter.h"
#include "Dsp/Effects/VelmoSaturation.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

using namespace DspTesting;

namespace
{
BlockProcess processWith(VelmoDspBase& effect)
{
    return [&effect](juce::AudioBuffer<float>& block)
    { effect.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples()); };
}
} // namespace

TEST(MacroChainEffects, AreFoundByTheirNames)
{
    const std::pair<std::unique_ptr<VelmoDspBase>, const char*> effects[] = {
        {std::make_unique<VelmoSaturation>(), "Saturation"},
        {std::make_unique<VelmoBitCrusher>(), "Bitcrusher"},
        {std::make_unique<VelmoFilter>(), "Filter"},
        {std::make_unique<VelmoDelay>(), "Delay"},
    };
    for (const auto& [effect, name] : effects)
        EXPECT_EQ(effect->getName(), juce::String(name));
}

TEST(VelmoSaturation, SettersStoreWhatTheyAreGiven)
{
    VelmoSaturation saturation;
    saturation.prepare(48000.0, 2, 256);
    saturation.setType(3);
    saturation.setDrive(40.0f);
    saturation.setBlend(25.0f);
    saturation.setCrushRate(20.0f);
    saturation.setDynamics(60.0f);
    saturation.setTone(100.0f);
    EXPECT_EQ(saturation.getType(), 3);
    EXPECT_TRUE(saturation.getDirt().getRectify().isEnabled());
    EXPECT_FALSE(saturation.getDirt().getTube().isEnabled());
    EXPECT_FLOAT_EQ(saturation.getDrive(), 0.4f);
    EXPECT_NEAR(saturation.getDirt().getRectify().getSaturator().drivePercent, 52.0, 1.0e-4);
    EXPECT_FLOAT_EQ(saturation.getEchoFeedbackTarget(), 0.25f);
    EXPECT_FLOAT_EQ(saturation.getEchoDelayTarget(), 2400.0f);
    EXPECT_FLOAT_EQ(saturation.getDynamicsTarget(), 0.6f);
    EXPECT_EQ(saturation.getEchoCapacity(), 24000);
    const double expectedDb[] = {-10.0, 10.0, 10.0, -10.0};
    for (const auto shelf :
         {VelmoSaturation::PreHigh, VelmoSaturation::PreLow, VelmoSaturation::PostHigh, VelmoSaturation::PostLow})
        for (const int channel : {0, 1})
            EXPECT_DOUBLE_EQ(saturation.getShelf(shelf, channel).gainDb, expectedDb[shelf]);

    // A type change re-applies the stored drive to the stages.
    saturation.setType(0);
    EXPECT_NEAR(saturation.getDirt().getTape().getSaturator().drivePercent, 40.0, 1.0e-4);
}

// The post tilt undoes the pre tilt at every host rate, because both are designed at it.
TEST(VelmoSaturation, TiltAndItsUndoingAreFlatAtEveryHostRate)
{
    for (const double rate : k_hostRates)
        for (const float tone : {0.0f, 100.0f})
        {
            VelmoSaturation saturation;
            saturation.prepare(rate, 2, 256);
            saturation.setType(0);
            saturation.setDrive(0.0f);
            saturation.setBlend(0.0f);
            saturation.setTone(tone);
            for (const auto shelf : {VelmoSaturation::PreHigh, VelmoSaturation::PostLow})
            {
                const auto& filter = saturation.getShelf(shelf, 0);
                EXPECT_EQ(filter.sampleRate, rate);
                // A shelf is half its gain at its corner.
                EXPECT_NEAR(toDecibels(biquadMagnitude(filter.design(), 750.0, rate)), filter.gainDb / 2.0, 0.01);
            }
            for (const double frequency : {200.0, 1000.0, 5000.0, 10000.0})
            {
                const double gainDb = toDecibels(measureBlockSineGain(processWith(saturation), frequency, rate));
                EXPECT_NEAR(gainDb, 0.0, 0.2) << rate << " Hz, tone " << tone << ", " << frequency << " Hz";
            }
        }
}

TEST(VelmoSaturation, CrushRateSetsTheRepeatsAndBlendTheirNegativeFeedback)
{
    VelmoSaturation saturation;
    saturation.setCrushRate(20.0f);
    saturation.setBlend(50.0f);
    saturation.prepare(48000.0, 2, 256);
    // Rectify at drive 0 passes its input and the other stages fade out, so the echo alone acts.
    saturation.setType(3);
    saturation.setDrive(0.0f);
    saturation.setTone(50.0f);
    EXPECT_FLOAT_EQ(saturation.getEchoDelayTarget(), 2400.0f);

    const int start = 9600;
    const auto output = runBlocks(
        processWith(saturation), [](int n) { return n == start ? 1.0f : 0.0f; }, start + 4 * 2400 + 10);
    for (int repeat = 0; repeat < 4; ++repeat)
    {
        const int at = start + repeat * 2400;
        EXPECT_NEAR(output[static_cast<size_t>(at)], std::pow(-0.5, repeat), 1.0e-6) << repeat;
        for (int n = at + 1; n < at + 2400 && n < static_cast<int>(output.size()); ++n)
            ASSERT_NEAR(output[static_cast<size_t>(n)], 0.0f, 1.0e-6f) << n;
    }
}

TEST(VelmoSaturation, DynamicsOnASteadyToneGivesThePreEmphasisedInput)
{
    const double rate = 48000.0;
    VelmoSaturation saturation;
    saturation.prepare(rate, 2, 256);
    saturation.setType(1);
    saturation.setDrive(80.0f);
    saturation.setTone(40.0f);
    saturation.setDynamics(100.0f);

    MonoBiquad high = saturation.getShelf(VelmoSaturation::PreHigh, 0);
    MonoBiquad low = saturation.getShelf(VelmoSaturation::PreLow, 0);
    high.channel.clearHistory();
    low.channel.clearHistory();

    const int length = static_cast<int>(rate * 3);
    const auto output = runBlocks(
        processWith(saturation), [](int) { return 0.3f; }, length);
    double expected = 0.0;
    for (int n = 0; n < length; ++n)
    {
        double y = 0.3f;
        high.channel.processSample(y);
        low.channel.processSample(y);
        expected = static_cast<double>(static_cast<float>(y));
        if (n > length - 1000)
        {
            ASSERT_NEAR(output[static_cast<size_t>(n)], expected, 1.0e-5) << n;
        }
    }
    // Tone 40 lowers the lows by 2 dB before the stage; the distorted path would block this DC.
    EXPECT_NEAR(expected, 0.3 * std::pow(10.0, -2.0 / 20.0), 1.0e-4);
}

// The saturation takes its shelves, stages and detector over the block ahead of the echo, reads
// resting ramps once a block and keeps its echo in lines of its own; the samples must be those of
// its flow taken one sample at a time from the same parts, with the framework's delay line as
// the echo, at every host rate and in blocks of any length: while the ramps rest, while they
// glide, and after the drive and the tone move.
TEST(VelmoSaturation, BlockStagesGiveTheSamplesOfItsFlowOneSampleAtATime)
{
    const juce::ScopedNoDenormals noDenormals;
    struct Case
    {
        double rate;
        int blockSize;
        // The crush rate the echo glides to; 1.5 Hz asks for more than the line holds.
        float crushRate;
    };
    // With the filters in the lanes of the processor's wide registers and in two-lane steps.
    for (const bool wide : {false, true})
        for (const auto& [rate, blockSize, crushRate] :
             {Case{32000.0, 7, 30.0f}, Case{44100.0, 1000, 1.5f}, Case{48000.0, 128, 30.0f}, Case{48000.0, 77, 1.5f},
              Case{96000.0, 1, 30.0f}, Case{192000.0, 128, 1.5f}, Case{192000.0, 1000, 30.0f}})
            for (const int type : {0, 1, 2, 3})
                for (const int numChannels : {1, 2})
                {
                    VelmoSaturation saturation;
                    saturation.setWideLanes(wide);
                    saturation.setType(type);
                    saturation.setDrive(80.0f);
                    saturation.setBlend(33.0f);
                    saturation.setCrushRate(20.0f);
                    saturation.setDynamics(40.0f);
                    saturation.setTone(40.0f);
                    saturation.prepare(rate, numChannels, 1000);

                    MonoBiquad shelves[4][2];
                    const auto takeShelves = [&](bool histories)
                    {
                        for (const auto shelf : {VelmoSaturation::PreHigh, VelmoSaturation::PreLow,
                                                 VelmoSaturation::PostHigh, VelmoSaturation::PostLow})
                            for (const int channel : {0, 1})
                            {
                                if (histories)
                                    shelves[shelf][channel] = saturation.getShelf(shelf, channel);
                                else
                                    shelves[shelf][channel].channel.coefficients =
                                        saturation.getShelf(shelf, channel).channel.coefficients;
                            }
                    };
                    takeShelves(true);
                    Tolvane::Algos::MultiDirt dirt;
                    dirt.setType(type);
                    dirt.setDrive(80.0);
                    dirt.prepare(rate, 2, 1000);
                    TransientDetector detector = saturation.getDetector();
                    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> echo;
                    echo.setMaximumDelayInSamples(saturation.getEchoCapacity());
                    echo.prepare({rate, 1000, 2});
                    // The ramps as the effect runs them; a third of the way the settings move and they
                    // glide, two thirds of the way the drive and the tone move.
                    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
                    Ramp feedbackRamp;
                    Ramp dynamicsRamp;
                    Ramp delayRamp;
                    for (const auto& [ramp, value] : {std::pair{&feedbackRamp, 33.0f / 100.0f},
                                                      {&dynamicsRamp, 40.0f / 100.0f},
                                                      {&delayRamp, static_cast<float>(rate) * (1.0f / 20.0f)}})
                    {
                        ramp->reset(static_cast<int>(std::floor(rate * VelmoSaturation::k_rampSeconds)));
                        ramp->setCurrentAndTargetValue(value);
                    }
                    const int total = static_cast<int>(0.3 * rate);
                    int stage = 0;

                    const auto shelve = [&](int first, int channel, float x)
                    {
                        double y = static_cast<double>(x);
                        shelves[first][channel].channel.processSample(y);
                        shelves[first + 1][channel].channel.processSample(y);
                        return y;
                    };
                    juce::AudioBuffer<float> buffer(numChannels, blockSize);
                    std::vector<float> expected[2];
                    for (auto& side : expected)
                        side.resize(static_cast<size_t>(blockSize));
                    for (int start = 0; start + blockSize <= total; start += blockSize)
                    {
                        if (stage == 0 && start >= total / 3)
                        {
                            stage = 1;
                            saturation.setBlend(60.0f);
                            saturation.setDynamics(80.0f);
                            saturation.setCrushRate(crushRate);
                            feedbackRamp.setTargetValue(60.0f / 100.0f);
                            dynamicsRamp.setTargetValue(80.0f / 100.0f);
                            delayRamp.setTargetValue(std::min(static_cast<float>(rate) * (1.0f / crushRate),
                                                              static_cast<float>(saturation.getEchoCapacity())));
                        }
                        if (stage == 1 && start >= 2 * total / 3)
                        {
                            stage = 2;
                            saturation.setDrive(45.0f);
                            saturation.setTone(75.0f);
                            dirt.setDrive(45.0);
                            takeShelves(false);
                        }
                        for (int i = 0; i < blockSize; ++i)
                        {
                            const int n = start + i;
                            const double hit = std::exp(-30.0 * std::fmod(n / rate, 0.25));
                            const auto left = static_cast<float>((0.3 + hit) * 0.4 * std::sin(0.02 * n) +
                                                                 0.2 * hit * static_cast<double>(hashedNoise(n, 5u)));
                            const auto right = static_cast<float>(0.3 * hit * static_cast<double>(hashedNoise(n, 9u)));
                            buffer.setSample(0, i, left);
                            if (numChannels > 1)
                                buffer.setSample(1, i, right);

                            const auto a = static_cast<float>(shelve(VelmoSaturation::PreHigh, 0, left));
                            const float b =
                                numChannels > 1 ? static_cast<float>(shelve(VelmoSaturation::PreHigh, 1, right)) : a;
                            float pair[] = {a, b};
                            float* pointers[] = {&pair[0], &pair[1]};
                            dirt.process(pointers, 2, 1);
                            const double g = shelve(VelmoSaturation::PostHigh, 0, pair[0]);
                            const double f = shelve(VelmoSaturation::PostHigh, 1, pair[1]);
                            const float delay = std::max(1.0f, delayRamp.getNextValue());
                            if (delay != echo.getDelay())
                                echo.setDelay(delay);
                            const auto echoLeft = static_cast<float>(g - static_cast<double>(echo.popSample(0)));
                            const auto echoRight = static_cast<float>(f - static_cast<double>(echo.popSample(1)));
                            const float feedbackLeft = feedbackRamp.getNextValue();
                            echo.pushSample(0, feedbackLeft * echoLeft);
                            echo.pushSample(1, feedbackLeft * echoRight);
                            const float dynamics = dynamicsRamp.getNextValue();
                            const float level = std::abs((std::abs(b) + std::abs(a)) / 2.0f);
                            const auto t = static_cast<float>(detector.process(static_cast<double>(level)));
                            const float outLeft =
                                ((1.0f - t) * a + t * echoLeft) * dynamics + (1.0f - dynamics) * echoLeft;
                            const float outRight =
                                ((1.0f - t) * b + t * echoRight) * dynamics + (1.0f - dynamics) * echoRight;
                            expected[0][static_cast<size_t>(i)] = numChannels > 1 ? outLeft : outRight;
                            expected[1][static_cast<size_t>(i)] = outRight;
                        }
                        saturation.process(buffer.getArrayOfWritePointers(), numChannels, blockSize);
                        for (int channel = 0; channel < numChannels; ++channel)
                            for (int i = 0; i < blockSize; ++i)
                                ASSERT_EQ(buffer.getSample(channel, i), expected[channel][static_cast<size_t>(i)])
                                    << rate << " Hz, type " << type << ", " << numChannels << " channels, blocks of "
                                    << blockSize << ", sample " << start + i << ", channel " << channel
                                    << (wide ? ", wide lanes" : "");
                    }
                }
}

namespace
{
// The saturation as the macro chain sets it up, its Drive and Slap Delay macros at 0.
void setUpAsTheChain(VelmoSaturation& saturation, double rate, int numChannels)
{
    saturation.prepare(rate, numChannels, 1000);
    saturation.setInputGain(0.0f);
    saturation.setOutputGain(0.0f);
    saturation.setMix(100.0);
    saturation.setType(1);
    saturation.setDrive(0.0f);
    saturation.setBlend(0.0f);
    saturation.setCrushRate(20.0f);
    saturation.setDynamics(0.0f);
    saturation.setTone(40.0f);
}
} // namespace

// At the chain's start (drive 0, no echo feedback, dynamics 0) the Tube skips its curve and the
// saturation its detector; with and without those shortcuts every sample must have the same bits
// while it rests there and while the Drive and Slap Delay macros move out of it and back, at
// several rates and block lengths, for mono and stereo blocks. The hits decay under the Tube
// followers' floor, and the silences, of zeros of either sign, last long enough for the filters'
// tails to fall through the float range, where their zeros of either sign come out.
TEST(VelmoSaturation, ShortcutsAtTheChainStartGiveTheSamplesOfTheFullPath)
{
    struct Case
    {
        double rate;
        int blockSize;
        int numChannels;
    };
    struct Move
    {
        // Where in the run, and the two macros' new positions in percent.
        double at;
        float drive;
        float slapDelay;
    };
    const Move moves[] = {{0.15, 50.0f, 0.0f},    {0.3, 0.0f, 0.0f},  {0.45, 0.0f, 50.0f}, {0.6, 0.0f, 0.0f},
                          {0.75, 100.0f, 100.0f}, {0.85, 0.0f, 0.0f}, {0.92, 0.3f, 0.0f}};
    // The shortcuts' filters in the lanes of the processor's wide registers and in two-lane steps,
    // the full path in two-lane steps.
    for (const bool wide : {false, true})
        for (const auto& [rate, blockSize, numChannels] :
             {Case{48000.0, 128, 2}, Case{44100.0, 1000, 2}, Case{96000.0, 7, 1}, Case{32000.0, 1, 2},
              Case{192000.0, 77, 1}})
        {
            VelmoSaturation shortcut;
            VelmoSaturation full;
            shortcut.setWideLanes(wide);
            full.setWideLanes(false);
            full.setShortcutsEnabled(false);
            for (auto* saturation : {&shortcut, &full})
                setUpAsTheChain(*saturation, rate, numChannels);

            const int total = static_cast<int>(8.0 * rate);
            std::size_t nextMove = 0;
            const auto move = [&](int start)
            {
                for (; nextMove < std::size(moves) && start >= static_cast<int>(moves[nextMove].at * total); ++nextMove)
                    for (auto* saturation : {&shortcut, &full})
                    {
                        // As the chain's Drive and Slap Delay callbacks set them.
                        saturation->setOutputGain(moves[nextMove].drive / 100.0f * 3.2f);
                        saturation->setDrive(moves[nextMove].drive / 100.0f * 80.0f);
                        saturation->setBlend(moves[nextMove].slapDelay / 100.0f * 33.0f);
                    }
            };
            const auto input = [rate](int n, int channel)
            {
                const double t = n / rate;
                const double phase = std::fmod(t, 2.0);
                const double hit = std::exp(-60.0 * phase);
                if (phase > 0.3)
                    return n % 2 == 0 ? 0.0f : -0.0f;
                return static_cast<float>(
                    hit * (0.5 * std::sin(1130.0 * t + channel) +
                           0.3 * static_cast<double>(hashedNoise(n, 3u + static_cast<std::uint32_t>(channel)))));
            };
            EXPECT_EQ(firstDifferentBits(processWith(shortcut), processWith(full), input, move, total, numChannels,
                                         blockSize),
                      "")
                << rate << " Hz, " << numChannels << " channels, blocks of " << blockSize
                << (wide ? ", wide lanes" : "");
        }
}

// A detector that slept while the dynamics rested at 0 wakes with its followers on the level it
// wakes to: on a steady level, where the followers of the full path have met it, the dynamics
// then give what the full path gives, without a jump.
TEST(VelmoSaturation, ASleepingDetectorWakesOnTheLevelItWakesTo)
{
    const double rate = 48000.0;
    VelmoSaturation shortcut;
    VelmoSaturation full;
    full.setShortcutsEnabled(false);
    for (auto* saturation : {&shortcut, &full})
        setUpAsTheChain(*saturation, rate, 2);
    const auto level = [](int, int) { return 0.3f; };
    const int wake = static_cast<int>(2.0 * rate);
    ASSERT_EQ(firstDifferentBits(
                  processWith(shortcut), processWith(full), level, [](int) {}, wake, 2, 128),
              "");
    for (auto* saturation : {&shortcut, &full})
        saturation->setDynamics(100.0f);
    const int length = static_cast<int>(rate);
    const auto woken = runBlocks(
        processWith(shortcut), [](int) { return 0.3f; }, length, 2, 128);
    const auto followed = runBlocks(
        processWith(full), [](int) { return 0.3f; }, length, 2, 128);
    for (int n = 0; n < length; ++n)
        ASSERT_NEAR(woken[static_cast<size_t>(n)], followed[static_cast<size_t>(n)], 1.0e-6f) << n;
}
