// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "Parameters/ParameterAttachments.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ParameterTests;
using ParamData = ParameterManager::ParamData;

namespace
{

// Checks how attachments carry parameter changes to a callback, a slider or a button, and how user
// input travels back to the parameter. The base fixture registers three parameters and can write
// them from a second thread; such writes wait until dispatchMessages runs on the test's thread,
// while writes made on that thread arrive immediately. The slider fixture adds a component that is
// fed hand-built mouse events. Counting listeners show how many writes, gestures and slider moves
// a step caused, which is how echoes between control and parameter would come to light.
class AttachmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto swing = makeFloat("swing_0", 0, 100, 0, "%");
        swing.range.interval = 1.0f;
        auto attack = makeFloat("attack_0", 0, 1000, 1, "ms");
        attack.range.interval = 0.1f;
        // The middle of the scale falls on 100 of 1000, which makes the skew ln(0.5) / ln(100 /
        // 1000) = 0.30103, the figure checked on the slider later.
        attack.range.setSkewForCentre(100.0f);
        manager.addParams({swing, attack, makeBool("bypass_0", true)}, processor, k_stateType, nullptr);
    }

    // Changes from a thread other than the message thread, as host automation makes them.
    void automateFromHostThread(const juce::String& id, std::initializer_list<float> values)
    {
        std::thread host(
            [&]
            {
                for (const float v : values)
                    manager.setValue(id, v, true);
            });
        // Joined before returning, so the captured references stay valid and the caller knows that
        // the writes are done.
        host.join();
    }

    TestProcessor processor;
    ParameterManager manager;
};

TEST_F(AttachmentTest, ChangesFromOtherThreadsArriveOnceWithTheNewestValue)
{
    std::vector<float> received;
    ParameterManagerAttachment attachment(manager, "swing_0", [&](float v) { received.push_back(v); });
    // Would deliver anything the constructor had posted; without it the check below would miss a
    // late call.
    dispatchMessages();
    EXPECT_TRUE(received.empty()) << "construction does not call back";

    automateFromHostThread("swing_0", {10.0f, 20.0f, 30.0f});
    EXPECT_TRUE(received.empty()) << "nothing before the message loop turns";
    dispatchMessages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_FLOAT_EQ(received[0], 30.0f);
}

TEST_F(AttachmentTest, ChangesOnTheMessageThreadArriveAtOnce)
{
    std::vector<float> received;
    ParameterManagerAttachment attachment(manager, "swing_0", [&](float v) { received.push_back(v); });

    automateFromHostThread("swing_0", {40.0f});
    manager.setValue("swing_0", 55.0f, true);
    ASSERT_EQ(received.size(), 1u) << "the pending update is replaced by the immediate one";
    EXPECT_FLOAT_EQ(received[0], 55.0f);

    // The 40 from the other thread must not turn up late, after the 55.
    dispatchMessages();
    EXPECT_EQ(received.size(), 1u);
}

// A host's wrapper applies automation inside its process call, on the audio thread, where a
// message posted to the framework's queue would allocate once the queue has drained.
TEST_F(AttachmentTest, AutomationOnTheAudioThreadReachesTheMessageThreadWithoutAllocating)
{
    std::vector<float> received;
    received.reserve(16);
    ParameterManagerAttachment attachment(manager, "swing_0", [&](float v) { received.push_back(v); });
    AudioThread audio;
    // Runs one block before counting, so that first-block work stays out of the total.
    audio.block(manager);
    auto* parameter = manager.getParameter("swing_0");

    std::size_t allocations = 0;
    // Each round ends with an emptied message queue, the state in which a post would allocate, and
    // moves the value by 10, from 10 to 80, so that there is a new change to report.
    for (int round = 1; round <= 8; ++round)
    {
        const auto normalised = 0.1f * static_cast<float>(round);
        audio.run(
            [&]
            {
                // Counting starts and stops inside the audio thread's job and encloses just the
                // host write and the pending updates; handing over the job and dispatching
                // messages may allocate.
                AllocationCounter::start();
                parameter->setValueNotifyingHost(normalised);
                manager.processPendingUpdates();
                allocations += AllocationCounter::stop();
            });
        dispatchMessages();
        ASSERT_EQ(received.size(), static_cast<std::size_t>(round)) << "one call a round";
        EXPECT_NEAR(received.back(), parameter->convertFrom0to1(normalised), 1.0e-4f);
    }
    EXPECT_EQ(allocations, 0u);
}

TEST_F(AttachmentTest, ADestroyedAttachmentHearsNothing)
{
    int calls = 0;
    {
        ParameterManagerAttachment attachment(manager, "swing_0", [&](float) { ++calls; });
        automateFromHostThread("swing_0", {12.0f});
    }
    // One change was still pending when the attachment went; the dispatch would deliver it, and
    // the write after it would reach a listener left behind. The counter lives outside the inner
    // scope, so a stray call would be counted.
    dispatchMessages();
    manager.setValue("swing_0", 13.0f, true);
    EXPECT_EQ(calls, 0);
}

TEST_F(AttachmentTest, AnUnknownIdIsRefused)
{
    EXPECT_THROW(ParameterManagerAttachment(manager, "missing", nullptr), std::out_of_range);
}

// Counts what reaches the host: value writes and gestures.
struct HostSide : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++writes; }
    // The conditional picks the counter itself, so begins and ends are kept apart and an
    // unfinished gesture shows as a difference.
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    int writes = 0, begins = 0, ends = 0;
};

struct SliderMoves : juce::Slider::Listener
{
    void sliderValueChanged(juce::Slider*) override { ++moves; }
    int moves = 0;
};

class SliderAttachmentTest : public AttachmentTest
{
protected:
    void SetUp() override
    {
        AttachmentTest::SetUp();
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        // With no text box the track has about the full 200 pixels, so x = 150 lies near three
        // quarters of the range.
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setBounds(0, 0, 200, 20);
    }

    // Builds the event a real mouse would cause, for direct calls to the slider's handlers. downX
    // is where the press began and stays the same through a drag, while x moves.
    juce::MouseEvent mouseAt(float x, juce::ModifierKeys modifiers, float downX, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return {juce::Desktop::getInstance().getMainMouseSource(),
                {x, 10.0f},
                modifiers,
                juce::MouseInputSource::defaultPressure,
                juce::MouseInputSource::defaultOrientation,
                juce::MouseInputSource::defaultRotation,
                juce::MouseInputSource::defaultTiltX,
                juce::MouseInputSource::defaultTiltY,
                &slider,
                &slider,
                now,
                {downX, 10.0f},
                now,
                1,
                dragged};
    }

    juce::Slider slider;
};

TEST_F(SliderAttachmentTest, TheSliderTakesTheParametersRangeTextsAndDefault)
{
    // Set before the attachment exists, so 250 on the slider proves that construction reads the
    // current value and not the default of 1.
    manager.setValue("attack_0", 250.0f, true);
    SliderAttachment attachment(manager, "attack_0", slider);

    EXPECT_DOUBLE_EQ(slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(slider.getMaximum(), 1000.0);
    EXPECT_NEAR(slider.getInterval(), 0.1, 1.0e-7);
    EXPECT_NEAR(slider.getSkewFactor(), 0.30103, 1.0e-5);
    EXPECT_NEAR(slider.proportionOfLengthToValue(0.5), 100.0, 1.0e-3) << "the parameter's own mapping";
    EXPECT_NEAR(slider.valueToProportionOfLength(1000.0), 1.0, 1.0e-6);
    EXPECT_NEAR(slider.getValue(), 250.0, 1.0e-3);

    EXPECT_EQ(slider.getTextFromValue(12.0), juce::String("12.0ms"));
    EXPECT_NEAR(slider.getValueFromText("37.5ms"), 37.5, 1.0e-3);

    EXPECT_TRUE(slider.isDoubleClickReturnEnabled());
    EXPECT_NEAR(slider.getDoubleClickReturnValue(), 1.0, 1.0e-6);
}

TEST_F(SliderAttachmentTest, HostAutomationMovesTheSliderOnceToTheNewestValue)
{
    SliderAttachment attachment(manager, "swing_0", slider);
    SliderMoves moves;
    slider.addListener(&moves);

    automateFromHostThread("swing_0", {10.0f, 20.0f, 70.0f});
    EXPECT_DOUBLE_EQ(slider.getValue(), 0.0);
    dispatchMessages();
    EXPECT_EQ(moves.moves, 1);
    EXPECT_DOUBLE_EQ(slider.getValue(), 70.0);
    // The listener is a local and the slider belongs to the fixture, so it has to be removed
    // before the test ends.
    slider.removeListener(&moves);
}

TEST_F(SliderAttachmentTest, ADragIsOneGestureAndEachMoveWritesOnce)
{
    SliderAttachment attachment(manager, "swing_0", slider);
    HostSide host;
    auto* parameter = manager.getParameter("swing_0");
    parameter->addListener(&host);

    slider.mouseDown(mouseAt(20.0f, juce::ModifierKeys::leftButtonModifier, 20.0f, false));
    slider.mouseDrag(mouseAt(100.0f, juce::ModifierKeys::leftButtonModifier, 20.0f, true));
    slider.mouseDrag(mouseAt(150.0f, juce::ModifierKeys::leftButtonModifier, 20.0f, true));
    slider.mouseUp(mouseAt(150.0f, {}, 20.0f, true));

    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    // A lower bound, because the press may write a value as well as the two drags.
    EXPECT_GE(host.writes, 2);
    EXPECT_NEAR(manager.getRawValue("swing_0"), slider.getValue(), 1.0e-4);
    EXPECT_GT(manager.getRawValue("swing_0"), 50.0f);

    // The parameter's answer moves the slider without writing the parameter a second time.
    const int writesBefore = host.writes;
    slider.setValue(33.0, juce::sendNotificationSync);
    EXPECT_EQ(host.writes, writesBefore + 1);
    EXPECT_FLOAT_EQ(manager.getRawValue("swing_0"), 33.0f);
    parameter->removeListener(&host);
}

TEST_F(SliderAttachmentTest, AltClickAndDoubleClickReturnToTheDefault)
{
    SliderAttachment attachment(manager, "attack_0", slider);

    manager.setValue("attack_0", 500.0f, true);
    slider.mouseDown(
        mouseAt(50.0f, juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier),
                50.0f, false));
    slider.mouseUp(mouseAt(50.0f, juce::ModifierKeys::altModifier, 50.0f, false));
    EXPECT_NEAR(manager.getRawValue("attack_0"), 1.0f, 1.0e-4f);

    // Moved away again, or the double click would find the default already in place and pass
    // without doing anything.
    manager.setValue("attack_0", 500.0f, true);
    slider.mouseDoubleClick(mouseAt(50.0f, juce::ModifierKeys::leftButtonModifier, 50.0f, false));
    EXPECT_NEAR(manager.getRawValue("attack_0"), 1.0f, 1.0e-4f);
}

TEST_F(SliderAttachmentTest, ASliderThatOutlivesItsAttachmentIsLeftAlone)
{
    {
        SliderAttachment attachment(manager, "swing_0", slider);
    }
    // The slider lives on with its attachment gone; a listener left behind would carry 42 into the
    // parameter.
    slider.setValue(42.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(manager.getRawValue("swing_0"), 0.0f);
}
} // namespace

TEST_F(AttachmentTest, AButtonTakesTheParametersStateAClickIsOneGestureAndAutomationNone)
{
    juce::ToggleButton button;
    ButtonAttachment attachment(manager, "bypass_0", button);
    EXPECT_TRUE(button.getToggleState()) << "the parameter's state from the start";
    HostSide host;
    auto* parameter = manager.getParameter("bypass_0");
    parameter->addListener(&host);

    // A triggered click is posted as a message, so it takes effect in the dispatch that follows.
    button.triggerClick();
    dispatchMessages();
    EXPECT_FALSE(button.getToggleState());
    EXPECT_FLOAT_EQ(manager.getRawValue("bypass_0"), 0.0f);
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_EQ(host.writes, 1);

    // The host's automation sets the toggle, and the toggle writes nothing back.
    automateFromHostThread("bypass_0", {1.0f});
    EXPECT_FALSE(button.getToggleState()) << "only on the message thread";
    dispatchMessages();
    EXPECT_TRUE(button.getToggleState());
    // The second write is the automation itself; a third would be the button echoing it.
    EXPECT_EQ(host.writes, 2);
    EXPECT_EQ(host.begins, 1);

    // A state set that leaves the value as it was tells the host nothing.
    button.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(host.writes, 2);
    EXPECT_EQ(host.begins, 1);
    parameter->removeListener(&host);
}
