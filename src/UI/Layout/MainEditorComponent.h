// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterAttachments.h"
#include "UI/Components/Buttons.h"
#include "UI/Components/Editor/EditSampleScreen.h"
#include "UI/Components/Editor/KeyChooser.h"
#include "UI/Components/Editor/RefusalReporter.h"
#include "UI/Components/Editor/SampleInfoOpener.h"
#include "UI/Components/Editor/SaveScreen.h"
#include "UI/Components/NoticeLine.h"
#include "UI/Components/OutputMeter.h"
#include "UI/Components/Sliders.h"
#include "UI/Components/TooltipComponent.h"
#include "UI/Components/TopBarButtons.h"
#include "UI/Layout/EditSection.h"
#include "UI/Layout/FXPerformSection.h"
#include "UI/Layout/KeyboardSection.h"
#include "UI/Layout/TopBarComponent.h"
#include "UI/Preset/PresetBarButtons.h"
#include "UI/Preset/PresetCombo.h"
#include "UI/Preset/PresetWindow.h"
#include "UI/Rendering/AnimatedBackground.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Layout
{
// The canvas of 1224 x 800 logical pixels that the editor window scales: every section and control
// over the animated background, and the four states of the page (plain, effects, edit page, bank
// browser), switched only by the handlers below.
//
// Threads: message thread, but for the three OpenGL hooks, which run on the context's thread and
// share only the background's atomics and the processor's tempo and level with the rest.
class MainEditorComponent : public juce::Component,
                            public juce::OpenGLRenderer,
                            public Components::SampleInfoOpener,
                            public Components::RefusalReporter
{
public:
    static constexpr int k_width = 1224;
    static constexpr int k_height = 800;
    static constexpr int k_numMacros = 4;
    // Where a right-click offers the visualiser switch, in the coordinates of the pressed component.
    static inline const juce::Rectangle<int> k_visualiserArea{144, 335, 555, 472};
    // The line that says what was refused, or that no kits were found: in the strip just above the
    // keys, clear of every popup, of the edit page's knobs and of the bank browser's rows (it
    // covers the browser's caption while it shows).
    static inline const juce::Rectangle<int> k_noticeArea{12, 703, 1200, Components::NoticeLine::k_height};

    // The seed is for tests; by default each canvas draws its own.
    explicit MainEditorComponent(Plugin::PluginAudioProcessor& processor,
                                 std::optional<std::uint32_t> randomiseSeed = std::nullopt);
    ~MainEditorComponent() override;

    // The page's transitions.
    void showEditPage(bool open);
    void toggleBankBrowser();
    void toggleEffects();
    void keyChooserPressed();
    // Gives each white key a different sample of the first factory bank; keys the bank runs out
    // for keep theirs.
    void randomizeLoadedSamples();

    void showEditSampleScreen(int sampleId, Completion onDone) override;
    void showRefusal(const juce::String& what, const juce::String& why) override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    bool isEditPageOpen() const { return m_editPageOpen; }
    bool isVisualiserOn() const { return m_visualiserOn; }
    bool areTooltipsOn() const { return m_tooltipsOn; }
    juce::Rectangle<int> getKeyboardPlace() const { return m_keyboardPlace; }
    juce::Rectangle<int> getBankBrowserPlace() const { return m_bankBrowserPlace; }

    TopBarComponent& getTopBar() { return m_topBar; }
    KeyboardSection& getKeyboardSection() { return m_keyboardSection; }
    FXPerformSection& getEffectsPanel() { return m_effectsPanel; }
    // Null until the first edit page; it may be off the canvas (isParentOf tells).
    EditSection* getEditSection() { return m_editSection.get(); }
    Components::UserButton& getUserButton() { return m_userButton; }
    Components::EditSampleScreen& getSampleInfoScreen() { return *m_sampleInfoScreen; }
    Components::CaretButton& getPreviousPresetButton() { return m_previousPreset; }
    Components::CaretButton& getNextPresetButton() { return m_nextPreset; }
    Preset::PresetCombo& getPresetCombo() { return m_presetCombo; }
    Preset::PresetWindow& getPresetWindow() { return m_presetWindow; }
    Preset::WindowCloserComponent& getClickCatcher() { return m_clickCatcher; }
    Preset::SaveButton& getSaveButton() { return m_saveButton; }
    Components::SaveScreen& getSaveScreen() { return m_saveScreen; }
    Preset::InfoButton& getInfoButton() { return m_infoButton; }
    Components::TooltipComponent& getTooltipWindow() { return m_tooltipWindow; }
    Components::NoticeLine& getNoticeLine() { return m_noticeLine; }
    Components::KeyChoicePopupMenu& getKeyChooserPopup() { return m_keyChooserPopup; }
    Components::KeyChoiceComboBox& getKeyChooser() { return m_keyChooser; }
    Components::VelmoIconButton& getEffectsButton() { return m_effectsButton; }
    Components::VelmoIconButton& getBanksButton() { return m_banksButton; }
    Components::VelmoIconButton& getRandomiseButton() { return m_randomiseButton; }
    Components::VelmoIconSlider& getMacroKnob(int index) { return *m_macroKnobs[static_cast<std::size_t>(index)]; }
    Components::OutputMeterSlider& getOutputMeter() { return m_outputMeter; }
    Components::VelmoVelocityToggleButton& getVelocitySwitch() { return m_velocitySwitch; }
    Rendering::AnimatedBackground& getBackground() { return m_background; }
    juce::OpenGLContext& getOpenGLContext() { return m_openGLContext; }

private:
    void showPlainPageControls();
    void removeEditSectionFromCanvas();
    // The edit page off the canvas, its flag and the keys' edit marks cleared.
    void closeEditPage();
    // The plain page's keyboard, knobs and picture, with the browser's controls gone.
    void leaveBankBrowser();
    void setBankBrowserShown(bool shown);
    void toggleSaveScreen();
    void closePresetWindows();
    void showVisualiserMenu(juce::Point<int> screenPosition);
    void setVisualiserOn(bool on);

    Plugin::PluginAudioProcessor& m_processor;
    TopBarComponent m_topBar;
    KeyboardSection m_keyboardSection;
    FXPerformSection m_effectsPanel;
    std::unique_ptr<EditSection> m_editSection;
    bool m_editPageOpen = false;
    Components::UserButton m_userButton;
    std::unique_ptr<Components::EditSampleScreen> m_sampleInfoScreen;
    Components::CaretButton m_previousPreset{1};
    Components::CaretButton m_nextPreset{0};
    Preset::PresetWindow m_presetWindow;
    Preset::WindowCloserComponent m_clickCatcher;
    Preset::PresetCombo m_presetCombo;
    Preset::SaveButton m_saveButton;
    Components::SaveScreen m_saveScreen;
    Preset::InfoButton m_infoButton;
    Components::TooltipComponent m_tooltipWindow;
    bool m_tooltipsOn = false;
    Components::KeyChoicePopupMenu m_keyChooserPopup;
    Components::KeyChoiceComboBox m_keyChooser;
    Components::VelmoIconButton m_effectsButton{2};
    Components::VelmoIconButton m_banksButton{0};
    Components::VelmoIconButton m_randomiseButton{1};
    juce::Rectangle<int> m_keyboardPlace;
    juce::Rectangle<int> m_bankBrowserPlace;
    std::array<std::unique_ptr<Components::VelmoIconSlider>, k_numMacros> m_macroKnobs;
    // The project's attachments: a host automating a macro allocates nothing on its audio thread.
    std::array<std::unique_ptr<SliderAttachment>, k_numMacros> m_macroAttachments;
    Components::NoticeLine m_noticeLine;
    Components::OutputMeterSlider m_outputMeter;
    Components::VelmoVelocityToggleButton m_velocitySwitch;
    juce::OpenGLContext m_openGLContext;
    Rendering::AnimatedBackground m_background;
    bool m_visualiserOn = true;
    std::mt19937 m_random;
    // A press on the canvas itself arrives twice (its own and as its own listener's): one menu.
    juce::Time m_lastMenuPress;
};
} // namespace Velmo::UI::Layout
