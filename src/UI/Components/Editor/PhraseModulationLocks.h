// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sequencer/Sequencer.h"
#include "Parameters/ParameterManager.h"
#include "Parameters/SequencerParamSet.h"
#include "Parameters/MessageThreadHandOff.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// Locks the controls of the targets the playing phrase modulates: each control is enabled unless
// a phrase plays whose switch for that target (NoiseModulation ... LoCutModulation) is on. Phrase
// starts and ends come through the sequencer's editor listeners; switch changes from any thread,
// the audio thread's replay too, are handed over.
//
// Threads: message thread; parameterChanged on any thread.
class PhraseModulationLocks : private Core::Sequencer::Sequencer::Listener, private ParameterManager::Listener
{
public:
    explicit PhraseModulationLocks(Plugin::PluginAudioProcessor& processor);
    ~PhraseModulationLocks() override;

    PhraseModulationLocks(const PhraseModulationLocks&) = delete;
    PhraseModulationLocks& operator=(const PhraseModulationLocks&) = delete;

    // Listens to that switch of all five phrases and applies the lock at once.
    void add(juce::Component& control, SequencerParamSet::Params target);
    // For what is no component of its own (a node of the range slider).
    void add(std::function<void(bool enabled)> setEnabled, SequencerParamSet::Params target);

    // The phrase the locks were last worked out for, -1 for none.
    int getPlayingPhrase() const { return m_playingPhrase; }
    // Re-reads the playing phrase and its switches.
    void update();

private:
    struct Lock
    {
        std::function<void(bool)> setEnabled;
        SequencerParamSet::Params target;
    };

    void patternStarted(int) override;
    void patternEnded(int) override;
    void parameterChanged(const juce::String& id, float value) override;
    void changed();
    void listenTo(SequencerParamSet::Params target);
    bool isLocked(SequencerParamSet::Params target) const;

    Plugin::PluginAudioProcessor& m_processor;
    ParameterManager& m_parameters;
    std::vector<Lock> m_locks;
    std::vector<juce::String> m_switchIds;
    int m_playingPhrase = -1;
    // Last, so that it goes first: no handed-over update runs on half-destroyed locks.
    MessageThreadHandOff m_handOff;
};
} // namespace Velmo::UI::Components
