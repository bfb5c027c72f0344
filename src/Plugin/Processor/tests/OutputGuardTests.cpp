// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostileFiles.h"
#include "Plugin/Processor/OutputGuard.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
} // namespace

// Infinities and NaN of either sign become silence; every finite sample, the negative zero, the
// smallest denormal and the largest float among them, passes bit for bit.
TEST(OutputGuard, OnlyNonFiniteSamplesChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> finite{0.0f, -0.0f, 1.0f, -1.0f, 1.0e-45f, -1.0e-45f, FLT_MIN, FLT_MAX, -FLT_MAX, 0.3f};

    std::vector<float> left = finite, right = finite;
    float* channels[] = {left.data(), right.data()};
    EXPECT_FALSE(Velmo::Plugin::silenceNonFiniteSamples(channels, 2, static_cast<int>(finite.size())));
    for (std::size_t i = 0; i < finite.size(); ++i)
    {
        EXPECT_EQ(bitsOf(left[i]), bitsOf(finite[i])) << i;
        EXPECT_EQ(bitsOf(right[i]), bitsOf(finite[i])) << i;
    }

    right[2] = nan;
    right[3] = -nan;
    right[5] = inf;
    right[9] = -inf;
    EXPECT_TRUE(Velmo::Plugin::silenceNonFiniteSamples(channels, 2, static_cast<int>(finite.size())));
    for (std::size_t i = 0; i < finite.size(); ++i)
    {
        EXPECT_EQ(bitsOf(left[i]), bitsOf(finite[i])) << i;
        const bool replaced = i == 2 || i == 3 || i == 5 || i == 9;
        EXPECT_EQ(bitsOf(right[i]), replaced ? bitsOf(0.0f) : bitsOf(finite[i])) << i;
    }
}

// The block's one pass against a look at each sample: one infinity or NaN of any sign and payload,
// at any place of blocks of any length, is found; the finite floats nearest to them, the largest
// and the denormals, are not taken for one.
TEST(OutputGuard, FindsOneNonFiniteSampleAnywhereInTheBlock)
{
    const std::vector<std::uint32_t> nonFinite{0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u,
                                               0x7F800001u, 0xFFFFFFFFu, 0x7FBFFFFFu};
    const std::vector<std::uint32_t> finite{0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u,
                                            0x7F7FFFFFu, 0xFF7FFFFFu, 0x3F800000u, 0x7F000000u, 0xBF7FFFFFu};
    const auto plain = [](const std::vector<float>& samples)
    {
        for (const float sample : samples)
            if (!std::isfinite(sample))
                return true;
        return false;
    };
    for (const int length : {1, 2, 3, 7, 8, 15, 16, 17, 31, 64, 127, 128, 129, 512})
    {
        std::vector<float> samples(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
            samples[static_cast<std::size_t>(i)] =
                std::bit_cast<float>(finite[static_cast<std::size_t>(i) % finite.size()]);
        ASSERT_FALSE(plain(samples));
        EXPECT_FALSE(Velmo::Plugin::holdsNonFiniteSample(samples.data(), length)) << length;
        for (int at = 0; at < length; ++at)
            for (const auto bits : nonFinite)
            {
                auto changed = samples;
                changed[static_cast<std::size_t>(at)] = std::bit_cast<float>(bits);
                ASSERT_TRUE(plain(changed));
                EXPECT_TRUE(Velmo::Plugin::holdsNonFiniteSample(changed.data(), length))
                    << length << " samples, " << std::hex << bits << " at " << std::dec << at;
            }
    }
}

// A sample of the largest floats at the largest gain overflows inside the instrument; the host
// still receives finite samples only.
TEST(OutputGuard, AnOverflowInsideTheInstrumentNeverReachesTheHost)
{
    std::vector<float> loudest(48000);
    for (std::size_t i = 0; i < loudest.size(); ++i)
        loudest[i] = i % 2 == 0 ? FLT_MAX : -FLT_MAX;
    const auto document = Velmo::Testing::Hostile::factoryDocumentText(14, "a.wav", ", \"gain\": 12");
    ProcessorTesting::ProcessorRig rig(
        [&](const ProcessorTesting::ScopedDataRoot& root)
        {
            std::filesystem::create_directories(root.kitsFolder());
            Velmo::Testing::writeFile(
                root.kitsFolder() / "Loudest.sbe",
                Velmo::Testing::Hostile::kitOf(document, Velmo::Testing::Hostile::floatWav(loudest)));
        });
    const auto output = rig.render(48000, ProcessorTesting::k_block,
                                   {{0, juce::MidiMessage::noteOn(1, ProcessorTesting::k_toneNote1k, 1.0f)}});
    int nonFinite = 0;
    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            nonFinite += std::isfinite(output.getSample(channel, i)) ? 0 : 1;
    EXPECT_EQ(nonFinite, 0);
}
