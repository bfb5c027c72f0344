// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Constants.h"
#include "Parameters/SampleParamSet.h"
#include "Parameters/SequencerParamSet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace
{
using KeyParams = SequencerParamSet::KeyParams;
using LfoParams = SequencerParamSet::LfoParams;
using Params = SequencerParamSet::Params;

// Builds sequencer and sample parameter sets for a given phrase or slot number and compares their
// ids, names, ranges and texts with literals. The sets stand alone here: no manager or audio
// thread is involved. Callbacks go in through setParamCallback and come out as the onChange of the
// parameter data, which the tests call by hand. The literal ids, their order and the counts are a
// contract, so renaming or reordering a parameter in a set means changing them here too.
juce::StringArray idsOf(const juce::Array<ParameterManager::ParamData*>& params)
{
    juce::StringArray ids;
    for (const auto* d : params)
        ids.add(d->id);
    return ids;
}

TEST(SequencerParamSet, KeyLaneIdsCarryPhraseAndKeyAfterABlank)
{
    // The first number after the underscore is the phrase, the one after the blank is the key, so
    // phrase 2 and key 0 give "steps_2 0".
    SequencerParamSet set(2);
    juce::StringArray ids;
    for (int i = 0; i < SequencerParamSet::k_numKeyParams; ++i)
        ids.add(set.getKeyParam(static_cast<KeyParams>(i), 0)->id);

    // One comparison of the whole list pins the order of the enum values as well as the spelling
    // of the ids.
    EXPECT_EQ(ids, juce::StringArray({"steps_2 0", "rate_2 0", "swing_2 0", "swing_type_2 0", "global_lock_2 0",
                                      "solo_2 0", "mute_2 0"}));
    EXPECT_EQ(set.getKeyParam(KeyParams::GlobalLock, 0)->defaultValue, 1.0f);
    EXPECT_EQ(set.getKeyParam(KeyParams::Mute, 13)->name, juce::String("Mute 2 13"));
}

TEST(SequencerParamSet, ModulationLanesAreNamedAfterTheirTarget)
{
    SequencerParamSet set(0);
    // The lane id drops the "lfo_" of its target: "lfo_vol" becomes "steps_0 vol".
    EXPECT_EQ(set.getLfoParam(LfoParams::Steps, Constants::LFO_VOL)->id, juce::String("steps_0 vol"));
    // An identifier built from text must find the same lane as the constant, so the lookup goes by
    // content.
    EXPECT_EQ(set.getLfoParam(LfoParams::GlobalLock, juce::Identifier("lfo_vol"))->id,
              juce::String("global_lock_0 vol"));
    EXPECT_EQ(set.getLfoParam(LfoParams::GlobalLock, Constants::LFO_HICUT)->name, juce::String("Global Lock 0 hicut"));

    try
    {
        // FAIL is reached if the call returns. The message below is compared exactly, so an
        // out_of_range with other wording fails the test as well.
        set.getLfoParam(LfoParams::Steps, juce::Identifier("lfo_noise"));
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

TEST(SequencerParamSet, TheOwnTextsUseTheirOwnListsAndLabels)
{
    SequencerParamSet set(1);
    const auto& rate = set.getParam(Params::Rate);
    // Index 15 still has a text, while 16 must give an empty one instead of failing.
    EXPECT_EQ(rate.intToText(15, 0), juce::String("1"));
    EXPECT_EQ(rate.intToText(16, 0), juce::String());
    EXPECT_EQ(set.getParam(Params::Swing).floatToText(33.0f, 0), juce::String("33.0%"));
    EXPECT_EQ(set.getParam(Params::Steps).floatToText(12.0f, 0), juce::String("12"));
    EXPECT_EQ(set.getKeyParam(KeyParams::SwingType, 4)->intToText(4, 0), juce::String("Swing 8"));
    EXPECT_EQ(set.getParam(Params::Retrigger).intToText(2, 0), juce::String("1 Bar"));
    EXPECT_FALSE(set.getParam(Params::Direction).intToText) << "the manager's default applies";
}

TEST(SequencerParamSet, AllParamsAreInHostOrderAndDistinct)
{
    std::set<juce::String> everyId;
    for (int phrase = 0; phrase < Constants::k_numPhrases; ++phrase)
    {
        SequencerParamSet set(phrase);
        const auto ids = idsOf(set.getAllParams());
        // 17 phrase parameters, 14 keys with 7 each and 7 lanes with 5 each: 17 + 98 + 35 = 150.
        ASSERT_EQ(ids.size(), 150);

        const auto p = juce::String(phrase);
        EXPECT_EQ(ids[0], "steps_" + p);
        EXPECT_EQ(ids[16], "velocity_modulation_" + p);
        EXPECT_EQ(ids[17], "steps_" + p + " 0");
        // The keys start at 17, so key 13 starts at 17 + 91 = 108, and its seventh parameter, at
        // 114, is the last before the lanes.
        EXPECT_EQ(ids[17 + 13 * 7 + 6], "mute_" + p + " 13");

        juce::StringArray laneOrder;
        // Takes the first parameter of each lane, five apart from index 115, and keeps what
        // follows the blank: "steps_0 vol" would leave "vol".
        for (int lane = 0; lane < 7; ++lane)
            laneOrder.add(ids[17 + 98 + lane * 5].fromFirstOccurrenceOf(" ", false, false));
        EXPECT_EQ(laneOrder, juce::StringArray({"locut", "crush", "pitch", "dyn", "hicut", "vol", "reverb"}));

        // The set outlives the phrase loop, so an id shared by two phrases is caught just like one
        // repeated inside a phrase.
        for (const auto& id : ids)
            EXPECT_TRUE(everyId.insert(id).second) << id;
    }
    EXPECT_EQ(everyId.size(), 750u);
}

TEST(SequencerParamSet, CallbacksTellWhichLaneChanged)
{
    SequencerParamSet set(3);
    std::vector<std::pair<float, int>> keys;
    std::vector<std::pair<float, juce::String>> lanes;
    float phraseValue = -1.0f;

    set.setParamCallback(Params::Latch, [&](float v) { phraseValue = v; });
    set.setParamCallback(KeyParams::Solo, [&](float v, int key) { keys.emplace_back(v, key); });
    set.setParamCallback(LfoParams::Rate, [&](float v, juce::Identifier t) { lanes.emplace_back(v, t.toString()); });

    // Calling onChange directly stands for a changed value. The phrase callback gets the value
    // alone, the other two also learn the key or the target.
    set.getParam(Params::Latch).onChange(1.0f);
    set.getKeyParam(KeyParams::Solo, 9)->onChange(1.0f);
    set.getKeyParam(KeyParams::Solo, 0)->onChange(0.0f);
    set.getLfoParam(LfoParams::Rate, Constants::LFO_PITCH)->onChange(7.0f);

    EXPECT_EQ(phraseValue, 1.0f);
    EXPECT_THAT(keys, ::testing::ElementsAre(std::make_pair(1.0f, 9), std::make_pair(0.0f, 0)));
    ASSERT_EQ(lanes.size(), 1u);
    // The callback receives the full target identifier, not the shortened form used in the ids.
    EXPECT_EQ(lanes[0].second, juce::String("lfo_pitch"));
    // Registering Solo must leave the other key parameters without a callback.
    EXPECT_FALSE(set.getKeyParam(KeyParams::Mute, 0)->onChange);
}

TEST(SampleParamSet, IdsAndNamesCarryTheSlot)
{
    SampleParamSet set(13);
    EXPECT_EQ(set.getParam(SampleParamSet::SampleStart).id, juce::String("sampleStart_13"));
    EXPECT_EQ(set.getParam(SampleParamSet::SampleStart).name, juce::String("Sample Start 13"));
    EXPECT_EQ(set.getParam(SampleParamSet::Formant).id, juce::String("formant_13"));
    EXPECT_EQ(set.getParam(SampleParamSet::Warp).name, juce::String("BPM Warp 13"));
}

TEST(SampleParamSet, RangesPutTheirCentresAndStepsWhereTheyBelong)
{
    SampleParamSet set(0);
    const auto& volume = set.getParam(SampleParamSet::Volume).range;
    // Zero lies 10/11 of the way up the range, and ln(0.5) / ln(10/11) = 7.2725 is the skew that
    // moves it to the middle.
    EXPECT_NEAR(volume.convertFrom0to1(0.5f), 0.0f, 1.0e-3f) << "the middle is 0 dB, not -54 dB";
    EXPECT_NEAR(volume.skew, 7.2725f, 1.0e-3f);
    EXPECT_NEAR(set.getParam(SampleParamSet::Attack).range.convertFrom0to1(0.5f), 100.0f, 1.0e-2f);
    EXPECT_NEAR(set.getParam(SampleParamSet::Release).range.convertFrom0to1(0.5f), 600.0f, 1.0e-1f);

    // Pitch and Fine snap to whole numbers, to the nearest one and not towards zero: -7.6 becomes
    // -8. Formant snaps to tenths, which floats can't hold exactly, hence the tolerance.
    EXPECT_EQ(set.getParam(SampleParamSet::Pitch).range.snapToLegalValue(3.4f), 3.0f);
    EXPECT_EQ(set.getParam(SampleParamSet::Fine).range.snapToLegalValue(-7.6f), -8.0f);
    EXPECT_NEAR(set.getParam(SampleParamSet::Formant).range.snapToLegalValue(1.26f), 1.3f, 1.0e-5f);
}

TEST(SampleParamSet, CallbacksReplaceEachOther)
{
    SampleParamSet set(5);
    EXPECT_FALSE(set.getParam(SampleParamSet::Pan).onChange);
    int first = 0, second = 0;
    set.setParamCallback(SampleParamSet::Pan, [&](float) { ++first; });
    set.setParamCallback(SampleParamSet::Pan, [&](float) { ++second; });
    // One call must raise the second counter alone; callbacks that piled up would raise both.
    set.getParam(SampleParamSet::Pan).onChange(10.0f);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}
} // namespace
