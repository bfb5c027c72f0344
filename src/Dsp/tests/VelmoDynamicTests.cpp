// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/DynamicParamSet.h"
#include "Dsp/Effects/VelmoDynamic.h"
#include "EffectCatalogue.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

using namespace DspTesting;

namespace
{
constexpr int k_dynamicBlock = 128;

// A prepared, switched-on effect with every control at its default, as the first block leaves it.
struct DynamicRig
{
    // Defaults are pushed through the controls' own callbacks after prepare. setEnabled comes
    // after that loop, which also fires the power control's callback, so the rig ends switched on
    // whatever that control's default is.
    explicit DynamicRig(double rate = 48000.0) : sampleRate(rate)
    {
        effect.prepare(sampleRate, 2, k_dynamicBlock);
        for (auto* d : params.getParams())
            d->onChange(d->defaultValue);
        effect.setEnabled(true);
    }

    void set(DynamicParamSet::Control control, float value) { params.getControl(control).onChange(value); }

    // Runs a signal given per sample through the effect in blocks; returns the left output.
    std::vector<double> run(int frames, const std::function<double(int)>& signal)
    {
        // Each call counts frames from 0 again, but the effect keeps its state from the call
        // before; the gate test relies on that.
        std::vector<double> out;
        out.reserve(static_cast<size_t>(frames));
        juce::AudioBuffer<float> block(2, k_dynamicBlock);
        for (int start = 0; start < frames; start += k_dynamicBlock)
        {
            const int length = std::min(k_dynamicBlock, frames - start);
            // signal is called once per channel, so twice for each frame: it must depend on its
            // argument alone, and noise has to be drawn beforehand.
            for (int i = 0; i < length; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    block.setSample(channel, i, static_cast<float>(signal(start + i)));
            effect.process(block.getArrayOfWritePointers(), 2, length);
            for (int i = 0; i < length; ++i)
                out.push_back(static_cast<double>(block.getSample(0, i)));
        }
        return out;
    }

    double sampleRate;
    VelmoDynamic effect;
    DynamicParamSet params{"Dynamic", &effect};
};

} // namespace

TEST(DynamicParamSet, CatalogueInRegistrationOrder)
{
    DynamicParamSet set("Dynamic", nullptr);
    expectCatalogue(
        set.getParams(),
        {
            onOffRow("Dynamic_power", "Dynamic Power"),
            floatRow("Dynamic_inGain", "Dynamic Input Gain", -6, 6, 0.1f, 1, 0, "dB", {{-4.5f, "-4.5dB"}}),
            floatRow("Dynamic_outGain", "Dynamic Output Gain", -6, 6, 0.1f, 1, 0, "dB", {{6, "6.0dB"}}),
            floatRow("Dynamic_mix", "Dynamic Mix", 0, 100, 0.1f, 1, 100, "%", {{100, "100.0%"}}),
            floatRow("dynamics_compression", "Dynamics Compression", 0, 100, 0.1f, 1, 0, "%", {{50, "50.0%"}}),
            floatRow("dynamics_transient_atk", "Dynamics Transient Attack", -100, 100, 0.1f, 1, 0, "%",
                     {{-100, "-100.0%"}}),
            floatRow("dynamics_transient_rel", "Dynamics Transient Sustain", -100, 100, 0.1f, 1, 0, "%",
                     {{25.5f, "25.5%"}}),
            floatRow("dynamics_gate", "Dynamics Gate", 0, 100, 0.1f, 1, 0, "%", {{0, "0.0%"}}),
            floatRow("dynamics_comp_atk", "Dynamics Comp Attack", 0, 200, 0.1f, skewForCentre(0, 200, 50), 10, "ms",
                     {{10, "10.0ms"}}),
            floatRow("dyn_comp_rel", "Dynmaics Comp Release", 10, 500, 0.1f, skewForCentre(10, 500, 150), 100, "ms",
                     {{100, "100.0ms"}}),
        });
}

TEST(DynamicParamSet, CallbacksSetTheEffect)
{
    VelmoDynamic effect;
    DynamicParamSet set("Dynamic", &effect);
    set.getControl(DynamicParamSet::Compression).onChange(100.0f);
    EXPECT_DOUBLE_EQ(effect.getCompressor().getThreshold(), -24.0);
    EXPECT_DOUBLE_EQ(effect.getCompressor().ratio, 6.0);
    // At 100 the knee reaches 6 dB to each side of the -24 dB threshold, hence -30 and -18.
    EXPECT_DOUBLE_EQ(effect.getCompressor().getKneeLow(), -30.0);
    EXPECT_DOUBLE_EQ(effect.getCompressor().getKneeHigh(), -18.0);
    set.getControl(DynamicParamSet::Gate).onChange(50.0f);
    EXPECT_DOUBLE_EQ(effect.getGate().threshold, -48.0);
    set.getControl(DynamicParamSet::TransientAttack).onChange(-40.0f);
    EXPECT_DOUBLE_EQ(effect.getAttackShaper().amount, -0.4);
    set.getControl(DynamicParamSet::TransientSustain).onChange(70.0f);
    EXPECT_NEAR(effect.getSustainShaper().amount, 0.7, 1e-7);
    set.getControl(DynamicParamSet::CompressorAttack).onChange(0.0f);
    EXPECT_EQ(effect.getCompressor().envelope.attackCoeff, 1.0) << "an attack of 0 is instant";
    set.getControl(DynamicParamSet::CompressorRelease).onChange(250.0f);
    EXPECT_EQ(effect.getCompressor().envelope.releaseMs, 250.0);
}

TEST(VelmoDynamic, DefaultsPassTheSignalUnchangedOnceTheRampsAreDone)
{
    DynamicRig rig;
    juce::Random random(7);
    std::vector<double> input;
    const int frames = DspTesting::samplesOf(0.5, rig.sampleRate);
    // Rounded to float before it is stored, because run casts to float as well; otherwise the
    // comparison would include that rounding. The values lie within half of full scale.
    for (int n = 0; n < frames; ++n)
        input.push_back(static_cast<double>(static_cast<float>(0.5 * (random.nextDouble() * 2.0 - 1.0))));
    const auto output = rig.run(frames, [&](int n) { return input[static_cast<size_t>(n)]; });
    for (int n = DspTesting::samplesOf(0.1, rig.sampleRate); n < frames; ++n)
        ASSERT_NEAR(output[static_cast<size_t>(n)], input[static_cast<size_t>(n)], 1e-6) << "sample " << n;
}

// Compression 100: threshold -24 dB, ratio 6, knee -30 to -18 dB, +6 dB make-up.
TEST(VelmoDynamic, CompressionStaticCurveOnSteadyLevels)
{
    // Pairs of input level and gain change in dB. Above the knee each dB in adds 1/6 dB out: -6 dB
    // is 18 dB over the threshold, loses 18 * 5/6 = 15 and gains 6, so -9. Inside the knee the
    // loss is 5/6 * (level + 30)^2 / 24: at -24 dB that is 1.25, which leaves 4.75. At -18 dB both
    // formulas lose 5.
    const std::vector<std::pair<double, double>> curve = {{-40, 6},   {-30, 6}, {-24, 4.75},
                                                          {-18, 1.0}, {-6, -9}, {0, -14}};
    for (const auto& [levelDb, changeDb] : curve)
    {
        DynamicRig rig;
        rig.set(DynamicParamSet::Compression, 100.0f);
        const double amplitude = DspTesting::fromDecibels(levelDb);
        // A constant instead of a sine holds the level at exactly the amplitude. Only the last
        // sample is read, after a second for the envelope and ramps to settle.
        const auto output = rig.run(DspTesting::samplesOf(1.0, rig.sampleRate), [&](int) { return amplitude; });
        EXPECT_NEAR(20.0 * std::log10(output.back() / amplitude), changeDb, 0.01) << "input " << levelDb << " dBFS";
    }
}

TEST(VelmoDynamic, GateFiftyOpensAboveMinus48AndClosesOnlyBelowMinus54)
{
    DynamicRig rig;
    rig.set(DynamicParamSet::Gate, 50.0f);
    // Silence first, so that the sequence starts from a closed gate.
    rig.run(DspTesting::samplesOf(0.2, rig.sampleRate), [](int) { return 0.0; });
    struct Step
    {
        double levelDb;
        bool open;
    };
    // From closed: -49 stays closed; open, it holds down to -53.9 dB.
    const std::vector<Step> steps = {{-49.0, false}, {-47.0, true},  {-50.0, true}, {-53.9, true},
                                     {-54.5, false}, {-50.0, false}, {-47.5, true}};
    // One rig runs through all steps because the result depends on their order: -50 dB passes when
    // it follows -47 but stays blocked after -54.5, since between -54 and -48 the gate keeps the
    // state it had.
    for (const auto& step : steps)
    {
        const double amplitude = DspTesting::fromDecibels(step.levelDb);
        const auto output = rig.run(DspTesting::samplesOf(0.4, rig.sampleRate), [&](int) { return amplitude; });
        EXPECT_EQ(rig.effect.getGate().isOpen(), step.open) << step.levelDb << " dB";
        // The floor keeps the logarithm finite when a closed gate gives exactly 0; the result is
        // then far below the -90 dB asked for.
        const double changeDb = 20.0 * std::log10(std::max(std::abs(output.back()), 1e-30) / amplitude);
        if (step.open)
            EXPECT_NEAR(changeDb, 0.0, 1e-3) << step.levelDb << " dB";
        else
            EXPECT_LT(changeDb, -90.0) << step.levelDb << " dB";
    }
}

namespace
{
// Output of a full-scale burst after 50 ms of silence, from the burst's first sample on.
std::vector<double> burstAfterSilence(DynamicParamSet::Control control, float amount, int frames)
{
    DynamicRig rig;
    rig.set(control, amount);
    const int silence = DspTesting::samplesOf(0.05, rig.sampleRate);
    auto output = rig.run(silence + frames, [&](int n) { return n >= silence ? 1.0 : 0.0; });
    // Cuts off the silence, so index 0 is the first burst sample and the formulas can count from
    // there.
    return {output.begin() + silence, output.end()};
}

// Dividing by a run with the shaper at 0 cancels what the rest of the chain does to both, such as
// its ramps. Both samples must be nonzero and of the same sign, or the logarithm has no finite
// value.
double changeDb(const std::vector<double>& shaped, const std::vector<double>& plain, int n)
{
    return 20.0 * std::log10(shaped[static_cast<size_t>(n)] / plain[static_cast<size_t>(n)]);
}
} // namespace

// Follower B (10 ms attack) has risen to 1 - exp(c (n + 1) / (0.01 rate)) at sample n; A is at
// full scale at once, so the boost is B's lag in dB, held to 24 dB.
TEST(VelmoDynamic, AttackShaperBoostsOnsetsByTheLagOfItsSlowFollowerWithinTheLimit)
{
    const int frames = 600;
    const auto plain = burstAfterSilence(DynamicParamSet::TransientAttack, 0.0f, frames);
    const double c = VelmoDynamic::k_envelopeTimeConstant;
    // 10 ms at 48 kHz is 480 samples. At sample 479 the exponent is exactly c, and at 47 it is a
    // tenth of it; c has to be negative for the follower to rise.
    const auto lagDb = [c](int n) { return -20.0 * std::log10(1.0 - std::exp(c * (n + 1) / 480.0)); };

    struct Point
    {
        int sample;
        // Written out as a number because lagDb takes its constant from the effect: a changed
        // constant would move formula and effect together, and only these figures would notice.
        double roundedDb;
    };
    for (const float amount : {100.0f, -100.0f})
    {
        const double sign = amount > 0 ? 1.0 : -1.0;
        const auto shaped = burstAfterSilence(DynamicParamSet::TransientAttack, amount, frames);
        // At sample 0 the follower stands near 0.002 and lags by about 54 dB, so the limit of 24
        // applies. By sample 47 the lag has fallen to 20.4 dB and the formula holds without the
        // limit.
        EXPECT_NEAR(changeDb(shaped, plain, 0), sign * 24.0, 1e-4) << "amount " << amount;
        for (const auto& point : {Point{47, 20.4}, Point{479, 4.0}})
        {
            EXPECT_NEAR(changeDb(shaped, plain, point.sample), sign * lagDb(point.sample), 1e-4);
            EXPECT_NEAR(changeDb(shaped, plain, point.sample), sign * point.roundedDb, 0.05);
        }
        for (int n = 0; n < frames; ++n)
            ASSERT_LE(std::abs(changeDb(shaped, plain, n)), 24.0 + 1e-6) << "sample " << n;
    }
}

// After a full-scale hit the level drops to -30 dB: follower A releases over 525 ms, B over
// 31.5 ms, both from full scale; sustain 100 lifts the decay by A over B.
TEST(VelmoDynamic, SustainShaperLiftsTheDecayByTheLeadOfItsLongFollower)
{
    const double rate = 48000.0;
    const int hit = DspTesting::samplesOf(0.05, rate);
    const int frames = hit + DspTesting::samplesOf(0.3, rate);
    const double low = DspTesting::fromDecibels(-30.0);
    const auto signal = [&](int n) { return n < hit ? 1.0 : low; };

    DynamicRig plainRig;
    const auto plain = plainRig.run(frames, signal);
    DynamicRig shapedRig;
    shapedRig.set(DynamicParamSet::TransientSustain, 100.0f);
    const auto shaped = shapedRig.run(frames, signal);

    const double c = VelmoDynamic::k_envelopeTimeConstant;
    // k = 0 is the first sample after the drop, by which time the follower has taken one step,
    // hence k + 1. It falls from 1 towards low, not towards 0.
    const auto follower = [&](double releaseMs, int k)
    { return low + (1.0 - low) * std::exp(c * (k + 1) / (releaseMs * 0.001 * rate)); };
    for (const double ms : {1.0, 5.0, 20.0, 50.0, 100.0, 250.0})
    {
        const int k = DspTesting::samplesOf(ms * 0.001, rate);
        // With c near -1, as the figures of the attack test imply, the followers stand at about
        // 0.91 and 0.23 50 ms after the drop, a lift of 12 dB. At 250 ms the quotient would be
        // near 26 dB, and the limit takes over.
        const double expected =
            std::min(20.0 * std::log10(follower(525.0, k) / follower(31.5, k)), TransientShaper::k_gainLimitDb);
        EXPECT_NEAR(changeDb(shaped, plain, hit + k), expected, 1e-3) << ms << " ms after the drop";
    }
    EXPECT_NEAR(changeDb(shaped, plain, hit - 1), 0.0, 1e-9) << "a steady level is left alone";
}

TEST(VelmoDynamic, AttackHundredRaisesAFullScaleImpulseAtMost24DbAtEveryRate)
{
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        DynamicRig rig(rate);
        rig.set(DynamicParamSet::TransientAttack, 100.0f);
        // A host's later prepare: the make-up gain stands at its target and the gate has not
        // faded in, so the shaper's boost is all there is.
        rig.effect.prepare(rate, 2, k_dynamicBlock);
        const auto output = rig.run(DspTesting::samplesOf(0.05, rate), [](int n) { return n == 0 ? 1.0 : 0.0; });
        double peak = 0.0;
        for (const double y : output)
            peak = std::max(peak, std::abs(y));
        // The upper bound is a factor of about 15.85 with a trace for rounding. The lower one
        // shows that the boost does come close to the limit at each rate, so a shaper that does
        // nothing would fail.
        EXPECT_LE(peak, DspTesting::fromDecibels(24.0) * (1.0 + 1e-6)) << rate << " Hz";
        EXPECT_GT(peak, DspTesting::fromDecibels(23.0)) << rate << " Hz";
    }
}

TEST(VelmoDynamic, MonoBlocksAreShapedAsAPairOfEqualSides)
{
    VelmoDynamic mono;
    VelmoDynamic stereo;
    for (auto* effect : {&mono, &stereo})
    {
        effect->setCompression(100.0);
        effect->setAttackAmount(100.0);
        effect->prepare(48000.0, effect == &mono ? 1 : 2, k_dynamicBlock);
    }
    juce::AudioBuffer<float> one(1, k_dynamicBlock);
    juce::AudioBuffer<float> two(2, k_dynamicBlock);
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < k_dynamicBlock; ++i)
        {
            // The phase runs on across blocks. One float goes to all three sides, so a difference
            // can only come from the channel count.
            const auto x = static_cast<float>(0.8 * std::sin(0.01 * (block * k_dynamicBlock + i)));
            one.setSample(0, i, x);
            two.setSample(0, i, x);
            two.setSample(1, i, x);
        }
        mono.process(one.getArrayOfWritePointers(), 1, k_dynamicBlock);
        stereo.process(two.getArrayOfWritePointers(), 2, k_dynamicBlock);
        for (int i = 0; i < k_dynamicBlock; ++i)
            ASSERT_EQ(one.getSample(0, i), two.getSample(0, i));
    }
}

struct ChunkCase
{
    double attack;
    double sustain;
    double compression;
    double gate;
};

class VelmoDynamicChunks : public testing::TestWithParam<ChunkCase>
{
};

// The effect runs its chain stage by stage over chunks of a block; pair by pair it must give the
// very same samples, through bursts, silences that close the gate and a compression change.
TEST_P(VelmoDynamicChunks, GiveTheSamplesOfThePairByPairChain)
{
    const auto& c = GetParam();
    VelmoDynamic chunked;
    VelmoDynamic pairWise;
    for (auto* effect : {&chunked, &pairWise})
    {
        effect->prepare(48000.0, 2, 512);
        effect->setAttackAmount(c.attack);
        effect->setSustainAmount(c.sustain);
        effect->setCompression(c.compression);
        effect->setGate(c.gate);
    }
    juce::Random random(9);
    // One cycle is 1023 samples, and no length exceeds the 512 given to prepare. The odd lengths
    // and the single sample make blocks end at uneven places.
    const int lengths[] = {512, 17, 300, 1, 129, 64};
    // start moves on by the length of the block just done, so it must be advanced before i.
    for (int start = 0, i = 0; start < 96000; start += lengths[i % 6], ++i)
    {
        const int length = lengths[i % 6];
        // Falls at sample 34288, between two blocks, with signal still to come: 30 becomes 70, 100
        // becomes 0, and 50 stays.
        if (i == 200)
            for (auto* effect : {&chunked, &pairWise})
                effect->setCompression(100.0 - c.compression);
        juce::AudioBuffer<float> block(2, length);
        for (int n = 0; n < length; ++n)
        {
            const int t = start + n;
            // Slots of 6000 samples, 125 ms: two bursts that decay to 1/e in 900 samples, then a
            // silent slot for the gate to close in.
            const double burst = (t / 6000) % 3 == 2 ? 0.0 : std::exp(-static_cast<double>(t % 6000) / 900.0);
            block.setSample(0, n, static_cast<float>(burst * (random.nextDouble() * 2.0 - 1.0)));
            block.setSample(1, n, static_cast<float>(0.5 * burst * std::sin(0.05 * t)));
        }
        // Copied before either chain runs, since both write over their input.
        auto expected = block;
        // As process runs it.
        const juce::ScopedNoDenormals noDenormals;
        for (int n = 0; n < length; ++n)
        {
            double l = expected.getSample(0, n);
            double r = expected.getSample(1, n);
            pairWise.processPair(l, r);
            expected.setSample(0, n, static_cast<float>(l));
            expected.setSample(1, n, static_cast<float>(r));
        }
        chunked.process(block.getArrayOfWritePointers(), 2, length);
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < length; ++n)
                ASSERT_EQ(block.getSample(channel, n), expected.getSample(channel, n)) << channel << ", " << start + n;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, VelmoDynamicChunks,
                         testing::Values(ChunkCase{50.0, 50.0, 50.0, 25.0}, ChunkCase{100.0, -100.0, 100.0, 60.0},
                                         ChunkCase{-100.0, 100.0, 0.0, 0.0}, ChunkCase{0.0, 0.0, 30.0, 80.0}));

// The shaper's block form against its levels one by one, with and without the denormal guard,
// through a hit and a silence in which fast releases decay past the smallest normal number.
TEST(TransientShaper, BlockFormGivesTheLevelsOneByOneWithOrWithoutTheGuard)
{
    for (const bool guarded : {true, false})
    {
        // Built in place, the guard lasts until the end of this pass and is gone before the
        // unguarded one; the other branch leaves the processor's mode as it finds it.
        const std::optional<juce::ScopedNoDenormals> guard =
            guarded ? std::optional<juce::ScopedNoDenormals>(std::in_place) : std::nullopt;
        TransientShaper single;
        TransientShaper block;
        for (auto* shaper : {&single, &block})
        {
            shaper->amount = 0.7;
            shaper->setTimes(0.0, 0.3, 0.5, 0.2);
            shaper->prepare(48000.0);
        }
        constexpr int k_chunk = 96;
        std::vector<double> levels(k_chunk);
        std::vector<double> gains(k_chunk);
        std::vector<double> scratch(k_chunk);
        for (int start = 0; start < 24000; start += k_chunk)
        {
            for (int k = 0; k < k_chunk; ++k)
            {
                const int n = start + k;
                // The hit ends at sample 2000, which is 80 samples into a chunk (20 * 96 = 1920),
                // so one chunk holds both signal and silence. The remaining 22000 zeros give the
                // releases time to run down.
                levels[static_cast<std::size_t>(k)] = n < 2000 ? std::abs(std::sin(0.01 * n)) : 0.0;
            }
            block.processBlock(levels.data(), gains.data(), scratch.data(), k_chunk);
            for (int k = 0; k < k_chunk; ++k)
                ASSERT_EQ(gains[static_cast<std::size_t>(k)], single.process(levels[static_cast<std::size_t>(k)]))
                    << (guarded ? "guarded, " : "unguarded, ") << start + k;
            // The followers are compared after each chunk as well, because a difference in state
            // could pass unseen in gains that happen to agree.
            ASSERT_EQ(block.followerA.value, single.followerA.value);
            ASSERT_EQ(block.followerB.value, single.followerB.value);
        }
        // Without the guard the flush takes the releases to exactly 0.
        if (!guarded)
        {
            EXPECT_EQ(block.followerA.value, 0.0);
            EXPECT_EQ(block.followerB.value, 0.0);
        }
    }
}
