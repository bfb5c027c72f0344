// SPDX-License-Identifier: GPL-3.0-or-later
// The stages a silent block or an untouched wet copy leave out, against the full path: the same
// samples bit for bit, the same meters and the same sample level after every block. An instance
// that feeds no displays gives the same samples and meters too.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace ProcessorTesting;

namespace
{
// One second counted in samples at k_rate, so every position built from it is a sample index.
constexpr int k_seconds = 48000;

// A step applied between blocks, never inside one: render runs it before the block that contains
// its sample. With blocks of 128, a change at 48077 takes effect from sample 48000.
struct Change
{
    // Changes must be listed in ascending order, because render walks them with one index that
    // never goes back.
    int sample;
    std::function<void(ProcessorRig& rig)> apply;
};

// The lambda keeps the id pointer, not a copy of the text, so the id must outlive the case; the
// string literals used here do.
Change set(int sample, const char* id, float value)
{
    return {sample, [id, value](ProcessorRig& rig) { rig.set(id, value); }};
}

struct ShortcutCase
{
    const char* name;
    int blockSize;
    std::vector<Change> changes;
    std::vector<std::pair<int, juce::MidiMessage>> events;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const ShortcutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two hits with more silence between them than the macro chain needs to come to rest.
std::vector<std::pair<int, juce::MidiMessage>> hitsApart(int note = k_toneNote1k)
{
    // The second hit falls at sample 336001, one past a block boundary for blocks of both 128 and
    // 100, so a block that begins silent has to sound from its second sample on.
    return {{0, juce::MidiMessage::noteOn(1, note, 1.0f)},
            {4800, juce::MidiMessage::noteOff(1, note)},
            {7 * k_seconds + 1, juce::MidiMessage::noteOn(1, note, 1.0f)},
            {7 * k_seconds + 9600, juce::MidiMessage::noteOff(1, note)}};
}

struct Rendered
{
    // Appended block by block, all of the left channel and then all of the right. Kept as integers
    // so that 0.0 and -0.0 count as different, which a float comparison would let pass.
    std::vector<std::uint32_t> bits;
    // Per block: both meters and the sample level.
    std::vector<float> readings;
};

// Each call builds a fresh rig, so no state carries over between the renders being compared. The
// length is no multiple of the block size: blocks of 128 end with one of 57 samples, blocks of 100
// with one of 45.
Rendered render(const ShortcutCase& c, bool shortcuts, bool feedsDisplays = true)
{
    PluginAudioProcessor::StartOptions options;
    options.feedsDisplays = feedsDisplays;
    ProcessorRig rig(true, k_rate, c.blockSize, 1, options);
    auto& processor = rig.processor();
    // Chosen before the first block, so the whole render takes one path.
    processor.setShortcutsEnabled(shortcuts);
    const int length = 8 * k_seconds + 12345;
    juce::AudioBuffer<float> block(2, c.blockSize);
    Rendered rendered;
    std::size_t nextChange = 0;
    for (int start = 0; start < length; start += c.blockSize)
    {
        const int count = std::min(c.blockSize, length - start);
        for (; nextChange < c.changes.size() && c.changes[nextChange].sample < start + count; ++nextChange)
            c.changes[nextChange].apply(rig);
        // The storage is reused and not cleared, so the processor may be handed the samples of the
        // block before.
        block.setSize(2, count, false, false, true);
        juce::MidiBuffer midi;
        for (const auto& [position, message] : c.events)
            if (position >= start && position < start + count)
                midi.addEvent(message, position - start);
        processor.processBlock(block, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < count; ++i)
                rendered.bits.push_back(std::bit_cast<std::uint32_t>(block.getSample(channel, i)));
        rendered.readings.insert(rendered.readings.end(), {processor.getLeftLevel(), processor.getRightLevel(),
                                                           processor.getSampleOutputLevel()});
    }
    return rendered;
}

// The positions are set against the hits at 0 and just past 7 seconds: most changes fall in the
// silence between, some under a sounding note, such as macro_3 at 7 seconds and 600 samples. The
// last case brings its own phrase and leaves its final note held to the end.
const std::vector<ShortcutCase> k_cases{
    {"DefaultsWithLongSilence", 128, {}, hitsApart()},
    {"OddBlocksWithLongSilence", 100, {}, hitsApart(k_toneNote15k)},
    {"ToneAndMixMovedInSilenceAndUnderNotes",
     128,
     {set(0, "tone", 40.0f), set(k_seconds, "tone", 0.0f), set(2 * k_seconds, "dry", 30.0f),
      set(6 * k_seconds, "wet", 80.0f), set(7 * k_seconds + 2000, "tone", -30.0f)},
     hitsApart()},
    {"ClosedFiltersOpeningMidBlock",
     128,
     {set(0, "global_lo_pass", 1000.0f), set(0, "global_hi_pass", 300.0f),
      set(k_seconds + 77, "global_lo_pass", 20000.0f), set(k_seconds + 77, "global_hi_pass", 20.0f),
      set(7 * k_seconds, "global_lo_pass", 5000.0f)},
     hitsApart(k_toneNote15k)},
    {"ReverbTailThroughSilence",
     128,
     {set(0, "Reverb_power", 1.0f), set(0, "Reverb_mix", 100.0f), set(0, "reverb_length", 60.0f),
      set(2 * k_seconds, "Reverb_power", 0.0f)},
     hitsApart()},
    {"QuieterOutputAndAPreviewInTheSilence",
     128,
     {set(0, "output_vol", -12.0f),
      {5 * k_seconds,
       [](ProcessorRig& rig) { rig.processor().startSamplePreview(rig.processor().getDefaultBankId(), 1); }},
      {5 * k_seconds + 9000, [](ProcessorRig& rig) { rig.processor().stopSamplePreview(); }},
      set(6 * k_seconds, "output_vol", 0.0f)},
     hitsApart()},
    {"MacrosMovedWhileTheChainRests",
     128,
     {set(6 * k_seconds, "macro_0", 50.0f), set(6 * k_seconds + 500, "macro_2", 30.0f),
      set(7 * k_seconds + 600, "macro_3", 40.0f)},
     hitsApart()},
    {"APhraseStartingInSilence",
     128,
     {set(0, "hicut_modulation_0", 1.0f)},
     {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)},
      {4800, juce::MidiMessage::noteOff(1, k_toneNote1k)},
      {3 * k_seconds + 5, juce::MidiMessage::noteOn(1, 61, 1.0f)},
      {4 * k_seconds, juce::MidiMessage::noteOff(1, 61)},
      {7 * k_seconds, juce::MidiMessage::noteOn(1, k_toneNote50, 1.0f)}}},
};

class ProcessorShortcuts : public ::testing::TestWithParam<ShortcutCase>
{
};
} // namespace

TEST_P(ProcessorShortcuts, GiveWhatTheFullPathGives)
{
    const auto& c = GetParam();
    const auto full = render(c, false);
    const auto shortcut = render(c, true);
    ASSERT_EQ(full.bits.size(), shortcut.bits.size());
    // The size stands for no difference. Otherwise this is an index into bits: with blocks of 128,
    // index 300 is block 1, left channel, offset 44, which is sample 172.
    std::size_t firstDifference = full.bits.size();
    for (std::size_t n = 0; n < full.bits.size() && firstDifference == full.bits.size(); ++n)
        if (full.bits[n] != shortcut.bits[n])
            firstDifference = n;
    EXPECT_EQ(firstDifference, full.bits.size());
    EXPECT_EQ(full.readings, shortcut.readings);
    // Sound, then silence: both paths had something to do.
    float loudest = 0.0f;
    int zeros = 0;
    for (const auto bits : full.bits)
    {
        loudest = std::max(loudest, std::abs(std::bit_cast<float>(bits)));
        // Only positive zero has all bits clear, so a -0.0 is not counted.
        zeros += bits == 0 ? 1 : 0;
    }
    EXPECT_GT(loudest, 0.1f);
    // Both channels are counted, so the bound equals half a second of stereo silence.
    EXPECT_GT(zeros, k_seconds);
}

// What the render tool leaves out, the level the editor's background follows and the analysis no
// part reads: no sample and no meter reading changes, and the level stays at 0.
TEST_P(ProcessorShortcuts, AnInstanceThatFeedsNoDisplaysGivesTheSameSamplesAndMeters)
{
    const auto& c = GetParam();
    const auto displays = render(c, true);
    const auto none = render(c, true, false);
    ASSERT_EQ(displays.bits.size(), none.bits.size());
    std::size_t firstDifference = displays.bits.size();
    for (std::size_t n = 0; n < displays.bits.size() && firstDifference == displays.bits.size(); ++n)
        if (displays.bits[n] != none.bits[n])
            firstDifference = n;
    EXPECT_EQ(firstDifference, displays.bits.size());
    // Stops here on a mismatch, since the loop below indexes both vectors by the size of one.
    ASSERT_EQ(displays.readings.size(), none.readings.size());
    float level = 0.0f;
    // Three readings per block, so n / 3 in a failure message is the block number.
    for (std::size_t n = 0; n < displays.readings.size(); n += 3)
    {
        EXPECT_EQ(displays.readings[n], none.readings[n]) << n / 3;
        EXPECT_EQ(displays.readings[n + 1], none.readings[n + 1]) << n / 3;
        EXPECT_EQ(none.readings[n + 2], 0.0f) << n / 3;
        level = std::max(level, displays.readings[n + 2]);
    }
    // Without a level that rose in the first render, the zeros expected of the second would prove
    // nothing.
    EXPECT_GT(level, 0.0f);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessorShortcuts, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<ShortcutCase>& param) { return param.param.name; });
