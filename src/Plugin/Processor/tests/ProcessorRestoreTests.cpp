// SPDX-License-Identifier: GPL-3.0-or-later
// The whole restore: damaged data changes nothing, a saved state comes back whole, older and
// partial states fill in their gaps, and a preset keeps what the player chose.

#include "ProcessorRig.h"
#include "StateMutations.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>

using namespace ProcessorTesting;

namespace
{
const juce::Identifier k_keyNote{"musical_key_note"};
const juce::Identifier k_keyScale{"musical_key_scale"};
const juce::Identifier k_order{"processor_order"};
const juce::Identifier k_laneSelection{"sequencer_lane_selected_id"};
const juce::Identifier k_editSelection{"edit_ui_note_selected_val"};
const juce::Identifier k_phraseSelection{"phrase_ui_note_selected_val"};
const juce::Identifier k_followMidi{"selected_notes_from_midi"};

juce::MemoryBlock saveOf(PluginAudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    return saved;
}

juce::ValueTree treeOf(const juce::MemoryBlock& saved)
{
    return juce::ValueTree::readFromData(saved.getData(), saved.getSize());
}

juce::MemoryBlock blobOf(const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream(stream);
    return stream.getMemoryBlock();
}

// What a refused restore must leave exactly as it was.
struct Observed
{
    juce::ValueTree tree;
    int keyRoot = 0;
    bool keyMajor = true;
    std::array<float, 5> latches{};
    float velocity = 0.0f;
    int playingPhrase = -1;

    static Observed of(PluginAudioProcessor& processor)
    {
        Observed observed;
        observed.tree = processor.getState();
        const auto key = processor.getMusicalKey();
        observed.keyRoot = static_cast<int>(key.Root.Name);
        observed.keyMajor = key.isMajor();
        for (int p = 0; p < 5; ++p)
            observed.latches[static_cast<std::size_t>(p)] =
                processor.getParameterManager().getRawValue("latch_" + juce::String(p));
        observed.velocity = processor.getParameterManager().getRawValue("velocity_param");
        observed.playingPhrase = processor.getSequencer().getActivePatternIndex();
        return observed;
    }

    void expectSame(const Observed& after, const std::string& what) const
    {
        EXPECT_TRUE(tree == after.tree) << what; // the same tree, not a replacement
        EXPECT_EQ(keyRoot, after.keyRoot) << what;
        EXPECT_EQ(keyMajor, after.keyMajor) << what;
        EXPECT_EQ(latches, after.latches) << what;
        EXPECT_EQ(velocity, after.velocity) << what;
        EXPECT_EQ(playingPhrase, after.playingPhrase) << what;
    }
};

// A restore that was taken leaves a state the instrument and the editor can use.
void expectUsable(ProcessorRig& rig, const std::string& what)
{
    auto& processor = rig.processor();
    const auto& state = processor.getState();
    EXPECT_EQ(state.getType().toString(), "velmo_state_palette_object") << what;
    const int root = static_cast<int>(processor.getMusicalKey().Root.Name);
    EXPECT_TRUE(root >= 0 && root < 12) << what;
    for (const auto& [property, highest] :
         {std::pair{k_laneSelection, 13}, std::pair{k_editSelection, 13}, std::pair{k_phraseSelection, 4}})
        if (state.hasProperty(property))
        {
            const int value = static_cast<int>(state.getProperty(property));
            EXPECT_TRUE(value >= 0 && value <= highest) << what << " " << property.toString();
        }
    rig.render(k_block, k_block);
}

// Phrase A latched and playing, key D minor, Follow Velocity on.
void playLatchedPhrase(ProcessorRig& rig)
{
    rig.set("latch_0", 1.0f);
    rig.set("velocity_param", 1.0f);
    rig.processor().setMusicalKey(Velmo::Core::Key(Velmo::Core::NoteName::D, Velmo::Core::MinorScale));
    rig.render(4 * k_block, k_block, {{0, juce::MidiMessage::noteOn(1, 61, 1.0f)}});
    ASSERT_EQ(rig.processor().getSequencer().getActivePatternIndex(), 0);
}
} // namespace

TEST(ProcessorRestore, EveryTruncationAndTenThousandMutations)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    rig.set("tone", 25.0f);
    rig.processor().getState().setProperty(k_editSelection, 3, nullptr);
    playLatchedPhrase(rig);
    const auto saved = saveOf(processor);

    int taken = 0;
    // Each attempt from where the last one left the processor; a block follows where asked.
    const auto attempt = [&](const juce::MemoryBlock& blob, const std::string& what, bool render)
    {
        const auto before = Observed::of(processor);
        if (processor.restoreState(blob.getData(), static_cast<int>(blob.getSize())))
        {
            ++taken;
            expectUsable(rig, what);
            return;
        }
        if (render)
            rig.render(k_block, k_block);
        before.expectSame(Observed::of(processor), what);
    };

    // Prefixes are refused: the tree declares more than it holds. Every one of the first and the
    // last 16 KiB (the root, the parameters, the end of the last phrase), and every 101st between:
    // each check walks the whole prefix, and the state is half a megabyte.
    const auto* bytes = static_cast<const char*>(saved.getData());
    const std::size_t size = saved.getSize();
    constexpr std::size_t k_edge = 16 * 1024;
    for (std::size_t length = 0; length < size; length += length < k_edge || length + k_edge >= size ? 1 : 101)
        attempt(juce::MemoryBlock(bytes, length), "prefix of " + std::to_string(length), length % 4096 == 0);
    EXPECT_EQ(taken, 0);

    std::mt19937 random(20261216);
    for (int i = 0; i < 10000; ++i)
    {
        attempt(StateMutations::mutate(saved, random), "mutation " + std::to_string(i), true);
        // Now and then the saved state again, its phrase playing.
        if (i % 500 == 0)
        {
            ASSERT_TRUE(processor.restoreState(saved.getData(), static_cast<int>(saved.getSize())));
            rig.render(k_block, k_block, {{0, juce::MidiMessage::noteOn(1, 61, 1.0f)}});
        }
    }
    EXPECT_GT(taken, 0);
    EXPECT_TRUE(treeOf(saveOf(processor)).isValid());
}

TEST(ProcessorRestore, RefusedDataChangesNothingAndSaysSo)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    playLatchedPhrase(rig);
    rig.render(k_block, k_block);
    const auto foreign = blobOf(juce::ValueTree("some_other_instrument"));
    const char garbage[] = "not a state at all";
    const std::vector<juce::MemoryBlock> refused{foreign, juce::MemoryBlock(garbage, sizeof(garbage)),
                                                 juce::MemoryBlock()};
    for (const bool presetLoad : {false, true})
    {
        processor.setLoadingPreset(presetLoad);
        for (const auto& blob : refused)
        {
            const auto before = Observed::of(processor);
            EXPECT_FALSE(processor.restoreState(blob.getData(), static_cast<int>(blob.getSize())));
            EXPECT_FALSE(processor.isResetPending());
            rig.render(2 * k_block, k_block);
            before.expectSame(Observed::of(processor), presetLoad ? "preset" : "host");
        }
    }
}

TEST(ProcessorRestore, RoundTripIntoANewProcessor)
{
    using Velmo::Core::Sequencer::Step;
    juce::MemoryBlock saved;
    std::vector<std::pair<juce::String, float>> values;
    std::vector<std::size_t> nodeCounts;
    {
        ProcessorRig rig;
        auto& processor = rig.processor();
        // Every parameter a step away from its default, as the editor sets them.
        int moved = 0;
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ASSERT_NE(ranged, nullptr);
            const float fallback = ranged->getDefaultValue();
            const float value = fallback < 0.5f ? 0.75f : 0.25f;
            ranged->setValueNotifyingHost(ranged->convertTo0to1(ranged->convertFrom0to1(value)));
        }
        rig.render(k_block, k_block);
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            values.emplace_back(ranged->getParameterID(), ranged->getValue());
            moved += ranged->getValue() != ranged->getDefaultValue() ? 1 : 0;
        }
        // The links keep some pairs apart; nearly all moved.
        EXPECT_GT(moved, static_cast<int>(values.size()) * 95 / 100);

        auto& handler = processor.getSequencerStateHandler();
        for (int p = 0; p < 5; ++p)
        {
            for (int lane = 0; lane < 14; ++lane)
            {
                for (int s = 0; s < 32; ++s)
                {
                    Step step;
                    step.enabled = (s + lane + p) % 2 == 0;
                    step.held = s % 3 == 0;
                    step.probability = 0.5f;
                    step.velocity = 0.25f;
                    step.pitch = 300.0f;
                    step.attack = 12.0f;
                    step.release = 40.0f;
                    step.timing = 20.0f;
                    step.performMode = 2;
                    handler.setStep(p, lane, s, step);
                }
                handler.setLaneName(p, lane, "Lane " + juce::String(p * 100 + lane));
            }
            for (const auto& target : handler.getLfoTargets())
                handler.addLfoNode(target, p, 0.25f + 0.1f * static_cast<float>(p), 0.8f);
        }
        for (const auto& target : handler.getLfoTargets())
            nodeCounts.push_back(handler.getLfoNodeIndices(target, 3).size());
        processor.setProcessorOrder({"Dynamic", "Reverb", "Noise"});
        processor.setMusicalKey(Velmo::Core::Key(Velmo::Core::NoteName::FSharp, Velmo::Core::MinorScale));
        processor.getState().setProperty(Constants::OCTAVE_OFFSET, 1, nullptr);
        processor.getBankStateHandler().setSampleForKey(5, processor.getDefaultBankId(), 12);
        auto& state = processor.getState();
        state.setProperty(k_laneSelection, 9, nullptr);
        state.setProperty(k_editSelection, 11, nullptr);
        state.setProperty(k_phraseSelection, 3, nullptr);
        state.setProperty(k_followMidi, true, nullptr);
        processor.waitUntilKeysReady();
        rig.render(k_block, k_block);
        saved = saveOf(processor);
    }

    ProcessorRig rig;
    auto& processor = rig.processor();
    ASSERT_TRUE(processor.restoreState(saved.getData(), static_cast<int>(saved.getSize())));
    processor.waitUntilKeysReady();
    rig.render(k_block, k_block);
    EXPECT_TRUE(treeOf(saveOf(processor)).isEquivalentTo(treeOf(saved)));
    for (const auto& [id, value] : values)
        EXPECT_EQ(processor.getParameterManager().getParameter(id)->getValue(), value) << id;

    auto& handler = processor.getSequencerStateHandler();
    const auto step = handler.getStep(4, 13, 31);
    EXPECT_EQ(step.enabled, (31 + 13 + 4) % 2 == 0);
    EXPECT_FLOAT_EQ(step.pitch, 300.0f);
    EXPECT_EQ(step.performMode, 2);
    EXPECT_EQ(handler.getLaneName(2, 7), "Lane 207");
    std::vector<std::size_t> restoredNodeCounts;
    for (const auto& target : handler.getLfoTargets())
        restoredNodeCounts.push_back(handler.getLfoNodeIndices(target, 3).size());
    EXPECT_EQ(restoredNodeCounts, nodeCounts);
    EXPECT_EQ(processor.getProcessorOrder(), (juce::Array<juce::var>{"Dynamic", "Reverb", "Noise"}));
    EXPECT_EQ(processor.getMusicalKey().Root.Name, Velmo::Core::NoteName::FSharp);
    EXPECT_FALSE(processor.getMusicalKey().isMajor());
    EXPECT_EQ(processor.getOctaveShift(), 1);
    EXPECT_EQ(processor.getBankStateHandler().getSampleForKey(5).sampleId, 12);
    EXPECT_NE(processor.getSampler().getPlayableSample(processor.getNoteForKeyIndex(5)), nullptr);
    const auto& state = processor.getState();
    EXPECT_EQ(static_cast<int>(state.getProperty(k_laneSelection)), 9);
    EXPECT_EQ(static_cast<int>(state.getProperty(k_editSelection)), 11);
    EXPECT_EQ(static_cast<int>(state.getProperty(k_phraseSelection)), 3);
    EXPECT_TRUE(static_cast<bool>(state.getProperty(k_followMidi)));
}

namespace
{
struct PartialState
{
    std::string name;
    // Takes the saved tree of a fresh processor and makes it older or partial.
    std::function<void(juce::ValueTree&)> edit;
    std::function<void(PluginAudioProcessor&)> check;
};

void removeTuples(juce::ValueTree& tree)
{
    for (int k = 0; k < 14; ++k)
        tree.removeProperty(Velmo::Plugin::BankStateHandler::tuplePropertyName(k), nullptr);
}

const std::vector<PartialState> k_partialStates = {
    {"OnlyOneOlderSampleId",
     [](juce::ValueTree& tree)
     {
         removeTuples(tree);
         tree.setProperty("sample_id_for_key_index_3", 7, nullptr);
     },
     [](PluginAudioProcessor& processor)
     {
         const int bank = processor.getDefaultBankId();
         for (int k = 0; k < 14; ++k)
         {
             const auto assignment = processor.getBankStateHandler().getSampleForKey(k);
             EXPECT_EQ(assignment.bankId, bank) << k;
             EXPECT_EQ(assignment.sampleId, k == 3 ? 7 : k + 1) << k;
         }
     }},
    {"NoParameterChildren",
     [](juce::ValueTree& tree)
     {
         for (int i = tree.getNumChildren(); --i >= 0;)
             if (tree.getChild(i).hasType("PARAM"))
                 tree.removeChild(i, nullptr);
     },
     // The values the processor had before stay.
     [](PluginAudioProcessor& processor)
     { EXPECT_FLOAT_EQ(processor.getParameterManager().getRawValue("tone"), -30.0f); }},
    {"NoProcessorOrder", [](juce::ValueTree& tree) { tree.removeProperty(k_order, nullptr); },
     [](PluginAudioProcessor& processor)
     {
         EXPECT_EQ(processor.getProcessorOrder(), (juce::Array<juce::var>{"Noise", "Dynamic", "Reverb"}));
         EXPECT_TRUE(processor.getState().hasProperty(k_order));
     }},
    {"NoKeyProperties",
     [](juce::ValueTree& tree)
     {
         tree.removeProperty(k_keyNote, nullptr);
         tree.removeProperty(k_keyScale, nullptr);
     },
     [](PluginAudioProcessor& processor)
     {
         EXPECT_EQ(processor.getMusicalKey().Root.Name, Velmo::Core::NoteName::C);
         EXPECT_TRUE(processor.getMusicalKey().isMajor());
         EXPECT_EQ(static_cast<int>(processor.getState().getProperty(k_keyNote)), 0);
     }},
    {"KeyNoteNinetyNine", [](juce::ValueTree& tree) { tree.setProperty(k_keyNote, 99, nullptr); },
     [](PluginAudioProcessor& processor)
     {
         EXPECT_EQ(processor.getMusicalKey().Root.Name, Velmo::Core::NoteName::C);
         EXPECT_EQ(processor.getMusicalKey().Root.toString(), "C");
         EXPECT_EQ(static_cast<int>(processor.getState().getProperty(k_keyNote)), 0);
     }},
    {"SelectionsOutsideWhatExists",
     [](juce::ValueTree& tree)
     {
         tree.setProperty(k_phraseSelection, 7, nullptr);
         tree.setProperty(k_laneSelection, 20, nullptr);
         tree.setProperty(k_editSelection, 20, nullptr);
         tree.setProperty(k_followMidi, "yes", nullptr);
     },
     [](PluginAudioProcessor& processor)
     {
         const auto& state = processor.getState();
         EXPECT_EQ(state.getProperty(k_phraseSelection), juce::var(4));
         EXPECT_EQ(state.getProperty(k_laneSelection), juce::var(13));
         EXPECT_EQ(state.getProperty(k_editSelection), juce::var(13));
         EXPECT_EQ(state.getProperty(k_followMidi), juce::var(false));
     }},
    {"NegativeSelections",
     [](juce::ValueTree& tree)
     {
         tree.setProperty(k_phraseSelection, -3, nullptr);
         tree.setProperty(k_editSelection, 2.5, nullptr);
     },
     [](PluginAudioProcessor& processor)
     {
         EXPECT_EQ(processor.getState().getProperty(k_phraseSelection), juce::var(0));
         EXPECT_EQ(processor.getState().getProperty(k_editSelection), juce::var(2));
     }},
};

} // namespace

// One processor for the table: the saved state of a fresh one, edited, then restored; the
// unedited state again between the cases.
TEST(ProcessorRestore, OlderAndPartialStatesFillTheirGaps)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    const auto fresh = saveOf(processor);
    for (const auto& partial : k_partialStates)
    {
        SCOPED_TRACE(partial.name);
        ASSERT_TRUE(processor.restoreState(fresh.getData(), static_cast<int>(fresh.getSize())));
        auto tree = treeOf(fresh);
        partial.edit(tree);
        rig.set("tone", -30.0f);
        const auto blob = blobOf(tree);
        ASSERT_TRUE(processor.restoreState(blob.getData(), static_cast<int>(blob.getSize())));
        processor.waitUntilKeysReady();
        rig.render(k_block, k_block);
        partial.check(processor);
    }
}

// A preset keeps the five latches, the key and Follow Velocity and stops the latched phrase at the
// next block; a host restore takes all of them from the data. Either resets the reverb once.
TEST(ProcessorRestore, PresetLoadKeepsWhatThePlayerChoseAHostRestoreTakesAll)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    const auto plain = saveOf(processor); // no latch, C major, Follow Velocity off
    for (const bool presetLoad : {true, false})
    {
        playLatchedPhrase(rig);
        processor.setLoadingPreset(presetLoad);
        ASSERT_TRUE(processor.restoreState(plain.getData(), static_cast<int>(plain.getSize())));
        processor.setLoadingPreset(false);
        EXPECT_TRUE(processor.isResetPending());
        processor.waitUntilKeysReady();
        rig.render(k_block, k_block);
        EXPECT_FALSE(processor.isResetPending());
        rig.render(2 * k_block, k_block);

        auto& manager = processor.getParameterManager();
        const auto key = processor.getMusicalKey();
        if (presetLoad)
        {
            EXPECT_FLOAT_EQ(manager.getRawValue("latch_0"), 1.0f);
            EXPECT_FLOAT_EQ(manager.getRawValue("velocity_param"), 1.0f);
            EXPECT_EQ(key.Root.Name, Velmo::Core::NoteName::D);
            EXPECT_FALSE(key.isMajor());
            EXPECT_EQ(static_cast<int>(processor.getState().getProperty(k_keyNote)),
                      static_cast<int>(Velmo::Core::NoteName::D));
        }
        else
        {
            EXPECT_FLOAT_EQ(manager.getRawValue("latch_0"), 0.0f);
            EXPECT_FLOAT_EQ(manager.getRawValue("velocity_param"), 0.0f);
            EXPECT_EQ(key.Root.Name, Velmo::Core::NoteName::C);
            EXPECT_TRUE(key.isMajor());
        }
        // Stopped either way: by the preset load, or by its latch going off.
        EXPECT_EQ(processor.getSequencer().getActivePatternIndex(), -1) << presetLoad;
    }
}

// Edits that touch no parameter still make the host's project unsaved, once per turn of the loop.
TEST(ProcessorRestore, EditsOutsideTheParametersTellTheHost)
{
    struct Counter : juce::AudioProcessorListener
    {
        int stateChanges = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            stateChanges += details.nonParameterStateChanged ? 1 : 0;
        }
    };
    ProcessorRig rig;
    auto& processor = rig.processor();
    Counter counter;
    processor.addListener(&counter);
    auto& handler = processor.getSequencerStateHandler();

    const std::vector<std::pair<std::string, std::function<void()>>> edits{
        {"steps",
         [&]
         {
             handler.setStepBool(1, 2, 0, 3, true);
             handler.setStepFloat(1, 2, 3, 3, 0.5f);
         }},
        {"curve", [&] { handler.addLfoNode(Constants::LFO_VOL, 0, 0.5f, 0.2f); }},
        {"lane name", [&] { handler.setLaneName(0, 4, "Snare"); }},
        {"copied phrase", [&] { processor.copyPhrase(0, 3); }},
    };
    for (const auto& [what, edit] : edits)
    {
        counter.stateChanges = 0;
        edit();
        edit();
        ProcessorRig::dispatch();
        EXPECT_EQ(counter.stateChanges, 1) << what;
    }

    // A restore is no edit.
    counter.stateChanges = 0;
    const auto saved = saveOf(processor);
    processor.restoreState(saved.getData(), static_cast<int>(saved.getSize()));
    ProcessorRig::dispatch();
    EXPECT_EQ(counter.stateChanges, 0);
    processor.removeListener(&counter);
}

// A restore announces every key; a key that already plays the sample the state gives it keeps
// its voice and sounds on, and only a changed key is prepared again.
TEST(ProcessorRestore, KeysThatKeepTheirSampleKeepTheirVoice)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto tree = treeOf(saveOf(processor));
    tree.setProperty(Velmo::Plugin::BankStateHandler::tuplePropertyName(5),
                     juce::Array<juce::var>{processor.getDefaultBankId(), 12}, nullptr);
    const auto blob = blobOf(tree);
    const auto before = processor.getSampler().getPlayableSample(60);
    ASSERT_NE(before, nullptr);

    ASSERT_TRUE(processor.restoreState(blob.getData(), static_cast<int>(blob.getSize())));
    EXPECT_EQ(processor.getSampler().getPlayableSample(60), before);
    EXPECT_EQ(processor.getPendingAssignments(), 1);
    const auto played = rig.render(4800, k_block, {{0, juce::MidiMessage::noteOn(1, 60, 1.0f)}});
    EXPECT_GT(played.getMagnitude(0, 4800), 0.1f);
    processor.waitUntilKeysReady();
    ProcessorRig::dispatch();
    EXPECT_EQ(processor.getPendingAssignments(), 0);
    EXPECT_EQ(processor.getBankStateHandler().getSampleForKey(5).sampleId, 12);
    ASSERT_NE(processor.getSampler().getPlayableSample(processor.getNoteForKeyIndex(5)), nullptr);
    EXPECT_NE(processor.getSampler().getPlayableSample(processor.getNoteForKeyIndex(5))->getSample(),
              processor.getSampler().getPlayableSample(processor.getNoteForKeyIndex(6))->getSample());
}
