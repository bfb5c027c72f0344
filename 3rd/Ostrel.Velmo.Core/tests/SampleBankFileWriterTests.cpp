// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankFixtures.h"

#include "Core/Sampler/SampleBankFileReader.h"
#include "Core/Sampler/SampleBankFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace Velmo::Testing;
using Velmo::Core::Sampler::SampleBankFileWriter;
using Properties = SampleBankFileWriter::Properties;

namespace
{
// Compared byte for byte, so indentation, key order and the fixed uuid and format all count. The
// keys are in alphabetical order at every level.
const std::string k_blankWithKick = R"({
    "format": "43a96709-421e-4d30-9b00-ff6a6e9a2cec",
    "key": {
        "root": "C",
        "scale": "major"
    },
    "name": "User Sample Bank",
    "samples": [
        {
            "audio": "kick.wav",
            "id": 1,
            "name": "kick.wav"
        }
    ],
    "uuid": "e6cc4871-35c2-457d-b030-da50d22c1985"
})";

std::string fileText(const std::filesystem::path& path)
{
    // Building the string from a byte range keeps zero bytes, so the terminator the writer adds
    // stays visible to comparisons.
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The file as the writer leaves it: the text and one terminating zero byte.
std::string written(const std::string& text)
{
    // Adding "\0" as a literal would append nothing, because a C string ends at its first zero.
    return text + std::string(1, '\0');
}

// A file-size limit makes the write itself fail, root or not.
bool saveUnderFileSizeLimit(const std::filesystem::path& path)
{
    // By default this signal ends a process that writes past the limit. Ignored, it lets the write
    // return an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // 64 bytes is less than the bank's text, so the save cannot complete. The limit holds for the
    // whole process, and an unprivileged one cannot raise the hard value again, so this must run
    // in a child process.
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    Properties properties;
    properties.Gain = 3.0f;
    return SampleBankFileWriter(path).addSample(5, "long name.wav", "long name.wav", properties);
}

// Every test gets a fresh fixture and with it a folder of its own, in which no bank exists yet.
class UserBank : public ::testing::Test
{
protected:
    std::filesystem::path userBank() const { return m_folder / "user.json"; }

    // Ids 1 and 3 leave a gap, so tests can tell an id from an array position. Each addition uses
    // a new writer, so the second one has to load what the first saved.
    void addKickAndSnare()
    {
        ASSERT_TRUE(SampleBankFileWriter(userBank()).addSample(1, "kick.wav", "kick.wav", {}));
        Properties properties;
        properties.Bpm = 120.0;
        properties.Percussive = true;
        ASSERT_TRUE(SampleBankFileWriter(userBank()).addSample(3, "snare.wav", "snare.wav", properties));
    }

    TemporaryFolder m_folder;
};
} // namespace

TEST_F(UserBank, TheFirstAdditionWritesTheBlankBankWithOneSample)
{
    ASSERT_FALSE(std::filesystem::exists(userBank()));
    SampleBankFileWriter writer(userBank());
    EXPECT_FALSE(std::filesystem::exists(userBank())); // nothing is written before an edit

    // No kick.wav exists in the folder: neither adding a sample nor reading the bank back needs
    // the audio file.
    EXPECT_TRUE(writer.addSample(1, "kick.wav", "kick.wav", {}));
    EXPECT_EQ(fileText(userBank()), written(k_blankWithKick));

    // And it reads back as a bank.
    const auto info = Velmo::Core::Sampler::SampleBankFileReader(userBank()).read();
    ASSERT_EQ(info.Samples.size(), 1u);
    EXPECT_EQ(info.Samples[0].Audio, "kick.wav");
}

TEST_F(UserBank, PropertiesAreWrittenWithTheirExactValues)
{
    Properties properties;
    // 1.1 has no exact float. The nearest one, widened to double, prints as 1.100000023841858, and
    // that is what the file must hold.
    properties.Gain = 1.1f;
    properties.Bpm = 97.25;
    properties.Key = Velmo::Core::KeyProperties("FSharp", "minor");
    // An explicit false has to be written out; it is not the same as a property left unset.
    properties.Percussive = false;
    ASSERT_TRUE(SampleBankFileWriter(userBank()).addSample(2, "Pad é.wav", "Pad é.wav", properties));

    // The fragment skips the audio member, which sorts before bpm. The accented name is expected
    // as plain UTF-8, not as an escape.
    const auto text = fileText(userBank());
    EXPECT_NE(text.find(R"(            "bpm": 97.25,
            "gain": 1.100000023841858,
            "id": 2,
            "key": {
                "root": "FSharp",
                "scale": "minor"
            },
            "name": "Pad é.wav",
            "percussive": false)"),
              std::string::npos)
        << text;
}

TEST_F(UserBank, AddingAnExistingIdOverwritesOnlyWhatIsGiven)
{
    addKickAndSnare();
    Properties gain;
    gain.Gain = -6.0f;
    // Id 3 is already the snare, so this replaces its name and audio and adds a gain, while the
    // tempo and percussive flag that were not given stay.
    ASSERT_TRUE(SampleBankFileWriter(userBank()).addSample(3, "clap.wav", "clap.wav", gain));

    // The writer is a temporary, so the samples are copied out before it is destroyed. Loading
    // through a new writer also checks the saved file rather than memory.
    const auto samples = SampleBankFileWriter(userBank()).getDocument().at("samples");
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1], (nlohmann::json{{"id", 3},
                                          {"name", "clap.wav"},
                                          {"audio", "clap.wav"},
                                          {"bpm", 120.0},
                                          {"percussive", true},
                                          {"gain", -6.0}}));
}

TEST_F(UserBank, EditsOfAbsentSamples)
{
    addKickAndSnare();
    const auto before = fileText(userBank());

    Properties properties;
    properties.Bpm = 90.0;
    // Updating an absent sample fails, while removing one succeeds since the wanted state already
    // holds. Swapping fails when neither id exists. None of the three may change the file.
    EXPECT_FALSE(SampleBankFileWriter(userBank()).updateSample(9, properties));
    EXPECT_EQ(fileText(userBank()), before);

    EXPECT_TRUE(SampleBankFileWriter(userBank()).removeSample(9));
    EXPECT_EQ(fileText(userBank()), before);

    EXPECT_FALSE(SampleBankFileWriter(userBank()).swapSamples(5, 6));
    EXPECT_EQ(fileText(userBank()), before);

    EXPECT_TRUE(SampleBankFileWriter(userBank()).updateSample(1, properties));
    EXPECT_EQ(SampleBankFileWriter(userBank()).getDocument()["samples"][0]["bpm"], 90.0);

    EXPECT_TRUE(SampleBankFileWriter(userBank()).removeSample(1));
    EXPECT_EQ(SampleBankFileWriter(userBank()).getDocument()["samples"].size(), 1u);
}

TEST_F(UserBank, SwapsRenumberWithoutMovingEntries)
{
    addKickAndSnare();

    // Id 7 is free, so the swap simply renumbers the snare from 3 to 7; one existing id is enough.
    ASSERT_TRUE(SampleBankFileWriter(userBank()).swapSamples(3, 7));
    auto samples = SampleBankFileWriter(userBank()).getDocument()["samples"];
    EXPECT_EQ(samples[0]["id"], 1);
    EXPECT_EQ(samples[1]["id"], 7);
    EXPECT_EQ(samples[1]["name"], "snare.wav");

    // Now both ids exist and trade places: the kick goes from 1 to 7 and the snare from 7 to 1,
    // each staying at its array position.
    ASSERT_TRUE(SampleBankFileWriter(userBank()).swapSamples(7, 1));
    samples = SampleBankFileWriter(userBank()).getDocument()["samples"];
    EXPECT_EQ(samples[0]["id"], 7);
    EXPECT_EQ(samples[0]["name"], "kick.wav");
    EXPECT_EQ(samples[1]["id"], 1);
}

TEST_F(UserBank, AnUnusableBankIsKeptAsideBeforeTheBlankOneReplacesIt)
{
    // This is well-formed JSON but has no uuid, format or name, so it parses yet is no valid bank.
    const std::string unusable = R"({"samples": [{"id": 1, "name": "mine", "audio": "mine.wav"}]})";
    writeFile(userBank(), unusable);

    SampleBankFileWriter writer(userBank());
    // Loading already presents the blank bank, but the file on disk stays as it was until the
    // first save.
    EXPECT_EQ(writer.getDocument()["samples"].size(), 0u);
    EXPECT_EQ(fileText(userBank()), unusable);

    ASSERT_TRUE(writer.addSample(1, "kick.wav", "kick.wav", {}));
    EXPECT_EQ(fileText(userBank()), written(k_blankWithKick));

    std::vector<std::filesystem::path> kept;
    // Only the start of the kept file's name is checked, as the rest is not fixed here.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        if (entry.path().filename().string().rfind("user-unreadable-", 0) == 0)
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].extension(), ".json");
    EXPECT_EQ(fileText(kept[0]), unusable);

    // A later save has nothing left to keep.
    EXPECT_TRUE(writer.removeSample(1));
    // Two files remain, the bank and the one copy kept aside; a second copy would make it three.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(m_folder.path()), std::filesystem::directory_iterator()), 2);
}

TEST_F(UserBank, ASyntaxErrorIsNotAnUnusableBank)
{
    // The user's own file, damaged: no edit starts from the blank bank over it, and the refusal says why.
    writeFile(userBank(), std::string("{\"samples\": ["));
    // The braces are needed: with parentheses the statement would declare a function named
    // userBank instead of constructing a writer. The text has 13 characters, hence column 14.
    EXPECT_EQ(coreMessageOf([&] { SampleBankFileWriter{userBank()}; }),
              "JSON syntax error at line 1, column 14: the document ends too early");
    EXPECT_EQ(fileText(userBank()), "{\"samples\": [");
}

TEST_F(UserBank, AFolderThatDoesNotExistFailsTheSave)
{
    // Construction succeeds although the folder is missing. The save then reports false instead of
    // throwing, and does not create the folder.
    SampleBankFileWriter writer(m_folder / "missing" / "user.json");
    EXPECT_FALSE(writer.addSample(1, "kick.wav", "kick.wav", {}));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
}

TEST_F(UserBank, AFailedWriteLeavesTheOldFileIntact)
{
    addKickAndSnare();
    const auto before = fileText(userBank());

    // The limit stays in the death test's child.
    EXPECT_EXIT(std::exit(saveUnderFileSizeLimit(userBank()) ? 1 : 0), ::testing::ExitedWithCode(0), "");

    // The child exits with 0 only if addSample returned false. The parent then checks that the old
    // bytes survived and that no partial or temporary file lies beside them.
    EXPECT_EQ(fileText(userBank()), before);
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        EXPECT_EQ(entry.path().filename(), "user.json") << "left behind: " << entry.path();
}
