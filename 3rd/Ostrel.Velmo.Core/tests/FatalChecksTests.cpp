// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Assert.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Checks the fatal macros with death tests and the log line with a redirected stream. The helpers
// turn an expected line into a regular expression, because a death test matches the error output
// as a pattern and the expected text holds characters with a meaning in one. The log tests swap
// the global stream pointer and put it back before their local stream goes out of scope.
std::string escapeForRegex(const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        // Each special character gets a backslash, so "a.b" becomes "a\.b" and the dot matches
        // only a dot.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Our line must open the error output, whole and alone on its line.
std::string wholeLine(const std::string& line)
{
    std::string pattern = "^";
    pattern += escapeForRegex(line);
    pattern += "\n";
    return pattern;
}

// The prefix has to bring the opening backtick of the expression; the closing one is added here.
std::string checkLine(const std::string& prefix, const std::string& expression, int line)
{
    return wholeLine(prefix + expression + "` failed at `" + __FILE__ + "`:" + std::to_string(line));
}

int one = 1;
int two = 2;

void failAssertion()
{
    CORE_ASSERT(one == two);
}
// Names the line of the CORE_ASSERT above by distance, so a line added or removed between the two
// needs a new offset.
constexpr int failingAssertionLine = __LINE__ - 2;
} // namespace

TEST(FatalChecksDeathTest, AssertWritesItsSixPiecesThenEnds)
{
    EXPECT_DEATH(failAssertion(), checkLine("Assertion `", "one == two", failingAssertionLine));
}

TEST(FatalChecksDeathTest, CheckUsesItsOwnFirstPiece)
{
    // The check and __LINE__ share one source line, which is what makes the two numbers agree.
    EXPECT_DEATH(CORE_CHECK(one > two), checkLine("Fatal error `", "one > two", __LINE__));
}

TEST(FatalChecksDeathTest, FatalWritesTheMessageAsOneLine)
{
    EXPECT_DEATH(CORE_FATAL("Unhandled scale"), wholeLine("Unhandled scale"));
}

TEST(FatalChecks, PassingChecksWriteNothing)
{
    testing::internal::CaptureStderr();
    CORE_ASSERT(one < two);
    CORE_CHECK(two > one);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LogLine, PiecesChainIntoOneFlushedLineOnTheCurrentStream)
{
    std::ostringstream captured;
    std::ostream* const previous = Velmo::Core::logStream;
    Velmo::Core::logStream = &captured;
    {
        // The block ends the object's life: the text reaches the stream while it lives, the
        // newline only when it is destroyed.
        Velmo::Core::LogLine line;
        line << "Failed to load sample bank file "
             << "\"x.sbe\""
             << ":" << -42;
        EXPECT_EQ(captured.str(), "Failed to load sample bank file \"x.sbe\":-42");
    }
    EXPECT_EQ(captured.str(), "Failed to load sample bank file \"x.sbe\":-42\n");
    EXPECT_EQ(Velmo::Core::logStream, &captured);
    Velmo::Core::logStream = previous;
}

// The samples' loaders report from their own threads: their lines come out whole, one a line.
TEST(LogLine, LinesOfSeveralThreadsNeverInterleave)
{
    std::ostringstream captured;
    std::ostream* const previous = Velmo::Core::logStream;
    Velmo::Core::logStream = &captured;
    {
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 4; ++writer)
            writers.emplace_back(
                [writer]
                {
                    // Each pass makes a temporary that lives to the end of the statement, so one
                    // object stands for one line.
                    for (int line = 0; line < 200; ++line)
                        Velmo::Core::LogLine() << "writer " << writer << " line " << line << " ends here";
                });
        for (auto& writer : writers)
            writer.join();
    }
    // Comes after the joins, when no writer can still be using the captured stream.
    Velmo::Core::logStream = previous;

    std::istringstream lines(captured.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, std::regex("writer [0-3] line [0-9]+ ends here"))) << line;
    // 4 writers with 200 lines each; lines run together would fail the match above or lower this
    // count.
    EXPECT_EQ(count, 800);
}
