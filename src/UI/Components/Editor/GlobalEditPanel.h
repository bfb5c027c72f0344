// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Components/Editor/PhraseModulationLocks.h"
#include "UI/Components/Sliders.h"
#include "UI/Components/TwoValueSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The last panel of the effect page, never dragged, expanded or bypassed: the global filter's
// lo and hi cut, tone, dry and wet, and the four macros. The filter's nodes lock while the playing
// phrase modulates the lo-cut or the hi-cut.
//
// Threads: message thread.
class GlobalEditPanel : public juce::Component
{
public:
    static constexpr int k_numKnobs = 3;
    static constexpr int k_numMacros = 4;

    GlobalEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title);
    ~GlobalEditPanel() override;

    juce::Label& getTitle() { return m_title; }
    VelmoTwoValueSlider2& getFilter() { return m_filter; }
    // 0 Tone, 1 Dry, 2 Wet.
    VelmoRotarySlider2& getKnob(int index) { return *m_knobs[static_cast<size_t>(index)]; }
    VelmoIconSlider& getMacro(int index) { return *m_macros[static_cast<size_t>(index)]; }
    bool isLowerNodeEnabled() const { return m_lowerEnabled; }
    bool isUpperNodeEnabled() const { return m_upperEnabled; }

    void resized() override;

private:
    Plugin::PluginAudioProcessor& m_processor;
    juce::Label m_title;
    VelmoTwoValueSlider2 m_filter;
    std::array<std::unique_ptr<VelmoRotarySlider2>, k_numKnobs> m_knobs;
    std::array<std::unique_ptr<VelmoIconSlider>, k_numMacros> m_macros;
    std::array<std::unique_ptr<SliderAttachment>, k_numMacros> m_macroAttachments;
    bool m_lowerEnabled = true;
    bool m_upperEnabled = true;
    PhraseModulationLocks m_locks;
};
} // namespace Velmo::UI::Components
