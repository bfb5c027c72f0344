// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterAttachments.h"
#include "Parameters/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The phrase editor's mode buttons and the lane name button that renames a lane in place.
namespace Velmo::UI::Components
{
// What a mode button's parent does when the button's name is clicked.
class EditModeSelector
{
public:
    virtual ~EditModeSelector() = default;
    virtual void setEditMode(int modeIndex) = 0;
};

// A named button that selects an edit mode; with a switch, a square at its left end (shown while
// hovered) turns the switch parameter on and off. The name never flips the switch and the switch
// never selects the mode.
class VelmoThreeStateButton : public juce::ToggleButton
{
public:
    VelmoThreeStateButton(juce::String name, int modeIndex, const ParameterManager::ParamData* switchParam,
                          ParameterManager* manager, bool hasSwitch);

    void paint(juce::Graphics&) override;
    void mouseUp(const juce::MouseEvent&) override;

    // Marks the button of the current mode.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    int getModeIndex() const { return m_modeIndex; }

    // The areas as the last paint or release laid them out; the switch area is empty while it
    // is not shown.
    juce::Rectangle<int> getNameArea() const { return m_nameArea; }
    juce::Rectangle<int> getSwitchArea() const { return m_switchArea; }
    // Where the last paint drew the name's letters, and which letters.
    juce::Rectangle<float> getTextBounds() const { return m_textBounds; }
    juce::String getDrawnText() const { return m_drawnText; }

private:
    void layOutAreas();

    juce::Image m_switchOff;
    juce::Image m_switchOn;
    juce::Image m_switchHighlight;
    juce::Font m_font;
    juce::String m_text;
    juce::Rectangle<int> m_nameArea;
    juce::Rectangle<int> m_switchArea;
    juce::Rectangle<float> m_textBounds;
    juce::String m_drawnText;
    int m_modeIndex;
    bool m_highlighted = false;
    bool m_hasSwitch;
    ParameterManager::ParamData m_switchParam;
    ParameterManager* m_manager;
    std::unique_ptr<ButtonAttachment> m_attachment;
};

// Shows a lane's name; a click turns it into a field of at most 8 characters. Return or a loss
// of focus commits the edit once: onNameEdited hears the new name (the old one when the field was
// emptied), then onEditEnded. The owner renames the button.
class VelmoLaneButton : public juce::Button
{
public:
    explicit VelmoLaneButton(juce::String name);

    std::function<void(juce::String)> onNameEdited;
    std::function<void()> onEditEnded;

    void setFont(juce::Font font);
    const juce::Font& getFont() const { return m_font; }
    void mouseUp(const juce::MouseEvent&) override;
    void resized() override;

    // Opens the field as a click does.
    void startEditing();
    bool isEditing() const { return m_editor.isVisible(); }
    juce::TextEditor& getEditor() { return m_editor; }

protected:
    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void commit();

    juce::Font m_font;
    juce::TextEditor m_editor;
    std::unique_ptr<juce::MouseCursor> m_cursor;
    // Hiding the focused field posts its focus loss, which would commit the same edit again.
    bool m_editOpen = false;
};
} // namespace Velmo::UI::Components
