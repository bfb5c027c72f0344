// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Components
{
// The single-line field a preset's name is typed into: no background of its own, a green outline
// and, while it is empty and unfocused, a grey hint of what goes there.
class PresetTextField : public juce::TextEditor
{
public:
    static constexpr const char* k_placeholder = "Enter a name for your preset";

    // Lets the panel behind show through and draws the green outline of an enabled field.
    class PresetTextFieldLnf : public juce::LookAndFeel_V4
    {
    public:
        void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    };

    PresetTextField();
    ~PresetTextField() override;

    void paintOverChildren(juce::Graphics&) override;

private:
    PresetTextFieldLnf m_lnf;
};
} // namespace Velmo::UI::Components
