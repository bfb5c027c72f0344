// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/LfoDisplayComponent.h"

#include "Core/Constants.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Draws one modulation lane as an editable curve and turns mouse gestures into calls on the state
// handler. Edits go to the handler and come back as notifications, which patch m_stored;
// nodesChanged then derives m_curve for drawing and the sorted, laid-out m_nodes for hit-testing.
// Notifications heard off the message thread are reduced to flags and answered later by a full
// re-read. Step parameters take a parallel path through readStepCount, and a timer polls the
// playhead. Pixel positions depend on m_area, so resized lays the nodes out again.
constexpr float k_nodeSize = 7.0f;
constexpr float k_grabReach = 14.0f;
constexpr float k_neighbourGap = 0.000001f;
constexpr int k_firstFreeId = 2;

// Ids 0 and 1 mark the ends of the curve: the mouse moves them in height but not sideways, and a
// double click resets them instead of removing them.
bool isEndNode(int id)
{
    return id < k_firstFreeId;
}

juce::Path columnShape(const juce::Rectangle<float>& column, bool first, bool last)
{
    juce::Path path;
    path.addRoundedRectangle(column.getX(), column.getY(), column.getWidth(), column.getHeight(), 3.0f, 3.0f, first,
                             last, first, last);
    return path;
}
} // namespace

// Listening starts before the first read, so that a change arriving between the two is heard. The
// plot area is still empty here; node bounds become meaningful with the first resized.
LfoDisplayComponent::LfoDisplayComponent(Plugin::PluginAudioProcessor& processor, bool)
    : m_processor(processor),
      m_handler(processor.getSequencerStateHandler()),
      m_parameters(processor.getParameterManager()),
      m_target(Constants::LFO_PITCH),
      m_handOff([this](unsigned posted) { handOff(posted); })
{
    m_handler.addListener(this);
    startTimer(k_playheadIntervalMs);
    listenToStepParameters(true);
    reloadNodes();
    readStepCount();
}

LfoDisplayComponent::~LfoDisplayComponent()
{
    stopTimer();
    m_handler.removeListener(this);
    listenToStepParameters(false);
}

// Listening looks the three ids up anew from m_phrase and m_target and keeps them; stopping uses
// the kept ids. A change of lane therefore has to stop first, then set the member, then listen
// again, or the old ids are overwritten while still registered.
void LfoDisplayComponent::listenToStepParameters(bool listen)
{
    if (listen)
    {
        auto& set = m_processor.getParamSet(m_phrase);
        m_targetStepsId = set.getLfoParam(SequencerParamSet::LfoParams::Steps, m_target)->id;
        m_targetLinkId = set.getLfoParam(SequencerParamSet::LfoParams::GlobalLock, m_target)->id;
        m_phraseStepsId = set.getParam(SequencerParamSet::Params::Steps).id;
    }
    for (const auto* id : {&m_targetStepsId, &m_targetLinkId, &m_phraseStepsId})
    {
        if (listen)
            m_parameters.addListener(*id, this);
        else
            m_parameters.removeListener(*id, this);
    }
}

void LfoDisplayComponent::setTarget(const juce::Identifier& target)
{
    if (!m_handler.getLfoTargets().contains(target))
        return;
    listenToStepParameters(false);
    m_target = target;
    listenToStepParameters(true);
    reloadNodes();
    readStepCount();
}

void LfoDisplayComponent::setPhrase(int phrase)
{
    if (phrase < 0 || phrase >= Plugin::PluginAudioProcessor::k_numPhrases)
        return;
    listenToStepParameters(false);
    m_phrase = phrase;
    listenToStepParameters(true);
    reloadNodes();
    readStepCount();
}

// ---- following the state

bool LfoDisplayComponent::isOurs(const juce::String& target, int phrase) const
{
    return phrase == m_phrase && target == m_target.toString();
}

void LfoDisplayComponent::handOff(unsigned posted)
{
    ++m_numRefreshes;
    if ((posted & k_nodesChanged) != 0)
        reloadNodes();
    if ((posted & k_timingChanged) != 0)
        readStepCount();
}

// The arguments are ignored because the count depends on all three parameters: switching the link
// alone can select another step count.
void LfoDisplayComponent::parameterChanged(const juce::String&, float)
{
    if (MessageThreadHandOff::onMessageThread())
        readStepCount();
    else
        m_handOff.post(k_timingChanged);
}

void LfoDisplayComponent::readStepCount()
{
    // Above 0.5 the link counts as on, and the phrase's step count replaces the target's own. The
    // cast below drops fractions, so 15.9 gives 15.
    const bool linked = m_parameters.getRawValue(m_targetLinkId) > 0.5f;
    m_activeSteps = static_cast<int>(m_parameters.getRawValue(linked ? m_phraseStepsId : m_targetStepsId));
    repaint();
}

void LfoDisplayComponent::lfoNodeChanged(juce::String target, int phrase, int nodeId, float x, float y, float tension)
{
    // m_target and m_phrase belong to the message thread, so they are not compared here. A bare
    // flag is posted and the re-read fetches the values, at the cost of a reload even when another
    // lane changed.
    if (!MessageThreadHandOff::onMessageThread())
    {
        m_handOff.post(k_nodesChanged);
        return;
    }
    if (!isOurs(target, phrase))
        return;
    const auto found =
        std::find_if(m_stored.begin(), m_stored.end(), [nodeId](const StoredNode& node) { return node.id == nodeId; });
    // An id missing from the copy means that copy and state differ, so the whole lane is read
    // again, which also restores the order.
    if (found == m_stored.end())
    {
        reloadNodes();
        return;
    }
    *found = {nodeId, x, y, tension};
    nodesChanged();
}

void LfoDisplayComponent::lfoNodeAdded(juce::String target, int phrase, int nodeId, float x, float y, float tension)
{
    if (!MessageThreadHandOff::onMessageThread())
    {
        m_handOff.post(k_nodesChanged);
        return;
    }
    if (!isOurs(target, phrase))
        return;
    // The tree appends new nodes: the copy keeps its order.
    m_stored.push_back({nodeId, x, y, tension});
    nodesChanged();
}

void LfoDisplayComponent::lfoNodeRemoved(juce::String target, int phrase, int nodeId)
{
    if (!MessageThreadHandOff::onMessageThread())
    {
        m_handOff.post(k_nodesChanged);
        return;
    }
    if (!isOurs(target, phrase))
        return;
    std::erase_if(m_stored, [nodeId](const StoredNode& node) { return node.id == nodeId; });
    nodesChanged();
}

void LfoDisplayComponent::stateReloaded()
{
    if (MessageThreadHandOff::onMessageThread())
        reloadNodes();
    else
        m_handOff.post(k_nodesChanged);
}

void LfoDisplayComponent::reloadNodes()
{
    m_stored.clear();
    for (int id : m_handler.getLfoNodeIndices(m_target, m_phrase))
    {
        StoredNode node{id, 0.0f, 0.0f, 0.5f};
        if (m_handler.getLfoNode(m_target, m_phrase, id, node.x, node.y, node.tension))
            m_stored.push_back(node);
    }
    nodesChanged();
}

void LfoDisplayComponent::nodesChanged()
{
    // Drawn from the nodes the sequencer plays, in its order: checked, then stable by x in the
    // tree's order, so that nodes sharing a position (one added at an end) make the same jump.
    Core::Sequencer::CurveNodes nodes{};
    const auto count = std::min(m_stored.size(), nodes.size());
    for (std::size_t i = 0; i < count; ++i)
        nodes[i] = {true, m_stored[i].x, m_stored[i].y, m_stored[i].tension};
    m_curve = Core::Sequencer::sanitiseCurveNodes(nodes);

    m_nodes.clear();
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& node = m_stored[i];
        // One NaN or infinity drops the whole node: juce::jlimit passes NaN through, and NaN would
        // break the ordering that std::stable_sort requires.
        if (!std::isfinite(node.x) || !std::isfinite(node.y) || !std::isfinite(node.tension))
            continue;
        NodeEntry entry;
        entry.x = juce::jlimit(0.0f, 1.0f, node.x);
        entry.y = juce::jlimit(0.0f, 1.0f, node.y);
        entry.tension = juce::jlimit(0.0f, 1.0f, node.tension);
        entry.id = node.id;
        m_nodes.push_back(entry);
    }
    std::stable_sort(m_nodes.begin(), m_nodes.end(), [](const NodeEntry& a, const NodeEntry& b) { return a.x < b.x; });
    // Has to follow both the sort and the new m_curve, since each handle is placed between a node
    // and its successor, at the curve's height there.
    updateNodeBounds();
    repaint();
}

double LfoDisplayComponent::getCurveValueAt(double x) const
{
    if (!m_curve.front().active)
        return 0.0;
    return Core::Sequencer::evaluateCurve(m_curve, x);
}

// ---- layout

void LfoDisplayComponent::resized()
{
    const auto bounds = getLocalBounds().toFloat();
    m_area = {bounds.getX() + k_margin, bounds.getY() + k_margin, std::max(bounds.getWidth() - 2.0f * k_margin, 0.0f),
              std::max(bounds.getHeight() - 2.0f * k_margin, 0.0f)};
    m_columns.clear();
    // One pixel per column is set aside for gaps: an area 672 wide gives columns of (672 - 32) /
    // 32 = 20 at a pitch of 21, ending one pixel short of the right edge.
    const float width = (m_area.getWidth() - static_cast<float>(k_numColumns)) / static_cast<float>(k_numColumns);
    float x = m_area.getX();
    for (int column = 0; column < k_numColumns; ++column)
    {
        // Held at 0 or above because std::clamp needs its lower bound to be no greater than its
        // upper. In an area under 32 pixels wide, width is negative and the column becomes 0 wide.
        const float left = std::max(m_area.getRight() - x, 0.0f);
        m_columns.emplace_back(x, m_area.getY(), std::clamp(width, 0.0f, left), m_area.getHeight());
        x += width + 1.0f;
    }
    readStepCount();
    reloadNodes();
}

// Turns y over, because value 0 is the bottom of the plot. With an area starting at x = 7, 200
// wide, 100 high and with its bottom at 107, (0.25, 0.75) lands at (57, 32).
juce::Point<float> LfoDisplayComponent::centreOf(float x, float y) const
{
    return {m_area.getX() + x * m_area.getWidth(), m_area.getBottom() - y * m_area.getHeight()};
}

void LfoDisplayComponent::updateNodeBounds()
{
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
    {
        auto& node = m_nodes[i];
        node.nodeArea = juce::Rectangle<float>(k_nodeSize, k_nodeSize).withCentre(centreOf(node.x, node.y));
        node.handleArea = {};
        // The handle sits on the curve, halfway in x to the next node: between nodes at 0.25 and
        // 0.75 it is at 0.5. The last node keeps an empty rectangle, which hit-testing and
        // painting skip.
        if (i + 1 < m_nodes.size())
        {
            const float hx = (node.x + m_nodes[i + 1].x) / 2.0f;
            node.handleArea = juce::Rectangle<float>(k_nodeSize, k_nodeSize)
                                  .withCentre(centreOf(hx, static_cast<float>(getCurveValueAt(hx))));
        }
    }
}

// ---- mouse

void LfoDisplayComponent::mouseDown(const juce::MouseEvent& e)
{
    m_grabbed = false;
    if (e.mods.isRightButtonDown())
    {
        showCurveMenu(e.getScreenPosition());
        return;
    }
    float best = std::numeric_limits<float>::max();
    // Keeps the closest centre among the areas in reach. The comparison is strict, so on a tie the
    // one tested first wins: a node before its own handle, an earlier node before a later one.
    const auto consider = [&](const juce::Rectangle<float>& area, const NodeEntry& node, bool handle)
    {
        if (area.isEmpty() || !area.expanded(k_grabReach).contains(e.position))
            return;
        const float distance = area.getCentre().getDistanceFrom(e.position);
        if (distance < best)
        {
            best = distance;
            m_grabbed = true;
            m_grabbedId = node.id;
            m_grabbedHandle = handle;
            // mouseDrag adds this offset back, so a press off-centre does not make the node jump
            // to the pointer.
            m_grabOffset = area.getCentre() - e.position;
        }
    };
    for (const auto& node : m_nodes)
    {
        consider(node.nodeArea, node, false);
        consider(node.handleArea, node, true);
    }
}

void LfoDisplayComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (!m_grabbed || m_area.getWidth() <= 0.0f || m_area.getHeight() <= 0.0f)
        return;
    // Looked up by id on each drag, because notifications can rebuild and reorder m_nodes after
    // the press. The node is then copied, as setLfoNode below may trigger such a rebuild too.
    const auto found =
        std::find_if(m_nodes.begin(), m_nodes.end(), [this](const NodeEntry& node) { return node.id == m_grabbedId; });
    if (found == m_nodes.end())
        return;
    const auto index = static_cast<std::size_t>(found - m_nodes.begin());
    const NodeEntry node = *found;
    const NodeEntry* previous = index > 0 ? &m_nodes[index - 1] : nullptr;
    const NodeEntry* next = index + 1 < m_nodes.size() ? &m_nodes[index + 1] : nullptr;

    const auto at = e.position + m_grabOffset;
    float x = juce::jlimit(0.0f, 1.0f, (at.x - m_area.getX()) / m_area.getWidth());
    const float y = (m_area.getBottom() - at.y) / m_area.getHeight();

    float value = juce::jlimit(0.0f, 1.0f, y);
    // A handle's height becomes a tension: 1 at this node's height, 0 at the next one's. Rising
    // from 0.2 to 0.6 with the pointer at 0.3, (0.3 - 0.2) / 0.4 = 0.25 is turned over to 0.75;
    // falling from 0.6 to 0.2 it stays 0.25. Equal heights leave no span to divide by and give
    // 0.5.
    if (m_grabbedHandle)
    {
        if (next == nullptr)
            return;
        const float low = std::min(node.y, next->y);
        const float high = std::max(node.y, next->y);
        if (juce::approximatelyEqual(low, high))
        {
            value = 0.5f;
        }
        else
        {
            value = juce::jlimit(0.0f, 1.0f, (y - low) / (high - low));
            if (next->y > node.y)
                value = 1.0f - value;
        }
    }
    // Rounds to the nearest of 32 steps: 0.26 becomes floor(8.82) / 32 = 0.25. The neighbour limit
    // below comes later and can move the node off this grid.
    if (e.mods.isShiftDown())
        x = std::floor(x * 32.0f + 0.5f) / 32.0f;
    // For a node, takes the height of the closer neighbour, the next one on a tie. At either end
    // of the curve the single neighbour serves as both.
    if (e.mods.isAltDown())
    {
        const float before = previous != nullptr ? previous->y : (next != nullptr ? next->y : node.y);
        const float after = next != nullptr ? next->y : before;
        value = std::abs(value - before) < std::abs(value - after) ? before : after;
    }

    float newX = node.x;
    float newY = node.y;
    float newTension = node.tension;
    if (m_grabbedHandle)
    {
        newTension = value;
    }
    else
    {
        newY = value;
        if (!isEndNode(node.id))
        {
            // Strictly between the neighbours; a node sorted past an end node stops at the edge.
            const float low = previous != nullptr ? previous->x : 0.0f;
            const float high = next != nullptr ? next->x : 1.0f;
            // Half the span caps the gap, so neighbours closer than two millionths still get the
            // node aimed between them. With neighbours at 0.25 and 0.5, a drag to 0.6 gives
            // 0.499999.
            const float gap = std::min((high - low) / 2.0f, k_neighbourGap);
            if (x <= low)
                x = low + std::max(gap, 0.0f);
            else if (x >= high)
                x = high - std::max(gap, 0.0f);
            newX = x;
        }
    }
    m_handler.setLfoNode(m_target, m_phrase, node.id, newX, newY, newTension);
}

void LfoDisplayComponent::mouseUp(const juce::MouseEvent&)
{
    m_grabbed = false;
}

void LfoDisplayComponent::mouseDoubleClick(const juce::MouseEvent& e)
{
    // Takes the first node in x order whose reach holds the click, not the nearest. Handles are
    // not tested, so a double click on one that is clear of the nodes adds a node.
    for (const auto& node : m_nodes)
    {
        if (!node.nodeArea.expanded(k_grabReach).contains(e.position))
            continue;
        if (isEndNode(node.id))
            m_handler.setLfoNode(m_target, m_phrase, node.id, node.x, m_handler.getLfoDefaultValue(m_target), 0.5f);
        else
            m_handler.removeLfoNode(m_target, m_phrase, node.id);
        // Leaving at once matters: the calls above can lead to a rebuild of m_nodes, which would
        // invalidate this loop.
        return;
    }
    if (m_area.getWidth() <= 0.0f || m_area.getHeight() <= 0.0f)
        return;
    const float x = juce::jlimit(0.0f, 1.0f, (e.position.x - m_area.getX()) / m_area.getWidth());
    const float y = juce::jlimit(0.0f, 1.0f, (m_area.getBottom() - e.position.y) / m_area.getHeight());
    m_handler.addLfoNode(m_target, m_phrase, x, y);
}

void LfoDisplayComponent::showCurveMenu(juce::Point<int> screenPosition)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(1, "Copy Modulation Settings");
    menu.addItem(2, "Paste Modulation Settings");
    menu.addItem(3, "Reset Modulation");
    auto options = juce::PopupMenu::Options().withTargetScreenArea({screenPosition.x, screenPosition.y, 1, 1});
    if (auto* canvas = Style::findEditorCanvas(*this))
        options = options.withParentComponent(canvas);
    // The menu answers later, so phrase and target are captured by value and the choice applies to
    // the lane that was clicked, even if the display has moved on. The handler is held by
    // reference and has to outlive the menu. Dismissing it gives 0, which matches no branch.
    menu.showMenuAsync(options,
                       [&handler = m_handler, phrase = m_phrase, target = m_target](int chosen)
                       {
                           if (chosen == 1)
                               handler.copyLfoLane(phrase, target);
                           else if (chosen == 2)
                               handler.pasteLfoLane(phrase, target);
                           else if (chosen == 3)
                               handler.resetLfoLane(phrase, target);
                       });
}

void LfoDisplayComponent::randomise()
{
    for (int id : m_handler.getLfoNodeIndices(m_target, m_phrase))
        if (!isEndNode(id))
            m_handler.removeLfoNode(m_target, m_phrase, id);
    std::vector<float> positions;
    // Fifteen slots, 1/16 to 15/16, leave both edges free. At most 6 + 4 = 10 are drawn, and
    // erasing each used slot keeps the positions distinct.
    for (int sixteenth = 1; sixteenth < 16; ++sixteenth)
        positions.push_back(static_cast<float>(sixteenth) / 16.0f);
    const int count = m_random.nextInt(7) + 4;
    for (int i = 0; i < count && !positions.empty(); ++i)
    {
        const float y = static_cast<float>(m_random.nextInt(32768)) / 32767.0f;
        const auto slot = static_cast<std::size_t>(m_random.nextInt(static_cast<int>(positions.size())));
        const float x = positions[slot];
        positions.erase(positions.begin() + static_cast<std::ptrdiff_t>(slot));
        const int id = m_handler.addLfoNode(m_target, m_phrase, x, y);
        // Drawn even when the add failed, so that the random numbers that follow do not depend on
        // it. addLfoNode takes no tension, hence the second call.
        const float tension = static_cast<float>(m_random.nextInt(32768)) / 32767.0f;
        if (id >= 0)
            m_handler.setLfoNode(m_target, m_phrase, id, x, y, tension);
    }
}

// ---- playhead and drawing

void LfoDisplayComponent::timerCallback()
{
    const auto& pattern = m_processor.getSequencer().getPattern(m_phrase);
    // The position counts in columns, so the division gives a fraction of the row: 8 becomes 0.25.
    const double position = pattern.getLfo(m_target).getDisplayPosition() / static_cast<double>(k_numColumns);
    // While m_playing is set each tick goes on, so a stop is noticed and the line cleared even if
    // the position stands still.
    if (juce::approximatelyEqual(position, m_playhead) && !m_playing)
        return;
    m_playhead = position;
    m_playing = pattern.isPlaying();
    repaint();
}

void LfoDisplayComponent::paint(juce::Graphics& g)
{
    if (m_columns.empty())
        return;
    const auto numColumns = m_columns.size();
    g.setFont(Style::getFont(Style::Face::InterMedium, 11.0f));
    for (std::size_t i = 0; i < numColumns; ++i)
    {
        const auto& column = m_columns[i];
        g.setColour(Palette::LIGHT_GREY);
        g.fillPath(columnShape(column, i == 0, i + 1 == numColumns));
        const auto numberArea = juce::Rectangle<float>(column.getX(), column.getY() + 0.75f * column.getHeight(),
                                                       column.getWidth(), 0.25f * column.getHeight())
                                    .toNearestInt();
        g.setColour(juce::Colour::fromString(i % 4 == 0 ? "#FF7B7B7B" : "#FFACACAC").withAlpha(0.7f));
        g.drawFittedText(juce::String(static_cast<int>(i) + 1), numberArea, juce::Justification::centred, 1);
    }

    const float left = m_columns.front().getX();
    const float right = m_columns.back().getRight();
    if (m_playing)
    {
        g.setColour(Palette::ACCENT_GREEN);
        // Measured over the columns, not m_area, because they end short of its right edge. The
        // half pixel centres the line.
        g.drawRect(left + static_cast<float>(m_playhead) * (right - left) - 0.5f, m_area.getY(), 1.0f,
                   m_area.getHeight(), 1.0f);
    }

    g.setColour(Palette::MID_GREY.withAlpha(0.5f));
    // With 16 active steps, columns 17 to 32 are shaded, each but the last widened to cover its
    // gap. A negative count is raised to 0 first, as the cast would turn it into a huge index and
    // shade nothing.
    for (std::size_t i = static_cast<std::size_t>(std::max(m_activeSteps, 0)); i < numColumns; ++i)
    {
        auto column = m_columns[i];
        if (i + 1 < numColumns)
            column.setWidth(column.getWidth() + 1.0f);
        g.fillPath(columnShape(column, i == 0, i + 1 == numColumns));
    }

    if (m_area.getWidth() > 0.0f && m_curve.front().active)
    {
        juce::Path curve;
        const int first = static_cast<int>(m_area.getX());
        for (int px = first; static_cast<float>(px) <= m_area.getRight(); ++px)
        {
            const auto value = getCurveValueAt((static_cast<float>(px) - m_area.getX()) / m_area.getWidth());
            const float y = m_area.getBottom() - m_area.getHeight() * static_cast<float>(value);
            if (px == first)
                curve.startNewSubPath(static_cast<float>(px), y);
            else
                curve.lineTo(static_cast<float>(px), y);
        }
        // The fill is a separate copy closed along the bottom edge; stroking that one would also
        // outline the sides and the base.
        auto fill = curve;
        fill.lineTo(curve.getCurrentPosition().x, m_area.getBottom());
        fill.lineTo(static_cast<float>(first), m_area.getBottom());
        fill.closeSubPath();
        g.setColour(Palette::ACCENT_GREEN.withAlpha(0.2f));
        g.fillPath(fill);
        g.setColour(Palette::ACCENT_GREEN);
        g.strokePath(curve, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    for (const auto& node : m_nodes)
    {
        g.setColour(Palette::ACCENT_GREEN);
        g.fillEllipse(node.nodeArea);
        g.setColour(juce::Colours::white);
        // The smaller shape on top leaves a one-pixel rim in the colour below; handles do the same
        // with the colours swapped.
        g.fillEllipse(node.nodeArea.reduced(1.0f));
        if (node.handleArea.isEmpty())
            continue;
        g.setColour(juce::Colours::white);
        g.fillRect(node.handleArea);
        g.setColour(Palette::ACCENT_GREEN);
        g.fillRect(node.handleArea.reduced(1.0f));
    }
}
} // namespace Velmo::UI::Components
