// SPDX-License-Identifier: GPL-3.0-or-later
// GCC 12 takes the framework's listener iterator, which unlinks itself when it goes out of scope,
// for a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "SequencerState/SequencerStateHandler.h"

#include "Core/Assert.h"

#include <iterator>
#include <utility>

namespace Velmo::Plugin
{
namespace Tree = SequencerStateTree;
namespace Ids = SequencerStateTree::Ids;
using Core::Sequencer::CurveNodes;

namespace
{
// Keeps the sequencer engine in line with a state tree. Edits are written to the tree; its
// callbacks read the changed part back, queue it for the audio thread and tell the listeners
// unless they are muted. The audio thread calls processPendingMessages, which hands the queued
// steps, curves or a whole snapshot to the apply methods. The public edit methods hold
// m_producerLock, which gives the queue one writer at a time and is re-entrant, so they can call
// each other; private helpers rely on their caller for it.
bool isPhrase(int phrase)
{
    return phrase >= 0 && phrase < Constants::k_numPhrases;
}
bool isLane(int lane)
{
    return lane >= 0 && lane < Constants::NUM_PLAYABLE_SAMPLES;
}
bool isStep(int step)
{
    return step >= 0 && step < Constants::k_numPatternSteps;
}

// A node's id is its tree type read as a number, so a node of type "3" has id 3.
int nodeIdOf(const juce::ValueTree& node)
{
    return node.getType().toString().getIntValue();
}
} // namespace

SequencerStateHandler::SequencerStateHandler(juce::ValueTree& state, Core::Sequencer::Sequencer* sequencer)
    : m_state(state), m_sequencer(sequencer)
{
    // Completes the state with the phrases and key lanes it lacks; those already present keep
    // their content.
    for (int phrase = 0; phrase < Constants::k_numPhrases; ++phrase)
    {
        auto tree = phraseTree(phrase);
        for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
            if (!Tree::findKeyLane(tree, lane).isValid())
                tree.appendChild(Tree::makeKeyLaneTree(lane), nullptr);
    }
    // Attached last, so the trees added above do not come back as changes.
    m_state.addListener(this);
}

SequencerStateHandler::~SequencerStateHandler()
{
    // Waits for an edit in progress on another thread before the callbacks are cut off.
    const juce::ScopedLock producing(m_producerLock);
    m_state.removeListener(this);
}

// Creates the phrase when it is absent, so callers get a valid tree to work on. The index is
// written on each call, which also gives one to a phrase found without it; writing an unchanged
// value triggers no callback.
juce::ValueTree SequencerStateHandler::phraseTree(int phrase)
{
    auto tree = Tree::findPhrase(m_state, phrase);
    if (!tree.isValid())
    {
        tree = juce::ValueTree(Tree::phraseTreeType(phrase));
        m_state.appendChild(tree, nullptr);
    }
    tree.setProperty(Ids::phraseIndex, phrase, nullptr);
    return tree;
}

// For const readers: a missing phrase is not created, and the state stays as it is.
juce::ValueTree SequencerStateHandler::phraseTree(int phrase) const
{
    return Tree::findPhrase(m_state, phrase);
}

juce::ValueTree SequencerStateHandler::stepTree(int phrase, int lane, int step) const
{
    return Tree::findStep(Tree::findKeyLane(phraseTree(phrase), lane), step);
}

juce::ValueTree SequencerStateHandler::lfoLane(const juce::Identifier& target, int phrase)
{
    // Checked first, because phraseTree would add a phrase to the state for an index it cannot
    // find.
    if (!isPhrase(phrase))
        return {};
    return Tree::findLfoLane(phraseTree(phrase), target);
}

// The position in m_lfoTargets is also the curve slot in a snapshot and the index into
// m_targetIds. An unregistered target gives -1.
int SequencerStateHandler::targetIndex(const juce::Identifier& target) const
{
    return m_lfoTargets.indexOf(target);
}

// New targets go to the end of the list, so indices already carried by queued messages keep their
// meaning.
void SequencerStateHandler::registerLfoLane(const juce::Identifier& target, float defaultValue)
{
    const juce::ScopedLock producing(m_producerLock);
    if (!m_lfoTargets.contains(target))
    {
        CORE_ASSERT(m_lfoTargets.size() < SequencerEditQueue::k_maxTargets);
        const auto index = static_cast<std::size_t>(m_lfoTargets.size());
        // Id and default are in place before the target count is published, as the audio thread
        // looks ids up by index without taking m_producerLock.
        m_targetIds[index] = target;
        m_targetDefaults[index] = defaultValue;
        m_lfoTargets.add(target);
        m_queue.setNumTargets(m_lfoTargets.size());
    }
    // Adding a lane queues no curve: the parent here is the phrase tree, and nodeListChanged acts
    // only on a parent that has availNodes. refreshAll sends the curves.
    for (int phrase = 0; phrase < Constants::k_numPhrases; ++phrase)
        phraseTree(phrase).appendChild(Tree::makeLfoLaneTree(target, phrase, defaultValue), nullptr);
}

void SequencerStateHandler::refreshAll()
{
    const juce::ScopedLock producing(m_producerLock);
    // Runs the same full resend as a replaced state; the argument is not read.
    valueTreeRedirected(m_state);
}

void SequencerStateHandler::addListener(Listener* listener)
{
    const juce::ScopedLock producing(m_producerLock);
    if (listener != nullptr)
        m_listeners.add(listener);
}

void SequencerStateHandler::removeListener(Listener* listener)
{
    const juce::ScopedLock producing(m_producerLock);
    m_listeners.remove(listener);
}

// ---- the audio thread's side

void SequencerStateHandler::processPendingMessages() noexcept
{
    // Takes no lock. Without a sequencer nothing is read and the edits stay in the queue. The
    // apply methods are reached through this check and use the pointer directly.
    if (m_sequencer != nullptr)
        m_queue.process(*this);
}

void SequencerStateHandler::applyStep(int phrase, int lane, int step, const Step& record) noexcept
{
    m_sequencer->getPattern(phrase).getLane(lane).setStep(step, record);
}

void SequencerStateHandler::applyCurve(int phrase, int target, const CurveNodes& nodes) noexcept
{
    // The queue carries the target as a number; its id was stored before any message could name
    // that number.
    m_sequencer->getPattern(phrase).setLfoNodes(m_targetIds[static_cast<std::size_t>(target)], nodes);
}

// Overwrites every step of the engine's patterns, and the curves of the first numTargets targets;
// the slots after those belong to no target.
void SequencerStateHandler::applySnapshot(const SequencerEditQueue::Snapshot& snapshot, int numTargets) noexcept
{
    for (int phrase = 0; phrase < Constants::k_numPhrases; ++phrase)
    {
        auto& pattern = m_sequencer->getPattern(phrase);
        for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
            for (int step = 0; step < Constants::k_numPatternSteps; ++step)
                pattern.getLane(lane).setStep(step, snapshot.step(phrase, lane, step));
        for (int target = 0; target < numTargets; ++target)
            pattern.setLfoNodes(m_targetIds[static_cast<std::size_t>(target)], snapshot.curve(phrase, target));
    }
}

// ---- queueing

void SequencerStateHandler::queueStep(int phrase, int lane, int step, const Step& record)
{
    // Indices read as -1 from a malformed restored state never reach the sequencer.
    if (!isPhrase(phrase) || !isLane(lane) || !isStep(step))
        return;
    // One edit in two forms, of which queue picks one: written into the pending snapshot or pushed
    // as a message. Both run before queue returns, so they can capture the arguments by reference.
    queue([&](SequencerEditQueue::Snapshot& snapshot) { snapshot.step(phrase, lane, step) = record; },
          [&] { return m_queue.pushStep(phrase, lane, step, record); });
}

void SequencerStateHandler::queueCurve(int phrase, const juce::ValueTree& lfoLaneTree)
{
    // The lane's tree type names its target. A type that was never registered gives -1 and is
    // dropped here.
    const int target = targetIndex(lfoLaneTree.getType());
    if (isPhrase(phrase) && target >= 0)
        queueCurve(phrase, target, Tree::curveFromLfoLane(lfoLaneTree));
}

// Does no range check: callers pass a valid phrase and a target index taken from m_lfoTargets.
void SequencerStateHandler::queueCurve(int phrase, int target, const CurveNodes& nodes)
{
    queue([&](SequencerEditQueue::Snapshot& snapshot) { snapshot.curve(phrase, target) = nodes; },
          [&] { return m_queue.pushCurve(phrase, target, nodes); });
}

// Sends an edit by one of three ways: into the pending snapshot while overflowing, as a message
// while there is room, or by switching to snapshots when the push fails.
template <typename WriteToSnapshot, typename Push>
void SequencerStateHandler::queue(WriteToSnapshot writeToSnapshot, Push push)
{
    // While the audio thread has not caught up with a snapshot, edits go into the next one.
    if (m_queue.isOverflowing())
    {
        writeToSnapshot(m_queue.overflowState());
        m_queue.publishOverflowState();
    }
    else if (!push())
    {
        // The failed edit is not written separately: tree callbacks run after the change, so the
        // tree read here already contains it.
        fillSnapshot(m_queue.beginOverflow());
        m_queue.publishOverflowState();
    }
}

// Stands in for a lane the state does not have: nodes at 0 and 1 with the target's default level.
// A default of 0.3 gives (0, 0.3) and (1, 0.3); the other nodes stay value-initialised.
CurveNodes SequencerStateHandler::freshCurve(int target) const
{
    const float level = m_targetDefaults[static_cast<std::size_t>(target)];
    CurveNodes nodes{};
    nodes[0] = {true, 0.0f, level, 0.5f};
    nodes[1] = {true, 1.0f, level, 0.5f};
    return nodes;
}

// Rebuilds the snapshot from the tree, covering every step and each registered target, so nothing
// from an earlier overflow survives in those slots.
void SequencerStateHandler::fillSnapshot(SequencerEditQueue::Snapshot& snapshot)
{
    for (int phrase = 0; phrase < Constants::k_numPhrases; ++phrase)
    {
        const auto tree = phraseTree(phrase);
        for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
        {
            const auto laneTree = Tree::findKeyLane(tree, lane);
            for (int step = 0; step < Constants::k_numPatternSteps; ++step)
                snapshot.step(phrase, lane, step) = Tree::stepFromTree(Tree::findStep(laneTree, step));
        }
        for (int target = 0; target < m_lfoTargets.size(); ++target)
        {
            const auto laneTree = Tree::findLfoLane(tree, m_lfoTargets[target]);
            // A missing lane gets the same default curve that valueTreeRedirected would queue, so
            // both ways leave the engine with the same result.
            snapshot.curve(phrase, target) = laneTree.isValid() ? Tree::curveFromLfoLane(laneTree) : freshCurve(target);
        }
    }
}

// ---- change routing

void SequencerStateHandler::stepTreeChanged(const juce::ValueTree& tree)
{
    // The position comes from the tree around the step. A lane or phrase without an index reads as
    // -1, which queueStep refuses.
    const int step = tree.getProperty(Ids::index, 0);
    const auto laneTree = tree.getParent();
    const int lane = laneTree.getProperty(Ids::index, -1);
    const int phrase = laneTree.getParent().getProperty(Ids::phraseIndex, -1);
    // The record holds the whole step, whichever property changed, so the engine never has to
    // merge single properties.
    const auto record = Tree::stepFromTree(tree);
    // Queued before the mute check: muting silences the listeners, not the engine.
    queueStep(phrase, lane, step, record);
    if (!m_listenersMuted)
        m_listeners.call([&](Listener& listener) { listener.stepChanged(phrase, lane, step, record); });
}

// Listeners hear about the one node, while the engine gets the lane's complete curve, since the
// queue carries curves and not single nodes.
void SequencerStateHandler::nodeTreeChanged(const juce::ValueTree& node)
{
    const auto laneTree = node.getParent();
    const int phrase = laneTree.getProperty(Ids::phraseIndex, 0);
    const int nodeId = nodeIdOf(node);
    const auto x = static_cast<float>(node.getProperty(Ids::nodePos));
    const auto y = static_cast<float>(node.getProperty(Ids::nodeVal));
    const auto tension = static_cast<float>(node.getProperty(Ids::nodeCurveVal));
    const auto target = laneTree.getType().toString();
    if (!m_listenersMuted)
        m_listeners.call([&](Listener& listener) { listener.lfoNodeChanged(target, phrase, nodeId, x, y, tension); });
    queueCurve(phrase, laneTree);
}

// Sorts changes by the kind of tree: steps, curve nodes, then key lanes. Other changes, such as a
// curve lane's availNodes, pass through without effect.
void SequencerStateHandler::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType(Ids::sampleStepTree))
    {
        // The index says where a step sits, not how it sounds, so there is nothing to send.
        if (property == Ids::index)
            return;
        // Compares identity, not content: only the step being written by writeWholeStep is held
        // back, and it is sent once at the end.
        if (tree == m_wholeStep)
            m_wholeStepChanged = true;
        else
            stepTreeChanged(tree);
        return;
    }
    // A node's type is its id and differs from node to node, so nodes are recognised by a property
    // they carry.
    if (tree.hasProperty(Ids::nodePos))
    {
        nodeTreeChanged(tree);
        return;
    }
    if (tree.hasType(Ids::keyLaneTree))
    {
        // The property is not looked at, so any change to a key lane resends its name, empty if it
        // has none.
        const int phrase = tree.getParent().getProperty(Ids::phraseIndex, -1);
        const int lane = tree.getProperty(Ids::index, -1);
        const juce::String name = tree.getProperty(Ids::laneName, juce::String());
        m_listeners.call([&](Listener& listener) { listener.laneNameChanged(phrase, lane, name); });
    }
}

void SequencerStateHandler::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    nodeListChanged(parent, child, true);
}

void SequencerStateHandler::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int)
{
    nodeListChanged(parent, child, false);
}

// Handles nodes entering or leaving a curve lane. Having availNodes is what marks the parent as
// such a lane; children added to phrases or key lanes stop at the first check.
void SequencerStateHandler::nodeListChanged(const juce::ValueTree& parent, const juce::ValueTree& child, bool added)
{
    if (!parent.hasProperty(Ids::availNodes))
        return;
    const int phrase = parent.getProperty(Ids::phraseIndex, 0);
    if (!m_listenersMuted)
    {
        const auto target = parent.getType().toString();
        const int nodeId = nodeIdOf(child);
        if (added)
        {
            const auto x = static_cast<float>(child.getProperty(Ids::nodePos));
            const auto y = static_cast<float>(child.getProperty(Ids::nodeVal));
            const auto tension = static_cast<float>(child.getProperty(Ids::nodeCurveVal));
            m_listeners.call([&](Listener& listener) { listener.lfoNodeAdded(target, phrase, nodeId, x, y, tension); });
        }
        else
        {
            m_listeners.call([&](Listener& listener) { listener.lfoNodeRemoved(target, phrase, nodeId); });
        }
    }
    // The callback comes after the change, so the curve read from parent already has or lacks the
    // child.
    queueCurve(phrase, parent);
}

// Sends the complete state to the engine, and defaults where the tree has gaps: the engine may
// still hold values from the state before, which would otherwise stay in place.
void SequencerStateHandler::valueTreeRedirected(juce::ValueTree&)
{
    for (int phrase = 0; phrase < Constants::k_numPhrases; ++phrase)
    {
        const auto tree = phraseTree(phrase);
        for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
        {
            const auto laneTree = Tree::findKeyLane(tree, lane);
            for (int step = 0; step < Constants::k_numPatternSteps; ++step)
            {
                const auto stepTreeOfLane = Tree::findStep(laneTree, step);
                // A restored state without this step means the default step, in the engine too.
                if (stepTreeOfLane.isValid())
                    stepTreeChanged(stepTreeOfLane);
                else
                    queueStep(phrase, lane, step, Step{});
            }
        }
        for (int target = 0; target < m_lfoTargets.size(); ++target)
        {
            const auto laneTree = Tree::findLfoLane(tree, m_lfoTargets[target]);
            // One node is enough to send a curve, because nodeTreeChanged queues the whole lane.
            // Node 0 is used for it; a lane without node 0 is queued directly, and a missing lane
            // as the default curve.
            const auto nodeZero = Tree::findNode(laneTree, 0);
            if (nodeZero.isValid())
                nodeTreeChanged(nodeZero);
            else if (laneTree.isValid())
                queueCurve(phrase, laneTree);
            else
                queueCurve(phrase, target, freshCurve(target));
        }
    }
    // Comes after the individual changes, so a listener that reads everything again finds it
    // already queued.
    if (!m_listenersMuted)
        m_listeners.call([](Listener& listener) { listener.stateReloaded(); });
}

// ---- steps

SequencerStateHandler::Step SequencerStateHandler::getStep(int phrase, int lane, int step) const
{
    const juce::ScopedLock producing(m_producerLock);
    // Reads the tree, not the engine, so the result includes edits the audio thread has yet to
    // apply.
    return Tree::stepFromTree(stepTree(phrase, lane, step));
}

// Returns any property as a float, flags as 1 or 0, and -1 for a number that names no property.
// Taking the lock again in getStep is fine because it is re-entrant.
float SequencerStateHandler::getStepValue(int phrase, int lane, int step, int property) const
{
    const juce::ScopedLock producing(m_producerLock);
    const auto which = Tree::stepPropertyFromNumber(property);
    if (!which)
        return -1.0f;
    return stepValue(getStep(phrase, lane, step), *which);
}

float SequencerStateHandler::stepValue(const Step& record, StepProperty property)
{
    switch (property)
    {
        case StepProperty::Enabled:
            return record.enabled ? 1.0f : 0.0f;
        case StepProperty::Held:
            return record.held ? 1.0f : 0.0f;
        case StepProperty::Probability:
            return record.probability;
        case StepProperty::Velocity:
            return record.velocity;
        case StepProperty::Pitch:
            return record.pitch;
        case StepProperty::Attack:
            return record.attack;
        case StepProperty::Release:
            return record.release;
        case StepProperty::Timing:
            return record.timing;
        case StepProperty::Perform:
            return static_cast<float>(record.performMode);
    }
    // Reached only by a value outside the cases above.
    return -1.0f;
}

// Formats the stored value for display: probability 0.25 gives "25%", velocity 1 gives "127" and
// pitch 150 gives "1.50". An unknown property number gives an empty string.
juce::String SequencerStateHandler::getStepValueText(int phrase, int lane, int step, int property) const
{
    const juce::ScopedLock producing(m_producerLock);
    const auto which = Tree::stepPropertyFromNumber(property);
    if (!which)
        return {};
    const float value = stepValue(getStep(phrase, lane, step), *which);
    switch (*which)
    {
        case StepProperty::Enabled:
            return value > 0.5f ? "Enabled" : "Disabled";
        case StepProperty::Held:
            return value > 0.5f ? "Held" : "Disabled";
        case StepProperty::Probability:
            return juce::String(juce::roundToInt(value * 100.0f)) + "%";
        case StepProperty::Velocity:
            return juce::String(juce::roundToInt(value * 127.0f));
        case StepProperty::Pitch:
            return juce::String(value / 100.0f, 2);
        case StepProperty::Attack:
        case StepProperty::Release:
            // A time at the start of its range counts as off, which is also where
            // resetStepProperty puts it. The negated test sends NaN here as well.
            if (!(value > Core::Sequencer::getStepValueRange(static_cast<int>(*which)).start))
                return "Off";
            return juce::String(juce::roundToInt(value)) + "ms";
        case StepProperty::Timing:
            return juce::String(juce::roundToInt(value)) + "%";
        case StepProperty::Perform:
            return Core::Sequencer::getPerformModeName(static_cast<int>(value), false);
    }
    return {};
}

// Turns the callbacks of several property writes into one change. While write runs,
// valueTreePropertyChanged only sets a flag for this tree, so the engine never receives a
// half-written step. There is a single m_wholeStep, so calls must not be nested.
template <typename Write>
void SequencerStateHandler::writeWholeStep(const juce::ValueTree& tree, Write write)
{
    m_wholeStep = tree;
    m_wholeStepChanged = false;
    write();
    // Cleared before the step is sent, so a listener that edits the same step in response is
    // handled as a normal change.
    m_wholeStep = {};
    // If write left all values as they were, no callback came, the flag is still false and nothing
    // is sent.
    if (std::exchange(m_wholeStepChanged, false))
        stepTreeChanged(tree);
}

// Writes only to a step that exists in the tree; for a missing one nothing happens.
void SequencerStateHandler::setStep(int phrase, int lane, int step, const Step& record)
{
    const juce::ScopedLock producing(m_producerLock);
    auto tree = stepTree(phrase, lane, step);
    if (tree.isValid())
        writeWholeStep(tree, [&] { Tree::writeStepToTree(tree, record); });
}

// Shared end of the single-property setters, which hold the lock. It does not queue anything
// itself: setProperty calls back into valueTreePropertyChanged, and only if the value differs.
void SequencerStateHandler::writeStepProperty(int phrase, int lane, int step, StepProperty property,
                                              const juce::var& value)
{
    auto tree = stepTree(phrase, lane, step);
    if (tree.isValid())
        tree.setProperty(Tree::stepPropertyId(property), value, nullptr);
}

// Here and in the float and int setters property comes before step, the reverse of getStepValue
// and resetStepProperty. Both are ints, so the compiler does not notice a swap.
void SequencerStateHandler::setStepBool(int phrase, int lane, int property, int step, bool value)
{
    const juce::ScopedLock producing(m_producerLock);
    const auto which = Tree::stepPropertyFromNumber(property);
    // An unknown number leaves which empty, which equals neither property, so the call is ignored.
    if (which == StepProperty::Enabled || which == StepProperty::Held)
        writeStepProperty(phrase, lane, step, *which, value);
}

// Accepts the continuous properties only. Flags and the perform mode are ignored, since they have
// setters of their own type.
void SequencerStateHandler::setStepFloat(int phrase, int lane, int property, int step, float value)
{
    const juce::ScopedLock producing(m_producerLock);
    const auto which = Tree::stepPropertyFromNumber(property);
    if (!which)
        return;
    switch (*which)
    {
        case StepProperty::Probability:
        case StepProperty::Velocity:
        case StepProperty::Pitch:
        case StepProperty::Attack:
        case StepProperty::Release:
        case StepProperty::Timing:
            writeStepProperty(phrase, lane, step, *which, value);
            break;
        case StepProperty::Enabled:
        case StepProperty::Held:
        case StepProperty::Perform:
            break;
    }
}

void SequencerStateHandler::setStepInt(int phrase, int lane, int property, int step, int value)
{
    const juce::ScopedLock producing(m_producerLock);
    // Perform is the one property written as an int; any other number is ignored.
    if (Tree::stepPropertyFromNumber(property) == StepProperty::Perform)
        writeStepProperty(phrase, lane, step, StepProperty::Perform, value);
}

void SequencerStateHandler::resetStepProperty(int phrase, int lane, int step, int property)
{
    const juce::ScopedLock producing(m_producerLock);
    if (const auto which = Tree::stepPropertyFromNumber(property))
        resetStepProperty(phrase, lane, step, *which);
}

// Writes the neutral value in the type the property is stored with: false for flags, an int for
// the perform mode, floats for the rest. The caller holds the lock.
void SequencerStateHandler::resetStepProperty(int phrase, int lane, int step, StepProperty property)
{
    switch (property)
    {
        case StepProperty::Enabled:
        case StepProperty::Held:
            writeStepProperty(phrase, lane, step, property, false);
            break;
        case StepProperty::Probability:
        case StepProperty::Velocity:
            writeStepProperty(phrase, lane, step, property, 1.0f);
            break;
        case StepProperty::Attack:
        case StepProperty::Release:
            // The lowest time in the property's range, which getStepValueText shows as "Off".
            writeStepProperty(phrase, lane, step, property,
                              Core::Sequencer::getStepValueRange(static_cast<int>(property)).start);
            break;
        case StepProperty::Pitch:
        case StepProperty::Timing:
            writeStepProperty(phrase, lane, step, property, 0.0f);
            break;
        case StepProperty::Perform:
            writeStepProperty(phrase, lane, step, property, 0);
            break;
    }
}

// Resets the curves and then each existing step. Listeners get one stateReloaded in place of a
// call per node and step, while the engine is still sent every change.
void SequencerStateHandler::resetPhrase(int phrase)
{
    const juce::ScopedLock producing(m_producerLock);
    // Kept so that a call made while listeners are already muted does not unmute them at the end.
    const bool wasMuted = m_listenersMuted;
    m_listenersMuted = true;
    for (const auto& target : m_lfoTargets)
        resetLfoLane(phrase, target);
    // The order does not reach the engine, because writeWholeStep sends the step after the last
    // write. The assertion below fails if a property is added to the count but not to this list.
    static constexpr StepProperty resetOrder[] = {
        StepProperty::Held,        StepProperty::Velocity, StepProperty::Perform,
        StepProperty::Probability, StepProperty::Attack,   StepProperty::Pitch,
        StepProperty::Release,     StepProperty::Timing,   StepProperty::Enabled};
    static_assert(std::size(resetOrder) == Tree::k_numStepProperties);
    for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
        for (int step = 0; step < Constants::k_numPatternSteps; ++step)
            if (const auto tree = stepTree(phrase, lane, step); tree.isValid())
                writeWholeStep(tree,
                               [&]
                               {
                                   for (const auto property : resetOrder)
                                       resetStepProperty(phrase, lane, step, property);
                               });
    // Called without a mute check, as this is the one notice listeners get for the reset. The flag
    // is restored only afterwards.
    m_listeners.call([](Listener& listener) { listener.stateReloaded(); });
    m_listenersMuted = wasMuted;
}

// ---- lane names

juce::String SequencerStateHandler::getLaneName(int phrase, int lane) const
{
    const juce::ScopedLock producing(m_producerLock);
    const auto tree = Tree::findKeyLane(phraseTree(phrase), lane);
    // A lane that has a name property returns it even when it is empty; the default is for lanes
    // that were never named.
    if (!tree.isValid() || !tree.hasProperty(Ids::laneName))
        return Tree::defaultLaneName(lane);
    return tree[Ids::laneName].toString();
}

// A negative phrase names the lane in all phrases. Listeners hear of it through the tree callback,
// once for each phrase whose name changes.
void SequencerStateHandler::setLaneName(int phrase, int lane, const juce::String& name)
{
    const juce::ScopedLock producing(m_producerLock);
    for (int each = 0; each < Constants::k_numPhrases; ++each)
    {
        if (phrase >= 0 && each != phrase)
            continue;
        auto tree = Tree::findKeyLane(phraseTree(each), lane);
        if (tree.isValid())
            tree.setProperty(Ids::laneName, name, nullptr);
    }
}

// ---- modulation curves

float SequencerStateHandler::getLfoDefaultValue(const juce::Identifier& target)
{
    const juce::ScopedLock producing(m_producerLock);
    // Phrase 0 speaks for all phrases, as registerLfoLane gives each the same default. An unknown
    // target gives 0.
    return static_cast<float>(lfoLane(target, 0).getProperty(Ids::defNormVal, 0.0));
}

// Ids come in child order, which is the order the nodes were added and not their order along the
// curve. An invalid phrase or target gives an empty list.
std::vector<int> SequencerStateHandler::getLfoNodeIndices(const juce::Identifier& target, int phrase)
{
    const juce::ScopedLock producing(m_producerLock);
    std::vector<int> ids;
    for (const auto& node : lfoLane(target, phrase))
        ids.push_back(nodeIdOf(node));
    return ids;
}

// Returns false and leaves x, y and tension untouched when the node does not exist.
bool SequencerStateHandler::getLfoNode(const juce::Identifier& target, int phrase, int nodeId, float& x, float& y,
                                       float& tension)
{
    const juce::ScopedLock producing(m_producerLock);
    const auto node = Tree::findNode(lfoLane(target, phrase), nodeId);
    if (!node.isValid())
        return false;
    x = static_cast<float>(node.getProperty(Ids::nodePos));
    y = static_cast<float>(node.getProperty(Ids::nodeVal));
    tension = static_cast<float>(node.getProperty(Ids::nodeCurveVal));
    return true;
}

// Takes the id from the front of the lane's free list: with 2, 3, 4 free the new node is 2 and 3,
// 4 remain. Returns -1 when the lane is missing or no id is free, which is what limits the number
// of nodes.
int SequencerStateHandler::addLfoNode(const juce::Identifier& target, int phrase, float x, float y)
{
    const juce::ScopedLock producing(m_producerLock);
    auto lane = lfoLane(target, phrase);
    if (!lane.isValid())
        return -1;
    // Null when the property is missing or is not an array.
    const auto* freeIds = lane[Ids::availNodes].getArray();
    if (freeIds == nullptr || freeIds->isEmpty())
        return -1;
    const int nodeId = freeIds->getFirst();
    // Worked on as a copy, because freeIds points into the property that setProperty is about to
    // replace.
    juce::Array<juce::var> remaining(*freeIds);
    remaining.remove(0);
    lane.setProperty(Ids::availNodes, remaining, nullptr);
    // Appending the node is what notifies the listeners and queues the curve, through
    // nodeListChanged.
    lane.appendChild(Tree::makeNodeTree(nodeId, x, y, 0.5f), nullptr);
    return nodeId;
}

// Each property that changes calls nodeTreeChanged on its own. Moving a node in both x and y
// therefore queues two curves, the first still with the old y.
bool SequencerStateHandler::setLfoNode(const juce::Identifier& target, int phrase, int nodeId, float x, float y,
                                       float tension)
{
    const juce::ScopedLock producing(m_producerLock);
    auto node = Tree::findNode(lfoLane(target, phrase), nodeId);
    if (!node.isValid())
        return false;
    node.setProperty(Ids::nodePos, x, nullptr);
    node.setProperty(Ids::nodeVal, y, nullptr);
    node.setProperty(Ids::nodeCurveVal, tension, nullptr);
    return true;
}

// The id goes to the back of the free list, so it is reused last: with 3, 4 free, removing node 2
// leaves 3, 4, 2 and the next new node is 3.
bool SequencerStateHandler::removeLfoNode(const juce::Identifier& target, int phrase, int nodeId)
{
    const juce::ScopedLock producing(m_producerLock);
    auto lane = lfoLane(target, phrase);
    const auto node = Tree::findNode(lane, nodeId);
    if (!node.isValid())
        return false;
    juce::Array<juce::var> freeIds;
    if (const auto* existing = lane[Ids::availNodes].getArray())
        freeIds = *existing;
    freeIds.add(nodeId);
    lane.setProperty(Ids::availNodes, freeIds, nullptr);
    // The removal itself queues the shortened curve; the change to availNodes above sends nothing.
    lane.removeChild(node, nullptr);
    return true;
}

void SequencerStateHandler::copyLfoLane(int phrase, const juce::Identifier& target)
{
    const juce::ScopedLock producing(m_producerLock);
    // A deep copy, so later edits to the lane do not reach the clipboard. For an unknown target it
    // becomes invalid, and pasting then does nothing.
    if (isPhrase(phrase))
        m_lfoClipboard = lfoLane(target, phrase).createCopy();
}

void SequencerStateHandler::pasteLfoLane(int phrase, const juce::Identifier& target)
{
    const juce::ScopedLock producing(m_producerLock);
    if (!isPhrase(phrase) || !m_lfoClipboard.isValid())
        return;
    auto destination = lfoLane(target, phrase);
    if (!destination.isValid())
        return;
    // The copy below replaces the destination's properties, so its own phrase index and default
    // value are put into the clipboard first. With the source's index, later changes to this lane
    // would be queued for the wrong phrase.
    m_lfoClipboard.setProperty(Ids::phraseIndex, phrase, nullptr);
    m_lfoClipboard.setProperty(Ids::defNormVal, destination[Ids::defNormVal], nullptr);
    // The tree type is not copied, so the lane keeps its target. The nodes added here queue the
    // curve through nodeListChanged.
    destination.copyPropertiesAndChildrenFrom(m_lfoClipboard, nullptr);
    if (!m_listenersMuted)
        m_listeners.call([](Listener& listener) { listener.stateReloaded(); });
}

void SequencerStateHandler::resetLfoLane(int phrase, const juce::Identifier& target)
{
    const juce::ScopedLock producing(m_producerLock);
    if (!isPhrase(phrase))
        return;
    auto destination = lfoLane(target, phrase);
    if (!destination.isValid())
        return;
    // Built before anything is cleared: the default value is read from the lane in phrase 0, which
    // may be the very lane being reset.
    const auto fresh = Tree::makeLfoLaneTree(target, phrase, getLfoDefaultValue(target));
    // Nodes go while availNodes is still there, since without it nodeListChanged would not report
    // their removal.
    destination.removeAllChildren(nullptr);
    destination.removeAllProperties(nullptr);
    // Properties are copied before children, so availNodes is back when the nodes arrive, and the
    // last one queues the finished curve.
    destination.copyPropertiesAndChildrenFrom(fresh, nullptr);
    if (!m_listenersMuted)
        m_listeners.call([](Listener& listener) { listener.stateReloaded(); });
}

void SequencerStateHandler::pasteLane(int to, int lane)
{
    // Takes no lock itself; copyPhrase holds it. An invalid destination or an empty clipboard ends
    // the paste without a change.
    if (!isPhrase(to) || !isLane(lane) || !m_laneClipboard.isValid())
        return;
    auto destination = Tree::findKeyLane(phraseTree(to), lane);
    if (!destination.isValid())
        return;
    // The copy overwrites the destination's index, and stepTreeChanged reads the lane number from
    // it, so it must name the destination lane.
    m_laneClipboard.setProperty(Ids::index, lane, nullptr);
    destination.copyPropertiesAndChildrenFrom(m_laneClipboard, nullptr);
    // Replacing children reports no property changes: send every step.
    for (const auto& step : destination)
        if (step.hasType(Ids::sampleStepTree))
            stepTreeChanged(step);
    if (!m_listenersMuted)
        m_listeners.call([](Listener& listener) { listener.stateReloaded(); });
}

// Copies curves and key lanes one at a time through the clipboards, so whatever copyLfoLane had
// stored is replaced. Copying a phrase onto itself changes nothing.
void SequencerStateHandler::copyPhrase(int from, int to)
{
    const juce::ScopedLock producing(m_producerLock);
    if (from == to)
        return;
    for (const auto& target : m_lfoTargets)
    {
        if (isPhrase(from))
            m_lfoClipboard = lfoLane(target, from).createCopy();
        if (isPhrase(to) && m_lfoClipboard.isValid())
            pasteLfoLane(to, target);
    }
    // Each lane is pasted before the next is copied, because the clipboard holds one lane. The
    // lane's name is a property and travels with its steps.
    for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
    {
        if (isPhrase(from))
            m_laneClipboard = Tree::findKeyLane(phraseTree(from), lane).createCopy();
        pasteLane(to, lane);
    }
}
} // namespace Velmo::Plugin
