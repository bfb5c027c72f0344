// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankFixtures.h"

#include "Core/Constants.h"
#include "Core/Sample/Sample.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Core/Sampler/SampleBankManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <random>

using namespace Velmo::Testing;
using Velmo::Core::Sampler::SampleBankManager;
using Velmo::Core::Sampler::SampleBankManagerListener;

namespace
{
// Checks how a bank manager turns kit files into numbered banks and what it does with files it
// cannot read. Kits come from fixture documents, written to a temporary folder or read from
// memory, and the tests compare bank names, indices, listener notices and log lines. The listener
// records the index of each notice and asks the manager for that bank from inside the callback, so
// a notice sent before the bank is in place shows up. Listeners are registered by address and live
// on the stack, so each test that adds one removes it before returning.
class RecordingListener : public SampleBankManagerListener
{
public:
    void sampleBankLoaded(SampleBankManager& manager, std::int32_t bankIndex) override
    {
        loads.push_back(bankIndex);
        // Listeners may call back in while the manager holds its lock.
        sawBank = manager.getSampleBank(bankIndex) != nullptr;
    }

    std::vector<std::int32_t> loads;
    bool sawBank = false;
};

nlohmann::json namedKit(const std::string& name)
{
    auto document = factoryDocument(14);
    document["name"] = name;
    return document;
}
} // namespace

// A file that fails to load still uses up its index, so the numbers follow the sorted file names
// and the loaded banks may have gaps between them.
TEST(SampleBankManager, ScansKitsInNameOrderAndLogsEachBadFile)
{
    TemporaryFolder folder;
    // Created in reverse order: the scan must not depend on how the directory lists them.
    writeKit(folder / "z-last.sbe", kitOf(namedKit("Last")));
    writeFile(folder / "notes.txt", std::string("not a kit"));
    // The upper-case extension does not count as a kit: this file gets no index and no log line,
    // which is why the numbering below leaves it out.
    writeKit(folder / "upper.SBE", kitOf(namedKit("Upper")));
    // Begins with the bytes of a ZIP entry but has no end record, so it fails while the archive is
    // opened, before any document is looked at.
    writeFile(folder / "m-damaged.sbe", std::string("PK\x03\x04 damaged"));
    auto syntax = kitOf(namedKit("Syntax"));
    // The text stops after 48 characters, inside an object that still expects a member. The error
    // is therefore reported at column 49, one past the last character.
    syntax.DocumentText = "{\"uuid\": \"0b7d54a2-1c3e-4f58-9a6b-7c8d9e0f1a2b\",";
    writeKit(folder / "k-syntax.sbe", syntax);
    auto wrongType = kitOf(namedKit("Type"));
    // Renaming the document switches the kit to YAML, where the bare 5 is read as a number
    // although the uuid must be text.
    wrongType.DocumentName = "SampleBank.yaml";
    wrongType.DocumentText = "uuid: 5\nformat: x\nname: n\nsamples: []\n";
    writeKit(folder / "c-type.sbe", wrongType);
    writeKit(folder / "a-first.sbe", kitOf(namedKit("First")));

    SampleBankManager manager;
    RecordingListener listener;
    manager.addListener(&listener);

    CapturedLog log;
    // The result holds the indices that loaded, in scan order, so the three failures are missing
    // from it.
    const auto loaded = manager.scanBankFolder(folder.path());

    // a-first 0, c-type 1, k-syntax 2, m-damaged 3, z-last 4.
    EXPECT_EQ(loaded, (std::vector<std::int32_t>{0, 4}));
    EXPECT_EQ(listener.loads, (std::vector<std::int32_t>{0, 4}));
    EXPECT_TRUE(listener.sawBank);
    EXPECT_EQ(manager.getSampleBank(0)->getName(), "First");
    EXPECT_EQ(manager.getSampleBank(4)->getName(), "Last");
    for (const int failed : {1, 2, 3})
        EXPECT_EQ(manager.getSampleBank(failed), nullptr);
    // The next free index follows the last file scanned, loaded or not. The indices of failed
    // files are not handed out again.
    EXPECT_EQ(manager.allocateBankIndex(), 5);

    const auto lines = log.lines();
    // Stops the test on a wrong count, because the checks below index the lines directly. They
    // come in scan order: c-type, k-syntax, m-damaged.
    ASSERT_EQ(lines.size(), 3u) << log.text();
    const std::string prefix = "Failed to load sample bank file ";
    // Streaming the path through an exception gives it the same formatting as in the logged
    // message. Searching backwards from position 0 can match only at the start, so this is a test
    // for a prefix.
    EXPECT_EQ(lines[0].rfind(prefix + (Velmo::Core::Exception() << folder / "c-type.sbe").getMessage() + ":", 0), 0u)
        << lines[0];
    // The reader's own words, never the libraries' texts.
    EXPECT_NE(lines[0].find(":Invalid property value `Uuid` at uuid: must be text, not a number"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(prefix + (Velmo::Core::Exception() << folder / "k-syntax.sbe").getMessage() + ":", 0), 0u)
        << lines[1];
    EXPECT_NE(lines[1].find(":JSON syntax error at line 1, column 49: the document ends too early"), std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2], prefix + (Velmo::Core::Exception() << folder / "m-damaged.sbe").getMessage() + ":Invalid " +
                            (Velmo::Core::Exception() << folder / "m-damaged.sbe").getMessage() +
                            " file: a ZIP archive without its end record (cut short?)");

    manager.removeListener(&listener);
}

// The default kit gets the first place by its file name alone; the remaining kits keep the usual
// name order behind it.
TEST(SampleBankManager, TheDefaultKitLoadsFirstWhateverTheOthersAreCalled)
{
    TemporaryFolder folder;
    for (const std::string name : {"0 Early", "! Bang", "Z Late", "Ruvavirore Essentials 2"})
        writeKit(folder / (name + ".sbe"), kitOf(namedKit(name)));
    writeKit(folder / Velmo::Plugin::Constants::DEFAULT_KIT_FILE_NAME, kitOf(namedKit("Default")));

    SampleBankManager manager;
    const auto loaded = manager.scanBankFolder(folder.path());

    ASSERT_EQ(loaded.size(), 5u);
    std::vector<std::string> names;
    for (const auto index : loaded)
        names.push_back(manager.getSampleBank(index)->getName());
    // After the default kit the order is by character code: '!' comes before '0', which comes
    // before 'R' and 'Z'.
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "! Bang", "0 Early", "Ruvavirore Essentials 2", "Z Late"}));
}

TEST(SampleBankManager, LoadingUnderAnUsedIndexReplacesTheBankAndTellsEveryListener)
{
    TemporaryFolder folder;
    writeKit(folder / "one.sbe", kitOf(namedKit("One")));
    writeKit(folder / "two.sbe", kitOf(namedKit("Two")));

    SampleBankManager manager;
    RecordingListener first;
    RecordingListener second;
    manager.addListener(&first);
    manager.addListener(&second);
    // A second registration of the same listener is kept, so each load tells it twice: two loads
    // give four entries, against two for the other listener.
    manager.addListener(&first);

    const auto index = manager.allocateBankIndex();
    manager.loadSampleBank(index, folder / "one.sbe");
    // Taken before the second load, so that the check below can tell the replaced bank from the
    // one now stored under the index.
    const auto old = manager.getSampleBank(index);
    manager.loadSampleBank(index, folder / "two.sbe");

    EXPECT_EQ(manager.getSampleBank(index)->getName(), "Two");
    EXPECT_EQ(old->getName(), "One"); // whoever still holds the old bank keeps it
    EXPECT_EQ(first.loads, (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(second.loads, (std::vector<std::int32_t>{0, 0}));

    // Removing a listener added twice removes one registration.
    manager.removeListener(&first);
    manager.removeListener(&second);
    manager.loadSampleBank(index, folder / "one.sbe");
    // One registration is left after the removal, so the third load adds a single entry to the
    // four from before.
    EXPECT_EQ(first.loads.size(), 5u);
    EXPECT_EQ(second.loads.size(), 2u);
    manager.removeListener(&first);
}

// Covers a file that is missing and a kit whose content is refused. Both must throw before the
// bank is stored and before listeners are told.
TEST(SampleBankManager, AFailedLoadLeavesTheManagerAsItWas)
{
    TemporaryFolder folder;
    SampleBankManager manager;
    RecordingListener listener;
    manager.addListener(&listener);

    EXPECT_EQ(coreMessageOf([&] { manager.loadSampleBank(3, folder / "absent.sbe"); }),
              "File " + (Velmo::Core::Exception() << folder / "absent.sbe").getMessage() + " does not exist");

    auto badFormat = factoryDocument(14);
    // Apart from this value the document is like the ones that load elsewhere in these tests, so
    // the refusal can only come from the format.
    badFormat["format"] = "6A45FC85-302A-4016-86E5-FAEF19003A0D";
    writeKit(folder / "format.sbe", kitOf(badFormat));
    EXPECT_EQ(coreMessageOf([&] { manager.loadSampleBank(3, folder / "format.sbe"); }), "Invalid sample bank format");

    EXPECT_EQ(manager.getSampleBank(3), nullptr);
    EXPECT_TRUE(listener.loads.empty());
    manager.removeListener(&listener);
}

// Builds a bank straight from a document in memory, without a file on disk and without an index.
TEST(SampleBankManager, BuildsOneSamplePerIdAndTheFirstDuplicateWins)
{
    auto document = userDocument(4);
    document["key"] = {{"root", "D"}, {"scale", "minor"}};
    // The ids now run 1, 2, 2, 4. Samples are keyed by id, so three remain, and id 2 keeps the
    // name of the entry that came first.
    document["samples"][2]["id"] = 2;
    document["samples"][2]["name"] = "Second with id 2";
    document["samples"][3]["bpm"] = 90.5;

    SampleBankManager manager;
    const auto reader = std::make_shared<Velmo::Core::Sampler::SampleBankFileReader>(document.dump(), "user.json");
    const auto bank = manager.createSampleBank(reader->read(), reader);

    EXPECT_EQ(bank->getUuid(), k_userUuid);
    EXPECT_EQ(bank->getFormat(), 3);
    EXPECT_EQ(bank->getName(), "User Sample Bank");
    ASSERT_TRUE(bank->getKey().has_value());
    EXPECT_EQ(bank->getKey()->Root, "D");

    const auto& samples = bank->getSamples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples.at(2)->getEntry().Name, "Sample 2");
    EXPECT_EQ(samples.at(4)->getInfo().bpm, 90.5);
    ASSERT_TRUE(samples.at(1)->getInfo().key.has_value());
    EXPECT_FALSE(samples.at(1)->getInfo().key->isMajor());

    // Creating a bank does not register it: the manager still has nothing under index 0.
    EXPECT_EQ(manager.getSampleBank(0), nullptr);
}

// Every damaged copy of a kit either loads or is refused with one logged line; none may crash.
TEST(SampleBankManager, TruncatedAndBitFlippedKitsNeverTakeTheProgramDown)
{
    TemporaryFolder source;
    auto document = factoryDocument(14);
    document["samples"][0]["bpm"] = 120;
    document["samples"][1]["key"] = {{"root", "FSharp"}, {"scale", "minor"}};

    writeKit(source / "ciphered.sbe", kitOf(document), true, 6);
    writeKit(source / "plain.sbe", kitOf(document), false, 0);
    const std::vector<std::vector<std::uint8_t>> originals = {readFile(source / "ciphered.sbe"),
                                                              readFile(source / "plain.sbe")};

    TemporaryFolder damaged;
    // The fixed seed repeats the same damage on each run with the same standard library, so a
    // failing file can be produced again.
    std::mt19937 random(20261215);
    // Makes the file names unique and ends as the number of files written: two originals with 75
    // cuts and 75 flipped copies each, 300 in all.
    int numFiles = 0;
    for (const auto& original : originals)
    {
        // Both bounds are inclusive. As a position this stays inside the file, and as a length it
        // drops at least the last byte.
        std::uniform_int_distribution<std::size_t> anywhere(0, original.size() - 1);
        for (int copy = 0; copy < 75; ++copy)
        {
            // The first ten copies are 0 to 9 bytes long, which covers the empty file and a header
            // cut short; the others end anywhere.
            const auto cut = copy < 10 ? static_cast<std::size_t>(copy) : anywhere(random);
            writeFile(damaged / ("cut-" + std::to_string(numFiles++) + ".sbe"),
                      std::vector<std::uint8_t>(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut)));
        }
        for (int copy = 0; copy < 75; ++copy)
        {
            auto flipped = original;
            // One to four bits per copy. Two flips may hit the same bit and cancel out, so an
            // undamaged copy is possible, and the test accepts files that load.
            const int flips = 1 + copy % 4;
            for (int f = 0; f < flips; ++f)
            {
                // Half of the flips land in the last 200 bytes, where the archive's directory is.
                const auto position = copy % 2 == 0 ? anywhere(random) : original.size() - 1 - anywhere(random) % 200;
                flipped[position] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            }
            writeFile(damaged / ("flip-" + std::to_string(numFiles++) + ".sbe"), flipped);
        }
    }

    // The log outlives the manager: the samples' loaders write to it from their own threads.
    CapturedLog log;
    SampleBankManager manager;
    const auto loaded = manager.scanBankFolder(damaged.path());
    // Waits for the audio of each loaded sample, so that the lines their loaders write are in the
    // log before it is copied below.
    for (const auto index : loaded)
        for (const auto& [id, sample] : manager.getSampleBank(index)->getSamples())
            if (sample->hasOriginalData())
                sample->getOriginalData()->wait();

    const std::string scanPrefix = "Failed to load sample bank file ";
    const auto lines = log.lines();
    const auto scanLines = std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return line.rfind(scanPrefix, 0) == 0; });
    // Each file must be counted exactly once, either as a loaded bank or as one failure line from
    // the scan.
    EXPECT_EQ(static_cast<int>(loaded.size()) + static_cast<int>(scanLines), numFiles) << log.text();
    EXPECT_EQ(manager.allocateBankIndex(), numFiles);

    // Whatever opens serves each sample's audio or refuses it with a core exception.
    int openedEntries = 0;
    for (const auto& file : std::filesystem::directory_iterator(damaged.path()))
    {
        // Declared outside the try block so that the reader and its result are still there when
        // the audio entries are opened.
        std::optional<Velmo::Core::Sampler::SampleBankFileReader> reader;
        std::optional<Velmo::Core::Sampler::BankInfo> info;
        try
        {
            reader.emplace(file.path());
            info = reader->read();
        }
        catch (const Velmo::Core::Exception&)
        {
            continue;
        }
        catch (const std::exception&)
        {
            continue;
        }
        for (const auto& sample : info->Samples)
        {
            try
            {
                // Only a core exception is accepted here; another type would leave the loop and
                // fail the test.
                reader->openEntry(sample.Audio);
                ++openedEntries;
            }
            catch (const Velmo::Core::Exception&)
            {
            }
        }
    }
    std::cout << loaded.size() << " of " << numFiles << " damaged kits loaded, " << openedEntries
              << " audio entries read\n";
    // A kit that loads with damaged audio names each silent sample instead.
    for (const auto& line : lines)
        EXPECT_TRUE(line.rfind(scanPrefix, 0) == 0 || line.find(" stays silent: ") != std::string::npos) << line;
}
