// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "Dsp/MixableEffectBase.h"
#include "Dsp/VelmoDspBase.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using DspTesting::k_testRate;

namespace
{
// Replaces its input by a constant, so dry and wet can be told apart.
class ConstantEffect : public MixableEffectBase
{
public:
    ConstantEffect()
    {
        // Counts calls of the base class's bypass hook. The lambda captures this, so a copy of the
        // object would leave its hook counting on the original.
        m_onBypassed = [this] { ++bypassResets; };
    }

    // With the default of 0 the wet part is silent, so an input of 1 comes out as the dry gain
    // itself.
    float wetValue = 0.0f;
    // Shows whether the base class bypassed the effect and into how many pieces it cut a block.
    int calls = 0;
    int bypassResets = 0;
    juce::dsp::ProcessSpec lastSpec{};

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override { lastSpec = spec; }
    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        ++calls;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), wetValue, buffer.getNumSamples());
    }
};

// Owns a buffer filled with one value and processes it in place. As a temporary, as in Block(2,
// 512).runThrough(effect), it merely moves a ramp forward and its output is dropped.
class Block
{
public:
    Block(int numChannels, int numSamples, float value = 1.0f) : m_buffer(numChannels, numSamples)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::fill(m_buffer.getWritePointer(channel), value, numSamples);
    }

    void runThrough(MixableEffectBase& effect)
    {
        effect.process(m_buffer.getArrayOfWritePointers(), m_buffer.getNumChannels(), m_buffer.getNumSamples());
    }

    float operator()(int channel, int sample) const { return m_buffer.getSample(channel, sample); }

private:
    juce::AudioBuffer<float> m_buffer;
};

constexpr int k_rampSamples = 1680; // floor(0.035 * 48000)
} // namespace

TEST(MixableEffectBase, PrepareHandsTheSpecToTheEffect)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 2, 256);
    EXPECT_EQ(effect.lastSpec.sampleRate, k_testRate);
    EXPECT_EQ(effect.lastSpec.maximumBlockSize, 256u);
    EXPECT_EQ(effect.lastSpec.numChannels, 2u);
}

TEST(MixableEffectBase, FullyWetAtRestGivesExactlyTheEffectsOutput)
{
    ConstantEffect effect;
    effect.wetValue = 0.25f;
    effect.prepare(k_testRate, 2, 64);
    Block block(2, 64);
    block.runThrough(effect);
    // The very first sample is fully wet, so a freshly prepared effect must not fade in.
    EXPECT_EQ(block(0, 0), 0.25f);
    EXPECT_EQ(block(1, 63), 0.25f);
}

TEST(MixableEffectBase, HalfMixAtRestIsHalfDryHalfWet)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 2, 512);
    // Set after prepare(), so the new mix is reached by a ramp. The four blocks below give 2048
    // samples, more than the 1680 it takes.
    effect.setMix(50.0);
    for (int n = 0; n < 4; ++n)
        Block(2, 512).runThrough(effect);
    Block block(2, 512);
    block.runThrough(effect);
    EXPECT_NEAR(block(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(block(1, 511), 0.5f, 1e-6f);
}

// At rest a mix weighs wet and dry by one pair of gains in one pass; each sample is still the wet
// value times the wet gain plus the dry one times 1 minus it, in float, at every block size and in
// the block where a ramp ends.
TEST(MixableEffectBase, AMixAtRestWeighsEverySampleAsTheGainsOfItsLevel)
{
    for (const double mix : {81.0, 33.0, 50.0})
    {
        ConstantEffect effect;
        effect.wetValue = 0.3f;
        effect.prepare(k_testRate, 2, 1024);
        effect.setMix(mix);
        // The expected gain takes the same way as the real one, through a float level in decibels
        // and back. Using mix / 100 directly could differ in the last bit and break the exact
        // comparison.
        const float levelDb = static_cast<float>(20.0 * std::log10(mix / 100.0));
        const float wet = std::pow(10.0f, 0.05f * levelDb);
        // Counts samples across the blocks, so the sine runs on without a break and the end of the
        // ramp can be located.
        int done = 0;
        // The ramp ends 680 samples into the second block. The lengths 1 and 7 then check very
        // short blocks, and 1024 the full prepared size.
        for (const int count : {1000, 1000, 1, 7, 128, 1024})
        {
            juce::AudioBuffer<float> block(2, count);
            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < count; ++n)
                    block.setSample(channel, n,
                                    std::sin(0.01f * static_cast<float>(done + n) + static_cast<float>(channel)));
            // process() overwrites the block, so the dry signal is kept for the expected value.
            const auto input = block;
            effect.process(block.getArrayOfWritePointers(), 2, count);
            for (int n = 0; n < count; ++n, ++done)
            {
                // Sample 1679 is the last step of the ramp and already has the final gains, so
                // checking starts there.
                if (done < k_rampSamples - 1)
                    continue;
                for (int channel = 0; channel < 2; ++channel)
                    ASSERT_EQ(block.getSample(channel, n), 0.3f * wet + input.getSample(channel, n) * (1.0f - wet))
                        << "mix " << mix << ", sample " << done;
            }
        }
    }
}

TEST(MixableEffectBase, SwitchingOffGlidesLinearlyInDecibelsThenBypasses)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 1, 4096);
    effect.setEnabled(false);
    Block block(1, 4096);
    block.runThrough(effect);
    // The wet part is silent, so the output is the dry gain: 1 - wet.
    for (const int i : {0, 100, 839, 1200, k_rampSamples - 2})
    {
        // The level falls from 0 to -100 dB in 1680 equal steps, and sample i comes after step i +
        // 1. Sample 839 is thus halfway, at -50 dB.
        const double expectedDb = -100.0 * (i + 1) / k_rampSamples;
        EXPECT_NEAR(20.0 * std::log10(1.0 - static_cast<double>(block(0, i))), expectedDb, 0.01) << "sample " << i;
    }
    // The last step goes to true silence instead of -100 dB, so from here the dry signal comes
    // through exactly.
    for (int i = k_rampSamples - 1; i < 4096; ++i)
        ASSERT_EQ(block(0, i), 1.0f) << "sample " << i;

    const int callsBefore = effect.calls;
    Block after(1, 64, 0.7f);
    after.runThrough(effect);
    // Once bypassed, the effect is no longer called and the input passes unchanged.
    EXPECT_EQ(effect.calls, callsBefore);
    EXPECT_EQ(after(0, 10), 0.7f);
    EXPECT_TRUE(effect.isSilent());
}

TEST(MixableEffectBase, ARampAcrossBlocksEndsWithTheFinalGains)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 2, 1000);
    effect.setMix(50.0);
    // Uses up 1000 of the 1680 ramp samples, which leaves 680 for the next block.
    Block(2, 1000).runThrough(effect);
    Block block(2, 1000);
    block.runThrough(effect);
    const float finalDry = block(0, 999);
    EXPECT_NEAR(finalDry, 0.5f, 1e-6f);
    // Starts at index 680. From there on each sample must equal the last one exactly, with no
    // drift from the accumulated steps.
    for (int i = k_rampSamples - 1000; i < 1000; ++i)
        ASSERT_EQ(block(0, i), finalDry) << i;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(block(1, i), block(0, i)) << "channels share one ramp";
}

TEST(MixableEffectBase, MixZeroAfterASwitchOnResetsTheEffectOnceOnBypass)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 2, 4096);
    // Switching off and on again marks a switch-on before any sample is processed. The mix of 0
    // then takes that switch-on into bypass, which is what triggers the reset.
    effect.setEnabled(false);
    effect.setEnabled(true);
    effect.setMix(0.0);
    // More blocks than the ramp needs: those already bypassed must not reset the effect again.
    for (int n = 0; n < 3; ++n)
        Block(2, 4096).runThrough(effect);
    EXPECT_EQ(effect.bypassResets, 1);

    effect.setEnabled(false);
    for (int n = 0; n < 3; ++n)
        Block(2, 4096).runThrough(effect);
    EXPECT_EQ(effect.bypassResets, 1) << "a switch-off does not reset";
}

TEST(MixableEffectBase, PrepareEndsARunningRamp)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 2, 64);
    effect.setMix(0.0);
    // 64 of 1680 samples leave the ramp barely begun. The second prepare() must jump to its target
    // rather than resume it.
    Block(2, 64).runThrough(effect);
    effect.prepare(k_testRate, 2, 64);
    EXPECT_EQ(effect.getWetLevelDb(), MixableEffectBase::k_silenceDb);
}

TEST(MixableEffectBase, SwitchedOffBeforeItsFirstPrepareStartsSilentAndFadesInWhenSwitchedOn)
{
    ConstantEffect effect;
    effect.wetValue = 1.0f;
    // Comes before prepare() on purpose: with no ramp running yet, the effect must start at its
    // silent target instead of gliding there.
    effect.setEnabled(false);
    effect.prepare(k_testRate, 2, 64);
    EXPECT_TRUE(effect.isSilent());
    Block silent(2, 64, 0.0f);
    silent.runThrough(effect);
    EXPECT_EQ(effect.calls, 0);
    EXPECT_EQ(silent(1, 63), 0.0f);

    effect.setEnabled(true);
    Block first(2, 64, 0.0f);
    first.runThrough(effect);
    // A rise of 100 dB over 1680 samples covers about 3.8 dB in 64, reaching about 1.6e-5. A start
    // at full level would give 1.
    EXPECT_LT(first(0, 63), 1e-4f) << "the ramp starts from silence";
}

TEST(MixableEffectBase, RampTimeSetsTheRampLengthInWholeSamples)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 1, 1024);
    // 0.01f widened to double is slightly less than 0.01, which makes the rounding down of the
    // sample count visible.
    effect.setRampTime(static_cast<double>(0.01f));
    effect.setEnabled(false);
    Block block(1, 1024);
    block.runThrough(effect);
    // 0.009999999776 s at 48 kHz: 479 steps, not 480.
    EXPECT_LT(block(0, 477), 1.0f);
    EXPECT_EQ(block(0, 478), 1.0f);
}

TEST(MixableEffectBase, BlocksLongerThanPreparedArePiecedWithoutAllocating)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 2, 64);
    effect.setMix(30.0);
    Block block(2, 1000);
    // Counting starts once the effect is prepared and the block exists, so their own allocations
    // are left out.
    AllocationCounter::start();
    block.runThrough(effect);
    // Each change starts a new ramp, so the three runs cover a mix change, a switch-off and a
    // switch-on. The switch-off lasts longer than one run, so the effect keeps being called.
    effect.setEnabled(false);
    block.runThrough(effect);
    effect.setEnabled(true);
    effect.setMix(100.0);
    block.runThrough(effect);
    EXPECT_EQ(AllocationCounter::stop(), 0u);
    // 1000 samples in pieces of up to 64 make 15 full pieces and one of 40, so 16 calls for each
    // run.
    EXPECT_GE(effect.calls, 3 * 16);
}

TEST(MixableEffectBaseDeathTest, ProcessBeforePrepareIsFatal)
{
    ConstantEffect effect;
    // The statement runs in a child process, so the abort does not end the test run. The text must
    // match the assertion's message.
    EXPECT_DEATH(Block(2, 16).runThrough(effect), "Assertion `m_maxBlockSize > 0` failed");
}

TEST(MixableEffectBaseDeathTest, MoreChannelsThanPreparedIsFatal)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 1, 16);
    EXPECT_DEATH(Block(2, 16).runThrough(effect), "numChannels <= m_numChannels");
}

namespace
{
// Linear in level and otherwise transparent, so only the gains show.
class TransparentEffect : public VelmoDspBase
{
public:
    juce::String getName() const override { return "Transparent"; }
    // Overrides the reset that the base class calls on bypass, to count it.
    void reset() override { ++resets; }

    int resets = 0;

protected:
    void processInternal(juce::AudioBuffer<float>&) override {}
};
} // namespace

TEST(VelmoDspBase, OppositeInputAndOutputGainsLeaveTheWetLevelUnchanged)
{
    TransparentEffect effect;
    // Set before prepare(), so both gains are in force from the first sample. Their factors,
    // 0.501187 and 1.995262, multiply to 1.
    effect.setInputGain(-6.0f);
    effect.setOutputGain(6.0f);
    effect.prepare(k_testRate, 2, 256);
    Block block(2, 256, 0.5f);
    block.runThrough(effect);
    EXPECT_NEAR(block(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(block(1, 255), 0.5f, 1e-6f);
}

TEST(VelmoDspBase, GainsActOnTheWetSignalOnly)
{
    TransparentEffect effect;
    // -100 dB is treated as silence: the linear gain is exactly 0, not 0.00001.
    effect.setInputGain(-100.0f);
    effect.prepare(k_testRate, 2, 256);
    effect.setMix(50.0);
    // 2048 samples outlast the mix ramp, so the block measured next is at rest.
    Block(2, 2048).runThrough(effect);
    Block block(2, 256, 0.8f);
    block.runThrough(effect);
    EXPECT_EQ(effect.getInputGainLinear(), 0.0f);
    // The wet half is silent and the dry half gives 0.8 * 0.5 = 0.4. If the input gain also acted
    // on the dry signal, the result would be 0.
    EXPECT_NEAR(block(0, 100), 0.4f, 1e-6f);
}

TEST(VelmoDspBase, GainChangesRampOverTwentyMilliseconds)
{
    TransparentEffect effect;
    effect.prepare(k_testRate, 1, 2048);
    // Set after prepare(), so the change is ramped instead of taking effect at once.
    effect.setOutputGain(-100.0f);
    Block block(1, 2048);
    block.runThrough(effect);
    // Linear in amplitude from 1 to 0 over floor(0.02 * 48000) = 960 samples.
    EXPECT_NEAR(block(0, 479), 0.5f, 2e-3f);
    EXPECT_EQ(block(0, 960), 0.0f);
}

TEST(VelmoDspBase, ASwitchOnThatEndsInBypassResetsTheEffect)
{
    TransparentEffect effect;
    effect.prepare(k_testRate, 2, 4096);
    effect.setEnabled(false);
    Block(2, 4096).runThrough(effect);
    effect.setEnabled(true);
    effect.setMix(0.0);
    Block(2, 4096).runThrough(effect);
    // The total also covers prepare() and the first switch-off, neither of which may add a reset.
    EXPECT_EQ(effect.resets, 1);
    EXPECT_EQ(effect.getName(), "Transparent");
}

TEST(MixableEffectBase, ANewChannelCountKeepsTheFirstChannelsRamp)
{
    ConstantEffect effect;
    effect.prepare(k_testRate, 2, 4096);
    effect.setMix(0.0);
    Block(2, 4096).runThrough(effect);
    ASSERT_TRUE(effect.isSilent());
    // Going down to one channel and back up drops the second channel's state, so prepare() has to
    // rebuild it from the first.
    effect.prepare(k_testRate, 1, 4096);
    effect.prepare(k_testRate, 2, 4096);
    // The first channel's silent level survives; the new second channel follows it.
    EXPECT_TRUE(effect.isSilent());
    Block block(2, 64, 0.3f);
    block.runThrough(effect);
    // Channel 1 is the rebuilt one. Had it started fully wet, its output would be the constant 0
    // instead of the input.
    EXPECT_EQ(block(1, 10), 0.3f);
}
