// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs one of the project's programs as a separate process, as a person or a script would, and
// reports how it ended: its exit code, or the signal that ended it, or that it had to be stopped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Velmo::Testing
{
struct ProgramRun
{
    int ExitCode = -1;     // when it exited
    int Signal = 0;        // when a signal ended it
    bool TimedOut = false; // stopped at the deadline: it hung
    std::string Out;
    std::string Err;

    bool exitedNormally() const { return Signal == 0 && !TimedOut && ExitCode >= 0; }
};

// The program with the arguments, its output kept in files of the folder. A run still going after
// timeoutSeconds is killed: the deadline only tells a hang from an end, it measures nothing. A
// non-zero addressSpaceBytes limits the program's address space, as `ulimit -v` does, so that a
// huge claim believed ends in a failed allocation rather than in the machine's memory.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder, int timeoutSeconds = 120,
                      std::uint64_t addressSpaceBytes = 0);

// "exit code 1", "signal 11" or "no end within 120 s", for failure messages.
std::string describeEnd(const ProgramRun& run);
} // namespace Velmo::Testing
