// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/TwoValueSlider.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace Velmo::UI::Components;
using UiTesting::Mouse;
using UiTesting::TestWindow;
using Node = VelmoTwoValueSlider2::Node;

// The lower node carries the hi-pass and the upper one the lo-pass: what passes both filters is
// the span between the nodes.
constexpr const char* k_lower = "global_hi_pass";
constexpr const char* k_upper = "global_lo_pass";

// The global filter pair on a 300 x 100 slider: captions 70 px at each end, the track from x 70
// to 230 at y 50.
class RangeSliderTest : public UiTesting::ProcessorFixture
{
protected:
    std::unique_ptr<VelmoTwoValueSlider2> makeSlider()
    {
        auto& p = m_rig.processor();
        // The order of the parameters decides the nodes: the first goes to the lower, the second
        // to the upper.
        auto slider = std::make_unique<VelmoTwoValueSlider2>("Global Filter", &p.getGlobalHiPassParam(),
                                                             &p.getGlobalLoPassParam(), &manager());
        slider->setSize(300, 100);
        return slider;
    }

    // One audio block on a thread of its own: the manager's links run there.
    void audioBlock()
    {
        std::thread audio([this] { m_rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block); });
        // Waiting here makes the block complete before the test goes on, so the links have been
        // applied to the values. What they send to the slider still needs a pump of the message
        // loop.
        audio.join();
    }

    // Reads the node where it is now, so call it after the value has been set and not before.
    static juce::Point<float> nodeCentre(VelmoTwoValueSlider2& slider, Node node)
    {
        return slider.getNode(node).getFloatBounds().getCentre();
    }

    // Turns a normalised position into a point on the slider: 0.6 gives x 70 + 160 * 0.6 = 166, at
    // y 50.
    static juce::Point<float> trackPoint(VelmoTwoValueSlider2& slider, float position)
    {
        const auto t = slider.getTrackBounds().toFloat();
        return {t.getX() + t.getWidth() * position, t.getCentreY()};
    }
};

TEST_F(RangeSliderTest, LayoutAndHitTest)
{
    auto slider = makeSlider();
    EXPECT_EQ(slider->getTrackBounds(), juce::Rectangle<int>(70, 0, 160, 100));
    // Each caption is shifted 4 px outwards, over the slider's edge. That leaves 4 px between the
    // caption and the track: 66 to 70 on the left, 230 to 234 on the right.
    EXPECT_EQ(slider->getCaption(Node::Lower).getBounds(), juce::Rectangle<int>(-4, 0, 70, 100));
    EXPECT_EQ(slider->getCaption(Node::Upper).getBounds(), juce::Rectangle<int>(234, 0, 70, 100));
    EXPECT_EQ(slider->getCaption(Node::Lower).getText(), "Lo");
    EXPECT_EQ(slider->getCaption(Node::Upper).getText(), "Hi");

    const struct
    {
        // Along the track only a band around y 50 takes the mouse: 21 and 79 are in, 19 and 81 are
        // out. The points at x 20, 252, 259 and 280 lie over the captions, which also answer near
        // the top and bottom.
        int x, y;
        bool hit;
    } points[] = {
        {150, 79, true}, {150, 81, false}, {150, 21, true}, {150, 19, false},
        {20, 95, true},  {280, 2, true},   {259, 29, true}, {252, 72, true},
    };
    for (const auto& p : points)
        EXPECT_EQ(slider->hitTest(p.x, p.y), p.hit) << p.x << ", " << p.y;

    TestWindow window(*slider);
    // The window places the slider at 20, 20 in its host, hence the added 20s.
    EXPECT_EQ(window.host().getComponentAt(20 + 150, 20 + 81), &window.host()) << "a miss reaches what lies behind";
    EXPECT_EQ(window.host().getComponentAt(20 + 150, 20 + 79), slider.get());
    UiTesting::saveScreenshot(*slider, "range-slider");
}

TEST_F(RangeSliderTest, TheLowerNodeDraggedPastTheUpperStopsAtTheLink)
{
    auto slider = makeSlider();
    TestWindow window(*slider);
    manager().setValueNormalised(k_lower, 0.2f, true);
    // The block runs the link on the starting values and the pump brings the slider up to date, so
    // the node is in place before its centre is read.
    audioBlock();
    UiTesting::pump();
    // The rest of the test needs the upper value at its maximum, where the link cannot push it
    // further.
    ASSERT_FLOAT_EQ(manager().getNormalisedValue(k_upper), 1.0f) << "the lo-pass starts wide open";

    UiTesting::GestureCounter host(parameter(k_lower));
    const auto from = nodeCentre(*slider, Node::Lower);
    // Through the upper node and past the track's end, the audio running between the moves.
    Mouse::drag(*slider, from, from.translated(250.0f, 0.0f), {}, 10, [this] { audioBlock(); });
    // One more block after the last move, so that the final value has been through the link too.
    audioBlock();
    UiTesting::pump();
    // The link corrects the value from the audio thread, and that must not show up as a gesture of
    // its own.
    EXPECT_EQ(host.pattern, "(v)");
    // The link keeps the lower value 0.01 below the upper. The upper one is at 1.0 and has no
    // room, so the lower one is held at 0.99.
    EXPECT_NEAR(manager().getNormalisedValue(k_lower), 0.99f, 1.0e-4f);
    EXPECT_NEAR(manager().getNormalisedValue(k_upper), 1.0f, 1.0e-4f);
    // Node positions get a wider tolerance than values: 0.005 of the 160 px track is less than one
    // pixel.
    EXPECT_NEAR(slider->getNodePosition(Node::Lower), 0.99f, 0.005f) << "the node shows the clamped value";
    UiTesting::saveScreenshot(*slider, "range-slider-at-the-link");
}

TEST_F(RangeSliderTest, TheLinkPushesTheUpperNodeAhead)
{
    auto slider = makeSlider();
    TestWindow window(*slider);
    manager().setValueNormalised(k_lower, 0.2f, true);
    manager().setValueNormalised(k_upper, 0.5f, true);
    audioBlock();
    UiTesting::pump();
    const auto from = nodeCentre(*slider, Node::Lower);
    // 96 px of the 160 px track is 0.6, so the lower node goes from 0.2 to about 0.8 and passes
    // the upper one at 0.5 on its way.
    Mouse::drag(*slider, from, from.translated(0.6f * 160.0f, 0.0f), {}, 10, [this] { audioBlock(); });
    audioBlock();
    UiTesting::pump();
    const auto lower = manager().getNormalisedValue(k_lower);
    EXPECT_NEAR(lower, 0.8f, 0.01f);
    // Measured from the lower value actually reached. The drag is only exact to about 0.01, as
    // large as the gap itself, while the gap must hold to 0.0001.
    EXPECT_NEAR(manager().getNormalisedValue(k_upper), lower + 0.01f, 1.0e-4f);
    EXPECT_NEAR(slider->getNodePosition(Node::Upper), lower + 0.01f, 0.005f);
}

TEST_F(RangeSliderTest, EveryGestureBegunIsEnded)
{
    for (const int how : {0, 1, 2})
    {
        SCOPED_TRACE(how == 0 ? "node disabled" : how == 1 ? "slider disabled" : "slider deleted");
        auto slider = makeSlider();
        TestWindow window(*slider);
        manager().setValueNormalised(k_lower, 0.2f, true);
        UiTesting::GestureCounter host(parameter(k_lower));
        const auto at = nodeCentre(*slider, Node::Lower);
        Mouse::move(*slider, at);
        Mouse::down(*slider, at);
        // Still held and 10 px further, which is a drag of about 0.06 of the track, so the value
        // has changed before the gesture is cut off.
        Mouse::down(*slider, at.translated(10.0f, 0.0f));
        EXPECT_EQ(slider->getDraggedNode(), Node::Lower);
        // Read before the slider is disabled or deleted, as the mark that later mouse events must
        // not move.
        const auto reached = manager().getNormalisedValue(k_lower);
        if (how == 0)
            slider->setMinNodeEnabled(false);
        else if (how == 1)
            slider->setEnabled(false);
        else
            slider.reset();
        // The end has to come from the disabling or deleting itself, as the button has not been
        // released yet.
        EXPECT_EQ(host.pattern, "(v)");
        if (slider != nullptr)
        {
            // The button is still down as far as the mouse is concerned, so this is the rest of a
            // drag that no longer has a node.
            Mouse::down(*slider, at.translated(40.0f, 0.0f));
            Mouse::up(*slider, at.translated(40.0f, 0.0f));
            EXPECT_EQ(host.pattern, "(v)") << "no change and no second end after";
            EXPECT_FLOAT_EQ(manager().getNormalisedValue(k_lower), reached);
        }
        else
        {
            // With the slider gone nothing can take the release, so JUCE's global button state is
            // cleared for the tests that follow.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        }
    }
}

TEST_F(RangeSliderTest, PressesOnDisabledNodesAndOnTheTrackChangeNothing)
{
    auto slider = makeSlider();
    TestWindow window(*slider);
    manager().setValueNormalised(k_lower, 0.2f, true);
    // Disabling the node leaves its value and its place alone, so the presses below are aimed at
    // where it still stands.
    slider->setMinNodeEnabled(false);
    UiTesting::saveScreenshot(*slider, "range-slider-lower-disabled");
    UiTesting::GestureCounter host(parameter(k_lower));
    const auto at = nodeCentre(*slider, Node::Lower);
    Mouse::drag(*slider, at, at.translated(50.0f, 0.0f));
    Mouse::doubleClick(*slider, at);
    // Enabled again, so that the press on the track is ignored because of where it lands and not
    // because the node is off.
    slider->setMinNodeEnabled(true);
    // From x 166 to x 182, well away from the lower node at x 102.
    Mouse::drag(*slider, trackPoint(*slider, 0.6f), trackPoint(*slider, 0.7f));
    // Not even an empty gesture: a host would see its parameter touched.
    EXPECT_EQ(host.pattern, "");
    EXPECT_FLOAT_EQ(manager().getNormalisedValue(k_lower), 0.2f);
}

TEST_F(RangeSliderTest, ADoubleClickResetsOnlyItsNode)
{
    auto slider = makeSlider();
    TestWindow window(*slider);
    manager().setValueNormalised(k_lower, 0.3f, true);
    manager().setValueNormalised(k_upper, 0.7f, true);
    // One counter for each parameter, so that a reset reaching the wrong node shows in the other
    // pattern.
    UiTesting::GestureCounter lower(parameter(k_lower));
    UiTesting::GestureCounter upper(parameter(k_upper));
    Mouse::doubleClick(*slider, nodeCentre(*slider, Node::Lower));
    EXPECT_FLOAT_EQ(manager().getNormalisedValue(k_lower), parameter(k_lower).getDefaultValue());
    EXPECT_FLOAT_EQ(manager().getNormalisedValue(k_upper), 0.7f);
    // An empty gesture for each of the two presses, then the reset in one of its own.
    EXPECT_EQ(lower.pattern, "()()(v)");
    EXPECT_EQ(upper.pattern, "");
    EXPECT_NEAR(slider->getNodePosition(Node::Lower), parameter(k_lower).getDefaultValue(), 0.005f);
}

TEST_F(RangeSliderTest, AHostChangeWhileHoveringMovesNodeAndCaption)
{
    auto slider = makeSlider();
    TestWindow window(*slider);
    manager().setValueNormalised(k_upper, 0.6f, true);
    // Hovering over a node swaps its caption from the resting "Hi" to the parameter's value.
    Mouse::move(*slider, nodeCentre(*slider, Node::Upper));
    auto& caption = slider->getCaption(Node::Upper);
    EXPECT_EQ(caption.getText(), parameter(k_upper).getCurrentValueAsText());
    UiTesting::saveScreenshot(*slider, "range-slider-hover");

    // A small move, so that the node stays under the pointer.
    std::thread host([this] { manager().setValueNormalised(k_upper, 0.62f, true); });
    // The value comes from another thread, as it may from a host. It is set once this returns, but
    // the slider only follows when the message loop has run. The step of 0.02 is about 3 px.
    host.join();
    UiTesting::pump();
    EXPECT_NEAR(slider->getNodePosition(Node::Upper), 0.62f, 0.005f);
    // The caption may need more turns of the message loop than the node, so this waits until its
    // text matches.
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return caption.getText() == parameter(k_upper).getCurrentValueAsText(); }));

    // x 86, far from the upper node at about x 169, so its caption goes back to its resting text.
    Mouse::move(*slider, trackPoint(*slider, 0.1f));
    EXPECT_EQ(caption.getText(), "Hi");
}
} // namespace
