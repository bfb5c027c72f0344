// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/MultiVerb.h"
#include "Dsp/Effects/VelmoReverb.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <tuple>

namespace
{
// The bytes every line of the three algorithms holds.
std::size_t lineBytes(const MultiVerb& selector)
{
    std::size_t values = 0;
    const auto count = [&values](const char*, float) { ++values; };
    selector.getHall().visitBuffers(count);
    selector.getPlate().visitBuffers(count);
    selector.getSpring().visitBuffers(count);
    return values * sizeof(float);
}

struct Step
{
    // From this fraction of the render on.
    double from;
    int type;
    float sizePercent;
    float lengthPercent;
};

// Noise over the first quarter, then its tails; the size swings across its whole range, gliding
// both ways, with the length at its ends and the type changing under it.
constexpr Step k_steps[] = {
    {0.0, MultiVerb::Hall, 100.0f, 100.0f}, {0.15, MultiVerb::Hall, 0.0f, 100.0f},
    {0.3, MultiVerb::Hall, 100.0f, 0.0f},   {0.4, MultiVerb::Plate, 100.0f, 100.0f},
    {0.55, MultiVerb::Plate, 0.0f, 60.0f},  {0.65, MultiVerb::Spring, 100.0f, 100.0f},
    {0.8, MultiVerb::Spring, 37.5f, 0.0f},  {0.9, MultiVerb::Spring, 100.0f, 50.0f},
};

using ReachCase = std::tuple<double, int, int>;

class ReverbReach : public testing::TestWithParam<ReachCase>
{
};
} // namespace

// Lines sized by what the size control reaches give every sample the full lines give, at every
// rate, block length and channel count, through every size the control takes and the glides
// between them.
TEST_P(ReverbReach, GivesTheSamplesOfTheFullLines)
{
    const auto& [rate, blockSize, numChannels] = GetParam();
    MultiVerb limited;
    MultiVerb full;
    VelmoReverb::limitToReach(limited);
    for (auto* selector : {&limited, &full})
    {
        selector->setType(MultiVerb::Hall);
        VelmoReverb::applySize(*selector, 100.0f);
        VelmoReverb::applyLength(*selector, 100.0f);
        selector->prepare(rate, numChannels, blockSize);
    }
    EXPECT_LT(lineBytes(limited), lineBytes(full) / 2);

    const int numSamples = DspTesting::samplesOf(2.4, rate) / blockSize * blockSize;
    std::size_t next = 0;
    const auto beforeBlock = [&](int start)
    {
        while (next < std::size(k_steps) && start >= static_cast<int>(k_steps[next].from * numSamples))
        {
            for (auto* selector : {&limited, &full})
            {
                selector->setType(k_steps[next].type);
                VelmoReverb::applySize(*selector, k_steps[next].sizePercent);
                VelmoReverb::applyLength(*selector, k_steps[next].lengthPercent);
            }
            ++next;
        }
    };
    const auto input = [numSamples](int n, int channel)
    { return n < numSamples / 4 ? DspTesting::hashedNoise(n, static_cast<std::uint32_t>(channel) * 977u) : 0.0f; };
    const auto run = [numChannels](MultiVerb& selector)
    {
        return [&selector, numChannels](juce::AudioBuffer<float>& block)
        { selector.process(block.getArrayOfWritePointers(), numChannels, block.getNumSamples()); };
    };
    EXPECT_EQ(
        DspTesting::firstDifferentBits(run(limited), run(full), input, beforeBlock, numSamples, numChannels, blockSize),
        "");
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, ReverbReach,
                         testing::Values(ReachCase{48000.0, 128, 2}, ReachCase{44100.0, 7, 2},
                                         ReachCase{22050.0, 1000, 2}, ReachCase{96000.0, 64, 2},
                                         ReachCase{192000.0, 333, 2}, ReachCase{32000.0, 1, 2},
                                         ReachCase{48000.0, 128, 1}, ReachCase{44100.0, 77, 1}));

// At 48 kHz the three algorithms' lines hold about a third of the room the full lines take.
TEST(ReverbReach, HoldsAThirdOfTheFullLinesAt48kHz)
{
    MultiVerb limited;
    MultiVerb full;
    VelmoReverb::limitToReach(limited);
    for (auto* selector : {&limited, &full})
        selector->prepare(48000.0, 2, 512);
    const auto limitedBytes = static_cast<double>(lineBytes(limited));
    const auto fullBytes = static_cast<double>(lineBytes(full));
    EXPECT_LT(limitedBytes, 0.4 * fullBytes) << limitedBytes << " of " << fullBytes;
    VelmoReverb effect;
    effect.prepare(48000.0, 2, 512);
    EXPECT_EQ(lineBytes(effect.getSelector()), lineBytes(limited));
}
