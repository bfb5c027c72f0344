// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on the sample display, or picked with its load button, go through the Sample
// Info screen into the user bank and onto the key; the screen edits a user sample's properties
// later; whatever is refused only sounds the alert.

#include "SampleEditorTesting.h"

#include <gtest/gtest.h>

#include <vector>

using namespace SampleEditorTesting;
using Velmo::Plugin::SampleAssignment;

namespace
{
// Drives the path from an audio file to a user sample on a key: a drop or a picked file makes a
// request, the request opens the screen through the bench's opener, and Save or Cancel answers it.
// What comes out is checked in several places, namely the screen's fields, the user bank's
// document on disk, the key's assignment and the display. Work goes on after a click, so the tests
// settle the bench before they read assignments or the display. The user ids given to the bench
// decide which id the next file gets, and the count of alerts on the canvas's look-and-feel shows
// a refusal.
constexpr int k_key = k_firstToneKey;
// Item ids of the choosers, not pitches: D sharp lies three semitones above C, so its id is 2 + 3
// = 5.
constexpr int k_noteC = 2;
constexpr int k_noteDSharp = 5;
constexpr int k_minor = 2;

// Asks the processor's bank state rather than the display, so it also answers for keys that are
// not shown. The result is a copy: one taken before an edit still holds the old assignment
// afterwards.
SampleAssignment keyHolds(SampleEditorBench& bench, int key)
{
    return bench.processor().getBankStateHandler().getSampleForKey(key);
}

// Ids start at 1 and the last one is included, so a bank written with this list has no gap left
// for a new sample.
std::vector<int> allUserIds()
{
    std::vector<int> ids;
    for (int id = 1; id <= SampleDisplayComponent::k_numUserSampleIds; ++id)
        ids.push_back(id);
    return ids;
}
} // namespace

TEST(SampleInfoScreen, ADroppedFileJoinsTheUserBankOnItsKeyAndIsEditedLater)
{
    // Ids 1, 2 and 4 are taken, so the first free one is the gap at 3, not the 5 after the last.
    // The title and the saved entry below both rely on that.
    SampleEditorBench bench({1, 2, 4});
    bench.selectKey(k_key);
    auto& screen = bench.screen();
    ASSERT_TRUE(bench.dropFiles({bench.audioFile("Kick.WAV")})) << "an upper-case extension is still a WAV";
    ASSERT_TRUE(screen.isVisible());
    UiTesting::pump();
    EXPECT_EQ(screen.getTitle().getText(), "Sample Info - Bank 1 Sample 3");
    EXPECT_EQ(screen.getTempoField().getValueLabel().getText(), "120.0bpm") << "the current tempo";
    EXPECT_EQ(screen.getLevelField().getValueLabel().getText(), "0.0dB");
    EXPECT_EQ(screen.getNoteChooser().getSelectedId(), k_noteC);
    EXPECT_EQ(screen.getScaleChooser().getSelectedId(), 1);
    EXPECT_TRUE(screen.getScaleChooser().isEnabled());
    bench.screenshotOfScreen("sample-info-screen-new");

    SampleEditorBench::typeInto(screen.getTempoField(), "98");
    SampleEditorBench::typeInto(screen.getLevelField(), "-3");
    bench.choose(screen.getNoteChooser(), k_noteDSharp);
    bench.choose(screen.getScaleChooser(), k_minor);
    bench.screenshotOfScreen("sample-info-screen-filled");
    bench.click(screen.getSaveButton());
    EXPECT_FALSE(screen.isVisible());
    // Save only starts the assignment. The key's audio has to be prepared and analysed before the
    // display can report its sample id and frames.
    bench.settle();

    // Parsed afresh from the document on disk, so these checks cover what was written and not what
    // the screen still holds.
    const auto entry = bench.userEntry(3);
    ASSERT_FALSE(entry.is_null());
    EXPECT_DOUBLE_EQ(entry.at("bpm").get<double>(), 98.0);
    EXPECT_NEAR(entry.at("gain").get<double>(), -3.0, 1.0e-6);
    EXPECT_EQ(entry.at("key").at("root"), "DSharp");
    EXPECT_EQ(entry.at("key").at("scale"), "minor");
    EXPECT_FALSE(entry.at("percussive").get<bool>());
    const auto holds = keyHolds(bench, k_key);
    EXPECT_EQ(holds.sampleId, 3);
    EXPECT_EQ(holds.bankId, bench.userBank().getUserBankId());
    EXPECT_EQ(bench.display().getSampleId(), 3);
    EXPECT_GT(bench.display().getNumFrames(), 0);

    // "Edit Sample Info" shows what was saved.
    auto& display = bench.display();
    ASSERT_TRUE(bench.rightClick(display, {40.0f, 70.0f}));
    bench.screenshot("sample-display-user-sample-menu");
    // Menu items are chosen by position: 0 opens the sample's info, 1 deletes the sample.
    ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 0));
    ASSERT_TRUE(screen.isVisible());
    UiTesting::pump();
    EXPECT_EQ(screen.getTempoField().getValueLabel().getText(), "98.0bpm");
    EXPECT_EQ(screen.getLevelField().getValueLabel().getText(), "-3.0dB");
    EXPECT_EQ(screen.getNoteChooser().getSelectedId(), k_noteDSharp);
    EXPECT_EQ(screen.getScaleChooser().getSelectedId(), k_minor);

    // "No Key" is percussive.
    bench.choose(screen.getNoteChooser(), EditSampleScreen::k_noKeyId);
    EXPECT_FALSE(screen.getScaleChooser().isEnabled());
    bench.screenshotOfScreen("sample-info-screen-no-key");
    bench.click(screen.getSaveButton());
    bench.settle();
    EXPECT_TRUE(bench.userEntry(3).at("percussive").get<bool>());

    // Stored as percussive with a key as well: it opens with "No Key" and the scale chooser off,
    // also after a sample in C major was shown.
    EditSampleScreen::Properties both;
    both.Key = Velmo::Core::KeyProperties("A", "minor");
    both.Percussive = true;
    ASSERT_TRUE(bench.userBank().updateSample(3, both));
    bench.settle();
    // Shown on the screen directly, with no completion, just to leave the choosers in another
    // state. The two asserts after it matter: were the note already "No Key" here, the later check
    // could pass on leftovers instead of on what sample 3 stores.
    screen.showForSample(1, {});
    UiTesting::pump();
    ASSERT_EQ(screen.getNoteChooser().getSelectedId(), k_noteC);
    ASSERT_TRUE(screen.getScaleChooser().isEnabled());

    // Cancel changes nothing.
    ASSERT_TRUE(bench.rightClick(bench.display(), {40.0f, 70.0f}));
    ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 0));
    UiTesting::pump();
    EXPECT_EQ(screen.getNoteChooser().getSelectedId(), EditSampleScreen::k_noKeyId) << "stored as percussive";
    EXPECT_FALSE(screen.getScaleChooser().isEnabled());
    SampleEditorBench::typeInto(screen.getTempoField(), "140");
    const auto saved = bench.userEntry(3);
    bench.click(screen.getCancelButton());
    EXPECT_FALSE(screen.isVisible());
    bench.settle();
    EXPECT_EQ(bench.userEntry(3), saved);

    // "Delete Sample" empties the key.
    ASSERT_TRUE(bench.rightClick(bench.display(), {40.0f, 70.0f}));
    ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 1));
    bench.settle();
    EXPECT_TRUE(bench.userEntry(3).is_null());
    // A sample id of -1 means that the key holds nothing; it does not fall back to the factory
    // sample it had at the start.
    EXPECT_EQ(keyHolds(bench, k_key).sampleId, -1);
    EXPECT_EQ(bench.display().getNumFrames(), 0);
}

// A request given up, by Cancel or by the next drop, assigns nothing later.
TEST(SampleInfoScreen, CancelledAndReplacedRequestsAssignNothing)
{
    SampleEditorBench bench({1, 2, 4});
    bench.selectKey(k_key);
    // The factory assignment from the bench's kit, kept as a copy to compare with after the user
    // bank has changed.
    const auto before = keyHolds(bench, k_key);
    auto& screen = bench.screen();

    ASSERT_TRUE(bench.dropFiles({bench.audioFile("first.wav")}));
    ASSERT_TRUE(screen.isVisible());
    bench.click(screen.getCancelButton());
    // Another edit of the user bank reloads it: the key keeps what it held.
    ASSERT_TRUE(bench.userBank().addSample(3, fileOf(bench.outside() / "first.wav"), {}));
    bench.settle();
    EXPECT_EQ(keyHolds(bench, k_key).sampleId, before.sampleId);
    EXPECT_EQ(keyHolds(bench, k_key).bankId, before.bankId);

    // A second drop while the screen is open cancels the first request, once.
    ASSERT_TRUE(bench.dropFiles({bench.audioFile("second.wav")}));
    ASSERT_TRUE(bench.dropFiles({bench.audioFile("third.wav")}));
    // Counts calls through the opener: one for the cancelled drop and one for each of the two that
    // follow. Calls to showForSample made straight on the screen, as further down, do not count.
    EXPECT_EQ(bench.opener()->requests, 3);
    // Id 3 was filled directly above, so 1 to 4 are taken. The second drop saved nothing and used
    // up no id, so the third file is offered 5 as well.
    EXPECT_EQ(screen.getTitle().getText(), "Sample Info - Bank 1 Sample 5");
    bench.click(screen.getSaveButton());
    bench.settle();
    EXPECT_EQ(bench.userEntry(5).at("audio"), "third.wav");
    // With nothing at 6, the replaced request did not slip in as an extra entry beside the third
    // file.
    EXPECT_TRUE(bench.userEntry(6).is_null());
    EXPECT_EQ(keyHolds(bench, k_key).sampleId, 5);

    // On the screen itself: each completion runs once, the replaced one as cancelled.
    std::vector<std::pair<int, bool>> answers;
    screen.showForSample(17, [&](bool ok, EditSampleScreen::Properties) { answers.push_back({17, ok}); });
    // Bank 1 covers ids 1 to 14, so 17 is the third sample of bank 2: 17 - 14 = 3.
    EXPECT_EQ(screen.getTitle().getText(), "Sample Info - Bank 2 Sample 3");
    screen.showForSample(-1, [&](bool ok, EditSampleScreen::Properties) { answers.push_back({-1, ok}); });
    EXPECT_EQ(screen.getTitle().getText(), "Sample Info - Bank 2 Sample 3") << "-1 keeps the fields";
    // The opener normally makes the screen visible; a direct showForSample needs this step before
    // the button can be clicked.
    screen.setVisible(true);
    bench.click(screen.getSaveButton());
    // The second click finds no completion waiting. Had the first one stayed in place, answers
    // would hold a third pair.
    bench.click(screen.getSaveButton());
    const std::vector<std::pair<int, bool>> expected{{17, false}, {-1, true}};
    EXPECT_EQ(answers, expected);
}

TEST(SampleInfoScreen, TypedValuesAreClampedAndTextWithoutANumberChangesNothing)
{
    // No user samples and no opener: the screen is driven directly, so opener() is null in this
    // test.
    SampleEditorBench bench({}, false);
    auto& screen = bench.screen();
    screen.showForSample(1, {});
    screen.setVisible(true);
    auto& tempo = screen.getTempoField();
    auto& level = screen.getLevelField();
    struct Case
    {
        EditSampleScreen::TextSlider* field;
        const char* typed;
        const char* shown;
    };
    // The order matters, as every case starts from the value the one before it left. 500 is
    // clamped to 300, and the four entries after it keep that 300. Likewise 1e999, too large for a
    // double, keeps the -3.5 typed just before.
    const std::vector<Case> cases{
        {&tempo, "98", "98.0bpm"},   {&tempo, "500", "300.0bpm"}, {&tempo, "abc", "300.0bpm"},
        {&tempo, "nan", "300.0bpm"}, {&tempo, "inf", "300.0bpm"}, {&tempo, "", "300.0bpm"},
        {&tempo, "75.5", "75.5bpm"}, {&level, "-20", "-12.0dB"},  {&level, "-3.5", "-3.5dB"},
        {&level, "1e999", "-3.5dB"},
    };
    for (const auto& c : cases)
    {
        SampleEditorBench::typeInto(*c.field, c.typed);
        UiTesting::pump();
        EXPECT_EQ(c.field->getValueLabel().getText(), c.shown) << "typed " << c.typed;
    }
    // The label shows one decimal only, so the value behind it is checked too. 75.5 was the last
    // tempo typed; the level cases after it leave it alone.
    EXPECT_NEAR(tempo.getValue(), 75.5, 1.0e-9);
    UiTesting::Mouse::click(tempo, tempo.getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::altModifier);
    EXPECT_EQ(tempo.getValueLabel().getText(), "120.0bpm") << "Alt-click resets";
    UiTesting::Mouse::click(level, level.getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::altModifier);
    EXPECT_EQ(level.getValueLabel().getText(), "0.0dB");
}

TEST(SampleInfoScreen, RefusedFilesOnlySoundTheAlert)
{
    // Free ids remain in this bank, so a refusal here comes from the files and not from a full
    // bank.
    SampleEditorBench bench({1, 2, 4});
    bench.selectKey(k_key);
    // The whole text of the document, compared again at the end: a refused file must not leave
    // even a partial entry.
    const auto document = bench.userBank().getDocumentFile().loadFileAsString();
    const auto text = bench.outside() / "notes.txt";
    Velmo::Testing::writeFile(text, std::string("not audio"));
    struct Case
    {
        const char* what;
        juce::StringArray files;
    };
    const std::vector<Case> cases{
        {"two files", {bench.audioFile("a.wav"), bench.audioFile("b.wav")}},
        {"not audio", {juce::String(text.string())}},
        {"31 seconds", {bench.audioFile("long.wav", 31.0)}},
    };
    for (const auto& c : cases)
    {
        // Read anew for each case, so that each must sound exactly one alert and an extra one
        // cannot make up for a missing one.
        const int alerts = bench.lnf().alerts;
        bench.dropFiles(c.files);
        EXPECT_EQ(bench.lnf().alerts, alerts + 1) << c.what;
        EXPECT_FALSE(bench.screen().isVisible()) << c.what;
        EXPECT_EQ(bench.opener()->requests, 0) << c.what;
    }
    const int alerts = bench.lnf().alerts;
    // An empty file stands for a chooser closed without a choice.
    SampleDisplayComponent::takeChosenFile(bench.processor(), noteOf(k_key), {}, bench.lnf());
    EXPECT_EQ(bench.lnf().alerts, alerts + 1) << "a chooser closed without a file";
    EXPECT_EQ(bench.opener()->requests, 0);
    EXPECT_EQ(bench.userBank().getDocumentFile().loadFileAsString(), document);
    EXPECT_EQ(keyHolds(bench, k_key).bankId, bench.factory());
}

TEST(SampleInfoScreen, AFullUserBankTakesNothing)
{
    SampleEditorBench bench(allUserIds());
    bench.selectKey(k_key);
    // -1 says that no id is free. Without this the refusals below could have another cause.
    ASSERT_EQ(SampleDisplayComponent::firstFreeUserSampleId(bench.processor()), -1);
    const auto file = bench.audioFile("kick.wav");
    bench.dragFilesOver({file});
    // Read while the files still hover, before they are dragged away.
    EXPECT_TRUE(bench.display().isUserBankFull());
    bench.screenshot("sample-display-user-bank-full");
    bench.dragFilesAway({file});

    int alerts = bench.lnf().alerts;
    bench.dropFiles({file});
    // The increment moves the baseline along: one alert for the drop, then one more for the pick.
    EXPECT_EQ(bench.lnf().alerts, ++alerts) << "dropped";
    SampleDisplayComponent::takeChosenFile(bench.processor(), noteOf(k_key), fileOf(bench.outside() / "kick.wav"),
                                           bench.lnf());
    EXPECT_EQ(bench.lnf().alerts, ++alerts) << "picked";
    EXPECT_EQ(bench.opener()->requests, 0);
}

// A file picked for a key goes to that key, also when another key is shown by then.
TEST(SampleInfoScreen, APickedFileGoesToTheKeyItWasPickedFor)
{
    SampleEditorBench bench;
    // Key 2 is shown while the files are picked for key 5. The target is handed over as a note,
    // here 57, and does not come from the selection.
    bench.selectKey(2);
    SampleDisplayComponent::takeChosenFile(bench.processor(), noteOf(k_key), fileOf(bench.outside() / "none.wav"),
                                           bench.lnf());
    EXPECT_EQ(bench.lnf().alerts, 1) << "no such file";
    // Called for the file it creates on disk; the path is built again below, which leaves the
    // returned string unused.
    const auto file = bench.audioFile("picked.flac");
    SampleDisplayComponent::takeChosenFile(bench.processor(), noteOf(k_key), fileOf(bench.outside() / "picked.flac"),
                                           bench.lnf());
    ASSERT_TRUE(bench.screen().isVisible());
    EXPECT_EQ(bench.screen().getTitle().getText(), "Sample Info - Bank 1 Sample 1") << "no user bank yet: the first";
    bench.click(bench.screen().getSaveButton());
    bench.settle();
    EXPECT_EQ(keyHolds(bench, k_key).sampleId, 1);
    EXPECT_EQ(keyHolds(bench, k_key).bankId, bench.userBank().getUserBankId());
    // The key on show keeps its factory sample, so the file did not follow the selection.
    EXPECT_EQ(keyHolds(bench, 2).bankId, bench.factory());
    juce::ignoreUnused(file);
}
