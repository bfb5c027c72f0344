// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "UI/Components/ParamAttachedLabel.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Velmo::UI::Components::LabelWithPaths;
using Velmo::UI::Components::ParamAttachedLabel;

// Checks the label that shows a parameter's name at rest and its value while hovered, and that
// sets the parameter from typed text. Changes reach the label through parameterChanged, on
// whichever thread made them, and show only once the message loop has turned, which is why the
// tests pump before reading the text. Most tests call showValueText() in place of a real hover.
// The volume, playback and solo parameters come from the fixture's processor.
class LabelTest : public UiTesting::ProcessorFixture
{
protected:
    // Types text into the label's editor and closes it, as Return does.
    static void type(ParamAttachedLabel& label, const juce::String& text)
    {
        // The editor exists only after showEditor, so it is fetched afterwards. Passing false to
        // hideEditor keeps the typed text instead of discarding it. A failed assertion leaves only
        // this helper, not the test that called it.
        label.showEditor();
        ASSERT_NE(label.getCurrentTextEditor(), nullptr);
        label.getCurrentTextEditor()->setText(text, true);
        label.hideEditor(false);
    }
};

TEST_F(LabelTest, NameAtRestValueWhileHovered)
{
    ParamAttachedLabel label(manager(), "volume_0", juce::Justification::centred);
    label.setSize(120, 24);
    // The large length limit asks for the whole name, so nothing is cut before the comparison.
    EXPECT_EQ(label.getText(), parameter("volume_0").getName(10000));

    UiTesting::TestWindow window(label);
    ASSERT_TRUE(UiTesting::TestWindow::hover(label));
    EXPECT_EQ(label.getText(), parameter("volume_0").getCurrentValueAsText());
    UiTesting::saveScreenshot(label, "label-hover");
    UiTesting::TestWindow::moveMouseAway(&label);
    EXPECT_EQ(label.getText(), parameter("volume_0").getName(10000));
    UiTesting::saveScreenshot(label, "label-rest");

    ParamAttachedLabel named(manager(), "volume_0", juce::Justification::centredLeft, "Level");
    EXPECT_EQ(named.getText(), "Level");
}

TEST_F(LabelTest, HostChangeWhileHoveredShowsAfterOneLoopTurn)
{
    ParamAttachedLabel label(manager(), "volume_0", juce::Justification::centred);
    label.showValueText();
    manager().setValue("volume_0", -12.0f, true);
    const auto expected = parameter("volume_0").getCurrentValueAsText();
    // Read before any pump, so the label must still show the old value.
    EXPECT_NE(label.getText(), expected) << "the change goes through the message loop";
    UiTesting::pump();
    EXPECT_EQ(label.getText(), expected);

    label.showName();
    manager().setValue("volume_0", -3.0f, true);
    UiTesting::pump();
    EXPECT_EQ(label.getText(), label.getDisplayName()) << "not hovered: the name stays";
    label.showValueText();
    EXPECT_EQ(label.getText(), parameter("volume_0").getCurrentValueAsText());
}

TEST_F(LabelTest, ChangeFromAnotherThreadAllocatesNothing)
{
    ParamAttachedLabel label(manager(), "volume_0", juce::Justification::centred);
    label.showValueText();
    // One change first, so that the message queue has grown to what it needs.
    label.parameterChanged("volume_0", 0.0f);
    UiTesting::pump();

    // Made before counting starts, so that building the string is not counted.
    const juce::String id("volume_0");
    // Starts at 1, so the check for 0 can pass only if the thread has stored its count.
    std::size_t allocations = 1;
    std::thread audio(
        [&]
        {
            // Counting starts and stops inside the thread, which leaves the cost of creating the
            // thread out.
            AllocationCounter::start();
            for (int i = 0; i < 100; ++i)
                label.parameterChanged(id, static_cast<float>(-i));
            allocations = AllocationCounter::stop();
        });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    manager().setValue("volume_0", -99.0f, false);
    label.parameterChanged(id, -99.0f);
    std::thread host([&] { label.parameterChanged(id, -99.0f); });
    host.join();
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return label.getText() == parameter("volume_0").getCurrentValueAsText(); }))
        << "the change reaches the message thread";
}

TEST_F(LabelTest, DeletedWithAChangePending)
{
    auto label = std::make_unique<ParamAttachedLabel>(manager(), "volume_0", juce::Justification::centred);
    label->showValueText();
    std::thread other([&] { manager().setValue("volume_0", -20.0f, true); });
    // Joining first makes sure that the change has been announced before the label goes, with no
    // turn of the loop in between.
    other.join();
    label.reset();
    // A pending call on the deleted label would run here.
    UiTesting::pump();
    SUCCEED();
}

// A parsed value is set as one complete gesture; text that names no value of the parameter
// changes nothing and opens no gesture.
TEST_F(LabelTest, TypedText)
{
    // Choices are set by index, so "Oneshot" gives 3 and "latch" gives 1 whatever its case. Blanks
    // around a number and its unit are ignored: " -7.5 dB " gives -7.5.
    const struct
    {
        const char* id;
        const char* text;
        float before;
        float after;
    } cases[] = {
        {"volume_0", "-6", 0.0f, -6.0f},       {"volume_0", " -7.5 dB ", 0.0f, -7.5f},
        {"playback_0", "Oneshot", 0.0f, 3.0f}, {"playback_0", "latch", 0.0f, 1.0f},
        {"solo_0 0", "On", 0.0f, 1.0f},        {"solo_0 0", "off", 1.0f, 0.0f},
        {"volume_0", "x", -9.0f, -9.0f},       {"volume_0", "", -9.0f, -9.0f},
        {"volume_0", "   ", -9.0f, -9.0f},     {"playback_0", "Sideways", 2.0f, 2.0f},
        {"playback_0", "", 2.0f, 2.0f},        {"solo_0 0", "maybe", 1.0f, 1.0f},
        {"solo_0 0", "", 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        // Set before the counter exists, so that this change is not counted as the label's.
        manager().setValue(c.id, c.before, true);
        ParamAttachedLabel label(manager(), c.id, juce::Justification::centred);
        UiTesting::GestureCounter host(parameter(c.id));
        type(label, c.text);
        // Holds because each row with readable text also changes the value: "-6" goes from 0 to
        // -6, while "x" stays at -9 and must open no gesture. A new row whose text names the value
        // already set would break this.
        const auto parsed = c.after != c.before;
        const auto what = std::string(c.id) + " \"" + c.text + "\"";
        EXPECT_FLOAT_EQ(manager().getRawValue(c.id), c.after) << what;
        EXPECT_EQ(host.begins, parsed ? 1 : 0) << what;
        EXPECT_EQ(host.ends, parsed ? 1 : 0) << what;
        // Only whether a change was sent matters, not how many.
        EXPECT_EQ(host.changes > 0, parsed) << what;
        EXPECT_EQ(label.getText(), label.getDisplayName()) << "the typed text never stays: " << what;
    }
}

TEST(LabelWithPaths, BracketUnderTheCaption)
{
    LabelWithPaths caption("Attack / Release");
    caption.setSize(160, 40);
    // The caption is fixed text, so a double click must not open an editor on it.
    EXPECT_FALSE(caption.isEditableOnDoubleClick());
    EXPECT_EQ(caption.getJustificationType(), juce::Justification::centred);
    UiTesting::saveScreenshot(caption, "label-with-paths");
}
} // namespace
