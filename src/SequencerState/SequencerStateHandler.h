// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sequencer/Sequencer.h"
#include "SequencerState/SequencerEditQueue.h"
#include "SequencerState/SequencerStateTree.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace Velmo::Plugin
{
// Keeps the steps, lane names and curves of the five phrases in the plug-in state tree, the one
// source of truth, and mirrors every change into the running sequencer through a queue that the
// audio thread drains at the start of each block.
//
// Threads: construction, registerLfoLane and refreshAll on the message thread before audio
// starts. Every other call, and every change of the tree, comes from one producing thread at a
// time: the message thread for the editor, or the thread that restores a state. The tree
// callbacks, the listener list and m_listenersMuted live on that producing side. The audio thread
// calls processPendingMessages only; it reads the queue and, by index, m_targetIds (filled before
// audio starts), and never touches the tree.
//
// Locks: every producing call holds the producer lock, and so does the processor for the whole of
// a restore that replaces the tree, so that an edit and a restore never change the tree at once.
// The audio side takes no lock and never waits for the producing side, which hands everything
// over through the edit queue.
class SequencerStateHandler : private juce::ValueTree::Listener, private SequencerEditQueue::Consumer
{
public:
    using Step = Core::Sequencer::Step;
    using StepProperty = Core::Sequencer::StepProperty;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void stepChanged(int /*phrase*/, int /*lane*/, int /*step*/, const Step& /*record*/) {}
        virtual void lfoNodeChanged(juce::String /*target*/, int /*phrase*/, int /*nodeId*/, float /*x*/, float /*y*/,
                                    float /*tension*/)
        {
        }
        virtual void lfoNodeAdded(juce::String /*target*/, int /*phrase*/, int /*nodeId*/, float /*x*/, float /*y*/,
                                  float /*tension*/)
        {
        }
        virtual void lfoNodeRemoved(juce::String /*target*/, int /*phrase*/, int /*nodeId*/) {}
        virtual void laneNameChanged(int /*phrase*/, int /*lane*/, const juce::String& /*name*/) {}
        virtual void stateReloaded() {}
    };

    SequencerStateHandler(juce::ValueTree& state, Core::Sequencer::Sequencer* sequencer);
    ~SequencerStateHandler() override;

    SequencerStateHandler(const SequencerStateHandler&) = delete;
    SequencerStateHandler& operator=(const SequencerStateHandler&) = delete;

    void registerLfoLane(const juce::Identifier& target, float defaultValue);
    void refreshAll();
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Held around anything else that changes the tree from a producing thread (a restore).
    const juce::CriticalSection& getProducerLock() const noexcept { return m_producerLock; }

    // Audio thread, at the start of every block.
    void processPendingMessages() noexcept;

    Step getStep(int phrase, int lane, int step) const;
    float getStepValue(int phrase, int lane, int step, int property) const;
    juce::String getStepValueText(int phrase, int lane, int step, int property) const;
    void setStep(int phrase, int lane, int step, const Step& record);
    void setStepBool(int phrase, int lane, int property, int step, bool value);
    void setStepFloat(int phrase, int lane, int property, int step, float value);
    void setStepInt(int phrase, int lane, int property, int step, int value);
    void resetStepProperty(int phrase, int lane, int step, int property);
    void resetPhrase(int phrase);

    juce::String getLaneName(int phrase, int lane) const;
    void setLaneName(int phrase, int lane, const juce::String& name);

    float getLfoDefaultValue(const juce::Identifier& target);
    std::vector<int> getLfoNodeIndices(const juce::Identifier& target, int phrase);
    bool getLfoNode(const juce::Identifier& target, int phrase, int nodeId, float& x, float& y, float& tension);
    int addLfoNode(const juce::Identifier& target, int phrase, float x, float y);
    bool setLfoNode(const juce::Identifier& target, int phrase, int nodeId, float x, float y, float tension);
    bool removeLfoNode(const juce::Identifier& target, int phrase, int nodeId);
    void copyLfoLane(int phrase, const juce::Identifier& target);
    void pasteLfoLane(int phrase, const juce::Identifier& target);
    void resetLfoLane(int phrase, const juce::Identifier& target);
    void copyPhrase(int from, int to);

    const juce::Array<juce::Identifier>& getLfoTargets() const { return m_lfoTargets; }
    int getNumQueuedMessages() const { return m_queue.getNumQueued(); }

private:
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

    void applyStep(int phrase, int lane, int step, const Step& record) noexcept override;
    void applyCurve(int phrase, int target, const Core::Sequencer::CurveNodes& nodes) noexcept override;
    void applySnapshot(const SequencerEditQueue::Snapshot& snapshot, int numTargets) noexcept override;

    // Property numbers from the editor are checked once, in the public calls, and go on as these.
    static float stepValue(const Step& record, StepProperty property);
    void writeStepProperty(int phrase, int lane, int step, StepProperty property, const juce::var& value);
    // The step's properties written by write go to the audio thread as one record, so that a block
    // taken between two of them plays the old step or the new one, never a mix.
    template <typename Write>
    void writeWholeStep(const juce::ValueTree& tree, Write write);
    void resetStepProperty(int phrase, int lane, int step, StepProperty property);

    juce::ValueTree phraseTree(int phrase);
    juce::ValueTree phraseTree(int phrase) const;
    juce::ValueTree stepTree(int phrase, int lane, int step) const;
    juce::ValueTree lfoLane(const juce::Identifier& target, int phrase);

    void stepTreeChanged(const juce::ValueTree& stepTree);
    void nodeTreeChanged(const juce::ValueTree& nodeTree);
    void pasteLane(int to, int lane);
    void nodeListChanged(const juce::ValueTree& parent, const juce::ValueTree& child, bool added);
    void queueStep(int phrase, int lane, int step, const Step& record);
    void queueCurve(int phrase, const juce::ValueTree& lfoLaneTree);
    void queueCurve(int phrase, int target, const Core::Sequencer::CurveNodes& nodes);
    template <typename WriteToSnapshot, typename Push>
    void queue(WriteToSnapshot writeToSnapshot, Push push);
    void fillSnapshot(SequencerEditQueue::Snapshot& snapshot);
    Core::Sequencer::CurveNodes freshCurve(int target) const;
    int targetIndex(const juce::Identifier& target) const;

    juce::ValueTree& m_state;
    Core::Sequencer::Sequencer* m_sequencer;
    juce::ValueTree m_lfoClipboard;
    juce::ValueTree m_laneClipboard;
    juce::Array<juce::Identifier> m_lfoTargets;
    // The audio thread reads targets by index from here, never from the array above.
    std::array<juce::Identifier, SequencerEditQueue::k_maxTargets> m_targetIds;
    std::array<float, SequencerEditQueue::k_maxTargets> m_targetDefaults{};
    bool m_listenersMuted = false;
    // The step tree whose record is being written whole, and whether the write changed it.
    juce::ValueTree m_wholeStep;
    bool m_wholeStepChanged = false;
    juce::ListenerList<Listener> m_listeners;
    juce::CriticalSection m_producerLock;
    SequencerEditQueue m_queue;
};
} // namespace Velmo::Plugin
