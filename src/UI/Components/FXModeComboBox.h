// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"
#include "UI/Components/ChoiceAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Velmo::UI::Components
{
// An effect's mode chooser that never opens a list: the selected mode's name between two arrows
// that step through the modes, wrapping round, over a row of dots, one per mode. A step reaches
// the host as one gesture, through the box's bound choices.
//
// Threads: message thread.
class FXModeComboBox : public juce::ComboBox
{
public:
    FXModeComboBox(juce::String name, const ParameterManager::ParamData* modeParam, ParameterManager* manager);
    ~FXModeComboBox() override;

    // One step, wrapping round at both ends; nothing while disabled or without items.
    void stepMode(int direction);

    // The text paint shows: the selected mode, or "Mode" with none selected.
    juce::String getShownText() const;

    juce::Rectangle<int> getLeftArrowArea() const { return m_leftArrow; }
    juce::Rectangle<int> getRightArrowArea() const { return m_rightArrow; }
    juce::Rectangle<int> getTextArea() const { return m_textArea; }
    juce::Rectangle<int> getDotRow() const { return m_dotRow; }

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void mouseMove(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void showPopup() override {}

private:
    const ParameterManager::ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<ChoiceAttachment> m_attachment;
    juce::Rectangle<int> m_leftArrow;
    juce::Rectangle<int> m_rightArrow;
    juce::Rectangle<int> m_textArea;
    juce::Rectangle<int> m_dotRow;
    juce::Image m_leftArrowImage;
    juce::Image m_rightArrowImage;
    juce::Font m_font;
};
} // namespace Velmo::UI::Components
