// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SequencerState/SequencerStateHandler.h"

#include <juce_core/juce_core.h>

#include <map>

namespace Velmo::Plugin
{
// The ready-made curve shapes of the modulation lanes, computed once, written into a lane through
// the state handler like any hand edit.
class ModPresetLibrary
{
public:
    using CurveNodes = Core::Sequencer::CurveNodes;

    explicit ModPresetLibrary(SequencerStateHandler& handler);

    // The nodes are checked and ordered; a name already present keeps its first shape.
    void addPreset(const juce::String& name, const CurveNodes& nodes);
    juce::StringArray getPresetNames() const;
    const CurveNodes* getPreset(const juce::String& name) const;

    // Replaces the curve of one lane of one phrase; an unknown name changes nothing.
    void applyPreset(int phrase, const juce::String& target, const juce::String& name);

private:
    void addBuiltInShapes();

    SequencerStateHandler& m_handler;
    std::map<juce::String, CurveNodes> m_presets;
};
} // namespace Velmo::Plugin
