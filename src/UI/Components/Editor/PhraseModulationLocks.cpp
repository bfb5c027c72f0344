// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/PhraseModulationLocks.h"

#include "Plugin/Processor/PluginProcessor.h"

#include <algorithm>

namespace Velmo::UI::Components
{
// Keeps a list of setters, each tied to a modulation target, and disables them while the playing
// phrase has that target's switch on. Phrase starts, phrase ends and switch changes all go through
// changed, which runs update on the message thread, directly or by way of the hand-off. update
// re-reads the state, so the callbacks' arguments are ignored.
PhraseModulationLocks::PhraseModulationLocks(Plugin::PluginAudioProcessor& processor)
    : m_processor(processor), m_parameters(processor.getParameterManager()), m_handOff([this](unsigned) { update(); })
{
    m_processor.getSequencer().addEditorListener(this);
}

PhraseModulationLocks::~PhraseModulationLocks()
{
    m_processor.getSequencer().removeEditorListener(this);
    for (const auto& id : m_switchIds)
        m_parameters.removeListener(id, this);
}

void PhraseModulationLocks::add(juce::Component& control, SequencerParamSet::Params target)
{
    // Turns null when the control is deleted, so the entry left in m_locks then does nothing.
    juce::Component::SafePointer<juce::Component> safe(&control);
    add(
        [safe](bool enabled)
        {
            if (safe != nullptr)
                safe->setEnabled(enabled);
        },
        target);
}

void PhraseModulationLocks::add(std::function<void(bool enabled)> setEnabled, SequencerParamSet::Params target)
{
    // Has to come before the push: listenTo takes a target already in m_locks as registered and
    // would add no listeners for it.
    listenTo(target);
    m_locks.push_back({std::move(setEnabled), target});
    update();
}

void PhraseModulationLocks::listenTo(SequencerParamSet::Params target)
{
    const bool heard =
        std::any_of(m_locks.begin(), m_locks.end(), [target](const Lock& l) { return l.target == target; });
    if (heard)
        return;
    for (int phrase = 0; phrase < Plugin::PluginAudioProcessor::k_numPhrases; ++phrase)
    {
        const auto& id = m_processor.getParamSet(phrase).getParam(target).id;
        m_parameters.addListener(id, this);
        m_switchIds.push_back(id);
    }
}

bool PhraseModulationLocks::isLocked(SequencerParamSet::Params target) const
{
    if (m_playingPhrase < 0 || m_playingPhrase >= Plugin::PluginAudioProcessor::k_numPhrases)
        return false;
    return m_parameters.getRawValue(m_processor.getParamSet(m_playingPhrase).getParam(target).id) > 0.5f;
}

void PhraseModulationLocks::update()
{
    // Stored first because isLocked reads it. An index outside the phrases, such as -1, locks
    // nothing, so the loop enables every control.
    m_playingPhrase = m_processor.getSequencer().getActivePatternIndex();
    for (const auto& lock : m_locks)
        lock.setEnabled(!isLocked(lock.target));
}

void PhraseModulationLocks::patternStarted(int)
{
    changed();
}

void PhraseModulationLocks::patternEnded(int)
{
    changed();
}

void PhraseModulationLocks::parameterChanged(const juce::String&, float)
{
    changed();
}

void PhraseModulationLocks::changed()
{
    if (MessageThreadHandOff::onMessageThread())
        update();
    else
        m_handOff.post(1);
}
} // namespace Velmo::UI::Components
