// SPDX-License-Identifier: GPL-3.0-or-later
// Effects that skip blocks of silence once their tails have died away: the same output as
// processing every block, rest only after the tail, and a wake-up on the first sample of sound.
#include "Dsp/Effects/VelmoBitCrusher.h"
#include "Dsp/Effects/VelmoFilter.h"
#include "Dsp/Effects/VelmoSaturation.h"
#include "SilenceSkipping.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
constexpr double k_rate = 48000.0;

struct SkipCase
{
    const char* name;
    std::function<std::unique_ptr<VelmoDspBase>()> make;
};

std::unique_ptr<VelmoDspBase> crusher(float depth, float targetRate)
{
    auto effect = std::make_unique<VelmoBitCrusher>();
    effect->prepare(k_rate, 2, 128);
    effect->setBitDepth(depth);
    effect->setTargetSampleRate(targetRate);
    effect->setCodecAmount(0.0f);
    effect->setDynamics(9.1f);
    effect->setTone(56.4f);
    return effect;
}

std::unique_ptr<VelmoDspBase> filter(float cutoff, int slope, float envelope)
{
    auto effect = std::make_unique<VelmoFilter>();
    effect->prepare(k_rate, 2, 128);
    effect->setType(VelmoFilter::LowPassCascade);
    effect->setCutoff(cutoff, true);
    effect->setResonance(0.7f);
    effect->setSlope(slope);
    effect->setEnvelopeAttack(1.0f);
    effect->setEnvelopeRelease(100.0f);
    effect->setEnvelopeSensitivity(-30.0f);
    effect->setEnvelopeAmount(envelope);
    return effect;
}

std::unique_ptr<VelmoDspBase> saturation(float drive, float blend)
{
    auto effect = std::make_unique<VelmoSaturation>();
    effect->prepare(k_rate, 2, 128);
    effect->setType(1);
    effect->setDrive(drive);
    effect->setBlend(blend);
    effect->setCrushRate(20.0f);
    effect->setDynamics(0.0f);
    effect->setTone(40.0f);
    return effect;
}

class SkipsSilence : public testing::TestWithParam<SkipCase>
{
};
} // namespace

TEST_P(SkipsSilence, LikeProcessingEveryBlockAndWakesOnTheFirstSample)
{
    // The return at a block's first, middle and last sample.
    for (const int offset : {0, 77, 127})
    {
        SCOPED_TRACE(offset);
        const auto skipping = GetParam().make();
        const auto reference = GetParam().make();
        SilenceSkipping::expectSkippingChangesNothing(*skipping, *reference, k_rate, offset);
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, SkipsSilence,
                         testing::Values(SkipCase{"CrusherAtFullRate", [] { return crusher(100.0f, 48000.0f); }},
                                         SkipCase{"CrusherAtItsLowestRate", [] { return crusher(55.0f, 6800.0f); }},
                                         SkipCase{"FilterOpen", [] { return filter(20000.0f, 0, 0.0f); }},
                                         SkipCase{"FilterFourStagesWithEnvelope",
                                                  [] { return filter(2900.0f, 3, 50.0f); }},
                                         SkipCase{"SaturationClean", [] { return saturation(0.0f, 0.0f); }},
                                         SkipCase{"SaturationDrivenWithEcho", [] { return saturation(80.0f, 33.0f); }}),
                         [](const testing::TestParamInfo<SkipCase>& skipCase)
                         { return std::string(skipCase.param.name); });

TEST(SkipsSilence, ARampAfterRestingRunsAsIfProcessed)
{
    // A setting changed during the rest starts its ramp at once, as it would have.
    auto skipping = crusher(100.0f, 48000.0f);
    auto reference = crusher(100.0f, 48000.0f);
    reference->setSkipsSilence(false);
    juce::AudioBuffer<float> block(2, 128);
    juce::AudioBuffer<float> expected(2, 128);
    for (int b = 0; b < 2000; ++b)
    {
        for (int i = 0; i < 128; ++i)
            for (int channel = 0; channel < 2; ++channel)
            {
                const float x = b < 10 || b > 1500 ? 0.3f * std::sin(0.01f * static_cast<float>(b * 128 + i)) : 0.0f;
                block.setSample(channel, i, x);
                expected.setSample(channel, i, x);
            }
        if (b == 1200)
            for (auto* effect : {skipping.get(), reference.get()})
            {
                effect->setOutputGain(-12.0f);
                dynamic_cast<VelmoBitCrusher&>(*effect).setBitDepth(40.0f);
            }
        skipping->process(block.getArrayOfWritePointers(), 2, 128);
        reference->process(expected.getArrayOfWritePointers(), 2, 128);
        if (b == 1199)
        {
            EXPECT_TRUE(skipping->isResting());
        }
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR(block.getSample(0, i), expected.getSample(0, i), 1.0e-7) << b * 128 + i;
    }
}
