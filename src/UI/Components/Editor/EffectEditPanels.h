// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Components/Combos.h"
#include "UI/Components/Editor/BaseEditPanel.h"
#include "UI/Components/ParamAttachedLabel.h"
#include "UI/Components/Sliders.h"
#include "UI/Components/TwoValueSlider.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The panels of the three insert effects. Each binds every control to its effect's parameters;
// the page creates them as ("NOISE", "Noise"), ("REVERB", "Reverb") and ("DYNAMICS", "Dynamic").
namespace Velmo::UI::Components
{
// A thin line between two knobs of one group.
class SliderDivider : public juce::Component
{
public:
    SliderDivider() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override;
};

// Source, mode and level; threshold, release and tone when expanded. Level locks while the
// playing phrase modulates the noise.
class NoiseEditPanel : public BaseEditPanel
{
public:
    NoiseEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectName);
    ~NoiseEditPanel() override;

    VelmoCombo& getSource() { return *m_source; }
    VelmoRotarySlider2& getLevel() { return *m_level; }
    VelmoRotarySlider2& getThreshold() { return *m_threshold; }
    VelmoRotarySlider2& getRelease() { return *m_release; }
    VelmoRotarySlider2& getTone() { return *m_tone; }

private:
    // The fifteen sources do not fit the panel's height: their list opens on the editor's canvas.
    class SourceListLook : public Style::VelmoLnF
    {
    public:
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;
    };

    void layoutControls() override;

    SourceListLook m_sourceLook;
    VelmoCombo* m_source;
    juce::Label* m_sourceCaption;
    LabelWithPaths* m_envelopeCaption;
    VelmoRotarySlider2* m_level;
    VelmoRotarySlider2* m_threshold;
    VelmoRotarySlider2* m_release;
    VelmoRotarySlider2* m_tone;
};

// The transient shaper's attack and sustain and the mix; gate and compressor when expanded. Mix
// locks while the playing phrase modulates the dynamics.
class DynamicsEditPanel : public BaseEditPanel
{
public:
    DynamicsEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectName);

    VelmoRotarySlider2& getAttack() { return *m_attack; }
    VelmoRotarySlider2& getSustain() { return *m_sustain; }
    VelmoRotarySlider2& getMix() { return *m_mix; }
    VelmoHorizontalSlider& getGate() { return *m_gate; }
    VelmoRotarySlider2& getCompression() { return *m_compression; }
    VelmoRotarySlider2& getCompressorAttack() { return *m_compressorAttack; }
    VelmoRotarySlider2& getCompressorRelease() { return *m_compressorRelease; }

private:
    void layoutControls() override;

    LabelWithPaths* m_transientCaption;
    VelmoRotarySlider2* m_attack;
    VelmoRotarySlider2* m_sustain;
    VelmoRotarySlider2* m_mix;
    VelmoHorizontalSlider* m_gate;
    VelmoRotarySlider2* m_compression;
    SliderDivider* m_attackDivider;
    VelmoRotarySlider2* m_compressorAttack;
    SliderDivider* m_releaseDivider;
    VelmoRotarySlider2* m_compressorRelease;
};

// Mode, length, size and mix; the low and high cut, pre-delay and duck when expanded. Mix locks
// while the playing phrase modulates the reverb.
class ReverbEditPanel : public BaseEditPanel
{
public:
    ReverbEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectName);

    VelmoRotarySlider2& getLength() { return *m_length; }
    VelmoRotarySlider2& getSize() { return *m_size; }
    VelmoRotarySlider2& getMix() { return *m_mix; }
    VelmoTwoValueSlider2& getCut() { return *m_cut; }
    VelmoRotarySlider2& getPreDelay() { return *m_preDelay; }
    VelmoRotarySlider2& getDuck() { return *m_duck; }

private:
    void layoutControls() override;

    VelmoRotarySlider2* m_length;
    VelmoRotarySlider2* m_size;
    VelmoRotarySlider2* m_mix;
    VelmoTwoValueSlider2* m_cut;
    VelmoRotarySlider2* m_preDelay;
    VelmoRotarySlider2* m_duck;
};
} // namespace Velmo::UI::Components
