// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankFixtures.h"

#include "Core/Sampler/SampleBankFileReader.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Velmo::Testing;
using Velmo::Core::quotedPath;
using Velmo::Core::Sampler::SampleBankFileReader;
using json = nlohmann::json;

namespace
{
// The last line leaves the sample's mapping open, so a test can append another four-space-indented
// member to it. The tempo is in hexadecimal: 0x78 is 7 * 16 + 8 = 120.
const char* const k_yamlDocument = R"(uuid: 0b7d54a2-1c3e-4f58-9a6b-7c8d9e0f1a2b
format: 6a45fc85-302a-4016-86e5-faef19003a0d
name: From YAML
samples:
  - id: 1
    name: Kick
    audio: sample_1.wav
    bpm: 0x78
)";

// Rewrites a plain ZIP's central-directory sizes of its first entry.
void patchFirstEntrySizes(const std::filesystem::path& path, std::uint32_t size)
{
    auto bytes = readFile(path);
    // A central-directory record starts with the bytes 50 4b 01 02 and has a fixed part of 46
    // bytes. Adding 46 to i, rather than subtracting it from the size, keeps the bound from
    // wrapping on a shorter file.
    for (std::size_t i = 0; i + 46 <= bytes.size(); ++i)
        if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x01 && bytes[i + 3] == 0x02)
        {
            // Offset 20 holds the compressed size and 24 the uncompressed one, both little-endian:
            // 100000 (0x000186A0) is written as A0 86 01 00. Both get the same value, as a stored
            // entry has them equal.
            for (const std::size_t offset : {20u, 24u})
                for (std::size_t b = 0; b < 4; ++b)
                    bytes[i + offset + b] = static_cast<std::uint8_t>(size >> (8 * b));
            // Stopping at the first record leaves the other entries' sizes true, and the entry's
            // local header is not touched either.
            writeFile(path, bytes);
            return;
        }
    // FAIL() returns from this helper only; the calling test is marked failed but runs on.
    FAIL() << "no central directory";
}
} // namespace

TEST(SampleBankFileReader, KitDocumentsAreReadFromJsonFirstThenYaml)
{
    TemporaryFolder folder;

    // The kit's own document is valid JSON and the YAML one comes as an extra entry, so the name
    // that is read tells which of the two won.
    auto both = kitOf(factoryDocument(14));
    both.ExtraEntries.push_back(
        {"SampleBank.yaml", std::vector<std::uint8_t>(k_yamlDocument, k_yamlDocument + std::strlen(k_yamlDocument))});
    writeKit(folder / "both.sbe", both);
    EXPECT_EQ(SampleBankFileReader(folder / "both.sbe").read().Name, "Test Kit");

    // One sample would fail every schema: YAML documents are converted, not validated.
    KitContent yaml;
    yaml.DocumentName = "SampleBank.yaml";
    yaml.DocumentText = k_yamlDocument;
    yaml.ExtraEntries.push_back({"sample_1.wav", makeWav()});
    writeKit(folder / "yaml.sbe", yaml);
    SampleBankFileReader reader(folder / "yaml.sbe");
    const auto info = reader.read();
    EXPECT_EQ(info.Name, "From YAML");
    ASSERT_EQ(info.Samples.size(), 1u);
    // The hexadecimal scalar has to arrive as the number 120, not as text or zero.
    EXPECT_EQ(info.Samples[0].Bpm, 120.0);
    EXPECT_EQ(reader.openEntry("sample_1.wav"), makeWav());

    KitContent neither;
    // The content is a valid bank of 14 samples, so only the entry's name can cause the refusal:
    // documents are looked up by name, not recognised by content.
    neither.DocumentName = "Other.json";
    neither.DocumentText = factoryDocument(14).dump();
    writeKit(folder / "neither.sbe", neither);
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(folder / "neither.sbe"); }),
              "Invalid " + quotedPath(folder / "neither.sbe") +
                  " file: the archive holds no SampleBank.json or SampleBank.yaml at its top");

    KitContent broken = yaml;
    // A flow sequence that never closes is a syntax error in YAML itself.
    broken.DocumentText = "name: [unclosed";
    writeKit(folder / "broken.sbe", broken);
    const auto message = coreMessageOf([&] { SampleBankFileReader(folder / "broken.sbe"); });
    // rfind with position 0 matches at the very start or not at all, which makes it a prefix test.
    // The rest of the message is left open, and is printed on failure.
    EXPECT_EQ(message.rfind("Failed to parse " + quotedPath(folder / "broken.sbe") + " YAML file: ", 0), 0u) << message;

    // Aliases can make a few bytes stand for a cyclic or an exponentially large tree.
    const char* const aliasBombs[] = {
        "samples: &loop\n  - *loop\n",
        "a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
        "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
        "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
        "g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]\nh: &h [*g, *g, *g, *g, *g, *g, *g, *g, *g, *g]\n",
    };
    // The first text is a sequence that contains itself. In the second, a holds 10 scalars and
    // each of the seven levels after it repeats the one before ten times, so h would expand to
    // 10^8 scalars. Both have to end in the ordinary parse error rather than in endless recursion
    // or exhausted memory.
    for (const char* bomb : aliasBombs)
    {
        SCOPED_TRACE(bomb);
        KitContent aliased = yaml;
        aliased.DocumentText = bomb;
        writeKit(folder / "aliased.sbe", aliased);
        const auto refused = coreMessageOf([&] { SampleBankFileReader(folder / "aliased.sbe"); });
        EXPECT_EQ(refused.rfind("Failed to parse " + quotedPath(folder / "aliased.sbe") + " YAML file: ", 0), 0u)
            << refused;
    }
}

TEST(SampleBankFileReader, YamlGainsWrittenAsBooleansReadAsZeroOrOne)
{
    TemporaryFolder folder;
    // The spellings differ in case and word on purpose, and 0.5 checks that a plain number still
    // passes through unchanged.
    const std::pair<const char*, float> cases[] = {{"on", 1.0f},   {"Off", 0.0f}, {"yes", 1.0f},
                                                   {"true", 1.0f}, {"no", 0.0f},  {"0.5", 0.5f}};
    for (const auto& [text, gain] : cases)
    {
        SCOPED_TRACE(text);
        KitContent yaml;
        yaml.DocumentName = "SampleBank.yaml";
        // The document ends with a newline inside the sample's mapping, so this line becomes one
        // more member of that sample. The text is not quoted, since quotes would make it a YAML
        // string.
        yaml.DocumentText = std::string(k_yamlDocument) + "    gain: " + text + "\n";
        yaml.ExtraEntries.push_back({"sample_1.wav", makeWav()});
        writeKit(folder / "gain.sbe", yaml);
        const auto info = SampleBankFileReader(folder / "gain.sbe").read();
        ASSERT_EQ(info.Samples.size(), 1u);
        // 0, 0.5 and 1 are exact in binary, so comparing floats for equality is sound here.
        EXPECT_EQ(info.Samples[0].Gain, gain);
    }
}

TEST(SampleBankFileReader, KitFailures)
{
    TemporaryFolder folder;
    // Each refusal is expected from the constructor alone; no read() is needed to provoke it.
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(folder / "missing.sbe"); }),
              "Failed to load " + quotedPath(folder / "missing.sbe") + ": not a file");

    // A folder exists but is no regular file, and gets the same words as a missing path.
    std::filesystem::create_directory(folder / "folder.sbe");
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(folder / "folder.sbe"); }),
              "Failed to load " + quotedPath(folder / "folder.sbe") + ": not a file");

    writeFile(folder / "text.sbe", std::string("not an archive at all"));
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(folder / "text.sbe"); }),
              "Invalid " + quotedPath(folder / "text.sbe") + " file: not a ZIP archive (nor a ciphered kit)");

    // The archive itself is sound here; only the document breaks a rule, with 3 samples where 14
    // are the minimum. The message then speaks of the JSON and does not name the file.
    auto invalid = kitOf(factoryDocument(3));
    writeKit(folder / "invalid.sbe", invalid);
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(folder / "invalid.sbe"); }),
              "JSON is invalid: samples: must list at least 14 entries");

    // A syntax error is the reader's refusal too, in its own words.
    auto syntax = kitOf(factoryDocument(14));
    // The text has 9 characters, so the error is reported at column 10, just past its end.
    syntax.DocumentText = "{\"uuid\": ";
    writeKit(folder / "syntax.sbe", syntax);
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(folder / "syntax.sbe"); }),
              "JSON syntax error at line 1, column 10: the document ends too early");
}

TEST(SampleBankFileReader, JsonDocumentsAndTheirFailures)
{
    TemporaryFolder folder;
    // A missing .json path is worded differently from a missing .sbe one, which is "not a file".
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(folder / "missing.json"); }),
              "Invalid " + quotedPath(folder / "missing.json") + " file: there is no such file");

    writeFile(folder / "empty.json", std::string());
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(folder / "empty.json"); }), "JSON is empty");

    // The stray brace is the 11th character, and the column counts from 1.
    writeFile(folder / "syntax.json", std::string("{\"uuid\": [}"));
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(folder / "syntax.json"); }),
              "JSON syntax error at line 1, column 11: '}' where a value belongs");

    // Text ends at a terminating zero, as our writer leaves it.
    writeFile(folder / "bank.json", factoryDocument(14).dump() + std::string(1, '\0') + "trailing");
    // Parsing the word after the zero byte would be a syntax error, so a successful read shows
    // that the text was cut there.
    EXPECT_EQ(SampleBankFileReader(folder / "bank.json").read().Samples.size(), 14u);
}

TEST(SampleBankFileReader, DocumentsNestedWithoutBoundAreRefused)
{
    // Unknown sample members pass every schema, however deep they nest.
    auto document = factoryDocument(14);
    // The small nested array serves as a marker: it is dumped as [[1]], which is found and
    // replaced below.
    document["samples"][0]["extra"] = json::array({json::array({1})});
    std::string text = document.dump();
    // The shallow form has to pass first, otherwise the refusal below could be due to the unknown
    // member instead of its depth.
    EXPECT_NO_THROW(SampleBankFileReader(text, "bank.json"));

    // The nesting is spliced in as text, so the test never builds a JSON value 100000 levels deep
    // itself. The 5 below is the length of [[1]].
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    text.replace(text.find("[[1]]"), 5, deep);
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileReader(text, "bank.json"); }),
              "JSON is invalid: nested more than 64 levels deep");
}

TEST(SampleBankFileReader, AFailedParseLeavesNoDocument)
{
    SampleBankFileReader reader(factoryDocument(14).dump(), "bank.json");
    EXPECT_TRUE(reader.getDocument().is_object());
    // The reader already holds a good document when this parse fails, for 2 samples are fewer than
    // 14.
    EXPECT_EQ(coreMessageOf([&] { reader.parse(factoryDocument(2).dump()); }),
              "JSON is invalid: samples: must list at least 14 entries");
    // The earlier document is dropped, not kept: after a failed parse the reader is as good as
    // empty, and openEntry refuses on that ground before looking for a file.
    EXPECT_TRUE(reader.getDocument().is_null());
    EXPECT_EQ(coreMessageOf([&] { reader.openEntry("sample_1.wav"); }), "No bank loaded");
}

TEST(SampleBankFileReader, JsonBanksReadAudioFromTheirOwnFolderOnly)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "bank" / "drums");

    auto document = factoryDocument(14);
    document["samples"][1]["audio"] = "drums/snare.wav";
    writeFile(folder / "bank" / "bank.json", document.dump());
    // Each file is made with a different argument, so the bytes returned tell which one was
    // opened.
    writeFile(folder / "bank" / "sample_1.wav", makeWav(100));
    writeFile(folder / "bank" / "drums" / "snare.wav", makeWav(200));
    writeFile(folder / "secret.wav", makeWav(300));

    SampleBankFileReader reader(folder / "bank" / "bank.json");
    EXPECT_FALSE(reader.isKitFile());
    EXPECT_EQ(reader.openEntry("sample_1.wav"), makeWav(100));
    EXPECT_EQ(reader.openEntry("drums/snare.wav"), makeWav(200));
    // A path may contain ".." as long as it ends up inside the bank folder.
    EXPECT_EQ(reader.openEntry("drums/../sample_1.wav"), makeWav(100));
    // This file was never written, and "drums" below is a folder; both count as not found.
    EXPECT_EQ(coreMessageOf([&] { reader.openEntry("sample_2.wav"); }), "File sample_2.wav not found");
    EXPECT_EQ(coreMessageOf([&] { reader.openEntry("drums"); }), "File drums not found");

    // The three ways out are a parent step, a parent step hidden behind a subfolder, and an
    // absolute path. The target does exist, so the refusal comes from where it lies and not from
    // its absence.
    for (const std::string& escape :
         std::vector<std::string>{"../secret.wav", "drums/../../secret.wav", (folder / "secret.wav").string()})
        EXPECT_EQ(coreMessageOf([&] { reader.openEntry(escape); }),
                  "Audio file " + escape + " lies outside the bank folder");

    // Text documents find audio beside the path they were given; no path, no bank.
    SampleBankFileReader fromText(document.dump(), folder / "bank" / "bank.json");
    EXPECT_EQ(fromText.openEntry("sample_1.wav"), makeWav(100));
    SampleBankFileReader withoutPath(document.dump(), {});
    EXPECT_EQ(coreMessageOf([&] { withoutPath.openEntry("sample_1.wav"); }), "No bank loaded");
    // A path in a folder that does not exist is accepted at construction and matters only once
    // audio is asked for.
    SampleBankFileReader elsewhere(document.dump(), folder / "nowhere" / "bank.json");
    EXPECT_EQ(coreMessageOf([&] { elsewhere.openEntry("sample_1.wav"); }), "File sample_1.wav not found");
}

TEST(SampleBankFileReader, KitEntriesAreFoundByExactName)
{
    TemporaryFolder folder;
    writeKit(folder / "kit.sbe", kitOf(factoryDocument(14)));
    SampleBankFileReader reader(folder / "kit.sbe");

    EXPECT_EQ(reader.openEntry("sample_1.wav"), makeWav(441, 44100.0, 1, 250));
    // Only the case differs from an existing entry, so a lookup that ignores case would fail here.
    EXPECT_EQ(coreMessageOf([&] { reader.openEntry("SAMPLE_1.wav"); }), "Entry SAMPLE_1.wav not found");
    EXPECT_EQ(coreMessageOf([&] { reader.openEntry("missing.wav"); }), "Entry missing.wav not found");
}

TEST(SampleBankFileReader, EntriesThatClaimMoreThanTheArchiveHoldsAreRefused)
{
    TemporaryFolder folder;
    KitContent content = kitOf(factoryDocument(14));
    // Without the kit's own audio the document is the first entry, the one whose sizes get
    // patched.
    content.WithAudio = false;
    content.DocumentName = "SampleBank.json";
    // A stored first entry whose size the central directory overstates.
    content.ExtraEntries.push_back({"sample_1.wav", makeWav()});

    // One claim the archive could hold, one beyond what a document may hold, one beyond what a
    // whole kit may hold.
    const std::pair<std::uint32_t, std::string> claims[] = {
        {100000u, "Entry SampleBank.json is damaged: it holds "},
        {16u << 20, "Entry SampleBank.json declares 16777216 bytes, more than the 1048576 such an entry may hold"},
        {0xFFFFFFF0u, "Invalid " + (Velmo::Core::Exception() << folder / "kit.sbe").getMessage() +
                          " file: the archive's entries declare 4294968266 bytes in all, more than the 536870912 a "
                          "kit may hold"}};
    // 100000 is under both limits, so it fails only when the entry is read. 16 << 20 is 16777216,
    // over the 1048576 for a document but under the kit's 536870912. The last claim, 4294967280,
    // and the 986 bytes of the other entries make 4294968266; a 32-bit sum would wrap to 970 and
    // slip under the limit.
    for (const auto& [claimed, words] : claims)
    {
        SCOPED_TRACE(claimed);
        // The kit is written anew for each claim, because patching changes the file.
        writeKit(folder / "kit.sbe", content, false, 0);
        patchFirstEntrySizes(folder / "kit.sbe", claimed);
        const auto message = coreMessageOf([&] { SampleBankFileReader(folder / "kit.sbe"); });
        EXPECT_EQ(message.rfind(words, 0), 0u) << message;
    }
}

TEST(SampleBankFileReader, ConcurrentEntryReadsOfOneKitGetTheirOwnBytes)
{
    TemporaryFolder folder;
    writeKit(folder / "kit.sbe", kitOf(factoryDocument(14)));
    SampleBankFileReader reader(folder / "kit.sbe");

    // Built before the threads start and only read by them, so it needs no lock. The length
    // argument grows with the id, which makes a mix-up of two entries visible.
    std::vector<std::vector<std::uint8_t>> expected;
    for (int id = 1; id <= 14; ++id)
        expected.push_back(makeWav(441, 44100.0, 1, 200 + 50 * id));

    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    // Every thread shares the one reader but takes t by value, since the loop goes on changing it.
    // Together they make 4 * 20 * 14 = 1120 reads.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 20; ++round)
                    for (int id = 1; id <= 14; ++id)
                    {
                        // Adding t and round makes the threads start on different entries and
                        // shifts the order each round: id 1 in thread 0, round 0 gives 1, which is
                        // sample_2.wav and expected[1].
                        const int which = (id + t + round) % 14;
                        if (reader.openEntry("sample_" + std::to_string(which + 1) + ".wav") !=
                            expected[static_cast<std::size_t>(which)])
                            ++mismatches;
                    }
            });
    // The threads use this function's locals by reference, so they must be joined before the count
    // is checked and the locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}
