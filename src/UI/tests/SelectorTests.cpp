// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/SegmentedSelectors.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using namespace Velmo::UI::Components;
using UiTesting::Mouse;
using UiTesting::TestWindow;
using SampleParam = SampleParamSet::Parameter;

// Drives the segmented selectors with clicks at exact points and checks three things together:
// where the segments lie, which one is selected, and what reached the bound parameter. The fixture
// supplies a running processor and its parameter manager, and each click is followed by a turn of
// the message loop, since the parameter changes only then. The step selector has no clicks to
// test; its test renders audio and calls the selector's timer by hand, so that highlight and play
// position can be compared after each block.
class SelectorTest : public UiTesting::ProcessorFixture
{
protected:
    ParameterManager::ParamData* sampleParam(SampleParam which)
    {
        // The pointer leads into the processor's own parameter set, so a selector built on it must
        // go before the rig does. Set 0 holds the parameters whose ids end in "_0", such as
        // "choke_0".
        return &m_rig.processor().getSampleParamSet(0).getParam(which);
    }

    // Clicks at the point and lets the combo's change reach the parameter.
    static void clickAt(juce::Component& c, juce::Point<float> at, bool right = false)
    {
        Mouse::click(c, at, {}, right);
        UiTesting::pump();
    }
};

TEST_F(SelectorTest, SegmentEdgesLeftAndTopInsideRightAndBottomOutside)
{
    // Five choices over 120 px: segments 19 px wide from x 10, 1 px apart, from y 10 to 30.
    VelmoHorizontalCombo choke("Choke", sampleParam(SampleParam::Choke), &manager(), 0);
    choke.setSize(120, 40);
    TestWindow window(choke);
    ASSERT_EQ(choke.getItemRectangles().size(), 5u);
    // Segments repeat every 20 px, 19 of width and 1 of gap: the second starts at 10 + 20 = 30,
    // the fifth at 10 + 4 * 20 = 90.
    EXPECT_EQ(choke.getItemRectangles()[1], juce::Rectangle<float>(30.0f, 10.0f, 19.0f, 20.0f));
    UiTesting::saveScreenshot(choke, "horizontal-combo-narrow");

    // The misses sit exactly on an edge or just before one: 29 is the first segment's right edge
    // (10 + 19), 109 the fifth's (90 + 19), and y 30 the bottom. The hit at 48.9, 29.9 is just
    // inside the second, which ends at 49.
    const struct
    {
        juce::Point<float> at;
        int selected; // -1: the selection stays
    } clicks[] = {
        {{10.0f, 10.0f}, 0},  {{29.0f, 20.0f}, -1}, {{30.0f, 20.0f}, 1}, {{48.9f, 29.9f}, 1},
        {{40.0f, 30.0f}, -1}, {{9.9f, 20.0f}, -1},  {{90.0f, 10.0f}, 4}, {{109.0f, 20.0f}, -1},
    };
    for (const auto& c : clicks)
    {
        // Starts each click from choice 2, which none of the hits expects. A click that does
        // nothing can then not pass as a hit, nor a stray hit as a miss.
        manager().setValue("choke_0", 2.0f, true);
        UiTesting::pump();
        clickAt(choke, c.at);
        const auto expected = c.selected < 0 ? 2 : c.selected;
        EXPECT_EQ(choke.getSelectedItemIndex(), expected) << c.at.toString();
        EXPECT_EQ(static_cast<int>(manager().getRawValue("choke_0")), expected) << c.at.toString();
    }
}

TEST_F(SelectorTest, ARightClickChangesNothing)
{
    VelmoHorizontalCombo speed("Speed", sampleParam(SampleParam::Speed), &manager(), 1);
    speed.setSize(200, 40);
    VelmoVerticalCombo direction("Direction", sampleParam(SampleParam::Direction), &manager());
    direction.setSize(20, 62);
    juce::Component both;
    both.setSize(300, 100);
    both.addAndMakeVisible(speed);
    both.addAndMakeVisible(direction);
    direction.setTopLeftPosition(220, 0);
    TestWindow window(both);
    // Records the gestures the host is told of, for the speed parameter. An empty pattern means
    // not even a gesture without a change was begun.
    UiTesting::GestureCounter host(parameter("speed_0"));
    clickAt(speed, speed.getItemRectangles()[2].getCentre(), true);
    clickAt(direction, direction.getItemRectangles()[1].getCentre(), true);
    EXPECT_EQ(speed.getSelectedItemIndex(), 0);
    EXPECT_EQ(direction.getSelectedItemIndex(), 0);
    EXPECT_EQ(host.pattern, "");
    UiTesting::saveScreenshot(speed, "horizontal-combo-wide");

    // The same point with the left button does select, so the right click above was ignored for
    // its button and not for its place.
    clickAt(direction, direction.getItemRectangles()[1].getCentre());
    EXPECT_EQ(direction.getSelectedItemIndex(), 1);
    EXPECT_FLOAT_EQ(manager().getRawValue("directionSample_0"), 1.0f);
    Mouse::move(direction, direction.getItemRectangles()[0].getCentre());
    EXPECT_EQ(direction.getHoveredIndex(), 0);
    UiTesting::saveScreenshot(direction, "vertical-combo-stacked");
    // Below both selectors, which are 40 and 62 px high, and so over the parent alone: the hover
    // has to be dropped, not kept at the last arrow.
    Mouse::move(both, {150.0f, 90.0f});
    EXPECT_EQ(direction.getHoveredIndex(), -1);
}

TEST_F(SelectorTest, ArrowsStackWhenTheBoxIsAtLeastAsHighAsWide)
{
    VelmoVerticalCombo direction("Direction", sampleParam(SampleParam::Direction), &manager());
    direction.setSize(20, 62);
    // The layout is done within setSize, so no window is needed. Turning the box swaps the axes:
    // the second arrow stays 20 px square and 39 px along the longer side.
    EXPECT_EQ(direction.getItemRectangles()[1], juce::Rectangle<float>(0.0f, 39.0f, 20.0f, 20.0f));
    direction.setSize(62, 20);
    EXPECT_EQ(direction.getItemRectangles()[1], juce::Rectangle<float>(39.0f, 0.0f, 20.0f, 20.0f));
    UiTesting::saveScreenshot(direction, "vertical-combo-side-by-side");
}

TEST_F(SelectorTest, UnderTwentyPixelsNothingIsClickable)
{
    VelmoHorizontalCombo choke("Choke", sampleParam(SampleParam::Choke), &manager(), 0);
    choke.setSize(18, 40);
    TestWindow window(choke);
    // The margins of 10 px on either side need 20, two more than there are. The width has to stop
    // at zero instead of turning negative.
    for (const auto& r : choke.getItemRectangles())
        EXPECT_EQ(r.getWidth(), 0.0f);
    UiTesting::GestureCounter host(parameter("choke_0"));
    // Tries every whole pixel from 0 to 17 at half height.
    for (float x = 0.0f; x < 18.0f; x += 1.0f)
        clickAt(choke, {x, 20.0f});
    EXPECT_EQ(host.pattern, "");
    EXPECT_EQ(choke.getSelectedItemIndex(), 0);
}

TEST_F(SelectorTest, NoItemsNoSegments)
{
    // Without a parameter there are no choices to fill in, and the selection is -1, which stands
    // for none.
    VelmoHorizontalCombo empty("Empty", nullptr, nullptr, 0);
    empty.setSize(120, 40);
    EXPECT_TRUE(empty.getItemRectangles().empty());
    VelmoVerticalCombo noArrows("Empty", nullptr, nullptr);
    noArrows.setSize(20, 62);
    EXPECT_TRUE(noArrows.getItemRectangles().empty());
    VelmoStepCombo steps("Steps", &m_rig.processor().getSequencer().getPattern(0), -1);
    steps.setSize(200, 20);
    EXPECT_TRUE(steps.getItemRectangles().empty());
    // A tick may come before there are any cells, and has to cope with nothing to highlight.
    steps.timerCallback();
    TestWindow window(empty);
    clickAt(empty, {60.0f, 20.0f});
    EXPECT_EQ(empty.getSelectedItemIndex(), -1);
    UiTesting::saveScreenshot(empty, "horizontal-combo-empty");
    UiTesting::saveScreenshot(steps, "step-combo-empty");

    // Items added after the layout get their segments at the next paint.
    steps.addItemList({"1", "2", "3", "4"}, 1);
    UiTesting::saveScreenshot(steps, "step-combo-four");
    ASSERT_EQ(steps.getItemRectangles().size(), 4u);
    // Cells of the step selector share the full width without margins: 200 / 4 = 50.
    EXPECT_FLOAT_EQ(steps.getItemRectangles()[1].getX(), 50.0f);
}

TEST_F(SelectorTest, StepSelectorFollowsThePlayingPhraseWithinOneTick)
{
    auto& phrase = m_rig.processor().getSequencer().getPattern(0);
    VelmoStepCombo steps("Steps", &phrase, -1);
    // From here on only the calls below tick the selector. Its own timer could otherwise fire
    // while a screenshot is taken and hide a missed update.
    steps.stopTimer();
    for (int i = 1; i <= 8; ++i)
        steps.addItem(juce::String(i), i);
    steps.setSize(400, 24);
    // Renders on a thread of its own, as a host would, and waits for it. The position therefore
    // stands still between the tick and the comparison.
    const auto block = [this](const std::vector<std::pair<int, juce::MidiMessage>>& events = {})
    {
        std::thread audio([&] { m_rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block, events); });
        audio.join();
    };

    steps.timerCallback();
    EXPECT_EQ(steps.getSelectedItemIndex(), -1) << "stopped";
    block({{0, juce::MidiMessage::noteOn(1, 61, 1.0f)}});
    ASSERT_TRUE(phrase.isPlaying());

    bool sawHighlight = false;
    bool sawPastTheEnd = false;
    for (int i = 0; i < 400 && !sawPastTheEnd; ++i)
    {
        block();
        steps.timerCallback();
        const auto position = phrase.getDisplayPosition();
        // The cell is the position cut to a whole number, so 4.7 lights cell 4. Past 8.0 there is
        // no cell left and nothing is lit; a position below zero counts as the first.
        const auto expected = position > 8.0 ? -1 : static_cast<int>(std::max(position, 0.0));
        ASSERT_EQ(steps.getSelectedItemIndex(), expected) << "at " << position;
        sawHighlight = sawHighlight || (expected >= 3 && expected < 8);
        if (expected == 4)
            UiTesting::saveScreenshot(steps, "step-combo-playing");
        // Counts only after one of the cells 3 to 7 was seen lit, so that the run must have passed
        // through the cells before leaving them. The 400 turns bound the wait if it never does.
        sawPastTheEnd = sawHighlight && position > 8.0;
    }
    EXPECT_TRUE(sawHighlight);
    EXPECT_TRUE(sawPastTheEnd) << "the 32-step phrase goes past the eighth cell";

    m_rig.processor().getSequencer().requestPatternStop(0);
    // The stop is only a request; rendering a few blocks gives the sequencer the chance to carry
    // it out.
    for (int i = 0; i < 4; ++i)
        block();
    ASSERT_FALSE(phrase.isPlaying());
    steps.timerCallback();
    EXPECT_EQ(steps.getSelectedItemIndex(), -1) << "stopped again";
}
} // namespace
