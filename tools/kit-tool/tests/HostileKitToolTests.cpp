// SPDX-License-Identifier: GPL-3.0-or-later
// The kit tool's commands on every hostile kit of the shared table, run as the program itself: each
// ends within a bound, by its own exit and never by a signal, says what is wrong in the reader's
// words, and fails.

#include "BankFixtures.h"
#include "HostileFiles.h"
#include "KitTool/Kit.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

using namespace Velmo::Testing;
namespace Hostile = Velmo::Testing::Hostile;

namespace
{
ProgramRun runKitTool(const std::vector<std::string>& arguments, const TemporaryFolder& folder)
{
    return runProgram(VELMO_KIT_TOOL, arguments, folder.path());
}

// Refused for the archive itself, which listing opens too; an archive without a bank document is
// still one to list.
bool refusedForItsArchive(const Hostile::KitCase& kit)
{
    return kit.Refusal.rfind("file: ", 0) == 0 && kit.Refusal.find("holds no SampleBank") == std::string::npos;
}
} // namespace

// The library's check on every hostile kit; the program on one of each kind.
TEST(HostileKitTool, CheckRefusesEveryHostileKitInTheReadersWords)
{
    TemporaryFolder folder;
    for (const auto& kit : Hostile::kitCases())
    {
        SCOPED_TRACE(kit.Name);
        const auto path = folder / kit.FileName;
        writeFile(path, kit.Kit);
        const auto check = Velmo::KitTool::checkKit(path);
        ASSERT_EQ(check.Problems.size(), 1u);
        EXPECT_NE(check.Problems.front().find(kit.Refusal), std::string::npos) << check.Problems.front();
        std::filesystem::remove(path);
    }
    for (const auto& kit : Hostile::kitCasesOfEachKind())
    {
        SCOPED_TRACE(kit.Name);
        const auto path = folder / kit.FileName;
        writeFile(path, kit.Kit);
        const auto run = runKitTool({"check", path.string()}, folder);
        EXPECT_EQ(run.ExitCode, 1) << describeEnd(run) << "\n" << run.Out << run.Err;
        EXPECT_NE(run.Out.find(kit.Refusal), std::string::npos) << run.Out << run.Err;
        std::filesystem::remove(path);
    }
}

TEST(HostileKitTool, ListRefusesEveryDamagedArchiveAndListsTheRest)
{
    TemporaryFolder folder;
    for (const auto& kit : Hostile::kitCases())
    {
        // Listing never reads the document: of the kits whose only fault is in it, one will do.
        if (kit.Name.rfind("a kit holding ", 0) == 0 && kit.Name != "a kit holding a comment")
            continue;
        SCOPED_TRACE(kit.Name);
        const auto path = folder / kit.FileName;
        writeFile(path, kit.Kit);
        const auto run = runKitTool({"list", path.string()}, folder);
        ASSERT_TRUE(run.exitedNormally()) << describeEnd(run);
        if (refusedForItsArchive(kit))
        {
            EXPECT_EQ(run.ExitCode, 1) << run.Out;
            EXPECT_NE(run.Err.find(kit.Refusal), std::string::npos) << run.Err;
            EXPECT_EQ(run.Out, "");
        }
        else
            EXPECT_EQ(run.ExitCode, 0) << run.Err;
        std::filesystem::remove(path);
    }

    // Not a kit at all: no "plain ZIP archive, 0 entries".
    writeFile(folder / "passwd", std::string("root:x:0:0:root:/root:/bin/bash\n"));
    const auto run = runKitTool({"list", (folder / "passwd").string()}, folder);
    EXPECT_EQ(run.ExitCode, 1) << describeEnd(run) << "\n" << run.Out;
    EXPECT_EQ(run.Err, "velmo-kit-tool: Invalid \"" + (folder / "passwd").string() +
                           "\" file: not a ZIP archive (nor a ciphered kit)\n");
}

TEST(HostileKitTool, CheckNamesEachSampleThatWouldStaySilent)
{
    TemporaryFolder folder;
    for (const auto& kit : Hostile::silentKitCases())
    {
        SCOPED_TRACE(kit.Name);
        const auto path = folder / "silent.sbe";
        writeFile(path, kit.Kit);
        const auto check = Velmo::KitTool::checkKit(path);
        ASSERT_EQ(check.Problems.size(), 14u);
        EXPECT_EQ(check.Problems.front().rfind("Sample 1 (a.wav): ", 0), 0u) << check.Problems.front();
        EXPECT_NE(check.Problems.front().find(kit.Reason), std::string::npos) << check.Problems.front();
    }
    for (const auto& kit : Hostile::silentKitCasesOfEachKind())
    {
        SCOPED_TRACE(kit.Name);
        const auto path = folder / "silent.sbe";
        writeFile(path, kit.Kit);
        const auto run = runKitTool({"check", path.string()}, folder);
        EXPECT_EQ(run.ExitCode, 1) << describeEnd(run) << "\n" << run.Out << run.Err;
        EXPECT_NE(run.Out.find(path.string() + ": 14 problem(s)\n"), std::string::npos) << run.Out;
        for (const int id : {1, 14})
            EXPECT_NE(run.Out.find("  Sample " + std::to_string(id) + " (a.wav): " + kit.Reason), std::string::npos)
                << run.Out;
    }
}

// A kit of as many samples as a bank may hold, every id the same and every sample naming one audio
// file that the archive holds two thousand times: the check reads that audio once and reports each
// repeated id, in time linear in the kit.
TEST(HostileKitTool, CheckOfRepeatedIdsAndEntriesStaysLinear)
{
    std::string document = Hostile::factoryDocumentText(1024);
    for (std::string::size_type at = 0; (at = document.find("\"id\": ", at)) != std::string::npos;)
    {
        at += 6;
        const auto end = document.find(',', at);
        document.replace(at, end - at, "7");
    }
    std::vector<Hostile::ZipEntrySpec> entries{{"SampleBank.json", Hostile::Bytes(document.begin(), document.end())}};
    for (int i = 0; i < 2000; ++i)
        entries.push_back({"a.wav", Hostile::goodWav()});

    TemporaryFolder folder;
    writeFile(folder / "repeated.sbe", Hostile::zipArchive(entries));
    const auto run = runKitTool({"check", (folder / "repeated.sbe").string()}, folder);
    EXPECT_EQ(run.ExitCode, 1) << describeEnd(run) << "\n" << run.Err;
    EXPECT_NE(run.Out.find(": 1023 problem(s)\n"), std::string::npos) << run.Out.substr(0, 400);
    EXPECT_NE(run.Out.find("  Sample 7 (a.wav): the id is listed more than once\n"), std::string::npos);
}
