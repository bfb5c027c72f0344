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
// writes nothing keeps it open with the typed name, sounds the alert and says so in the editor's
// line.
//
// The field holds only what the preset's file name will be: characters a file name cannot hold
// are left out as they are typed or pasted, and the name stops at the longest a file name takes,
// each time with a word in the editor's line (as a file manager refuses such keys). What the
// rule changes beyond that (a leading dot, a name of dots and blanks) shows in the field at Save,
// which then waits for a second Save; the name saved is the one in the field, and so is the one
// remembered.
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

    // The longest name the saving rule keeps.
    static int maxNameLength();
    // Whether the saving rule keeps the character inside a name.
    static bool isKeptInName(juce::juce_wchar character);

private:
    // Lets through what the saving rule keeps, and has the rest reported.
    class NameFilter : public juce::TextEditor::InputFilter
    {
    public:
        explicit NameFilter(SaveScreen& owner) : m_owner(owner) {}
        juce::String filterNewText(juce::TextEditor&, const juce::String& newInput) override;

    private:
        SaveScreen& m_owner;
    };

    void cancel();
    void save();
    void close();
    void rememberSavedName(const juce::String& name);
    // A word in the editor's line, where an editor shows one.
    void tell(const juce::String& what, const juce::String& why);

    Plugin::PluginAudioProcessor& m_processor;
    juce::Label m_title;
    PresetTextField m_name;
    CancelButton m_cancel;
    SaveButton m_save;
    juce::Image m_background;
    juce::ToggleButton& m_saveToggle;
    NameFilter m_nameFilter{*this};
};
} // namespace Velmo::UI::Components
