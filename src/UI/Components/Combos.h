// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"
#include "UI/Components/ChoiceAttachment.h"
#include "UI/Components/ModeButtons.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The editor's drop-down choosers. The bound ones take their items from the descriptor's
// choices one to one, so that item i is the parameter's choice i; a selection reaches the host as
// one complete gesture.
namespace Velmo::UI::Components
{
using ComboBoxAttachment = ChoiceAttachment;

// Fills the box with the descriptor's choices one to one, item i for choice i, and binds it when
// there is a manager.
std::unique_ptr<ComboBoxAttachment> attachChoices(juce::ComboBox& box, const ParameterManager::ParamData* descriptor,
                                                  ParameterManager* manager);

// Where the plate image behind a chooser goes: the chooser's bounds grown by 4 px to the left,
// 3 px up, 8 px in width and 10 px in height.
juce::Rectangle<int> chooserPlateBounds(juce::Rectangle<int> chooser);

// A combo over one choice parameter, drawn by its parent's look-and-feel.
class VelmoCombo : public juce::ComboBox
{
public:
    VelmoCombo(const juce::String& name, ParameterManager::ParamData* descriptor, ParameterManager* manager);
    ~VelmoCombo() override;

    ParameterManager::ParamData* getParamData() const { return m_param; }

private:
    ParameterManager::ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<ComboBoxAttachment> m_attachment;
};

// The playback-mode chooser: a white box whose mode names carry their icons.
class VelmoPlaybackCombo : public juce::ComboBox
{
public:
    class VelmoPlaybackComboLnf : public Style::VelmoLnF
    {
    public:
        void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                          int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont(juce::ComboBox&) override;
        void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
        void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                               bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                               const juce::String& shortcutKeyText, const juce::Drawable* icon,
                               const juce::Colour* textColour) override;

        // The mode's icon for "Hold", "Latch", "Relative" and "Oneshot"; invalid for any other text.
        static juce::Image iconFor(const juce::String& text);
    };

    VelmoPlaybackCombo(const juce::String& name, ParameterManager::ParamData* descriptor, ParameterManager* manager);
    ~VelmoPlaybackCombo() override;

    ParameterManager::ParamData* getParamData() const { return m_param; }
    // The selected choice as the closed box shows it.
    juce::String getShownText() const;

private:
    ParameterManager::ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<ComboBoxAttachment> m_attachment;
    VelmoPlaybackComboLnf m_lnf;
};

// The key or scale chooser of the sample-info screen; its owner reads and sets the selection.
class SampleInfoCombo : public juce::ComboBox
{
public:
    class SampleInfoComboLnf : public Style::VelmoLnF
    {
    public:
        void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                          int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont(juce::ComboBox&) override;
        void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
        void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                               bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                               const juce::String& shortcutKeyText, const juce::Drawable* icon,
                               const juce::Colour* textColour) override;
    };

    SampleInfoCombo(const juce::String& name, bool scaleChooser);
    ~SampleInfoCombo() override;

    void enablementChanged() override;
    bool isScaleChooser() const { return m_scaleChooser; }

private:
    SampleInfoComboLnf m_lnf;
    bool m_scaleChooser;
};

// The flat selectors of the phrase and sample editors, with a caption button over the box that
// can rename a lane and an optional pencil button that opens it.
class VelmoSelectorCombo : public juce::ComboBox
{
public:
    // What the closed box shows and how: see boxTextOf.
    enum Type : int
    {
        SampleSelector = 0,
        PatternSelector = 1,
        LaneSelector = 2,
        ParameterSelector = 3
    };

    class VelmoSelectorComboLnf : public juce::LookAndFeel_V4
    {
    public:
        VelmoSelectorComboLnf();

        juce::Font getComboBoxFont(juce::ComboBox&) override;
        void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                          int buttonW, int buttonH, juce::ComboBox&) override;
        void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
        void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
        void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                               bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                               const juce::String& shortcutKeyText, const juce::Drawable* icon,
                               const juce::Colour* textColour) override;
        int getPopupMenuBorderSize() override { return Style::VelmoLnF::k_popupMenuBorder; }
        void preparePopupMenuWindow(juce::Component& menuWindow) override
        {
            Style::VelmoLnF::letMenuShowThrough(menuWindow);
        }
        // The framework frames a menu opened in a component in dark lines over its own outline.
        void drawResizableFrame(juce::Graphics&, int, int, const juce::BorderSize<int>&) override {}
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;

        juce::Font captionFont;
        // Where the last drawComboBox put the arrow and the box text's letters, and which letters.
        juce::Rectangle<float> drawnArrow;
        juce::Rectangle<float> drawnText;
        juce::String drawnLetters;
    };

    explicit VelmoSelectorCombo(Type type);
    VelmoSelectorCombo(ParameterManager::ParamData* descriptor, ParameterManager& manager);
    ~VelmoSelectorCombo() override;

    void setEditButtonVisible(bool visible);
    Type getType() const { return m_type; }
    VelmoLaneButton& getCaptionButton() { return m_caption; }
    juce::DrawableButton* getEditButton() const { return m_editButton.get(); }
    const VelmoSelectorComboLnf& getSelectorLook() const { return m_lnf; }

    // The text the closed box shows now (nothing while the caption button covers it).
    juce::String getShownText() const;
    // Types 0 and 1 show the text after the first blank, the others all of it.
    static juce::String boxTextOf(Type type, const juce::String& itemText);

    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void enablementChanged() override;
    void resized() override;

private:
    void setUp();

    Type m_type;
    bool m_editButtonVisible = false;
    std::unique_ptr<juce::DrawableButton> m_editButton;
    VelmoLaneButton m_caption;
    VelmoSelectorComboLnf m_lnf;
    std::unique_ptr<juce::ComboBoxParameterAttachment> m_attachment;
};
} // namespace Velmo::UI::Components
