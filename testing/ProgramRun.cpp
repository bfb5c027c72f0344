// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramRun.h"

#include "BankFixtures.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Velmo::Testing
{
// The argument list is built first, then the process forks: the child points its output at two
// files, caps its own memory and becomes the program, while the parent polls until it ends or the
// deadline passes. Both files are read back only after the child is gone. A failed fork returns
// the untouched defaults, which exitedNormally() rejects because ExitCode is still -1.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder, int timeoutSeconds, std::uint64_t addressSpaceBytes)
{
    const std::string outPath = (folder / "program.out").string();
    const std::string errPath = (folder / "program.err").string();

    // Everything the child needs is made before it is forked: after the fork it may only call
    // what is safe in a copy of a process with many threads.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers look into the strings of words, so words must not grow or change once they
    // are taken.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);

    ProgramRun run;
    const pid_t child = fork();
    if (child == 0)
    {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit rather than exit: the copied process must not run the parent's exit handlers or
        // flush its buffered output a second time.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        // Set in the child, so the limit binds the program and not the test process.
        const rlimit space{addressSpaceBytes, addressSpaceBytes};
        if (addressSpaceBytes != 0 && setrlimit(RLIMIT_AS, &space) != 0)
            _exit(127);
        execv(argv[0], argv.data());
        // Reached only when execv fails, so a program that can't be started shows up as exit code
        // 127.
        _exit(127);
    }
    if (child < 0)
        return run;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            // Waits without WNOHANG, so the killed child is reaped before its output is read.
            waitpid(child, &status, 0);
            run.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!run.TimedOut)
    {
        if (WIFEXITED(status))
            run.ExitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            run.Signal = WTERMSIG(status);
    }
    run.Out = readText(outPath);
    run.Err = readText(errPath);
    return run;
}

std::string describeEnd(const ProgramRun& run)
{
    // Tested first, because a killed run leaves Signal at 0 and ExitCode at -1.
    if (run.TimedOut)
        return "no end before the deadline";
    if (run.Signal != 0)
        return "signal " + std::to_string(run.Signal);
    return "exit code " + std::to_string(run.ExitCode);
}
} // namespace Velmo::Testing
