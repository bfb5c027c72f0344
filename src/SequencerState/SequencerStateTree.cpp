// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerState/SequencerStateTree.h"

#include "Core/Constants.h"

namespace Velmo::Plugin::SequencerStateTree
{
using Core::Sequencer::CurveNode;
using Core::Sequencer::CurveNodes;
using Core::Sequencer::Step;

// Translates between the saved state tree and the plain step and curve records the sequencer
// plays. The make functions build subtrees with their default children and properties in place,
// and the find functions locate them again by type or index. Lookups chain from phrase to lane to
// step or node, and an invalid tree from one lookup simply gives an invalid tree from the next.
// Every write passes no undo manager, so nothing here can be undone, but listeners on the tree are
// still told.
const std::array<juce::Identifier, k_numStepProperties>& stepPropertyIds()
{
    // The order must follow the StepProperty numbering, because stepPropertyId uses the enumerator
    // as the index: entry 0 is enabled and entry 8 is perform.
    static const std::array<juce::Identifier, k_numStepProperties> ids = {
        Ids::enabled, Ids::held,    Ids::probability, Ids::velocity, Ids::pitchCents,
        Ids::attack,  Ids::release, Ids::timing,      Ids::perform};
    return ids;
}

const juce::Identifier& stepPropertyId(StepProperty property)
{
    // The index is not checked, so a raw number has to go through stepPropertyFromNumber first.
    return stepPropertyIds()[static_cast<std::size_t>(property)];
}

juce::Identifier phraseTreeType(int phrase)
{
    return "phrase_tree_" + juce::String(phrase);
}

juce::String defaultLaneName(int lane)
{
    // Lanes count from 0 but are named from 1, so lane 0 is called "1".
    return juce::String(lane + 1);
}

juce::ValueTree makeStepTree(int step, const Step& record)
{
    juce::ValueTree tree(Ids::sampleStepTree);
    tree.setProperty(Ids::index, step, nullptr);
    writeStepToTree(tree, record);
    return tree;
}

juce::ValueTree makeKeyLaneTree(int lane)
{
    juce::ValueTree tree(Ids::keyLaneTree);
    tree.setProperty(Ids::index, lane, nullptr);
    tree.setProperty(Ids::laneName, defaultLaneName(lane), nullptr);
    for (int step = 0; step < Constants::k_numPatternSteps; ++step)
        tree.appendChild(makeStepTree(step), nullptr);
    return tree;
}

juce::ValueTree makeNodeTree(int nodeId, float x, float y, float tension)
{
    // The node's id is its tree type and is not stored as a property: node 5 is a child of type
    // "5", which is how findNode looks it up.
    juce::ValueTree node{juce::Identifier(juce::String(nodeId))};
    node.setProperty(Ids::nodePos, x, nullptr);
    node.setProperty(Ids::nodeVal, y, nullptr);
    node.setProperty(Ids::nodeCurveVal, tension, nullptr);
    return node;
}

juce::ValueTree makeLfoLaneTree(const juce::Identifier& target, int phrase, float defaultValue)
{
    juce::ValueTree tree(target);
    tree.setProperty(Ids::phraseIndex, phrase, nullptr);
    juce::Array<juce::var> freeIds;
    // Ids 0 and 1 belong to the two end nodes added below, so the free ids run from 2 to 63.
    for (int nodeId = 2; nodeId < k_numNodeIds; ++nodeId)
        freeIds.add(nodeId);
    tree.setProperty(Ids::availNodes, freeIds, nullptr);
    tree.setProperty(Ids::defNormVal, defaultValue, nullptr);
    tree.appendChild(makeNodeTree(0, 0.0f, defaultValue, 0.5f), nullptr);
    tree.appendChild(makeNodeTree(1, 1.0f, defaultValue, 0.5f), nullptr);
    return tree;
}

juce::ValueTree findPhrase(const juce::ValueTree& state, int phrase)
{
    return state.getChildWithName(phraseTreeType(phrase));
}

namespace
{
juce::ValueTree childWithIndex(const juce::ValueTree& parent, const juce::Identifier& type, int index)
{
    for (const auto& child : parent)
        if (child.hasType(type) && child.hasProperty(Ids::index) && static_cast<int>(child[Ids::index]) == index)
            return child;
    return {};
}
} // namespace

juce::ValueTree findKeyLane(const juce::ValueTree& phraseTree, int lane)
{
    return childWithIndex(phraseTree, Ids::keyLaneTree, lane);
}

juce::ValueTree findStep(const juce::ValueTree& laneTree, int step)
{
    return childWithIndex(laneTree, Ids::sampleStepTree, step);
}

juce::ValueTree findLfoLane(const juce::ValueTree& phraseTree, const juce::Identifier& target)
{
    return phraseTree.getChildWithName(target);
}

juce::ValueTree findNode(const juce::ValueTree& lfoLaneTree, int nodeId)
{
    return lfoLaneTree.getChildWithName(juce::String(nodeId));
}

Step stepFromTree(const juce::ValueTree& stepTree)
{
    // Without this return a missing step would read as false and 0 throughout instead of as Step's
    // own defaults.
    if (!stepTree.isValid())
        return {};
    Step record;
    record.enabled = static_cast<bool>(stepTree.getProperty(Ids::enabled, false));
    record.held = static_cast<bool>(stepTree.getProperty(Ids::held, false));
    record.probability = static_cast<float>(stepTree.getProperty(Ids::probability, 0.0));
    record.velocity = static_cast<float>(stepTree.getProperty(Ids::velocity, 0.0));
    record.pitch = static_cast<float>(stepTree.getProperty(Ids::pitchCents, 0.0));
    record.attack = static_cast<float>(stepTree.getProperty(Ids::attack, 0.0));
    record.release = static_cast<float>(stepTree.getProperty(Ids::release, 0.0));
    record.timing = static_cast<float>(stepTree.getProperty(Ids::timing, 0.0));
    record.performMode = static_cast<int>(stepTree.getProperty(Ids::perform, 0));
    // The tree has no volume property, so a record written and read back comes out with volume 0.
    record.volume = 0.0f;
    return record;
}

void writeStepToTree(juce::ValueTree& stepTree, const Step& record)
{
    // Each property that really changes notifies the listeners on its own, so one call can cause
    // up to nine callbacks.
    stepTree.setProperty(Ids::enabled, record.enabled, nullptr);
    stepTree.setProperty(Ids::held, record.held, nullptr);
    stepTree.setProperty(Ids::probability, record.probability, nullptr);
    stepTree.setProperty(Ids::velocity, record.velocity, nullptr);
    stepTree.setProperty(Ids::pitchCents, record.pitch, nullptr);
    stepTree.setProperty(Ids::attack, record.attack, nullptr);
    stepTree.setProperty(Ids::release, record.release, nullptr);
    stepTree.setProperty(Ids::timing, record.timing, nullptr);
    stepTree.setProperty(Ids::perform, record.performMode, nullptr);
}

CurveNodes curveFromLfoLane(const juce::ValueTree& lfoLaneTree)
{
    CurveNodes nodes{};
    // Children beyond the 64th are ignored, which keeps the writes inside the array.
    const int count = std::min(lfoLaneTree.getNumChildren(), k_numNodeIds);
    for (int index = 0; index < count; ++index)
    {
        const auto child = lfoLaneTree.getChild(index);
        nodes[static_cast<std::size_t>(index)] = {true, static_cast<float>(child.getProperty(Ids::nodePos, 1.0)),
                                                  static_cast<float>(child.getProperty(Ids::nodeVal, 0.5)),
                                                  static_cast<float>(child.getProperty(Ids::nodeCurveVal, 0.5))};
    }
    // Children are not in x order, since the end node at x = 1 is created second and added nodes
    // come after it.
    return Core::Sequencer::sanitiseCurveNodes(nodes);
}
} // namespace Velmo::Plugin::SequencerStateTree
