// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SequencerState/SequencerStateHandler.h"

#include <gtest/gtest.h>

namespace Velmo::Plugin::Testing
{
inline const Core::Sequencer::Pattern::LaneNotes k_laneNotes = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71};

// The seven modulation targets with the levels the processor gives them.
inline const std::pair<juce::Identifier, float> k_targets[] = {
    {Constants::LFO_CRUSH, 0.0f}, {Constants::LFO_PITCH, 0.5f},  {Constants::LFO_DYN, 0.0f},
    {Constants::LFO_VOL, 1.0f},   {Constants::LFO_REVERB, 0.0f}, {Constants::LFO_HICUT, 1.0f},
    {Constants::LFO_LOCUT, 0.0f}};

// A state tree, a sequencer and the handler between them, set up as the processor does.
struct StateRig
{
    StateRig()
    {
        for (const auto& [id, level] : k_targets)
        {
            sequencer.addLfo(id);
            handler.registerLfoLane(id, level);
        }
        handler.refreshAll();
        handler.processPendingMessages();
    }

    // The engine holds exactly what the tree says.
    void expectEngineEqualsTree()
    {
        for (int phrase = 0; phrase < 5; ++phrase)
        {
            for (int lane = 0; lane < 14; ++lane)
                for (int step = 0; step < 32; ++step)
                    ASSERT_EQ(sequencer.getPattern(phrase).getLane(lane).getStep(step),
                              Core::Sequencer::sanitiseStep(handler.getStep(phrase, lane, step)))
                        << phrase << " " << lane << " " << step;
            for (const auto& [id, level] : k_targets)
            {
                const auto lane = SequencerStateTree::findLfoLane(SequencerStateTree::findPhrase(state, phrase), id);
                ASSERT_EQ(sequencer.getPattern(phrase).getLfo(id).getNodes(),
                          SequencerStateTree::curveFromLfoLane(lane))
                    << phrase << " " << id.toString();
            }
        }
    }

    juce::ValueTree state{"velmo_state_palette_object"};
    Core::Sequencer::Sequencer sequencer{k_laneNotes};
    SequencerStateHandler handler{state, &sequencer};
};
} // namespace Velmo::Plugin::Testing
