// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/OutputMeter.h"
#include "RepaintRequests.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using namespace Velmo::UI::Components;
using UiTesting::Mouse;
using UiTesting::RepaintRequests;
using UiTesting::TestWindow;
using Meter = OutputMeterSlider;

// Levels as the audio thread leaves them.
class Levels : public Velmo::Plugin::Meter::MeterSource
{
public:
    // Passes the pair on unchecked, left first, so a test can hand over negative, infinite or NaN
    // levels as well as ordinary ones.
    void set(float left, float right) { setLevels(left, right); }
};

// googletest builds this fixture anew for each test, so levels set in one test do not reach the
// next. Tests set m_levels first and then call timerCallback(Refresh), which takes the levels into
// the meter.
class MeterTest : public UiTesting::ProcessorFixture
{
protected:
    // The meter's refresh timer is driven by hand, so nothing here waits on the clock.
    std::unique_ptr<Meter> makeMeter(Velmo::Plugin::Meter::MeterSource* source)
    {
        auto meter = std::make_unique<Meter>(source, &m_rig.processor().getOutputVolumeParam(), &manager());
        // Stopped before the meter is handed out: a refresh run by the message loop would add a
        // step to tests that count refreshes. The hold and clip timers are left alone and can
        // still start.
        meter->stopTimer(Meter::Refresh);
        // The bounds in LayoutOfBarsAndLamps and the pixel distances of the drags follow from this
        // size.
        meter->setSize(120, 40);
        return meter;
    }

    // The meter gets a plain pointer to this. The tests keep their meters in local variables, so
    // those are gone before the fixture and its levels.
    Levels m_levels;
};

TEST_F(MeterTest, LevelsBecomeBarPositions)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        // A raw sample value: the sign does not matter to the bar, so -0.5 is expected where 0.5
        // would be.
        float level;
        // The position along the bar, from 0 to 1. The scale is in decibels: -18 dB, a level of
        // about 0.126, lands halfway, and 1.0e-9, which is -180 dB, lands at 0.
        float shown;
        // Set from a magnitude of 1.0 upwards, infinity included. NaN counts as silence and not as
        // a clip.
        bool clip;
    } cases[] = {
        {0.0f, 0.0f, false},
        {nan, 0.0f, false},
        {-0.5f, Meter::meterPosition(0.5f), false},
        {std::pow(10.0f, -18.0f / 20.0f), 0.5f, false},
        {1.0f, 1.0f, true},
        {-1.5f, 1.0f, true},
        {std::numeric_limits<float>::infinity(), 1.0f, true},
        {1.0e-9f, 0.0f, false},
    };
    for (const auto& c : cases)
    {
        // A new meter for each row, because a bar falls gradually and a clip lamp stays lit, so
        // one row would colour the next.
        auto meter = makeMeter(&m_levels);
        m_levels.set(c.level, 0.0f);
        // One refresh is enough for a rise: the bar jumps to a higher level and is smoothed only
        // on the way down.
        meter->timerCallback(Meter::Refresh);
        EXPECT_NEAR(meter->getShownLevel(0), c.shown, 0.001f) << c.level;
        EXPECT_TRUE(std::isfinite(meter->getShownLevel(0))) << c.level;
        EXPECT_EQ(meter->isClipping(0), c.clip) << c.level;
        // The right channel was given 0, so a clip or level on the left must not spill over to it.
        EXPECT_FALSE(meter->isClipping(1));
        EXPECT_FLOAT_EQ(meter->getShownLevel(1), 0.0f);
    }
    // Half amplitude is about -6 dB, so it stands above the -18 dB midpoint.
    EXPECT_GT(Meter::meterPosition(0.5f), 0.5f);
}

TEST_F(MeterTest, ANaNLeavesTheBarWorking)
{
    auto meter = makeMeter(&m_levels);
    m_levels.set(0.5f, 0.5f);
    meter->timerCallback(Meter::Refresh);
    // NaN carries through arithmetic, so once stored in the falling bar's position it would stay
    // there at each later refresh.
    m_levels.set(std::numeric_limits<float>::quiet_NaN(), -0.25f);
    for (int i = 0; i < 5; ++i)
        meter->timerCallback(Meter::Refresh);
    EXPECT_TRUE(std::isfinite(meter->getShownLevel(0)));
    EXPECT_LT(meter->getShownLevel(0), Meter::meterPosition(0.5f)) << "it falls";
    m_levels.set(0.5f, 0.5f);
    meter->timerCallback(Meter::Refresh);
    EXPECT_NEAR(meter->getShownLevel(0), Meter::meterPosition(0.5f), 1.0e-6f) << "and rises again";
}

TEST_F(MeterTest, FallsNinetyNinePercentOfTheWayInTwoHundredMilliseconds)
{
    auto meter = makeMeter(&m_levels);
    m_levels.set(1.0f, 1.0f);
    meter->timerCallback(Meter::Refresh);
    m_levels.set(0.0f, 0.0f);
    // Twelve refreshes at 60 a second make 200 ms. From 1.0, a fall of 99 percent leaves 0.01. If
    // each refresh keeps the same share, about 0.68, eleven of them would leave about 0.015, which
    // is outside the tolerance.
    for (int i = 0; i < 12; ++i)
        meter->timerCallback(Meter::Refresh);
    EXPECT_NEAR(meter->getShownLevel(0), 0.01f, 0.001f);
}

TEST_F(MeterTest, TheClipLampClearsTwoSecondsAfterTheLastClip)
{
    auto meter = makeMeter(&m_levels);
    // Only the left channel clips, so that the right one shows the lamps have separate timers.
    m_levels.set(1.0f, 0.1f);
    meter->timerCallback(Meter::Refresh);
    ASSERT_TRUE(meter->isClipping(0));
    EXPECT_TRUE(meter->isTimerRunning(Meter::LeftClip));
    EXPECT_EQ(meter->getTimerInterval(Meter::LeftClip), 2000);
    EXPECT_FALSE(meter->isTimerRunning(Meter::RightClip));
    UiTesting::saveScreenshot(*meter, "meter-clipping");

    // A quiet refresh must leave the lamp alone; only the clip timer's callback puts it out.
    m_levels.set(0.1f, 0.1f);
    meter->timerCallback(Meter::Refresh);
    EXPECT_TRUE(meter->isClipping(0)) << "still lit after the clip";
    // Calling the callback by hand stands for the two seconds running out. It also stops its own
    // timer, so it fires once for a clip.
    meter->timerCallback(Meter::LeftClip);
    EXPECT_FALSE(meter->isClipping(0));
    EXPECT_FALSE(meter->isTimerRunning(Meter::LeftClip));

    // The clip's peak is held until its timer clears it; then each new peak is held anew.
    EXPECT_FLOAT_EQ(meter->getPeakHold(0), 1.0f);
    meter->timerCallback(Meter::LeftHold);
    // -1 means that no peak is held. It lies below the bar's range, so it cannot be mistaken for a
    // peak held at 0.
    EXPECT_FLOAT_EQ(meter->getPeakHold(0), -1.0f);
    // The order matters: 0.7 is above the held 0.5 and so replaces it without the hold having to
    // end first.
    for (const float peak : {0.5f, 0.7f})
    {
        m_levels.set(peak, 0.1f);
        meter->timerCallback(Meter::Refresh);
        EXPECT_NEAR(meter->getPeakHold(0), Meter::meterPosition(peak), 1.0e-6f);
        EXPECT_TRUE(meter->isTimerRunning(Meter::LeftHold));
        EXPECT_EQ(meter->getTimerInterval(Meter::LeftHold), 2000);
    }
    m_levels.set(0.2f, 0.1f);
    meter->timerCallback(Meter::Refresh);
    EXPECT_NEAR(meter->getPeakHold(0), Meter::meterPosition(0.7f), 1.0e-6f) << "a lower level keeps the hold";
    meter->timerCallback(Meter::LeftHold);
    EXPECT_FLOAT_EQ(meter->getPeakHold(0), -1.0f);
    EXPECT_FALSE(meter->isTimerRunning(Meter::LeftHold));
}

TEST_F(MeterTest, LayoutOfBarsAndLamps)
{
    auto meter = makeMeter(&m_levels);
    // Across the 120 px: a margin of 12, a bar of 78, a gap of 2, a lamp of 16 and a margin of 12.
    // The second bar starts at y 13, 2 px below the end of the first.
    EXPECT_EQ(meter->getBarBounds(0), juce::Rectangle<float>(12.0f, 8.0f, 78.0f, 3.0f));
    EXPECT_EQ(meter->getLampBounds(0), juce::Rectangle<float>(92.0f, 8.0f, 16.0f, 3.0f));
    EXPECT_EQ(meter->getBarBounds(1), juce::Rectangle<float>(12.0f, 13.0f, 78.0f, 3.0f));
}

TEST_F(MeterTest, DragsMoveTheOutputVolumeInOneGestureAndClampAtTheEnds)
{
    auto meter = makeMeter(&m_levels);
    TestWindow window(*meter);
    // Between the two bars, which end at y 11 and start again at y 13.
    const juce::Point<float> middle(40.0f, 12.0f);
    const struct
    {
        const char* what;
        float start;
        // In pixels, measured against the bar's 78. A plain drag of 39 is half the bar: 0.2 + 0.5
        // = 0.7. With shift, 78 px count for 0.2 instead of 1: 0.3 + 0.2 = 0.5.
        float dx;
        bool shift;
        float expected;
    } drags[] = {
        {"a shift-drag over the bar moves a fifth", 0.3f, 78.0f, true, 0.5f},
        {"backwards", 0.5f, -78.0f, true, 0.3f},
        {"a plain drag of half the bar moves half", 0.2f, 39.0f, false, 0.7f},
        {"past the top", 0.8f, 200.0f, false, 1.0f},
        {"past the bottom", 0.2f, -200.0f, false, 0.0f},
    };
    for (const auto& d : drags)
    {
        // Set before the counter is attached, so that the pattern holds the drag alone.
        manager().setValueNormalised("output_vol", d.start, true);
        UiTesting::GestureCounter host(parameter("output_vol"));
        Mouse::drag(*meter, middle, middle.translated(d.dx, 0.0f),
                    d.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        EXPECT_NEAR(manager().getNormalisedValue("output_vol"), d.expected, 0.005f) << d.what;
        // A gesture begun, the value changed, the gesture ended. A host records automation between
        // the begin and the end, so a drag must not be split into several.
        EXPECT_EQ(host.pattern, "(v)") << d.what;
        EXPECT_FLOAT_EQ(meter->getHandleValue(), manager().getNormalisedValue("output_vol")) << d.what;
    }

    // Away from the default, so that the reset has something to change.
    manager().setValueNormalised("output_vol", 0.2f, true);
    UiTesting::GestureCounter host(parameter("output_vol"));
    Mouse::doubleClick(*meter, middle);
    EXPECT_FLOAT_EQ(manager().getRawValue("output_vol"), 0.0f) << "0 dB";
    // Each of the two presses opens and closes an empty gesture; the reset then brings the third,
    // the only one with a value change.
    EXPECT_EQ(host.pattern, "()()(v)") << "the reset is a gesture of its own";
}

TEST_F(MeterTest, AGestureOpenWhenTheMeterGoesIsEnded)
{
    for (const bool disable : {true, false})
    {
        auto meter = makeMeter(&m_levels);
        TestWindow window(*meter);
        UiTesting::GestureCounter host(parameter("output_vol"));
        Mouse::move(*meter, {40.0f, 12.0f});
        Mouse::down(*meter, {40.0f, 12.0f});
        // A second down while the button is held acts as a drag of 10 px, so the gesture is open
        // when the meter is disabled or deleted.
        Mouse::down(*meter, {50.0f, 12.0f});
        if (disable)
            meter->setEnabled(false);
        else
            meter.reset();
        EXPECT_EQ(host.begins, 1);
        EXPECT_EQ(host.ends, 1) << (disable ? "disabled" : "deleted") << " mid-drag";
        // A deleted meter can take no release, so the button state that JUCE keeps globally is
        // cleared by hand. Otherwise the next test would start with the button held.
        if (meter != nullptr)
            Mouse::up(*meter, {50.0f, 12.0f});
        else
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        // A release that comes after the gesture was closed must not end it a second time.
        EXPECT_EQ(host.ends, 1);
    }
}

TEST_F(MeterTest, TheValueTextShowsOnlyWhileHovered)
{
    auto meter = makeMeter(&m_levels);
    TestWindow window(*meter);
    // The bottom of the range reads as "-inf" and not as a number of decibels.
    manager().setValue("output_vol", -60.0f, true);
    EXPECT_EQ(meter->getShownText(), "");
    const auto resting = meter->getHandleBounds();
    EXPECT_EQ(resting.getWidth(), 6.0f);
    UiTesting::saveScreenshot(*meter, "meter-rest");
    ASSERT_TRUE(TestWindow::hover(*meter));
    EXPECT_EQ(meter->getShownText(), "-inf");
    EXPECT_EQ(meter->getHandleBounds().getWidth(), 10.0f);
    // The second bar ends at y 16, so even the larger handle stays 1 px below it.
    EXPECT_EQ(meter->getHandleBounds().getY(), 17.0f);
    m_levels.set(0.3f, 0.6f);
    meter->timerCallback(Meter::Refresh);
    UiTesting::saveScreenshot(*meter, "meter-hover");
    TestWindow::moveMouseAway(meter.get());
    EXPECT_EQ(meter->getShownText(), "");
}

TEST_F(MeterTest, ProcessorLevelsReachTheMeter)
{
    // The processor is a level source itself, so this runs the path from rendered audio to bar
    // without m_levels.
    auto meter = makeMeter(&m_rig.processor());
    m_rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block,
                 {{0, juce::MidiMessage::noteOn(1, ProcessorTesting::k_toneNote1k, 1.0f)}});
    meter->timerCallback(Meter::Refresh);
    EXPECT_TRUE(std::isfinite(meter->getShownLevel(0)));
    // The note's loudness is not pinned here, only that what arrives is a usable position.
    EXPECT_GE(meter->getShownLevel(0), 0.0f);
}

// Refreshes as the timer makes them, and the repaints they asked for.
std::vector<juce::Rectangle<int>> repaintsOfRefreshes(Meter& meter, RepaintRequests& requests, int refreshes)
{
    // Drops what was asked for earlier, so that the result belongs to these refreshes alone.
    requests.take();
    for (int i = 0; i < refreshes; ++i)
    {
        meter.timerCallback(Meter::Refresh);
        // The holds and lamps end by hand here, whatever the clock.
        for (const auto id : {Meter::LeftHold, Meter::RightHold, Meter::LeftClip, Meter::RightClip})
            meter.stopTimer(id);
    }
    return requests.take();
}

// At rest the meter asks for no painting; while the bars move it repaints them alone, and the
// end of a hold or a clip clears it at once.
TEST_F(MeterTest, ItRepaintsItsBarsOnlyWhileTheyMove)
{
    auto meter = makeMeter(&m_levels);
    // Replaces the fixture's size before the window and the bar area are taken from it.
    meter->setSize(106, 53);
    TestWindow window(*meter);
    auto& requests = RepaintRequests::on(*meter);
    const auto bars = meter->getBarsArea();
    EXPECT_TRUE(meter->getLocalBounds().contains(bars));
    EXPECT_LT(bars.getHeight(), meter->getHeight() / 2);

    m_levels.set(0.0f, 0.0f);
    EXPECT_TRUE(repaintsOfRefreshes(*meter, requests, 30).empty()) << "silence repainted the meter";
    // The hold timer can end with nothing held, and then there is nothing to clear from the
    // screen.
    meter->timerCallback(Meter::LeftHold);
    EXPECT_TRUE(requests.take().empty()) << "a hold of silence ended in a repaint";

    m_levels.set(0.5f, 0.25f);
    const auto moved = repaintsOfRefreshes(*meter, requests, 1);
    // Both channels moved, yet they share one request that covers the two bars.
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], bars);

    // The bars fall for a while, then stand still at nothing, though the peaks are still held.
    m_levels.set(0.0f, 0.0f);
    const auto falling = repaintsOfRefreshes(*meter, requests, 30);
    // The bars must be seen falling for more than ten refreshes and reach rest before the
    // thirtieth, half a second at 60 a second.
    EXPECT_GT(falling.size(), 10u);
    EXPECT_LT(falling.size(), 30u);
    EXPECT_TRUE(repaintsOfRefreshes(*meter, requests, 60).empty()) << "a bar at rest repainted";
    // The helper stops the hold timers after each refresh, so the peak is still there for the next
    // callback to clear.
    EXPECT_GT(meter->getPeakHold(0), 0.0f);
    meter->timerCallback(Meter::LeftHold);
    EXPECT_EQ(requests.take(), std::vector<juce::Rectangle<int>>{bars}) << "the hold ended unseen";

    m_levels.set(1.0f, 0.0f);
    repaintsOfRefreshes(*meter, requests, 1);
    m_levels.set(0.0f, 0.0f);
    // Long enough for the bars to come to rest, with their requests discarded, so that the one
    // counted below comes from the lamp.
    repaintsOfRefreshes(*meter, requests, 90);
    ASSERT_TRUE(meter->isClipping(0));
    meter->timerCallback(Meter::LeftClip);
    EXPECT_EQ(requests.take(), std::vector<juce::Rectangle<int>>{bars}) << "the lamp went out unseen";

    // The pointer changes the handle and shows the value: the whole meter.
    ASSERT_TRUE(TestWindow::hover(*meter));
    const auto hovered = requests.take();
    ASSERT_FALSE(hovered.empty());
    // Hovering may ask for more than one repaint, so only the last is compared.
    EXPECT_EQ(hovered.back(), meter->getLocalBounds());
    TestWindow::moveMouseAway(meter.get());
    EXPECT_FALSE(requests.take().empty()) << "the pointer left unseen";
}

TEST(CaretButton, CallsItsActionOnPress)
{
    for (const int direction : {0, 1})
    {
        // The action is still empty for the first press. Calling an empty std::function throws, so
        // the button has to check it.
        CaretButton caret(direction);
        caret.setSize(30, 30);
        EXPECT_TRUE(caret.getImage().isValid());
        TestWindow window(caret);
        int calls = 0;
        Mouse::move(caret, {15.0f, 15.0f});
        Mouse::down(caret, {15.0f, 15.0f});
        EXPECT_EQ(calls, 0) << "no action set: nothing";
        Mouse::up(caret, {15.0f, 15.0f});
        caret.action = [&calls] { ++calls; };
        Mouse::down(caret, {15.0f, 15.0f});
        EXPECT_EQ(calls, 1) << "on press, not release";
        UiTesting::saveScreenshot(caret, "caret-" + juce::String(direction) + "-pressed");
        Mouse::up(caret, {15.0f, 15.0f});
        EXPECT_EQ(calls, 1);
        // Moves the pointer off so that the second picture shows the button at rest.
        TestWindow::moveMouseAway(&caret);
        UiTesting::saveScreenshot(caret, "caret-" + juce::String(direction));
    }
}
} // namespace
