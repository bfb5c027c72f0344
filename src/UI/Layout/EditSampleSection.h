// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sampler/SampleBankManager.h"
#include "Parameters/ParameterAttachments.h"
#include "Parameters/ParameterManager.h"
#include "Plugin/Processor/BankStateHandler.h"
#include "UI/Components/Buttons.h"
#include "UI/Components/Combos.h"
#include "Parameters/MessageThreadHandOff.h"
#include "UI/Components/Editor/SampleDisplayComponent.h"
#include "UI/Components/SegmentedSelectors.h"
#include "UI/Components/Sliders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Layout
{
// The top row of the edit page: every sample setting of the edited key, its waveform with the
// trim markers, and menus that copy one key's settings to another or one setting to all keys.
// The edited key is the state's "edit_ui_note_selected_val", which the key selector, the
// keyboard and (with Select via MIDI on) played notes write; the section rebuilds its controls
// and its display whenever the key changes or its sample has been assigned.
//
// Threads: message thread. Tree and assignment notices from other threads (a host's restore) are
// handed over and re-read there.
class EditSampleSection : public juce::Component,
                          public juce::ValueTree::Listener,
                          public juce::SettableTooltipClient,
                          public Plugin::BankStateHandler::Listener
{
public:
    static constexpr int k_width = 1208;
    static constexpr int k_height = 232;
    static constexpr int k_numKeys = 14;

    // Never stored: passed to the tree handler to re-read the edited key.
    static const juce::Identifier k_updateAllEditPanel;

    explicit EditSampleSection(Plugin::PluginAudioProcessor& processor);
    ~EditSampleSection() override;

    int getEditedKey() const { return m_editedKey; }
    int getNumRebuilds() const { return m_numRebuilds; }
    bool isRefreshPending() const { return m_handOff.isPending(); }

    Components::VelmoSelectorCombo& getKeySelector() { return m_keySelector; }
    Components::VelmoIconButton& getMidiSelectToggle() { return m_midiSelect; }
    Components::SampleDisplayComponent& getDisplay() { return *m_display; }
    Components::VelmoPlaybackCombo& getPlayback() { return *m_playback; }
    Components::VelmoPlaybackCombo& getSpeed() { return *m_speed; }
    Components::VelmoVerticalCombo& getDirection() { return *m_direction; }
    Components::VelmoIconButton2& getPendulum() { return *m_pendulum; }
    Components::VelmoIconButton2& getLoop() { return *m_loop; }
    Components::VelmoHorizontalCombo& getChoke() { return *m_choke; }
    Components::VelmoHorizontalCombo& getSnap() { return *m_snap; }
    Components::VelmoTextSlider2& getGrid() { return *m_grid; }
    Components::VelmoTextSlider2& getFade() { return *m_fade; }
    Components::VelmoRotarySlider2& getKnob(SampleParamSet::Parameter index);
    Components::VelmoTwoStateSwitch& getWarp() { return *m_warp; }
    // The control of that parameter, null for the trim, which the display's markers set.
    juce::Component* getControl(SampleParamSet::Parameter index) const;

    // What the right-click menus do.
    void copySettings();
    void pasteSettings();
    void copyToAllKeys(SampleParamSet::Parameter index);
    // The copy-to-all item's text for that control.
    juce::String copyToAllText(SampleParamSet::Parameter index) const;

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    void sampleForKeyChanged(int, int, int) override {}
    void sampleBindingAssignCompleted(int keyIndex, int bankId, int sampleId) override;

private:
    // Besides this flag, a completed assignment is posted as a flag of its key.
    static constexpr unsigned k_keyChanged = 1;

    void handOff(unsigned posted);
    int readEditedKey() const;
    bool readMidiSelect() const;
    void onKeySelected();
    void initParamAttachedControls();
    void retireControls();
    void applyLoopRule();
    void showMenu(juce::PopupMenu menu, juce::Point<int> screenPosition, std::function<void(int chosen)> onChosen);
    SampleParamSet::Parameter indexOfControl(const juce::Component* component) const;

    Plugin::PluginAudioProcessor& m_processor;
    ParameterManager& m_parameters;
    juce::ValueTree& m_state;
    int m_editedKey = 0;
    int m_numRebuilds = 0;

    Components::VelmoSelectorCombo m_keySelector{Components::VelmoSelectorCombo::SampleSelector};
    Components::VelmoIconButton m_midiSelect{15};
    juce::Label m_title{{}, "SAMPLE EDIT"};
    std::array<juce::Label, 7> m_captions;
    juce::ImageComponent m_playbackBackground;
    juce::ImageComponent m_speedBackground;

    std::unique_ptr<Components::VelmoPlaybackCombo> m_playback;
    std::unique_ptr<Components::VelmoPlaybackCombo> m_speed;
    std::unique_ptr<Components::VelmoVerticalCombo> m_direction;
    std::unique_ptr<Components::VelmoIconButton2> m_pendulum;
    std::unique_ptr<Components::VelmoIconButton2> m_loop;
    std::unique_ptr<Components::VelmoHorizontalCombo> m_choke;
    std::unique_ptr<Components::VelmoHorizontalCombo> m_snap;
    std::unique_ptr<Components::VelmoTextSlider2> m_grid;
    std::unique_ptr<Components::VelmoTextSlider2> m_fade;
    std::unique_ptr<Components::VelmoRotarySlider2> m_attack;
    std::unique_ptr<Components::VelmoRotarySlider2> m_release;
    std::unique_ptr<Components::VelmoRotarySlider2> m_pan;
    std::unique_ptr<Components::VelmoRotarySlider2> m_volume;
    std::unique_ptr<Components::VelmoTwoStateSwitch> m_warp;
    std::unique_ptr<Components::VelmoRotarySlider2> m_pitch;
    std::unique_ptr<Components::VelmoRotarySlider2> m_fine;
    std::unique_ptr<Components::VelmoRotarySlider2> m_formant;
    std::unique_ptr<Components::SampleDisplayComponent> m_display;
    // Shows Loop only while the edited key does not play one-shot, whoever changes its mode.
    std::unique_ptr<ParameterManagerAttachment> m_playbackFollower;

    // Each control with the parameter it was built on: the widgets do not all say.
    std::vector<std::pair<juce::Component*, SampleParamSet::Parameter>> m_controls;

    int m_copiedBankId = -1;
    int m_copiedSampleId = -1;
    int m_copiedKey = -1;

    // Last, so that it goes first: no handed-over refresh runs on a half-destroyed section.
    MessageThreadHandOff m_handOff;
};
} // namespace Velmo::UI::Layout
