// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Velmo::Plugin;
using Testing::k_laneNotes;
using Testing::k_targets;
using Velmo::Core::Sequencer::CurveNodes;
using Velmo::Core::Sequencer::Step;
namespace Ids = SequencerStateTree::Ids;

namespace
{
// These tests edit a state tree through its handler and compare the tree read back, the calls a
// listener received, and the steps and curves held by the sequencer. Tree edits and listener calls
// happen at once, while step and curve changes wait in a queue until processPendingMessages()
// carries them over, so checks of the engine follow that call. The rig has already sent and
// drained a full refresh before the listener is attached, so a test starts with an empty queue and
// zero counts. Where a test resets or restores a whole state, it ends by comparing all steps and
// curves of engine and tree.
class CountingListener : public SequencerStateHandler::Listener
{
public:
    void stepChanged(int phrase, int lane, int step, const Step&) override
    {
        // The step's content is not kept, only the number of calls and the address of the latest
        // one.
        ++steps;
        last = {phrase, lane, step};
    }
    void lfoNodeChanged(juce::String, int, int, float, float, float) override { ++nodesChanged; }
    void lfoNodeAdded(juce::String, int, int, float, float, float) override { ++nodesAdded; }
    void lfoNodeRemoved(juce::String, int, int) override { ++nodesRemoved; }
    void laneNameChanged(int, int, const juce::String&) override { ++laneNames; }
    void stateReloaded() override { ++reloads; }

    // Zero here means no callback of any kind arrived, and one means a single callback with
    // nothing beside it. Tests use it to show that a call stayed silent.
    int total() const { return steps + nodesChanged + nodesAdded + nodesRemoved + laneNames + reloads; }

    int steps = 0, nodesChanged = 0, nodesAdded = 0, nodesRemoved = 0, laneNames = 0, reloads = 0;
    std::array<int, 3> last{};
};

// The rig is a base, so it is complete before the listener is attached and its first refresh is
// not counted. On the way out the destructor body detaches the listener while both it and the
// handler still exist.
struct HandlerFixture : ::testing::Test, Testing::StateRig
{
    HandlerFixture() { handler.addListener(&listener); }
    ~HandlerFixture() override { handler.removeListener(&listener); }

    // Reads the sequencer itself and not the tree, so it shows whether a queued edit has arrived.
    // It returns a reference, so a test that needs an earlier value must copy it.
    const Step& engineStep(int phrase, int lane, int step)
    {
        return sequencer.getPattern(phrase).getLane(lane).getStep(step);
    }

    CountingListener listener;
};
} // namespace

// Checks the tree that the rest of the tests rely on: five phrases, each with 14 key lanes of 32
// steps followed by seven modulation lanes.
TEST_F(HandlerFixture, AFreshTreeHasItsShapeAndDefaults)
{
    for (int phrase = 0; phrase < 5; ++phrase)
    {
        const auto tree = state.getChildWithName("phrase_tree_" + juce::String(phrase));
        ASSERT_TRUE(tree.isValid());
        EXPECT_EQ(static_cast<int>(tree[Ids::phraseIndex]), phrase);
        // 14 key lanes and 7 modulation lanes make 21. This is an ASSERT because the code below
        // picks children by position.
        ASSERT_EQ(tree.getNumChildren(), 21);
        for (int lane = 0; lane < 14; ++lane)
        {
            const auto laneTree = tree.getChild(lane);
            // The comparison is exact, so the space at the front is part of the type name.
            EXPECT_EQ(laneTree.getType().toString(), " key_lane_tree");
            EXPECT_EQ(static_cast<int>(laneTree[Ids::index]), lane);
            // Indices count from zero and default names from one: lane 0 is called "1" and lane 13
            // is called "14".
            EXPECT_EQ(laneTree[Ids::laneName].toString(), juce::String(lane + 1));
            ASSERT_EQ(laneTree.getNumChildren(), 32);
            for (int step = 0; step < 32; ++step)
            {
                const auto stepTree = laneTree.getChild(step);
                EXPECT_EQ(stepTree.getType().toString(), "sample_step_tree");
                EXPECT_EQ(SequencerStateTree::stepFromTree(stepTree), Step{});
            }
        }
        // Modulation lanes follow the key lanes in a fixed order, so target 0 is child 14 and
        // target 6 is child 20.
        const char* order[] = {"lfo_crush", "lfo_pitch", "lfo_dyn", "lfo_vol", "lfo_reverb", "lfo_hicut", "lfo_locut"};
        for (int target = 0; target < 7; ++target)
            EXPECT_EQ(tree.getChild(14 + target).getType().toString(), order[target]);
    }

    // A new curve has two nodes, at the start and the end. The first sits at the level registered
    // for its target, which is 1.0 for LFO_VOL. A node's id is stored as the type name of its
    // tree, hence "0".
    const auto vol = state.getChildWithName("phrase_tree_0").getChildWithName("lfo_vol");
    ASSERT_EQ(vol.getNumChildren(), 2);
    EXPECT_EQ(vol.getChild(0).getType().toString(), "0");
    EXPECT_EQ(static_cast<float>(vol.getChild(0)[Ids::nodePos]), 0.0f);
    EXPECT_EQ(static_cast<float>(vol.getChild(0)[Ids::nodeVal]), 1.0f);
    EXPECT_EQ(static_cast<float>(vol.getChild(1)[Ids::nodePos]), 1.0f);
    EXPECT_EQ(static_cast<float>(vol.getChild(1)[Ids::nodeCurveVal]), 0.5f);
    const auto* freeIds = vol[Ids::availNodes].getArray();
    ASSERT_NE(freeIds, nullptr);
    // Of 64 ids the two end nodes use 0 and 1, which leaves 62 free with 2 at the front.
    EXPECT_EQ(freeIds->size(), 62);
    EXPECT_EQ(static_cast<int>(freeIds->getFirst()), 2);
    EXPECT_FLOAT_EQ(handler.getLfoDefaultValue(Constants::LFO_PITCH), 0.5f);
}

// The pool of free ids is a queue: new nodes take from the front and a removed id goes to the
// back. An id is therefore not handed out again straight after its node is deleted.
TEST_F(HandlerFixture, NodeIdsComeFromThePoolInOrder)
{
    EXPECT_EQ(handler.addLfoNode(Constants::LFO_DYN, 2, 0.25f, 0.1f), 2);
    EXPECT_EQ(handler.addLfoNode(Constants::LFO_DYN, 2, 0.5f, 0.2f), 3);
    EXPECT_EQ(handler.addLfoNode(Constants::LFO_DYN, 2, 0.75f, 0.3f), 4);
    EXPECT_TRUE(handler.removeLfoNode(Constants::LFO_DYN, 2, 3));
    // The node is already gone, so the second removal reports false.
    EXPECT_FALSE(handler.removeLfoNode(Constants::LFO_DYN, 2, 3));
    // Id 3 was just released but waits behind the others, so the next node gets 5.
    EXPECT_EQ(handler.addLfoNode(Constants::LFO_DYN, 2, 0.6f, 0.4f), 5);
    EXPECT_EQ(handler.getLfoNodeIndices(Constants::LFO_DYN, 2), (std::vector<int>{0, 1, 2, 4, 5}));
    // The pool is read only if the node count is the expected five. Otherwise the pointer stays
    // null and the ASSERT below stops the test.
    const auto* freeIds = handler.getLfoNodeIndices(Constants::LFO_DYN, 2).size() == 5
                              ? SequencerStateTree::findLfoLane(SequencerStateTree::findPhrase(state, 2),
                                                                Constants::LFO_DYN)[Ids::availNodes]
                                    .getArray()
                              : nullptr;
    ASSERT_NE(freeIds, nullptr);
    EXPECT_EQ(static_cast<int>(freeIds->getLast()), 3);

    // All 64 ids in use: no more nodes.
    for (int count = 0; count < 59; ++count)
        EXPECT_GE(handler.addLfoNode(Constants::LFO_DYN, 2, 0.5f, 0.5f), 0);
    // Five nodes were present and 59 more make 64, so the pool is empty and the call returns -1.
    // The next line gets the same answer for a target that does not exist.
    EXPECT_EQ(handler.addLfoNode(Constants::LFO_DYN, 2, 0.5f, 0.5f), -1);
    EXPECT_EQ(handler.addLfoNode("lfo_nothing", 2, 0.5f, 0.5f), -1);
}

// Builds a lane by hand, with no handler or queue, to test the conversion alone. The children are
// at 0.7, 0.2 and 1.0 and must come out as 0.2, 0.7 and 1.0, whatever their ids.
TEST_F(HandlerFixture, ACurveIsOrderedActiveFirstByPosition)
{
    juce::ValueTree lane(Constants::LFO_VOL);
    lane.appendChild(SequencerStateTree::makeNodeTree(0, 0.7f, 0.1f, 0.5f), nullptr);
    lane.appendChild(SequencerStateTree::makeNodeTree(1, 0.2f, 0.2f, 0.5f), nullptr);
    lane.appendChild(SequencerStateTree::makeNodeTree(2, 1.0f, 0.3f, 0.5f), nullptr);
    const auto nodes = SequencerStateTree::curveFromLfoLane(lane);
    EXPECT_EQ(nodes[0].x, 0.2f);
    EXPECT_EQ(nodes[1].x, 0.7f);
    EXPECT_EQ(nodes[2].x, 1.0f);
    // Unused slots must equal a default node exactly, because whole curves are compared slot by
    // slot elsewhere.
    for (std::size_t index = 3; index < nodes.size(); ++index)
        EXPECT_EQ(nodes[index], Velmo::Core::Sequencer::CurveNode{});
}

// Reading a step that has no tree gives a default step, whether the step, the lane or the phrase
// is missing.
TEST_F(HandlerFixture, MissingLanesAndStepsReadAsTheDefaultStep)
{
    auto lane = SequencerStateTree::findKeyLane(SequencerStateTree::findPhrase(state, 3), 5);
    auto step = SequencerStateTree::findStep(lane, 9);
    // The setters take phrase, lane, property, step, so this turns on property 0 of step 9. The
    // readers for values and texts, and resetStepProperty(), take the step before the property.
    handler.setStepBool(3, 5, 0, 9, true);
    EXPECT_TRUE(handler.getStep(3, 5, 9).enabled);
    // The step was on a moment ago, so the default read below shows that the value comes from the
    // tree and not from a remembered copy.
    lane.removeChild(step, nullptr);
    EXPECT_EQ(handler.getStep(3, 5, 9), Step{});
    EXPECT_EQ(handler.getStep(3, 99, 9), Step{});
    EXPECT_EQ(handler.getStep(7, 0, 0), Step{});
    // A missing lane still gets its default name, the index plus one.
    EXPECT_EQ(handler.getLaneName(3, 99), "100");
}

// Follows one edit through its stages: the tree and the listener change at once, the queue holds
// one message, and the engine changes only when the queue is processed.
TEST_F(HandlerFixture, AStepEditReachesTheSequencerAtTheNextBlock)
{
    handler.setStepBool(1, 3, 0, 7, true);
    EXPECT_EQ(handler.getNumQueuedMessages(), 1);
    EXPECT_EQ(listener.steps, 1);
    EXPECT_EQ(listener.last, (std::array<int, 3>{1, 3, 7}));
    EXPECT_FALSE(engineStep(1, 3, 7).enabled);
    handler.processPendingMessages();
    EXPECT_TRUE(engineStep(1, 3, 7).enabled);
    EXPECT_EQ(handler.getNumQueuedMessages(), 0);

    // The same value again: nothing at all.
    handler.setStepBool(1, 3, 0, 7, true);
    // Writing an equal value to a ValueTree property raises no change call, so there is nothing to
    // queue or report.
    EXPECT_EQ(handler.getNumQueuedMessages(), 0);
    EXPECT_EQ(listener.steps, 1);

    // Lane 13 and step 31 are the last valid indices. A whole step is written first, then single
    // properties on top of it, all before the queue is drained.
    Step record;
    record.enabled = true;
    record.velocity = 0.5f;
    record.pitch = -150.0f;
    record.performMode = 3;
    handler.setStep(0, 13, 31, record);
    handler.setStepFloat(0, 13, 7, 31, 12.0f);
    handler.setStepInt(0, 13, 8, 31, 6);
    handler.setStepFloat(0, 13, 8, 31, 1.0f); // not a float property: ignored
    handler.processPendingMessages();
    // Only the two accepted edits are added to the expected record. Had the float write to
    // property 8 been taken, performMode would no longer be 6.
    record.timing = 12.0f;
    record.performMode = 6;
    EXPECT_EQ(engineStep(0, 13, 31), record);
    EXPECT_EQ(handler.getStep(0, 13, 31), record);
}

// Each property has its own text format, while getStepValue() gives switches and integers as
// floats too.
TEST_F(HandlerFixture, StepValuesAsNumbersAndTexts)
{
    handler.setStepFloat(0, 0, 3, 0, 0.5f);
    handler.setStepFloat(0, 0, 2, 0, 0.125f);
    // The text shows this value divided by 100 with two decimals, so -150 reads "-1.50".
    handler.setStepFloat(0, 0, 4, 0, -150.0f);
    handler.setStepFloat(0, 0, 5, 0, 12.4f);
    handler.setStepFloat(0, 0, 7, 0, -12.5f);
    handler.setStepInt(0, 0, 8, 0, 7);
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 3), "64");
    // 0.125 is 12.5 percent and reads "12%", and further down -12.5 reads "-12%": a half is not
    // moved away from zero in either direction.
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 2), "12%");
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 4), "-1.50");
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 5), "12ms");
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 6), "Off");
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 7), "-12%");
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 8), "Ghost Note 2");
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 0), "Disabled");
    // A property that is off reads "Disabled" for both switches, but property 1 reads "Held" once
    // it is on.
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 1), "Disabled");
    handler.setStepBool(0, 0, 1, 0, true);
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 1), "Held");
    EXPECT_EQ(handler.getStepValueText(0, 0, 0, 9), "");
    EXPECT_EQ(handler.getStepValue(0, 0, 0, 8), 7.0f);
    EXPECT_EQ(handler.getStepValue(0, 0, 0, 1), 1.0f);
    // An unknown property gives -1 as a number and an empty text as a string.
    EXPECT_EQ(handler.getStepValue(0, 0, 0, 12), -1.0f);
}

// Property numbers come from the editor and from stored presets: one outside 0..8 changes
// nothing and reads as no property, whatever call it reaches.
TEST_F(HandlerFixture, PropertyNumbersOutsideTheStepAreRefused)
{
    // Covers the first number on each side of the valid range, one further out, and the extremes
    // of int, where adding or subtracting one would overflow.
    for (const int number : {-1, 9, 12, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    {
        handler.setStepBool(2, 4, number, 6, true);
        handler.setStepFloat(2, 4, number, 6, 0.25f);
        handler.setStepInt(2, 4, number, 6, 3);
        handler.resetStepProperty(2, 4, 6, number);
        // The checks run inside the loop so that a failure names the number that caused it.
        EXPECT_EQ(handler.getNumQueuedMessages(), 0) << number;
        EXPECT_EQ(listener.total(), 0) << number;
        EXPECT_EQ(handler.getStepValue(2, 4, 6, number), -1.0f) << number;
        EXPECT_EQ(handler.getStepValueText(2, 4, 6, number), "") << number;
    }
    // Twenty refused calls, four for each number, must leave the step at its default.
    EXPECT_EQ(handler.getStep(2, 4, 6), Step{});
}

TEST_F(HandlerFixture, LaneNamesChangeWithoutMessages)
{
    // A phrase of -1 stands for all five phrases, so one call gives five listener calls.
    handler.setLaneName(-1, 4, "Snare");
    EXPECT_EQ(listener.laneNames, 5);
    // Names live in the tree only and the sequencer is not told about them.
    EXPECT_EQ(handler.getNumQueuedMessages(), 0);
    for (int phrase = 0; phrase < 5; ++phrase)
        EXPECT_EQ(handler.getLaneName(phrase, 4), "Snare");
    handler.setLaneName(2, 4, "Rim");
    // Naming a single phrase adds just one call, five plus one, and leaves the other phrases with
    // "Snare".
    EXPECT_EQ(listener.laneNames, 6);
    EXPECT_EQ(handler.getLaneName(2, 4), "Rim");
    EXPECT_EQ(handler.getLaneName(1, 4), "Snare");
}

// However small the edit, a curve travels as one message holding all its nodes, so the engine does
// not see a curve with only part of a change.
TEST_F(HandlerFixture, ANewNodeSendsTheWholeCurve)
{
    EXPECT_EQ(handler.addLfoNode(Constants::LFO_VOL, 0, 0.4f, 0.2f), 2);
    EXPECT_EQ(listener.nodesAdded, 1);
    EXPECT_EQ(handler.getNumQueuedMessages(), 1);
    handler.processPendingMessages();
    const auto& nodes = sequencer.getPattern(0).getLfo(Constants::LFO_VOL).getNodes();
    int active = 0;
    for (const auto& node : nodes)
        active += node.active ? 1 : 0;
    EXPECT_EQ(active, 3);
    EXPECT_EQ(nodes[0].x, 0.0f);
    // The engine orders nodes by position, so the node with id 2 sits in slot 1, between the end
    // points. Ids and slots must not be mixed up.
    EXPECT_EQ(nodes[1].x, 0.4f);
    EXPECT_EQ(nodes[2].x, 1.0f);

    float x = 0, y = 0, tension = 0;
    // The node is addressed by its id, 2, both here and when read back. Only the check of the
    // engine at the end uses its slot, 1.
    EXPECT_TRUE(handler.setLfoNode(Constants::LFO_VOL, 0, 2, 0.6f, 0.3f, 0.8f));
    EXPECT_TRUE(handler.getLfoNode(Constants::LFO_VOL, 0, 2, x, y, tension));
    EXPECT_EQ(x, 0.6f);
    EXPECT_EQ(tension, 0.8f);
    // Id 9 is still free, so there is no node to read.
    EXPECT_FALSE(handler.getLfoNode(Constants::LFO_VOL, 0, 9, x, y, tension));
    // Three values are written in one call. This test asks only that the listener hears of it and
    // fixes no count.
    EXPECT_GT(listener.nodesChanged, 0);
    handler.processPendingMessages();
    EXPECT_EQ(sequencer.getPattern(0).getLfo(Constants::LFO_VOL).getNodes()[1].tension, 0.8f);
}

// The editor redraws from what these calls carry, so each must name the right lane, phrase and node.
TEST_F(HandlerFixture, NodeAndLaneNameCallsCarryWhatChanged)
{
    // Stores the arguments of each call in order, which the counting listener does not do. For a
    // lane name, the name goes into the text and the lane into the id field.
    struct Recorder : SequencerStateHandler::Listener
    {
        void lfoNodeChanged(juce::String target, int phrase, int nodeId, float x, float y, float tension) override
        {
            calls.push_back({"changed", target, phrase, nodeId, x, y, tension});
        }
        void lfoNodeAdded(juce::String target, int phrase, int nodeId, float x, float y, float tension) override
        {
            calls.push_back({"added", target, phrase, nodeId, x, y, tension});
        }
        void lfoNodeRemoved(juce::String target, int phrase, int nodeId) override
        {
            calls.push_back({"removed", target, phrase, nodeId, 0.0f, 0.0f, 0.0f});
        }
        void laneNameChanged(int phrase, int lane, const juce::String& name) override
        {
            calls.push_back({"name " + name, {}, phrase, lane, 0.0f, 0.0f, 0.0f});
        }

        struct Call
        {
            juce::String what, target;
            int phrase, id;
            float x, y, tension;

            // The defaulted comparison lets whole lists be compared at once. Floats are compared
            // exactly, which works because the same literals go in and are expected back.
            bool operator==(const Call&) const = default;
        };
        std::vector<Call> calls;
    } recorder;
    handler.addListener(&recorder);

    const int nodeId = handler.addLfoNode(Constants::LFO_HICUT, 3, 0.25f, 0.75f);
    // The expected list below is written for id 2, so another id ends the test here.
    ASSERT_EQ(nodeId, 2);
    // Position and level are repeated and only the tension differs, so exactly one "changed" call
    // is expected, carrying the complete node.
    handler.setLfoNode(Constants::LFO_HICUT, 3, nodeId, 0.25f, 0.75f, 0.9f);
    handler.removeLfoNode(Constants::LFO_HICUT, 3, nodeId);
    handler.setLaneName(1, 6, "Tom");
    // The recorder is a local object, so it has to be detached before it goes out of scope.
    handler.removeListener(&recorder);

    using Call = Recorder::Call;
    // The "added" entry has a tension of 0.5 although addLfoNode() was given none: that is the
    // starting value of a new node.
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{"added", "lfo_hicut", 3, 2, 0.25f, 0.75f, 0.5f},
                                                 {"changed", "lfo_hicut", 3, 2, 0.25f, 0.75f, 0.9f},
                                                 {"removed", "lfo_hicut", 3, 2, 0.0f, 0.0f, 0.0f},
                                                 {"name Tom", {}, 1, 6, 0.0f, 0.0f, 0.0f}}));

    // The removal reached the engine too: only the two end points are left.
    handler.processPendingMessages();
    const auto& nodes = sequencer.getPattern(3).getLfo(Constants::LFO_HICUT).getNodes();
    EXPECT_TRUE(nodes[0].active && nodes[1].active);
    EXPECT_FALSE(nodes[2].active);
}

// These nodes are put straight into the tree, as a stored state could do, and not through
// addLfoNode(). The handler notices the change and has to turn it into a curve with finite
// numbers.
TEST_F(HandlerFixture, CurvesFromStateAreCheckedBeforeTheAudioThread)
{
    auto lane = SequencerStateTree::findLfoLane(SequencerStateTree::findPhrase(state, 1), Constants::LFO_HICUT);
    lane.appendChild(SequencerStateTree::makeNodeTree(7, 1.0f, 0.2f, 0.5f), nullptr); // same place as node 1
    auto broken = SequencerStateTree::makeNodeTree(8, 0.5f, 0.2f, 0.5f);
    // The node is made with valid values first and the NaN is written over one of them afterwards.
    broken.setProperty(Ids::nodeVal, std::nan(""), nullptr);
    lane.appendChild(broken, nullptr);
    handler.processPendingMessages();
    const auto& nodes = sequencer.getPattern(1).getLfo(Constants::LFO_HICUT).getNodes();
    for (const auto& node : nodes)
    {
        EXPECT_TRUE(std::isfinite(node.x) && std::isfinite(node.y) && std::isfinite(node.tension));
        EXPECT_GE(node.y, 0.0f);
    }
    // Four nodes are in the lane, at 0, 0.5, 1 and 1, and exactly three of them are active in the
    // engine.
    EXPECT_TRUE(nodes[2].active);
    EXPECT_FALSE(nodes[3].active);
}

// A reset clears steps and curves but keeps lane names, and reports all of it as one reload.
TEST_F(HandlerFixture, ResettingAPhraseReloadsOnce)
{
    handler.setStepBool(2, 0, 0, 0, true);
    handler.setStepFloat(2, 6, 5, 4, 300.0f);
    handler.addLfoNode(Constants::LFO_CRUSH, 2, 0.5f, 0.5f);
    handler.setLaneName(2, 1, "Kick");
    // Assigning a new object sets the counters to zero in place. The address stays the same, so
    // the listener remains attached.
    listener = CountingListener{};
    handler.resetPhrase(2);
    EXPECT_EQ(listener.reloads, 1);
    // The total is one as well, so the single changes made by the reset were not reported beside
    // the reload.
    EXPECT_EQ(listener.total(), 1);
    EXPECT_EQ(handler.getStep(2, 0, 0), Step{});
    EXPECT_EQ(handler.getStep(2, 6, 4), Step{});
    EXPECT_EQ(handler.getLfoNodeIndices(Constants::LFO_CRUSH, 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(handler.getLaneName(2, 1), "Kick");
    handler.processPendingMessages();
    expectEngineEqualsTree();
}

TEST_F(HandlerFixture, CopyAndPaste)
{
    // Copying a phrase onto itself does nothing and tells nobody.
    handler.copyPhrase(2, 2);
    EXPECT_EQ(listener.total(), 0);

    handler.setStepBool(0, 3, 0, 5, true);
    handler.setStepFloat(0, 3, 4, 5, 700.0f);
    handler.setLaneName(0, 3, "Clap");
    handler.addLfoNode(Constants::LFO_PITCH, 0, 0.3f, 0.9f);
    handler.copyPhrase(0, 4);
    EXPECT_EQ(handler.getStep(4, 3, 5), handler.getStep(0, 3, 5));
    EXPECT_EQ(handler.getLaneName(4, 3), "Clap");
    EXPECT_EQ(handler.getLfoNodeIndices(Constants::LFO_PITCH, 4), (std::vector<int>{0, 1, 2}));
    const auto phrase4 = SequencerStateTree::findPhrase(state, 4);
    // A copy must carry the indices of its new place. If the curve's phrase index stayed 0 after
    // copying phrase 0 to phrase 4, later edits would be sent to the wrong phrase.
    EXPECT_EQ(static_cast<int>(SequencerStateTree::findKeyLane(phrase4, 3)[Ids::index]), 3);
    const auto pitchLane = SequencerStateTree::findLfoLane(phrase4, Constants::LFO_PITCH);
    EXPECT_EQ(static_cast<int>(pitchLane[Ids::phraseIndex]), 4);
    EXPECT_FLOAT_EQ(static_cast<float>(pitchLane[Ids::defNormVal]), 0.5f);
    handler.processPendingMessages();
    EXPECT_TRUE(engineStep(4, 3, 5).enabled);
    expectEngineEqualsTree();

    // A curve pasted onto another target keeps that target's level.
    handler.copyLfoLane(0, Constants::LFO_PITCH);
    handler.pasteLfoLane(1, Constants::LFO_VOL);
    const auto volLane = SequencerStateTree::findLfoLane(SequencerStateTree::findPhrase(state, 1), Constants::LFO_VOL);
    // The curve arrives with its two end nodes and the added one. The default level stays at 1.0,
    // the value of LFO_VOL, and not the 0.5 of LFO_PITCH.
    EXPECT_EQ(volLane.getNumChildren(), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(volLane[Ids::defNormVal]), 1.0f);
    EXPECT_EQ(static_cast<int>(volLane[Ids::phraseIndex]), 1);
    handler.resetLfoLane(1, Constants::LFO_VOL);
    EXPECT_EQ(handler.getLfoNodeIndices(Constants::LFO_VOL, 1), (std::vector<int>{0, 1}));
    handler.processPendingMessages();
    expectEngineEqualsTree();
}

TEST_F(HandlerFixture, RefreshAllSendsEverything)
{
    // The engine changed behind the handler's back is put right again.
    Step stray;
    stray.enabled = true;
    stray.performMode = 5;
    // Written directly into the sequencer, so the tree does not know of it and no ordinary edit
    // would correct it.
    sequencer.getPattern(3).getLane(2).setStep(4, stray);
    handler.setStepBool(1, 1, 0, 1, true);
    handler.processPendingMessages();
    listener = CountingListener{};
    handler.refreshAll();
    // 5 phrases of 14 lanes with 32 steps give 2240 step messages, and 5 phrases of 7 targets give
    // 35 curves: 2275 together.
    EXPECT_EQ(handler.getNumQueuedMessages(), 2275);
    EXPECT_EQ(listener.steps, 2240);
    EXPECT_EQ(listener.nodesChanged, 35);
    EXPECT_EQ(listener.reloads, 1);
    handler.processPendingMessages();
    expectEngineEqualsTree();
}

TEST_F(HandlerFixture, AFullQueueFallsBackToAWholeRefreshAndLosesNothing)
{
    // Eight restores without audio overflow the 16383 messages.
    for (int restore = 0; restore < 8; ++restore)
        handler.refreshAll();
    // Edits made while overflowing are kept as well.
    handler.setStepBool(4, 13, 0, 31, true);
    handler.setStepFloat(2, 2, 3, 2, 0.25f);
    handler.addLfoNode(Constants::LFO_LOCUT, 3, 0.5f, 0.75f);
    handler.setLfoNode(Constants::LFO_LOCUT, 3, 0, 0.0f, 0.4f, 0.2f);
    // One call must deliver everything, including the edits made while the queue was full.
    handler.processPendingMessages();
    expectEngineEqualsTree();
    EXPECT_TRUE(engineStep(4, 13, 31).enabled);
    EXPECT_EQ(handler.getNumQueuedMessages(), 0);

    // Then back to single messages.
    handler.setStepBool(0, 0, 0, 0, true);
    // A count of one shows that the overflow state has ended and an edit is a single message
    // again.
    EXPECT_EQ(handler.getNumQueuedMessages(), 1);
    handler.processPendingMessages();
    EXPECT_TRUE(engineStep(0, 0, 0).enabled);
    expectEngineEqualsTree();
}

TEST_F(HandlerFixture, AStateRestoreRedirectsTheHandler)
{
    // Declared outside the block so that it outlives the second handler and its tree.
    juce::ValueTree restored("velmo_state_palette_object");
    {
        juce::ValueTree other("velmo_state_palette_object");
        Velmo::Core::Sequencer::Sequencer otherSequencer{k_laneNotes};
        SequencerStateHandler otherHandler{other, &otherSequencer};
        // A target has to be registered before nodes can be added to it.
        for (const auto& [id, level] : k_targets)
            otherHandler.registerLfoLane(id, level);
        otherHandler.setStepBool(2, 9, 0, 3, true);
        otherHandler.addLfoNode(Constants::LFO_REVERB, 2, 0.5f, 0.9f);
        // createCopy() makes a deep copy, so the restored state shares nothing with the tree that
        // is about to be destroyed.
        restored = other.createCopy();
    }
    handler.setStepBool(0, 0, 0, 0, true);
    handler.processPendingMessages();
    listener = CountingListener{};
    // Assigning to a ValueTree that has listeners points it at another tree. JUCE reports this as
    // a redirect and not as property changes, and the handler answers with one reload.
    state = restored;
    EXPECT_EQ(listener.reloads, 1);
    handler.processPendingMessages();
    EXPECT_TRUE(engineStep(2, 9, 3).enabled);
    // This step was on before the restore and is off in the new state, so the old content must be
    // replaced and not merged.
    EXPECT_FALSE(engineStep(0, 0, 0).enabled);
    expectEngineEqualsTree();
}

TEST_F(HandlerFixture, EditsOfMalformedTreesNeverReachTheSequencer)
{
    // A restored state can hold lanes, steps and modulation lanes whose indices are out of range.
    auto phrase = SequencerStateTree::findPhrase(state, 1);
    auto lane = SequencerStateTree::findKeyLane(phrase, 5);
    // Valid lanes are 0 to 13. The lane keeps its place among the children, but its index no
    // longer leads to a lane of the engine.
    lane.setProperty(Ids::index, 40, nullptr);
    lane.getChild(3).setProperty(Ids::enabled, true, nullptr);
    // The step has to be looked up while its index is still 4, since the next line changes the
    // index by which it is found.
    auto step = SequencerStateTree::findStep(SequencerStateTree::findKeyLane(phrase, 6), 4);
    step.setProperty(Ids::index, 77, nullptr);
    step.setProperty(Ids::enabled, true, nullptr);
    auto curve = SequencerStateTree::findLfoLane(phrase, Constants::LFO_DYN);
    // The curve lies under phrase 1 but now claims phrase 9, and valid phrases are 0 to 4.
    curve.setProperty(Ids::phraseIndex, 9, nullptr);
    curve.getChild(0).setProperty(Ids::nodeVal, 0.7f, nullptr);
    EXPECT_EQ(handler.getNumQueuedMessages(), 0);

    // A full refresh sends those lanes and steps as missing: default steps.
    handler.refreshAll();
    handler.processPendingMessages();
    EXPECT_FALSE(engineStep(1, 5, 3).enabled);
    EXPECT_FALSE(engineStep(1, 6, 4).enabled);
    // The tree holds 0.7 for this node, but the engine stays at 0.0, the default level of LFO_DYN.
    EXPECT_EQ(sequencer.getPattern(1).getLfo(Constants::LFO_DYN).getNodes()[0].y, 0.0f);
}

// A block taken between two property writes of one step plays the step as it was or as it is
// now, never half of each: a step turned on and held at once never starts a note of its own.
TEST_F(HandlerFixture, ABlockBetweenTheWritesOfOneStepSeesTheOldStepOrTheNew)
{
    // Takes a block, as the audio thread may, when the property of its choice is written.
    class BlockBetweenWrites : public juce::ValueTree::Listener
    {
    public:
        BlockBetweenWrites(HandlerFixture& fixture, juce::Identifier property)
            : m_fixture(fixture), m_property(std::move(property))
        {
            m_fixture.state.addListener(this);
        }
        // The blocks in the test below limit the lifetime of this object, so it watches one edit
        // only.
        ~BlockBetweenWrites() override { m_fixture.state.removeListener(this); }
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
        {
            if (property != m_property)
                return;
            // A ValueTree calls its listeners during the write itself, so the queue is drained
            // here while later properties of the step are still unwritten.
            m_fixture.handler.processPendingMessages();
            // Stores a copy, because the engine's step changes again later in the test.
            seen.push_back(m_fixture.engineStep(2, 4, 6));
        }
        std::vector<Step> seen;

    private:
        HandlerFixture& m_fixture;
        juce::Identifier m_property;
    };

    Step onAndHeld;
    onAndHeld.enabled = true;
    onAndHeld.held = true;
    onAndHeld.velocity = 0.5f;
    // A plain auto copies the step out of the returned reference, so it keeps the value from
    // before the edit.
    const auto before = engineStep(2, 4, 6);
    {
        BlockBetweenWrites blocks(*this, Ids::held);
        handler.setStep(2, 4, 6, onAndHeld);
        ASSERT_EQ(blocks.seen.size(), 1u);
        // The message is not in the queue until the whole step is written, so the block in the
        // middle still finds the old step.
        EXPECT_EQ(blocks.seen.front(), before);
    }
    // At least two properties changed, enabled and held, yet the listener is called once for the
    // step.
    EXPECT_EQ(listener.steps, 1);
    handler.processPendingMessages();
    // The engine stores the sanitised form of a step, so the expected value goes through the same
    // function.
    EXPECT_EQ(engineStep(2, 4, 6), Velmo::Core::Sequencer::sanitiseStep(onAndHeld));

    // Resetting the phrase writes "held" first and "enabled" last: the same holds.
    {
        BlockBetweenWrites blocks(*this, Ids::enabled);
        handler.resetPhrase(2);
        ASSERT_EQ(blocks.seen.size(), 1u);
        // Here the old step is the one that is on and held, and it must still be complete while
        // the reset is writing.
        EXPECT_EQ(blocks.seen.front(), Velmo::Core::Sequencer::sanitiseStep(onAndHeld));
    }
    handler.processPendingMessages();
    EXPECT_EQ(engineStep(2, 4, 6), before);
    expectEngineEqualsTree();
}
