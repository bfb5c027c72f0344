// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/HallVerb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iostream>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using ChunkedHall = Quarrow::HallVerb<2, 4, 2>;

constexpr double k_unlimitedLength = std::numeric_limits<double>::infinity();
constexpr float k_anyDepth = std::numeric_limits<float>::infinity();

struct HallChunkCase
{
    const char* name;
    double sampleRate;
    int numChannels;
    // The subject's size limit; the reference always has full-length lines.
    double longestLength;
    float deepestModulation;
    double firstLength;
    double laterLength;
    float modulationMs;
};

void PrintTo(const HallChunkCase& c, std::ostream* os)
{
    *os << c.name;
}

class HallInChunks : public testing::TestWithParam<HallChunkCase>
{
};

// What a setting does to the subject, done to the reference as the limit holds it.
struct HallSettings
{
    const HallChunkCase& c;
    ChunkedHall& subject;
    ChunkedHall& reference;

    void length(double percent) const
    {
        subject.setLength(percent);
        reference.setLength(std::min(percent, c.longestLength));
    }

    void modulation(float depthMs, float rateHz) const
    {
        subject.setModulation(depthMs, rateHz);
        reference.setModulation(std::min(depthMs, c.deepestModulation), rateHz);
    }

    template <typename Change>
    void both(Change&& change) const
    {
        change(subject);
        change(reference);
    }

    // Between blocks: glides of the length both ways, decay, cuts and modulation.
    void atBlock(int block) const
    {
        switch (block)
        {
            case 3:
                length(c.laterLength);
                break;
            case 9:
                both([](ChunkedHall& hall) { hall.setDecay(95.0); });
                break;
            case 14:
                both(
                    [](ChunkedHall& hall)
                    {
                        hall.setHighCut(3000.0);
                        hall.setLowCut(120.0);
                    });
                break;
            case 20:
                modulation(c.modulationMs * 2.0f, 0.4f);
                break;
            case 26:
                length(c.firstLength);
                break;
            case 31:
                modulation(0.0f, 0.25f);
                break;
            default:
                break;
        }
    }
};

void checkAgainstTheFrameByFrameFlow(const HallChunkCase& c, bool wide)
{
    ChunkedHall subject;
    ChunkedHall reference;
    subject.setWideLanes(wide);
    ASSERT_EQ(subject.usesWideLanes(), wide);
    if (c.longestLength != k_unlimitedLength)
        subject.limitSize(c.longestLength, c.deepestModulation);
    const HallSettings settings{c, subject, reference};
    settings.both(
        [](ChunkedHall& hall)
        {
            hall.setDecay(40.0);
            hall.setHighCut(9000.0);
            hall.setLowCut(30.0);
        });
    settings.length(c.firstLength);
    settings.modulation(c.modulationMs, 0.25f);
    constexpr int maxBlock = 1024;
    subject.prepare(c.sampleRate, c.numChannels, maxBlock);
    reference.prepare(c.sampleRate, 2, maxBlock);

    // Noise, then a tail into silence long enough to wrap every line.
    const auto frames = static_cast<int>(c.sampleRate * 1.2);
    std::mt19937 random(29);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<std::vector<float>> input(static_cast<std::size_t>(c.numChannels),
                                          std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    for (int n = 0; n < frames / 2; ++n)
        for (auto& channel : input)
            channel[static_cast<std::size_t>(n)] = 0.5f * noise(random);
    auto output = input;

    constexpr std::array<int, 5> blocks{1, 7, 128, 1000, 1024};
    for (int start = 0, block = 0; start < frames; ++block)
    {
        settings.atBlock(block);
        const int count = std::min(blocks[static_cast<std::size_t>(block) % blocks.size()], frames - start);
        std::vector<float*> channels;
        for (auto& channel : output)
            channels.push_back(channel.data() + start);
        subject.process(channels.data(), c.numChannels, count);
        for (int n = start; n < start + count; ++n)
        {
            const auto i = static_cast<std::size_t>(n);
            double left = input.front()[i];
            double right = input.back()[i];
            reference.processSample(left, right);
            const std::array<float, 2> expected{static_cast<float>(left), static_cast<float>(right)};
            for (std::size_t channel = 0; channel < output.size(); ++channel)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(output[channel][i]),
                          std::bit_cast<std::uint32_t>(expected[channel]))
                    << "channel " << channel << ", frame " << n << ", block " << block;
        }
        start += count;
    }
}
} // namespace

// The hall's block path (chunks stage by stage, on lines as short as its limit allows) gives
// every sample, to the bit, that the frame-by-frame flow gives on full-length lines, whatever the
// block size and with settings changing between blocks; a limited hall holds longer lengths and
// deeper modulation at its limit. Both forms of the chunks: filters in two-lane steps, and in
// four-lane steps on wide registers where the processor has them.
TEST_P(HallInChunks, GivesTheBitsOfTheFrameByFrameFlow)
{
    for (const bool wide : {false, true})
    {
        if (wide && !ChunkedHall::wideLanesAvailable())
        {
            static bool said = false;
            if (!std::exchange(said, true))
                std::cout << "This processor has no wide registers: only the hall's two-lane form is checked.\n";
            continue;
        }
        SCOPED_TRACE(wide ? "four-lane steps" : "two-lane steps");
        checkAgainstTheFrameByFrameFlow(GetParam(), wide);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RatesLimitsAndModulation, HallInChunks,
    testing::Values(
        // The speaker's close room at room 50, then 100, and its distant room.
        HallChunkCase{"closeRoom48k", 48000.0, 2, 50.0 / 3.0, 0.0f, 25.0 / 3.0, 50.0 / 3.0, 0.0f},
        HallChunkCase{"distantRoom96k", 96000.0, 2, 50.0, 0.0f, 31.25, 50.0, 0.0f},
        HallChunkCase{"mono32k", 32000.0, 1, 37.5, 0.0f, 0.0, 37.5, 0.0f},
        // Asked beyond the limit: held at it.
        HallChunkCase{"beyondTheLimit44k", 44100.0, 2, 20.0, 1.0f, 60.0, 100.0, 2.5f},
        HallChunkCase{"limitedModulated192k", 192000.0, 2, 50.0, 5.0f, 50.0, 10.0, 2.5f},
        // The Reverb effect's hall: full-length lines.
        HallChunkCase{"unlimited176k", 176400.0, 2, k_unlimitedLength, k_anyDepth, 80.0, 20.0, 2.5f},
        HallChunkCase{"unlimitedUnmodulated64k", 64000.0, 1, k_unlimitedLength, k_anyDepth, 0.0, 87.0, 0.0f}),
    [](const testing::TestParamInfo<HallChunkCase>& param) { return std::string(param.param.name); });
