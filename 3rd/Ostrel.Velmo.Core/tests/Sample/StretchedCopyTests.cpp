// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/StretchedCopy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Velmo::Core::Sample::StretchedCopy;
using Velmo::Core::Sample::StretchFactors;

namespace
{
constexpr double k_copyRate = 48000.0;
constexpr double k_copyTwoPi = 6.283185307179586;

// A 5 ms burst of 1.5 kHz under a Hann window, added at `start`.
void addCopyBurst(juce::AudioBuffer<float>& buffer, int start, float amplitude = 0.5f)
{
    constexpr int length = 240;
    for (int i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
        buffer.addSample(0, start + i,
                         amplitude * static_cast<float>((0.5 - 0.5 * std::cos(k_copyTwoPi * i / length)) *
                                                        std::sin(k_copyTwoPi * 1500.0 * i / k_copyRate)));
}

juce::AudioBuffer<float> silentBuffer(int length)
{
    juce::AudioBuffer<float> buffer(1, length);
    buffer.clear();
    return buffer;
}

double levelOf(const juce::AudioBuffer<float>& buffer, int start, int length)
{
    return static_cast<double>(buffer.getRMSLevel(0, start, length));
}
} // namespace

TEST(StretchedCopy, PiecesStartAFewMillisecondsAheadOfEachOnset)
{
    struct Case
    {
        const char* name;
        std::vector<int> bursts;
        std::vector<int> starts;
    };
    // 10 ms is 480 samples; onsets are read in 1 ms frames, so a start may fall up to a frame early.
    const Case cases[] = {
        {"silence", {}, {0}},
        {"a hit at the start", {0}, {0}},
        {"a train", {4800, 16800, 28800}, {0, 4320, 16320, 28320}},
        {"two onsets 10 ms apart count once", {4800, 5280}, {0, 4320}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto audio = silentBuffer(48000);
        for (const int at : c.bursts)
            addCopyBurst(audio, at);
        const auto starts = StretchedCopy::findPieceStarts(audio, k_copyRate);
        ASSERT_EQ(starts.size(), c.starts.size()) << testing::PrintToString(starts);
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], 48) << "piece " << i;
    }

    // A steady tone and a tail that decays without a new hit start nothing.
    juce::AudioBuffer<float> tone(2, 48000);
    for (int i = 0; i < 48000; ++i)
        for (int channel = 0; channel < 2; ++channel)
            tone.setSample(
                channel, i,
                static_cast<float>(0.5 * std::exp(-i / 9600.0) * std::sin(k_copyTwoPi * 220.0 * i / k_copyRate)));
    EXPECT_EQ(StretchedCopy::findPieceStarts(tone, k_copyRate), std::vector<int>{0});
}

TEST(StretchedCopy, LastsTheStretchAndJoinsItsPiecesWithoutADip)
{
    // A steady 200 Hz tone with a loud burst on top every 250 ms: a piece starts before each, and
    // the tone must carry through the crossfades at its level.
    auto audio = silentBuffer(96000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample(0, i, static_cast<float>(0.1 * std::sin(k_copyTwoPi * 200.0 * i / k_copyRate)));
    for (int at = 6000; at < 90000; at += 12000)
        addCopyBurst(audio, at, 0.8f);
    ASSERT_GT(StretchedCopy::findPieceStarts(audio, k_copyRate).size(), 5u);
    for (const StretchFactors factors : {StretchFactors{1.25f, 1.0f, 1.0f}, StretchFactors{1.0f, 1.5f, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << factors.stretch << " x, pitch " << factors.pitch);
        StretchedCopy copy;
        ASSERT_TRUE(copy.render(audio, k_copyRate, factors, 1, {}));
        ASSERT_TRUE(copy.isValid());
        EXPECT_EQ(copy.getAudio().getNumSamples(), static_cast<int>(std::lround(96000 * factors.stretch)));
        EXPECT_EQ(copy.getFactors(), factors);
        EXPECT_DOUBLE_EQ(copy.getScale(), static_cast<double>(factors.stretch));
        // 10 ms windows just ahead of each burst, where the pieces cross: the tone alone.
        const double level = 0.1 / std::sqrt(2.0);
        for (int at = 6000; at < 90000; at += 12000)
        {
            const int window = 480;
            const int start = static_cast<int>(std::lround(at * static_cast<double>(factors.stretch))) - window - 48;
            EXPECT_NEAR(20.0 * std::log10(levelOf(copy.getAudio(), start, window) / level), 0.0, 1.0)
                << "before " << at;
        }
    }
}

TEST(StretchedCopy, ChannelsBeyondTheEngineCopyTheFirst)
{
    juce::AudioBuffer<float> audio(2, 24000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample(channel, i, static_cast<float>(0.3 * std::sin(k_copyTwoPi * 330.0 * i / k_copyRate)));
    StretchedCopy copy;
    ASSERT_TRUE(copy.render(audio, k_copyRate, {0.8f, 1.0f, 1.0f}, 1, {}));
    ASSERT_EQ(copy.getAudio().getNumChannels(), 2);
    for (int i = 0; i < copy.getAudio().getNumSamples(); ++i)
        ASSERT_EQ(copy.getAudio().getSample(0, i), copy.getAudio().getSample(1, i)) << i;
    EXPECT_GT(copy.getAudio().getMagnitude(0, 0, copy.getAudio().getNumSamples()), 0.2f);
}

TEST(StretchedCopy, StopsWhenToldAndRefusesWhatIsTooLong)
{
    auto audio = silentBuffer(48000);
    addCopyBurst(audio, 1000);
    StretchedCopy copy;
    int calls = 0;
    EXPECT_FALSE(copy.render(audio, k_copyRate, {1.2f, 1.0f, 1.0f}, 1, [&calls] { return ++calls < 3; }));
    EXPECT_FALSE(copy.isValid());
    EXPECT_EQ(copy.getAudio().getNumSamples(), 0);
    EXPECT_EQ(calls, 3);

    // 30 s stretched 4 times is beyond the longest copy: such notes stay with the live engine.
    const auto longAudio = silentBuffer(static_cast<int>(30.0 * k_copyRate));
    EXPECT_FALSE(copy.render(longAudio, k_copyRate, {4.0f, 1.0f, 1.0f}, 1, {}));
    EXPECT_FALSE(copy.isValid());
    EXPECT_TRUE(copy.render(longAudio, k_copyRate, {2.0f, 1.0f, 1.0f}, 1, [] { return true; }));
}

// The stream before an onset's piece may place that onset milliseconds early; it hands over
// before then, so nothing of the onset sounds ahead of where it belongs.
TEST(StretchedCopy, NothingSoundsAheadOfAnOnset)
{
    auto audio = silentBuffer(96000);
    for (int at = 6000; at < 90000; at += 7000)
        addCopyBurst(audio, at);
    for (const StretchFactors factors :
         {StretchFactors{100.0f / 120.0f, 1.0f, 1.0f}, StretchFactors{120.0f / 90.0f, 1.0f, 1.0f},
          StretchFactors{1.0f, 0.5f, 1.0f}, StretchFactors{1.0f, 2.0f, 1.0f}, StretchFactors{0.8f, 1.5f, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << factors.stretch << " x, pitch " << factors.pitch);
        StretchedCopy copy;
        ASSERT_TRUE(copy.render(audio, k_copyRate, factors, 1, {}));
        const auto& out = copy.getAudio();
        const float peak = out.getMagnitude(0, 0, out.getNumSamples());
        ASSERT_GT(peak, 0.1f);
        for (int at = 13000; at < 90000; at += 7000)
        {
            // From 40 ms after the burst before to 12 ms ahead of this one: the engine's own smear
            // of an attack reaches about 10 ms back.
            const auto from =
                static_cast<int>(std::lround((at - 7000 + 240 + 1920) * static_cast<double>(factors.stretch)));
            const auto to = static_cast<int>(std::lround((at - 576) * static_cast<double>(factors.stretch)));
            const float ahead = out.getMagnitude(0, from, to - from);
            EXPECT_LT(20.0f * std::log10(ahead / peak + 1e-9f), -40.0f) << "ahead of " << at;
        }
    }
}
