// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Layout/EditFXSection.h"

#include "Plugin/Processor/InsertChain.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Components/Editor/EffectEditPanels.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Layout
{
namespace
{
// Lays out the effect panels in the stored order and lets a drag change that order. mouseDrag only
// writes the new order to the processor; the state tree's notification then leads to orderChanged,
// which reads it back, recomputes the slots and animates the panels. resized uses the same slots
// but places the panels at once. m_order and m_slots run in parallel: slot i belongs to name i.
const juce::Identifier k_processorOrder{"processor_order"};
constexpr int k_movingPollMs = 40;
} // namespace

EditFXSection::EditFXSection(Plugin::PluginAudioProcessor& processor)
    : m_processor(processor),
      m_state(processor.getState()),
      m_globalPanel(processor, "GLOBAL"),
      m_handOff([this](unsigned) { orderChanged(); })
{
    addAndMakeVisible(m_globalPanel);
    // The order of these three must match the Expanded enum, because a panel's number there is its
    // index here plus one.
    m_panels.add(new Components::NoiseEditPanel(processor, "NOISE", "Noise"));
    m_panels.add(new Components::ReverbEditPanel(processor, "REVERB", "Reverb"));
    m_panels.add(new Components::DynamicsEditPanel(processor, "DYNAMICS", "Dynamic"));
    for (auto* panel : m_panels)
    {
        addAndMakeVisible(*panel);
        panel->onExpandChanged = [this](Components::BaseEditPanel* changed, bool expanded)
        { panelExpandChanged(changed, expanded); };
    }
    // Read before listening starts: the read may store the default order, and its notification
    // would otherwise reach a page still under construction.
    m_order = readOrder();
    m_state.addListener(this);
    startTimer(k_movingPollMs);
}

EditFXSection::~EditFXSection()
{
    m_state.removeListener(this);
    stopTimer();
}

// Counts the panels along with the enum. With Reverb expanded (2), Noise counts as 1 and gets 105,
// Reverb gets 584 and Dynamics 105.
int EditFXSection::getPanelWidth(const juce::Identifier& effectName) const
{
    int number = NoiseExpanded;
    for (const auto* panel : m_panels)
    {
        if (panel->getEffectName() == effectName)
        {
            if (m_expanded == NoneExpanded)
                return Components::BaseEditPanel::k_normalWidth;
            return m_expanded == number ? Components::BaseEditPanel::k_expandedWidth
                                        : Components::BaseEditPanel::k_narrowWidth;
        }
        ++number;
    }
    return 0;
}

Components::BaseEditPanel* EditFXSection::findPanel(const juce::Identifier& effectName) const
{
    for (auto* panel : m_panels)
        if (panel->getEffectName() == effectName)
            return panel;
    return nullptr;
}

void EditFXSection::panelExpandChanged(Components::BaseEditPanel* panel, bool expanded)
{
    const int index = m_panels.indexOf(panel);
    // Expanding Dynamics, at index 2, stores 3. A panel that is not in the list has index -1 and
    // counts as none expanded.
    m_expanded = expanded && index >= 0 ? index + 1 : NoneExpanded;
    for (auto* other : m_panels)
        if (!expanded || other != panel)
            other->collapse();
    resized();
}

// getProcessorOrder hands back the stored value unchecked, and may first store the default,
// which comes back here through the tree at once.
juce::Array<juce::var> EditFXSection::readOrder()
{
    return Plugin::InsertChain::namesOf(Plugin::InsertChain::arrangementFromValue(m_processor.getProcessorOrder()));
}

void EditFXSection::computeSlots()
{
    auto area = getLocalBounds();
    m_slots.clearQuick();
    for (const auto& name : m_order)
    {
        // Limited to what is left, so slots never pass the page's edge: widths of 584, 105 and 105
        // on a page 700 wide become 584, 105 and 11.
        const int width = std::min(getPanelWidth(name.toString()), area.getWidth());
        m_slots.add(area.removeFromLeft(width));
    }
}

void EditFXSection::resized()
{
    m_order = readOrder();
    computeSlots();
    for (int i = 0; i < m_order.size(); ++i)
        if (auto* panel = findPanel(m_order[i].toString()))
        {
            panel->setBounds(m_slots[i]);
            panel->setTargetBounds(m_slots[i]);
        }
    const int used = m_slots.isEmpty() ? 0 : m_slots.getLast().getRight();
    m_globalPanel.setBounds(getLocalBounds().withTrimmedLeft(used));
    repaint();
}

// Unlike resized, leaves the global panel alone: widths go with the names, so a change of places
// keeps their sum.
void EditFXSection::orderChanged()
{
    m_order = readOrder();
    computeSlots();
    for (int i = 0; i < m_order.size(); ++i)
        if (auto* panel = findPanel(m_order[i].toString()))
            panel->animateToBounds(i < m_slots.size() ? m_slots[i] : juce::Rectangle<int>());
    repaint();
}

void EditFXSection::orderNotified()
{
    if (MessageThreadHandOff::onMessageThread())
        orderChanged();
    else
        m_handOff.post(1);
}

void EditFXSection::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    if (property == k_processorOrder)
        orderNotified();
}

// A tree pointed at other data sends no property change for the order, so the order is read again
// here.
void EditFXSection::valueTreeRedirected(juce::ValueTree&)
{
    orderNotified();
}

void EditFXSection::mouseDrag(const juce::MouseEvent& e)
{
    auto* panel = dynamic_cast<Components::BaseEditPanel*>(e.eventComponent);
    if (panel == nullptr || !m_panels.contains(panel) || !panel->isDragging() || m_slots.isEmpty())
        return;
    const auto centre = panel->getBounds().getCentre();
    // Writing the order rebuilds the slots at once: walk a copy, and move once.
    const auto slots = m_slots;
    for (int i = 0; i < slots.size(); ++i)
    {
        const auto& slot = slots.getReference(i);
        if (!slot.contains(centre))
            continue;
        auto order = readOrder();
        const int from = order.indexOf(panel->getEffectName().toString());
        if (from < 0 || i == from)
            return;
        // The panel moves only when its centre passes the middle of the slot it is over. With
        // slots of 264, the first panel at 300 is left of slot 1's middle at 396, so the target
        // stays 0; at 400 it becomes 1. Coming from the right the test is mirrored: the last panel
        // takes slot 1 below 396.
        int target = i;
        if (centre.x < slot.getCentreX())
            target = from < i ? i - 1 : i;
        else
            target = from > i ? i + 1 : i;
        if (target == from)
            return;
        order.move(from, target);
        m_processor.setProcessorOrder(order);
        return;
    }
}

// One bit for each panel, in list order: the first and third moving give 1 + 4 = 5. A mask also
// shows when one panel stops as another starts, which a count would miss.
unsigned EditFXSection::movingPanels() const
{
    unsigned moving = 0;
    unsigned bit = 1;
    for (const auto* panel : m_panels)
    {
        if (panel->isDragging() || panel->isAnimating())
            moving |= bit;
        bit <<= 1;
    }
    return moving;
}

void EditFXSection::timerCallback()
{
    // paint stores the mask it drew with, so the poll repaints only when the set of moving panels
    // differs from the one on screen.
    if (movingPanels() != m_paintedMoving)
        repaint();
}

void EditFXSection::paint(juce::Graphics& g)
{
    m_paintedMoving = movingPanels();
    g.setColour(Style::Palette::SILVER);
    const float dashes[] = {2.0f, 2.0f};
    for (const auto& name : m_order)
    {
        const auto* panel = findPanel(name.toString());
        if (panel == nullptr || panel->isDragging() || panel->isAnimating())
            continue;
        // Half a pixel in from the right edge, a line one pixel wide fills exactly one column: a
        // right edge of 264 gives 263.5, which covers column 263.
        const auto x = static_cast<float>(panel->getRight()) - 0.5f;
        g.drawDashedLine({x, static_cast<float>(panel->getY() + 2), x, static_cast<float>(panel->getBottom())}, dashes,
                         2, 1.0f);
    }
}
} // namespace Velmo::UI::Layout
