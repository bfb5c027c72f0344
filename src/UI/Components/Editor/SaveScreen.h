// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Components/PopupPanel.h"
#include "UI/Components/PresetTextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The dialog that saves the current state as a new user preset under a typed name. It opens and
// closes with the preset bar's save toggle: closing itself, it switches the toggle off with
// notification, and the toggle's owner hides the dialog and whatever lies under it. A save that
// writes nothing keeps it open with the typed name and sounds the alert.
//
// Threads: message thread.
class SaveScreen : public juce::Component, public juce::TextEditor::Listener
{
public:
    static constexpr int k_width = 385;
    static constexpr int k_height = 217;
    static const juce::Identifier k_lastSavedName;

    SaveScreen(Plugin::PluginAudioProcessor& processor, juce::ToggleButton& saveToggle);
    ~SaveScreen() override;

    juce::Label& getTitle() { return m_title; }
    PresetTextField& getNameField() { return m_name; }
    CancelButton& getCancelButton() { return m_cancel; }
    SaveButton& getSaveButton() { return m_save; }

    void visibilityChanged() override;
    void paint(juce::Graphics&) override;
    void resized() override;

    void textEditorReturnKeyPressed(juce::TextEditor&) override;

private:
    void cancel();
    void save();
    void close();
    void rememberSavedName(const juce::String& name);

    Plugin::PluginAudioProcessor& m_processor;
    juce::Label m_title;
    PresetTextField m_name;
    CancelButton m_cancel;
    SaveButton m_save;
    juce::Image m_background;
    juce::ToggleButton& m_saveToggle;
};
} // namespace Velmo::UI::Components
