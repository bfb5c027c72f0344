// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AllocationCounter.h"
#include "Dsp/MixableEffectBase.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

// A burst, a long silence and the sound's return through an effect that skips silent blocks and
// through one that processes every block: skipping must change nothing beyond float rounding,
// rest only once the reference's tail has died away, and wake on the return's first sample.
namespace SilenceSkipping
{
struct Render
{
    std::vector<float> left;
    std::vector<float> right;
    std::vector<bool> resting;
};

// Decaying noise, silent from silenceStart until the return's one sample at returnAt, then noise.
inline float inputAt(int n, int channel, int silenceStart, int returnAt)
{
    if (n >= silenceStart && n < returnAt)
        return 0.0f;
    if (n == returnAt)
        return channel == 0 ? 0.5f : -0.25f;
    juce::Random random(static_cast<juce::int64>(n * 2 + channel + 1));
    const int since = n < silenceStart ? n : n - returnAt;
    return static_cast<float>(0.6 * std::exp(-static_cast<double>(since) / 2400.0) * (random.nextDouble() * 2.0 - 1.0));
}

inline Render render(MixableEffectBase& effect, int frames, int silenceStart, int returnAt, int blockSize,
                     std::size_t& allocations)
{
    Render out;
    juce::AudioBuffer<float> block(2, blockSize);
    for (int start = 0; start < frames; start += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                block.setSample(channel, i, inputAt(start + i, channel, silenceStart, returnAt));
        {
            AllocationCounter::Scope counting;
            effect.process(block.getArrayOfWritePointers(), 2, blockSize);
            allocations += counting.getCount();
        }
        out.resting.push_back(effect.isResting());
        for (int i = 0; i < blockSize; ++i)
        {
            out.left.push_back(block.getSample(0, i));
            out.right.push_back(block.getSample(1, i));
        }
    }
    return out;
}

// skipping and reference are set up alike; the reference is told not to skip here. The sound
// returns returnOffset samples into a block.
inline void expectSkippingChangesNothing(MixableEffectBase& skipping, MixableEffectBase& reference, double rate,
                                         int returnOffset, bool expectRest = true)
{
    constexpr int blockSize = 128;
    reference.setSkipsSilence(false);
    const int silenceStart = static_cast<int>(0.25 * rate) / blockSize * blockSize;
    const int returnBlock = static_cast<int>(4.5 * rate) / blockSize * blockSize;
    const int returnAt = returnBlock + returnOffset;
    const int frames = returnBlock + static_cast<int>(0.25 * rate) / blockSize * blockSize;
    std::size_t allocations = 0;
    const auto skipped = render(skipping, frames, silenceStart, returnAt, blockSize, allocations);
    std::size_t referenceAllocations = 0;
    const auto expected = render(reference, frames, silenceStart, returnAt, blockSize, referenceAllocations);
    EXPECT_EQ(allocations, 0u) << "the skipping path allocates";

    for (std::size_t n = 0; n < expected.left.size(); ++n)
    {
        ASSERT_NEAR(skipped.left[n], expected.left[n], 1.0e-7) << "left, sample " << n;
        ASSERT_NEAR(skipped.right[n], expected.right[n], 1.0e-7) << "right, sample " << n;
    }

    const auto restingBlocks = static_cast<std::size_t>(silenceStart / blockSize);
    for (std::size_t b = 0; b < skipped.resting.size(); ++b)
    {
        if (!skipped.resting[b])
            continue;
        // Resting, the reference has nothing left to say: its tail is over, not cut.
        for (std::size_t n = b * blockSize; n < (b + 1) * blockSize; ++n)
            ASSERT_LT(std::abs(expected.left[n]) + std::abs(expected.right[n]), 1.0e-9f) << "tail cut at " << n;
        ASSERT_GE(b, restingBlocks) << "rested before the silence";
    }
    const auto lastSilent = static_cast<std::size_t>(returnBlock / blockSize) - 1;
    if (expectRest)
    {
        EXPECT_TRUE(skipped.resting[lastSilent]) << "never rested in four seconds of silence";
    }
    EXPECT_FALSE(skipped.resting[lastSilent + 1]) << "slept through the return";
    // Heard within the first few samples: a sample-and-hold may take it a little later.
    const auto first = static_cast<std::size_t>(returnAt);
    float heard = 0.0f;
    for (std::size_t n = first; n < first + 16; ++n)
        heard = std::max(heard, std::abs(expected.left[n]) + std::abs(expected.right[n]));
    EXPECT_GT(heard, 1.0e-3f) << "the return is heard";
    EXPECT_LT(std::abs(skipped.left[first - 1]), 1.0e-9f) << "sound before the return";
}
} // namespace SilenceSkipping
