// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerState/ModPresetLibrary.h"

#include <initializer_list>
#include <iterator>
#include <vector>

namespace Velmo::Plugin
{
using Core::Sequencer::CurveNode;

namespace
{
// Collects the active nodes of one shape; the rest stay inactive at x 1, y 0.5.
class ShapeBuilder
{
public:
    ShapeBuilder& add(float x, float y, float tension = 0.5f)
    {
        // Nodes beyond the capacity are dropped without a sign, so a shape that is too long loses
        // its end, including the closing node at x 1.
        if (m_count < static_cast<std::size_t>(Core::Sequencer::k_numCurveNodes))
            m_nodes[m_count++] = CurveNode{true, x, y, tension};
        return *this;
    }

    const ModPresetLibrary::CurveNodes& nodes() const { return m_nodes; }

private:
    ModPresetLibrary::CurveNodes m_nodes{};
    std::size_t m_count = 0;
};

// One flat step per sixteenth of the lane, for up to 16 offsets from -12 to 12. Each has a node at
// its start and one 0.001 before the next step, so the level jumps almost upright.
ModPresetLibrary::CurveNodes scaleSteps(std::initializer_list<int> semitones)
{
    ShapeBuilder shape;
    float y = 0.5f;
    int k = 0;
    for (int offset : semitones)
    {
        // Maps -12 to 0, 0 to 0.5 and 12 to 1; an offset of 7 gives about 0.79. y is declared
        // outside the loop because the closing node repeats the last level.
        y = (static_cast<float>(offset) / 12.0f) * 0.5f + 0.5f;
        shape.add(static_cast<float>(k) / 16.0f, y);
        shape.add(static_cast<float>(k + 1) / 16.0f - 0.001f, y);
        ++k;
    }
    shape.add(1.0f, y);
    return shape.nodes();
}

// A staircase of count equal steps. gap is the width of the flat part and has to stay below 1 /
// count, or a step would run into the next: with 16 steps, 0.0615 of 0.0625 leaves 0.001 for the
// jump. The end level is passed in because y has gone one increment too far after the loop.
ModPresetLibrary::CurveNodes quantizeSteps(int count, float gap, float start, float increment, float endLevel)
{
    ShapeBuilder shape;
    float y = start;
    for (int k = 0; k < count; ++k)
    {
        const float x = static_cast<float>(k) / static_cast<float>(count);
        shape.add(x, y);
        shape.add(x + gap, y);
        y += increment;
    }
    shape.add(1.0f, endLevel);
    return shape.nodes();
}
} // namespace

ModPresetLibrary::ModPresetLibrary(SequencerStateHandler& handler) : m_handler(handler)
{
    addBuiltInShapes();
}

void ModPresetLibrary::addPreset(const juce::String& name, const CurveNodes& nodes)
{
    // emplace leaves an existing entry alone. The constructor adds the built-in shapes first, so a
    // later preset cannot replace one of them by taking its name.
    m_presets.emplace(name, Core::Sequencer::sanitiseCurveNodes(nodes));
}

juce::StringArray ModPresetLibrary::getPresetNames() const
{
    // The names come in the map's sorted order, not in the order they were added.
    juce::StringArray names;
    for (const auto& [name, nodes] : m_presets)
        names.add(name);
    return names;
}

const ModPresetLibrary::CurveNodes* ModPresetLibrary::getPreset(const juce::String& name) const
{
    const auto it = m_presets.find(name);
    // The pointer leads into the map. Adding presets does not move its entries, so it holds for as
    // long as the library lives.
    return it == m_presets.end() ? nullptr : &it->second;
}

void ModPresetLibrary::applyPreset(int phrase, const juce::String& target, const juce::String& name)
{
    // Looked up before the first edit, so that an unknown name leaves the lane as it was.
    const auto* shape = getPreset(name);
    if (shape == nullptr)
        return;
    const juce::Identifier lane(target);

    // Nodes 0 and 1 are every lane's fixed end points; everything else goes.
    for (int nodeId : m_handler.getLfoNodeIndices(lane, phrase))
        if (nodeId > 1)
            m_handler.removeLfoNode(lane, phrase, nodeId);

    std::vector<CurveNode> active;
    for (const auto& node : *shape)
        if (node.active)
            active.push_back(node);
    // By now the added nodes are gone; a shape without active nodes leaves the two end points with
    // the values they had.
    if (active.empty())
        return;

    // The end points are rewritten in place, the first active node into node 0 and the last into
    // node 1, with x pinned to 0 and 1 whatever the shape says. ADSR has four nodes: two go to the
    // end points and two are added.
    const auto& first = active.front();
    m_handler.setLfoNode(lane, phrase, 0, 0.0f, first.y, first.tension);
    // Written as index + 1 < size so that a single node gives no pass.
    for (std::size_t index = 1; index + 1 < active.size(); ++index)
    {
        const auto& node = active[index];
        // Adding takes no tension, so a second call sets it. A negative id means the node was not
        // added, and it is skipped.
        const int nodeId = m_handler.addLfoNode(lane, phrase, node.x, node.y);
        if (nodeId >= 0)
            m_handler.setLfoNode(lane, phrase, nodeId, node.x, node.y, node.tension);
    }
    if (active.size() > 1)
    {
        const auto& last = active.back();
        m_handler.setLfoNode(lane, phrase, 1, 1.0f, last.y, last.tension);
    }
}

void ModPresetLibrary::addBuiltInShapes()
{
    {
        ShapeBuilder sine;
        static constexpr float levels[] = {0.5f, 1.0f, 0.5f, 0.0f};
        // 33 nodes a quarter cycle apart make eight cycles, and k = 32 lands on 0.5 again. The
        // levels are copied from the table unchanged, so the exact comparison with 0.5f is sound.
        for (int k = 0; k <= 32; ++k)
        {
            const float y = levels[static_cast<std::size_t>(k) % std::size(levels)];
            sine.add(static_cast<float>(k) / 32.0f, y, y == 0.5f ? 0.4f : 0.6f);
        }
        addPreset("Basic Sine", sine.nodes());
    }
    {
        ShapeBuilder triangle;
        for (int k = 0; k <= 16; ++k)
            triangle.add(static_cast<float>(k) / 16.0f, k % 2 == 0 ? 0.0f : 1.0f);
        addPreset("Basic Tri", triangle.nodes());
    }
    {
        ShapeBuilder saw;
        saw.add(0.0f, 0.0f);
        for (int i = 0; i < 8; ++i)
        {
            // The small offset keeps this node behind the one that ended the last cycle at the
            // same x: cycle 1 goes from 0 at 0.125 to 1 at 0.125125.
            saw.add(static_cast<float>(i) / 8.0f + 0.000125f, 1.0f);
            saw.add(static_cast<float>(i + 1) / 8.0f, 0.0f);
        }
        addPreset("Basic Saw", saw.nodes());
    }
    {
        ShapeBuilder square;
        square.add(0.0f, 0.0f);
        for (int i = 0; i < 8; ++i)
        {
            const float u = static_cast<float>(i) / 8.0f;
            // High for the first sixteenth of each cycle and low for the second, with both edges
            // 0.000125 wide. Eight cycles of four nodes and the opening one make 33.
            square.add(u + 0.000125f, 1.0f);
            square.add(u + 1.0f / 16.0f, 1.0f);
            square.add(u + 1.0f / 16.0f + 0.000125f, 0.0f);
            square.add(u + 1.0f / 8.0f, 0.0f);
        }
        addPreset("Basic Sqr", square.nodes());
    }
    addPreset("ADSR", ShapeBuilder()
                          .add(0.0f, 0.0f, 0.7f)
                          .add(0.03125f, 1.0f, 0.2f)
                          .add(0.5f, 0.5f, 0.3f)
                          .add(1.0f, 0.0f, 1.0f)
                          .nodes());
    {
        ShapeBuilder stutter;
        for (int k = 0; k < 16; ++k)
        {
            const float x = static_cast<float>(k) / 16.0f;
            stutter.add(x, 0.0f, 0.5f);
            stutter.add(x + 0.001f, 1.0f, 0.2f);
        }
        stutter.add(1.0f, 0.0f, 0.5f);
        addPreset("Stutter", stutter.nodes());
    }
    {
        // Each cycle twice as long as the one before; the last fall is stretched to end at 1.
        ShapeBuilder slowDown;
        // Positions in 128ths. Rise and fall take 1 each in the first cycle, then 2, 4, 8, 16 and
        // 32, which would end at 126; the closing node at 1 makes the last fall 34 long.
        static constexpr int troughs[] = {0, 2, 6, 14, 30, 62};
        static constexpr int peaks[] = {1, 4, 10, 22, 46, 94};
        for (int cycle = 0; cycle < 6; ++cycle)
        {
            slowDown.add(static_cast<float>(troughs[cycle]) / 128.0f, 0.0f, 0.4f);
            slowDown.add(static_cast<float>(peaks[cycle]) / 128.0f, 1.0f, 0.6f);
        }
        slowDown.add(1.0f, 0.0f, 0.5f);
        addPreset("Slow Down", slowDown.nodes());
    }
    {
        ShapeBuilder bouncing;
        float x = 0.0f;
        float stepLength = 4.0f;
        for (int bounce = 0; bounce < 16; ++bounce)
        {
            bouncing.add(x, 0.0f, 0.9f);
            bouncing.add(x + 0.001f, 1.0f - x * x, 0.2f);
            // The first step is 4 / 32 = 0.125 and each later one about 0.897 of the one before.
            // With this factor the 16 steps add up to 1, so the last bounce ends at the lane's
            // end. Peaks sink with 1 - x * x: 1 at the start, about 0.98 at x 0.125, about 0.05 at
            // the last.
            x += stepLength / 32.0f;
            stepLength *= 0.896930992603302f;
        }
        bouncing.add(1.0f, 0.0f, 0.5f);
        addPreset("Bouncing", bouncing.nodes());
    }
    {
        ShapeBuilder quantize8;
        for (int k = 0; k < 8; ++k)
        {
            // Seven equal rises take the eight levels from 0.1 to 0.9; each is held for 0.124 of
            // its 0.125.
            const float y = 0.1f + static_cast<float>(k) * 0.8f / 7.0f;
            const float x = static_cast<float>(k) / 8.0f;
            quantize8.add(x, y);
            quantize8.add(x + 0.124f, y);
        }
        quantize8.add(1.0f, 0.9f);
        addPreset("Quantize 8", quantize8.nodes());
    }
    // Sixteen levels have fifteen rises between them, hence the division by 15: the last step
    // reaches the end level exactly but for rounding.
    addPreset("Quantize 16", quantizeSteps(16, 0.0615f, 0.1f, 0.8f / 15.0f, 0.9f));
    addPreset("Chromatic", quantizeSteps(16, 0.0615f, 0.0f, 1.0f / 15.0f, 1.0f));
    {
        ShapeBuilder duck;
        for (int k = 0; k < 8; ++k)
        {
            const float x = static_cast<float>(k) / 8.0f;
            duck.add(x, 0.0f, 0.8f);
            duck.add(x + 1.0f / 16.0f, 1.0f, 0.5f);
            // Full level is held until 0.000125 before the next cycle, whose first node drops it
            // to 0.
            duck.add(x + 0.124875f, 1.0f, 0.5f);
        }
        duck.add(1.0f, 0.0f, 0.8f);
        addPreset("Duck", duck.nodes());
    }
    // Each list has 16 offsets to fill the lane's sixteen steps; after reaching 12 they turn back
    // down.
    addPreset("Major", scaleSteps({-12, -11, -9, -7, -5, -4, -2, 0, 2, 4, 5, 7, 9, 11, 12, 11}));
    addPreset("Minor", scaleSteps({-12, -10, -8, -7, -5, -3, -2, 0, 2, 3, 5, 7, 8, 10, 12, 10}));
    addPreset("Major Penta", scaleSteps({-12, -9, -7, -4, -2, 0, 2, 4, 7, 9, 12, 9, 7, 4, 2, 0}));
    addPreset("Minor Penta", scaleSteps({-12, -10, -7, -5, -3, 0, 4, 5, 7, 10, 12, 10, 7, 5, 4, 0}));
}
} // namespace Velmo::Plugin
