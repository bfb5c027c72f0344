// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's one line on what was refused and why: files that make no sample, dropped on the
// sample display or on the user bank and picked in the chooser, and a preset the disk would not
// take, each sound the alert, say why in the line for a few seconds and change nothing else; and
// with no factory kits the line says so and where the instrument looked.

#include "NoticeTesting.h"
#include "PresetTesting.h"
#include "TextContrast.h"

#include "Core/FileSystem.h"
#include "UI/Components/Editor/SaveScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace NoticeTesting;
using Velmo::UI::Components::NoticeLine;

// How a file comes in.
enum class Way
{
    DroppedOnDisplay,
    PickedInChooser,
    DroppedOnUserBank
};

// The name goes into the SCOPED_TRACE of the tests below, so a failed check inside a loop tells
// which way in it came from.
const char* nameOf(Way way)
{
    switch (way)
    {
        case Way::DroppedOnDisplay:
            return "dropped on the sample display";
        case Way::PickedInChooser:
            return "picked in the chooser";
        case Way::DroppedOnUserBank:
            return "dropped on the user bank";
    }
    // Reached only by a value outside the three enumerators, since each case returns. A new way
    // needs its case here and in offer(), where a missing one would bring no file in and leave the
    // checks after it to fail.
    return "?";
}

// Opens the page that the way needs, then hands the file over there. The ASSERT inside leaves only
// this function, not the calling test: if no chooser opens, the test goes on, and its check on the
// alert count fails as well.
void offer(NoticeRig& rig, Way way, const juce::String& path)
{
    const juce::File file(path);
    switch (way)
    {
        case Way::DroppedOnDisplay:
            rig.dropOn(rig.openEditPage(), {path});
            break;
        case Way::PickedInChooser:
        {
            rig.openEditPage();
            auto* dialog = rig.openChooser();
            ASSERT_NE(dialog, nullptr) << "the load button opens no chooser";
            // The chooser is given the bare file name, while both drops pass the full path.
            rig.pickInChooser(*dialog, file.getFileName());
            break;
        }
        case Way::DroppedOnUserBank:
            rig.dropOn(rig.openUserBankPosition(), {path});
            break;
    }
}

// Checks that the line shows a refusal made of what was refused, a colon and a space, then the
// reason somewhere in the text. isShowing() also asks that every parent be visible, which
// isVisible() alone would not tell.
void expectLineReads(NoticeRig& rig, const std::string& what, const std::string& reason)
{
    EXPECT_TRUE(rig.line().isShowing());
    EXPECT_TRUE(rig.line().isShowingRefusal());
    const auto text = rig.lineText();
    // Searching backwards from position 0 can match only at the very start: "Sample not loaded:
    // ..." gives 0, and the same words further along give npos.
    EXPECT_EQ(text.rfind(what + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(reason), std::string::npos) << text;
}

// The line shows over whatever page is open, above the keyboard, and is put away by its time.
void expectLineEndsInTime(NoticeRig& rig)
{
    EXPECT_TRUE(rig.line().isTimerRunning());
    EXPECT_EQ(rig.line().getTimerInterval(), NoticeLine::k_refusalMilliseconds);
    // Calls the timer's callback directly instead of waiting out the interval, which is why the
    // running timer and its interval are checked first. The empty text expected afterwards holds
    // only when no standing notice lies under the refusal, as that would come back instead.
    rig.line().timerCallback();
    EXPECT_FALSE(rig.line().isVisible());
    EXPECT_EQ(rig.lineText(), "");
}

// Every way in is tried with every refused file on one rig, so each round has to end with the line
// put away before the next begins.
TEST(EditorNotices, FilesThatMakeNoSampleAreRefusedWithTheirReasonAndChangeNothing)
{
    NoticeRig rig;
    ASSERT_FALSE(rig.line().isVisible()) << "kits were found: nothing to say at first";
    for (const auto way : {Way::DroppedOnDisplay, Way::PickedInChooser, Way::DroppedOnUserBank})
        for (const auto& file : refusedSampleFiles())
        {
            SCOPED_TRACE(std::string(nameOf(way)) + ": " + file.name);
            const auto path = rig.write(file);
            // Taken after the file is written and before it is offered, so that a difference can
            // come only from the offer.
            const auto before = rig.holdings();
            // The count runs on through the rounds, so each round compares with its own start
            // rather than with 1.
            const int alerts = rig.alerts();
            offer(rig, way, path);
            EXPECT_EQ(rig.alerts(), alerts + 1) << "the alert still sounds";
            expectLineReads(rig, "Sample not loaded", file.reason);
            EXPECT_EQ(rig.holdings(), before) << "a refused file changes nothing";
            EXPECT_FALSE(rig.canvas().getSampleInfoScreen().isShowing()) << "nothing to ask about";
            // One picture is enough for all the rounds. It has to come before the line is put away
            // just below.
            if (way == Way::DroppedOnDisplay && file.name == "cut.wav")
                rig.rig().capture("notice-line-refused-sample");
            expectLineEndsInTime(rig);
        }
}

// The chooser has no round here: both rounds drop two paths in a single call, and the reason must
// give their number, 2.
TEST(EditorNotices, SeveralFilesAtOnceAreRefusedWithTheirCount)
{
    NoticeRig rig;
    const auto first = rig.write({"one.wav", [] { return waveOf(0.1); }, ""});
    const auto second = rig.write({"two.wav", [] { return waveOf(0.1); }, ""});
    for (const auto way : {Way::DroppedOnDisplay, Way::DroppedOnUserBank})
    {
        SCOPED_TRACE(nameOf(way));
        const auto before = rig.holdings();
        // The cast gives both branches the common type juce::Component&. Only the chosen branch
        // runs, so only the page for this round is opened.
        auto& target = way == Way::DroppedOnDisplay ? static_cast<juce::Component&>(rig.openEditPage())
                                                    : rig.openUserBankPosition();
        rig.dropOn(target, {first, second});
        expectLineReads(rig, "Sample not loaded", "2 files at once: drop one sample at a time");
        EXPECT_EQ(rig.holdings(), before);
    }
}

TEST(EditorNotices, AGoodFileStillOpensTheSampleInfoScreenAndSaysNothing)
{
    NoticeRig rig;
    const auto kick = rig.write({"kick.wav", [] { return waveOf(0.25); }, ""});
    rig.dropOn(rig.openEditPage(), {kick});
    EXPECT_TRUE(rig.canvas().getSampleInfoScreen().isShowing());
    EXPECT_FALSE(rig.line().isVisible());
    EXPECT_EQ(rig.alerts(), 0);
    EditorRig::click(rig.canvas().getSampleInfoScreen().getCancelButton());
}

TEST(EditorNotices, APresetTheDiskWouldNotTakeIsRefusedWithWhereItWasToGo)
{
    NoticeRig rig;
    auto& screen = rig.canvas().getSaveScreen();
    // The keys below go through the window's peer to whatever holds the focus, so the focus is
    // settled before the dialog opens and the name field is then asserted to have it.
    rig.settleFocus();
    EditorRig::click(rig.canvas().getSaveButton());
    ASSERT_TRUE(screen.isVisible());
    ASSERT_TRUE(screen.getNameField().hasKeyboardFocus(false));
    auto* peer = rig.rig().editor().getPeer();
    // Selects all the text in the field, so that the typed letters replace any name already
    // offered instead of joining it.
    peer->handleKeyPress(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
    for (const auto character : juce::String("Groove"))
        peer->handleKeyPress(juce::KeyPress(static_cast<int>(character), {}, character));
    UiTesting::pump();
    ASSERT_EQ(screen.getNameField().getText(), "Groove");

    const auto savedFolder = rig.processor().getPresetManager().getSavedPresetsFolder();
    const auto before = rig.holdings();
    const auto filesBefore = savedFolder.findChildFiles(juce::File::findFiles, false).size();
    {
        // The limit lasts for this block only. The loop has to be pumped inside it, or Return
        // would be handled, and the preset written, after the limit had gone; the capture further
        // down writes its picture with the limit lifted.
        const PresetTesting::ScopedFileSizeLimit fullDisk(64);
        // Return reaches the dialog on a later turn of the message loop.
        peer->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
        UiTesting::pump();
    }
    EXPECT_EQ(rig.alerts(), 1);
    expectLineReads(rig, "Preset not saved",
                    "\"Groove\" could not be written to " + savedFolder.getFullPathName().toStdString());
    EXPECT_EQ(rig.holdings(), before) << "the dialog stays open on the same preset";
    EXPECT_TRUE(screen.isVisible());
    EXPECT_EQ(screen.getNameField().getText(), "Groove") << "kept for another try";
    // The count is compared with the one taken before Return, so a partly written file left behind
    // would fail here too.
    EXPECT_EQ(savedFolder.findChildFiles(juce::File::findFiles, false).size(), filesBefore) << "nothing written";
    {
        // The tree is read under the preferences' own lock, and the block releases it before the
        // capture and the timer callback run.
        auto& preferences = rig.processor().getPreferences();
        const juce::ScopedReadLock lock(preferences.getLock());
        // A save that failed must not be remembered as the last saved name.
        EXPECT_FALSE(preferences.getTree().hasProperty(Velmo::UI::Components::SaveScreen::k_lastSavedName));
    }
    rig.rig().capture("notice-line-preset-not-saved");
    expectLineEndsInTime(rig);
    EditorRig::click(screen.getCancelButton());
}

TEST(EditorNotices, TheLineGoesOnAClickAndLetsThePointerThroughBesideIt)
{
    NoticeRig rig;
    rig.canvas().showRefusal("Sample not loaded", "a reason");
    auto& line = rig.line();
    ASSERT_TRUE(line.isVisible());
    EXPECT_EQ(line.getBounds(), Velmo::UI::Layout::MainEditorComponent::k_noticeArea);
    const auto band = line.getBandArea();
    EXPECT_LT(band.getWidth(), line.getWidth()) << "a short line takes no more than its text";
    EXPECT_GE(NoticeLine::font().getStringWidthFloat(line.getShownText()), 1.0f);
    // Beside the band the canvas and what lies on it get the pointer.
    const auto beside = line.getPosition() + juce::Point<int>(band.getX() - 20, band.getCentreY());
    // The band's area is in the line's own coordinates, so the line's position is added to reach
    // the canvas's. The point lies 20 pixels left of the band at half its height.
    EXPECT_NE(rig.canvas().getComponentAt(beside), &line);
    EXPECT_EQ(rig.canvas().getComponentAt(line.getPosition() + band.getCentre()), &line);
    EditorRig::click(line, band.getCentre().toFloat());
    EXPECT_FALSE(line.isVisible());

    // A refusal over a standing notice gives way to it again.
    line.setStandingNotice("standing");
    // The standing notice is kept underneath while the refusal shows, and the timer callback
    // brings it back rather than hiding the line.
    rig.canvas().showRefusal("Refused", "why");
    EXPECT_EQ(rig.lineText(), "Refused: why");
    line.timerCallback();
    EXPECT_EQ(rig.lineText(), "standing");
    line.setStandingNotice({});
}

TEST(EditorNotices, TheLineReadsOnItsBand)
{
    // Both colours are asked of NoticeLine itself, so a change to either one is measured here.
    EXPECT_GE(UiTesting::contrastRatio(NoticeLine::textColour(), NoticeLine::bandColour()), 4.5);
}

TEST(EditorNotices, WithoutFactoryKitsTheLineSaysWhereTheInstrumentLooked)
{
    NoticeRig rig(MainEditorTesting::noKits());
    // Without this the notice would have no cause, and the checks below would fail for a reason
    // that has nothing to do with the line.
    ASSERT_TRUE(rig.processor().getDefaultBankIds().empty());
    // The folder is asked of the processor, so the expected text holds wherever the test runs.
    const auto kits = Velmo::Core::toJuceFile(rig.processor().getFolders().kitsFolder()).getFullPathName();
    const std::string expected = "No factory kits were found: the instrument looked in " + kits.toStdString();
    EXPECT_TRUE(rig.line().isVisible());
    // The notice about the kits is a standing one, which a refusal covers for a time without
    // replacing it.
    EXPECT_FALSE(rig.line().isShowingRefusal());
    EXPECT_EQ(rig.lineText(), expected);
    EXPECT_EQ(rig.line().getTitle().toStdString(), expected) << "read out as well";
    rig.rig().capture("notice-line-no-kits");

    // It stays through the pages, gives way to a refusal and comes back after it.
    EditorRig::click(rig.canvas().getBanksButton());
    EXPECT_EQ(rig.lineText(), expected);
    rig.rig().capture("notice-line-no-kits-bank-browser");
    EditorRig::click(rig.canvas().getBanksButton());
    rig.canvas().showRefusal("Sample not loaded", "a reason");
    EXPECT_EQ(rig.lineText(), "Sample not loaded: a reason");
    rig.line().timerCallback();
    // expectLineEndsInTime() would not do here, as it expects an empty line once the refusal has
    // gone.
    EXPECT_EQ(rig.lineText(), expected);
    // Read, and clicked away.
    EditorRig::click(rig.line(), rig.line().getBandArea().getCentre().toFloat());
    EXPECT_FALSE(rig.line().isVisible());

    // A new editor says it again.
    rig.canvas().setLookAndFeel(nullptr);
    // The notice was clicked away in the first editor, so finding it again shows that a click
    // dismisses it for that editor only.
    rig.rig().open();
    EXPECT_EQ(rig.lineText(), expected);
}
} // namespace
