// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/TwoValueSlider.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Palette.h"

#include <cmath>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Shows two parameters as nodes on a track and turns mouse drags on the nodes into change
// gestures. A drag only writes a normalised value to the manager; the nodes are placed in
// updateNodes alone, from the manager's values, which parameterChanged runs directly or through
// the hand-off. resized sets the captions and the track first, because node placement, hit testing
// and dragging all measure against the track. m_dragged names the node whose drag gesture is open,
// and endGesture is where it returns to None.
constexpr float k_nodeSize = 32.0f;
constexpr float k_hitDistance = 30.0f;
constexpr int k_captionWidth = 70;

juce::PathStrokeType trackStroke()
{
    return {4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}
} // namespace

void FloatBoundsComponent::setFloatBounds(juce::Rectangle<float> r)
{
    const auto x = juce::roundToInt(r.getX());
    const auto y = juce::roundToInt(r.getY());
    const auto w = juce::roundToInt(r.getWidth());
    const auto h = juce::roundToInt(r.getHeight());
    setBounds(x - 1, y - 1, w + 2, h + 2);
    m_local = r.translated(static_cast<float>(-(x - 1)), static_cast<float>(-(y - 1)));
}

void VelmoNode::enablementChanged()
{
    setAlpha(isEnabled() ? 1.0f : 0.5f);
}

void VelmoNode::paint(juce::Graphics& g)
{
    const auto disc = getLocalFloatBounds().reduced(m_inset);
    g.setColour(Palette::ACCENT_GREEN);
    g.fillEllipse(disc);
    g.setColour(juce::Colours::white);
    // drawEllipse centres its line on the outline, so shrinking by half of 3.125 keeps the ring's
    // outer edge on the disc's edge.
    g.drawEllipse(disc.reduced(1.5625f), 3.125f);
}

// The pointers must not be null, since the initialiser list already dereferences them, and they
// must outlive the slider, whose destructor uses them again.
VelmoTwoValueSlider2::VelmoTwoValueSlider2(juce::String name, const ParameterManager::ParamData* lower,
                                           const ParameterManager::ParamData* upper, ParameterManager* manager)
    : juce::Component(name),
      m_manager(manager),
      m_lower(lower),
      m_upper(upper),
      m_lowerCaption(*manager, lower->id, juce::Justification::centredRight, "Lo"),
      m_upperCaption(*manager, upper->id, juce::Justification::centredLeft, "Hi"),
      m_nodeShadow(Style::Artwork::getImage("slider_thumb_png"))
{
    m_manager->addListener(m_lower->id, this);
    m_manager->addListener(m_upper->id, this);
    for (auto* node : {&m_lowerNode, &m_upperNode})
    {
        addAndMakeVisible(*node);
        // The slider hears the nodes' mouse events itself; nodeOf tells from eventComponent which
        // node was meant.
        node->addMouseListener(this, true);
    }
    for (auto* caption : {&m_lowerCaption, &m_upperCaption})
    {
        addAndMakeVisible(*caption);
        caption->setInterceptsMouseClicks(false, false);
    }
}

VelmoTwoValueSlider2::~VelmoTwoValueSlider2()
{
    // Listening stops before the gesture is closed, so nothing the manager sends in response
    // reaches a slider being destroyed.
    m_manager->removeListener(m_lower->id, this);
    m_manager->removeListener(m_upper->id, this);
    endGesture();
    m_lowerNode.removeMouseListener(this);
    m_upperNode.removeMouseListener(this);
}

void VelmoTwoValueSlider2::setMinNodeEnabled(bool enabled)
{
    m_lowerEnabled = enabled;
    // A node taken away mid-drag leaves no gesture open at the host.
    if (!enabled && m_dragged == Lower)
        endGesture();
    m_lowerNode.setEnabled(enabled);
    m_lowerCaption.setEnabled(enabled);
    repaint();
}

// Only a drag of this very node is ended; one of the lower node goes on. Once ended, the rest of
// the drag does nothing, because mouseDrag finds m_dragged at None even if the node is enabled
// again before the release.
void VelmoTwoValueSlider2::setMaxNodeEnabled(bool enabled)
{
    m_upperEnabled = enabled;
    if (!enabled && m_dragged == Upper)
        endGesture();
    m_upperNode.setEnabled(enabled);
    m_upperCaption.setEnabled(enabled);
    repaint();
}

void VelmoTwoValueSlider2::enablementChanged()
{
    if (!isEnabled())
        endGesture();
    setAlpha(isEnabled() ? 1.0f : 0.5f);
}

void VelmoTwoValueSlider2::endGesture()
{
    if (m_dragged == None)
        return;
    const auto node = m_dragged;
    // Cleared before the manager is called, so a call that comes back here meanwhile finds None
    // and cannot end the gesture twice.
    m_dragged = None;
    m_manager->endChangeGesture(idOf(node));
}

void VelmoTwoValueSlider2::parameterChanged(const juce::String&, float)
{
    if (MessageThreadHandOff::onMessageThread())
    {
        // updateNodes reads both current values, so an update still waiting from another thread is
        // not needed. Cancelling before the read leaves a later post in place.
        m_handOff.cancel();
        updateNodes();
    }
    else
    {
        m_handOff.post(1);
    }
}

void VelmoTwoValueSlider2::resized()
{
    const auto b = getLocalBounds();
    const auto lowerWidth = std::min(b.getWidth(), k_captionWidth);
    // The captions take their width first and the track gets the rest: 300 wide gives 70, 160 and
    // 70, while 100 wide gives 70 and 30 with a track of no width.
    const auto upperWidth = std::min(b.getWidth() - lowerWidth, k_captionWidth);
    m_lowerCaption.setBounds(b.getX() - 4, b.getY(), lowerWidth, b.getHeight());
    m_upperCaption.setBounds(b.getX() + b.getWidth() - upperWidth + 4, b.getY(), upperWidth, b.getHeight());
    m_trackBounds = {b.getX() + lowerWidth, b.getY(), b.getWidth() - lowerWidth - upperWidth, b.getHeight()};
    const auto t = m_trackBounds.toFloat();
    m_track.clear();
    m_track.startNewSubPath(t.getX(), t.getCentreY());
    m_track.lineTo(t.getRight(), t.getCentreY());
    updateNodes();
}

void VelmoTwoValueSlider2::updateNodes()
{
    const auto t = m_trackBounds.toFloat();
    for (const auto node : {Lower, Upper})
    {
        const auto v = m_manager->getNormalisedValue(idOf(node));
        // On a track from 70 to 230 a value of 0.25 puts the centre at 70 + 160 * 0.25 = 110.
        const juce::Point<float> centre(t.getX() + t.getWidth() * v, t.getCentreY());
        getNode(node).setFloatBounds(juce::Rectangle<float>(k_nodeSize, k_nodeSize).withCentre(centre));
    }
    m_range.clear();
    m_range.startNewSubPath(m_lowerNode.getFloatBounds().getCentreX(), t.getCentreY());
    m_range.lineTo(m_upperNode.getFloatBounds().getCentreX(), t.getCentreY());
    repaint();
}

float VelmoTwoValueSlider2::getNodePosition(Node node) const
{
    const auto& n = node == Lower ? m_lowerNode : m_upperNode;
    const auto t = m_trackBounds.toFloat();
    return t.getWidth() > 0.0f ? (n.getFloatBounds().getCentreX() - t.getX()) / t.getWidth() : 0.0f;
}

// JUCE asks this before it looks for a child, so the nodes can be grabbed only where it returns
// true. The 30 pixels around the track take in a node's corners, about 24 from its centre.
bool VelmoTwoValueSlider2::hitTest(int x, int y)
{
    if (m_lowerCaption.getBounds().contains(x, y) || m_upperCaption.getBounds().contains(x, y))
        return true;
    const juce::Point<float> point(static_cast<float>(x), static_cast<float>(y));
    return nearestOnTrack(point).getDistanceFrom(point) <= k_hitDistance;
}

juce::Point<float> VelmoTwoValueSlider2::nearestOnTrack(juce::Point<float> point) const
{
    juce::Point<float> nearest;
    m_track.getNearestPoint(point, nearest);
    return nearest;
}

VelmoTwoValueSlider2::Node VelmoTwoValueSlider2::nodeOf(const juce::MouseEvent& e) const
{
    if (e.eventComponent == &m_lowerNode)
        return Lower;
    if (e.eventComponent == &m_upperNode)
        return Upper;
    return None;
}

void VelmoTwoValueSlider2::mouseDown(const juce::MouseEvent& e)
{
    const auto node = nodeOf(e);
    if (node == None || !isEnabled() || !isNodeEnabled(node))
        return;
    endGesture();
    m_dragged = node;
    const auto pointer = e.getEventRelativeTo(this).position;
    // Keeps the node from jumping to the pointer. Pressed at 113 with its centre at 110, the
    // offset is -3; a pointer at 150 then aims at 147, which on a track from 70 to 230 is 77 / 160
    // = 0.48125.
    m_dragOffset = getNode(node).getFloatBounds().getCentre() - pointer;
    m_manager->beginChangeGesture(idOf(node));
}

void VelmoTwoValueSlider2::mouseDrag(const juce::MouseEvent& e)
{
    if (m_dragged == None || nodeOf(e) == None || !isEnabled() || !isNodeEnabled(m_dragged))
        return;
    // The event's own position is relative to the node, which moves during the drag, so it is
    // converted to the slider's coordinates.
    const auto target = e.getEventRelativeTo(this).position + m_dragOffset;
    const auto nearest = nearestOnTrack(target);
    const auto t = m_trackBounds.toFloat();
    const auto p = t.getWidth() > 0.0f ? juce::jlimit(0.0f, 1.0f, (nearest.x - t.getX()) / t.getWidth()) : 0.0f;
    m_manager->setValueNormalised(idOf(m_dragged), p, true);
}

void VelmoTwoValueSlider2::mouseUp(const juce::MouseEvent& e)
{
    if (nodeOf(e) != None)
        endGesture();
}

void VelmoTwoValueSlider2::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto node = nodeOf(e);
    if (node == None || !isEnabled() || !isNodeEnabled(node))
        return;
    // A drag gesture still open is closed first, so that the reset's begin and end are not nested
    // in it.
    endGesture();
    // A reset is one complete gesture of its own.
    m_manager->beginChangeGesture(idOf(node));
    m_manager->resetToDefault(idOf(node));
    m_manager->endChangeGesture(idOf(node));
}

void VelmoTwoValueSlider2::mouseEnter(const juce::MouseEvent& e)
{
    if (const auto node = nodeOf(e); node != None)
        getCaption(node).showValueText();
}

void VelmoTwoValueSlider2::mouseExit(const juce::MouseEvent& e)
{
    if (const auto node = nodeOf(e); node != None)
        getCaption(node).showName();
}

void VelmoTwoValueSlider2::paint(juce::Graphics& g)
{
    // A component paints before its children, so shadows, track and range all lie beneath the
    // nodes.
    for (auto* node : {&m_lowerNode, &m_upperNode})
    {
        const auto at = node->getPosition().toFloat();
        g.drawImage(m_nodeShadow, {at.x + 10.0f, at.y + 10.0f, 15.0f, 40.0f}, juce::RectanglePlacement::stretchToFit);
    }
    g.setColour(Palette::LIGHT_SILVER);
    g.strokePath(m_track, trackStroke());
    g.setColour(Palette::ACCENT_GREEN);
    g.strokePath(m_range, trackStroke());
}
} // namespace Velmo::UI::Components
