// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/ModeButtons.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Velmo::UI::Components;
using UiTesting::Mouse;
using UiTesting::TestWindow;

// Stands in for the phrase editor: it hears which mode its buttons select.
class ModeSection : public juce::Component, public EditModeSelector
{
public:
    // Keeps each selection in order, so a mode selected twice by one click shows as a second
    // entry.
    void setEditMode(int modeIndex) override { selected.push_back(modeIndex); }
    std::vector<int> selected;
};

class ModeButtonTest : public UiTesting::ProcessorFixture
{
protected:
    // The parameter behind "noise_modulation_0", which the tests also read by that name. The
    // processor owns it, so the pointer holds as long as the fixture's rig.
    const ParameterManager::ParamData* noiseSwitch()
    {
        return &m_rig.processor().getParamSet(0).getParam(SequencerParamSet::Params::NoiseModulation);
    }
};

TEST_F(ModeButtonTest, TheNameSelectsTheModeAndTheSquareFlipsTheSwitch)
{
    // Declared before the button, so that the button is destroyed first and leaves its parent
    // while that still exists.
    ModeSection section;
    section.setSize(160, 40);
    // The 3 is the mode index that the section should hear when the name is clicked.
    VelmoThreeStateButton button("Noise", 3, noiseSwitch(), &manager(), true);
    // The button finds its selector through its parent, so it must be added to the section before
    // a click can select anything.
    section.addAndMakeVisible(button);
    button.setBounds(0, 0, 120, 30);
    TestWindow window(section);
    EXPECT_FALSE(button.getToggleState()) << "the switch parameter starts off";
    UiTesting::saveScreenshot(button, "mode-button-off");

    // Attached before both clicks: the single "(v)" checked below then also shows that the click
    // on the name opened no gesture.
    UiTesting::GestureCounter host(parameter("noise_modulation_0"));
    // x 80 lies in the name's part, which runs from 30 to 120.
    Mouse::click(button, {80.0f, 15.0f});
    EXPECT_EQ(section.selected, std::vector<int>{3});
    EXPECT_FALSE(button.getToggleState()) << "the name never flips the switch";
    // The switch is a square as wide as the button is high, 30 px, and the name gets the other 90.
    // The pointer is still over the button from the click.
    EXPECT_EQ(button.getSwitchArea(), juce::Rectangle<int>(0, 0, 30, 30)) << "shown while hovered";
    EXPECT_EQ(button.getNameArea(), juce::Rectangle<int>(30, 0, 90, 30));
    UiTesting::saveScreenshot(button, "mode-button-off-hover");

    // The middle of the switch square. The pump after it lets queued updates run before the toggle
    // state is read.
    Mouse::click(button, {15.0f, 15.0f});
    UiTesting::pump();
    EXPECT_TRUE(button.getToggleState());
    EXPECT_FLOAT_EQ(manager().getRawValue("noise_modulation_0"), 1.0f);
    EXPECT_EQ(section.selected, std::vector<int>{3}) << "the switch never selects the mode";
    EXPECT_EQ(host.pattern, "(v)");
    UiTesting::saveScreenshot(button, "mode-button-on-hover");

    // The highlight is set from outside and is separate from the toggle state, which stays on from
    // here to the last picture.
    button.setHighlighted(true);
    UiTesting::saveScreenshot(button, "mode-button-highlighted-hover");
    TestWindow::moveMouseAway(&button);
    // x 150 is inside the section but past the button's right edge at 120, so the hover has ended
    // before the picture is taken.
    Mouse::move(section, {150.0f, 35.0f});
    UiTesting::saveScreenshot(button, "mode-button-highlighted");
    button.setHighlighted(false);
    UiTesting::saveScreenshot(button, "mode-button-on");
}

// The modulation page's target buttons at their own size, hovered: the name keeps to the area
// right of the switch and its divider, whatever its length.
TEST_F(ModeButtonTest, EachTargetNameKeepsClearOfTheSwitchOnHover)
{
    for (const auto* name : {"Pitch", "Volume", "Lo-Cut", "Hi-Cut", "Noise", "Reverb", "Dynamics"})
    {
        SCOPED_TRACE(name);
        ModeSection section;
        section.setSize(140, 40);
        VelmoThreeStateButton button(name, 1, noiseSwitch(), &manager(), true);
        section.addAndMakeVisible(button);
        // At 99 by 28 the switch takes much of the width on hover, which makes long names such as
        // "Dynamics" the tight case.
        button.setBounds(0, 0, 99, 28);
        TestWindow window(section);
        ASSERT_TRUE(TestWindow::hover(button));
        UiTesting::pump();
        // Taking the picture paints the button, so the text bounds and drawn text read below
        // belong to the hovered state.
        const auto image = button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
        ASSERT_FALSE(button.getSwitchArea().isEmpty());
        const auto text = button.getTextBounds();
        // Two pixels of air are required on both sides: after the start of the name area and
        // before the button's right edge.
        EXPECT_GE(text.getX(), static_cast<float>(button.getNameArea().getX()) + 2.0f) << text.toString();
        EXPECT_LE(text.getRight(), static_cast<float>(button.getWidth()) - 2.0f) << text.toString();
        // The text as drawn, so a name cut short or ended with dots to make it fit would differ.
        EXPECT_EQ(button.getDrawnText(), name) << "every letter";
        UiTesting::saveImage(image.rescaled(image.getWidth() * 2, image.getHeight() * 2),
                             juce::String("mode-button-target-hover-") + name);
        TestWindow::moveMouseAway(&button);
        // x 130 is past the button's 99 px but still within the section.
        Mouse::move(section, {130.0f, 35.0f});
        // The picture itself is dropped; taking it paints the button once more, now without the
        // pointer over it.
        button.createComponentSnapshot(button.getLocalBounds());
        EXPECT_TRUE(button.getSwitchArea().isEmpty());
        EXPECT_EQ(button.getDrawnText(), name) << "every letter, not hovered";
    }
}

TEST_F(ModeButtonTest, WithoutASwitchTheWholeButtonSelectsAndStaysOn)
{
    ModeSection section;
    section.setSize(160, 40);
    // With no parameter there is no switch to show, and no manager is needed either.
    VelmoThreeStateButton button("Velocity", 1, nullptr, nullptr, false);
    section.addAndMakeVisible(button);
    button.setBounds(0, 0, 120, 30);
    TestWindow window(section);
    // x 5 would fall on the switch if there were one; here it has to select the mode like the rest
    // of the button.
    Mouse::click(button, {5.0f, 15.0f});
    EXPECT_TRUE(button.getSwitchArea().isEmpty());
    EXPECT_EQ(section.selected, std::vector<int>{1});
    EXPECT_TRUE(button.getToggleState());

    // A button whose parent is no section selects nothing and does not fail.
    VelmoThreeStateButton loose("Pitch", 2, nullptr, nullptr, false);
    loose.setSize(120, 30);
    TestWindow looseWindow(loose);
    Mouse::click(loose, {60.0f, 15.0f});
    // The button turns on by itself and does not depend on a selector having heard the click.
    EXPECT_TRUE(loose.getToggleState());
}

class LaneButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The size is set before any edit, because the field takes the button's bounds.
        m_button.setSize(100, 24);
        // The two callbacks are told apart: one receives the name, the other only counts that an
        // edit has ended.
        m_button.onNameEdited = [this](juce::String name) { m_edits.add(name); };
        m_button.onEditEnded = [this] { ++m_ended; };
    }

    // The field opened as a click opens it, typing, then Return. Off screen, so that no focus
    // change of the display's ends the edit early.
    void rename(const juce::String& typed)
    {
        m_button.startEditing();
        // A failed ASSERT leaves only this helper. The calling test goes on and then fails at its
        // own checks.
        ASSERT_TRUE(m_button.isEditing());
        // The field takes the name in through the message loop before anyone types.
        UiTesting::pump();
        auto& editor = m_button.getEditor();
        // With everything selected, the typed text replaces the old name instead of being added to
        // it; an empty string leaves the field empty.
        editor.selectAll();
        editor.insertTextAtCaret(typed);
        // The field hands Return on through the message loop.
        editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        UiTesting::pump();
    }

    VelmoLaneButton m_button{"Kick"};
    // Every name reported, in order. Joined with "|", a second commit would read "Snare|Snare".
    juce::StringArray m_edits;
    int m_ended = 0;
};

TEST_F(LaneButtonTest, AClickOpensTheFieldWithTheName)
{
    TestWindow window(m_button);
    UiTesting::saveScreenshot(m_button, "lane-button");
    Mouse::click(m_button, {50.0f, 12.0f});
    EXPECT_TRUE(m_button.isEditing());
    EXPECT_EQ(m_button.getEditor().getText(), "Kick");
    // The whole name is selected on opening, so typing replaces it at once.
    EXPECT_EQ(m_button.getEditor().getHighlightedText(), "Kick");
    EXPECT_EQ(m_button.getEditor().getBounds(), m_button.getLocalBounds());
    UiTesting::saveScreenshot(m_button, "lane-button-editing");
}

TEST_F(LaneButtonTest, ReturnCommitsOnceAndTheFocusLossAfterItChangesNothing)
{
    rename("Snare");
    EXPECT_FALSE(m_button.isEditing());
    EXPECT_EQ(m_edits.joinIntoString("|"), "Snare");
    EXPECT_EQ(m_ended, 1);
    // Hiding the focused field posts its focus loss; it reaches the field as below.
    UiTesting::pump();
    // Called by hand because off screen no real focus loss is certain to arrive. The check is
    // needed as calling an empty handler would throw.
    if (m_button.getEditor().onFocusLost)
        m_button.getEditor().onFocusLost();
    EXPECT_EQ(m_edits.joinIntoString("|"), "Snare") << "one commit per edit";
    EXPECT_EQ(m_ended, 1);
    // The edit is only reported. The button keeps its own name until its owner sets another.
    EXPECT_EQ(m_button.getName(), "Kick") << "the owner renames the button";
}

TEST_F(LaneButtonTest, AnEmptyNameKeepsTheOldOneAndStillReachesTheOwner)
{
    rename("");
    // The callback receives the old name and not an empty one, so an owner can store what it is
    // given without checking.
    EXPECT_EQ(m_edits.joinIntoString("|"), "Kick");
    EXPECT_EQ(m_ended, 1);
}

TEST_F(LaneButtonTest, AtMostEightCharacters)
{
    rename("Tambourine");
    // "Tambourine" has ten letters; the last two are dropped and the edit is still committed.
    EXPECT_EQ(m_edits.joinIntoString("|"), "Tambouri");
}

TEST_F(LaneButtonTest, AFocusLossCommitsLikeReturn)
{
    m_button.startEditing();
    UiTesting::pump();
    m_button.getEditor().selectAll();
    m_button.getEditor().insertTextAtCaret("Hat");
    // Return is never pressed here, so the commit can come from the focus loss alone.
    m_button.getEditor().onFocusLost();
    EXPECT_EQ(m_edits.joinIntoString("|"), "Hat");
    EXPECT_FALSE(m_button.isEditing());
    // The field is already closed, so a second loss must not report the name again.
    m_button.getEditor().onFocusLost();
    EXPECT_EQ(m_edits.size(), 1);
}
} // namespace
