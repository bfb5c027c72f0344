// SPDX-License-Identifier: GPL-3.0-or-later
// The robustness run for the Dynamic and Noise inserts, up to 192 kHz.
#include "Dsp/Effects/VelmoDynamic.h"
#include "Dsp/Effects/VelmoNoise.h"
#include "RobustnessHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace DspTesting;

namespace
{
const std::vector<double> k_rates = {32000.0, 44100.0, 48000.0, 96000.0, 192000.0};

void applyBase(VelmoDspBase& effect, Setting setting)
{
    effect.setInputGain(pick(setting, -6.0f, 0.0f, 6.0f));
    effect.setOutputGain(pick(setting, -6.0f, 0.0f, 6.0f));
    effect.setMix(pick(setting, 0.0, 100.0, 100.0));
    effect.setEnabled(true);
}

void visitDynamic(const VelmoDynamic& dynamic, const StateVisitor& visit)
{
    for (const auto* shaper : {&dynamic.getAttackShaper(), &dynamic.getSustainShaper()})
    {
        visit("shaper A", shaper->followerA.value);
        visit("shaper B", shaper->followerB.value);
    }
    visit("gate envelope", dynamic.getGate().envelope.value);
    visit("gate mix", dynamic.getGate().mixSmoother.getCurrent());
    visit("compressor envelope", dynamic.getCompressor().envelope.value);
    visit("compressor gain", dynamic.getCompressor().gainDb);
    visit("make-up", static_cast<double>(dynamic.getMakeUpGain()));
}

void visitNoise(const VelmoNoise& noise, const StateVisitor& visit)
{
    const auto& player = noise.getPlayer();
    for (int c = 0; c < 2; ++c)
    {
        visit("follower A", player.getFollowerA().output[static_cast<size_t>(c)]);
        visit("follower B", player.getFollowerB().output[static_cast<size_t>(c)]);
    }
    for (const auto* shelf : {&player.getToneFilter().getHighShelf(), &player.getToneFilter().getLowShelf()})
        for (const auto& side : shelf->history)
        {
            visit("tone x1", side.x1);
            visit("tone y1", side.y1);
        }
}

void expectRobust(const RobustnessCase& robustnessCase, const RobustnessOptions& options)
{
    const auto failures = runRobustness(robustnessCase, options);
    for (size_t i = 0; i < failures.size() && i < 10; ++i)
        ADD_FAILURE() << failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed runs";
}

// Making the loops at every rate the run uses once, and keeping them, spares the conversions
// its many short runs would otherwise repeat: the source and the first one, which every fresh
// player is prepared with.
class HeldLoops
{
public:
    explicit HeldLoops(int source)
    {
        for (const double rate : k_rates)
            for (const int index : {0, source})
                m_loops.push_back(NoiseLoopLibrary::getInstance().acquire(index, rate));
    }

private:
    std::vector<std::shared_ptr<const NoiseLoop>> m_loops;
};
} // namespace

TEST(InsertEffectRobustness, DynamicAtItsMinimumDefaultAndMaximumSettings)
{
    RobustnessCase robustnessCase;
    robustnessCase.name = "VelmoDynamic";
    // +6 dB in, 24 dB of attack boost, +6 dB make-up and +6 dB out.
    robustnessCase.peakBound = std::pow(10.0, 42.0 / 20.0) * 1.01;
    robustnessCase.make = []
    {
        return std::make_unique<EffectSubject<VelmoDynamic>>(
            std::make_unique<VelmoDynamic>(), 2,
            [](VelmoDynamic& dynamic, Setting setting)
            {
                applyBase(dynamic, setting);
                dynamic.setAttackAmount(pick(setting, -100.0, 0.0, 100.0));
                dynamic.setSustainAmount(pick(setting, -100.0, 0.0, 100.0));
                dynamic.setCompression(pick(setting, 0.0, 0.0, 100.0));
                dynamic.setGate(pick(setting, 0.0, 0.0, 100.0));
                dynamic.setCompressorAttack(pick(setting, 0.0, 10.0, 200.0));
                dynamic.setCompressorRelease(pick(setting, 10.0, 100.0, 500.0));
            },
            visitDynamic);
    };
    RobustnessOptions options;
    options.sampleRates = k_rates;
    // Long enough for the slowest glide, the 525 ms sustain follower, to settle several times.
    options.seconds = 4.0;
    expectRobust(robustnessCase, options);
}

class NoiseRobustness : public testing::TestWithParam<int>
{
};

// Minimum settings run the following mode, the defaults the constant one with the transport
// playing, the maximum the ducked one.
TEST_P(NoiseRobustness, EverySourceInEveryMode)
{
    const int source = GetParam();
    const HeldLoops held(source);
    RobustnessCase robustnessCase;
    robustnessCase.name = "VelmoNoise source " + std::to_string(source);
    // +6 dB in and out around the input and the loop at +6 dB gain and +12 dB of tilt.
    robustnessCase.peakBound = 64.0;
    robustnessCase.make = [source]
    {
        return std::make_unique<EffectSubject<VelmoNoise>>(
            std::make_unique<VelmoNoise>(), 2,
            [source](VelmoNoise& noise, Setting setting)
            {
                applyBase(noise, setting);
                noise.setSource(source);
                noise.setType(pick(setting, 1, 0, 2));
                noise.setNoiseGain(pick(setting, -100.0f, 0.0f, 6.0f));
                noise.setTone(pick(setting, -100.0, 0.0, 100.0));
                noise.setThreshold(pick(setting, -60.0f, -12.0f, 0.0f));
                noise.setRelease(pick(setting, 10.0f, 100.0f, 1500.0f));
                juce::AudioPlayHead::PositionInfo position;
                position.setIsPlaying(true);
                noise.setPositionInfo(position);
            },
            visitNoise);
    };
    RobustnessOptions options;
    options.sampleRates = k_rates;
    options.seconds = 0.3;
    expectRobust(robustnessCase, options);
}

INSTANTIATE_TEST_SUITE_P(AllSources, NoiseRobustness, testing::Range(0, NoiseLoopClient::k_numLoops));
