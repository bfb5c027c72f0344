// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <optional>

namespace Velmo::UI::Components
{
// Names one parameter; shows its value while hovered and takes a typed value on a double-click.
class ParamAttachedLabel : public juce::Label,
                           public juce::AudioProcessorValueTreeState::Listener,
                           private juce::AsyncUpdater,
                           private juce::Timer
{
public:
    // The editor has no frame.
    class LabelLnf : public juce::LookAndFeel_V4
    {
    public:
        void drawTextEditorOutline(juce::Graphics&, int, int, juce::TextEditor&) override {}
    };

    ParamAttachedLabel(ParameterManager& manager, const juce::String& paramId, int textJustification,
                       const juce::String& displayName = {});
    ~ParamAttachedLabel() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    // For owners that show or hide the value themselves.
    void showValueText();
    void showName();

    const juce::String& getDisplayName() const { return m_displayName; }

    // Any thread, the audio thread too: takes no lock and allocates nothing.
    void parameterChanged(const juce::String& parameterID, float newValue) override;

    // The plain value a typed text stands for, or nothing when the text names no value of the
    // parameter: no number for a numeric one, no choice name, no on/off word for a switch.
    static std::optional<float> valueForTypedText(const juce::RangedAudioParameter& parameter,
                                                  const juce::String& text);

protected:
    juce::TextEditor* createEditorComponent() override;
    void editorAboutToBeHidden(juce::TextEditor*) override;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    ParameterManager& m_manager;
    juce::String m_paramId;
    juce::String m_displayName;
    std::atomic<bool> m_hovered{false};
    // Set by changes on other threads, read by the timer that runs while hovered: posting a
    // message from there could allocate on the audio thread.
    std::atomic<bool> m_changedElsewhere{false};
    LabelLnf m_lnf;
};

// A centred caption over two controls, with a thin bracket under it spanning the width.
class LabelWithPaths : public juce::Label
{
public:
    explicit LabelWithPaths(const juce::String& text);

    void paint(juce::Graphics&) override;
    void resized() override {}
};
} // namespace Velmo::UI::Components
