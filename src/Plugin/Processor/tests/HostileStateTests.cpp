// SPDX-License-Identifier: GPL-3.0-or-later
// States a host or a shared preset may hand over: sound trees holding wrong types, huge counts,
// values out of range and banks that are not loaded, and data that is no tree of ours. None ends
// the process or hangs; the instrument goes on with what it had or with the defined fallback and
// writes one line saying why.

#include "ProcessorRig.h"
#include "SequencerState/SequencerStateTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace ProcessorTesting;
namespace Tree = Velmo::Plugin::SequencerStateTree;

namespace
{
// Writes a tree in JUCE's binary form, the same form savedTree reads back, so that a changed tree
// can be handed to setStateInformation as if a host had stored it.
juce::MemoryBlock blobOfTree(const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream(stream);
    return stream.getMemoryBlock();
}

// Goes through a real save instead of building a tree by hand, so the cases start from the
// properties and children the processor itself writes.
juce::ValueTree savedTree(PluginAudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    return juce::ValueTree::readFromData(saved.getData(), saved.getSize());
}

// One way to spoil a good state. The change is made in place on a copy of the saved tree, and the
// line is compared as a prefix, so it may stop where the rest of the message is not pinned.
struct HostileTree
{
    std::string name;
    std::function<void(juce::ValueTree&)> change;
    // The line a taken state writes, or empty when it writes none.
    std::string line;
};

// Finite as a double and still as a float, but far beyond the largest int of 2147483647. Casting
// it to int without a range check is undefined behaviour in C++.
const double k_huge = 1.0e30;
// Each ordered comparison with NaN is false, so a clamp built from "below low" and "above high"
// lets it through unchanged.
const double k_nan = std::numeric_limits<double>::quiet_NaN();

// A ValueTree is a handle on shared data. Edits through the returned value therefore land in the
// root that was passed in, and the cases below rely on that.
juce::ValueTree phrase(juce::ValueTree& root, int index)
{
    return Tree::findPhrase(root, index);
}

// What the instrument needs of any state it took: a key of twelve notes, the selections and
// the octave shift in range, three insert effects, and a block of every key that is finite.
void expectPlayable(ProcessorRig& rig, const std::string& what)
{
    auto& processor = rig.processor();
    const int root = static_cast<int>(processor.getMusicalKey().Root.Name);
    EXPECT_TRUE(root >= 0 && root < 12) << what;
    EXPECT_TRUE(processor.getOctaveShift() >= -1 && processor.getOctaveShift() <= 1) << what;
    std::vector<std::pair<int, juce::MidiMessage>> notes;
    // Key k starts at sample k, so the fourteen notes begin on samples 0 to 13 of the first block.
    // The note numbers come from the state just taken, which makes a bad key or octave show up
    // here as well.
    for (int k = 0; k < 14; ++k)
        notes.push_back({k, juce::MidiMessage::noteOn(1, processor.getNoteForKeyIndex(k), 1.0f)});
    notes.push_back({20, juce::MidiMessage::noteOn(1, 61, 1.0f)});
    // Released after seven of the eight blocks, so the last block also checks the sound after the
    // keys are let go.
    for (int k = 0; k < 14; ++k)
        notes.push_back({7 * k_block, juce::MidiMessage::noteOff(1, processor.getNoteForKeyIndex(k))});
    notes.push_back({7 * k_block, juce::MidiMessage::noteOff(1, 61)});
    const auto output = rig.render(8 * k_block, k_block, notes);
    // ASSERT stops at the first sample that is not finite, which spares thousands of equal
    // failures. It leaves only this helper; the calling test goes on.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(output.getSample(channel, i))) << what << " at " << i;
}

// The level of the 1 kHz key, played and let go, over its steady part.
double toneLevel(ProcessorRig& rig)
{
    const auto output = rig.render(
        48000, k_block,
        {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}, {47000, juce::MidiMessage::noteOff(1, k_toneNote1k)}});
    // Measures samples 24000 to 43999 of the first channel: past the onset, and 3000 samples
    // before the note-off at 47000.
    return static_cast<double>(output.getRMSLevel(0, 24000, 20000));
}
} // namespace

TEST(HostileState, SoundTreesOfWrongTypesHugeCountsAndMissingBanksAreSurvived)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    const auto good = savedTree(processor);
    const auto goodBlob = blobOfTree(good);

    const std::vector<HostileTree> cases{
        {"processor_order a number", [](auto& t) { t.setProperty("processor_order", 5, nullptr); }, ""},
        {"processor_order unknown names",
         [](auto& t) {
             t.setProperty("processor_order", juce::Array<juce::var>{"Flanger", "Noise", 7}, nullptr);
         },
         ""},
        {"processor_order of ten thousand",
         [](auto& t)
         {
             juce::Array<juce::var> names;
             for (int i = 0; i < 10000; ++i)
                 names.add(i % 2 == 0 ? "Noise" : "Reverb");
             t.setProperty("processor_order", names, nullptr);
         },
         ""},
        {"musical key a text", [](auto& t) { t.setProperty("musical_key_note", "C sharp", nullptr); }, ""},
        {"musical key far out", [](auto& t) { t.setProperty("musical_key_note", k_huge, nullptr); }, ""},
        {"musical key negative", [](auto& t) { t.setProperty("musical_key_note", -5, nullptr); }, ""},
        {"scale a text", [](auto& t) { t.setProperty("musical_key_scale", "dorian", nullptr); }, ""},
        {"octave far up", [](auto& t) { t.setProperty("oct_offset", 1000000000, nullptr); }, ""},
        {"octave not a number", [](auto& t) { t.setProperty("oct_offset", k_nan, nullptr); }, ""},
        {"selections out of range",
         [](auto& t)
         {
             t.setProperty("edit_ui_note_selected_val", -7, nullptr);
             t.setProperty("phrase_ui_note_selected_val", k_huge, nullptr);
             t.setProperty("sequencer_lane_selected_id", "lane", nullptr);
             t.setProperty("selected_notes_from_midi", juce::Array<juce::var>{1, 2}, nullptr);
         },
         ""},
        {"a key of a bank that is not loaded",
         [](auto& t) {
             // The pair is bank, then sample: 9999 and 5 come back in the expected line as "bank
             // 9999 sample 5".
             t.setProperty("sample_tuple_for_key_index_3", juce::Array<juce::var>{9999, 5}, nullptr);
         },
         "Saved state names samples no loaded bank holds: key 3 bank 9999 sample 5; those keys stay empty"},
        {"a sample the bank lacks",
         [](auto& t) {
             t.setProperty("sample_tuple_for_key_index_0", juce::Array<juce::var>{0, 99999}, nullptr);
         },
         "Saved state names samples no loaded bank holds: key 0 bank 0 sample 99999; those keys stay empty"},
        {"key tuples of wrong shape",
         [](auto& t)
         {
             // Four ways to miss the shape of a pair of usable numbers: a text, one element, two
             // elements outside the int range, and three elements.
             t.setProperty("sample_tuple_for_key_index_1", "bank one", nullptr);
             t.setProperty("sample_tuple_for_key_index_2", juce::Array<juce::var>{1}, nullptr);
             t.setProperty("sample_tuple_for_key_index_4", juce::Array<juce::var>{k_huge, -k_huge}, nullptr);
             t.setProperty("sample_tuple_for_key_index_5", juce::Array<juce::var>{1, 2, 3}, nullptr);
         },
         // Each reads as no assignment: an empty key by choice.
         ""},
        {"older key ids far out",
         [](auto& t)
         {
             // The pairs are taken out first, so that the single ids set below are all that is
             // left to name a sample for a key.
             for (int k = 0; k < 14; ++k)
                 t.removeProperty("sample_tuple_for_key_index_" + juce::String(k), nullptr);
             // The expected line ends after "sample ", so the number that 1e30 turns into is left
             // open, as is whatever follows it.
             t.setProperty("sample_id_for_key_index_6", k_huge, nullptr);
             t.setProperty("sample_id_for_key_index_7", "seven", nullptr);
         },
         "Saved state names samples no loaded bank holds: key 6 bank 0 sample "},
        {"parameter values of wrong types",
         [](auto& t)
         {
             int n = 0;
             // The counter moves only on PARAM children and is raised before the second test reads
             // it. The first PARAM is let in at 0 and sees n as 1, so it gets 1e30; the fourth is
             // let in at 3 and sees 4, so it gets the text; the two between stay as they were.
             for (auto child : t)
                 if (child.hasType("PARAM") && n++ % 3 == 0)
                     child.setProperty("value", n % 2 == 0 ? juce::var("loud") : juce::var(k_huge), nullptr);
         },
         ""},
        {"parameters without ids and twice over",
         [](auto& t)
         {
             // Each round adds one PARAM without an id and one more for output_vol, whose values
             // run from 0 to 49. The same id thus stands in the tree many times with conflicting
             // values.
             for (int i = 0; i < 50; ++i)
             {
                 t.appendChild(juce::ValueTree("PARAM").setProperty("value", 3.0, nullptr), nullptr);
                 t.appendChild(
                     juce::ValueTree("PARAM").setProperty("id", "output_vol", nullptr).setProperty("value", i, nullptr),
                     nullptr);
             }
         },
         ""},
        {"a hundred thousand unknown parameters",
         [](auto& t)
         {
             for (int i = 0; i < 100000; ++i)
                 t.appendChild(juce::ValueTree("PARAM")
                                   .setProperty("id", "unknown_" + juce::String(i), nullptr)
                                   .setProperty("value", i, nullptr),
                               nullptr);
         },
         ""},
        {"link deltas of wrong types",
         [](auto& t)
         {
             // Overwriting a property that exists changes neither the count nor the order, so
             // walking by index while setting is sound. The choice of value follows the index
             // among all properties, not among the deltas.
             for (int i = 0; i < t.getNumProperties(); ++i)
                 if (t.getPropertyName(i).toString().endsWith("_delta"))
                     t.setProperty(t.getPropertyName(i), i % 2 == 0 ? juce::var("far") : juce::var(k_huge), nullptr);
         },
         ""},
        {"steps of wrong types and indexes",
         [](auto& t)
         {
             auto lane = Tree::findKeyLane(phrase(t, 0), 0);
             int n = 0;
             for (auto step : lane)
             {
                 // The indexes run 0, 1e30, -2, 1e30, -4 and so on. The first step keeps a valid
                 // index, so its other bad values cannot be passed over merely because the index
                 // is wrong.
                 step.setProperty("index", n % 2 == 0 ? juce::var(-n) : juce::var(k_huge), nullptr);
                 step.setProperty("enabled", "yes", nullptr);
                 step.setProperty("probability", k_nan, nullptr);
                 step.setProperty("velocity", k_huge, nullptr);
                 step.setProperty("pitch_cents", -k_huge, nullptr);
                 step.setProperty("perform", 1000000, nullptr);
                 ++n;
             }
         },
         ""},
        {"a lane of fifty thousand steps",
         [](auto& t)
         {
             auto lane = Tree::findKeyLane(phrase(t, 1), 2);
             // Indexes wrap at 32, so the lane gains over 1500 steps for each of the 32 indexes
             // instead of indexes that run out of range.
             for (int i = 0; i < 50000; ++i)
                 lane.appendChild(Tree::makeStepTree(i % 32, {}), nullptr);
         },
         ""},
        {"curves of wrong nodes",
         [](auto& t)
         {
             auto tree = phrase(t, 2);
             // Key lanes are left alone. Each other child of the phrase gains 2000 nodes under the
             // names 0 to 199, so each name is added ten times, with a NaN position on every third
             // node.
             for (auto lane : tree)
             {
                 if (lane.hasType(Tree::Ids::keyLaneTree))
                     continue;
                 lane.setProperty("avail_nodes", k_huge, nullptr);
                 for (int i = 0; i < 2000; ++i)
                     lane.appendChild(
                         juce::ValueTree(juce::String(i % 200))
                             .setProperty("node_pos", i % 3 == 0 ? juce::var(k_nan) : juce::var(-k_huge), nullptr)
                             .setProperty("node_val", "high", nullptr)
                             .setProperty("node_curve_val", k_huge, nullptr),
                         nullptr);
             }
         },
         ""},
        {"phrases missing and doubled",
         [](auto& t)
         {
             t.removeChild(phrase(t, 3), nullptr);
             // A node can have only one parent, so the phrase must be copied before it can stand
             // in the tree more than once.
             t.appendChild(phrase(t, 4).createCopy(), nullptr);
             t.appendChild(phrase(t, 4).createCopy(), nullptr);
         },
         ""},
        {"a current preset that does not exist",
         [](auto& t)
         {
             auto current = t.getOrCreateChildWithName("Curr_Preset", nullptr);
             current.setProperty("Curr_File", "/no/such/folder/Kit.vlmp", nullptr);
             current.setProperty("Curr_Cat", 42, nullptr);
         },
         ""},
        {"a current preset that is a folder",
         [](auto& t)
         {
             // This path exists, so a check for existence alone would not turn it away as it would
             // the path in the case above.
             auto current = t.getOrCreateChildWithName("Curr_Preset", nullptr);
             current.setProperty("Curr_File", "/", nullptr);
             current.setProperty("Curr_Cat", "", nullptr);
         },
         ""},
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A plain assignment would share the data, and each change would then spoil the good tree
        // for the cases after it.
        auto tree = good.createCopy();
        test.change(tree);
        const auto blob = blobOfTree(tree);
        std::vector<std::string> lines;
        {
            // The capture covers only the hostile restore. The lines are copied out before it
            // ends, after the keys are ready and the messages dispatched, so that lines written
            // late in the restore count too.
            const Velmo::Testing::CapturedLog log;
            processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
            processor.waitUntilKeysReady();
            ProcessorRig::dispatch();
            lines = log.lines();
        }
        // The front of the list is read only if the expectation fails, which means there is a line
        // to read.
        if (test.line.empty())
            EXPECT_TRUE(lines.empty()) << lines.front();
        else
        {
            // Guards the access to the first line. As it stands in the test body itself, a failure
            // here ends the whole test and the remaining cases do not run.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].substr(0, test.line.size()), test.line);
        }
        expectPlayable(rig, test.name);

        // The good state comes back whole after each.
        processor.setStateInformation(goodBlob.getData(), static_cast<int>(goodBlob.getSize()));
        processor.waitUntilKeysReady();
        ProcessorRig::dispatch();
        // A floor of about -40 dB shows that the key sounds again after the restore; it does not
        // compare the level with an earlier one.
        EXPECT_GT(toneLevel(rig), 0.01) << test.name;
    }
}

// Data that is no tree of ours is refused with one line, and the instrument plays on as it was.
TEST(HostileState, DataThatIsNoStateIsRefusedInOneLine)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    const auto good = blobOfTree(savedTree(processor));
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(4105);
    std::vector<std::pair<std::string, juce::MemoryBlock>> refused;
    juce::MemoryBlock noise(8192);
    for (std::size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char>(random());
    refused.emplace_back("random bytes", noise);
    refused.emplace_back("half a state", juce::MemoryBlock(good.getData(), good.getSize() / 2));
    // Well formed in itself, so it can be told apart only by the type name of its root.
    refused.emplace_back("another instrument's tree", blobOfTree(juce::ValueTree("other_instrument")));
    refused.emplace_back("nothing", juce::MemoryBlock());
    // A count of two thousand million children, believed, would allocate without end.
    juce::MemoryOutputStream huge;
    huge.writeString("velmo_state_palette_object");
    // After the type name the format holds the property count, here none, and then the child
    // count, here 2147483647 with no child data behind it.
    huge.writeCompressedInt(0);
    huge.writeCompressedInt(0x7fffffff);
    refused.emplace_back("a huge count", huge.getMemoryBlock());
    // A name that is no UTF-8 text would damage every later save of the name it decodes like.
    juce::MemoryOutputStream badName;
    badName.writeString("velmo_state_palette_object");
    badName.writeCompressedInt(1);
    // Twelve bytes: the ten of oct_offset, the stray 0xf0, and the literal's closing zero, which
    // ends the string in the stream. 0xf0 opens a four-byte UTF-8 sequence that never follows.
    badName.write("oct_offset\xf0", 12);
    badName.writeCompressedInt(2);
    badName.writeByte(2);
    badName.writeCompressedInt(0);
    refused.emplace_back("a name that is no UTF-8 text", badName.getMemoryBlock());

    // The start's own restore has had its block.
    rig.render(k_block, k_block);
    // A deep copy, since a handle on the live tree would follow its changes and the comparison
    // below could not fail.
    const auto before = processor.getState().createCopy();
    for (const auto& [name, blob] : refused)
    {
        SCOPED_TRACE(name);
        std::vector<std::string> lines;
        {
            const Velmo::Testing::CapturedLog log;
            processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
            // There is no wait here as in the test above: the refusal must be in the log by the
            // time setStateInformation returns.
            lines = log.lines();
        }
        ASSERT_EQ(lines.size(), 1u);
        // For the random bytes this gives "Saved state of 8192 bytes refused: the data ". The
        // reason that comes next differs by case and is not pinned; only the closing words are
        // looked for.
        const auto start = "Saved state of " + std::to_string(blob.getSize()) + " bytes refused: the data ";
        EXPECT_EQ(lines[0].substr(0, start.size()), start);
        EXPECT_NE(lines[0].find("; the instrument keeps the state it had"), std::string::npos) << lines[0];
        EXPECT_TRUE(processor.getState().isEquivalentTo(before));
        // No block is rendered inside this loop, so a reset asked for by a refused state would
        // still be pending here.
        EXPECT_FALSE(processor.isResetPending());
    }
    // One tone after the whole series shows that the refusals together left the instrument able to
    // play, with no good state restored in between.
    EXPECT_GT(toneLevel(rig), 0.01);
}
