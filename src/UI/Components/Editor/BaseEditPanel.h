// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterAttachments.h"
#include "Parameters/ParameterManager.h"
#include "UI/Components/Buttons.h"
#include "UI/Components/Editor/PhraseModulationLocks.h"
#include "UI/Components/FXModeComboBox.h"
#include "UI/Components/Sliders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class DspParamSet;

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The frame of an insert effect's panel on the effect page: title, bypass, the handle that drags
// the panel to another place in the chain, the expand button, and the input and output faders.
// The page gives it one of three widths: 264 (normal), 584 (expanded: the right 320 px show more
// controls) or 105 (narrow: handle, expand button, rotated title and bypass only).
//
// Dragging: the first drag event from the handle lifts the panel; every later one moves it and
// is passed, relative to the panel, to the parent's mouseDrag, which decides the new order. On
// release the panel animates to its target bounds.
//
// Threads: message thread.
class BaseEditPanel : public juce::Component
{
public:
    static constexpr int k_normalWidth = 264;
    static constexpr int k_expandedWidth = 584;
    static constexpr int k_narrowWidth = 105;
    static constexpr int k_animationMs = 200;

    // effectName: "Noise", "Dynamic" or "Reverb", the key of the effect in the chain's order and
    // of its parameter set.
    BaseEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectName);
    ~BaseEditPanel() override;

    // Called with the new state after every click on the expand button.
    std::function<void(BaseEditPanel*, bool expanded)> onExpandChanged;

    const juce::Identifier& getEffectName() const { return m_effectName; }
    bool isExpanded() const { return m_expanded; }
    bool isNarrow() const { return m_narrow; }
    // Expanded off, the expand button off, no notification.
    void collapse();

    void setTargetBounds(juce::Rectangle<int> bounds) { m_targetBounds = bounds; }
    juce::Rectangle<int> getTargetBounds() const { return m_targetBounds; }
    // Stores the target and, unless the pointer holds the panel, animates there in 200 ms.
    void animateToBounds(juce::Rectangle<int> bounds);
    bool isDragging() const { return m_dragging; }
    bool isAnimating() const;

    // Disabled while the playing phrase modulates that target.
    void registerModulatedControl(juce::Component& control, SequencerParamSet::Params target);

    VelmoIconButton& getDragHandle() { return m_dragHandle; }
    VelmoIconButton& getExpandButton() { return m_expandButton; }
    VelmoIconButton2& getBypass() { return *m_bypass; }
    juce::Label& getTitle() { return m_title; }
    VelmoLinearSlider& getInputFader() { return *m_input; }
    VelmoLinearSlider& getOutputFader() { return *m_output; }
    FXModeComboBox* getModeSelector() { return m_mode; }
    // The control bound to that parameter id, or null.
    juce::Component* getControlFor(const juce::String& paramId) const;
    // Controls of the main area and of the expanded area (the faders and frame are neither).
    const std::vector<juce::Component*>& getMainControls() const { return m_mainControls; }
    const std::vector<juce::Component*>& getExpandedControls() const { return m_expandedControls; }

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

protected:
    // Places the subclass's controls; the frame is placed by then.
    virtual void layoutControls() {}

    DspParamSet& getParamSet() { return *m_paramSet; }
    ParameterManager& getParameters() { return m_parameters; }

    // The subclass's controls, kept and shown in their area.
    enum class Area
    {
        Main,
        Expanded
    };
    VelmoRotarySlider2& addKnob(Area area, juce::String caption, ParameterManager::ParamData& param, bool small,
                                const juce::String& help);
    // Made by the subclass (construction order decides what paints over what).
    template <typename Control>
    Control& addControl(Area area, std::unique_ptr<Control> control, const juce::String& paramId = {})
    {
        auto& added = *control;
        keep(area, std::move(control), paramId);
        return added;
    }
    void addModeSelector(const juce::String& help);
    // For a control bound to a second parameter.
    void alsoBinds(juce::Component& control, const juce::String& paramId) { m_bound.emplace_back(&control, paramId); }

private:
    void keep(Area area, std::unique_ptr<juce::Component> control, const juce::String& paramId);
    void expandClicked();
    juce::Rectangle<int> expandButtonBounds() const;
    void updateVisibility();
    void showPower(float power);
    bool isHeld() const;

    Plugin::PluginAudioProcessor& m_processor;
    ParameterManager& m_parameters;
    juce::Identifier m_effectName;
    DspParamSet* m_paramSet;
    juce::Rectangle<int> m_targetBounds;
    juce::Rectangle<int> m_expandedArea{-1000, 0, 0, 0};

    VelmoIconButton m_dragHandle{12};
    VelmoIconButton m_expandButton{6};
    std::unique_ptr<VelmoIconButton2> m_bypass;
    std::unique_ptr<VelmoLinearSlider> m_input;
    std::unique_ptr<VelmoLinearSlider> m_output;
    FXModeComboBox* m_mode = nullptr;
    juce::Label m_title;
    std::vector<std::unique_ptr<juce::Component>> m_controls;
    std::vector<juce::Component*> m_mainControls;
    std::vector<juce::Component*> m_expandedControls;
    std::vector<std::pair<juce::Component*, juce::String>> m_bound;

    bool m_narrow = false;
    bool m_expanded = false;
    juce::Image m_edge;
    bool m_dragging = false;
    juce::ComponentDragger m_dragger;
    juce::ComponentAnimator m_animator;
    std::unique_ptr<ParameterManagerAttachment> m_powerFollower;
    PhraseModulationLocks m_locks;
};
} // namespace Velmo::UI::Components
