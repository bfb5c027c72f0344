// SPDX-License-Identifier: GPL-3.0-or-later
// The host-visible parameters, written out as hosts and saved projects see them, checked
// against what the sets register, in registration order. Each set that joins the registration
// adds its block of rows here at its place in the order.

#include "Core/Constants.h"
#include "Parameters/SampleParamSet.h"
#include "Parameters/SequencerParamSet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace ParameterTests;

namespace
{
// Compares each registered parameter with a hand-written table. Rows give the properties that one
// kind of parameter shares across slots, phrases or lanes; expectedCatalogue expands them into ids
// and names by adding suffixes, in the order in which the fixture registers the descriptors. The
// first test walks both lists in step, so a parameter that moved, appeared or vanished fails at
// its position. The second looks at ids alone. The expected side takes its slot and phrase counts
// from Constants but its ids, texts and ranges from literals, so a change to the parameter sets is
// not copied into the expectation.
enum class Kind
{
    Bool,
    Choice,
    Float
};

struct Row
{
    const char* idPrefix;
    const char* namePrefix;
    Kind kind;
    float start = 0.0f;
    float end = 1.0f;
    // Interval and skew are compared for Float rows alone; Choice and Bool rows carry them without
    // effect.
    float interval = 0.0f;
    float skew = 1.0f;
    float defaultValue = 0.0f;
    std::vector<const char*> choices = {};
    // Pairs of a plain value and the text it must show. Fade pairs 12.4 with 12ms, which pins a
    // display without decimals although the interval is 0.1.
    std::vector<std::pair<float, const char*>> texts = {};
};

Row onOff(const char* idPrefix, const char* namePrefix, bool on = false)
{
    return {idPrefix, namePrefix, Kind::Bool, 0, 1, 0, 1, on ? 1.0f : 0.0f, {}, {{0.0f, "Off"}, {1.0f, "On"}}};
}

// A choice's value is its index, so the order here is part of what is checked: default 4 means
// 1/16 and index 15 means 1.
const std::vector<const char*> k_rates = {"1/32t", "1/32", "1/32d", "1/16t", "1/16", "1/16d", "1/8t", "1/8",
                                          "1/8d",  "1/4t", "1/4",   "1/4d",  "1/2t", "1/2",   "1/2d", "1"};
const std::vector<const char*> k_swingTypes = {"Human", "Rushed", "Shuffle", "Vintage", "Swing 8"};
const std::vector<const char*> k_directions = {"Forwards", "Backwards"};

// Rows must stand in the order of SampleParamSet::Parameter. The skew decides which value sits in
// the middle of the scale: 0.30103 puts it at a tenth of the range, 100 of 1000 for attack and 600
// of 6000 for release, and 7.2725 puts it at 0 dB for volume, since (120 / 132)^7.2725 = 0.5.
const std::vector<Row> k_sampleRows = {
    {"sampleStart_", "Sample Start ", Kind::Float, 0, 1, 0.000001f, 1, 0, {}, {{0.5f, "0.5"}}},
    {"sampleEnd_", "Sample End ", Kind::Float, 0, 1, 0.000001f, 1, 1, {}, {{1.0f, "1.0"}}},
    {"playback_", "Playback ", Kind::Choice, 0, 3, 1, 1, 0, {"Hold", "Latch", "Relative", "Oneshot"}, {{3, "Oneshot"}}},
    {"speed_", "Speed ", Kind::Choice, 0, 2, 1, 1, 0, {"Normal", "Double", "Half"}, {{2, "Half"}}},
    {"choke_", "Choke ", Kind::Choice, 0, 4, 1, 1, 0, {"-", "1", "2", "3", "4"}, {{0, "-"}, {4, "4"}}},
    {"directionSample_", "Playback Direction ", Kind::Choice, 0, 1, 1, 1, 0, k_directions, {{1, "Backwards"}}},
    onOff("pendulum_", "Pendulum "),
    onOff("directionLoopSample_", "Playback Direction Loop "),
    {"snap_", "Snap ", Kind::Choice, 0, 2, 1, 1, 2, {"Grid", "Transient", "Off"}, {{2, "Off"}}},
    {"grid_", "Grid ", Kind::Choice, 0, 5, 1, 1, 3, {"1/32", "1/16", "1/8", "1/4", "1/2", "1"}, {{3, "1/4"}}},
    {"fade_", "Fade ", Kind::Float, 0, 500, 0.1f, 1, 1, {}, {{12.4f, "12ms"}, {1.0f, "1ms"}}},
    {"attack_", "Attack ", Kind::Float, 0, 1000, 0.1f, 0.30103f, 1, {}, {{12.0f, "12.0ms"}}},
    {"release_", "Release ", Kind::Float, 0, 6000, 0.1f, 0.30103f, 1, {}, {{600.0f, "600.0ms"}}},
    {"pan_", "Pan ", Kind::Float, -100, 100, 0.1f, 1, 0, {}, {{-50.0f, "-50.0%"}, {0.0f, "0.0%"}}},
    {"volume_", "Volume ", Kind::Float, -120, 12, 0.1f, 7.2725f, 0, {}, {{0.0f, "0.0dB"}, {-6.0f, "-6.0dB"}}},
    onOff("warpSample_", "BPM Warp ", true),
    {"pitchSample_", "Pitch ", Kind::Float, -24, 24, 1, 1, 0, {}, {{3.0f, "3.0st"}}},
    {"fine_", "Fine ", Kind::Float, -50, 50, 1, 1, 0, {}, {{-7.0f, "-7.0ct"}}},
    {"formant_", "Formant ", Kind::Float, -24, 24, 0.1f, 1, 0, {}, {{1.5f, "1.5"}}},
};

// These four rows open the phrase block as well as both lane blocks, so one edit changes the
// expectation for all three. They are copied into the tables below while globals are initialised
// in order of definition, which is why they and the choice lists must come first.
const Row k_stepsRow = {"steps_", "Steps ", Kind::Float, 1, 32, 1, 1, 32, {}, {{12.0f, "12"}, {32.0f, "32"}}};
const Row k_rateRow = {"rate_", "Rate ", Kind::Choice, 0, 15, 1, 1, 4, k_rates, {{15, "1"}, {4, "1/16"}}};
const Row k_swingRow = {"swing_", "Swing ", Kind::Float, 0, 100, 1, 1, 0, {}, {{33.0f, "33.0%"}}};
const Row k_swingTypeRow = {"swing_type_", "Swing Type ", Kind::Choice, 0, 4, 1, 1, 0, k_swingTypes, {{4, "Swing 8"}}};

// Seventeen rows in the order of SequencerParamSet::Params. The pendulum id differs from the
// sample one, pendulumPattern_0 against pendulum_0; phrase and slot numbers overlap, so equal
// prefixes would give equal ids.
const std::vector<Row> k_phraseRows = {
    k_stepsRow,
    k_rateRow,
    k_swingRow,
    k_swingTypeRow,
    {"directionPendulum_", "Playback Direction ", Kind::Choice, 0, 1, 1, 1, 0, k_directions, {{0, "Forwards"}}},
    onOff("looppattern_", "Pattern Loop "),
    onOff("pendulumPattern_", "Pendulum "),
    onOff("beat_", "Beat "),
    {"retrig_", "Retrig ", Kind::Choice, 0, 4, 1, 1, 2, {"1/4", "1/2", "1 Bar", "2 Bar", "4 Bar"}, {{2, "1 Bar"}}},
    onOff("latch_", "Latch "),
    onOff("noise_modulation_", "Noise Modulation "),
    onOff("dynamics_modulation_", "Dynamics Modulation "),
    onOff("reverb_modulation_", "Reverb Modulation "),
    onOff("hicut_modulation_", "Hi Cut Modulation "),
    onOff("locut_modulation_", "Lo Cut Modulation "),
    onOff("pitch_modulation_", "Pitch Modulation "),
    onOff("velocity_modulation_", "Velocity Modulation "),
};

const std::vector<Row> k_keyLaneRows = {k_stepsRow,
                                        k_rateRow,
                                        k_swingRow,
                                        k_swingTypeRow,
                                        onOff("global_lock_", "Global Lock ", true),
                                        onOff("solo_", "Solo "),
                                        onOff("mute_", "Mute ")};

const std::vector<Row> k_modulationLaneRows = {k_stepsRow, k_rateRow, k_swingRow, k_swingTypeRow,
                                               onOff("global_lock_", "Global Lock ", true)};

// The order fixes the place of each lane's five parameters in the host's list, so adding or moving
// a lane here shifts later positions.
const std::vector<const char*> k_modulationLanes = {"locut", "crush", "pitch", "dyn", "hicut", "vol", "reverb"};

struct Expected
{
    juce::String id;
    juce::String name;
    // Points into the row tables, which live for the whole run; a table passed to addBlock must
    // outlive the catalogue.
    const Row* row;
};

void addBlock(std::vector<Expected>& catalogue, const std::vector<Row>& rows, const juce::String& suffix)
{
    for (const auto& row : rows)
        catalogue.push_back({row.idPrefix + suffix, row.namePrefix + suffix, &row});
}

std::vector<Expected> expectedCatalogue()
{
    std::vector<Expected> catalogue;
    for (int slot = 0; slot < Constants::NUM_PLAYABLE_SAMPLES; ++slot)
        addBlock(catalogue, k_sampleRows, juce::String(slot));

    for (int phrase = 0; phrase < Constants::k_numPhrases; ++phrase)
    {
        const auto p = juce::String(phrase);
        addBlock(catalogue, k_phraseRows, p);
        for (int key = 0; key < Constants::NUM_PLAYABLE_SAMPLES; ++key)
            addBlock(catalogue, k_keyLaneRows, p + " " + juce::String(key));
        for (const auto* lane : k_modulationLanes)
            addBlock(catalogue, k_modulationLaneRows, p + " " + lane);
    }
    return catalogue;
}

class ParameterCatalogue : public ::testing::Test
{
protected:
    // The registration order of the sets this library holds: the key slots, then the phrases.
    void SetUp() override
    {
        juce::Array<ParameterManager::ParamData> registration;
        for (int slot = 0; slot < Constants::NUM_PLAYABLE_SAMPLES; ++slot)
        {
            sampleSets.push_back(std::make_unique<SampleParamSet>(slot));
            // The cast relies on the enumerators running from 0 up to NumParameters without gaps.
            for (int i = 0; i < SampleParamSet::NumParameters; ++i)
                registration.add(sampleSets.back()->getParam(static_cast<SampleParamSet::Parameter>(i)));
        }
        for (int phrase = 0; phrase < Constants::k_numPhrases; ++phrase)
        {
            sequencerSets.push_back(std::make_unique<SequencerParamSet>(phrase));
            // getAllParams returns pointers, so the descriptors themselves are copied into the
            // list.
            for (const auto* d : sequencerSets.back()->getAllParams())
                registration.add(*d);
        }
        manager.addParams(std::move(registration), processor, "velmo_state_palette_object", nullptr);
    }

    TestProcessor processor;
    ParameterManager manager;
    std::vector<std::unique_ptr<SampleParamSet>> sampleSets;
    std::vector<std::unique_ptr<SequencerParamSet>> sequencerSets;
};

// The ASSERT checks end just this function, so the caller has to ask for a fatal failure itself. A
// wrong id is fatal because the remaining checks would compare unrelated parameters.
void expectMatches(const Expected& expected, juce::AudioProcessorParameter& registered)
{
    const auto& row = *expected.row;
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(&registered);
    ASSERT_NE(ranged, nullptr);
    ASSERT_EQ(ranged->paramID, expected.id);
    EXPECT_EQ(ranged->getName(1000), expected.name);
    EXPECT_EQ(ranged->getLabel(), juce::String());
    EXPECT_TRUE(ranged->isAutomatable());
    EXPECT_EQ(ranged->getVersionHint(), 1);

    const auto& range = ranged->getNormalisableRange();
    EXPECT_FLOAT_EQ(range.start, row.start);
    EXPECT_FLOAT_EQ(range.end, row.end);
    // JUCE reports the default normalised: the 0 of pan arrives as 0.5 and is converted back
    // before comparing.
    EXPECT_NEAR(ranged->convertFrom0to1(ranged->getDefaultValue()), row.defaultValue, 1.0e-4f);

    switch (row.kind)
    {
        case Kind::Bool:
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
            break;
        case Kind::Choice:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
            ASSERT_NE(choice, nullptr);
            juce::StringArray choices;
            for (const auto* c : row.choices)
                choices.add(c);
            EXPECT_EQ(choice->choices, choices);
            break;
        }
        case Kind::Float:
            EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
            // Scaled by the interval, because a fixed 1.0e-4 would accept an interval of 0 where
            // the sample start row asks for 0.000001.
            EXPECT_NEAR(range.interval, row.interval, row.interval * 1.0e-4f);
            EXPECT_NEAR(range.skew, row.skew, 1.0e-4f);
            EXPECT_FALSE(range.symmetricSkew);
            break;
    }

    for (const auto& [value, text] : row.texts)
        EXPECT_EQ(ranged->getText(ranged->convertTo0to1(value), 0), juce::String(text)) << "value " << value;
}

TEST_F(ParameterCatalogue, RegisteredParametersMatchTheCatalogueInOrder)
{
    const auto catalogue = expectedCatalogue();
    const auto& registered = processor.getParameters();
    ASSERT_EQ(static_cast<size_t>(registered.size()), catalogue.size());
    // Literal numbers, 266 + 750 = 1016, because both lists are sized by the same constants and
    // would still agree if those changed.
    EXPECT_EQ(catalogue.size(), 14u * 19u + 5u * 150u);

    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        SCOPED_TRACE("parameter " + std::to_string(i) + " " + catalogue[i].id.toStdString());
        expectMatches(catalogue[i], *registered[static_cast<int>(i)]);
        // Stops at the first fatal mismatch, since one extra or absent parameter would shift those
        // after it and repeat the failure.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST_F(ParameterCatalogue, EveryIdIsRegisteredOnceAndKeepsItsBlanks)
{
    std::set<juce::String> ids;
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE(ids.insert(dynamic_cast<juce::RangedAudioParameter*>(parameter)->paramID).second);
    // Phrase 2 and key 13, joined by a blank. The underscore form must stay unknown, which shows
    // that registration does not rewrite ids.
    EXPECT_NE(manager.getParameter("mute_2 13"), nullptr);
    EXPECT_NE(manager.getParameter("global_lock_4 hicut"), nullptr);
    EXPECT_EQ(manager.getParameter("mute_2_13"), nullptr);
}
} // namespace
