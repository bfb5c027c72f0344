// SPDX-License-Identifier: GPL-3.0-or-later
// The chooser of the sample display's load button, as a person uses it: it opens in the folder of
// the last file picked (else the documents folder), lists the audio files the instrument reads
// with "All files" beside them, reads at 4.5 to 1 or better, and hands the picked file on.

#include "NoticeTesting.h"
#include "TextContrast.h"

#include "UI/Style/FrameworkWindowsLnF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace NoticeTesting;
using Velmo::UI::Style::FrameworkWindowsLnF;

// Compared with EXPECT_GE, so a ratio of exactly 4.5 passes.
constexpr double k_minimumContrast = 4.5;

// The tests count on exactly these entries: four audio files, one text file and one folder. The
// audio filter should leave five names and "All files" six, so adding an entry here changes both
// expectations. SNARE.WAV is in capitals so that a filter matching only lower-case extensions
// would be caught.
void writeFolderOfFiles(NoticeRig& rig)
{
    for (const auto* name : {"kick.wav", "SNARE.WAV", "hat.flac", "tom.aiff"})
        rig.write({name, [] { return waveOf(0.1); }, ""});
    rig.write({"notes.txt", [] { return bytesOf("not a sound\n"); }, ""});
    std::filesystem::create_directories(rig.outside() / "more samples");
}

// The menu a box opened on the desktop, and its item at index chosen as assistive technology does.
bool chooseFromBoxMenu(int index)
{
    // Set from inside the polling lambda and kept after it, so that null here means the wait ended
    // with no visible menu. If several menus are visible, the last one in the desktop's order
    // wins.
    juce::Component* menu = nullptr;
    UiTesting::pumpUntil(
        [&]
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent(i); c->getName() == "menu" && c->isVisible())
                    menu = c;
            return menu != nullptr;
        });
    // The index counts the menu's child components from 0, so 1 is the second item. An index past
    // the end gives false rather than a null child to dereference.
    if (menu == nullptr || index >= menu->getNumChildComponents())
        return false;
    auto* handler = menu->getChildComponent(index)->getAccessibilityHandler();
    const bool pressed = handler != nullptr && handler->getActions().invoke(juce::AccessibilityActionType::press);
    // A combo box gets its menu's result asynchronously, so the messages have to run before the
    // caller reads the new selection.
    UiTesting::pump();
    return pressed;
}

// Gives an empty string when no folder has been stored. The read lock is held until the text has
// been copied out of the tree.
std::string lastFolderOf(NoticeRig& rig)
{
    auto& preferences = rig.processor().getPreferences();
    const juce::ScopedReadLock lock(preferences.getLock());
    return preferences.getTree()[SampleFileChooser::k_lastFolder].toString().toStdString();
}

// Each case stores a different value under the last-folder key, opens a fresh chooser and compares
// the root of its browser. Only a stored folder that exists is expected to be used; the other
// three cases fall back to the documents folder.
TEST(SampleChooser, OpensInTheLastFolderElseTheDocumentsFolder)
{
    NoticeRig rig;
    rig.openEditPage();
    const auto documents = SampleFileChooser::documentsFolder(rig.processor());
    ASSERT_TRUE(documents.isDirectory());
    // If the two folders were the same, a chooser that wrongly fell back to the working folder
    // would still pass the cases below.
    EXPECT_NE(documents, juce::File::getCurrentWorkingDirectory()) << "not the working folder";

    struct Case
    {
        const char* what;
        juce::String stored;
        juce::File expected;
    };
    const juce::File outside(juce::String(rig.outside().string()));
    const std::vector<Case> cases{
        {"the last folder", outside.getFullPathName(), outside},
        {"a folder since removed", outside.getChildFile("gone").getFullPathName(), documents},
        {"not a path", "no folder at all", documents},
        {"nothing stored", {}, documents},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            // The inner scope releases the write lock before the chooser is opened, so the
            // dialog's messages don't run while this test holds the preferences.
            auto& preferences = rig.processor().getPreferences();
            const juce::ScopedWriteLock lock(preferences.getLock());
            if (c.stored.isEmpty())
                preferences.getTree().removeProperty(SampleFileChooser::k_lastFolder, nullptr);
            else
                preferences.getTree().setProperty(SampleFileChooser::k_lastFolder, c.stored, nullptr);
        }
        auto* dialog = rig.openChooser();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), "Load a sample.");
        auto* browser = NoticeRig::browserOf(*dialog);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->getRoot(), c.expected);
        // Closed on each pass so that the next case builds a new chooser from its own stored value
        // instead of finding this one still open.
        rig.closeChooser();
        EXPECT_EQ(SampleFileChooser::findOpenDialog(), nullptr);
    }
}

TEST(SampleChooser, ListsTheAudioFilesWithAllFilesBesideThem)
{
    NoticeRig rig;
    writeFolderOfFiles(rig);
    rig.openEditPage();
    auto* dialog = rig.openChooser();
    ASSERT_NE(dialog, nullptr);
    auto* browser = NoticeRig::browserOf(*dialog);
    ASSERT_NE(browser, nullptr);
    auto& filter = browser->getFilterBox();
    EXPECT_TRUE(filter.isShowing());
    EXPECT_EQ(filter.getSelectedId(), SampleFileBrowser::k_audioFilesId);
    EXPECT_EQ(filter.getText(), "Audio files");

    auto listed = NoticeRig::listedNames(*dialog);
    // The expected vector is compared in order, so the names are sorted first. Plain string order
    // puts capitals before small letters, hence SNARE.WAV ahead of hat.flac.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"SNARE.WAV", "hat.flac", "kick.wav", "more samples", "tom.aiff"}))
        << "audio in any letter case, and the folders to walk through";
    UiTesting::saveScreenshot(*dialog, "sample-chooser-audio-files");

    EditorRig::click(filter);
    // Item 1 is "All files"; item 0 is the audio filter that was selected on opening.
    ASSERT_TRUE(chooseFromBoxMenu(1));
    EXPECT_EQ(filter.getText(), "All files");
    listed = NoticeRig::listedNames(*dialog);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "notes.txt"), listed.end());
    // The five names from before plus notes.txt. The count shows that widening the filter dropped
    // nothing and added nothing else.
    EXPECT_EQ(listed.size(), 6u);
    UiTesting::saveScreenshot(*dialog, "sample-chooser-all-files");
    rig.closeChooser();
}

TEST(SampleChooser, APickedFileGoesOnAndItsFolderIsRemembered)
{
    NoticeRig rig;
    writeFolderOfFiles(rig);
    const auto elsewhere = rig.outside() / "more samples";
    rig.write({"more samples/ride.wav", [] { return waveOf(0.1); }, ""});
    rig.openEditPage();

    // Into the sub-folder by a double-click on its row, then a click on the file's row and Open.
    auto* dialog = rig.openChooser();
    ASSERT_NE(dialog, nullptr);
    auto* list = NoticeRig::listOf(*dialog);
    ASSERT_NE(list, nullptr);
    // The same object is needed in two roles: as the directory display it gives the file names,
    // and as the list box it gives the row positions to click.
    auto* rows = dynamic_cast<juce::ListBox*>(list);
    ASSERT_NE(rows, nullptr);
    // Finds a row by name because the order of the listing isn't assumed; -1 means not listed. It
    // reads the live contents at each call, so it also serves after the chooser has moved into the
    // sub-folder.
    const auto rowOf = [&](const std::string& name)
    {
        for (int i = 0; i < list->directoryContentsList.getNumFiles(); ++i)
            if (list->directoryContentsList.getFile(i).getFileName().toStdString() == name)
                return i;
        return -1;
    };
    const int folderRow = rowOf("more samples");
    ASSERT_GE(folderRow, 0);
    UiTesting::Mouse::doubleClick(*rows, rows->getRowPosition(folderRow, true).getCentre().toFloat());
    // The folder is scanned in the background, so the test waits both for the scan to end and for
    // ride.wav to appear. The row is looked up only afterwards, since rows can shift while files
    // are still arriving.
    UiTesting::pumpUntil([&] { return !NoticeRig::isListing() && rowOf("ride.wav") >= 0; });
    const int fileRow = rowOf("ride.wav");
    ASSERT_GE(fileRow, 0);
    EditorRig::click(*rows, rows->getRowPosition(fileRow, true).getCentre().toFloat());
    auto* open = NoticeRig::buttonOf(*dialog, "Open");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    EditorRig::click(*open);
    UiTesting::pumpUntil([] { return SampleFileChooser::findOpenDialog() == nullptr; });
    UiTesting::pump();

    EXPECT_TRUE(rig.canvas().getSampleInfoScreen().isShowing()) << "the picked file is offered to the user bank";
    // Also the starting point for the count of 1 below, which must therefore come from the
    // cancelled chooser.
    EXPECT_EQ(rig.alerts(), 0);
    EXPECT_EQ(lastFolderOf(rig), elsewhere.string());
    EditorRig::click(rig.canvas().getSampleInfoScreen().getCancelButton());

    // The next chooser opens there; closed without a file, it only sounds the alert.
    dialog = rig.openChooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(NoticeRig::browserOf(*dialog)->getRoot().getFullPathName().toStdString(), elsewhere.string());
    // Taken just before closing, to show that a cancelled chooser changes nothing the rig holds.
    const auto before = rig.holdings();
    rig.closeChooser();
    EXPECT_EQ(rig.alerts(), 1);
    EXPECT_FALSE(rig.line().isVisible()) << "a person's own Cancel needs no explanation";
    EXPECT_EQ(rig.holdings(), before);
    EXPECT_EQ(lastFolderOf(rig), elsewhere.string());
}

TEST(SampleChooser, EveryTextOfTheChooserReads)
{
    NoticeRig rig;
    writeFolderOfFiles(rig);
    rig.openEditPage();
    auto* dialog = rig.openChooser();
    ASSERT_NE(dialog, nullptr);
    auto* list = NoticeRig::listOf(*dialog);
    ASSERT_NE(list, nullptr);
    // A cast to a reference throws if the type is wrong, so no null check follows.
    auto& rows = dynamic_cast<juce::Component&>(*list);
    auto* browser = NoticeRig::browserOf(*dialog);
    ASSERT_NE(browser, nullptr);

    // The colours as the chooser's own parts resolve them from the look.
    const auto listGround =
        UiTesting::over(rows.findColour(juce::ListBox::backgroundColourId), FrameworkWindowsLnF::windowColour());
    const auto highlight = rows.findColour(juce::DirectoryContentsDisplayComponent::highlightColourId);
    std::vector<UiTesting::TextOnGround> texts{
        {"file names", rows.findColour(juce::DirectoryContentsDisplayComponent::textColourId), listGround},
        {"the chosen file's name", rows.findColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId),
         highlight},
        {"sizes and dates", FrameworkWindowsLnF::fileDetailColour(), listGround},
        {"the folder box", browser->findColour(juce::FileBrowserComponent::currentPathBoxTextColourId),
         browser->findColour(juce::FileBrowserComponent::currentPathBoxBackgroundColourId)},
        {"the file name box", browser->findColour(juce::FileBrowserComponent::filenameBoxTextColourId),
         browser->findColour(juce::FileBrowserComponent::filenameBoxBackgroundColourId)},
        {"the filter box", browser->getFilterBox().findColour(juce::ComboBox::textColourId),
         browser->getFilterBox().findColour(juce::ComboBox::backgroundColourId)},
        {"the title", dialog->findColour(juce::DocumentWindow::textColourId), FrameworkWindowsLnF::windowColour()},
    };
    // Labels ("file:"), the Open and Cancel buttons, as they stand in the window.
    for (const auto& text : UiTesting::textsUnder(*dialog, FrameworkWindowsLnF::windowColour(), &rows))
        texts.push_back(text);
    // Seven pairs are listed by hand, so at least two more must come from the window itself.
    // Without this, a walk that found no labels or buttons would pass unnoticed.
    EXPECT_GE(texts.size(), 9u);
    for (const auto& text : texts)
        std::printf("  %-60s %.2f to 1\n", text.where.toRawUTF8(), text.ratio());
    // EXPECT rather than ASSERT, so one run reports every pair that falls short, with its two
    // colours.
    for (const auto& text : texts)
        EXPECT_GE(text.ratio(), k_minimumContrast)
            << text.where << ": " << text.text.toDisplayString(false) << " on " << text.ground.toDisplayString(false);

    // A row chosen, for the screenshot.
    auto& listBox = dynamic_cast<juce::ListBox&>(rows);
    listBox.selectRow(0);
    UiTesting::pump();
    UiTesting::saveScreenshot(*dialog, "sample-chooser-selected");
    rig.closeChooser();
}
} // namespace
