// SPDX-License-Identifier: GPL-3.0-or-later
// Modulation curves drawn with the mouse on the MODULATION tab: nodes added, removed, reset and
// dragged, tension handles, copy and paste, randomise and the presets, as the sequencer plays them.

#include "PhraseEditorRig.h"

#include "SequencerState/ModPresetLibrary.h"
#include "SequencerState/SequencerStateTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace PhraseEditorTesting;
using UiTesting::Mouse;
namespace Tree = Velmo::Plugin::SequencerStateTree;

namespace
{
// Values copied out of the handler at one moment. It does not follow later edits, so the tests
// fetch a node again after each gesture.
struct Node
{
    int id;
    float x;
    float y;
    float tension;
};

// Gestures go to the display as mouse events, and their results are read back at three depths:
// single nodes through the handler, the whole curve rebuilt from the state tree, and the curve the
// sequencer holds. The last is compared after a block has been processed, so a test shows that an
// edit reaches playback and not just the screen.
class CurveEditing : public ::testing::Test
{
protected:
    CurveEditing()
    {
        // An EXPECT rather than an ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        m_editor.showTab(false);
        EXPECT_FALSE(m_editor.section().isSequencerTab());
    }

    LfoDisplayComponent& display() { return m_editor.curveDisplay(); }
    SequencerStateHandler& handler() { return m_editor.handler(); }

    // A point of the plot at curve coordinates.
    juce::Point<float> at(float x, float y)
    {
        const auto area = display().getPlotArea();
        // Curve height grows upwards while pixels grow downwards, hence the subtraction from the
        // bottom. With a plot 200 high whose bottom is at 210, y = 0.25 lands at pixel 160.
        return {area.getX() + x * area.getWidth(), area.getBottom() - y * area.getHeight()};
    }

    // A failed ASSERT here leaves this helper, not the test that called it, so a test that depends
    // on the target checks the display again itself.
    void selectTarget(int index)
    {
        auto* button = m_editor.section().getTargetButton(index);
        ASSERT_NE(button, nullptr);
        m_editor.clickButton(*button);
        ASSERT_EQ(m_editor.section().getModulationTarget(), index);
    }

    Node node(const juce::Identifier& target, int phrase, int id)
    {
        // -1 lies outside the 0 to 1 range of the curve, so a value the handler did not fill in
        // cannot pass for a real one.
        Node n{id, -1.0f, -1.0f, -1.0f};
        handler().getLfoNode(target, phrase, id, n.x, n.y, n.tension);
        return n;
    }

    // Ids 0 and 1 are the two end nodes, which stay in a curve. Higher ids belong to nodes that
    // were added, and they come back in the handler's own order.
    std::vector<int> freeNodes(const juce::Identifier& target, int phrase)
    {
        std::vector<int> ids;
        for (int id : handler().getLfoNodeIndices(target, phrase))
            if (id > 1)
                ids.push_back(id);
        return ids;
    }

    // Returned by value, so a test can keep the result as a snapshot and compare it with the curve
    // after further edits.
    Velmo::Core::Sequencer::CurveNodes treeCurve(int phrase, const juce::Identifier& target)
    {
        auto& state = m_editor.processor().getState();
        return Tree::curveFromLfoLane(Tree::findLfoLane(Tree::findPhrase(state, phrase), target));
    }

    // A reference into the sequencer's own pattern, unlike the copy from treeCurve. Call
    // m_editor.block() first, as the tests do, and compare at once instead of holding on to it.
    const Velmo::Core::Sequencer::CurveNodes& engineCurve(int phrase, const juce::Identifier& target)
    {
        return m_editor.processor().getSequencer().getPattern(phrase).getLfo(target).getNodes();
    }

    void expectNodeFinite()
    {
        for (const auto& entry : display().getNodes())
        {
            EXPECT_TRUE(std::isfinite(entry.nodeArea.getX()) && std::isfinite(entry.nodeArea.getY()));
            EXPECT_TRUE(std::isfinite(entry.handleArea.getX()) && std::isfinite(entry.handleArea.getY()));
        }
        // 1/256 is exact in binary, so the sum reaches 1.0 without drift and the right edge is
        // among the 257 samples.
        for (double x = 0.0; x <= 1.0; x += 1.0 / 256.0)
            EXPECT_TRUE(std::isfinite(display().getCurveValueAt(x))) << x;
    }

    PhraseEditorRig m_editor;
};

const juce::Identifier& k_pitch = Constants::LFO_PITCH;
const juce::Identifier& k_volume = Constants::LFO_VOL;
} // namespace

TEST_F(CurveEditing, DoubleClicksAddRemoveAndReset)
{
    // The level is the height an end node returns to on reset: the middle for pitch, the top for
    // volume. Running both shows that the reset follows the target.
    const struct
    {
        int target;
        const juce::Identifier& id;
        float level;
    } targets[] = {{0, k_pitch, 0.5f}, {1, k_volume, 1.0f}};
    for (const auto& t : targets)
    {
        SCOPED_TRACE(t.id.toString());
        selectTarget(t.target);
        ASSERT_EQ(display().getTarget(), t.id);

        Mouse::doubleClick(display(), at(0.3f, 0.2f));
        auto added = freeNodes(t.id, 0);
        ASSERT_EQ(added.size(), 1u) << "a double-click on no node adds one";
        // The position is read back so the second double-click aims at where the node really is,
        // not at where the first click asked for it.
        const auto n = node(t.id, 0, added.front());
        EXPECT_NEAR(n.x, 0.3f, 0.002f);
        EXPECT_NEAR(n.y, 0.2f, 0.01f);

        Mouse::doubleClick(display(), at(n.x, n.y));
        EXPECT_TRUE(freeNodes(t.id, 0).empty()) << "on a free node: it goes";

        for (const int end : {0, 1})
        {
            const float x = end == 0 ? 0.0f : 1.0f;
            // Height and tension are both moved off their defaults first; otherwise a double-click
            // that did nothing would pass as a reset.
            handler().setLfoNode(t.id, 0, end, x, 0.3f, 0.9f);
            Mouse::doubleClick(display(), at(x, 0.3f));
            const auto reset = node(t.id, 0, end);
            EXPECT_FLOAT_EQ(reset.x, x);
            EXPECT_FLOAT_EQ(reset.y, t.level) << "an end node back to the target's level";
            EXPECT_FLOAT_EQ(reset.tension, 0.5f);
        }
        m_editor.block();
        EXPECT_EQ(engineCurve(0, t.id), treeCurve(0, t.id));
    }
}

TEST_F(CurveEditing, DragsStopShortOfNeighboursAndSnap)
{
    for (const int target : {0, 1})
    {
        const auto& id = target == 0 ? k_pitch : k_volume;
        SCOPED_TRACE(id.toString());
        selectTarget(target);
        // With the end node set below, the heights are 0.1, 0.4 and 0.9 from left to right. Both
        // neighbours of the dragged node differ, so the Alt drags can tell which one was taken.
        const int a = handler().addLfoNode(id, 0, 0.25f, 0.4f);
        const int b = handler().addLfoNode(id, 0, 0.5f, 0.9f);
        handler().setLfoNode(id, 0, 0, 0.0f, 0.1f, 0.5f);

        // The drag aims past the next node at 0.5 and must stop before it, which keeps the order
        // of the nodes. Each later drag starts from the position the one before left, so these
        // steps cannot be reordered.
        Mouse::drag(display(), at(0.25f, 0.4f), at(0.8f, 0.4f));
        EXPECT_FLOAT_EQ(node(id, 0, a).x, 0.5f - 0.000001f) << "a millionth short of the next node";
        Mouse::drag(display(), at(0.5f - 0.000001f, 0.4f), at(-0.2f, 0.4f));
        EXPECT_FLOAT_EQ(node(id, 0, a).x, 0.000001f) << "and of the end node before it";

        // 0.33 * 32 is 10.56, which rounds to 11, so the node lands on 11/32 = 0.34375.
        Mouse::drag(display(), at(0.000001f, 0.4f), at(0.33f, 0.4f), juce::ModifierKeys::shiftModifier);
        EXPECT_FLOAT_EQ(node(id, 0, a).x, 11.0f / 32.0f) << "Shift: sixteenths of a half, 1/32";

        // At 0.7 the node is 0.2 from the next node's 0.9 and 0.6 from the previous node's 0.1, so
        // it takes 0.9. The drag to 0.3 below is the mirror case and takes 0.1.
        Mouse::drag(display(), at(11.0f / 32.0f, 0.4f), at(11.0f / 32.0f, 0.7f), juce::ModifierKeys::altModifier);
        EXPECT_FLOAT_EQ(node(id, 0, a).y, 0.9f) << "Alt: the nearer neighbour's height, the next node's";
        Mouse::drag(display(), at(11.0f / 32.0f, 0.9f), at(11.0f / 32.0f, 0.3f), juce::ModifierKeys::altModifier);
        EXPECT_FLOAT_EQ(node(id, 0, a).y, 0.1f) << "the previous node's";

        m_editor.block();
        EXPECT_EQ(engineCurve(0, id), treeCurve(0, id));
        handler().resetLfoLane(0, id);
        (void)b;
    }
}

TEST_F(CurveEditing, TensionHandlesOnRisingFallingAndFlatSegments)
{
    // The expected tension comes from where the drop height of 0.65 falls within the segment:
    // (0.65 - 0.2) / (0.8 - 0.2) = 0.75. A falling segment stores that share, a rising one stores
    // 1 minus it, 0.25. A flat one has no height to divide by and keeps 0.5.
    const struct
    {
        const char* name;
        float from;
        float to;
        float expected;
    } segments[] = {
        {"rising: up bends it towards its end", 0.2f, 0.8f, 1.0f - 0.75f},
        {"falling", 0.8f, 0.2f, 0.75f},
        {"flat: always straight", 0.5f, 0.5f, 0.5f},
    };
    for (const auto& s : segments)
    {
        SCOPED_TRACE(s.name);
        handler().resetLfoLane(0, k_pitch);
        handler().setLfoNode(k_pitch, 0, 0, 0.0f, s.from, 0.5f);
        handler().setLfoNode(k_pitch, 0, 1, 1.0f, s.to, 0.5f);
        ASSERT_EQ(display().getNodes().size(), 2u);
        // A segment's handle belongs to the node at its left, so node 0 carries the tension of the
        // whole curve here.
        const auto handle = display().getNodes().front().handleArea;
        ASSERT_FALSE(handle.isEmpty()) << "two end nodes: one segment, one handle in its middle";
        EXPECT_NEAR(handle.getCentreX(), at(0.5f, 0.0f).x, 0.01f);
        Mouse::drag(display(), handle.getCentre(), at(0.5f, 0.65f));
        EXPECT_NEAR(node(k_pitch, 0, 0).tension, s.expected, 0.01f);
        EXPECT_FLOAT_EQ(node(k_pitch, 0, 0).y, s.from) << "the node stays";
    }
}

TEST_F(CurveEditing, CopyPasteIntoAnotherPhraseAndTargetThenReset)
{
    handler().addLfoNode(k_pitch, 0, 0.3f, 0.9f);
    // A changed end height and tension, besides the added node, make the comparison after pasting
    // cover more than node positions.
    handler().setLfoNode(k_pitch, 0, 0, 0.0f, 0.2f, 0.7f);
    const auto copied = treeCurve(0, k_pitch);
    m_editor.clickButton(*m_editor.section().getCopyButton());

    // The phrase is switched through the state property instead of a click, and the pump lets the
    // editor follow before the selection is checked.
    m_editor.processor().getState().setProperty("phrase_ui_note_selected_val", 1, nullptr);
    UiTesting::pump();
    ASSERT_EQ(m_editor.section().getSelectedPhrase(), 1);
    selectTarget(1);
    m_editor.clickButton(*m_editor.section().getPasteButton());
    EXPECT_EQ(treeCurve(1, k_volume), copied) << "phrase B's volume curve is phrase A's pitch curve";
    EXPECT_FLOAT_EQ(handler().getLfoDefaultValue(k_volume), 1.0f) << "the target keeps its own level";
    // Two end nodes and the one added at 0.3: the display shows the pasted curve without being
    // reopened.
    EXPECT_EQ(display().getNodes().size(), 3u);

    Mouse::click(display(), at(0.6f, 0.5f), {}, true);
    // The menu does not have to be there when the click returns, so messages are pumped until it
    // is found.
    ASSERT_TRUE(UiTesting::pumpUntil([this] { return m_editor.findOpenMenu() != nullptr; }));
    ASSERT_TRUE(m_editor.chooseMenuItem(2)) << "Reset Modulation";
    EXPECT_TRUE(freeNodes(k_volume, 1).empty());
    EXPECT_FLOAT_EQ(node(k_volume, 1, 0).y, 1.0f);
    // Resetting the pasted curve must not reach back into phrase A, so a paste has to be a copy
    // and not a shared lane.
    EXPECT_EQ(treeCurve(0, k_pitch), copied) << "the source stays";

    // The menu copies and pastes too.
    Mouse::click(display(), at(0.6f, 0.5f), {}, true);
    ASSERT_TRUE(UiTesting::pumpUntil([this] { return m_editor.findOpenMenu() != nullptr; }));
    ASSERT_TRUE(m_editor.chooseMenuItem(1)) << "Paste Modulation Settings";
    // There was no second copy, so what was copied survives both the first paste and the reset.
    EXPECT_EQ(treeCurve(1, k_volume), copied);
    m_editor.block();
    EXPECT_EQ(engineCurve(1, k_volume), treeCurve(1, k_volume));
}

TEST_F(CurveEditing, ASeededRandomiseGivesFourToTenNodesAtDistinctSixteenths)
{
    auto* randomise = m_editor.section().getRandomiseButton();
    ASSERT_NE(randomise, nullptr);
    std::set<std::size_t> counts;
    // A fixed start value gives the same 24 seeds on each run, and the failure messages print the
    // seed that broke.
    juce::Random seeds(42);
    for (int run = 0; run < 24; ++run)
    {
        const auto seed = seeds.nextInt64();
        display().setRandomSeed(seed);
        m_editor.clickButton(*randomise);
        const auto ids = freeNodes(k_pitch, 0);
        EXPECT_GE(ids.size(), 4u);
        EXPECT_LE(ids.size(), 10u);
        counts.insert(ids.size());
        std::set<int> sixteenths;
        for (int id : ids)
        {
            const auto n = node(k_pitch, 0, id);
            // x * 16 must be whole, and the bounds of 0.5 and 15.5 leave 1 to 15. Steps 0 and 16
            // are where the end nodes sit.
            const float k = n.x * 16.0f;
            EXPECT_FLOAT_EQ(k, std::round(k)) << "seed " << seed;
            EXPECT_GT(k, 0.5f);
            EXPECT_LT(k, 15.5f);
            sixteenths.insert(static_cast<int>(std::round(k)));
        }
        // The set drops duplicates, so it is smaller than the id list as soon as two nodes share a
        // sixteenth.
        EXPECT_EQ(sixteenths.size(), ids.size()) << "distinct, seed " << seed;
    }
    // At least three different counts out of the seven possible from 4 to 10.
    EXPECT_GT(counts.size(), 2u) << "the count varies";

    display().setRandomSeed(7);
    m_editor.clickButton(*randomise);
    const auto first = treeCurve(0, k_pitch);
    // The second run starts from the first run's curve, so equality also shows that randomising
    // replaces the old nodes instead of adding to them.
    display().setRandomSeed(7);
    m_editor.clickButton(*randomise);
    EXPECT_EQ(treeCurve(0, k_pitch), first) << "one seed, one curve";
    m_editor.block();
    EXPECT_EQ(engineCurve(0, k_pitch), first);
}

TEST_F(CurveEditing, TheSixteenPresetsAsTheLibraryHasThem)
{
    auto& library = m_editor.processor().getCurvePresetLibrary();
    auto& combo = m_editor.section().getPresetCombo();
    const auto names = library.getPresetNames();
    ASSERT_EQ(names.size(), 16);
    ASSERT_EQ(combo.getNumItems(), 16);
    EXPECT_TRUE(combo.isVisible());

    // The index counts from zero in the order of the library's names, which lets the loop below
    // pair choose(i) with names[i].
    const auto choose = [&](int index)
    {
        m_editor.clickButton(combo);
        ASSERT_TRUE(UiTesting::pumpUntil([&] { return m_editor.findOpenMenu() != nullptr; }));
        ASSERT_TRUE(m_editor.chooseMenuItem(index));
    };
    // Shapes are compared by evaluating both curves at 513 points, so the node lists themselves
    // need not match. The engine's curve, in contrast, must equal the tree's exactly.
    const auto expectPreset = [&](const juce::String& name, const juce::Identifier& target)
    {
        const auto tree = treeCurve(0, target);
        const auto* shape = library.getPreset(name);
        for (int i = 0; i <= 512; ++i)
        {
            const double x = i / 512.0;
            ASSERT_NEAR(Velmo::Core::Sequencer::evaluateCurve(tree, x),
                        Velmo::Core::Sequencer::evaluateCurve(*shape, x), 1e-6)
                << name << " at " << x;
        }
        m_editor.block();
        EXPECT_EQ(engineCurve(0, target), tree) << name;
    };
    for (int i = 0; i < names.size(); ++i)
    {
        choose(i);
        expectPreset(names[i], k_pitch);
        // A combo box reports a change when its selected id differs, so clearing it lets the same
        // preset be picked twice running, as the end of this test does.
        EXPECT_EQ(combo.getSelectedId(), 0) << "back to its prompt";
        EXPECT_EQ(combo.getTextWhenNothingSelected(), "Load Preset");
        if (i == 3)
            UiTesting::saveScreenshot(m_editor.section(), "phrase-curve-preset");
    }

    // The same preset onto a second target in a row.
    choose(5);
    selectTarget(1);
    choose(5);
    expectPreset(names[5], k_volume);
    // The first target is checked again to show that the second load left its curve alone.
    expectPreset(names[5], k_pitch);
}

// Both clicks fall 3 pixels from an edge, outside the plot, and the new nodes are held at x = 0
// and x = 1. Each then shares its x with an end node, which makes a segment of zero width, where
// dividing by the width would give infinities or NaN.
TEST_F(CurveEditing, ANodeInTheMarginStaysFinite)
{
    const auto bounds = display().getLocalBounds().toFloat();
    Mouse::doubleClick(display(), {3.0f, bounds.getBottom() - 10.0f});
    Mouse::doubleClick(display(), {bounds.getRight() - 3.0f, bounds.getY() + 10.0f});
    const auto ids = freeNodes(k_pitch, 0);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_FLOAT_EQ(node(k_pitch, 0, ids[0]).x, 0.0f) << "level with the first end node";
    EXPECT_FLOAT_EQ(node(k_pitch, 0, ids[1]).x, 1.0f) << "level with the last";
    expectNodeFinite();
    UiTesting::saveScreenshot(display(), "phrase-curve-margin-nodes");

    for (const int id : ids)
    {
        const auto n = node(k_pitch, 0, id);
        // Both nodes are sent to the same spot, so the second can be stopped by the first. The
        // checks therefore ask for finite values within 0 to 1, not for an exact place.
        Mouse::drag(display(), at(n.x, n.y), at(0.5f, 0.5f));
        const auto moved = node(k_pitch, 0, id);
        EXPECT_TRUE(std::isfinite(moved.x) && std::isfinite(moved.y) && std::isfinite(moved.tension));
        EXPECT_GE(moved.x, 0.0f);
        EXPECT_LE(moved.x, 1.0f);
    }
    expectNodeFinite();
    m_editor.block();
    EXPECT_EQ(engineCurve(0, k_pitch), treeCurve(0, k_pitch));
}

TEST_F(CurveEditing, ShortStepCountsShadeTheirColumns)
{
    auto& parameters = m_editor.parameters();
    parameters.setValue("global_lock_0 pitch", 0.0f, true);
    parameters.setValue("steps_0 pitch", 8.0f, true);
    UiTesting::pump();
    EXPECT_EQ(display().getActiveStepCount(), 8);
    // The lane's own count of 8 is still stored, so reading 20 shows that the lock decides which
    // of the two parameters counts.
    parameters.setValue("global_lock_0 pitch", 1.0f, true);
    parameters.setValue("steps_0", 20.0f, true);
    UiTesting::pump();
    EXPECT_EQ(display().getActiveStepCount(), 20) << "linked: the phrase's count";
    UiTesting::saveScreenshot(m_editor.section(), "phrase-curve-twenty-steps");
}
