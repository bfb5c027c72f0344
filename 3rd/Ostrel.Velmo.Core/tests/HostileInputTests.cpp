// SPDX-License-Identifier: GPL-3.0-or-later
// Every hostile bank document, kit archive and audio file of the shared table, through every door
// of the engine it can come in by: the bank reader (text, a ".json" bank, a kit, plain and
// ciphered), the bank manager and its folder scan, and the decoder. Each ends in one refusal in the
// reader's words, within a bound, and leaves the engine able to load the next good kit.
//
// The tests named HostileInputHugeClaims take only the cases that claim far more memory than they
// hold; a second run of them happens under a limit of the address space.

#include "BankFixtures.h"
#include "HostileFiles.h"

#include "Core/Cipher/KitFile.h"
#include "Core/Exception.h"
#include "Core/Sample/Sample.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Core/Sampler/SampleBankManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

using namespace Velmo::Testing;
namespace Hostile = Velmo::Testing::Hostile;
using Velmo::Core::Sampler::SampleBankFileReader;
using Velmo::Core::Sampler::SampleBankManager;

namespace
{
// Runs the shared cases against reader, manager and decoder, and looks for each case's expected
// words in the message that comes back. The helpers write a case to a temporary folder, send it
// through one entrance and return the refusal as text. A bad bank or kit has to be refused
// outright, while a kit whose audio alone is bad has to load and log its silent samples. Those
// lines come from background loaders, so the tests wait for the loaders before they read the log.
const std::string k_scanPrefix = "Failed to load sample bank file ";

// Borrows the exception's own path formatting, so that expected lines quote and escape a path just
// as the messages do.
std::string quoted(const std::filesystem::path& path)
{
    return (Velmo::Core::Exception() << path).getMessage();
}

// The refusal of reading the bank at path whole, "" when it reads.
std::string refusalOfReading(const std::filesystem::path& path)
{
    return coreMessageOf([&] { SampleBankFileReader(path).read(); });
}

// Makes a new manager for each call, so that one refused bank cannot influence the next result.
std::string refusalOfLoading(const std::filesystem::path& path)
{
    SampleBankManager manager;
    return coreMessageOf([&] { manager.loadSampleBank(manager.allocateBankIndex(), path); });
}

// Enciphers the archive with the default kit settings and copies the bytes out, because the block
// that owns them ends with this function.
std::vector<std::uint8_t> ciphered(const Hostile::Bytes& archive)
{
    const juce::MemoryBlock plain(archive.data(), archive.size());
    const auto block = Velmo::Core::Cipher::encipherKitArchive(plain, {});
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    return {bytes, bytes + block.getSize()};
}

// Loads a good kit with the manager: whatever came before left it usable.
void expectAGoodKitLoads(SampleBankManager& manager, const TemporaryFolder& folder)
{
    // Written only now, so a scan the caller has already made did not meet this file.
    writeKit(folder / "good.sbe", kitOf(factoryDocument(14)));
    const auto index = manager.allocateBankIndex();
    manager.loadSampleBank(index, folder / "good.sbe");
    // Guards the dereference below. In a helper a failed ASSERT returns from the helper only, and
    // the calling test goes on.
    ASSERT_NE(manager.getSampleBank(index), nullptr);
    EXPECT_EQ(manager.getSampleBank(index)->getSamples().size(), 14u);
}

// Blocks until each sample with original data has finished loading. The reasons for silence are
// logged by those loaders, so the log is complete only after this call. The index must hold a
// loaded bank, which the caller asserts first.
void waitForLoaders(SampleBankManager& manager, std::int32_t index)
{
    for (const auto& [id, sample] : manager.getSampleBank(index)->getSamples())
        if (sample->hasOriginalData())
            sample->getOriginalData()->wait();
}

bool hasHugeClaims(const Hostile::KitCase& kit)
{
    return kit.HugeClaim;
}

// Sends one kit through the reader and then the manager, and wants the same refusal words from
// both. The words may stand anywhere in the message, as each entrance may put its own text around
// them.
void expectKitRefused(const Hostile::KitCase& kit, const TemporaryFolder& folder, bool asCipher)
{
    SCOPED_TRACE(kit.Name + (asCipher ? ", ciphered" : ", plain"));
    const auto path = folder / kit.FileName;
    writeFile(path, asCipher ? ciphered(kit.Kit) : kit.Kit);
    const auto reading = refusalOfReading(path);
    EXPECT_NE(reading.find(kit.Refusal), std::string::npos) << reading;
    const auto loading = refusalOfLoading(path);
    EXPECT_NE(loading.find(kit.Refusal), std::string::npos) << loading;
}
} // namespace

TEST(HostileInput, DocumentTextsAreRefusedInTheReadersWords)
{
    for (const auto& document : Hostile::documentCases())
    {
        // Cases aimed at another entry need a kit around them and cannot be given as the text of a
        // bank.
        if (document.EntryName != "SampleBank.json")
            continue;
        SCOPED_TRACE(document.Name);
        const auto refusal = coreMessageOf([&] { SampleBankFileReader(document.Text, "hostile.json").read(); });
        // A case may expect other words when it comes in as text; without them the general refusal
        // holds.
        const auto& expected = document.TextRefusal.empty() ? document.Refusal : document.TextRefusal;
        EXPECT_NE(refusal.find(expected), std::string::npos) << refusal;
    }
}

TEST(HostileInput, JsonBanksAreRefusedByTheReaderAndTheManager)
{
    TemporaryFolder folder;
    // Good audio beside the bank, so that a missing a.wav cannot be the thing refused.
    writeFile(folder / "a.wav", Hostile::goodWav());
    for (const auto& document : Hostile::documentCases())
    {
        if (document.EntryName != "SampleBank.json" || !document.AlsoAsJsonFile)
            continue;
        SCOPED_TRACE(document.Name);
        const auto path = folder / "bank.json";
        writeFile(path, document.Text);
        const auto reading = refusalOfReading(path);
        EXPECT_NE(reading.find(document.Refusal), std::string::npos) << reading;
        const auto loading = refusalOfLoading(path);
        EXPECT_NE(loading.find(document.Refusal), std::string::npos) << loading;
    }
}

TEST(HostileInput, KitsAreRefusedByTheReaderAndTheManager)
{
    TemporaryFolder folder;
    for (const auto& kit : Hostile::kitCases())
        if (!hasHugeClaims(kit))
            for (const bool asCipher : {false, true})
                expectKitRefused(kit, folder, asCipher);
}

// Takes exactly the kits the test above skips, so each case of the table runs in one of the two.
TEST(HostileInputHugeClaims, KitsClaimingHugeEntriesAreRefusedBeforeAnythingIsInflated)
{
    TemporaryFolder folder;
    for (const auto& kit : Hostile::kitCases())
        if (hasHugeClaims(kit))
            for (const bool asCipher : {false, true})
                expectKitRefused(kit, folder, asCipher);
}

// The scan leaves out each hostile kit, names it in one line, and loads the good ones around them.
TEST(HostileInput, TheFolderScanLeavesOutEachHostileKitAndNamesIt)
{
    TemporaryFolder folder;
    std::vector<std::pair<std::filesystem::path, std::string>> hostile;
    // Starting at 10 keeps the numbers two digits wide for up to 90 kits, so that order by name
    // equals order of writing. Counting from 1, "k10" would sort before "k2", and the log lines,
    // matched by position below, would no longer line up.
    int number = 10;
    for (const auto& kit : Hostile::kitCases())
    {
        // The count of log lines below takes one for each file written here, so cases with another
        // extension stay out.
        if (std::filesystem::path(kit.FileName).extension() != ".sbe")
            continue;
        const auto path = folder / ("k" + std::to_string(number++) + "-" + kit.FileName);
        writeFile(path, kit.Kit);
        hostile.emplace_back(path, kit.Refusal);
    }
    // "a-" sorts before the "k" names and "z-" after them, which puts a good kit at each end of
    // the scan.
    writeKit(folder / "a-good.sbe", kitOf(factoryDocument(14)));
    writeKit(folder / "z-good.sbe", kitOf(factoryDocument(14)));

    CapturedLog log;
    SampleBankManager manager;
    const auto loaded = manager.scanBankFolder(folder.path());
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.front(), 0);
    // Refused kits use up an index too: with 5 hostile kits, a-good takes 0, the hostile ones 1 to
    // 5 and z-good 6.
    EXPECT_EQ(loaded.back(), static_cast<std::int32_t>(hostile.size()) + 1);

    const auto lines = log.lines();
    // Together with the checks by position, equal counts mean one line for each hostile kit and
    // none for the good ones.
    ASSERT_EQ(lines.size(), hostile.size()) << log.text();
    for (std::size_t i = 0; i < hostile.size(); ++i)
    {
        const auto& [path, refusal] = hostile[i];
        // rfind from position 0 can only match at the start, so this tests for a prefix.
        EXPECT_EQ(lines[i].rfind(k_scanPrefix + quoted(path) + ":", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(refusal), std::string::npos) << lines[i];
    }
    expectAGoodKitLoads(manager, folder);
}

namespace
{
// Loads a kit whose bank is good but whose audio is not. The load itself must succeed; the trouble
// shows only as samples without info and as log lines, both looked at after the loaders are done.
void expectSilentKit(const Hostile::SilentKitCase& kit)
{
    SCOPED_TRACE(kit.Name);
    TemporaryFolder folder;
    const auto path = folder / "silent.sbe";
    writeFile(path, kit.Kit);

    // Declared before the manager: locals are destroyed in reverse order, so the capture outlives
    // it.
    CapturedLog log;
    SampleBankManager manager;
    const auto index = manager.allocateBankIndex();
    manager.loadSampleBank(index, path);
    ASSERT_NE(manager.getSampleBank(index), nullptr);
    waitForLoaders(manager, index);
    for (const auto& [id, sample] : manager.getSampleBank(index)->getSamples())
        EXPECT_FALSE(sample->getOriginalData()->getInfo().has_value()) << id;

    // One line a sample: which sample, which audio, which bank, and why.
    const auto lines = log.lines();
    // All 14 samples name the same a.wav, and each still gets a line of its own.
    ASSERT_EQ(lines.size(), 14u) << log.text();
    for (int id = 1; id <= 14; ++id)
    {
        // The space after the number keeps sample 1 from matching the line of sample 10.
        const std::string start = "Sample " + std::to_string(id) + " \"Sample " + std::to_string(id) +
                                  "\" (audio \"a.wav\") of bank " + quoted(path) + " stays silent: ";
        // Searched for rather than taken by position, since background loaders may finish in any
        // order.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& each) { return each.rfind(start, 0) == 0; });
        ASSERT_NE(line, lines.end()) << start << "\n" << log.text();
        EXPECT_NE(line->find(kit.Reason), std::string::npos) << *line;
    }
    expectAGoodKitLoads(manager, folder);
}
} // namespace

TEST(HostileInput, AKitWithHostileAudioLoadsAndNamesEachSilentSample)
{
    for (const auto& kit : Hostile::silentKitCases())
        if (!kit.HugeClaim)
            expectSilentKit(kit);
}

TEST(HostileInputHugeClaims, AKitWithAudioClaimingHugeSizesLoadsAndNamesEachSilentSample)
{
    for (const auto& kit : Hostile::silentKitCases())
        if (kit.HugeClaim)
            expectSilentKit(kit);
}

namespace
{
// Gives the same bytes to two entrances that refuse differently: the decoder throws with a reason,
// while the duration check just answers false.
void expectAudioRefused(const Hostile::AudioCase& audio)
{
    SCOPED_TRACE(audio.Name);
    const auto refusal =
        coreMessageOf([&] { Velmo::Core::Sample::decodeAudio(audio.Audio.data(), audio.Audio.size(), 120.0, 0.0f); });
    EXPECT_NE(refusal.find(audio.Refusal), std::string::npos) << refusal;

    // A file chosen as a sample is looked at before it is copied.
    TemporaryFolder folder;
    const auto path = folder / "chosen.wav";
    writeFile(path, audio.Audio);
    EXPECT_FALSE(Velmo::Core::Sample::isAudioFileWithinDuration(juce::File(path.string()), 30.0f));
}
} // namespace

TEST(HostileInput, TheDecoderRefusesHostileAudioInItsOwnWords)
{
    for (const auto& audio : Hostile::audioCases())
        if (!audio.HugeClaim)
            expectAudioRefused(audio);
}

TEST(HostileInputHugeClaims, TheDecoderRefusesAudioClaimingHugeSizes)
{
    for (const auto& audio : Hostile::audioCases())
        if (audio.HugeClaim)
            expectAudioRefused(audio);
}

TEST(HostileInput, AudioBesideAJsonBankIsHeldToTheBankFolderAndTheSizeLimit)
{
    TemporaryFolder outside;
    writeFile(outside / "secret.wav", Hostile::goodWav());
    TemporaryFolder folder;
    // The name lies inside the bank folder and only the target lies outside, so judging by the
    // name alone would let it through.
    std::filesystem::create_symlink(outside / "secret.wav", folder / "a.wav");
    // A sparse file: a size beyond the limit costs no disk.
    {
        std::ofstream big(folder / "big.wav", std::ios::binary);
        // One byte written at offset 65 * 2^20 - 1 makes the file 68157440 bytes long, the number
        // the message below has to name.
        big.seekp((std::int64_t{65} << 20) - 1);
        big.put('\0');
    }
    auto document = nlohmann::json::parse(Hostile::factoryDocumentText(14));
    document["samples"][1]["audio"] = "big.wav";
    writeFile(folder / "bank.json", document.dump());

    // Being optional, the reader can be built inside the lambda, where a throwing constructor is
    // caught, and still be used afterwards.
    std::optional<SampleBankFileReader> reader;
    // Reading the document succeeds: the link and the size are refused only when an entry is
    // opened.
    ASSERT_EQ(coreMessageOf([&] { reader.emplace(folder / "bank.json").read(); }), "");
    const auto linked = coreMessageOf([&] { reader->openEntry("a.wav"); });
    EXPECT_NE(linked.find("Audio file a.wav lies outside the bank folder (a link to "), std::string::npos) << linked;
    const auto big = coreMessageOf([&] { reader->openEntry("big.wav"); });
    EXPECT_NE(big.find("68157440 bytes"), std::string::npos) << big;

    // The same link inside the folder is fine.
    std::filesystem::remove(folder / "a.wav");
    writeFile(folder / "real.wav", Hostile::goodWav());
    std::filesystem::create_symlink(folder / "real.wav", folder / "a.wav");
    // The same reader now accepts the name it refused before, so the link is judged anew at each
    // opening.
    EXPECT_EQ(coreMessageOf([&] { EXPECT_EQ(reader->openEntry("a.wav"), Hostile::goodWav()); }), "");
}
