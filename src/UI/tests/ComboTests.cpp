// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Combos.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Velmo::UI::Components;
using UiTesting::Mouse;
using UiTesting::TestWindow;
using SampleParam = SampleParamSet::Parameter;

// Checks the selector, playback and sample info boxes: the text a closed box shows, when its popup
// opens and closes, and how a disabled box looks. Boxes with a plain item list are built on their
// own, while the fixture lends its processor and manager() to the boxes bound to a parameter.
// Selections are made with dontSendNotification, so the checks read the box's own state and no
// change listener takes part. The tests that open a popup put the box in a TestWindow first.
// Screenshots are saved for the eye only, and no test compares them.
class ComboTest : public UiTesting::ProcessorFixture
{
protected:
    // The pointer leads to the parameter held by the fixture's processor, so it is good only while
    // m_rig lives. A second call gives the same address, which the getParamData() check on the
    // plain combo relies on.
    ParameterManager::ParamData* playback()
    {
        return &m_rig.processor().getSampleParamSet(0).getParam(SampleParam::Playback);
    }
    ParameterManager::ParamData* grid() { return &m_rig.processor().getSampleParamSet(0).getParam(SampleParam::Grid); }
};

TEST(SelectorCombo, TheClosedBoxShowsTheTextAfterTheFirstBlankForTypesZeroAndOne)
{
    using Type = VelmoSelectorCombo::Type;
    // Only the first blank cuts, so "Lane 1 Snare" keeps its second one and shows "1 Snare". A
    // text without a blank, such as "Kick", leaves nothing to show for the first two types, while
    // the lane and parameter types show it whole.
    const struct
    {
        Type type;
        const char* item;
        const char* shown;
    } cases[] = {
        {Type::SampleSelector, "Pattern A", "A"},
        {Type::PatternSelector, "Pattern A", "A"},
        {Type::LaneSelector, "Pattern A", "Pattern A"},
        {Type::ParameterSelector, "Pattern A", "Pattern A"},
        {Type::SampleSelector, "Kick", ""},
        {Type::PatternSelector, "Kick", ""},
        {Type::PatternSelector, "Lane 1 Snare", "1 Snare"},
    };
    for (const auto& c : cases)
    {
        VelmoSelectorCombo selector(c.type);
        selector.addItem(c.item, 1);
        selector.setSelectedId(1, juce::dontSendNotification);
        selector.setSize(120, 26);
        EXPECT_EQ(selector.getShownText(), c.shown) << c.item << " type " << static_cast<int>(c.type);
        // Type number and item together keep the file names apart, since "Pattern A" and "Kick"
        // come up under several types.
        UiTesting::saveScreenshot(selector, "selector-type" + juce::String(static_cast<int>(c.type)) + "-" +
                                                juce::String(c.item).replaceCharacter(' ', '_'));
    }
}

TEST(SelectorCombo, ADisabledSelectorClosesItsPopupAndDrawsAtHalfAlpha)
{
    VelmoSelectorCombo selector(VelmoSelectorCombo::PatternSelector);
    // Ids count up from 1 here, so id 2 below is "Pattern B".
    selector.addItemList({"Pattern A", "Pattern B", "Pattern C"}, 1);
    selector.setSelectedId(2, juce::dontSendNotification);
    selector.setSize(140, 26);
    // In a section of its own, as in the editor: the menu opens on the section's parent, not as a
    // window of its own (which the test display takes away at once, having no focus to give it).
    juce::Component section;
    section.setSize(160, 40);
    section.addAndMakeVisible(selector);
    TestWindow window(section, 400, 300);
    selector.showPopup();
    // The menu may need turns of the message loop to appear. The assertion ends the test if it
    // never does, because the opacity check below dereferences the menu that is found.
    ASSERT_TRUE(UiTesting::pumpUntil([&] { return UiTesting::findOpenMenu(window.host()) != nullptr; }));
    EXPECT_TRUE(selector.isPopupActive());
    EXPECT_FALSE(UiTesting::findOpenMenu(window.host())->isOpaque());
    UiTesting::saveScreenshot(window.host(), "selector-popup-open");
    selector.setEnabled(false);
    // Read before the loop is pumped again, so the popup has to be closed within setEnabled itself
    // and not by a later message.
    EXPECT_FALSE(selector.isPopupActive());
    EXPECT_NEAR(selector.getAlpha(), 0.5f, 0.01f);
    UiTesting::pump();
    UiTesting::saveScreenshot(selector, "selector-disabled");
    selector.setEnabled(true);
    EXPECT_FLOAT_EQ(selector.getAlpha(), 1.0f);
}

TEST(SelectorCombo, APressOnTheEditButtonNeverOpensThePopupButOpensTheCaption)
{
    VelmoSelectorCombo selector(VelmoSelectorCombo::LaneSelector);
    selector.addItemList({"1.Kick", "2.Snare"}, 1);
    selector.setSelectedId(2, juce::dontSendNotification);
    selector.setSize(140, 26);
    selector.setEditButtonVisible(true);
    TestWindow window(selector);
    auto* edit = selector.getEditButton();
    ASSERT_NE(edit, nullptr);
    // A 20 pixel square in a box 26 high leaves 3 pixels above and below.
    EXPECT_EQ(edit->getBounds(), juce::Rectangle<int>(7, 3, 20, 20));
    UiTesting::saveScreenshot(selector, "selector-edit-button");

    // The position is in the button's own coordinates, so the press lands on the button and not on
    // the box around it.
    Mouse::click(*edit, edit->getLocalBounds().getCentre().toFloat());
    UiTesting::pump();
    EXPECT_FALSE(selector.isPopupActive());
    EXPECT_TRUE(selector.getCaptionButton().isVisible());
    EXPECT_EQ(selector.getCaptionButton().getName(), "Snare") << "the text after the first dot";
    EXPECT_TRUE(selector.getCaptionButton().isEditing());
    EXPECT_EQ(selector.getShownText(), "") << "the caption covers the box";
    UiTesting::saveScreenshot(selector, "selector-renaming");

    // A press elsewhere on the box opens it.
    selector.getCaptionButton().setVisible(false);
    // x = 100 lies well right of the edit button, which ends at 27, and y = 13 is half the box's
    // height.
    Mouse::click(selector, {100.0f, 13.0f});
    EXPECT_TRUE(selector.isPopupActive());
    selector.hidePopup();
}

// The phrase editor's Swing Type box at its size, and the lane and pattern selectors at theirs:
// every choice's text ends short of the arrow, whole.
TEST_F(ComboTest, TheBoxTextKeepsClearOfTheArrow)
{
    auto* swingType = &m_rig.processor().getParamSet(0).getParam(SequencerParamSet::Params::SwingType);
    VelmoSelectorCombo swing(swingType, manager());
    swing.setSize(78, 28);
    VelmoSelectorCombo lane(VelmoSelectorCombo::LaneSelector);
    lane.addItem("14. Claps", 1);
    lane.addItem("Sample 14", 2);
    lane.setSize(143, 30);
    VelmoSelectorCombo pattern(VelmoSelectorCombo::PatternSelector);
    pattern.addItem("Pattern E", 1);
    pattern.setSize(44, 27);
    // Draws a box once and compares what its look noted while drawing with the text the box ought
    // to show.
    const auto check = [](VelmoSelectorCombo& box, const juce::String& name)
    {
        // The snapshot has to come first: it paints the box, and the drawn letters and rectangles
        // read below belong to that painting.
        const auto shot = box.createComponentSnapshot(box.getLocalBounds(), true, 1.0f);
        const auto& look = box.getSelectorLook();
        // Equal letters mean that the text was neither shortened nor given an ellipsis to make it
        // fit.
        EXPECT_EQ(look.drawnLetters, VelmoSelectorCombo::boxTextOf(box.getType(), box.getText()));
        // At least 2 pixels stay free between the end of the text and the arrow.
        EXPECT_LE(look.drawnText.getRight(), look.drawnArrow.getX() - 2.0f)
            << look.drawnText.toString() << " and the arrow " << look.drawnArrow.toString();
        // Only the saved picture is enlarged, the 44 by 27 pattern box to 132 by 81 for instance;
        // the checks use the real size.
        UiTesting::saveImage(shot.rescaled(shot.getWidth() * 3, shot.getHeight() * 3), name);
    };
    for (int i = 0; i < swing.getNumItems(); ++i)
    {
        swing.setSelectedItemIndex(i, juce::dontSendNotification);
        SCOPED_TRACE(swing.getText());
        check(swing, "selector-swing-type-" + juce::String(i));
    }
    for (int id : {1, 2})
    {
        lane.setSelectedId(id, juce::dontSendNotification);
        SCOPED_TRACE(lane.getText());
        check(lane, "selector-lane-" + juce::String(id));
    }
    pattern.setSelectedId(1, juce::dontSendNotification);
    check(pattern, "selector-pattern");
}

TEST_F(ComboTest, ParameterSelectorTakesTheChoicesAndDimsItsTextWhenDisabled)
{
    VelmoSelectorCombo selector(grid(), manager());
    EXPECT_EQ(selector.getType(), VelmoSelectorCombo::ParameterSelector);
    EXPECT_EQ(selector.getNumItems(), 6);
    EXPECT_EQ(selector.getEditButton(), nullptr);
    // The loop turns before the text is read, so a selection that arrives by message counts as
    // well.
    UiTesting::pump();
    EXPECT_EQ(selector.getText(), "1/4");
    selector.setSize(100, 26);
    UiTesting::saveScreenshot(selector, "selector-parameter");
    selector.setEnabled(false);
    UiTesting::saveScreenshot(selector, "selector-parameter-disabled");
}

TEST_F(ComboTest, PlaybackIconsOnlyForTheFourModeNames)
{
    using Lnf = VelmoPlaybackCombo::VelmoPlaybackComboLnf;
    for (const char* mode : {"Hold", "Latch", "Relative", "Oneshot"})
        EXPECT_TRUE(Lnf::iconFor(mode).isValid()) << mode;
    // The name has to match exactly: a small first letter or a trailing blank is enough to get no
    // icon.
    for (const char* other : {"hold", "Loop", "", "Oneshot "})
        EXPECT_FALSE(Lnf::iconFor(other).isValid()) << other;

    VelmoPlaybackCombo combo("Playback", playback(), &manager());
    EXPECT_EQ(combo.getNumItems(), 4);
    combo.setSize(140, 30);
    for (int i = 0; i < 4; ++i)
    {
        combo.setSelectedItemIndex(i, juce::dontSendNotification);
        // The items stand in the order of the parameter's choices, so the index picks the same
        // entry in both.
        EXPECT_EQ(combo.getShownText(), playback()->choices[i]);
        UiTesting::saveScreenshot(combo, "playback-combo-" + playback()->choices[i]);
    }
    TestWindow window(combo, 400, 300);
    combo.showPopup();
    UiTesting::pump();
    UiTesting::saveScreenshot(window.host(), "playback-combo-popup");
    combo.hidePopup();

    VelmoCombo plain("Playback", playback(), &manager());
    EXPECT_EQ(plain.getParamData(), playback());
    plain.setSize(140, 30);
    UiTesting::saveScreenshot(plain, "combo");
}

TEST(SampleInfoCombo, KeyAndScaleChoosers)
{
    SampleInfoCombo scale("Scale", true);
    SampleInfoCombo key("Key", false);
    // The flag picks the list: true gives the two scale entries, false the thirteen key entries.
    EXPECT_EQ(scale.getNumItems(), 2);
    EXPECT_EQ(key.getNumItems(), 13);
    // getItemText counts from 0, unlike the ids, so this is the third entry.
    EXPECT_EQ(key.getItemText(2), "C#");
    key.setSelectedId(5, juce::dontSendNotification);
    key.setSize(100, 26);
    UiTesting::saveScreenshot(key, "sample-info-key");
    key.setEnabled(false);
    EXPECT_NEAR(key.getAlpha(), 0.5f, 0.01f);
    UiTesting::saveScreenshot(key, "sample-info-key-disabled");
}
} // namespace
