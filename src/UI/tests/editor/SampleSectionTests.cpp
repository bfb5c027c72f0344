// SPDX-License-Identifier: GPL-3.0-or-later
// The sample edit section on a real processor: the edited key from the selector, the tree, a
// restore and played notes; the Loop rule; the copy and paste of a key's settings and the copy of
// one setting to every key, each write a gesture of its own, heard in the sound.

#include "SampleEditorTesting.h"

#include <gtest/gtest.h>

#include <thread>

using namespace SampleEditorTesting;
using UiTesting::GestureCounter;

namespace
{
const juce::Identifier k_editedKey{"edit_ui_note_selected_val"};
const juce::Identifier k_midiSelect{"selected_notes_from_midi"};

// A point of the section that no control covers.
const juce::Point<float> k_sectionBackground{700.0f, 12.0f};

std::vector<std::unique_ptr<GestureCounter>> countersOfKey(SampleEditorBench& bench, int key)
{
    std::vector<std::unique_ptr<GestureCounter>> counters;
    auto& set = bench.processor().getSampleParamSet(key);
    for (int i = 0; i < SampleParamSet::NumParameters; ++i)
        counters.push_back(std::make_unique<GestureCounter>(
            bench.parameter(set.getParam(static_cast<SampleParamSet::Parameter>(i)).id)));
    return counters;
}

juce::String idOf(SampleEditorBench& bench, int key, SampleParamSet::Parameter index)
{
    return bench.processor().getSampleParamSet(key).getParam(index).id;
}
} // namespace

TEST(SampleSection, TheEditedKeyFollowsSelectorTreeRestoreAndPlayedNotes)
{
    SampleEditorBench bench;
    auto& section = bench.section();
    EXPECT_EQ(section.getKnob(SampleParamSet::Volume).getParamData()->id, "volume_0");
    bench.screenshot("sample-section");

    // The fifth item writes 4 and rebuilds on the fifth key.
    const int rebuilds = section.getNumRebuilds();
    bench.choose(section.getKeySelector(), 5);
    bench.settle();
    EXPECT_EQ(static_cast<int>(bench.state()[k_editedKey]), 4);
    EXPECT_EQ(section.getEditedKey(), 4);
    EXPECT_EQ(section.getNumRebuilds(), rebuilds + 1);
    EXPECT_EQ(section.getKnob(SampleParamSet::Volume).getParamData()->id, "volume_4");
    EXPECT_EQ(bench.display().getKeyIndex(), 4);
    bench.state().setProperty(k_editedKey, 4, nullptr);
    EXPECT_EQ(section.getNumRebuilds(), rebuilds + 1) << "the same key again rebuilds nothing";

    // A state with another key rebuilds on it; one with the same key still sets the toggle. (A
    // restore also assigns every key its sample again, which rebuilds the controls once more.)
    juce::MemoryBlock saved;
    bench.processor().getStateInformation(saved);
    bench.state().setProperty(k_editedKey, 7, nullptr);
    bench.settle();
    bench.processor().setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    bench.settle();
    EXPECT_EQ(section.getEditedKey(), 4);
    EXPECT_EQ(section.getKnob(SampleParamSet::Volume).getParamData()->id, "volume_4");
    EXPECT_EQ(section.getKeySelector().getSelectedItemIndex(), 4);
    bench.state().setProperty(k_midiSelect, true, nullptr);
    bench.processor().getStateInformation(saved);
    bench.state().setProperty(k_midiSelect, false, nullptr);
    section.getMidiSelectToggle().setToggleState(false, juce::dontSendNotification);
    bench.processor().setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    bench.settle();
    EXPECT_EQ(section.getEditedKey(), 4);
    EXPECT_TRUE(section.getMidiSelectToggle().getToggleState());

    // A stored 20, restored on the host's thread: the section takes the last key.
    bench.state().setProperty(k_editedKey, 20, nullptr);
    bench.processor().getStateInformation(saved);
    bench.state().setProperty(k_editedKey, 2, nullptr);
    bench.settle();
    std::thread host([&]
                     { bench.processor().setStateInformation(saved.getData(), static_cast<int>(saved.getSize())); });
    host.join();
    bench.block();
    bench.settle();
    EXPECT_EQ(section.getEditedKey(), 13);
    EXPECT_EQ(bench.display().getKeyIndex(), 13);

    // Select via MIDI: a played note chooses the key.
    bench.state().setProperty(k_midiSelect, false, nullptr);
    bench.click(section.getMidiSelectToggle());
    EXPECT_TRUE(static_cast<bool>(bench.state()[k_midiSelect]));
    EXPECT_TRUE(section.getMidiSelectToggle().getToggleState());
    bench.rig().render(ProcessorTesting::k_block, ProcessorTesting::k_block,
                       {{0, juce::MidiMessage::noteOn(1, noteOf(6), 1.0f)}});
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return section.getEditedKey() == 6; }));
    bench.settle();
    EXPECT_EQ(bench.display().getKeyIndex(), 6);
}

TEST(SampleSection, LoopShowsOnlyForKeysThatDoNotPlayOneShot)
{
    SampleEditorBench bench;
    auto& section = bench.section();
    bench.selectKey(4);
    EXPECT_TRUE(section.getLoop().isVisible());
    bench.choose(section.getPlayback(), 4);
    EXPECT_EQ(static_cast<int>(bench.raw("playback_4")), 3);
    EXPECT_FALSE(section.getLoop().isVisible());
    bench.screenshot("sample-section-one-shot");

    // From the host, on its own thread.
    std::thread host([&] { bench.parameters().setValue("playback_4", 1.0f, true); });
    host.join();
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return section.getLoop().isVisible(); }));

    // A one-shot key chosen through the tree, as the keyboard or a played note chooses it.
    bench.parameters().setValue("playback_6", 3.0f, true);
    bench.selectKey(6);
    EXPECT_FALSE(section.getLoop().isVisible());
    bench.selectKey(7);
    EXPECT_TRUE(section.getLoop().isVisible());
}

TEST(SampleSection, PastedSettingsAreGesturesAndSoundTwelveDecibelsLower)
{
    SampleEditorBench bench;
    auto& section = bench.section();
    const int target = k_firstToneKey;

    // Before any copy, and after copying a key without a sample, Paste does nothing.
    bench.selectKey(target);
    {
        auto counters = countersOfKey(bench, target);
        ASSERT_TRUE(bench.rightClick(section, k_sectionBackground));
        bench.screenshot("sample-section-copy-menu");
        ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 1)) << "Paste Sample Settings";
        bench.processor().assignSample(noteOf(9), -1, -1, {});
        bench.selectKey(9);
        ASSERT_TRUE(bench.rightClick(section, k_sectionBackground));
        ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 0)) << "Copy Sample Settings";
        bench.selectKey(target);
        ASSERT_TRUE(bench.rightClick(section, k_sectionBackground));
        ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 1));
        for (const auto& counter : counters)
            EXPECT_EQ(counter->pattern, "");
    }

    const double before = bench.rig().steadyLevel(noteOf(target));
    bench.parameters().setValue(idOf(bench, 2, SampleParamSet::Volume), -12.0f, true);
    bench.parameters().setValue(idOf(bench, 2, SampleParamSet::Fine), 0.0f, true);
    bench.selectKey(2);
    ASSERT_TRUE(bench.rightClick(section, k_sectionBackground));
    ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 0));
    bench.selectKey(target);
    auto counters = countersOfKey(bench, target);
    ASSERT_TRUE(bench.rightClick(section, k_sectionBackground));
    ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 1));
    bench.settle();
    for (int i = 0; i < SampleParamSet::NumParameters; ++i)
    {
        const auto index = static_cast<SampleParamSet::Parameter>(i);
        EXPECT_EQ(bench.raw(idOf(bench, target, index)), bench.raw(idOf(bench, 2, index))) << i;
        EXPECT_EQ(counters[static_cast<std::size_t>(i)]->begins, 1) << i;
        EXPECT_EQ(counters[static_cast<std::size_t>(i)]->ends, 1) << i;
    }
    EXPECT_EQ(section.getKnob(SampleParamSet::Volume).getValue(), -12.0) << "the rebuilt knob shows it";
    // The engine takes the new settings at its next block and readies the key again.
    bench.block();
    bench.processor().waitUntilKeysReady();
    const double after = bench.rig().steadyLevel(noteOf(target));
    EXPECT_NEAR(ProcessorTesting::toDecibels(after / before), -12.0, 0.1);
}

TEST(SampleSection, OneSettingCopiedToEveryKeyAsGestures)
{
    SampleEditorBench bench;
    auto& section = bench.section();

    bench.selectKey(2);
    EXPECT_EQ(section.copyToAllText(SampleParamSet::Warp), "Copy Pitch Warp 3 To All Samples");
    bench.selectKey(0);
    EXPECT_EQ(section.copyToAllText(SampleParamSet::Fade), "Copy Fade 1 To All Samples");

    bench.selectKey(10);
    EXPECT_EQ(section.copyToAllText(SampleParamSet::Fade), "Copy Fade 11 To All Samples");
    bench.parameters().setValue("fade_10", 123.0f, true);
    std::vector<std::unique_ptr<GestureCounter>> counters;
    for (int key = 0; key < EditSampleSection::k_numKeys; ++key)
        counters.push_back(std::make_unique<GestureCounter>(bench.parameter("fade_" + juce::String(key))));
    auto& fade = section.getFade();
    ASSERT_TRUE(bench.rightClick(fade, fade.getLocalBounds().getCentre().toFloat()));
    bench.screenshot("sample-section-copy-to-all-menu");
    ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 0));
    for (int key = 0; key < EditSampleSection::k_numKeys; ++key)
    {
        EXPECT_FLOAT_EQ(bench.raw("fade_" + juce::String(key)), 123.0f) << key;
        if (key != 10)
        {
            EXPECT_EQ(counters[static_cast<std::size_t>(key)]->pattern, "(v)") << key;
        }
    }

    // A knob's menu copies its own parameter.
    auto& pan = section.getKnob(SampleParamSet::Pan);
    bench.parameters().setValue("pan_10", -40.0f, true);
    ASSERT_TRUE(bench.rightClick(pan, pan.getLocalBounds().getCentre().toFloat()));
    ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 0));
    for (int key = 0; key < EditSampleSection::k_numKeys; ++key)
        EXPECT_FLOAT_EQ(bench.raw("pan_" + juce::String(key)), -40.0f) << key;
}

// A sample assigned to another key leaves the controls alone; one assigned to this key rebuilds them.
TEST(SampleSection, AssignmentsRebuildOnlyTheirOwnKey)
{
    SampleEditorBench bench;
    auto& section = bench.section();
    bench.selectKey(3);
    const int rebuilds = section.getNumRebuilds();
    bench.processor().assignSample(noteOf(8), bench.factory(), 1, {});
    bench.settle();
    EXPECT_EQ(section.getNumRebuilds(), rebuilds);
    bench.processor().assignSample(noteOf(3), bench.factory(), 1, {});
    bench.settle();
    EXPECT_EQ(section.getNumRebuilds(), rebuilds + 1);
    EXPECT_EQ(bench.display().getSampleId(), 1);
    EXPECT_EQ(bench.display().getWaveformColumns().numChannels, 2) << "the stereo sample now";
}
