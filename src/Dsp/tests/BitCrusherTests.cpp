// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/VectorMath.h"
#include "Dsp/Effects/VelmoBitCrusher.h"
#include "SpurMeasurement.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <utility>
#include <vector>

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

// The crusher's forms: in two-lane steps, in the lanes of the processor's wide registers, and with
// its levels in the widest ones too (each where the processor has them, else the one before).
struct Lanes
{
    const char* name;
    bool wide;
    bool widest;
};

constexpr Lanes k_lanes[] = {{"two lanes", false, false}, {"wide lanes", true, false}, {"widest lanes", true, true}};

void setLanes(VelmoBitCrusher& crusher, const Lanes& lanes)
{
    crusher.setWideLanes(lanes.wide);
    crusher.setWidestLanes(lanes.widest);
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

// One side of the crusher taken one sample at a time, rebuilt from the parts of a prepared
// crusher: its shelves and detector as prepare left them, and a crush blend set up as it sets up
// its own. Settings are read from the crusher at each sample.
struct CrusherSide
{
    CrusherSide(const VelmoBitCrusher& crusher, int channel, double rate)
        : high(crusher.getHighShelf(channel)), low(crusher.getLowShelf(channel)), detector(crusher.getDetector(channel))
    {
        blend.setSampleRate(rate);
    }

    float step(const VelmoBitCrusher& crusher, int channel, float x)
    {
        const float dynamics = crusher.getDynamics();
        const auto transient = static_cast<float>(detector.process(static_cast<double>(x))) * dynamics;
        double y = static_cast<double>(x);
        high.channel.processSample(y);
        low.channel.processSample(y);
        const double steps = crusher.getSteps(channel);
        const double root = std::round(VectorMath::cbrt(y) * steps) / steps;
        const double b = blend.getNext(1.0);
        const double crushed = (1.0 - b) * y + b * (root * root * root);
        const double hold = crusher.getHoldLength(channel);
        if (counter > std::trunc(hold))
        {
            if (counter > hold * 64.0)
            {
                counter = std::fmod(counter, hold);
                if (counter == 0.0)
                    counter = hold;
            }
            while (counter > hold)
                counter -= hold;
            const double fraction = hold - std::trunc(hold);
            held = fraction * previous + (1.0 - fraction) * crushed;
        }
        previous = crushed;
        counter += 1.0;
        const auto h = static_cast<float>(held);
        return dynamics * ((1.0f - transient) * x + transient * h) + (1.0f - dynamics) * h;
    }

    // A tone change redesigns the shelves; the histories go on.
    void takeShelves(const VelmoBitCrusher& crusher, int channel)
    {
        high.channel.coefficients = crusher.getHighShelf(channel).channel.coefficients;
        low.channel.coefficients = crusher.getLowShelf(channel).channel.coefficients;
    }

    MonoBiquad high;
    MonoBiquad low;
    TransientDetector detector;
    Tolvane::Smoothing::SmootherGeneric<double> blend{0.0, 20.0};
    double held = 0.0;
    double previous = 0.0;
    double counter = 0.0;
};

// The crusher takes its tilt, roots and detectors over the block and both sides in the lanes of
// a pair; the samples must be those of its flow taken one sample at a time, then through a comb
// stage of its own settings, at every host rate, in blocks of any length, with every setting
// moving between blocks (a hold jumping much shorter included), for stereo and mono blocks.
TEST(VelmoBitCrusher, BlockStagesGiveTheSamplesOfItsFlowOneSampleAtATime)
{
    struct Settings
    {
        float depth;
        double holdOfRate;
        float dynamics;
        float tone;
        float codec;
    };
    // Hold lengths as fractions of the host rate: 1.3, 7.3, 1/16 (right after a long hold), 2.5.
    const Settings schedule[] = {{70.0f, 1.3, 30.0f, 60.0f, 0.0f},
                                 {20.0f, 7.3, 100.0f, 85.0f, 0.0f},
                                 {20.0f, 7.3, 100.0f, 85.0f, 60.0f},
                                 {0.0f, 1.0 / 16.0, 55.0f, 85.0f, 60.0f},
                                 {90.0f, 2.5, 0.0f, 10.0f, 100.0f}};
    // With its steps in the lanes of the processor's wide registers, the widest, and in two-lane steps.
    for (const auto& lanes : k_lanes)
        for (const double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
            for (const int blockSize : {1, 7, 77, 128, 1000})
                for (const int numChannels : {1, 2})
                {
                    VelmoBitCrusher crusher;
                    setLanes(crusher, lanes);
                    Tolvane::Algos::MPEGCombFilter comb;
                    const auto apply = [&](const Settings& settings)
                    {
                        crusher.setBitDepth(settings.depth);
                        crusher.setTargetSampleRate(static_cast<float>(rate / settings.holdOfRate));
                        crusher.setDynamics(settings.dynamics);
                        crusher.setTone(settings.tone);
                        crusher.setCodecAmount(settings.codec);
                        const double amount = static_cast<double>(settings.codec) / 100.0;
                        comb.setMix(std::sqrt(amount) * 50.0);
                        comb.setAmount(amount);
                    };
                    apply(schedule[0]);
                    crusher.prepare(rate, numChannels, 1000);
                    comb.prepare(rate, numChannels, 1000);
                    std::array<CrusherSide, 2> sides{CrusherSide(crusher, 0, rate), CrusherSide(crusher, 1, rate)};

                    // The crush blend lands on its target after about 0.2 s; the settings move every 0.08 s.
                    const int total = static_cast<int>(0.4 * rate);
                    juce::AudioBuffer<float> buffer(numChannels, blockSize);
                    juce::AudioBuffer<float> expected(numChannels, blockSize);
                    size_t stage = 0;
                    for (int start = 0; start + blockSize <= total; start += blockSize)
                    {
                        while (stage + 1 < std::size(schedule) &&
                               start >= static_cast<int>(stage + 1) * total / static_cast<int>(std::size(schedule)))
                        {
                            apply(schedule[++stage]);
                            for (int channel = 0; channel < 2; ++channel)
                                sides[static_cast<size_t>(channel)].takeShelves(crusher, channel);
                        }
                        for (int i = 0; i < blockSize; ++i)
                        {
                            const int n = start + i;
                            const double hit = std::exp(-60.0 * std::fmod(n / rate, 0.1));
                            const float input[] = {
                                static_cast<float>(0.4 * std::sin(0.01 * n) * (0.2 + hit) +
                                                   0.2 * hit * static_cast<double>(crusherNoise(n))),
                                static_cast<float>(0.6 * hit * static_cast<double>(DspTesting::hashedNoise(n, 31u)))};
                            for (int channel = 0; channel < numChannels; ++channel)
                            {
                                buffer.setSample(channel, i, input[channel]);
                                expected.setSample(
                                    channel, i,
                                    sides[static_cast<size_t>(channel)].step(crusher, channel, input[channel]));
                            }
                        }
                        crusher.process(buffer.getArrayOfWritePointers(), numChannels, blockSize);
                        comb.process(expected.getArrayOfWritePointers(), numChannels, blockSize);
                        for (int channel = 0; channel < numChannels; ++channel)
                            for (int i = 0; i < blockSize; ++i)
                                ASSERT_EQ(std::bit_cast<std::uint32_t>(buffer.getSample(channel, i)),
                                          std::bit_cast<std::uint32_t>(expected.getSample(channel, i)))
                                    << rate << " Hz, blocks of " << blockSize << ", " << numChannels
                                    << " channels, sample " << start + i << ", channel " << channel << ", "
                                    << lanes.name;
                    }
                }
}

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

// At the chain's start the crusher's holds are one sample long and take at every sample without
// counting; with and without that shortcut every sample must have the same bits while the Lo-Fi
// macro rests at 0 and while it moves out of it and back, at several rates and block lengths,
// for mono and stereo blocks.
TEST(VelmoBitCrusher, PassingHoldsGiveTheSamplesOfCountedOnes)
{
    struct Case
    {
        double rate;
        int blockSize;
        int numChannels;
    };
    // Where in the run, and the macro's new position in percent.
    const std::pair<double, float> moves[] = {{0.2, 50.0f}, {0.4, 0.0f}, {0.6, 100.0f}, {0.75, 0.0f}, {0.9, 0.3f}};
    // The shortcuts in the lanes of the processor's wide registers, the widest, and in two-lane
    // steps, the full path in two-lane steps.
    for (const auto& lanes : k_lanes)
        for (const auto& [rate, blockSize, numChannels] :
             {Case{48000.0, 128, 2}, Case{44100.0, 1000, 2}, Case{96000.0, 7, 1}, Case{32000.0, 1, 2},
              Case{192000.0, 77, 1}})
        {
            VelmoBitCrusher shortcut;
            VelmoBitCrusher full;
            setLanes(shortcut, lanes);
            setLanes(full, k_lanes[0]);
            full.setShortcutsEnabled(false);
            // As the macro chain sets it up, and as its Lo-Fi callback moves it.
            const auto loFi = [rate](VelmoBitCrusher& crusher, float x)
            {
                crusher.setBitDepth((100.0f - x) / 100.0f * 45.0f + 55.0f);
                const auto top = static_cast<float>(rate);
                crusher.setTargetSampleRate(top * std::pow(std::min(6800.0f, top) / top, x / 100.0f));
            };
            for (auto* crusher : {&shortcut, &full})
            {
                crusher->prepare(rate, numChannels, 1000);
                crusher->setInputGain(0.0f);
                crusher->setOutputGain(0.0f);
                crusher->setMix(100.0);
                crusher->setBitDepth(100.0f);
                crusher->setTargetSampleRate(static_cast<float>(rate));
                crusher->setCodecAmount(0.0f);
                crusher->setDynamics(9.1f);
                crusher->setTone(56.4f);
                loFi(*crusher, 0.0f);
            }
            const int total = static_cast<int>(1.5 * rate);
            std::size_t nextMove = 0;
            const auto move = [&](int start)
            {
                for (; nextMove < std::size(moves) && start >= static_cast<int>(moves[nextMove].first * total);
                     ++nextMove)
                    for (auto* crusher : {&shortcut, &full})
                        loFi(*crusher, moves[nextMove].second);
            };
            const auto input = [rate](int n, int channel)
            {
                const double phase = std::fmod(n / rate, 0.5);
                if (phase > 0.4)
                    return n % 2 == 0 ? 0.0f : -0.0f;
                return static_cast<float>(
                    std::exp(-40.0 * phase) *
                    (0.5 * std::sin(0.02 * n + channel) + 0.3 * static_cast<double>(crusherNoise(n + channel))));
            };
            EXPECT_EQ(firstDifferentBits(processWith(shortcut), processWith(full), input, move, total, numChannels,
                                         blockSize),
                      "")
                << rate << " Hz, " << numChannels << " channels, blocks of " << blockSize << ", " << lanes.name;
        }
}
