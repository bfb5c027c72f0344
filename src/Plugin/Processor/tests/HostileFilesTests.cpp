// SPDX-License-Identifier: GPL-3.0-or-later
// The files the instrument reads from its data folder, damaged, foreign or no regular files at
// all: the preferences, the presets and the user bank's document. None ends the process or
// hangs; each is refused, or kept aside, in one line, and the instrument goes on with what it
// had.

#include "PresetTesting.h"

#include "Core/FileSystem.h"
#include "Core/InputLimits.h"
#include "Parameters/SavedTreeCheck.h"
#include "Plugin/Processor/FavoritesManager.h"
#include "Plugin/Processor/Preferences.h"
#include "Plugin/Processor/UserBankHandler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace ProcessorTesting;
using Velmo::Preferences;
using Velmo::Plugin::UserBankHandler;

namespace HostileFiles
{
// Puts a damaged or foreign file, or something that is no file, where the instrument expects its
// own, lets it start, scan, load or edit, and then checks the log lines, what lies on disk and the
// state that remains. The bad file has to be in place before the reader is constructed, so the
// user bank tests write theirs in the rig's set-up callback. A CapturedLog around the step under
// test collects its lines, which are copied out before the scope ends. Where a line carries
// details of the parser, just its start and end are compared.
juce::File juceFileOf(const std::filesystem::path& path)
{
    return juce::File(juce::String(path.string()));
}

// Uses the instrument's own quoting, so expected lines follow it for whatever path the temporary
// folder has.
std::string quoted(const std::filesystem::path& path)
{
    return Velmo::Core::quotedPath(path);
}

// A text shorter than the start compares unequal by itself, so no length check is needed.
bool startsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The length is checked first: with a shorter text the unsigned subtraction would wrap and compare
// would throw out_of_range.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Looks at the folder itself and not below it. Directory order is unspecified, so callers check
// the count before they use the first entry.
std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (startsWith(entry.path().filename().string(), prefix))
            found.push_back(entry.path());
    return found;
}

// Gives the tree in JUCE's binary form, the form the preferences and presets are read in, so tests
// can cut it short or write it under another type. The bytes are copied out before the stream
// goes.
std::vector<std::uint8_t> bytesOf(const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream(stream);
    const auto* data = static_cast<const std::uint8_t*>(stream.getData());
    return {data, data + stream.getDataSize()};
}

// Preferences with three favourites and a scale.
juce::ValueTree preferencesWithFavourites()
{
    juce::ValueTree tree(Preferences::k_type);
    tree.setProperty("scale_id", 1.5, nullptr);
    juce::ValueTree favourites(Velmo::Plugin::FavoritesManager::k_favoritesType);
    for (const char* name : {"Kick Heavy", "Snare Dry", "Hats Open"})
        favourites.appendChild(juce::ValueTree(name), nullptr);
    tree.appendChild(favourites, nullptr);
    return tree;
}

// Gives 0 for a missing list as well as for an empty one, since an invalid tree has no children.
int favouritesIn(Preferences& preferences)
{
    const juce::ScopedWriteLock lock(preferences.getLock());
    return preferences.getTree().getChildWithName(Velmo::Plugin::FavoritesManager::k_favoritesType).getNumChildren();
}

// Constructs the preferences on the path, changes nothing and returns what that logged. The lines
// are copied before either local is destroyed, so nothing said at destruction is counted.
std::vector<std::string> linesOfAStart(const std::filesystem::path& path)
{
    const Velmo::Testing::CapturedLog log;
    const Preferences preferences(juceFileOf(path), nullptr);
    return log.lines();
}
} // namespace HostileFiles

using namespace HostileFiles;

// A damaged file is kept beside it under "settings.pref.damaged-<time found>", once, and said in
// one line; the instrument starts from defaults, and its next change writes the file anew. An
// intact file keeps its favourites.
TEST(HostilePreferences, ADamagedFileIsKeptBesideItOnceAndAnIntactOneKeepsItsFavourites)
{
    const Velmo::Testing::TemporaryFolder folder;
    const auto path = folder.path() / "settings.pref";
    const auto intact = bytesOf(preferencesWithFavourites());
    Velmo::Testing::writeFile(path, intact);
    {
        const Velmo::Testing::CapturedLog log;
        Preferences preferences(juceFileOf(path), nullptr);
        EXPECT_EQ(favouritesIn(preferences), 3);
        EXPECT_TRUE(log.lines().empty());
    }
    // Opening and closing without a change leaves an intact file byte for byte as it was.
    EXPECT_EQ(Velmo::Testing::readFile(path), intact);

    // One byte missing at the end is enough: the tree is refused whole and not read as far as it
    // goes.
    const std::vector<std::uint8_t> damaged(intact.begin(), intact.end() - 1);
    Velmo::Testing::writeFile(path, damaged);
    const auto lines = linesOfAStart(path);
    ASSERT_EQ(lines.size(), 1u);
    const auto copies = filesStartingWith(folder.path(), "settings.pref.damaged-");
    ASSERT_EQ(copies.size(), 1u);
    // The copy holds the damaged bytes themselves, so whatever can still be recovered from them is
    // kept.
    EXPECT_EQ(Velmo::Testing::readFile(copies[0]), damaged);
    EXPECT_TRUE(startsWith(lines[0], "Preferences " + quoted(path) + " holds no preferences: the data ")) << lines[0];
    EXPECT_TRUE(
        endsWith(lines[0], "; kept as " + quoted(copies[0]) + "; the instrument starts from default preferences"))
        << lines[0];
    // Nothing is lost before the next change: the file is as it was.
    EXPECT_EQ(Velmo::Testing::readFile(path), damaged);

    // The next start keeps no second copy of the same bytes.
    const auto again = linesOfAStart(path);
    ASSERT_EQ(again.size(), 1u);
    // The damaged file still lies in its place, so this start refuses it again, but it recognises
    // the copy by its content and names that one.
    EXPECT_NE(again[0].find("; already kept as " + quoted(copies[0])), std::string::npos) << again[0];
    EXPECT_EQ(filesStartingWith(folder.path(), "settings.pref.damaged-").size(), 1u);

    {
        Preferences preferences(juceFileOf(path), nullptr);
        // Nothing of the damaged list is taken over, though only its last byte was missing.
        EXPECT_EQ(favouritesIn(preferences), 0);
        // Declared after the preferences, so the lock is released before they are destroyed. The
        // file is read again once both are gone.
        const juce::ScopedWriteLock lock(preferences.getLock());
        preferences.getTree().setProperty("scale_id", 2.0, nullptr);
    }
    const auto rewritten = Velmo::Testing::readFile(path);
    // What was written must pass the same check a start applies, under the same type.
    EXPECT_TRUE(SavedTreeCheck::read(rewritten.data(), rewritten.size(), Preferences::k_type).isValid());
    EXPECT_EQ(Velmo::Testing::readFile(copies[0]), damaged);
}

// What may lie where the preferences belong: each start ends, says why in one line and leaves
// what is no regular file alone.
TEST(HostilePreferences, WhatIsNoPreferencesFileIsSaidInOneLine)
{
    struct Case
    {
        std::string name;
        // Puts the case's object at the path. It returns nothing, as the fatal assertion inside
        // one of them requires.
        std::function<void(const std::filesystem::path&)> make;
        // How the line goes on after "Preferences "<path>" ".
        std::string words;
        // Whether a regular file lies at the path after a start and a saved change: true where the
        // bad file was copied or moved and then written anew, false where something that is no
        // file has to stay.
        bool regularAfter;
    };
    const auto limit = std::to_string(Velmo::Core::InputLimits::k_maxPreferencesFileBytes);
    const std::vector<Case> cases{
        {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is a FIFO, not a regular file; the instrument starts from default preferences", false},
        {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "is a character device, not a regular file; the instrument starts from default preferences", false},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); },
         "is a directory, not a regular file; the instrument starts from default preferences", false},
        {"a sparse file of a gigabyte",
         [](const auto& p)
         {
             std::ofstream(p).put('x');
             // Growing the file by its size alone leaves a hole, so the gigabyte takes next to no
             // disk space.
             std::filesystem::resize_file(p, 1u << 30);
         },
         "is larger than the " + limit + " bytes allowed: moved to ", true},
        {"a huge count",
         [](const auto& p)
         {
             // The type name takes 11 bytes and its closing zero one more, so the count stands at
             // byte 12. It promises 2147483647 properties and the data ends right after it, so a
             // reader that made room on its word would ask for far too much memory.
             juce::MemoryOutputStream stream;
             stream.writeString("preferences");
             stream.writeCompressedInt(0x7fffffff);
             Velmo::Testing::writeFile(p,
                                       std::string(static_cast<const char*>(stream.getData()), stream.getDataSize()));
         },
         "holds no preferences: the data declares a count of 2147483647 at byte 12 with only 0 bytes left; kept as ",
         true},
        {"another program's tree",
         [](const auto& p) { Velmo::Testing::writeFile(p, bytesOf(juce::ValueTree("someone_elses"))); },
         "holds no preferences: the data is a tree of type \"someone_elses\", not \"preferences\"; kept as ", true},
        {"text", [](const auto& p) { Velmo::Testing::writeFile(p, std::string("scale=2\nfavourites=a,b\n")); },
         "holds no preferences: the data ", true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Each case has a folder of its own, so no kept copy from an earlier case can change the
        // line.
        const Velmo::Testing::TemporaryFolder folder;
        const auto path = folder.path() / "settings.pref";
        test.make(path);
        const auto lines = linesOfAStart(path);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(startsWith(lines[0], "Preferences " + quoted(path) + " " + test.words)) << lines[0];
        // A change is saved only over a regular file: a FIFO, a device or a folder stays what it is.
        {
            Preferences preferences(juceFileOf(path), nullptr);
            const juce::ScopedWriteLock lock(preferences.getLock());
            preferences.getTree().setProperty("scale_id", 2.0, nullptr);
        }
        std::error_code error;
        // This follows links, so the link to the device counts as no regular file; the error code
        // keeps a missing path from throwing.
        EXPECT_EQ(std::filesystem::is_regular_file(path, error), test.regularAfter);
        // The change must not have gone through the link and replaced the device itself.
        EXPECT_TRUE(std::filesystem::exists("/dev/zero") && !std::filesystem::is_regular_file("/dev/zero"));
    }
}

// A preset is a file like any other: what is no regular file is not listed, and a load of what
// is refused says why in one line and changes neither the state nor the current preset.
TEST(HostilePresets, TheScanPassesOverWhatIsNoFileAndALoadRefusesWhatIsNoState)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    // A value off the beaten track, to be recognised when the good preset is loaded again at the
    // end.
    rig.set("tone", 25.0f);
    ASSERT_TRUE(processor.savePresetAs("Real"));
    const auto real = manager.getCurrentPreset();
    // The folder's name is also the category the scan lists its presets under.
    const auto folder = PresetTesting::presetsFolderOf(rig) / "Hostile";
    std::filesystem::create_directories(folder);
    juce::MemoryBlock saved;
    ASSERT_TRUE(real.file.loadFileAsData(saved));
    // Takes a pointer and a size, so it can write half of a saved preset or no bytes at all.
    const auto write = [&folder](const std::string& name, const void* data, std::size_t size)
    {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    };
    write("Half.vlmp", saved.getData(), saved.getSize() / 2);
    write("Empty.vlmp", "", 0);
    const auto foreign = bytesOf(juce::ValueTree("some_other_instrument"));
    write("Foreign.vlmp", foreign.data(), foreign.size());
    write("Text.vlmlp", "a preset", 8);
    {
        std::ofstream(folder / "Huge.vlmp").put('x');
        // One byte over the limit, the smallest size that must be refused; the file is sparse and
        // costs no space.
        std::filesystem::resize_file(folder / "Huge.vlmp", Velmo::Core::InputLimits::k_maxStateFileBytes + 1);
    }
    ASSERT_EQ(::mkfifo((folder / "Fifo.vlmp").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "Zero.vlmp");
    // A folder that carries a preset's extension is passed over like the others but, unlike the
    // FIFO and the device, without a line.
    std::filesystem::create_directory(folder / "Folder.vlmp");
    // A folder that holds itself: the walk must end all the same.
    std::filesystem::create_symlink(folder, folder / "Loop");

    std::vector<std::string> scanLines;
    {
        const Velmo::Testing::CapturedLog log;
        manager.rescanAndUpdate();
        scanLines = log.lines();
    }
    // A multiset ignores the order of the walk but counts duplicates, so files reached again
    // through the link to the folder itself would show.
    std::multiset<std::string> listed;
    for (const auto& preset : manager.getPresetsForCategory("Hostile"))
        listed.insert(Velmo::Core::fromJuceFile(preset.file).filename().string());
    // Damaged, empty and oversized files are listed all the same: the scan looks at the kind of
    // file, and the content is judged at the load.
    const std::multiset<std::string> expected{"Empty.vlmp", "Foreign.vlmp", "Half.vlmp", "Huge.vlmp", "Text.vlmlp"};
    EXPECT_EQ(listed, expected);
    // One line for each that is no file, at the first scan only.
    const std::vector<std::string> expectedScan{
        "Preset " + quoted(folder / "Fifo.vlmp") + " is a FIFO, not a regular file: it is not listed",
        "Preset " + quoted(folder / "Zero.vlmp") + " is a character device, not a regular file: it is not listed",
    };
    EXPECT_EQ(std::multiset<std::string>(scanLines.begin(), scanLines.end()),
              std::multiset<std::string>(expectedScan.begin(), expectedScan.end()));
    {
        const Velmo::Testing::CapturedLog log;
        manager.rescanAndUpdate();
        // The second scan meets the same FIFO and device but says nothing, so repeated scans do
        // not fill the log.
        EXPECT_TRUE(log.lines().empty()) << log.text();
    }

    const auto limit = std::to_string(Velmo::Core::InputLimits::k_maxStateFileBytes);
    // Each name comes with the words that follow "refused: it". The list includes files the scan
    // passed over and one that does not exist, since a load can be given any path.
    const std::vector<std::pair<std::string, std::string>> loads{
        {"Half.vlmp", "is no saved state of this instrument: the data "},
        {"Empty.vlmp", "is empty"},
        {"Foreign.vlmp",
         "is no saved state of this instrument: the data is a tree of type \"some_other_instrument\", not "},
        {"Text.vlmlp", "is no saved state of this instrument: the data "},
        {"Huge.vlmp", "is larger than the " + limit + " bytes allowed"},
        {"Fifo.vlmp", "is a FIFO, not a regular file"},
        {"Zero.vlmp", "is a character device, not a regular file"},
        {"Folder.vlmp", "is a directory, not a regular file"},
        {"Missing.vlmp", "does not exist"},
    };
    for (const auto& [name, words] : loads)
    {
        SCOPED_TRACE(name);
        // A deep copy, because a second handle on the same tree would compare equal whatever the
        // load did to it.
        const auto tree = processor.getState().createCopy();
        const auto current = manager.getCurrentPreset();
        std::vector<std::string> lines;
        {
            const Velmo::Testing::CapturedLog log;
            // The preset is made straight from the path, so the load cannot rely on the scan
            // having sorted out what is no file.
            EXPECT_FALSE(manager.loadPreset(manager.makePresetForFile(juceFileOf(folder / name))));
            lines = log.lines();
        }
        ASSERT_EQ(lines.size(), 1u);
        const auto start = "Preset " + quoted(folder / name) + " refused: it " + words;
        EXPECT_TRUE(startsWith(lines[0], start)) << lines[0];
        EXPECT_TRUE(endsWith(lines[0], "; the current state stays")) << lines[0];
        EXPECT_TRUE(processor.getState().isEquivalentTo(tree));
        EXPECT_EQ(manager.getCurrentPreset(), current);
        // A refused load has to end its loading phase too, or the processor would still count as
        // loading afterwards.
        EXPECT_FALSE(processor.isLoadingPreset());
    }
    // Stepping through the list passes the refused ones by without harm.
    for (int i = 0; i < 8; ++i)
        manager.loadAdjacentPreset(i % 3 != 0);
    // After all the refusals a good preset still loads and brings back the tone of 25 it was saved
    // with.
    ASSERT_TRUE(manager.loadPreset(real));
    EXPECT_FLOAT_EQ(processor.getParameterManager().getRawValue("tone"), 25.0f);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));
}

// A preset naming a bank that is not loaded plays on with those keys empty, and says so.
TEST(HostilePresets, APresetNamingABankThatIsNotLoadedSaysWhichKeysStayEmpty)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    // No bank has the id 4242. The assignment is kept as it stands and saved, so the preset names
    // a sample that cannot be found.
    processor.getBankStateHandler().setSampleForKey(5, 4242, 3);
    processor.waitUntilKeysReady();
    ProcessorRig::dispatch();
    ASSERT_TRUE(processor.savePresetAs("Elsewhere"));
    // Moves the key to a sample that exists, so that the load has to empty it; otherwise the key
    // would be empty from before and the check below would prove nothing.
    processor.getBankStateHandler().setSampleForKey(5, processor.getDefaultBankId(), 6);
    processor.waitUntilKeysReady();
    ProcessorRig::dispatch();

    std::vector<std::string> lines;
    {
        const Velmo::Testing::CapturedLog log;
        EXPECT_TRUE(manager.loadPreset(manager.getCurrentPreset()));
        // Still inside the log's scope, so lines that come while the keys are prepared are counted
        // as well.
        processor.waitUntilKeysReady();
        ProcessorRig::dispatch();
        lines = log.lines();
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Preset " + quoted(Velmo::Core::fromJuceFile(manager.getCurrentPreset().file)) +
                            " names samples no loaded bank holds: key 5 bank 4242 sample 3; those keys stay empty");
    // The key is left without a sample; the one it held before the load must not play on in its
    // place.
    EXPECT_EQ(processor.getSampler().getPlayableSample(processor.getNoteForKeyIndex(5)), nullptr);
    // Another key still sounds. The level is measured from frame 24000 to 44000, while the note is
    // held: it starts at 0 and is released at 47000.
    EXPECT_GT(rig.render(48000, k_block,
                         {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)},
                          {47000, juce::MidiMessage::noteOff(1, k_toneNote1k)}})
                  .getRMSLevel(0, 24000, 20000),
              0.01f);
}

namespace HostileFiles
{
// Goes two levels up from the shared folder and down into the documents beside it. This has to be
// the folder the processor uses under that root, or the documents the tests write would never be
// read.
std::filesystem::path userFolderOf(const ScopedDataRoot& root)
{
    return root.sharedFolder().parent_path().parent_path() / "Documents" / "Ostrel Audio" / "Velmo Drum Ruvavirore" /
           "User";
}

// Writes a mono tone at 8000 Hz. The low rate keeps long files small: 31 seconds are 248000
// frames.
void writeUserAudio(const std::filesystem::path& path, double seconds)
{
    std::filesystem::create_directories(path.parent_path());
    Velmo::Testing::writeFile(path, Velmo::Testing::makeWav(static_cast<int>(seconds * 8000.0), 8000.0, 1, 300.0));
}
} // namespace HostileFiles

// A user bank document the reader refuses is moved aside as it was, in one line; the user bank
// starts empty, and the next add writes a new document beside the kept one.
TEST(HostileUserBank, ADamagedDocumentIsKeptAsideAndTheBankStartsEmpty)
{
    // The first entry is complete and names an audio file that exists, so a reader that took what
    // it could would end up with one sample. The text breaks off after it, and the whole document
    // must be refused.
    const std::string damaged = "{\"name\": \"User\", \"samples\": [ {\"id\": 1, \"audio\": \"one.wav\"}, oops";
    std::vector<std::string> lines;
    // Held by pointer so that the rig can be built inside the log's scope and used after it.
    std::unique_ptr<ProcessorRig> rig;
    {
        const Velmo::Testing::CapturedLog log;
        // The callback gets the data root before the processor exists, the one moment at which the
        // document can be put in place for the first load.
        rig = std::make_unique<ProcessorRig>(
            [&damaged](const ScopedDataRoot& root)
            {
                writeToneKit(root.kitsFolder() / "Tones.sbe");
                std::filesystem::create_directories(userFolderOf(root));
                Velmo::Testing::writeFile(userFolderOf(root) / "user.json", damaged);
                writeUserAudio(userFolderOf(root) / "one.wav", 1.0);
            });
        lines = log.lines();
    }
    auto& handler = rig->processor().getUserBankHandler();
    const auto folder = userFolderOf(rig->dataRoot());
    const auto document = folder / "user.json";
    const auto kept = filesStartingWith(folder, "user-unreadable-");
    ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Velmo::Testing::readFile(kept[0]), std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
    // The document is moved, not copied, unlike the damaged preferences, which stay in place until
    // the next change.
    EXPECT_FALSE(std::filesystem::exists(document));
    std::vector<std::string> userLines;
    // Picks out the lines about the user bank, so that other lines of the start do not disturb the
    // count.
    for (const auto& line : lines)
        if (line.find("User bank") != std::string::npos)
            userLines.push_back(line);
    ASSERT_EQ(userLines.size(), 1u);
    EXPECT_TRUE(startsWith(userLines[0], "User bank file " + quoted(document) + " cannot be read (")) << userLines[0];
    EXPECT_TRUE(endsWith(userLines[0], "): kept as " + quoted(kept[0]) + "; the user bank starts empty"))
        << userLines[0];
    // A failed load at the start is kept for the editor just like a failed edit.
    EXPECT_EQ(handler.getLastEditFailure().toStdString(), userLines[0]);
    const auto bank = handler.getUserBank();
    // Having no bank and having an empty one are both accepted as a start without samples.
    EXPECT_TRUE(bank == nullptr || bank->getSamples().empty());

    // The user goes on: an add writes a new document, the kept one stays as it was.
    ASSERT_TRUE(handler.addSample(2, juceFileOf(folder / "one.wav"), {}));
    rig->processor().waitUntilKeysReady();
    ProcessorRig::dispatch();
    ASSERT_NE(handler.getUserBank(), nullptr);
    // One sample, the one just added: the entry in the kept document does not come back with the
    // new one.
    EXPECT_EQ(handler.getUserBank()->getSamples().size(), 1u);
    EXPECT_EQ(Velmo::Testing::readFile(kept[0]), std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
}

// A user bank document that is no regular file is never opened nor replaced.
TEST(HostileUserBank, ADocumentThatIsNoFileIsLeftAlone)
{
    // One object lies at the path itself and the other is reached through a link, so both the
    // direct and the followed kind are covered.
    for (const bool fifo : {true, false})
    {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        std::vector<std::string> lines;
        std::unique_ptr<ProcessorRig> rig;
        {
            const Velmo::Testing::CapturedLog log;
            rig = std::make_unique<ProcessorRig>(
                [fifo](const ScopedDataRoot& root)
                {
                    writeToneKit(root.kitsFolder() / "Tones.sbe");
                    std::filesystem::create_directories(userFolderOf(root));
                    const auto document = userFolderOf(root) / "user.json";
                    if (fifo)
                        ASSERT_EQ(::mkfifo(document.c_str(), 0600), 0);
                    else
                        std::filesystem::create_symlink("/dev/zero", document);
                });
            lines = log.lines();
        }
        const auto folder = userFolderOf(rig->dataRoot());
        const auto document = quoted(folder / "user.json");
        const std::string kind = fifo ? "a FIFO" : "a character device";
        // Nothing else may be logged at this start, so the line is compared whole and not picked
        // out from others.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "User bank file " + document + " is " + kind + ", not a regular file: the user bank stays empty");

        // Good audio of an allowed length, so that the document alone can be the reason for the
        // add to fail.
        writeUserAudio(folder / "one.wav", 1.0);
        auto& handler = rig->processor().getUserBankHandler();
        {
            const Velmo::Testing::CapturedLog log;
            // The edit stops at the document and logs one line. Its ending differs from the one at
            // the start: there the bank stays empty, here the document is left alone.
            EXPECT_FALSE(handler.addSample(1, juceFileOf(folder / "one.wav"), {}));
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0],
                      "User bank file " + document + " is " + kind + ", not a regular file: it is left alone");
        }
        EXPECT_EQ(handler.getLastEditFailure().toStdString(),
                  "User bank file " + document + " is " + kind + ", not a regular file: it is left alone");
        // The check for a FIFO follows links and the one for a link does not. Together they show
        // that the object at the path is still the one put there, and not a new document.
        EXPECT_EQ(std::filesystem::is_fifo(folder / "user.json"), fifo);
        EXPECT_EQ(std::filesystem::is_symlink(folder / "user.json"), !fifo);
    }
}

// Why a dropped file cannot join the user bank, in words the editor can show.
TEST(HostileUserBank, ADroppedFileIsRefusedWithAReason)
{
    const Velmo::Testing::TemporaryFolder folder;
    const auto at = [&folder](const char* name) { return folder.path() / name; };
    writeUserAudio(at("short.wav"), 2.0);
    // One second over the limit of 30 used below.
    writeUserAudio(at("long.wav"), 31.0);
    Velmo::Testing::writeFile(at("text.wav"), std::string("no audio here"));
    Velmo::Testing::writeFile(at("empty.wav"), std::string());
    // A plain WAV header takes 44 bytes, so the cut leaves the claim of 8000 frames and none of
    // the frames.
    auto header = Velmo::Testing::makeWav(8000, 8000.0, 1, 300.0);
    header.resize(44);
    // A header that claims a second of audio that is not there.
    Velmo::Testing::writeFile(at("cut.wav"), header);
    // Opening a FIFO nobody writes to would wait without end, and the device never runs out of
    // bytes, so both have to be recognised by their kind before any reading.
    ASSERT_EQ(::mkfifo(at("fifo.wav").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", at("zero.wav"));
    std::filesystem::create_directory(at("folder.wav"));

    // An empty reason means the file is accepted. The others name the file without its folder, as
    // the editor shows them.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"short.wav", ""},
        {"long.wav", "\"long.wav\" lasts longer than 30 seconds, the most a user sample may last"},
        {"text.wav", "\"text.wav\" cannot be read as audio"},
        {"empty.wav", "\"empty.wav\" is empty"},
        {"fifo.wav", "\"fifo.wav\" is a FIFO, not an audio file"},
        {"zero.wav", "\"zero.wav\" is a character device, not an audio file"},
        {"folder.wav", "\"folder.wav\" is a directory, not an audio file"},
        {"missing.wav", "\"missing.wav\" does not exist"},
    };
    for (const auto& [name, reason] : cases)
    {
        EXPECT_EQ(UserBankHandler::checkDroppedFile(juceFileOf(at(name)), 30.0f).toStdString(), reason) << name;
        // Both functions must agree: the file counts as short enough exactly when there is no
        // reason against it, so one that is missing or unreadable gives false too.
        EXPECT_EQ(UserBankHandler::isFileShortEnough(juceFileOf(at(name)), 30.0f), reason.empty()) << name;
    }
    // What a header claims is no reason to refuse or to read past the file's end.
    const auto cut = UserBankHandler::checkDroppedFile(juceFileOf(at("cut.wav")), 30.0f).toStdString();
    // Either answer will do, accepted or not readable as audio; a reason about its length or kind
    // would be wrong.
    EXPECT_TRUE(cut.empty() || cut == "\"cut.wav\" cannot be read as audio") << cut;
}
