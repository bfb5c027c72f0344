// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/AudioRingBuffer.h"

#include <gtest/gtest.h>

using Velmo::Core::Sample::AudioRingBuffer;

namespace
{
juce::AudioBuffer<float> ramp(int numChannels, int numSamples, float first)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(channel, i, first + static_cast<float>(i) + 1000.0f * static_cast<float>(channel));
    return buffer;
}
} // namespace

// Emptied by setSize with its old audio still in the storage, a buffer gives back only what is
// written after, and silence where it was asked to wait with silence: what it held never shows.
TEST(AudioRingBuffer, AReadGetsOnlyWhatWasWrittenSinceTheBufferWasEmptied)
{
    for (const int numChannels : {1, 2})
    {
        AudioRingBuffer ring;
        ring.setSize(numChannels, 64);
        const auto old = ramp(numChannels, 63, 1.0f);
        ASSERT_EQ(ring.write(old, 0, 63), 63);
        juce::AudioBuffer<float> drained(numChannels, 40);
        ASSERT_EQ(ring.read(drained, 0, 40), 40);
        ASSERT_EQ(ring.write(old, 0, 30), 30); // wraps round

        ring.setSize(numChannels, 64);
        EXPECT_EQ(ring.getNumAvailable(), 0);
        juce::AudioBuffer<float> out(numChannels, 64);
        out.clear();
        EXPECT_EQ(ring.read(out, 0, 64), 0);

        ring.resetWithSilence(10);
        const auto fresh = ramp(numChannels, 50, -100.0f);
        ASSERT_EQ(ring.write(fresh, 0, 50), 50);
        ASSERT_EQ(ring.read(out, 0, 64), 60);
        for (int channel = 0; channel < numChannels; ++channel)
        {
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(out.getSample(channel, i), 0.0f) << channel << " " << i;
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(out.getSample(channel, 10 + i), fresh.getSample(channel, i)) << channel << " " << i;
        }
    }
}

// Silence written over old audio, whole or in pieces round the end, reads back as silence.
TEST(AudioRingBuffer, SilenceWrittenOverOldAudioReadsAsSilence)
{
    AudioRingBuffer ring;
    ring.setSize(2, 16);
    const auto old = ramp(2, 15, 1.0f);
    ASSERT_EQ(ring.write(old, 0, 15), 15);
    juce::AudioBuffer<float> out(2, 16);
    ASSERT_EQ(ring.read(out, 0, 12), 12);
    ASSERT_EQ(ring.writeSilence(10), 10); // from position 15 round to 9
    ASSERT_EQ(ring.read(out, 0, 3), 3);
    ASSERT_EQ(ring.read(out, 0, 10), 10);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(out.getSample(channel, i), 0.0f);

    juce::AudioBuffer<float> cleared(2, 8);
    cleared.clear();
    ASSERT_EQ(ring.write(old, 0, 8), 8);
    ASSERT_EQ(ring.read(out, 0, 8), 8);
    ASSERT_EQ(ring.write(cleared, 0, 8), 8);
    out.setSample(0, 0, 5.0f);
    ASSERT_EQ(ring.read(out, 0, 8), 8);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out.getSample(channel, i), 0.0f);
}
