// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Style/FrameworkWindowsLnF.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Velmo::Plugin
{
class PluginAudioProcessor;

// The editor window. Until the editor's sections arrive it shows the instrument's name.
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int k_width = 1224;
    static constexpr int k_height = 800;

    explicit PluginEditor(PluginAudioProcessor& owner);
    ~PluginEditor() override;

    void paint(juce::Graphics& g) override;

private:
    PluginAudioProcessor& m_processor;
    Velmo::UI::Style::VelmoLnF m_lookAndFeel;
    // The default while the editor is open: the windows the framework makes around it read with
    // it, and plain fonts resolve to the program's face.
    Velmo::UI::Style::FrameworkWindowsLnF m_frameworkLook;
};
} // namespace Velmo::Plugin
