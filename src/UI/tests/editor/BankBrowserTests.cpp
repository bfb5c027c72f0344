// SPDX-License-Identifier: GPL-3.0-or-later
// The bank browser on a real processor at the editor's scales: rows and single samples dragged
// onto the key slots, previews, swaps and deletions in the user bank, and audio files dropped
// from another program onto its empty positions.

#include "KeyboardTesting.h"

#include "Core/FileSystem.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace KeyboardTesting;
using Velmo::Plugin::SampleAssignment;

// Both the number of key slots and the length of a browser row, so a full row fills the slots one
// to one.
constexpr int k_slots = 14;
const SampleAssignment k_empty{-1, -1};

juce::File fileOf(const std::filesystem::path& path)
{
    return juce::File(juce::String(path.string()));
}

// Owns one processor, the keyboard shown on it and a folder for files from outside the user bank.
// The rig is declared before the bench because the bench is built on the rig's processor and must
// be destroyed first. Slots and keys count from 0, while sample ids and the rows given to dragRow
// count from 1: id 17 is the third position of the second row.
class Browser
{
public:
    explicit Browser(float scale = 1.0f) : m_rig(factoryKit(20)), m_bench(m_rig.processor(), scale) {}

    PluginAudioProcessor& processor() { return m_rig.processor(); }
    ProcessorRig& rig() { return m_rig; }
    KeyboardBench& bench() { return m_bench; }
    CustomKeyboardComponent& keyboard() { return m_bench.keyboard(); }
    Velmo::Plugin::UserBankHandler& userBank() { return processor().getUserBankHandler(); }
    int factory() { return processor().getDefaultBankId(); }
    std::filesystem::path outside() const { return m_outside.path(); }

    SampleAssignment slot(int k) { return processor().getBankStateHandler().getSampleForKey(k); }
    // Browser key of a sample id 1 to 112.
    KeyboardNote& position(int sampleId) { return keyboard().getBrowserKey((sampleId - 1) / 14, (sampleId - 1) % 14); }

    // The wait comes before the flush, so that whatever the finished keys have posted is handled
    // before a check reads the keyboard.
    void settle()
    {
        processor().waitUntilKeysReady();
        flush();
    }

    // The user bank's samples, added as the handler adds them.
    void addUserSamples(const std::vector<int>& ids)
    {
        // Each file gets a folder of its own outside the user bank. A failed ASSERT_TRUE returns
        // from this helper alone: the remaining ids and the settle are skipped, but the calling
        // test runs on.
        for (const int id : ids)
        {
            const auto file = outside() / ("user-" + std::to_string(id)) / ("sample" + std::to_string(id) + ".wav");
            writeAudioFile(file);
            ASSERT_TRUE(userBank().addSample(id, fileOf(file), {}));
        }
        settle();
    }

    // Read from disk at each call, so checks see what was saved and not what the handler holds in
    // memory. A file that is absent or malformed makes the parse throw, which is why entry looks
    // for the file first.
    nlohmann::json document()
    {
        return nlohmann::json::parse(userBank().getDocumentFile().loadFileAsString().toStdString());
    }

    // The saved entry of that id, null when there is none.
    nlohmann::json entry(int id)
    {
        if (!userBank().getDocumentFile().existsAsFile())
            return nullptr;
        const auto saved = document();
        for (const auto& sample : saved.at("samples"))
            if (sample.at("id").get<int>() == id)
                return sample;
        return nullptr;
    }

    // Drags a row by its handle. The row counts from 1, and the release point is in the keyboard's
    // coordinates, as is the start, converted from the handle's centre. The function settles
    // before it returns, so slots can be checked straight away.
    void dragRow(int row, juce::Point<float> releaseInKeyboard, const std::function<void()>& midway = {})
    {
        auto& handle = keyboard().getRowBackground(row - 1).getHandle();
        const auto from = keyboard().getLocalPoint(&handle, handle.getLocalBounds().getCentre().toFloat());
        int step = 0;
        UiTesting::Mouse::drag(keyboard(), from, releaseInKeyboard, {}, 8,
                               [&]
                               {
                                   // The step is counted even when there is no callback. With 8
                                   // steps, midway runs once, at the fourth, when the pointer is
                                   // half-way and the button still held.
                                   if (++step == 4 && midway)
                                       midway();
                               });
        settle();
    }

    // In the keyboard's own coordinates, which is what dragRow expects for its release.
    juce::Point<float> keysCentre() { return keyboard().getKeysArea().getCentre().toFloat(); }

private:
    ProcessorRig m_rig;
    KeyboardBench m_bench;
    Velmo::Testing::TemporaryFolder m_outside;
};

// Two decimals with the point replaced, so 1.25 becomes "1_25".
std::string scaleName(float scale)
{
    return juce::String(scale, 2).replaceCharacter('.', '_').toStdString();
}

// One long scenario, run on a new Browser for each scale so that nothing carries over between
// scales. Within a scale the steps build on each other: the slots left by one drop are what the
// next checks start from, so moving or removing a step changes the numbers expected further down.
TEST(BankBrowser, RowsSamplesPreviewsSwapsAndDeletionsAtEveryScale)
{
    for (const float scale : {0.5f, 1.0f, 1.25f})
    {
        SCOPED_TRACE("scale " + scaleName(scale));
        Browser browser(scale);
        auto& processor = browser.processor();
        auto& manager = processor.getParameterManager();
        auto& keyboard = browser.keyboard();
        const int factory = browser.factory();
        browser.bench().openBrowser(false);

        // Row 1 at the bottom, row 8 on top; a 20-sample kit fills row 1 and six of row 2.
        EXPECT_GT(keyboard.getRowBackground(0).getY(), keyboard.getRowBackground(7).getY());
        EXPECT_EQ(keyboard.getRowBackground(1).getLabel().getText(), "Hand & Struck Ruvavirore");
        // Ids 1 to 28 are the first two rows. The kit was made with 20 samples, so 21 to 28 must
        // be empty positions.
        for (int id = 1; id <= 28; ++id)
            EXPECT_EQ(browser.position(id).isActive(), id <= 20) << id;
        // The picture's name carries no scale, so it is taken at one scale only.
        if (scale == 1.0f)
            browser.bench().screenshot("browser-factory");

        // Row 2: the samples the kit has, the other slots emptied with their trims reset.
        const auto& start10 = processor.getSampleParamSet(10).getParam(SampleParamSet::SampleStart).id;
        const auto& end10 = processor.getSampleParamSet(10).getParam(SampleParamSet::SampleEnd).id;
        // Slot 11 (index 10) is one that row 2 will empty. Its trims are moved off 0 and 1 first,
        // so that the reset has a real change to make.
        browser.rig().set(end10, 0.8f);
        browser.rig().set(start10, 0.2f);
        // Made after the trims above are set, so those changes are not counted. Each slot has two
        // entries, start at 2k and end at 2k + 1, which puts index 10 at 20 and 21. They are held
        // by pointer because a counter registers its own address as a listener and must not move
        // when the vector grows.
        std::vector<std::unique_ptr<UiTesting::GestureCounter>> trims;
        for (int k = 0; k < k_slots; ++k)
            for (const auto index : {SampleParamSet::SampleStart, SampleParamSet::SampleEnd})
                trims.push_back(std::make_unique<UiTesting::GestureCounter>(
                    *manager.getParameter(processor.getSampleParamSet(k).getParam(index).id)));
        browser.dragRow(2, browser.keysCentre(),
                        [&]
                        {
                            EXPECT_TRUE(keyboard.getRowDragImage().isVisible());
                            EXPECT_TRUE(keyboard.getRowDropTarget().isVisible());
                            EXPECT_FALSE(keyboard.getWhiteKey(0).isVisible());
                            if (scale == 1.0f)
                                browser.bench().screenshot("browser-row-drag");
                        });
        for (int k = 0; k < k_slots; ++k)
        {
            // Row 2 begins at id 15 and the kit ends at 20, so slots 1 to 6 get 15 to 20 and the
            // other eight are emptied. A filled slot must see no trim gesture at all, an emptied
            // one exactly one on each trim.
            const bool present = k < 6;
            EXPECT_EQ(browser.slot(k), (present ? SampleAssignment{15 + k, factory} : k_empty)) << "slot " << k + 1;
            EXPECT_EQ(keyboard.getWhiteKey(k).hasSample(), present) << "slot " << k + 1;
            for (int t = 0; t < 2; ++t)
            {
                const auto& counter = *trims[static_cast<std::size_t>(2 * k + t)];
                EXPECT_EQ(counter.begins, present ? 0 : 1) << "slot " << k + 1;
                EXPECT_EQ(counter.ends, present ? 0 : 1) << "slot " << k + 1;
            }
        }
        // One gesture around the change, so a host records the reset as a single edit. The values
        // were moved beforehand for this slot alone, so the full pattern is checked only here.
        EXPECT_EQ(trims[20]->pattern, "(v)");
        EXPECT_EQ(trims[21]->pattern, "(v)");
        EXPECT_FLOAT_EQ(manager.getRawValue(start10), 0.0f);
        EXPECT_FLOAT_EQ(manager.getRawValue(end10), 1.0f);
        EXPECT_FALSE(keyboard.getRowDropTarget().isVisible());
        EXPECT_TRUE(keyboard.getWhiteKey(0).isVisible());

        // Row 1 is full, so it overwrites every slot, the empty ones included. From here slot n
        // holds sample n, which the checks on single samples rely on.
        browser.dragRow(1, browser.keysCentre());
        for (int k = 0; k < k_slots; ++k)
            EXPECT_EQ(browser.slot(k), (SampleAssignment{k + 1, factory})) << "slot " << k + 1;

        // A row released above the keys changes nothing.
        browser.dragRow(2, keyboard.getKeysArea().getCentre().toFloat().translated(0.0f, -120.0f));
        for (int k = 0; k < k_slots; ++k)
            EXPECT_EQ(browser.slot(k), (SampleAssignment{k + 1, factory})) << "slot " << k + 1;
        // -1 means that no row is being dragged; a release that assigns nothing must still end the
        // drag.
        EXPECT_EQ(keyboard.getDraggedRow(), -1);
        EXPECT_FALSE(keyboard.getRowDragImage().isVisible());

        // One sample onto slot 5; then into the gap between the octaves, and past a key's reach.
        auto& sample17 = browser.position(17);
        const auto slot5 = keyboard.getWhiteKey(4).getBounds();
        // The drop point wanted is the middle of slot 5, 40 below its top; releaseForDropPoint
        // turns it into the place where the pointer has to let go for this key.
        browser.bench().dragKey(sample17,
                                browser.bench().releaseForDropPoint(sample17, {slot5.getCentreX(), slot5.getY() + 40}),
                                [&]
                                {
                                    // While the key is away, the placeholder marks the home it
                                    // left; after the drop it must be empty again.
                                    EXPECT_EQ(keyboard.getDragPlaceholder(), sample17.getHomeBounds());
                                    EXPECT_TRUE(keyboard.getWhiteKey(4).isDropHover());
                                    if (scale == 1.0f)
                                        browser.bench().screenshot("browser-sample-drag");
                                });
        EXPECT_EQ(browser.slot(4), (SampleAssignment{17, factory}));
        EXPECT_EQ(sample17.getBounds(), sample17.getHomeBounds()) << "back home after the drop";
        EXPECT_TRUE(keyboard.getDragPlaceholder().isEmpty());
        EXPECT_FALSE(keyboard.getWhiteKey(0).isDropHover());

        const auto slot7 = keyboard.getWhiteKey(6).getBounds();
        const auto slot8 = keyboard.getWhiteKey(7).getBounds();
        // The gap case means something only if there is a gap. At 10 wide, its middle is 5 from
        // either key, and neither may take the sample.
        ASSERT_EQ(slot8.getX() - slot7.getRight(), 10);
        auto& sample18 = browser.position(18);
        browser.bench().dragKey(sample18, browser.bench().releaseForDropPoint(
                                              sample18, {(slot7.getRight() + slot8.getX()) / 2, slot7.getY() + 40}));
        EXPECT_EQ(browser.slot(6), (SampleAssignment{7, factory}));
        EXPECT_EQ(browser.slot(7), (SampleAssignment{8, factory}));
        // Two drops bracket how far down a key reaches: 81 below its top leaves sample 10 in
        // place, 76 assigns sample 18. Both use the same column, so only the height differs.
        const auto slot10 = keyboard.getWhiteKey(9).getBounds();
        browser.bench().dragKey(
            sample18, browser.bench().releaseForDropPoint(sample18, {slot10.getCentreX(), slot10.getY() + 81}));
        EXPECT_EQ(browser.slot(9), (SampleAssignment{10, factory}));
        browser.bench().dragKey(
            sample18, browser.bench().releaseForDropPoint(sample18, {slot10.getCentreX(), slot10.getY() + 76}));
        EXPECT_EQ(browser.slot(9), (SampleAssignment{18, factory})) << "within the key's reach";
        browser.settle();

        // A press previews the sample and lights the slots that hold it, until the release.
        auto& sample3 = browser.position(3);
        // Sample 3 is still where row 1 put it, in slot 3 (index 2), so that key lights and its
        // neighbour stays dark.
        const auto at = KeyboardBench::shapeCentre(sample3);
        UiTesting::Mouse::move(sample3, at);
        UiTesting::Mouse::down(sample3, at);
        EXPECT_TRUE(processor.isPreviewPlaying());
        EXPECT_TRUE(keyboard.getWhiteKey(2).isHighlighted());
        EXPECT_FALSE(keyboard.getWhiteKey(3).isHighlighted());
        UiTesting::Mouse::up(sample3, at);
        EXPECT_FALSE(processor.isPreviewPlaying());
        EXPECT_FALSE(keyboard.getWhiteKey(2).isHighlighted());
        // An empty position neither previews nor drags.
        browser.bench().dragKey(browser.position(25), browser.keysCentre());
        EXPECT_FALSE(processor.isPreviewPlaying());
        EXPECT_EQ(browser.slot(6), (SampleAssignment{7, factory}));

        // The user bank: rows assign what it holds, swaps move its samples, deletions empty keys.
        browser.addUserSamples({1, 2, 15});
        const int user = browser.userBank().getUserBankId();
        // An empty slot carries -1 as its bank, so a real id is required before assignments are
        // compared with it.
        ASSERT_GE(user, 0);
        browser.bench().openBrowser(true);
        EXPECT_EQ(keyboard.getRowBackground(0).getLabel().getText(), "User 1");
        EXPECT_TRUE(browser.position(2).isActive());
        EXPECT_FALSE(browser.position(3).isActive());
        if (scale == 1.0f)
            browser.bench().screenshot("browser-user");
        browser.dragRow(1, browser.keysCentre());
        for (int k = 0; k < k_slots; ++k)
            EXPECT_EQ(browser.slot(k), (k < 2 ? SampleAssignment{k + 1, user} : k_empty)) << "slot " << k + 1;

        auto& sample2 = browser.position(2);
        const auto target = browser.position(5).getBounds().getCentre();
        // The release is the grab point moved by the distance between the two keys' centres. The
        // dragged key therefore lands centred on position 5, wherever on its shape it was taken
        // hold of.
        browser.bench().dragKey(sample2,
                                keyboard.getLocalPoint(&sample2, KeyboardBench::shapeCentre(sample2)) +
                                    (target - sample2.getBounds().getCentre()).toFloat(),
                                [&]
                                {
                                    EXPECT_TRUE(browser.position(5).isDropHover());
                                    EXPECT_FALSE(browser.position(4).isDropHover());
                                });
        browser.settle();
        // A move to an empty position changes the id and keeps the rest: entry 2 is gone, entry 5
        // has the old file name, and slot 2, which held sample 2, now points at 5.
        EXPECT_EQ(browser.entry(2), nullptr);
        ASSERT_NE(browser.entry(5), nullptr);
        EXPECT_EQ(browser.entry(5).at("name"), "sample2.wav");
        EXPECT_EQ(browser.slot(1), (SampleAssignment{5, user})) << "the key follows its sample";
        EXPECT_TRUE(browser.position(5).isActive());
        EXPECT_FALSE(browser.position(2).isActive());
        EXPECT_FALSE(processor.isPreviewPlaying());

        auto& sample1 = browser.position(1);
        ASSERT_NE(sample1.getDropZone(), nullptr);
        // Fresh counters, made just before the deletion so that they see its gestures alone. Slot
        // 1 holds the sample about to go, so its trims must be reset in one gesture each.
        std::vector<std::unique_ptr<UiTesting::GestureCounter>> slot1Trims;
        for (const auto index : {SampleParamSet::SampleStart, SampleParamSet::SampleEnd})
            slot1Trims.push_back(std::make_unique<UiTesting::GestureCounter>(
                *manager.getParameter(processor.getSampleParamSet(0).getParam(index).id)));
        auto editor = OpenerEditor::open(processor);
        UiTesting::Mouse::click(*sample1.getDropZone(), sample1.getDropZone()->getLocalBounds().getCentre().toFloat(),
                                {}, true);
        // Item 2 of this menu deletes the sample; the key that held it is emptied along with the
        // saved entry.
        ASSERT_TRUE(browser.bench().chooseMenuItem(2));
        browser.settle();
        EXPECT_EQ(browser.entry(1), nullptr);
        EXPECT_EQ(browser.slot(0), k_empty);
        EXPECT_FALSE(browser.position(1).isActive());
        EXPECT_EQ(slot1Trims[0]->begins, 1);
        EXPECT_EQ(slot1Trims[1]->begins, 1);
        EXPECT_EQ(slot1Trims[1]->ends, 1);
    }
}

TEST(BankBrowser, EditSampleInfoRewritesThePropertiesTheScreenReturns)
{
    Browser browser;
    browser.addUserSamples({4});
    browser.bench().openBrowser(true);
    auto editor = OpenerEditor::open(browser.processor());
    // The answers are set before the menu item is chosen, because the screen's reply is taken from
    // them.
    OpenerEditor::answers().properties.Bpm = 96.0;
    OpenerEditor::answers().properties.Percussive = true;
    auto& zone = *browser.position(4).getDropZone();
    UiTesting::Mouse::click(zone, zone.getLocalBounds().getCentre().toFloat(), {}, true);
    ASSERT_TRUE(browser.bench().chooseMenuItem(1));
    browser.settle();
    // Compared as a whole list, so a second request or one for another id fails too.
    EXPECT_EQ(OpenerEditor::answers().requests, std::vector<int>{4});
    EXPECT_EQ(browser.entry(4).at("bpm"), 96.0);
}

// Audio files from another program land on empty user positions, whatever case their extension
// is written in; everything else sounds the alert once and changes nothing.
TEST(BankBrowser, FilesDroppedOnEmptyUserPositionsJoinTheUserBank)
{
    Browser browser;
    auto& bench = browser.bench();
    browser.addUserSamples({1});
    auto editor = OpenerEditor::open(browser.processor());
    bench.openBrowser(true);
    const auto folder = browser.userBank().getUserFolder();

    // The last name has a dot in its folder as well, so the extension has to come from the file
    // name and not from the first dot in the path.
    const std::vector<std::string> accepted{"kick.wav", "KICK.WAV", "Snare.FlAc",
                                            "hat.aiff", "loop.ogg", "take.v2/clap.wav"};
    // Position 1 is taken by the sample added above, so the six files go to 2 to 7, one each.
    int id = 2;
    for (const auto& name : accepted)
    {
        SCOPED_TRACE(name);
        const auto path = browser.outside() / "accepted" / name;
        writeAudioFile(path);
        auto& key = browser.position(id);
        ASSERT_FALSE(key.isActive());
        ASSERT_NE(key.getDropZone(), nullptr);
        const juce::StringArray files{juce::String(path.string())};
        EXPECT_TRUE(bench.dragFilesOver(*key.getDropZone(), files));
        EXPECT_TRUE(key.isDropHover());
        if (id == 2)
            bench.screenshot("browser-drop-hover");
        EXPECT_TRUE(bench.dropFiles(*key.getDropZone(), files));
        browser.settle();
        // The latest request must be for the position dropped on, which shows that the screen was
        // asked about this file and not an earlier one.
        EXPECT_EQ(OpenerEditor::answers().requests.back(), id);
        ASSERT_NE(browser.entry(id), nullptr);
        // The name keeps the case it was written in, while "audio" names a file that must exist
        // inside the user folder: the sample is copied in, not referred to where it lay.
        EXPECT_EQ(browser.entry(id).at("name"), path.filename().string());
        EXPECT_TRUE(folder.getChildFile(juce::String(browser.entry(id).at("audio").get<std::string>())).existsAsFile());
        EXPECT_TRUE(browser.position(id).isActive()) << "shown after the reload";
        EXPECT_FALSE(browser.position(id).isDropHover());
        EXPECT_FALSE(bench.window().host().isAlwaysOnTop());
        ++id;
    }
    // Sets the baseline for the refusals, which count up from zero.
    EXPECT_EQ(bench.lnf().alerts, 0);

    // Cancelled on the screen: nothing written, nothing copied.
    const auto before = browser.userBank().getDocumentFile().loadFileAsString();
    // The document's full text and the number of files are both kept, so that a stray write or a
    // leftover copy shows up. The file count serves again after the refusals.
    const int filesBefore = folder.getNumberOfChildFiles(juce::File::findFiles);
    OpenerEditor::answers().ok = false;
    const auto cancelled = browser.outside() / "cancelled" / "rim.wav";
    writeAudioFile(cancelled);
    EXPECT_TRUE(bench.dropFiles(*browser.position(20).getDropZone(), {juce::String(cancelled.string())}));
    browser.settle();
    EXPECT_EQ(OpenerEditor::answers().requests.back(), 20);
    EXPECT_EQ(browser.userBank().getDocumentFile().loadFileAsString(), before);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), filesBefore);
    // Put back so that the refusals below cannot pass merely because the screen cancels.
    OpenerEditor::answers().ok = true;

    // Refused, each with one alert and no request.
    const auto refused = browser.outside() / "refused";
    // Written as real audio and then renamed, so the absent extension is its only flaw; the dot in
    // the folder's name must not be taken for one.
    writeAudioFile(refused / "dotted.folder" / "noext.wav");
    std::filesystem::rename(refused / "dotted.folder" / "noext.wav", refused / "dotted.folder" / "noext");
    // A folder whose name has an accepted extension: the name alone must not be enough.
    std::filesystem::create_directories(refused / "kit.wav");
    Velmo::Testing::writeFile(refused / "notes.txt", std::string("not audio"));
    writeAudioFile(refused / "a.wav");
    writeAudioFile(refused / "b.wav");
    // Just past the limit of 30 seconds; the low sample rate keeps the file small.
    writeAudioFile(refused / "long.wav", 30.1, 8000.0);
    // The opposite of the renamed file: the extension is right and the content is not audio.
    Velmo::Testing::writeFile(refused / "x.wav", std::string("text, not audio"));
    const auto pathOf = [&](const std::string& name) { return juce::String((refused / name).string()); };
    const std::vector<std::pair<std::string, juce::StringArray>> refusals{
        {"no extension in a dotted folder", {pathOf("dotted.folder/noext")}},
        {"a folder", {pathOf("kit.wav")}},
        {"a text file", {pathOf("notes.txt")}},
        {"two files", {pathOf("a.wav"), pathOf("b.wav")}},
        {"over 30 seconds", {pathOf("long.wav")}},
        {"text named as audio", {pathOf("x.wav")}},
    };
    // Requests pile up over the whole test, so the total before the refusals is compared with the
    // total after them.
    const int requests = static_cast<int>(OpenerEditor::answers().requests.size());
    int alerts = 0;
    for (const auto& [what, files] : refusals)
    {
        SCOPED_TRACE(what);
        auto& key = browser.position(30);
        // The hover is granted even for files that will be refused: the position decides whether
        // it takes a drag, and the files are judged at the drop. One position serves all the cases
        // because none of them may fill it.
        EXPECT_TRUE(bench.dragFilesOver(*key.getDropZone(), files));
        EXPECT_TRUE(bench.dropFiles(*key.getDropZone(), files));
        browser.settle();
        // The alerts add up over the cases, so raising the expected count by one each time demands
        // exactly one new alert per refusal, six in the end.
        EXPECT_EQ(bench.lnf().alerts, ++alerts);
        EXPECT_FALSE(key.isDropHover());
        EXPECT_FALSE(key.isActive());
        EXPECT_EQ(browser.entry(30), nullptr);
    }
    EXPECT_EQ(static_cast<int>(OpenerEditor::answers().requests.size()), requests);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), filesBefore);

    // A drag that leaves again clears the hover.
    const juce::StringArray kick{juce::String((browser.outside() / "accepted" / "kick.wav").string())};
    EXPECT_TRUE(bench.dragFilesOver(*browser.position(31).getDropZone(), kick));
    // Leaving without a drop has to clear the hover itself, since no drop follows to do so.
    bench.dragFilesAway(*browser.position(31).getDropZone(), kick);
    EXPECT_FALSE(browser.position(31).isDropHover());

    // An occupied position takes no hover, nor, back in the factory bank, an empty one.
    EXPECT_FALSE(bench.dragFilesOver(*browser.position(1).getDropZone(), kick));
    EXPECT_FALSE(browser.position(1).isDropHover());
    bench.dragFilesAway(*browser.position(1).getDropZone(), kick);
    bench.section().setUserBankMode(false);
    flush();
    // Id 25 is beyond the kit's 20 samples. Making sure that it is empty shows that the refusal
    // comes from the bank and not from an occupied position.
    ASSERT_FALSE(browser.position(25).isActive());
    EXPECT_FALSE(bench.dragFilesOver(*browser.position(25).getDropZone(), kick));
    EXPECT_FALSE(browser.position(25).isDropHover());
    EXPECT_FALSE(bench.dropFiles(*browser.position(25).getDropZone(), kick));
    // A position that takes no drag stays silent: the count is still the one the refusals left.
    EXPECT_EQ(bench.lnf().alerts, alerts);
    EXPECT_EQ(browser.entry(25), nullptr);
}
} // namespace
