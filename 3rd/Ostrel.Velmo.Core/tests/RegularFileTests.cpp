// SPDX-License-Identifier: GPL-3.0-or-later
// Outside files are read whole only when they are regular files within the limit: a FIFO, a
// device or a folder is refused at once, never waited on or read without end.

#include "BankFixtures.h"
#include "Core/RegularFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

namespace
{
using Velmo::Core::RegularFileRead;
using Outcome = RegularFileRead::Outcome;

// One row of the table. The same expectations are applied to each row, so a new kind of entry
// needs only a new row here.
struct FileCase
{
    std::string name;
    // Makes the entry, returns its path.
    std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
    Outcome outcome;
    // Compared as a whole string, and empty when the file is read.
    std::string refusal;
};
} // namespace

TEST(RegularFile, OnlyARegularFileWithinTheLimitIsRead)
{
    // The refusal texts below spell this number out, so changing the limit means changing them
    // too.
    constexpr std::size_t limit = 1000;
    const std::vector<FileCase> cases{
        {"a regular file",
         [](const auto& folder)
         {
             // Exactly 1000 bytes, which is still read: the limit is inclusive.
             Velmo::Testing::writeFile(folder / "file", std::string(limit, 'x'));
             return folder / "file";
         },
         Outcome::Read, ""},
        {"an empty file",
         [](const auto& folder)
         {
             // The temporary stream creates the file and closes it at once. An empty file is a
             // successful read of no bytes, not a missing one.
             std::ofstream(folder / "empty");
             return folder / "empty";
         },
         Outcome::Read, ""},
        {"a link to a regular file",
         [](const auto& folder)
         {
             Velmo::Testing::writeFile(folder / "target", std::string("abc"));
             std::filesystem::create_symlink(folder / "target", folder / "link");
             return folder / "link";
         },
         Outcome::Read, ""},
        {"one byte over the limit",
         [](const auto& folder)
         {
             Velmo::Testing::writeFile(folder / "large", std::string(limit + 1, 'x'));
             return folder / "large";
         },
         Outcome::TooLarge, "is larger than the 1000 bytes allowed"},
        {"a sparse file of a gigabyte",
         [](const auto& folder)
         {
             // One byte is written, then the length is set to 2^30 = 1073741824 bytes without
             // writing them, so the refusal rests on the size and the test stays cheap.
             std::ofstream(folder / "sparse").put('x');
             std::filesystem::resize_file(folder / "sparse", std::uintmax_t{1} << 30);
             return folder / "sparse";
         },
         Outcome::TooLarge, "is larger than the 1000 bytes allowed"},
        {"a FIFO",
         [](const auto& folder)
         {
             ::mkfifo((folder / "fifo").c_str(), 0600);
             // Nothing opens the other end, so a plain blocking open for reading would hang here.
             return folder / "fifo";
         },
         Outcome::NotRegular, "is a FIFO, not a regular file"},
        {"/dev/zero", [](const auto&) { return std::filesystem::path("/dev/zero"); }, Outcome::NotRegular,
         "is a character device, not a regular file"},
        {"a link to /dev/zero",
         [](const auto& folder)
         {
             // The refusal names what the link leads to, not the link itself.
             std::filesystem::create_symlink("/dev/zero", folder / "zero");
             return folder / "zero";
         },
         Outcome::NotRegular, "is a character device, not a regular file"},
        {"a folder",
         [](const auto& folder)
         {
             std::filesystem::create_directory(folder / "folder");
             return folder / "folder";
         },
         Outcome::NotRegular, "is a directory, not a regular file"},
        {"nothing", [](const auto& folder) { return folder / "missing"; }, Outcome::Missing, "does not exist"},
        {"a link to nothing",
         [](const auto& folder)
         {
             // The target is never created. Making the link still succeeds, and the result must
             // equal that of a path with no entry.
             std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
             return folder / "dangling";
         },
         Outcome::Missing, "does not exist"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new folder for each row, so entries made by one row can't affect another.
        const Velmo::Testing::TemporaryFolder folder;
        const auto path = test.make(folder.path());
        const auto read = Velmo::Core::readRegularFile(path, limit);
        EXPECT_EQ(read.Result, test.outcome);
        EXPECT_EQ(read.Refusal, test.refusal);
        // Bytes are present exactly when the outcome is Read, so the empty file must give a
        // present but empty value.
        EXPECT_EQ(read.Bytes.has_value(), test.outcome == Outcome::Read);
        if (read.Bytes)
        {
            EXPECT_EQ(*read.Bytes, Velmo::Testing::readFile(path));
        }
        // A missing path counts here as well, because nonRegularKind has no kind to name for it
        // and returns an empty text. A file over the limit is still a regular one.
        const bool regular =
            test.outcome == Outcome::Read || test.outcome == Outcome::TooLarge || test.outcome == Outcome::Missing;
        EXPECT_EQ(Velmo::Core::nonRegularKind(path).empty(), regular);
    }
}
