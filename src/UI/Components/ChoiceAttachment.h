// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterAttachments.h"
#include "Parameters/ParameterManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Components
{
// Keeps a chooser and a parameter in step both ways, item i standing for the parameter's i-th
// value: a selection reaches the host as one complete gesture, and a change made anywhere (a host's
// automation on the audio thread, a restore) reaches the box on the message thread, through the
// parameter manager's attachment, which hands it over without allocating.
//
// Threads: message thread.
class ChoiceAttachment : private juce::ComboBox::Listener
{
public:
    ChoiceAttachment(ParameterManager& manager, const juce::String& paramId, juce::ComboBox& box);
    ~ChoiceAttachment() override;

    ChoiceAttachment(const ChoiceAttachment&) = delete;
    ChoiceAttachment& operator=(const ChoiceAttachment&) = delete;

private:
    void comboBoxChanged(juce::ComboBox*) override;
    void show(float plainValue);

    ParameterManager& m_manager;
    juce::String m_paramId;
    juce::RangedAudioParameter& m_parameter;
    juce::ComboBox& m_box;
    bool m_showing = false;
    ParameterManagerAttachment m_follower;
};
} // namespace Velmo::UI::Components
