// SPDX-License-Identifier: GPL-3.0-or-later
// The first block after prepareToPlay, or after a reset, plays a note as any later block does:
// nothing of the processor glides up to its settings from a standstill.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <utility>
#include <vector>

using namespace ProcessorTesting;

namespace
{
struct FirstNoteCase
{
    std::string name;
    int blockSize;
    // Set as the editor sets them, before the first block.
    std::vector<std::pair<const char*, float>> settings;
};

void PrintTo(const FirstNoteCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProcessorFirstNote : public ::testing::TestWithParam<FirstNoteCase>
{
};

// A note on the 1 kHz tone at sample `at`, rendered from a fresh processor; the frames from `at` on.
juce::AudioBuffer<float> noteFrom(const FirstNoteCase& c, int at, int frames, bool resetFirst = false)
{
    ProcessorRig rig(true, k_rate, c.blockSize);
    if (resetFirst)
    {
        // Playing at the defaults, then the settings and the host's reset just before the note.
        rig.render(at, c.blockSize);
        at = 0;
    }
    for (const auto& [id, value] : c.settings)
        rig.set(id, value);
    if (resetFirst)
        rig.processor().reset();
    const auto output = rig.render(at + frames, c.blockSize, {{at, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}});
    juce::AudioBuffer<float> note(2, frames);
    for (int channel = 0; channel < 2; ++channel)
        note.copyFrom(channel, 0, output, channel, at, frames);
    return note;
}

float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max(largest, std::abs(a.getSample(channel, i) - b.getSample(channel, i)));
    return largest;
}
} // namespace

TEST_P(ProcessorFirstNote, TheFirstBlockSoundsAsALaterOne)
{
    const auto& c = GetParam();
    // The latency, the note's attack and 40 ms of its body: past every glide of the processor's.
    constexpr int k_frames = 240 + 2400;
    // A later block starting with the note, about a second in.
    const int later = (48000 / c.blockSize + 1) * c.blockSize;
    const auto first = noteFrom(c, 0, k_frames);
    const auto again = noteFrom(c, later, k_frames);
    EXPECT_GT(first.getMagnitude(0, k_frames), 0.1f);
    EXPECT_EQ(largestDifference(first, again), 0.0f);
    // After a host's reset the same.
    const auto afterReset = noteFrom(c, later, k_frames, true);
    EXPECT_EQ(largestDifference(afterReset, again), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(BlockSizesAndSettings, ProcessorFirstNote,
                         ::testing::Values(FirstNoteCase{"Defaults64", 64, {}}, FirstNoteCase{"Defaults512", 512, {}},
                                           FirstNoteCase{"Defaults1000", 1000, {}},
                                           FirstNoteCase{"OwnSettings256",
                                                         256,
                                                         {{"output_vol", -6.0f},
                                                          {"dry", 80.0f},
                                                          {"wet", 30.0f},
                                                          {"global_hi_pass", 120.0f},
                                                          {"global_lo_pass", 9000.0f}}}),
                         [](const ::testing::TestParamInfo<FirstNoteCase>& testCase) { return testCase.param.name; });
