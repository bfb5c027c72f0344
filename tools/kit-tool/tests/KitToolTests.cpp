// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankFixtures.h"

#include "Core/Sampler/SampleBankFileReader.h"
#include "KitTool/Kit.h"

#include <gtest/gtest.h>

using namespace Velmo::Testing;
using namespace Velmo::KitTool;

namespace
{
// A bank folder: the document and a WAV for each of its samples.
void writeBankFolder(const std::filesystem::path& folder, const nlohmann::json& document)
{
    // The audio paths come from the document itself, so files and document cannot drift apart.
    // Samples that share a path write the same file twice with the same bytes.
    std::filesystem::create_directories(folder);
    writeFile(folder / "SampleBank.json", document.dump(2));
    for (const auto& sample : document["samples"])
    {
        const auto path = folder / sample["audio"].get<std::string>();
        // An audio name may hold a subfolder, as toms/low.wav does, and that folder must exist
        // before the WAV is written.
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, makeWav(441, 48000.0, 2));
    }
}
} // namespace

TEST(KitTool, PacksAFolderThatTheProgramReadsAndTheCheckPasses)
{
    TemporaryFolder folder;
    auto document = factoryDocument(14);
    document["samples"][3]["audio"] = "toms/low.wav";
    document["samples"][4]["audio"] = "toms/low.wav"; // shared audio is packed once
    writeBankFolder(folder / "bank", document);
    writeFile(folder / "bank" / "notes.txt", std::string("not packed"));

    // Both passes pack to the same kit.sbe, so the second one also replaces an existing kit.
    for (const bool ciphered : {true, false})
    {
        SCOPED_TRACE(ciphered);
        PackOptions options;
        options.Ciphered = ciphered;
        packFolder(folder / "bank", folder / "kit.sbe", options);

        const auto listing = listKit(folder / "kit.sbe");
        EXPECT_EQ(listing.Ciphered, ciphered);
        // Fourteen samples with one shared file give 13 audio entries, and the document makes 14;
        // notes.txt is named by no sample. The assert stops the test here on a mismatch, because
        // the lines below index the list.
        ASSERT_EQ(listing.Entries.size(), 14u);
        EXPECT_EQ(listing.Entries[0].Name, "SampleBank.json");
        // Entry 0 is the document and samples 0 to 2 take entries 1 to 3, so the audio of sample 3
        // is entry 4. Sample 4 adds no entry.
        EXPECT_EQ(listing.Entries[4].Name, "toms/low.wav");
        EXPECT_EQ(listing.Entries[4].Size, static_cast<std::int64_t>(makeWav(441, 48000.0, 2).size()));

        const auto check = checkKit(folder / "kit.sbe");
        EXPECT_TRUE(check.passed()) << (check.Problems.empty() ? "" : check.Problems.front());
        EXPECT_EQ(check.BankName, "Test Kit");
        EXPECT_EQ(check.NumSamples, 14);

        Velmo::Core::Sampler::SampleBankFileReader reader(folder / "kit.sbe");
        EXPECT_EQ(reader.openEntry("toms/low.wav"), makeWav(441, 48000.0, 2));
    }
}

// Packs without options, so the defaults apply, and expects a YAML document with one sample to
// pass the same check as a JSON one.
TEST(KitTool, PacksYamlDocuments)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "bank");
    writeFile(folder / "bank" / "SampleBank.yaml", std::string(R"(uuid: 0b7d54a2-1c3e-4f58-9a6b-7c8d9e0f1a2b
format: 750fd217-520b-446e-a92c-5ecdf9d17f14
name: Yaml Kit
samples:
  - {id: 1, name: Kick, audio: kick.wav, bpm: 100}
)"));
    writeFile(folder / "bank" / "kick.wav", makeWav());

    packFolder(folder / "bank", folder / "kit.sbe");
    const auto check = checkKit(folder / "kit.sbe");
    EXPECT_TRUE(check.passed());
    EXPECT_EQ(check.BankName, "Yaml Kit");
}

// The four cases share one kit path, so the last expectation covers them all: a refusal must not
// leave a kit behind.
TEST(KitTool, RefusesFoldersTheProgramWouldNotLoad)
{
    TemporaryFolder folder;
    const auto kit = folder / "kit.sbe";

    std::filesystem::create_directories(folder / "empty");
    EXPECT_NE(coreMessageOf([&] { packFolder(folder / "empty", kit); }).find("No SampleBank.json"), std::string::npos);

    writeBankFolder(folder / "invalid", factoryDocument(3));
    EXPECT_EQ(coreMessageOf([&] { packFolder(folder / "invalid", kit); }),
              "JSON is invalid: samples: must list at least 14 entries");

    writeBankFolder(folder / "missing", factoryDocument(14));
    // The file is removed only after the folder is complete, so the document still names it.
    std::filesystem::remove(folder / "missing" / "sample_9.wav");
    EXPECT_NE(coreMessageOf([&] { packFolder(folder / "missing", kit); })
                  .find("Audio file sample_9.wav of sample 9 is missing"),
              std::string::npos);

    // The bank sits one level deeper, so ../outside.wav becomes escaping/outside.wav, still within
    // the temporary folder. writeBankFolder does create that file, so the refusal comes from its
    // place and not from its absence.
    auto escaping = factoryDocument(14);
    escaping["samples"][0]["audio"] = "../outside.wav";
    writeBankFolder(folder / "escaping" / "bank", escaping);
    EXPECT_NE(coreMessageOf([&] { packFolder(folder / "escaping" / "bank", kit); }).find("lies outside"),
              std::string::npos);

    EXPECT_FALSE(std::filesystem::exists(kit));
}

TEST(KitTool, CheckNamesEveryBadSample)
{
    TemporaryFolder folder;
    auto content = kitOf(factoryDocument(14));
    // The audio is added by hand instead: sample 5 gets no entry, sample 7 gets 100 equal bytes
    // that are no audio, and the other twelve get a proper WAV.
    content.WithAudio = false;
    for (int id = 1; id <= 14; ++id)
        if (id != 5)
            content.ExtraEntries.push_back(
                {"sample_" + std::to_string(id) + ".wav", id == 7 ? std::vector<std::uint8_t>(100, 0x41) : makeWav()});
    writeKit(folder / "kit.sbe", content);

    const auto check = checkKit(folder / "kit.sbe");
    ASSERT_EQ(check.Problems.size(), 2u);
    EXPECT_EQ(check.Problems[0], "Sample 5 (sample_5.wav): Entry sample_5.wav not found");
    EXPECT_EQ(check.Problems[1], "Sample 7 (sample_7.wav): it is not audio of a format the instrument reads (WAV, "
                                 "AIFF, FLAC, Ogg Vorbis or Windows Media)");

    // A container that cannot be read at all is reported as one problem; checkKit does not throw.
    writeFile(folder / "broken.sbe", std::string("garbage"));
    const auto broken = checkKit(folder / "broken.sbe");
    ASSERT_EQ(broken.Problems.size(), 1u);
    EXPECT_NE(broken.Problems[0].find("Invalid"), std::string::npos);
}
