// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/SequencerDisplayComponent.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>
#include <cmath>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;
using Core::Sequencer::getStepValueRange;
using Core::Sequencer::StepProperty;

namespace
{
// Draws one lane of one phrase as a row of step cells and turns mouse gestures into edits of the
// sequencer state. The chosen step property decides the display kind, which in turn decides what
// clicks, drags and painting do. Edits go to the state handler, not to a local copy; its change
// calls lead to refresh(), which marks the layout dirty, and ensureLayout() rebuilds cells and
// handles when they are next needed. A head step and the held steps after it form a note, and most
// gestures act on the note as a whole. Changes reported from other threads pass through the
// hand-off first.
constexpr float k_handleReach = 5.0f;
constexpr float k_bubbleWidth = 45.0f;
constexpr float k_bubbleHeight = 21.0f;
constexpr int k_numPerformTypes = 22;
// What a trigger switched off loses, in the order it is reset.
constexpr int k_switchOffResets[] = {5, 6, 4, 8, 7, 2, 3};

constexpr int property(StepProperty which)
{
    return static_cast<int>(which);
}

// Property 1 has no kind of its own, so choosing it keeps the look that is showing. Numbers
// without a case here fall back to Unipolar.
SequencerDisplayComponent::DisplayKind kindOf(int stepProperty, SequencerDisplayComponent::DisplayKind current)
{
    using Kind = SequencerDisplayComponent::DisplayKind;
    switch (stepProperty)
    {
        case 0:
            return Kind::Toggle;
        case 1:
            return current;
        case 4:
        case 7:
            return Kind::Bipolar;
        case 8:
            return Kind::Perform;
        default:
            return Kind::Unipolar;
    }
}

bool isValueKind(SequencerDisplayComponent::DisplayKind kind)
{
    return kind == SequencerDisplayComponent::DisplayKind::Unipolar ||
           kind == SequencerDisplayComponent::DisplayKind::Bipolar;
}

// The first and last cell are enough, because cells run left to right at one height; the result
// also covers the gaps between them. Both indices must lie inside cells.
juce::Rectangle<float> unionOf(const std::vector<juce::Rectangle<float>>& cells, int first, int last)
{
    return cells[static_cast<std::size_t>(first)].getUnion(cells[static_cast<std::size_t>(last)]);
}
} // namespace

// ---- the perform menu's look

SequencerDisplayComponent::ClickPopupLnf::ClickPopupLnf() : m_font(Style::getFont(Style::Face::InterMedium, 12.0f)) {}

void SequencerDisplayComponent::ClickPopupLnf::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                 bool, bool, bool isHighlighted, bool isTicked, bool,
                                                                 const juce::String& text, const juce::String&,
                                                                 const juce::Drawable*, const juce::Colour*)
{
    // The current choice is filled like the item under the mouse, in place of a tick mark.
    if (isHighlighted || isTicked)
    {
        g.setColour(Palette::LIGHT_GREY);
        g.fillRect(popupItemFillArea(area));
    }
    g.setColour(Palette::ACCENT_GREEN);
    g.setFont(m_font);
    g.drawFittedText(text, area.withTrimmedLeft(12), juce::Justification::centredLeft, 1);
}

void SequencerDisplayComponent::ClickPopupLnf::getIdealPopupMenuItemSize(const juce::String&, bool, int,
                                                                         int& idealWidth, int& idealHeight)
{
    // Items have one size whatever their text; showPerformMenu() asks for a menu at least 125 wide
    // on top of this.
    idealWidth = 96;
    idealHeight = 26;
}

// ---- construction

SequencerDisplayComponent::SequencerDisplayComponent(Plugin::PluginAudioProcessor& processor)
    : m_processor(processor),
      m_handler(processor.getSequencerStateHandler()),
      m_parameters(processor.getParameterManager()),
      m_handOff([this](unsigned) { refresh(); })
{
    setTooltip("Sequencer Steps : Adjust the settings on each sequencer step.");
    m_handler.addListener(this);
    // The ids are kept so that the destructor can unregister from the same parameters.
    for (int key = 0; key < Plugin::PluginAudioProcessor::k_numKeys; ++key)
        m_playbackIds.add(m_processor.getSampleParamSet(key).getParam(SampleParamSet::Parameter::Playback).id);
    for (const auto& id : m_playbackIds)
        m_parameters.addListener(id, this);
    listenToTimingParameters(true);
}

SequencerDisplayComponent::~SequencerDisplayComponent()
{
    // Mirrors the constructor: each registration is undone, since a call to a destroyed listener
    // would be fatal.
    m_handler.removeListener(this);
    for (const auto& id : m_playbackIds)
        m_parameters.removeListener(id, this);
    listenToTimingParameters(false);
}

// Switching on looks up the ids for the present phrase and lane and stores them; switching off
// uses the stored ids. A change of lane or phrase must therefore switch off before it switches on
// again, or the old ids are overwritten and their registrations stay behind.
void SequencerDisplayComponent::listenToTimingParameters(bool listen)
{
    if (listen)
    {
        auto& set = m_processor.getParamSet(m_phrase);
        m_phraseStepsId = set.getParam(SequencerParamSet::Params::Steps).id;
        m_laneStepsId = set.getKeyParam(SequencerParamSet::KeyParams::Steps, m_lane)->id;
        m_laneLockId = set.getKeyParam(SequencerParamSet::KeyParams::GlobalLock, m_lane)->id;
    }
    for (const auto* id : {&m_phraseStepsId, &m_laneStepsId, &m_laneLockId})
    {
        if (listen)
            m_parameters.addListener(*id, this);
        else
            m_parameters.removeListener(*id, this);
    }
}

void SequencerDisplayComponent::setDisplayType(int stepProperty)
{
    m_property = stepProperty;
    // The present kind is passed in because property 1 keeps it.
    m_kind = kindOf(stepProperty, m_kind);
    refresh();
}

void SequencerDisplayComponent::setLane(int lane)
{
    if (lane < 0 || lane >= Plugin::PluginAudioProcessor::k_numKeys)
        return;
    // Ids are swapped around the assignment: off with the old lane's ids, then on with those
    // looked up for the new lane.
    listenToTimingParameters(false);
    m_lane = lane;
    listenToTimingParameters(true);
    refresh();
}

void SequencerDisplayComponent::setPhrase(int phrase)
{
    if (phrase < 0 || phrase >= Plugin::PluginAudioProcessor::k_numPhrases)
        return;
    listenToTimingParameters(false);
    m_phrase = phrase;
    listenToTimingParameters(true);
    refresh();
}

void SequencerDisplayComponent::setShowPlayhead(bool show)
{
    m_showPlayhead = show;
    repaint();
}

// ---- refreshing

void SequencerDisplayComponent::refresh()
{
    // Many changes in one turn of the message loop (a restore, a drag over many steps) lay the
    // display out once.
    if (m_layoutDirty)
        return;
    // Stays set until ensureLayout() clears it, so further calls before then return early. The
    // counter below therefore counts the refreshes that took effect, not the calls.
    m_layoutDirty = true;
    ++m_numRefreshes;
    repaint();
}

void SequencerDisplayComponent::stepChanged(int phrase, int lane, int, const Step&)
{
    // The thread is checked first, so m_phrase and m_lane are compared on the message thread
    // alone. A change from another thread is posted unfiltered and may refresh the display for a
    // step it does not show.
    if (!MessageThreadHandOff::onMessageThread())
        m_handOff.post(1);
    else if (phrase == m_phrase && lane == m_lane)
        refresh();
}

void SequencerDisplayComponent::stateReloaded()
{
    // No lane is compared here, as a reload may have replaced any step.
    if (MessageThreadHandOff::onMessageThread())
        refresh();
    else
        m_handOff.post(1);
}

void SequencerDisplayComponent::parameterChanged(const juce::String&, float)
{
    if (MessageThreadHandOff::onMessageThread())
        refresh();
    else
        m_handOff.post(1);
}

void SequencerDisplayComponent::ensureLayout()
{
    if (!m_layoutDirty)
        return;
    m_layoutDirty = false;
    // Cells come first, because the handles are cut from them.
    updateStepBounds();
    updateDraggerHandles();
}

void SequencerDisplayComponent::resized()
{
    refresh();
}

int SequencerDisplayComponent::getNumSteps() const
{
    // A locked lane takes its length from the phrase, an unlocked one from its own parameter. The
    // clamp gives at least one cell and never more than the step arrays hold.
    const bool locked = m_parameters.getRawValue(m_laneLockId) > 0.5f;
    const auto count = static_cast<int>(m_parameters.getRawValue(locked ? m_phraseStepsId : m_laneStepsId));
    return juce::jlimit(1, k_maxSteps, count);
}

// The reference is to the live vector, which the next layout clears and refills, so callers should
// not keep elements of it across a refresh.
const std::vector<juce::Rectangle<float>>& SequencerDisplayComponent::getStepCells()
{
    ensureLayout();
    return m_cells;
}

const std::vector<SequencerDisplayComponent::Handle>& SequencerDisplayComponent::getHandles()
{
    ensureLayout();
    return m_handles;
}

void SequencerDisplayComponent::updateStepBounds()
{
    m_cells.clear();
    const auto bounds = getLocalBounds().toFloat();
    // The width is worked out for k_maxSteps, not for the current count, so cells keep their size
    // when the lane gets shorter. The 45 is set aside for gaps: 32 cells, for example, have 31
    // gaps between them, 7 of 3 pixels and 24 of 1, which makes 45.
    const float width = (bounds.getWidth() - 45.0f) / static_cast<float>(k_maxSteps);
    const int count = getNumSteps();
    float x = bounds.getX();
    for (int step = 0; step < count; ++step)
    {
        // The space left before the right edge caps the cell, so rounding cannot push the last one
        // outside the component.
        const float left = std::max(bounds.getRight() - x, 0.0f);
        m_cells.emplace_back(x, bounds.getY(), std::min(width, left), bounds.getHeight());
        // Every fourth cell is followed by a wider gap. With cells 10 wide, steps 0 to 4 start at
        // 0, 11, 22, 33 and 46.
        x += width + ((step + 1) % 4 == 0 ? 3.0f : 1.0f);
    }
}

void SequencerDisplayComponent::updateDraggerHandles()
{
    m_handles.clear();
    for (int step = 0; step < static_cast<int>(m_cells.size()); ++step)
    {
        const auto record = m_handler.getStep(m_phrase, m_lane, step);
        const auto& cell = m_cells[static_cast<std::size_t>(step)];
        // The handle is a strip of at most 3 pixels at the right edge of the cell.
        const auto strip = cell.withLeft(cell.getRight() - std::min(cell.getWidth(), 3.0f));
        // A head opens a handle, and each held step after it moves that handle's strip to its own
        // cell while the head index stays. With step 0 enabled and steps 1 and 2 held, the result
        // is one handle at the end of cell 2 that belongs to head 0.
        if (record.enabled && !record.held)
            m_handles.push_back({strip, step});
        else if (record.held && m_handles.empty())
            break;
        else if (record.held)
            m_handles.back().area = strip;
    }
}

// ---- notes and values

SequencerDisplayComponent::LaneSteps SequencerDisplayComponent::readSteps() const
{
    LaneSteps steps;
    // Reads past the visible count too, since a note may run on into steps that are not shown.
    for (int step = 0; step < k_maxSteps; ++step)
        steps[static_cast<std::size_t>(step)] = m_handler.getStep(m_phrase, m_lane, step);
    return steps;
}

// Collects the step itself, then walks back over held steps up to and including the first one not
// held, then forward over held steps. The list is not sorted: with head 2 and steps 3 and 4 held,
// asking for step 3 gives 3, 2, 4. Callers that need the ends take the smallest and largest entry.
// It is never empty.
std::vector<int> SequencerDisplayComponent::noteOf(const LaneSteps& steps, int step)
{
    const auto held = [&steps](int index) { return steps[static_cast<std::size_t>(index)].held; };
    std::vector<int> note{step};
    if (held(step))
    {
        for (int before = step - 1; before >= 0; --before)
        {
            note.push_back(before);
            if (!held(before))
                break;
        }
    }
    for (int after = step + 1; after < k_maxSteps && held(after); ++after)
        note.push_back(after);
    return note;
}

std::vector<int> SequencerDisplayComponent::getNoteSteps(int step) const
{
    return noteOf(readSteps(), step);
}

// Gives -1 for a point in a gap or outside the cells. It reads m_cells as they stand, so the mouse
// handlers call ensureLayout() beforehand.
int SequencerDisplayComponent::cellAt(juce::Point<float> position) const
{
    const auto point = position.toInt().toFloat();
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        if (m_cells[i].contains(point))
            return static_cast<int>(i);
    return -1;
}

int SequencerDisplayComponent::handleAt(juce::Point<float> position) const
{
    // The reach widens the target sideways only: a strip of 3 pixels can be caught over 3 + 5 + 5
    // = 13. Where two targets overlap, the earlier handle wins.
    for (const auto& handle : m_handles)
        if (handle.area.expanded(k_handleReach, 0.0f).contains(position))
            return handle.head;
    return -1;
}

// Height in the cell becomes a proportion, 0 at the bottom and 1 at the top, and then a value in
// the property's range. In a cell 100 high, a mouse 25 above the bottom gives 0.25. Positions
// beyond the cell are clamped, and a cell without height gives 0 instead of a division by zero.
float SequencerDisplayComponent::valueAt(const juce::Rectangle<float>& cell, float mouseY) const
{
    const float proportion =
        cell.getHeight() > 0.0f ? juce::jlimit(0.0f, 1.0f, (cell.getBottom() - mouseY) / cell.getHeight()) : 0.0f;
    return getStepValueRange(m_property).convertFrom0to1(proportion);
}

// The reverse of valueAt(): takes a step's stored value back to a 0 to 1 level for drawing.
// Properties outside 2 to 7 have no level and give 0.
float SequencerDisplayComponent::displayedValue(const Step& step) const
{
    if (m_kind == DisplayKind::Toggle)
        return step.enabled ? 1.0f : 0.0f;
    if (m_property < 2 || m_property > 7)
        return 0.0f;
    const auto& range = getStepValueRange(m_property);
    const float value = [&]
    {
        switch (static_cast<StepProperty>(m_property))
        {
            case StepProperty::Probability:
                return step.probability;
            case StepProperty::Velocity:
                return step.velocity;
            case StepProperty::Pitch:
                return step.pitch;
            case StepProperty::Attack:
                return step.attack;
            case StepProperty::Release:
                return step.release;
            default:
                return step.timing;
        }
    }();
    // Clamped before snapping, so a stored value outside the range is drawn at the nearest end of
    // the cell.
    const float snapped = range.snapToLegalValue(juce::jlimit(range.start, range.end, value));
    return range.convertTo0to1(snapped);
}

// Here on is the state the note has now, not the one it should get. Switching on merely enables
// the steps and keeps their links; switching off also clears Held, which breaks the note into
// single steps, and resets the listed properties.
void SequencerDisplayComponent::toggleNote(const std::vector<int>& note, bool on)
{
    for (int step : note)
    {
        m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Enabled), step, !on);
        if (!on)
            continue;
        m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Held), step, false);
        for (int reset : k_switchOffResets)
            m_handler.resetStepProperty(m_phrase, m_lane, step, reset);
    }
}

// Unlike toggleNote(), this leaves the steps' values alone, so they are still there when a step is
// enabled again.
void SequencerDisplayComponent::switchNoteOff(const std::vector<int>& note)
{
    for (int step : note)
    {
        m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Enabled), step, false);
        m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Held), step, false);
    }
}

void SequencerDisplayComponent::writeValueToNote(const std::vector<int>& note, float value)
{
    // Held steps get the value as well as the head, so the whole note stays alike if it is later
    // split.
    for (int step : note)
        m_handler.setStepFloat(m_phrase, m_lane, m_property, step, value);
}

void SequencerDisplayComponent::clearLane()
{
    if (m_property == property(StepProperty::Held))
        return;
    // Runs over all k_maxSteps, so steps beyond the lane's present length are cleared too. The
    // Toggle display resets each property from 0 to k_performProperty, the others just the one
    // they show.
    for (int step = 0; step < k_maxSteps; ++step)
    {
        if (m_kind == DisplayKind::Toggle)
        {
            for (int each = 0; each <= k_performProperty; ++each)
                m_handler.resetStepProperty(m_phrase, m_lane, step, each);
        }
        else
        {
            m_handler.resetStepProperty(m_phrase, m_lane, step, m_property);
        }
    }
}

// ---- mouse

void SequencerDisplayComponent::mouseDown(const juce::MouseEvent& e)
{
    ensureLayout();
    // Kept in the parent's coordinates, which is where drawValueBubble() places the bubble.
    m_bubbleAnchor = e.position + getPosition().toFloat();
    const auto position = e.position;
    if (m_kind == DisplayKind::Toggle)
    {
        // Handles are tried before cells, because they lie on top of them and their reach extends
        // over cell ground.
        if (const int head = handleAt(position); head >= 0)
        {
            m_handleDrag = true;
            m_handleHead = head;
            return;
        }
    }
    const int step = cellAt(position);
    if (step < 0)
        return;
    // Taken before any edit: once Held is cleared, the steps could no longer be found as one note.
    const auto note = getNoteSteps(step);
    // A click in the perform property opens a menu or resets, so it starts no drag and shows no
    // bubble.
    if (m_property != k_performProperty)
    {
        m_valueDrag = true;
        m_anchor = step;
    }
    const auto record = m_handler.getStep(m_phrase, m_lane, step);
    switch (m_kind)
    {
        case DisplayKind::Toggle:
        {
            const bool on = record.enabled || record.held;
            toggleNote(note, on);
            // A drag that goes on from this click paints the state the click has just set,
            // whatever the cells it crosses held before.
            m_paintValue = !on;
            break;
        }
        case DisplayKind::Unipolar:
        case DisplayKind::Bipolar:
            // The first press on a disabled step just enables it, with either button; its value
            // changes when the drag begins. On an enabled step the right button switches off the
            // whole note.
            if (!record.enabled)
                m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Enabled), step, true);
            else if (e.mods.isRightButtonDown())
                switchNoteOff(note);
            break;
        case DisplayKind::Perform:
            if (e.mods.isRightButtonDown())
            {
                // Mode 0 goes to each step of the note, whereas a choice from the menu is written
                // to the head.
                for (int each : note)
                    m_handler.setStepInt(m_phrase, m_lane, k_performProperty, each, 0);
            }
            else
            {
                if (!record.enabled)
                    m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Enabled), step, true);
                showPerformMenu(step, e.getScreenPosition());
            }
            break;
    }
    repaint();
}

void SequencerDisplayComponent::mouseDrag(const juce::MouseEvent& e)
{
    ensureLayout();
    if (!m_reentered && m_lastDrag.has_value())
    {
        // A fast drag visits every cell it passes.
        const auto previous = m_lastDrag->position;
        // One step for every two pixels of sideways travel. A move of 20 gives k = 10 and nine
        // points at 1/9 to 9/9 of the way, the last at the present position. Moves under 4 pixels
        // give k of 1 or 0 and add no points.
        const int k = static_cast<int>(std::abs(e.position.x - previous.x) * 0.5f);
        if (k > 1)
        {
            // Marks the nested calls, which must neither split their own short moves nor replace
            // m_lastDrag with an interpolated point.
            m_reentered = true;
            for (int i = 1; i < k; ++i)
            {
                const auto at =
                    previous + (e.position - previous) * (static_cast<float>(i) / static_cast<float>(k - 1));
                mouseDrag(e.withNewPosition(at));
            }
            m_reentered = false;
        }
    }
    if (!m_reentered)
    {
        // A MouseEvent can be copied but not assigned, so the stored one is dropped and built
        // anew.
        m_lastDrag.reset();
        m_lastDrag.emplace(e);
    }
    m_bubbleAnchor = e.position + getPosition().toFloat();
    if (m_valueDrag && !m_cells.empty())
        dragValue(e.position, e.mods);
    else if (m_handleDrag)
        dragHandle(e.position);
}

void SequencerDisplayComponent::dragValue(juce::Point<float> position, const juce::ModifierKeys& mods)
{
    // The lane may have become shorter during the drag, leaving the anchor without a cell.
    if (m_anchor < 0 || m_anchor >= static_cast<int>(m_cells.size()))
        return;
    const int under = cellAt(position);
    const bool values = isValueKind(m_kind);
    // Over a gap or outside the cells, the note at the anchor goes on being edited, so the mouse
    // may leave the cell at the top or bottom and still hold the value at its limit.
    if (under < 0 || under == m_anchor)
    {
        if (!values)
            return;
        float value = valueAt(m_cells[static_cast<std::size_t>(m_anchor)], position.y);
        // Shift rounds to coarse steps: a pitch of 347 becomes 300, and an attack or release of 47
        // becomes 50.
        if (mods.isShiftDown())
        {
            if (m_property == property(StepProperty::Pitch))
                value = std::round(value / 100.0f) * 100.0f;
            else if (m_property == property(StepProperty::Attack) || m_property == property(StepProperty::Release))
                value = std::round(value / 10.0f) * 10.0f;
        }
        writeValueToNote(getNoteSteps(m_anchor), value);
        return;
    }

    const auto note = getNoteSteps(under);
    const auto record = m_handler.getStep(m_phrase, m_lane, under);
    switch (m_kind)
    {
        case DisplayKind::Toggle:
            for (int step : note)
                m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Enabled), step, m_paintValue);
            // Painting on frees just the cell under the mouse from the note before it, making it a
            // head; held steps after it now follow it. Painting off breaks up the whole note.
            if (m_paintValue)
                m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Held), under, false);
            else
                for (int step : note)
                    m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Held), step, false);
            m_anchor = under;
            break;
        case DisplayKind::Unipolar:
        case DisplayKind::Bipolar:
        {
            const float value = valueAt(m_cells[static_cast<std::size_t>(under)], position.y);
            // An enabled step takes the value and becomes the new anchor. Over a disabled one the
            // anchor stays and its own note takes the value, so drawing a curve across the lane
            // does not switch on empty steps.
            if (record.enabled)
            {
                writeValueToNote(note, value);
                m_anchor = under;
            }
            else
            {
                writeValueToNote(getNoteSteps(m_anchor), value);
            }
            break;
        }
        case DisplayKind::Perform:
            m_anchor = under;
            break;
    }
}

// Finds the cell whose right edge strip is nearest to the mouse and makes the note end there.
// Measuring to the strip, not the cell, means the note follows the place where the handle is
// drawn.
void SequencerDisplayComponent::dragHandle(juce::Point<float> position)
{
    int nearest = -1;
    float best = 0.0f;
    for (std::size_t i = 0; i < m_cells.size(); ++i)
    {
        const auto& cell = m_cells[i];
        const float side = std::min(cell.getWidth(), 3.0f);
        const juce::Point<float> centre{cell.getRight() - side + side / 2.0f, cell.getCentreY()};
        const float distance = centre.getDistanceFrom(position);
        if (nearest < 0 || distance < best)
        {
            nearest = static_cast<int>(i);
            best = distance;
        }
    }
    // A note cannot end before its head. Landing on the head itself is allowed and shrinks the
    // note to that one step.
    if (nearest < m_handleHead)
        return;
    // Each step the note grows over becomes a copy of the head marked as held, so whatever it
    // contained before is overwritten.
    auto held = m_handler.getStep(m_phrase, m_lane, m_handleHead);
    held.held = true;
    for (int step = m_handleHead + 1; step <= nearest; ++step)
        m_handler.setStep(m_phrase, m_lane, step, held);
    // Releases the tail when a note is shortened. For head 2 with steps 3 to 5 held and the handle
    // dragged to 3, steps 4 and 5 lose both Held and Enabled; left held, they would still count as
    // part of the note.
    for (int step = nearest + 1; step < k_maxSteps && m_handler.getStep(m_phrase, m_lane, step).held; ++step)
    {
        m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Held), step, false);
        m_handler.setStepBool(m_phrase, m_lane, property(StepProperty::Enabled), step, false);
    }
}

void SequencerDisplayComponent::mouseUp(const juce::MouseEvent&)
{
    // Also ends the value bubble, whose text is empty when no value drag is on.
    m_valueDrag = false;
    m_handleDrag = false;
    m_lastDrag.reset();
    repaint();
}

void SequencerDisplayComponent::mouseDoubleClick(const juce::MouseEvent& e)
{
    ensureLayout();
    if (!isValueKind(m_kind))
        return;
    const int step = cellAt(e.position);
    if (step < 0)
        return;
    // Resets the shown property on the whole note, not just on the cell that was clicked.
    for (int each : getNoteSteps(step))
        m_handler.resetStepProperty(m_phrase, m_lane, each, m_property);
}

void SequencerDisplayComponent::mouseMove(const juce::MouseEvent& e)
{
    ensureLayout();
    // Checked in the order mouseDown() uses, so the tooltip names what a press here would take
    // hold of.
    if (m_kind == DisplayKind::Toggle && handleAt(e.position) >= 0)
    {
        setTooltip("Step Dragger : Click and drag the handle to trigger a sample across multiple steps.");
        return;
    }
    if (const int step = cellAt(e.position); step >= 0)
    {
        m_hoverCell = step;
        setTooltip("Sequencer Steps : Adjust the settings on each sequencer step.");
        repaint();
        return;
    }
    // In the gaps just the tooltip goes; the hovered cell is kept until another is entered or the
    // mouse leaves the component.
    setTooltip({});
}

void SequencerDisplayComponent::mouseExit(const juce::MouseEvent&)
{
    m_hoverCell = -1;
    repaint();
}

// ---- the perform menu

void SequencerDisplayComponent::initPopupMenu(int step)
{
    m_performMenu = juce::PopupMenu();
    m_performMenu.setLookAndFeel(&m_popupLnf);
    const int current = m_handler.getStep(m_phrase, m_lane, step).performMode;
    // Item ids start at 1, because the menu reports 0 when it is closed without a choice. The mode
    // of the clicked step is the one ticked.
    for (int type = 0; type < k_numPerformTypes; ++type)
        m_performMenu.addItem(type + 1, Core::Sequencer::getPerformModeName(type, false), true, type == current);
}

void SequencerDisplayComponent::showPerformMenu(int step, juce::Point<int> screenPosition)
{
    initPopupMenu(step);
    const auto note = getNoteSteps(step);
    // The note's list is unsorted, so the head is found as its smallest step.
    const int head = *std::min_element(note.begin(), note.end());
    auto options = juce::PopupMenu::Options()
                       .withTargetScreenArea({screenPosition.x, screenPosition.y, 1, 1})
                       .withMinimumWidth(125);
    // Without a canvas above this component the menu opens with no parent component.
    if (auto* canvas = Style::findEditorCanvas(*this))
        options = options.withParentComponent(canvas);
    // The display may be rebuilt while the menu is open (a key or a note moves the lane): the
    // choice goes to the step it was opened on, whatever the display shows by then.
    m_performMenu.showMenuAsync(options,
                                [&handler = m_handler, phrase = m_phrase, lane = m_lane, head](int chosen)
                                {
                                    // Turns the item id back into a mode: item 5 writes mode 4,
                                    // and a dismissed menu writes nothing.
                                    if (chosen > 0)
                                        handler.setStepInt(phrase, lane, k_performProperty, head, chosen - 1);
                                });
    // The member menu does not hold on to m_popupLnf between openings; initPopupMenu() sets it
    // each time.
    m_performMenu.setLookAndFeel(nullptr);
}

// ---- drawing

int SequencerDisplayComponent::getShadedStep() const
{
    if (!m_showPlayhead)
        return -1;
    const auto& pattern = m_processor.getSequencer().getPattern(m_phrase);
    if (!pattern.isPlaying())
        return -1;
    // A position of 3.7 shades step 3. The result may lie past the visible cells, which
    // paintNote() checks for; -1 matches no note.
    return static_cast<int>(std::floor(pattern.getLane(m_lane).getDisplayPosition()));
}

void SequencerDisplayComponent::paintNote(juce::Graphics& g, const LaneSteps& steps, const std::vector<int>& note,
                                          int shaded)
{
    // The note must not be empty and its steps must have cells, which paint() sees to before
    // calling.
    const int first = *std::min_element(note.begin(), note.end());
    const int last = *std::max_element(note.begin(), note.end());
    const auto area = unionOf(m_cells, first, last);
    const bool hovered = m_hoverCell >= first && m_hoverCell <= last;
    g.setColour(hovered ? Palette::PALE_GREY : Palette::LIGHT_GREY);
    g.fillRect(area);

    // One record stands for the whole block, that of the note's first step.
    const auto& record = steps[static_cast<std::size_t>(first)];
    const auto accent = Palette::ACCENT_GREEN;
    if (record.enabled || record.held)
    {
        const float v = displayedValue(record);
        switch (m_kind)
        {
            case DisplayKind::Toggle:
                g.setColour(accent.withAlpha(0.75f));
                g.fillRect(area);
                break;
            case DisplayKind::Unipolar:
            case DisplayKind::Bipolar:
            {
                g.setColour(accent.withAlpha(0.1f));
                g.fillRect(area);
                // In a block 40 high starting at 0, a level of 0.75 lies at 10. Unipolar then
                // fills from 10 down to 40, Bipolar from 10 to the centre at 20; a level of 0.25
                // fills 20 to 30. Taking the smaller and larger edge serves both sides of the
                // centre.
                const float level = area.getY() + (1.0f - v) * area.getHeight();
                const float from = m_kind == DisplayKind::Unipolar ? area.getBottom() : area.getCentreY();
                g.setColour(accent.withAlpha(0.75f));
                g.fillRect(area.withTop(std::min(level, from)).withBottom(std::max(level, from)));
                g.setColour(accent);
                g.fillRect(area.withTop(level - 1.0f).withHeight(2.0f));
                break;
            }
            case DisplayKind::Perform:
            {
                g.setColour(accent.withAlpha(0.11f));
                g.fillRect(area);
                // Displays under 40 pixels high ask for the other form of the name, as the text
                // runs along the height.
                const auto name = Core::Sequencer::getPerformModeName(record.performMode, getHeight() < 40);
                juce::Graphics::ScopedSaveState rotated(g);
                const auto centre = area.getCentre();
                g.addTransform(
                    juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, centre.x, centre.y));
                // Width and height are swapped, so that after the quarter turn the text box covers
                // the block exactly.
                const auto turned = juce::Rectangle<float>(area.getHeight(), area.getWidth()).withCentre(centre);
                g.setColour(accent);
                g.setFont(Style::getFont(Style::Face::InterSemiBold, 12.0f));
                g.drawFittedText(name, turned.toNearestInt(), juce::Justification::centred, 1);
                break;
            }
        }
    }
    // The playhead darkens its own cell, not the whole note, and comes last so that it lies over
    // the fill.
    if (shaded >= first && shaded <= last && shaded < static_cast<int>(m_cells.size()))
    {
        g.setColour(juce::Colours::black.withAlpha(0.3f));
        g.fillRect(m_cells[static_cast<std::size_t>(shaded)]);
    }
}

void SequencerDisplayComponent::paint(juce::Graphics& g)
{
    ensureLayout();
    if (m_cells.empty())
        return;
    juce::Graphics::ScopedSaveState state(g);
    // The clip ends at the last cell, not at the component's edge, so a short lane gets rounded
    // corners at its own end.
    const auto clip = getLocalBounds().toFloat().withRight(m_cells.back().getRight());
    juce::Path rounded;
    rounded.addRoundedRectangle(clip, 3.0f);
    g.reduceClipRegion(rounded);

    // Read once for this drawing, never kept for the next.
    const auto steps = readSteps();
    const int shaded = getShadedStep();
    for (int step = 0; step < static_cast<int>(m_cells.size());)
    {
        // The list may run past the visible cells, so it is trimmed before drawing. The step
        // itself always stays in it, which keeps the search for the largest entry valid and moves
        // the loop on by at least one.
        auto note = noteOf(steps, step);
        // A held step's note reaches back to its head, already drawn: draw what is left of it.
        note.erase(std::remove_if(note.begin(), note.end(),
                                  [&](int each) { return each < step || each >= static_cast<int>(m_cells.size()); }),
                   note.end());
        paintNote(g, steps, note, shaded);
        step = *std::max_element(note.begin(), note.end()) + 1;
    }

    if (m_kind == DisplayKind::Toggle)
    {
        // Drawn after all notes, so that no block covers a handle. The white mark is 1 by 6
        // pixels, centred in the strip.
        for (const auto& handle : m_handles)
        {
            const auto& area = handle.area;
            g.setColour(Palette::ACCENT_GREEN);
            g.fillRect(area);
            g.setColour(juce::Colours::white);
            g.fillRect(area.getX() + (area.getWidth() - 1.0f) / 2.0f, area.getY() + (area.getHeight() - 6.0f) / 2.0f,
                       1.0f, 6.0f);
        }
    }
}

juce::String SequencerDisplayComponent::getValueBubbleText() const
{
    // There is text just while a value is being dragged; on and off and Held have no figure to
    // show.
    if (!m_valueDrag || m_property == 0 || m_property == property(StepProperty::Held) || m_anchor < 0)
        return {};
    return m_handler.getStepValueText(m_phrase, m_lane, m_anchor, m_property);
}

void SequencerDisplayComponent::drawValueBubble(juce::Graphics& g)
{
    const auto text = getValueBubbleText();
    if (text.isEmpty())
        return;
    // Centred above the mouse with its lower edge 10.5 pixels away: for an anchor at 100, 100 the
    // bubble starts at 77.5, 68.5 and ends at 89.5. As the anchor is in the parent's coordinates,
    // g must have the parent's origin.
    const float x = m_bubbleAnchor.x - k_bubbleWidth / 2.0f;
    const float y = m_bubbleAnchor.y - 10.5f - k_bubbleHeight;
    m_bubblePath.clear();
    m_bubblePath.addRoundedRectangle(x, y, k_bubbleWidth, k_bubbleHeight, 4.0f);
    m_bubbleShadow.drawForPath(g, m_bubblePath);
    g.setColour(juce::Colours::white);
    g.fillPath(m_bubblePath);
    g.setColour(Palette::ACCENT_GREEN);
    g.setFont(Style::getFont(Style::Face::InterMedium, 12.0f));
    g.drawFittedText(text, juce::roundToInt(x), juce::roundToInt(y), static_cast<int>(k_bubbleWidth),
                     static_cast<int>(k_bubbleHeight), juce::Justification::centred, 1);
}
} // namespace Velmo::UI::Components
