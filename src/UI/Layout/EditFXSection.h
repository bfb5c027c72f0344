// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Components/Editor/BaseEditPanel.h"
#include "UI/Components/Editor/GlobalEditPanel.h"
#include "Parameters/MessageThreadHandOff.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Layout
{
// The effect page of the edit screen: the three insert effects' panels from left to right in the
// order the chain plays them, then the global panel. One effect panel at a time may be expanded;
// dragging a panel by its handle past the middle of its neighbour's slot writes the new order
// into the state ("processor_order"), and the other panels slide into their new slots.
//
// The order shown is what the chain makes of the stored value, which a damaged state may hold
// with names missing, repeated or unknown.
//
// Threads: message thread. A tree notification from another thread (a host restoring a state on
// a thread of its choosing) is handed over; the order is read when the hand-over runs.
class EditFXSection : public juce::Component, public juce::ValueTree::Listener, private juce::Timer
{
public:
    // 0 none, else the expanded panel's number: its index among the panels plus one.
    enum Expanded : int
    {
        NoneExpanded = 0,
        NoiseExpanded,
        ReverbExpanded,
        DynamicsExpanded
    };

    explicit EditFXSection(Plugin::PluginAudioProcessor& processor);
    ~EditFXSection() override;

    // 584 for the expanded panel, 105 for the others while one is, 264 while none is; 0 for a
    // name of no panel.
    int getPanelWidth(const juce::Identifier& effectName) const;
    void panelExpandChanged(Components::BaseEditPanel* panel, bool expanded);
    Components::BaseEditPanel* findPanel(const juce::Identifier& effectName) const;

    Components::GlobalEditPanel& getGlobalPanel() { return m_globalPanel; }
    int getExpanded() const { return m_expanded; }
    // The order laid out now, and its slots (in the page's coordinates).
    const juce::Array<juce::var>& getShownOrder() const { return m_order; }
    const juce::Array<juce::Rectangle<int>>& getSlots() const { return m_slots; }
    bool isOrderChangePending() const { return m_handOff.isPending(); }

    void resized() override;
    void paint(juce::Graphics&) override;
    void mouseDrag(const juce::MouseEvent&) override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

private:
    // What the chain plays of the stored order.
    juce::Array<juce::var> readOrder();
    void computeSlots();
    void orderChanged();
    void orderNotified();
    // Repaints the slot lines when a panel starts or stops moving.
    void timerCallback() override;
    unsigned movingPanels() const;

    Plugin::PluginAudioProcessor& m_processor;
    juce::ValueTree& m_state;
    int m_expanded = NoneExpanded;
    juce::Array<juce::var> m_order;
    juce::Array<juce::Rectangle<int>> m_slots;
    juce::OwnedArray<Components::BaseEditPanel> m_panels;
    Components::GlobalEditPanel m_globalPanel;
    unsigned m_paintedMoving = 0;
    // Last, so that it goes first: no handed-over order change runs on a half-destroyed page.
    MessageThreadHandOff m_handOff;
};
} // namespace Velmo::UI::Layout
