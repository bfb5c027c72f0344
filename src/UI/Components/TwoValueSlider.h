// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/MessageThreadHandOff.h"
#include "Parameters/ParameterManager.h"
#include "UI/Components/ParamAttachedLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Components
{
// A component placed on a sub-pixel rectangle: its integer bounds hold the rectangle with a pixel
// to spare on every side.
class FloatBoundsComponent : public juce::Component
{
public:
    void setFloatBounds(juce::Rectangle<float> r);
    // The rectangle in the parent's coordinates, and where it lies inside the component.
    juce::Rectangle<float> getFloatBounds() const { return m_local + getPosition().toFloat(); }
    juce::Rectangle<float> getLocalFloatBounds() const { return m_local; }

protected:
    float m_inset = 10.0f;

private:
    juce::Rectangle<float> m_local;
};

// One node of the range slider: a green disc with a white ring.
class VelmoNode : public FloatBoundsComponent
{
public:
    void paint(juce::Graphics&) override;
    void enablementChanged() override;
};

// Two nodes on a track editing a frequency range: the lower ("Lo") and the upper ("Hi")
// parameter. The nodes follow the parameters, so the manager's link that keeps them apart moves
// them too. Every gesture a drag begins is ended: on release, when its node is disabled and
// when the slider goes.
class VelmoTwoValueSlider2 : public juce::Component,
                             public juce::SettableTooltipClient,
                             public ParameterManager::Listener
{
public:
    enum Node : int
    {
        Lower = 0,
        Upper = 1,
        None = 2
    };

    VelmoTwoValueSlider2(juce::String name, const ParameterManager::ParamData* lower,
                         const ParameterManager::ParamData* upper, ParameterManager* manager);
    ~VelmoTwoValueSlider2() override;

    void setMinNodeEnabled(bool enabled);
    void setMaxNodeEnabled(bool enabled);

    // Any thread: on the message thread the nodes move at once, elsewhere on the next loop turn.
    void parameterChanged(const juce::String& parameterID, float newValue) override;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool hitTest(int x, int y) override;
    void enablementChanged() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    VelmoNode& getNode(Node node) { return node == Lower ? m_lowerNode : m_upperNode; }
    ParamAttachedLabel& getCaption(Node node) { return node == Lower ? m_lowerCaption : m_upperCaption; }
    juce::Rectangle<int> getTrackBounds() const { return m_trackBounds; }
    // Where the node stands on the track, 0 to 1.
    float getNodePosition(Node node) const;
    Node getDraggedNode() const { return m_dragged; }

private:
    void updateNodes();
    void endGesture();
    Node nodeOf(const juce::MouseEvent&) const;
    juce::Point<float> nearestOnTrack(juce::Point<float> point) const;
    bool isNodeEnabled(Node node) const { return node == Lower ? m_lowerEnabled : m_upperEnabled; }
    const juce::String& idOf(Node node) const { return node == Lower ? m_lower->id : m_upper->id; }

    ParameterManager* m_manager;
    const ParameterManager::ParamData* m_lower;
    const ParameterManager::ParamData* m_upper;
    bool m_lowerEnabled = true;
    bool m_upperEnabled = true;
    juce::Path m_track;
    juce::Path m_range;
    juce::Rectangle<int> m_trackBounds;
    ParamAttachedLabel m_lowerCaption;
    ParamAttachedLabel m_upperCaption;
    juce::Point<float> m_dragOffset;
    Node m_dragged = None;
    VelmoNode m_lowerNode;
    VelmoNode m_upperNode;
    juce::Image m_nodeShadow;
    // Changes made on the audio thread (a phrase's modulation, a host's automation) wait here:
    // posting a message from there would allocate. Last, so that it goes first.
    MessageThreadHandOff m_handOff{[this](unsigned) { updateNodes(); }};
};
} // namespace Velmo::UI::Components
