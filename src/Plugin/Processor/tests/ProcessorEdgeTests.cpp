// SPDX-License-Identifier: GPL-3.0-or-later
// What hosts and saved states send that a processor must survive and still sound right with.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace ProcessorTesting;

namespace
{
// Exact comparison without a tolerance: one differing sample, or a different shape, gives false. A
// NaN differs even from itself, so a buffer holding one never matches.
bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The loops take their bounds from `a` alone, so a smaller `b` would be read past its end
    // without this check.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(channel, i) != b.getSample(channel, i))
                return false;
    return true;
}

// Each case builds its own rigs inside `run`, so no state passes from one to the next and their
// order is free.
struct EdgeCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    std::string name;
    std::function<void()> run;
};

const std::vector<EdgeCase> k_edges = {
    {"EmptyBlocksWhileAPhrasePlays",
     []
     {
         ProcessorRig rig;
         auto& processor = rig.processor();
         rig.set("pitch_modulation_0", 1.0f);
         rig.set("hicut_modulation_0", 1.0f);
         rig.set("latch_0", 1.0f);
         // Note 61 is a phrase key, not a sample key. No note-off follows, so it is still held
         // when the empty blocks arrive.
         rig.render(2048, ProcessorTesting::k_block, {{0, juce::MidiMessage::noteOn(1, 61, 1.0f)}});
         juce::AudioBuffer<float> empty(2, 0);
         for (int i = 0; i < 4; ++i)
         {
             // Built anew each round because processBlock leaves the buffer empty. Four note-ons
             // thus arrive before a single frame is rendered.
             juce::MidiBuffer midi;
             midi.addEvent(juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f), 0);
             processor.processBlock(empty, midi);
             EXPECT_TRUE(midi.isEmpty());
         }
         // The note that came with an empty block plays in the next one.
         const auto after = rig.render(4800, ProcessorTesting::k_block);
         EXPECT_GT(after.getMagnitude(0, 4800), 0.1f);
     }},
    {"LongBlockSoundsAsPreparedBlocks",
     []
     {
         // Positions count from the start of the whole render. In blocks of 512, frame 1500 is
         // offset 476 of the third block; in blocks of 4096 all three events fall into the first.
         const std::vector<std::pair<int, juce::MidiMessage>> events{
             {100, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)},
             {1500, juce::MidiMessage::noteOn(1, 53, 1.0f)},
             {3000, juce::MidiMessage::noteOff(1, k_toneNote1k)}};
         ProcessorRig prepared;
         const auto inPieces = prepared.render(4096 * 2, 512, events);
         // A second fresh rig, since voices or tails left from the first render would spoil a
         // sample-exact comparison.
         ProcessorRig host;
         const auto inOne = host.render(4096 * 2, 4096, events);
         EXPECT_TRUE(sameSamples(inPieces, inOne));
         // Two silent buffers would be equal too, so the sound itself is checked.
         EXPECT_GT(inOne.getMagnitude(0, 4096), 0.1f);
     }},
    {"OctaveOffsetBeyondOneIsLimited",
     []
     {
         ProcessorRig rig;
         auto& processor = rig.processor();
         // Goes straight into the state tree, as a value from a saved state could: 5 has to read
         // back as 1, and -7 below as -1.
         processor.getState().setProperty(Constants::OCTAVE_OFFSET, 5, nullptr);
         EXPECT_EQ(processor.getOctaveShift(), 1);
         rig.set("pitchSample_0", 24.0f);
         EXPECT_GT(rig.steadyLevel(k_toneNote1k, 9600), 0.0);
         processor.getState().setProperty(Constants::OCTAVE_OFFSET, -7, nullptr);
         EXPECT_EQ(processor.getOctaveShift(), -1);
     }},
    {"NoContentFolder",
     []
     {
         // Declared before the rig, because the message searched for below is logged while the
         // processor is being set up.
         Velmo::Testing::CapturedLog log;
         ProcessorRig rig(false);
         auto& processor = rig.processor();
         EXPECT_EQ(processor.getDefaultBankId(), -1);
         // Looks for the text of the checked condition itself, so rewording that condition in the
         // processor breaks this test.
         EXPECT_NE(log.text().find("std::filesystem::exists(docsVelmoFolder)"), std::string::npos);
         EXPECT_EQ(rig.render(4800, ProcessorTesting::k_block, {{0, juce::MidiMessage::noteOn(1, 60, 1.0f)}})
                       .getMagnitude(0, 4800),
                   0.0f);
         // Everything but the kits is there: a state still saves and restores.
         juce::MemoryBlock state;
         processor.getStateInformation(state);
         processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
         EXPECT_EQ(processor.getBankStateHandler().getSampleForKey(0).bankId, -1);
     }},
    {"HoldReleasesASoundingKey",
     []
     {
         ProcessorRig rig;
         rig.set("playback_0", 1.0f);
         // Set before the note; the release has to be over within the 4800 frames rendered after
         // the switch to Hold, 100 ms at 48 kHz.
         rig.set("release_0", 5.0f);
         rig.render(4800, ProcessorTesting::k_block, {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}});
         EXPECT_GT(rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block)
                       .getRMSLevel(0, 0, ProcessorTesting::k_block),
                   0.1f);
         // Latched, the key sounds on without its note; choosing Hold lets it go.
         rig.set("playback_0", 0.0f);
         rig.render(4800, ProcessorTesting::k_block);
         // 1.0e-4 is -80 dB: a last trace of the release may remain, a sounding key may not.
         EXPECT_LT(rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block)
                       .getMagnitude(0, ProcessorTesting::k_block),
                   1.0e-4f);
     }},
    {"VolumeKeptAcrossARateChange",
     []
     {
         ProcessorRig rig;
         // The reference level at the default volume; dividing by it cancels the tone's own level.
         const double full = rig.steadyLevel(k_toneNote1k);
         rig.set("volume_0", -12.0f);
         // One block at the old rate takes up the new volume; it is not set again after prepare,
         // so it must survive that call.
         rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block);
         rig.prepare(44100.0, ProcessorTesting::k_block);
         const double quieter = rig.steadyLevel(k_toneNote1k);
         // -12 dB is a ratio of about 0.251; the tolerance admits roughly 0.245 to 0.257.
         EXPECT_NEAR(toDecibels(quieter / full), -12.0, 0.2);
     }},
};

// GoogleTest finds this through the argument's namespace, so it must stay beside EdgeCase;
// otherwise failures print the object's raw bytes.
void PrintTo(const EdgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProcessorEdges : public ::testing::TestWithParam<EdgeCase>
{
};
} // namespace

TEST_P(ProcessorEdges, Survive)
{
    GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Hosts, ProcessorEdges, ::testing::ValuesIn(k_edges),
                         [](const ::testing::TestParamInfo<EdgeCase>& param) { return param.param.name; });

TEST(ProcessorIdentity, NameBusesLatencyAndNotes)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    EXPECT_EQ(processor.getName(), "Velmo Drum Ruvavirore");
    EXPECT_FALSE(processor.getProgramName(0).isEmpty());
    EXPECT_EQ(processor.getLatencySamples(), 240);
    // The latency is 5 ms in whole samples: 240 at 48 kHz, 480 at 96 kHz, and 220.5 cut to 220 at
    // 44.1 kHz. Each prepare has to report it anew.
    for (const auto& [rate, latency] : {std::pair{44100.0, 220}, std::pair{96000.0, 480}})
    {
        rig.prepare(rate, ProcessorTesting::k_block);
        EXPECT_EQ(processor.getLatencySamples(), latency);
    }

    // The input side is not looked at.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor.isBusesLayoutSupported(layout));
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_TRUE(processor.isBusesLayoutSupported(layout));
    for (const auto& other : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::create5point1()})
    {
        // A new layout each time: adding to the one above would test a second output bus instead
        // of a different first one.
        juce::AudioProcessor::BusesLayout rejected;
        rejected.outputBuses.add(other);
        EXPECT_FALSE(processor.isBusesLayoutSupported(rejected));
    }

    // Indices do not count semitones: 7 to 13 is six steps, yet covers notes 60 to 71. Notes in
    // between that are no sample key give -1.
    EXPECT_EQ(processor.getNoteForKeyIndex(7), 60);
    EXPECT_EQ(processor.getKeyIndexForNote(60), 7);
    EXPECT_EQ(processor.getNoteForKeyIndex(13), 71);
    EXPECT_EQ(processor.getKeyIndexForNote(61), -1);
    for (const int note : {49, 51, 54, 56, 58})
    {
        EXPECT_EQ(processor.getKeyIndexForNote(note), -1);
        EXPECT_EQ(processor.getPhraseForNote(note), -1);
    }
}

// The processor's library knows no editor: until a factory is installed, the host gets the
// framework's generic one, which lists the parameters.
TEST(ProcessorIdentity, WithoutAnEditorFactoryOpensTheGenericEditor)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    ASSERT_TRUE(processor.hasEditor());
    // The caller owns the editor. Declared after the rig, it is also destroyed before the
    // processor it refers to, even when an assertion returns early.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(editor.get()), nullptr);
    EXPECT_EQ(processor.getActiveEditor(), editor.get());
    editor.reset();
    EXPECT_EQ(processor.getActiveEditor(), nullptr);
}

// Only the saved bytes pass between the two processors: the first is gone before the second is
// built. The settings differ from the defaults, so a restore that did nothing would fail.
TEST(ProcessorState, MovesToANewInstanceAsAnEqualTree)
{
    juce::MemoryBlock saved;
    juce::ValueTree before;
    {
        ProcessorRig rig;
        auto& processor = rig.processor();
        rig.set("tone", 40.0f);
        rig.set("volume_3", -6.0f);
        rig.set("steps_2", 12.0f);
        processor.getState().setProperty(Constants::OCTAVE_OFFSET, -1, nullptr);
        processor.setProcessorOrder({"Reverb", "Noise", "Dynamic"});
        processor.setMusicalKey(Velmo::Core::Key(Velmo::Core::NoteName::A, Velmo::Core::MinorScale));
        // Key 4 holds sample 5 by default, so 9 shows that the assignment itself was restored.
        processor.getBankStateHandler().setSampleForKey(4, processor.getDefaultBankId(), 9);
        rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block);
        processor.getStateInformation(saved);
        // Read back from the bytes rather than copied from the live tree, so both sides of the
        // comparison have been through the same binary format.
        before = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    }
    ProcessorRig rig;
    auto& processor = rig.processor();
    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // Restoring only requests the reset; the next processed block carries it out. The flag
    // therefore has to be read before that render and again after it.
    EXPECT_TRUE(processor.isResetPending());
    rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block);
    EXPECT_FALSE(processor.isResetPending());

    juce::MemoryBlock again;
    processor.getStateInformation(again);
    const auto after = juce::ValueTree::readFromData(again.getData(), again.getSize());
    EXPECT_TRUE(after.isEquivalentTo(before));
    // Equal trees do not prove that the processor follows them, so its own getters are asked as
    // well.
    EXPECT_EQ(processor.getOctaveShift(), -1);
    EXPECT_EQ(processor.getMusicalKey().Root.Name, Velmo::Core::NoteName::A);
    EXPECT_FALSE(processor.getMusicalKey().isMajor());
    EXPECT_EQ(processor.getBankStateHandler().getSampleForKey(4).sampleId, 9);
    EXPECT_FLOAT_EQ(processor.getParameterManager().getRawValue("tone"), 40.0f);
}

TEST(ProcessorBanks, ALoadedBankPutsItsSamplesOnTheKeys)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    const int bank = processor.getDefaultBankId();
    // Stops here without a bank: keys without one also report -1, and the bank comparison below
    // would pass for nothing.
    ASSERT_GE(bank, 0);
    for (int k = 0; k < 14; ++k)
    {
        const auto assignment = processor.getBankStateHandler().getSampleForKey(k);
        EXPECT_EQ(assignment.bankId, bank);
        // Keys count from 0 and samples from 1: key 0 holds sample 1, key 13 sample 14.
        EXPECT_EQ(assignment.sampleId, k + 1);
    }
    EXPECT_EQ(processor.getPendingAssignments(), 0);
}
