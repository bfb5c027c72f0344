// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopSteps.h"
#include "Resources/EmbeddedResources.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Velmo::Resources;

// Checks the embedded audio by decoding it to floats and measuring it, and the lookups by
// comparing the addresses they return. Two tables of expected values drive this: one test walks
// them against the resource table, and the parameterised suites run once per row. decode() leaves
// its result at zero frames when no reader can be made, so the tests that go on to touch samples
// assert on the frame count first. joinsWithoutAStep() judges how a loop wraps, and a test on a
// shortened loop shows that this check can fail.
struct Decoded
{
    double rate = 0.0;
    int channels = 0;
    int bits = 0;
    juce::int64 frames = 0;
    juce::AudioBuffer<float> audio;
};

Decoded decode(const Resource& resource)
{
    juce::FlacAudioFormat format;
    // The stream reads the embedded bytes in place (false: no copy), which works because they
    // outlive the reader. The reader takes over the stream, and the final true has the stream
    // deleted if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(resource.data(), resource.size(), false), true));
    Decoded decoded;
    if (reader == nullptr)
        return decoded;
    decoded.rate = reader->sampleRate;
    decoded.channels = static_cast<int>(reader->numChannels);
    decoded.bits = static_cast<int>(reader->bitsPerSample);
    decoded.frames = reader->lengthInSamples;
    decoded.audio.setSize(decoded.channels, static_cast<int>(decoded.frames));
    // This overload converts the file's integer samples to floats with full scale at 1, which the
    // level checks below depend on.
    reader->read(&decoded.audio, 0, static_cast<int>(decoded.frames), 0, true, true);
    return decoded;
}

struct NoiseLoopCase
{
    std::string resourceName;
    std::string fileName;
    double seconds;
};

// Row i has to describe noiseLoop(i), because the order test uses the row number as the index.
const std::vector<NoiseLoopCase> k_noiseLoops = {
    {"Amp_Hiss_flac", "Amp Hiss.flac", 4.000},
    {"Amp_Hum_flac", "Amp Hum.flac", 6.985},
    {"Beach_flac", "Beach.flac", 21.016},
    {"Campfire_flac", "Campfire.flac", 27.589},
    {"Cassette_Static_flac", "Cassette Static.flac", 14.396},
    {"Crowd_flac", "Crowd.flac", 25.380},
    {"Interference_flac", "Interference.flac", 11.294},
    {"Mechanical_flac", "Mechanical.flac", 12.152},
    {"Metallic_flac", "Metallic.flac", 9.395},
    {"Nature_Rain_flac", "Nature Rain.flac", 26.306},
    {"Paper_flac", "Paper.flac", 23.415},
    {"Tape_Static_flac", "Tape Static.flac", 12.628},
    {"Vinyl_Crackle_flac", "Vinyl Crackle.flac", 17.125},
    {"Water_Bubbles_flac", "Water Bubbles.flac", 29.652},
    {"White_Noise_flac", "White Noise.flac", 18.000},
};

struct ImpulseResponseCase
{
    int speakerType;
    int engine;
    double rate;
    int channels;
    juce::int64 frames;
};

// One row for each pair of speaker type and engine. The rows carry their own keys, so their order
// is free, but their number counts towards the expected table size.
const std::vector<ImpulseResponseCase> k_impulseResponses = {
    {0, 0, 48000.0, 1, 1446},  {0, 1, 48000.0, 2, 49386}, {1, 0, 44100.0, 1, 21989},
    {1, 1, 96000.0, 1, 13914}, {2, 0, 48000.0, 2, 49386}, {2, 1, 48000.0, 2, 49386},
};

// Short names in test listings instead of byte dumps.
void PrintTo(const NoiseLoopCase& loop, std::ostream* stream)
{
    *stream << loop.fileName;
}
void PrintTo(const ImpulseResponseCase& response, std::ostream* stream)
{
    *stream << "type " << response.speakerType << " engine " << response.engine;
}

// Decibels relative to an amplitude of 1. The floor turns silence into -240 dB instead of minus
// infinity.
double levelDb(double amplitude)
{
    return 20.0 * std::log10(std::max(amplitude, 1e-12));
}

// The wrap from the last frame back to the first must be an ordinary step of the signal: no
// larger than what the loop itself does almost everywhere, and no jump in the slow content
// (means over 5 ms either side of the wrap, against the same measured inside the loop).
bool joinsWithoutAStep(const float* x, int frames)
{
    if (std::abs(x[0] - x[frames - 1]) > LoopSteps::ordinaryStep(x, frames))
        return false;

    // 220 frames are 4.99 ms at 44100 Hz, the rate the format test demands of the noise loops.
    const int window = 220;
    // A negative start reaches back over the wrap: mean(-220) averages the last 220 frames. Adding
    // frames before the modulo keeps the index from going negative, as long as start is not below
    // -frames.
    auto mean = [&](int start)
    {
        double sum = 0.0;
        for (int i = 0; i < window; ++i)
            sum += static_cast<double>(x[(start + i + frames) % frames]);
        return sum / window;
    };
    // Compares neighbouring windows, first 220 to 439 against 0 to 219. A loop too short for one
    // such pair would leave the limit at 0, so callers pass several windows' worth of frames.
    double largestInside = 0.0;
    for (int at = window; at + window < frames; at += window)
        largestInside = std::max(largestInside, std::abs(mean(at) - mean(at - window)));
    return std::abs(mean(0) - mean(-window)) <= largestInside;
}

TEST(EmbeddedResources, AShortenedLoopNoLongerJoins)
{
    // The hum is tonal, so cutting its end off leaves a step the check must see.
    const auto decoded = decode(noiseLoop(1));
    ASSERT_GT(decoded.frames, 1000);
    const int frames = static_cast<int>(decoded.frames);
    const float* x = decoded.audio.getReadPointer(0);
    EXPECT_TRUE(joinsWithoutAStep(x, frames));
    // The smaller count moves the wrap to frame frames - 201 without touching the samples, so the
    // cut alone explains the different result.
    EXPECT_FALSE(joinsWithoutAStep(x, frames - 200));
}

TEST(EmbeddedResources, TableHoldsTheNoiseLoopsInChoiceOrderThenTheImpulseResponses)
{
    ASSERT_EQ(allResources().size(), k_noiseLoops.size() + k_impulseResponses.size());
    for (size_t i = 0; i < k_noiseLoops.size(); ++i)
    {
        const auto& loop = noiseLoop(static_cast<int>(i));
        EXPECT_EQ(loop.name, k_noiseLoops[i].resourceName);
        EXPECT_EQ(loop.fileName, k_noiseLoops[i].fileName);
        // Comparing addresses also catches duplicates: the search returns the first match, so an
        // earlier entry with the same name would fail here.
        EXPECT_EQ(findResource(k_noiseLoops[i].resourceName), &loop);
        EXPECT_EQ(findResource(k_noiseLoops[i].fileName), &loop);
    }
    for (const auto& response : k_impulseResponses)
    {
        const auto& resource = impulseResponse(response.speakerType, response.engine);
        // The case table lists no names for impulse responses, so this checks that the entry's own
        // name leads back to it. Which file sits at which position shows in the rates, channels
        // and lengths tested further down.
        EXPECT_EQ(findResource(resource.name), &resource);
    }
}

TEST(EmbeddedResources, LookupOfUnknownNamesFindsNothing)
{
    // Matching is exact: a file name without its extension or a resource name in another case
    // finds nothing.
    EXPECT_EQ(findResource("Amp Hiss"), nullptr);
    EXPECT_EQ(findResource("amp_hiss_flac"), nullptr);
    EXPECT_EQ(findResource(""), nullptr);
    // Starts at a value other than 0, so the 0 expected after the failed lookup must have been
    // written by the call.
    int size = 42;
    EXPECT_EQ(getNamedResource("Nope_flac", size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(getNamedResource(nullptr, size), nullptr);

    const char* data = getNamedResource("Beach_flac", size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<size_t>(size), noiseLoop(2).size());
    // Every FLAC stream opens with these four bytes. The explicit length is needed because the
    // data is not a terminated string.
    EXPECT_EQ(std::string(data, 4), "fLaC");
}

// Each pattern is matched against what the dying process prints, here the text of the failed
// condition, so rewording a CORE_CHECK means changing it here too. The bars are escaped because a
// bare one means "or" in a regular expression.
TEST(EmbeddedResourcesDeathTest, OutOfRangeIndicesAreFatal)
{
    EXPECT_DEATH(noiseLoop(15), "index >= 0 && index < k_numNoiseLoops");
    EXPECT_DEATH(noiseLoop(-1), "index >= 0 && index < k_numNoiseLoops");
    EXPECT_DEATH(impulseResponse(3, 0), "speakerType");
    EXPECT_DEATH(impulseResponse(0, 2), "engine == 0 \\|\\| engine == 1");
}

class NoiseLoopFormat : public testing::TestWithParam<NoiseLoopCase>
{
};

TEST_P(NoiseLoopFormat, IsStereo16Bit44100OfTheListedLength)
{
    const auto* resource = findResource(GetParam().resourceName);
    ASSERT_NE(resource, nullptr);
    const auto decoded = decode(*resource);
    EXPECT_EQ(decoded.rate, 44100.0);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.bits, 16);
    // The lengths are listed to the millisecond.
    EXPECT_NEAR(static_cast<double>(decoded.frames) / 44100.0, GetParam().seconds, 0.0005);
}

TEST_P(NoiseLoopFormat, IsAudibleWithoutClipping)
{
    const auto decoded = decode(*findResource(GetParam().resourceName));
    ASSERT_GT(decoded.frames, 0);
    for (int channel = 0; channel < 2; ++channel)
    {
        const double rms = decoded.audio.getRMSLevel(channel, 0, static_cast<int>(decoded.frames));
        EXPECT_GT(levelDb(rms), -50.0) << "channel " << channel;
        EXPECT_LT(levelDb(rms), -15.0) << "channel " << channel;
        // The limit is the highest positive 16-bit sample as a float, so a single sample at either
        // end of the range fails the test.
        EXPECT_LT(decoded.audio.getMagnitude(channel, 0, static_cast<int>(decoded.frames)), 32767.0f / 32768.0f);
    }
}

TEST_P(NoiseLoopFormat, EndJoinsStartWithoutAStep)
{
    const auto decoded = decode(*findResource(GetParam().resourceName));
    ASSERT_GT(decoded.frames, 1000);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE(joinsWithoutAStep(decoded.audio.getReadPointer(channel), static_cast<int>(decoded.frames)))
            << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P(AllNoiseLoops, NoiseLoopFormat, testing::ValuesIn(k_noiseLoops),
                         [](const testing::TestParamInfo<NoiseLoopCase>& test)
                         {
                             // googletest accepts only letters, digits and underscores in these
                             // names. Amp_Hiss_flac passes unchanged; a space or a dot would
                             // become an underscore.
                             auto name = test.param.resourceName;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

class ImpulseResponseFormat : public testing::TestWithParam<ImpulseResponseCase>
{
};

TEST_P(ImpulseResponseFormat, HasTheListedRateChannelsDepthAndFrames)
{
    const auto& param = GetParam();
    const auto decoded = decode(impulseResponse(param.speakerType, param.engine));
    EXPECT_EQ(decoded.rate, param.rate);
    EXPECT_EQ(decoded.channels, param.channels);
    EXPECT_EQ(decoded.bits, 24);
    EXPECT_EQ(decoded.frames, param.frames);
}

// The convolution keeps the first 4096 frames, so the response must start at once, say most
// of what it has to say early and be band-limited like a speaker, not flat.
TEST_P(ImpulseResponseFormat, IsAnEarlyBandLimitedResponse)
{
    const auto& param = GetParam();
    const auto decoded = decode(impulseResponse(param.speakerType, param.engine));
    const int frames = static_cast<int>(decoded.frames);
    ASSERT_GT(frames, 0);
    for (int channel = 0; channel < decoded.channels; ++channel)
    {
        const float* x = decoded.audio.getReadPointer(channel);
        const int peakAt = static_cast<int>(
            std::max_element(x, x + frames, [](float a, float b) { return std::abs(a) < std::abs(b); }) - x);
        // 5 ms is 240 frames at 48000 Hz, 220 at 44100 Hz and 480 at 96000 Hz.
        EXPECT_LT(peakAt, static_cast<int>(param.rate * 0.005)) << "channel " << channel;
        // -3 dB is an amplitude of about 0.71, so a response stored at a much lower level fails.
        EXPECT_GT(levelDb(std::abs(x[peakAt])), -3.0);

        // A response shorter than 4096 frames counts wholly as early and gives a ratio of 1, as
        // the one with 1446 frames does.
        double early = 0.0, total = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            total += static_cast<double>(x[i]) * static_cast<double>(x[i]);
            if (i < 4096)
                early += static_cast<double>(x[i]) * static_cast<double>(x[i]);
        }
        EXPECT_GT(early / total, 0.5) << "channel " << channel;

        // Energy above 16 kHz against the whole: a speaker rolls off well before Nyquist.
        constexpr int order = 12;
        juce::dsp::FFT fft(order);
        // The transform works in place and needs room for twice its 4096 points. The zeros also
        // pad a response shorter than that.
        std::vector<float> spectrum(2 << order, 0.0f);
        std::copy(x, x + std::min(frames, 1 << order), spectrum.begin());
        fft.performFrequencyOnlyForwardTransform(spectrum.data());
        double high = 0.0, all = 0.0;
        // Starts at 1 to leave out the constant offset and stops before the Nyquist bin.
        for (int bin = 1; bin < (1 << (order - 1)); ++bin)
        {
            const auto magnitude = static_cast<double>(spectrum[static_cast<size_t>(bin)]);
            const double power = magnitude * magnitude;
            all += power;
            // Bins are rate / 4096 apart. At 48000 Hz that is 11.72 Hz, so bin 1365 (15996 Hz) is
            // still low and bin 1366 (16008 Hz) is the first to count as high.
            if (bin * param.rate / (1 << order) > 16000.0)
                high += power;
        }
        EXPECT_LT(high / all, 0.02) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(AllImpulseResponses, ImpulseResponseFormat, testing::ValuesIn(k_impulseResponses),
                         [](const testing::TestParamInfo<ImpulseResponseCase>& test) {
                             // Yields names such as Type0A for engine 0 and Type0B for engine 1,
                             // unique for each row as googletest requires.
                             return "Type" + std::to_string(test.param.speakerType) +
                                    (test.param.engine == 0 ? "A" : "B");
                         });
} // namespace
