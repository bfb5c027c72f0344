// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's own stages against their designed responses, measured on sines that the
// sampler plays through the whole block pipeline.

#include "AllocationCounter.h"
#include "Dsp/Algos/Biquad.h"
#include "Dsp/DspParamSet.h"
#include "Dsp/VelmoDspBase.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>

using namespace ProcessorTesting;

namespace
{
BiquadCoefficients design(BiquadType type, double frequency, double q, double gainDb = 0.0)
{
    return designBiquad(type, frequency, q, gainDb, k_rate);
}

double neutralFilters(double frequency)
{
    return biquadMagnitude(design(BiquadType::LowPass, 20000.0, 0.5), frequency, k_rate) *
           biquadMagnitude(design(BiquadType::HighPass, 20.0, 0.5), frequency, k_rate);
}

struct ResponseCase
{
    std::string name;
    int note;
    double frequency;
    std::vector<std::pair<const char*, float>> settings;
    // The gain over the sampler's own output, in dB.
    std::function<double()> expectedDb;
};

void PrintTo(const ResponseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProcessorResponse : public ::testing::TestWithParam<ResponseCase>
{
};

// The reference is the sampler's output itself: all dry, no wet.
double referenceLevel(int note)
{
    ProcessorRig rig;
    rig.set("dry", 100.0f);
    rig.set("wet", 0.0f);
    return rig.steadyLevel(note);
}

// Both shelves at 635 Hz: tone +100 lifts the highs by 6 dB and cuts the lows by as much.
double toneDb(double frequency, double tone)
{
    const double gain = 6.0 * tone / 100.0;
    return toDecibels(biquadMagnitude(design(BiquadType::HighShelf, 635.0, 1.0, gain), frequency, k_rate) *
                      biquadMagnitude(design(BiquadType::LowShelf, 635.0, 1.0, -gain), frequency, k_rate));
}

ResponseCase toneCase(const char* name, int note, double frequency, float tone)
{
    return {name, note, frequency, {{"dry", 100.0f}, {"wet", 0.0f}, {"tone", tone}}, [frequency, tone] {
                return toneDb(frequency, static_cast<double>(tone));
            }};
}

const std::vector<ResponseCase> k_responses = {
    toneCase("ToneUpLiftsHighs", k_toneNote15k, 15000.0, 100.0f),
    toneCase("ToneUpCutsLows", k_toneNote50, 50.0, 100.0f),
    toneCase("ToneDownCutsHighs", k_toneNote15k, 15000.0, -100.0f),
    toneCase("ToneDownLiftsLows", k_toneNote50, 50.0, -100.0f),
    {"LowPassOnTheWetCopy",
     k_toneNote1k,
     1000.0,
     {{"dry", 0.0f}, {"wet", 100.0f}, {"global_lo_pass", 1000.0f}},
     []
     {
         return toDecibels(biquadMagnitude(design(BiquadType::LowPass, 1000.0, 0.5), 1000.0, k_rate) *
                           biquadMagnitude(design(BiquadType::HighPass, 20.0, 0.5), 1000.0, k_rate));
     }},
    // The defaults: half dry and half of a wet copy whose filters stand open.
    {"HalfDryHalfWetIsTheSamplersOutput", k_toneNote1k, 1000.0, {}, [] { return 0.0; }},
    {"OutputMinusTwelve",
     k_toneNote1k,
     1000.0,
     {{"dry", 100.0f}, {"wet", 0.0f}, {"output_vol", -12.0f}},
     [] { return -12.0; }},
};
} // namespace

TEST_P(ProcessorResponse, MatchesTheDesignWithinATenthOfADecibel)
{
    const auto& c = GetParam();
    const double reference = referenceLevel(c.note);
    ASSERT_GT(reference, 0.1);

    ProcessorRig rig;
    for (const auto& [id, value] : c.settings)
        rig.set(id, value);
    const double measured = rig.steadyLevel(c.note);
    EXPECT_NEAR(toDecibels(measured / reference), c.expectedDb(), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Stages, ProcessorResponse, ::testing::ValuesIn(k_responses),
                         [](const ::testing::TestParamInfo<ResponseCase>& param) { return param.param.name; });

TEST(ProcessorOutput, OutputAtItsFloorIsSilence)
{
    ProcessorRig rig;
    rig.set("output_vol", -59.9f);
    EXPECT_EQ(rig.steadyLevel(k_toneNote1k), 0.0);
    EXPECT_EQ(rig.processor().getParameterManager().getParameter("output_vol")->getCurrentValueAsText(), "-inf");
}

TEST(ProcessorOutput, NeutralFiltersStandOpenAtOneKilohertz)
{
    EXPECT_NEAR(toDecibels(neutralFilters(1000.0)), 0.0, 0.1);
}

TEST(ProcessorOutput, NoteSoundsOnceReadyAndStopsAfterItsRelease)
{
    ProcessorRig rig;
    const auto output = rig.render(
        48000, k_block, {{0, juce::MidiMessage::noteOn(1, 60, 1.0f)}, {12000, juce::MidiMessage::noteOff(1, 60)}});
    EXPECT_GT(toDecibels(output.getRMSLevel(0, 480, 11000)), -40.0);
    // The default release is a millisecond; what follows is below -120 dB.
    EXPECT_LT(output.getMagnitude(24000, 24000), 1.0e-6f);
}

// A fresh key (Hold, 1 ms attack and release) sounds however short the note, at the processor's
// latency: a MIDI note of a millisecond as loud over its millisecond as the note held, and a press
// and release of the on-screen key that both reach the same block.
TEST(ProcessorOutput, ShortNotesSoundAtTheLatency)
{
    constexpr int k_noteOn = 100;
    const int millisecond = static_cast<int>(k_rate * 0.001);
    const auto heldPeak = [&](ProcessorRig& rig)
    {
        const int onset = k_noteOn + rig.processor().getLatencySamples();
        const auto held = rig.render(4800, k_block, {{k_noteOn, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}});
        EXPECT_EQ(held.getMagnitude(0, onset + 1), 0.0f);
        return held.getMagnitude(onset, millisecond);
    };
    {
        SCOPED_TRACE("a MIDI note of 1 ms");
        ProcessorRig heldRig, rig;
        const float reference = heldPeak(heldRig);
        const int onset = k_noteOn + rig.processor().getLatencySamples();
        const auto out = rig.render(4800, k_block,
                                    {{k_noteOn, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)},
                                     {k_noteOn + millisecond, juce::MidiMessage::noteOff(1, k_toneNote1k)}});
        EXPECT_EQ(out.getMagnitude(0, onset + 1), 0.0f);
        EXPECT_GE(toDecibels(out.getMagnitude(onset, millisecond)), toDecibels(reference) - 3.0);
        // Over: what rings on in the filters lies 60 dB down.
        EXPECT_LT(out.getMagnitude(onset + 3 * millisecond, 4800 - onset - 3 * millisecond), reference * 1.0e-3f);
    }
    {
        SCOPED_TRACE("the on-screen key pressed and released within a block");
        ProcessorRig heldRig, rig;
        const float reference = heldPeak(heldRig);
        auto& keyboard = rig.processor().getKeyboardState();
        keyboard.noteOn(1, k_toneNote1k, 1.0f);
        keyboard.noteOff(1, k_toneNote1k, 0.0f);
        // The keyboard's events land at the block's start, or its middle where a millisecond tick
        // came between them: at most a block's length and the release later it is over.
        const int onset = rig.processor().getLatencySamples();
        const auto out = rig.render(4 * k_block, k_block);
        EXPECT_EQ(out.getMagnitude(0, onset + 1), 0.0f);
        EXPECT_GT(toDecibels(out.getMagnitude(onset, millisecond)), toDecibels(reference) - 20.0);
        EXPECT_LT(out.getMagnitude(onset + k_block + 2 * millisecond, 3 * k_block - 2 * millisecond - onset),
                  reference * 1.0e-3f);
    }
}

TEST(ProcessorOutput, MetersTakeTheLargestMagnitude)
{
    ProcessorRig rig;
    rig.render(24000, k_block, {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}});
    auto& processor = rig.processor();
    // A sine's largest magnitude and its largest value are the same; a signed maximum of a
    // block that only falls would read below zero.
    EXPECT_GT(processor.getLeftLevel(), 0.2f);
    EXPECT_FLOAT_EQ(processor.getLeftLevel(), processor.getRightLevel());
    EXPECT_GT(processor.getSampleOutputLevel(), 0.0f);
}

TEST(ProcessorOutput, SampleLevelFallsToZeroInSilenceAndRisesWithTheNextNote)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    rig.render(4800, k_block, {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}});
    EXPECT_GT(processor.getSampleOutputLevel(), 0.0f);
    // Released, then long silence: the follower comes to rest at exactly zero and stays there.
    rig.render(96000, k_block, {{0, juce::MidiMessage::noteOff(1, k_toneNote1k)}});
    EXPECT_EQ(processor.getSampleOutputLevel(), 0.0f);
    rig.render(4800, k_block);
    EXPECT_EQ(processor.getSampleOutputLevel(), 0.0f);
    rig.render(4800, k_block, {{100, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}});
    EXPECT_GT(processor.getSampleOutputLevel(), 0.0f);
}

TEST(ProcessorOutput, NoAllocationInBlocksOnceWarm)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    // Every insert in the chain, at full mix.
    for (const juce::String effect : {"Noise", "Dynamic", "Reverb"})
    {
        rig.set(effect + "_power", 1.0f);
        rig.set(effect + "_mix", 100.0f);
    }
    rig.set("reverb_length", 50.0f);
    juce::AudioBuffer<float> block(2, k_block);
    const auto play = [&](const std::vector<std::pair<int, juce::MidiMessage>>& events)
    {
        juce::MidiBuffer midi;
        for (const auto& [position, message] : events)
            midi.addEvent(message, position);
        processor.processBlock(block, midi);
    };
    const std::vector<std::pair<int, juce::MidiMessage>> notes{{10, juce::MidiMessage::noteOn(1, 48, 1.0f)},
                                                               {200, juce::MidiMessage::noteOn(1, 60, 0.5f)},
                                                               {300, juce::MidiMessage::noteOff(1, 48)},
                                                               {400, juce::MidiMessage::noteOn(1, 61, 1.0f)}};
    for (int i = 0; i < 20; ++i)
        play(i % 4 == 0 ? notes : std::vector<std::pair<int, juce::MidiMessage>>{});
    ProcessorRig::dispatch();

    std::vector<juce::MidiBuffer> prepared(20);
    for (auto& midi : prepared)
        for (const auto& [position, message] : notes)
            midi.addEvent(message, position);
    AllocationCounter::start();
    for (int i = 0; i < 20; ++i)
    {
        if (i % 4 == 0)
            processor.processBlock(block, prepared[static_cast<std::size_t>(i)]);
        else
        {
            juce::MidiBuffer& empty = prepared[static_cast<std::size_t>(i)];
            empty.clear();
            processor.processBlock(block, empty);
        }
    }
    EXPECT_EQ(AllocationCounter::stop(), 0u);
}

TEST(ProcessorInserts, TakeTheirSlotsInTheDefaultOrderWithTheirParameterSets)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    const std::vector<juce::String> names{"Noise", "Dynamic", "Reverb"};
    for (std::size_t position = 0; position < names.size(); ++position)
    {
        const auto* effect = processor.getInsertChain().getEffectAt(static_cast<int>(position));
        ASSERT_NE(effect, nullptr) << position;
        EXPECT_EQ(effect->getName(), names[position]);
        auto* set = processor.getDspParamSet(names[position]);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->getName(), names[position]);
    }
    EXPECT_EQ(processor.getDspParamSet("Delay"), nullptr);
}

// A short note through the wet path only: with the Reverb on at full mix a tail rings on after the
// note has ended; with it off the tail is the note's own release.
TEST(ProcessorInserts, ReverbAtFullMixLeavesATailAfterANote)
{
    const auto tailLevel = [](bool reverbOn)
    {
        ProcessorRig rig;
        rig.set("dry", 0.0f);
        rig.set("wet", 100.0f);
        rig.set("Reverb_power", reverbOn ? 1.0f : 0.0f);
        rig.set("Reverb_mix", 100.0f);
        rig.set("reverb_length", 50.0f);
        const auto output = rig.render(48000, k_block,
                                       {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)},
                                        {4800, juce::MidiMessage::noteOff(1, k_toneNote1k)}});
        return static_cast<double>(output.getRMSLevel(0, 14400, 9600));
    };
    const double dry = tailLevel(false);
    const double reverb = tailLevel(true);
    EXPECT_GT(reverb, 1.0e-4);
    EXPECT_GT(toDecibels(reverb), toDecibels(std::max(dry, 1.0e-9)) + 20.0);
}

// A restored state starts without the tail the Reverb held before it.
TEST(ProcessorInserts, ARestoredStateClearsTheReverbTail)
{
    const auto tailAfter = [](bool restore)
    {
        ProcessorRig rig;
        rig.set("dry", 0.0f);
        rig.set("wet", 100.0f);
        rig.set("Reverb_power", 1.0f);
        rig.set("Reverb_mix", 100.0f);
        rig.set("reverb_length", 100.0f);
        rig.render(9600, k_block,
                   {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)},
                    {4800, juce::MidiMessage::noteOff(1, k_toneNote1k)}});
        if (restore)
        {
            juce::MemoryBlock saved;
            rig.processor().getStateInformation(saved);
            rig.processor().setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        }
        const auto output = rig.render(9600, k_block);
        return static_cast<double>(output.getRMSLevel(0, 4800, 4800));
    };
    const double kept = tailAfter(false);
    const double cleared = tailAfter(true);
    EXPECT_GT(kept, 1.0e-4);
    EXPECT_LT(cleared, kept * 0.01);
}
