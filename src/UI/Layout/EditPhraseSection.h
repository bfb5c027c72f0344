// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"
#include "SequencerState/SequencerStateHandler.h"
#include "UI/Components/Buttons.h"
#include "UI/Components/Combos.h"
#include "UI/Components/Editor/LfoDisplayComponent.h"
#include "Parameters/MessageThreadHandOff.h"
#include "UI/Components/Editor/SequencerDisplayComponent.h"
#include "UI/Components/ModeButtons.h"
#include "UI/Components/SegmentedSelectors.h"
#include "UI/Components/Sliders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Layout
{
// The phrase editor of the edit page. SEQUENCER edits the steps of one lane of the selected phrase
// one step property at a time, with the lane's timing; its fullscreen view shows all fourteen
// lanes. MODULATION edits the phrase's modulation curves. The controls both share set the phrase's
// timing, retrigger, latch and direction. The section follows and writes the editor's selection
// in the state tree, so the keyboard, the sample editor and the phrase editor stay together.
//
// It owns no sequencer data: controls are bound to the phrase's parameters, and steps, lane names
// and curves go through the sequencer state handler.
//
// Threads: message thread. Tree, parameter and state-handler notifications from other threads (a
// host's restore, the audio thread's replay of parameter changes) are handed over and re-read in
// full there; none touches a component where it arrives.
class EditPhraseSection : public juce::Component,
                          public juce::ValueTree::Listener,
                          public ParameterManager::Listener,
                          public juce::SettableTooltipClient,
                          private juce::Timer,
                          public Plugin::SequencerStateHandler::Listener,
                          public Components::EditModeSelector
{
public:
    static constexpr int k_width = 1208;
    static constexpr int k_height = 232;
    static constexpr int k_fullscreenHeight = 645;
    static constexpr int k_numModes = 8;
    static constexpr int k_numTargets = 7;
    static constexpr int k_numLanes = 14;
    static constexpr int k_rowRepaintMs = 30;

    // Never stored: passed to the tree handler to re-read every selection.
    static const juce::Identifier k_updateAllPhrasePanel;

    // One lane of the fullscreen view.
    struct LaneRow
    {
        std::unique_ptr<Components::SequencerDisplayComponent> display;
        std::unique_ptr<Components::VelmoLaneButton> laneButton;
        std::unique_ptr<Components::VelmoTextSlider2> steps;
        std::unique_ptr<Components::VelmoTextSlider2> rate;
        std::unique_ptr<Components::VelmoTextSlider2> swing;
        std::unique_ptr<Components::VelmoSelectorCombo> swingType;
        std::unique_ptr<Components::VelmoIconButton2> globalLock;
        std::unique_ptr<Components::VelmoSquaredButton> solo;
        std::unique_ptr<Components::VelmoSquaredButton> mute;
        std::unique_ptr<Components::VelmoSquaredButton> randomise;
        std::unique_ptr<juce::ImageButton> bin;
    };

    // The curve display's flag (false on the edit page).
    EditPhraseSection(Plugin::PluginAudioProcessor& processor, bool compactCurves);
    ~EditPhraseSection() override;

    bool isFullscreen() const { return m_fullscreen; }
    void clickFullscreenButton();
    // Called with the new state whenever the fullscreen view opens or closes.
    std::function<void(bool)> onFullscreenChanged;

    void setEditMode(int modeIndex) override;

    // What the section shows now.
    int getSelectedPhrase() const { return m_phrase; }
    int getSelectedLane() const { return m_lane; }
    bool isSequencerTab() const { return m_sequencerTab; }
    int getEditMode() const { return m_editMode; }
    int getModulationTarget() const { return m_targetIndex; }
    static const juce::Identifier& getModulationTargetId(int index);
    int getNumRefreshes() const { return m_numRefreshes; }
    bool isRefreshPending() const { return m_handOff.isPending(); }

    juce::Label& getTabLabel(bool sequencer) { return sequencer ? m_sequencerLabel : m_modulationLabel; }
    Components::VelmoSelectorCombo& getPatternCombo() { return m_patternCombo; }
    Components::VelmoSelectorCombo& getLaneCombo() { return m_laneCombo; }
    Components::VelmoSelectorCombo& getPresetCombo() { return m_presetCombo; }
    Components::VelmoFullscreenButton& getFullscreenButton() { return m_fullscreenButton; }
    Components::SequencerDisplayComponent& getStepDisplay() { return m_stepDisplay; }
    Components::LfoDisplayComponent& getCurveDisplay() { return m_curveDisplay; }
    Components::VelmoThreeStateButton* getModeButton(int mode) const;
    Components::VelmoThreeStateButton* getTargetButton(int target) const;
    juce::ImageButton* getBinButton() const { return m_bin.get(); }
    Components::VelmoSquaredButton* getRandomiseButton() const { return m_randomise.get(); }
    Components::VelmoSquaredButton* getCopyButton() const { return m_copy.get(); }
    Components::VelmoSquaredButton* getPasteButton() const { return m_paste.get(); }
    Components::VelmoIconButton2* getLinkButton() const { return m_link.get(); }
    Components::VelmoIconButton2* getLaneLockButton() const { return m_laneLock.get(); }
    Components::VelmoSquaredButton* getSoloButton() const { return m_solo.get(); }
    Components::VelmoSquaredButton* getMuteButton() const { return m_mute.get(); }
    Components::VelmoStepCombo* getStepCounter() const { return m_stepCounter.get(); }
    // Steps, Rate, Swing, Swing Type of the phrase, of the selected lane, of the current target.
    std::array<juce::Component*, 4> getPhraseTimingControls() const;
    std::array<juce::Component*, 4> getLaneTimingControls() const;
    std::array<juce::Component*, 4> getModulationTimingControls() const;
    const LaneRow& getRow(int lane) const { return m_rows[static_cast<std::size_t>(lane)]; }
    juce::Rectangle<int> getHighlightBounds() const { return m_highlightBounds; }

    // What "Clear Pattern" does: every step and curve of the phrase and its 150 parameters back
    // to their defaults, each parameter one gesture.
    static void clearPattern(Plugin::PluginAudioProcessor& processor, int phrase);

    // The lane's steps, the property of the current mode, drawn at random.
    void randomiseLane(int lane);
    void setRandomSeed(juce::int64 seed);

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    void parameterChanged(const juce::String& id, float value) override;
    void stepChanged(int phrase, int lane, int step, const Plugin::SequencerStateHandler::Step&) override;
    void laneNameChanged(int phrase, int lane, const juce::String& name) override;
    void stateReloaded() override;

    // The fullscreen rows' repaint while the view is open; public so that a test steps it.
    void timerCallback() override;

private:
    enum HandOffFlags : unsigned
    {
        k_selectionChanged = 1,
        k_parametersChanged = 2,
        k_namesChanged = 4
    };

    // Selection
    void handOff(unsigned posted);
    int readPhrase() const;
    int readLane() const;
    int readEditKey() const;
    bool readEditLock() const;
    void onPatternChosen();
    void chooseLane(int lane);
    void setSelectedPattern(int phrase);
    void setSelectedLane(int lane);
    void selectLane(int lane);
    void listenToLaneLocks(bool listen);
    void refreshLaneNames();

    // Controls
    void initParamAttachedControls();
    void createSharedControls();
    void deleteTabControls();
    void createSequencerControls();
    void createLaneControls();
    void createLaneRows();
    void createLaneRow(int lane);
    void createModulationControls();
    void setVisibilities();
    void refreshParameters();
    void resetTimingControls();
    void resetLaneRowTiming(int lane, bool locked);
    void resetModulationTimingControls(bool targetChanged);
    void removeModulationListeners();
    void copyPhraseTimingToLane(int lane);
    void copyPhraseTimingToModulation();
    void clearPattern(int phrase);
    void showPatternMenu();
    void applyPreset();
    void onBinClicked();
    void setTab(bool sequencer);
    void setFullscreen(bool fullscreen);
    void rememberRowOf(const juce::Component* component);
    bool wasPressedByUser(const juce::Component& button) const;
    std::unique_ptr<Components::VelmoTextSlider2>
    makeTextSlider(const juce::String& name, const ParameterManager::ParamData* param, const juce::String& tooltip);
    std::unique_ptr<Components::VelmoSelectorCombo> makeSwingTypeCombo(ParameterManager::ParamData* param,
                                                                       const juce::String& tooltip);
    std::unique_ptr<Components::VelmoSquaredButton> makeActionButton(int icon, const juce::String& tooltip);
    std::unique_ptr<juce::ImageButton> makeBinButton(const juce::String& tooltip);

    // Layout
    int rowTop(int lane) const { return 69 + 37 * lane; }
    int baseline() const { return m_fullscreen ? 608 : 196; }
    void layOutSharedControls();
    void layOutSequencerControls();
    void layOutModulationControls();
    void updateHighlight();

    // Drag-toggling of squared buttons
    void dragToggle(const juce::MouseEvent& e);

    Plugin::PluginAudioProcessor& m_processor;
    ParameterManager& m_parameters;
    Plugin::SequencerStateHandler& m_handler;
    juce::ValueTree& m_state;

    int m_phrase = 0;
    int m_lane = 0;
    int m_rememberedLane = 0;
    bool m_sequencerTab = true;
    bool m_fullscreen = false;
    int m_editMode = 0;
    int m_targetIndex = 0;
    std::map<int, int> m_modeOfPhrase;
    std::map<int, int> m_targetOfPhrase;
    juce::StringArray m_laneLockIds;
    juce::StringArray m_retriggerIds;
    juce::String m_linkIdListened;

    juce::Label m_sequencerLabel{{}, "SEQUENCER"};
    juce::Label m_modulationLabel{{}, "MODULATION"};
    Components::VelmoSelectorCombo m_patternCombo{Components::VelmoSelectorCombo::PatternSelector};
    Components::VelmoSelectorCombo m_laneCombo{Components::VelmoSelectorCombo::LaneSelector};
    Components::VelmoSelectorCombo m_presetCombo{Components::VelmoSelectorCombo::LaneSelector};

    // Shared phrase controls
    std::unique_ptr<Components::VelmoTextSlider2> m_steps;
    std::unique_ptr<Components::VelmoTextSlider2> m_rate;
    std::unique_ptr<Components::VelmoTextSlider2> m_swing;
    std::unique_ptr<Components::VelmoSelectorCombo> m_swingType;
    std::unique_ptr<Components::VelmoTwoStateButton> m_retrigger;
    std::unique_ptr<Components::VelmoTextSlider2> m_retriggerInterval;
    std::unique_ptr<Components::VelmoTwoStateButton> m_latch;
    std::unique_ptr<Components::VelmoVerticalCombo> m_direction;
    std::unique_ptr<Components::VelmoIconButton2> m_pendulum;
    std::unique_ptr<Components::VelmoIconButton2> m_loop;
    juce::Label m_retriggerLabel{{}, "Retrigger"};
    juce::Label m_stepsLabel{{}, "STEPS"};
    juce::Label m_rateLabel{{}, "RATE"};
    juce::Label m_swingLabel{{}, "SWING"};
    juce::Label m_swingTypeLabel{{}, "SWING TYPE"};
    Components::VelmoFullscreenButton m_fullscreenButton{"Fullscreen"};
    std::unique_ptr<juce::ImageButton> m_bin;
    std::unique_ptr<Components::VelmoSquaredButton> m_randomise;

    // SEQUENCER page
    std::array<std::unique_ptr<Components::VelmoThreeStateButton>, k_numModes> m_modeButtons;
    std::unique_ptr<Components::VelmoTextSlider2> m_laneSteps;
    std::unique_ptr<Components::VelmoTextSlider2> m_laneRate;
    std::unique_ptr<Components::VelmoTextSlider2> m_laneSwing;
    std::unique_ptr<Components::VelmoSelectorCombo> m_laneSwingType;
    std::unique_ptr<Components::VelmoIconButton2> m_laneLock;
    std::unique_ptr<Components::VelmoSquaredButton> m_solo;
    std::unique_ptr<Components::VelmoSquaredButton> m_mute;
    std::unique_ptr<Components::VelmoStepCombo> m_stepCounter;
    Components::SequencerDisplayComponent m_stepDisplay;
    std::array<LaneRow, k_numLanes> m_rows;

    // MODULATION page
    std::array<std::unique_ptr<Components::VelmoThreeStateButton>, k_numTargets> m_targetButtons;
    std::unique_ptr<Components::VelmoTextSlider2> m_modSteps;
    std::unique_ptr<Components::VelmoTextSlider2> m_modRate;
    std::unique_ptr<Components::VelmoTextSlider2> m_modSwing;
    std::unique_ptr<Components::VelmoSelectorCombo> m_modSwingType;
    std::unique_ptr<Components::VelmoIconButton2> m_link;
    std::unique_ptr<Components::VelmoSquaredButton> m_copy;
    std::unique_ptr<Components::VelmoSquaredButton> m_paste;
    Components::LfoDisplayComponent m_curveDisplay;
    // The link state the target's timing controls are bound for; none while they are missing.
    std::optional<bool> m_modulationLinked;
    bool m_rebuilding = false;

    juce::Image m_highlight;
    juce::Rectangle<int> m_highlightBounds;
    juce::Image m_retriggerIcon;

    // Drag-toggling of squared buttons, and which lock or link button the pointer pressed.
    juce::Component::SafePointer<juce::Button> m_pressedButton;
    juce::Component::SafePointer<juce::Button> m_lastToggled;
    std::optional<juce::MouseEvent> m_lastDrag;
    bool m_dragReentered = false;
    juce::Component::SafePointer<juce::Component> m_userPressed;

    juce::Random m_random;
    int m_numRefreshes = 0;
    // Last, so that it goes first: no handed-over refresh runs on a half-destroyed section.
    MessageThreadHandOff m_handOff;
};
} // namespace Velmo::UI::Layout
