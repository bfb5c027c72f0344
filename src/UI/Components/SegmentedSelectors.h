// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sequencer/Pattern.h"
#include "Parameters/ParameterManager.h"
#include "UI/Components/ChoiceAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Combo boxes that never open a popup and draw all their items at once. A click (left button)
// selects the segment under it: left and top edges inclusive, right and bottom exclusive. With no
// items there are no segments.
namespace Velmo::UI::Components
{
// A row of segments, one per choice of a parameter.
class VelmoHorizontalCombo : public juce::ComboBox
{
public:
    // Style 0 narrow, any other wide.
    VelmoHorizontalCombo(const juce::String& name, ParameterManager::ParamData* descriptor, ParameterManager* manager,
                         int style);
    ~VelmoHorizontalCombo() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override;

    ParameterManager::ParamData* getParamData() const { return m_param; }
    const std::vector<juce::Rectangle<float>>& getItemRectangles() const { return m_items; }

private:
    std::vector<juce::Rectangle<float>> m_items;
    ParameterManager::ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<ChoiceAttachment> m_attachment;
    int m_style;
    juce::Image m_narrowHighlight;
    juce::Image m_wideHighlight;
};

// A two-choice parameter as two arrows, stacked or side by side.
class VelmoVerticalCombo : public juce::ComboBox
{
public:
    VelmoVerticalCombo(const juce::String& name, ParameterManager::ParamData* descriptor, ParameterManager* manager);
    ~VelmoVerticalCombo() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    const std::vector<juce::Rectangle<float>>& getItemRectangles() const { return m_items; }
    int getHoveredIndex() const { return m_hovered; }

private:
    std::vector<juce::Rectangle<float>> m_items;
    std::vector<juce::Image> m_images;
    int m_hovered = -1;
    ParameterManager::ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<ChoiceAttachment> m_attachment;
};

// The step cells of the phrase editor, highlighting the step the phrase or one of its lanes
// plays; it takes no mouse input. The owner adds the cells' labels as items.
class VelmoStepCombo : public juce::ComboBox, public juce::Timer
{
public:
    // A negative lane follows the whole phrase.
    VelmoStepCombo(const juce::String& name, Velmo::Core::Sequencer::Pattern* phrase, int laneIndex);
    ~VelmoStepCombo() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void timerCallback() override;

    const std::vector<juce::Rectangle<float>>& getItemRectangles() const { return m_items; }

private:
    juce::String m_name;
    std::vector<juce::Rectangle<float>> m_items;
    Velmo::Core::Sequencer::Pattern* m_phrase;
    int m_laneIndex;
};
} // namespace Velmo::UI::Components
