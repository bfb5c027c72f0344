// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Components/Combos.h"
#include "UI/Components/Editor/SampleInfoOpener.h"
#include "UI/Components/PopupPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The "Sample Info" dialog: the tempo, level and key of a user-bank sample, set before it joins
// the bank or edited later. One request is open at a time; it ends with Save (the properties) or
// Cancel (none), and a new request cancels the one still open.
//
// Threads: message thread.
class EditSampleScreen : public juce::Component, public juce::TextEditor::Listener
{
public:
    using Properties = SampleInfoOpener::Properties;
    using Completion = SampleInfoOpener::Completion;

    static constexpr int k_width = 418;
    static constexpr int k_height = 257;
    static constexpr int k_noKeyId = 1;

    // A value field: a vertical drag moves it, a double-click types it, Alt-click resets it.
    class TextSlider : public juce::Slider, public juce::Label::Listener
    {
    public:
        explicit TextSlider(bool isLevel);
        ~TextSlider() override;

        bool isLevel() const { return m_isLevel; }
        juce::Label& getValueLabel() { return m_label; }
        // The value with one decimal and its unit, as the field shows it.
        juce::String valueText() const;

        void mouseDown(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;
        void resized() override;

        void labelTextChanged(juce::Label*) override {}
        void editorShown(juce::Label*, juce::TextEditor&) override;
        void editorHidden(juce::Label*, juce::TextEditor&) override;

        // The typed text as a value: only text that holds a finite number, clamped to the range.
        std::optional<double> parse(const juce::String& text) const;

    private:
        bool m_isLevel;
        juce::Font m_font;
        juce::Label m_label;
    };

    explicit EditSampleScreen(Plugin::PluginAudioProcessor& processor);
    ~EditSampleScreen() override;

    // Fills the fields from the sample's stored properties (or the defaults) and keeps the
    // completion; sampleId -1 keeps the fields and the title as they are.
    void showForSample(int sampleId, Completion onDone);
    bool hasOpenRequest() const { return static_cast<bool>(m_completion); }

    juce::Label& getTitle() { return m_title; }
    TextSlider& getTempoField() { return m_tempo; }
    TextSlider& getLevelField() { return m_level; }
    SampleInfoCombo& getNoteChooser() { return m_note; }
    SampleInfoCombo& getScaleChooser() { return m_scale; }
    CancelButton& getCancelButton() { return m_cancel; }
    SaveButton& getSaveButton() { return m_save; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void cancel();
    void trySave();
    void finish(bool ok, Properties record);
    void fillFields(int sampleId);

    Plugin::PluginAudioProcessor& m_processor;
    juce::Label m_title{{}, "Sample Info"};
    juce::Label m_tempoCaption{{}, "BPM / Level"};
    juce::Label m_keyCaption{{}, "Sample Key"};
    TextSlider m_tempo{false};
    TextSlider m_level{true};
    SampleInfoCombo m_note{"Note", false};
    SampleInfoCombo m_scale{"Tonality", true};
    juce::ImageComponent m_noteBackground;
    juce::ImageComponent m_scaleBackground;
    CancelButton m_cancel;
    SaveButton m_save;
    juce::Image m_background;
    Completion m_completion;
};
} // namespace Velmo::UI::Components
