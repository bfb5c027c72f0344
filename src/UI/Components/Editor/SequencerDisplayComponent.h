// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"
#include "SequencerState/SequencerStateHandler.h"
#include "Parameters/MessageThreadHandOff.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>
#include <vector>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The 32 steps of one lane of one phrase, for one step property at a time. Every edit goes to the
// sequencer state handler, which stores it and carries it to the audio thread; the display keeps
// no step values and reads them back whenever it draws.
//
// A step belongs to a note: a head step (enabled, not held) and the held steps after it. Most
// edits act on the whole note under the mouse.
//
// Threads: message thread, except the notifications, which may come on any thread; those heard
// elsewhere are handed over (see MessageThreadHandOff).
class SequencerDisplayComponent : public juce::Component,
                                  public juce::SettableTooltipClient,
                                  public Plugin::SequencerStateHandler::Listener,
                                  public ParameterManager::Listener
{
public:
    enum class DisplayKind : int
    {
        Toggle = 0,
        Unipolar = 1,
        Bipolar = 2,
        Perform = 3
    };

    struct Handle
    {
        juce::Rectangle<float> area;
        int head = 0;
    };

    // The perform menu's look: the program's white rounded panel, green text, fixed item size.
    class ClickPopupLnf : public Style::VelmoLnF
    {
    public:
        ClickPopupLnf();

        void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                               bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                               const juce::String& shortcutKeyText, const juce::Drawable* icon,
                               const juce::Colour* textColour) override;
        void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                       int& idealWidth, int& idealHeight) override;

    private:
        juce::Font m_font;
    };

    static constexpr int k_maxSteps = 32;
    static constexpr int k_performProperty = 8;

    explicit SequencerDisplayComponent(Plugin::PluginAudioProcessor& processor);
    ~SequencerDisplayComponent() override;

    // Step property 0..8 (1, held, leaves the kind as it is).
    void setDisplayType(int property);
    int getDisplayType() const { return m_property; }
    DisplayKind getDisplayKind() const { return m_kind; }
    void setLane(int lane);
    void setPhrase(int phrase);
    int getLane() const { return m_lane; }
    int getPhrase() const { return m_phrase; }
    void setShowPlayhead(bool show);

    // Every step's shown property back to its default; in trigger mode the whole step.
    void clearLane();
    // Drawn by the parent over its children, so that it may reach past the display.
    void drawValueBubble(juce::Graphics& g);
    void initPopupMenu(int step);

    // What the display shows now, laid out on demand.
    int getNumSteps() const;
    const std::vector<juce::Rectangle<float>>& getStepCells();
    const std::vector<Handle>& getHandles();
    // The step shaded as playing: -1 while the phrase is stopped or the playhead is not shown.
    int getShadedStep() const;
    int getHoverCell() const { return m_hoverCell; }
    bool isValueDragging() const { return m_valueDrag; }
    // What the value bubble reads now; empty while none is drawn.
    juce::String getValueBubbleText() const;
    const juce::PopupMenu& getPerformMenu() const { return m_performMenu; }
    // How often the display asked to be drawn anew because its lane, phrase or timing changed.
    int getNumRefreshes() const { return m_numRefreshes; }
    bool isRefreshPending() const { return m_handOff.isPending(); }

    // The steps of the note that step belongs to, step itself first (see the class comment).
    std::vector<int> getNoteSteps(int step) const;

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

    void stepChanged(int phrase, int lane, int step, const Plugin::SequencerStateHandler::Step&) override;
    void stateReloaded() override;
    // Any thread.
    void parameterChanged(const juce::String& id, float value) override;

private:
    using Step = Plugin::SequencerStateHandler::Step;
    using LaneSteps = std::array<Step, k_maxSteps>;

    // A change of what the display shows: geometry again before the next draw or mouse event.
    void refresh();
    void ensureLayout();
    void updateStepBounds();
    void updateDraggerHandles();
    void listenToTimingParameters(bool listen);

    int cellAt(juce::Point<float> position) const;
    int handleAt(juce::Point<float> position) const;
    float valueAt(const juce::Rectangle<float>& cell, float mouseY) const;
    float displayedValue(const Step& step) const;
    void toggleNote(const std::vector<int>& note, bool on);
    void switchNoteOff(const std::vector<int>& note);
    void writeValueToNote(const std::vector<int>& note, float value);
    void dragValue(juce::Point<float> position, const juce::ModifierKeys& mods);
    void dragHandle(juce::Point<float> position);
    void showPerformMenu(int step, juce::Point<int> screenPosition);
    LaneSteps readSteps() const;
    static std::vector<int> noteOf(const LaneSteps& steps, int step);
    void paintNote(juce::Graphics& g, const LaneSteps& steps, const std::vector<int>& note, int shaded);

    Plugin::PluginAudioProcessor& m_processor;
    Plugin::SequencerStateHandler& m_handler;
    ParameterManager& m_parameters;
    DisplayKind m_kind = DisplayKind::Toggle;
    int m_property = 0;
    int m_phrase = 0;
    int m_lane = 0;
    juce::String m_phraseStepsId;
    juce::String m_laneStepsId;
    juce::String m_laneLockId;
    juce::StringArray m_playbackIds;

    bool m_layoutDirty = true;
    std::vector<juce::Rectangle<float>> m_cells;
    std::vector<Handle> m_handles;

    int m_hoverCell = -1;
    bool m_valueDrag = false;
    int m_anchor = -1;
    bool m_paintValue = false;
    bool m_handleDrag = false;
    int m_handleHead = -1;
    std::optional<juce::MouseEvent> m_lastDrag;
    bool m_reentered = false;
    // The pointer in the parent's coordinates, for the value bubble.
    juce::Point<float> m_bubbleAnchor;
    bool m_showPlayhead = false;
    int m_numRefreshes = 0;

    juce::PopupMenu m_performMenu;
    ClickPopupLnf m_popupLnf;
    juce::Path m_bubblePath;
    juce::DropShadow m_bubbleShadow{juce::Colours::black.withAlpha(0.15f), 25, {0, 9}};

    // Last, so that it goes first: no handed-over refresh runs on a half-destroyed display.
    MessageThreadHandOff m_handOff;
};
} // namespace Velmo::UI::Components
