// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sequencer/Curve.h"
#include "Core/Sequencer/Step.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>

namespace Velmo::Plugin::SequencerStateTree
{
// Tree types and property names, spelled as saved states and presets hold them.
namespace Ids
{
inline const juce::Identifier sampleStepTree{"sample_step_tree"};
inline const juce::Identifier keyLaneTree{" key_lane_tree"};
inline const juce::Identifier phraseIndex{"phrase_index"};
inline const juce::Identifier nodePos{"node_pos"};
inline const juce::Identifier nodeVal{"node_val"};
inline const juce::Identifier nodeCurveVal{"node_curve_val"};
inline const juce::Identifier availNodes{"avail_nodes"};
inline const juce::Identifier defNormVal{"def_norm_val"};
inline const juce::Identifier index{"index"};
inline const juce::Identifier enabled{"enabled"};
inline const juce::Identifier laneName{"lane_name"};
inline const juce::Identifier held{"held"};
inline const juce::Identifier probability{"probability"};
inline const juce::Identifier velocity{"velocity"};
inline const juce::Identifier pitchCents{"pitch_cents"};
inline const juce::Identifier attack{"attack"};
inline const juce::Identifier release{"release"};
inline const juce::Identifier timing{"timing"};
inline const juce::Identifier perform{"perform"};
} // namespace Ids

constexpr int k_numNodeIds = Core::Sequencer::k_numCurveNodes;

using StepProperty = Core::Sequencer::StepProperty;
constexpr int k_numStepProperties = static_cast<int>(StepProperty::Perform) + 1;

// The step property a number from the editor or a stored state stands for; none outside 0..8.
constexpr std::optional<StepProperty> stepPropertyFromNumber(int number)
{
    if (number < 0 || number >= k_numStepProperties)
        return std::nullopt;
    return static_cast<StepProperty>(number);
}

// The nine step properties in their numbered order (enabled, held, ... perform).
const std::array<juce::Identifier, k_numStepProperties>& stepPropertyIds();
const juce::Identifier& stepPropertyId(StepProperty property);

juce::Identifier phraseTreeType(int phrase);
juce::String defaultLaneName(int lane);

juce::ValueTree makeStepTree(int step, const Core::Sequencer::Step& record = {});
juce::ValueTree makeKeyLaneTree(int lane);
juce::ValueTree makeLfoLaneTree(const juce::Identifier& target, int phrase, float defaultValue);
juce::ValueTree makeNodeTree(int nodeId, float x, float y, float tension);

// Lookups by type or "index" property, never by position; invalid trees when missing.
juce::ValueTree findPhrase(const juce::ValueTree& state, int phrase);
juce::ValueTree findKeyLane(const juce::ValueTree& phraseTree, int lane);
juce::ValueTree findStep(const juce::ValueTree& laneTree, int step);
juce::ValueTree findLfoLane(const juce::ValueTree& phraseTree, const juce::Identifier& target);
juce::ValueTree findNode(const juce::ValueTree& lfoLaneTree, int nodeId);

// A missing step tree gives the default step; missing properties give false or 0.
Core::Sequencer::Step stepFromTree(const juce::ValueTree& stepTree);
void writeStepToTree(juce::ValueTree& stepTree, const Core::Sequencer::Step& record);

// The 64 nodes of a modulation lane, checked and ordered as the modulation lanes expect them.
Core::Sequencer::CurveNodes curveFromLfoLane(const juce::ValueTree& lfoLaneTree);
} // namespace Velmo::Plugin::SequencerStateTree
