// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Components/Editor/PhraseModulationLocks.h"
#include "UI/Components/Sliders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Layout
{
// The effects panel of the plain page: the three insert effects' mix and the global lo-cut and
// hi-cut at hand, each locked while the playing phrase modulates it. It draws nothing of its own,
// and its bottom strip, which the keyboard covers, lets clicks through to what lies below.
class FXPerformSection : public juce::Component
{
public:
    static constexpr int k_width = 564;
    static constexpr int k_height = 151;
    // The bottom strip that takes no clicks.
    static constexpr int k_clickThroughHeight = 30;

    enum Knob : int
    {
        Noise = 0,
        Dynamics,
        Reverb,
        LoCut,
        HiCut,
        NumKnobs
    };

    explicit FXPerformSection(Plugin::PluginAudioProcessor& processor);
    ~FXPerformSection() override;

    Components::VelmoRotarySlider2& getKnob(Knob knob) { return *m_knobs[static_cast<std::size_t>(knob)]; }
    const Components::PhraseModulationLocks& getLocks() const { return m_locks; }

    bool hitTest(int x, int y) override;
    void resized() override;

private:
    Plugin::PluginAudioProcessor& m_processor;
    std::array<std::unique_ptr<Components::VelmoRotarySlider2>, NumKnobs> m_knobs;
    Components::PhraseModulationLocks m_locks;
};
} // namespace Velmo::UI::Layout
