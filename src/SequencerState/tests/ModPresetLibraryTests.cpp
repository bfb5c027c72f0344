// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerState/ModPresetLibrary.h"
#include "StateRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Velmo::Plugin;
using Velmo::Core::Sequencer::CurveNode;
namespace Tree = SequencerStateTree;

namespace
{
// Checks the built-in curve shapes and what applying one does to a modulation lane. Each test gets
// its own rig and a library bound to that rig's handler. Applying a preset goes through the
// handler into the state tree, where laneNodes reads the result back. The engine sees it only
// after processPendingMessages, which the last test calls for each shape.
struct PresetFixture : ::testing::Test, Testing::StateRig
{
    struct Node
    {
        int id;
        float x, y, tension;

        // Compares floats exactly, which works because the tree's doubles hold every float without
        // loss.
        bool operator==(const Node& other) const = default;
    };

    std::vector<Node> laneNodes(int phrase, const juce::Identifier& target)
    {
        std::vector<Node> nodes;
        for (int id : handler.getLfoNodeIndices(target, phrase))
        {
            Node node{id, 0, 0, 0};
            handler.getLfoNode(target, phrase, id, node.x, node.y, node.tension);
            nodes.push_back(node);
        }
        return nodes;
    }

    static int activeCount(const ModPresetLibrary::CurveNodes& nodes)
    {
        int count = 0;
        for (const auto& node : nodes)
            count += node.active ? 1 : 0;
        return count;
    }

    ModPresetLibrary library{handler};
};
} // namespace

TEST_F(PresetFixture, SixteenNamesInTextOrder)
{
    // Text order compares character by character, so "Quantize 16" comes before "Quantize 8".
    const juce::StringArray expected = {
        "ADSR",  "Basic Saw",   "Basic Sine", "Basic Sqr",   "Basic Tri",   "Bouncing",   "Chromatic", "Duck",
        "Major", "Major Penta", "Minor",      "Minor Penta", "Quantize 16", "Quantize 8", "Slow Down", "Stutter"};
    EXPECT_EQ(library.getPresetNames(), expected);

    // A second shape under a name already present is ignored.
    library.addPreset("ADSR", {});
    EXPECT_EQ(activeCount(*library.getPreset("ADSR")), 4);
}

TEST_F(PresetFixture, ShapesHaveTheirNodeCounts)
{
    const std::pair<const char*, int> counts[] = {
        {"Basic Sine", 33}, {"Basic Tri", 17},   {"Basic Saw", 17},   {"Basic Sqr", 33},
        {"ADSR", 4},        {"Stutter", 33},     {"Slow Down", 13},   {"Bouncing", 33},
        {"Quantize 8", 17}, {"Quantize 16", 33}, {"Chromatic", 33},   {"Duck", 25},
        {"Major", 33},      {"Minor", 33},       {"Major Penta", 33}, {"Minor Penta", 33}};
    for (const auto& [name, count] : counts)
    {
        const auto* shape = library.getPreset(name);
        // Stops the test here on a missing name, before the pointer is dereferenced below.
        ASSERT_NE(shape, nullptr) << name;
        EXPECT_EQ(activeCount(*shape), count) << name;
        // Equal neighbours are allowed, so a shape may jump vertically at one x.
        for (std::size_t index = 1; index < static_cast<std::size_t>(count); ++index)
            EXPECT_LE((*shape)[index - 1].x, (*shape)[index].x) << name;
    }
    const auto& bouncing = *library.getPreset("Bouncing");
    EXPECT_NEAR(bouncing[30].x, 0.97555f, 1e-4f);
    const auto& quantize16 = *library.getPreset("Quantize 16");
    EXPECT_NEAR(quantize16[31].y, 0.9f, 1e-6f);
    const auto& major = *library.getPreset("Major");
    EXPECT_FLOAT_EQ(major[0].y, 0.0f);
    EXPECT_FLOAT_EQ(major[28].y, 1.0f); // +12 semitones
}

TEST_F(PresetFixture, ApplyingADSRLeavesFourNodes)
{
    for (int count = 0; count < 8; ++count)
        handler.addLfoNode(Constants::LFO_PITCH, 1, 0.1f * static_cast<float>(count + 1), 0.3f);
    // Two end nodes plus the eight added ones make ten, so the four left afterwards show that the
    // old nodes were removed.
    ASSERT_EQ(handler.getLfoNodeIndices(Constants::LFO_PITCH, 1).size(), 10u);
    library.applyPreset(1, "lfo_pitch", "ADSR");
    const auto nodes = laneNodes(1, Constants::LFO_PITCH);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0], (Node{0, 0.0f, 0.0f, 0.7f}));
    // The end node at x = 1 comes second because nodes are listed with ids 0 and 1 first, not by
    // position.
    EXPECT_EQ(nodes[1], (Node{1, 1.0f, 0.0f, 1.0f}));
    // The inner node's id is compared with itself, so the test accepts whichever free id it was
    // given.
    EXPECT_EQ(nodes[2], (Node{nodes[2].id, 0.03125f, 1.0f, 0.2f}));
    EXPECT_EQ(nodes[3], (Node{nodes[3].id, 0.5f, 0.5f, 0.3f}));
}

TEST_F(PresetFixture, ApplyingBasicSaw)
{
    library.applyPreset(0, "lfo_vol", "Basic Saw");
    const auto nodes = laneNodes(0, Constants::LFO_VOL);
    ASSERT_EQ(nodes.size(), 17u);
    EXPECT_EQ(nodes[0], (Node{0, 0.0f, 0.0f, 0.5f}));
    EXPECT_EQ(nodes[1], (Node{1, 1.0f, 0.0f, 0.5f}));
}

TEST_F(PresetFixture, AnUnknownNameChangesNothing)
{
    // Gives the lane an extra node, so that a lane cleared or reset by mistake would show up in
    // the comparison.
    handler.addLfoNode(Constants::LFO_DYN, 3, 0.5f, 0.9f);
    const auto before = state.createCopy();
    library.applyPreset(3, "lfo_dyn", "Wobble");
    EXPECT_TRUE(state.isEquivalentTo(before));
}

TEST_F(PresetFixture, Quantize8EndsFlat)
{
    library.applyPreset(2, "lfo_crush", "Quantize 8");
    const auto nodes = laneNodes(2, Constants::LFO_CRUSH);
    ASSERT_EQ(nodes.size(), 17u);
    bool hasStepEnd = false;
    // Looks for a node just before the end at x = 0.999, whatever its id or place in the list.
    for (const auto& node : nodes)
        hasStepEnd = hasStepEnd || std::abs(node.x - 0.999f) < 1e-6f;
    EXPECT_TRUE(hasStepEnd);
    EXPECT_EQ(nodes[1].x, 1.0f);
    EXPECT_NEAR(nodes[1].y, 0.9f, 1e-6f);
}

TEST_F(PresetFixture, EveryShapeReachesTheSequencer)
{
    for (const auto& name : library.getPresetNames())
    {
        library.applyPreset(4, "lfo_reverb", name);
        // Without this drain the engine would still hold the curve from the previous pass.
        handler.processPendingMessages();
        const auto lane = Tree::findLfoLane(Tree::findPhrase(state, 4), Constants::LFO_REVERB);
        const auto& engine = sequencer.getPattern(4).getLfo(Constants::LFO_REVERB).getNodes();
        EXPECT_EQ(engine, Tree::curveFromLfoLane(lane)) << name;
        // All shapes go onto the same lane in turn, so leftovers would show here: Basic Tri with
        // 17 nodes follows Basic Sqr with 33.
        EXPECT_EQ(activeCount(engine), activeCount(*library.getPreset(name))) << name;
        // A step of 1/64 is exact in binary, so the loop makes 65 checks and really reaches x =
        // 1.0.
        for (double x = 0.0; x <= 1.0; x += 1.0 / 64.0)
        {
            const double value = Velmo::Core::Sequencer::evaluateCurve(engine, x);
            ASSERT_TRUE(std::isfinite(value) && value >= 0.0 && value <= 1.0) << name;
        }
    }
}
