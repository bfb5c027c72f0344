// SPDX-License-Identifier: GPL-3.0-or-later
// velmo-render: a MIDI file through the instrument's processor into a WAV file.

#include "Core/Exception.h"
#include "Core/Folders.h"
#include "Core/Log.h"
#include "OfflineRender.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

namespace
{
// A command line that cannot be understood ends with 2, while a bad file or a failed render ends
// with EXIT_FAILURE, so a calling script can tell the two apart.
constexpr int k_usageError = 2;

int usage()
{
    std::cerr << "usage: velmo-render [options] <in.mid> <out.wav>\n"
                 "  --rate <hz>          sample rate (48000)\n"
                 "  --block <frames>     block size (512)\n"
                 "  --bank <file>        a kit (.sbe) or bank document whose samples go onto the keys\n"
                 "  --state <file>       a saved plug-in state to restore first\n"
                 "  --set <id>=<value>   a parameter's plain value, e.g. --set warpSample_0=0 (repeatable)\n"
                 "  --tail <seconds>     time rendered after the last event (2)\n"
                 "  --bits <16|24|32>    32-bit float (the default), or integers: 24 bits, or 16 bits dithered\n"
                 "  --keep-latency       the audio as it leaves the processor, its latency not taken off the front\n"
                 "velmo-render --kits-folder\n"
                 "  prints the folder the instrument loads its factory kits from\n";
    return k_usageError;
}

// One line naming the input and why, then the exit status of a refusal.
int refuse(const std::string& line, int status = EXIT_FAILURE)
{
    std::cerr << "velmo-render: " << line << "\n";
    return status;
}

// The whole text must be a number: "12x" fails because strtod stops at the x, and an empty text
// because it reads nothing. NaN is refused here since it compares false with every limit; infinity
// passes and is left to the range checks of the callers.
bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && !std::isnan(value);
}

// The processor reports a missing kits folder as a failed assertion, a line that reads like a
// crash; the tool says the same in words of its own. Every other line passes on as it comes.
class KitsAssertionFilter : public std::streambuf
{
public:
    explicit KitsAssertionFilter(std::ostream& target) : m_target(target) {}

protected:
    // No buffer is ever set for the stream, so each character written arrives here. Characters
    // gather in m_line until the newline, because only a whole line can be matched against the
    // assertion's text.
    int overflow(int character) override
    {
        // There is no character to store, and returning eof would tell the stream that writing
        // failed.
        if (character == traits_type::eof())
            return traits_type::not_eof(character);
        const std::lock_guard lock(m_mutex);
        m_line.push_back(static_cast<char>(character));
        if (character == '\n')
        {
            // Searching backwards from position 0 can match only at the front, so this is a prefix
            // test; the same words further into a line do not hide it.
            if (m_line.rfind("Assertion `std::filesystem::exists(docsVelmoFolder)`", 0) != 0)
                m_target << m_line << std::flush;
            m_line.clear();
        }
        return character;
    }

private:
    std::ostream& m_target;
    std::mutex m_mutex;
    std::string m_line;
};
} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return usage();
    // Recognised only when it stands alone; beside other arguments it falls through to the "no
    // such option" refusal below.
    if (arguments.size() == 1 && arguments[0] == "--kits-folder")
    {
        std::cout << Velmo::Core::resolveProductFolders().kitsFolder().string() << "\n";
        return EXIT_SUCCESS;
    }
    Velmo::Render::RenderOptions options;
    int bits = Velmo::Render::WavFileSink::k_floatBits;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const bool takesValue = argument == "--rate" || argument == "--block" || argument == "--tail" ||
                                argument == "--bits" || argument == "--bank" || argument == "--state" ||
                                argument == "--set";
        // Tested before the index moves on, so the read of the value stays inside the list. The
        // next argument counts as the value whatever it looks like, even when it starts with "--".
        if (takesValue && i + 1 >= arguments.size())
            return refuse(argument + ": a value must follow it", k_usageError);
        const std::string value = takesValue ? arguments[++i] : std::string();
        const auto given = argument + " " + value + ": ";
        double number = 0.0;
        const bool numeric =
            argument == "--rate" || argument == "--block" || argument == "--tail" || argument == "--bits";
        if (numeric && !parseNumber(value, number))
            return refuse(given + "not a number", k_usageError);
        if (argument == "--rate")
        {
            if (const auto why = Velmo::Render::checkRate(number); !why.empty())
                return refuse(given + why, k_usageError);
            options.SampleRate = number;
        }
        else if (argument == "--block")
        {
            // Checked while still a double: 1e12 does not fit an int, and converting it would be
            // undefined behaviour.
            if (const auto why = Velmo::Render::checkBlockSize(number); !why.empty())
                return refuse(given + why, k_usageError);
            options.BlockSize = static_cast<int>(number);
        }
        else if (argument == "--tail")
        {
            if (const auto why = Velmo::Render::checkTail(number); !why.empty())
                return refuse(given + why, k_usageError);
            options.TailSeconds = number;
        }
        else if (argument == "--bits")
        {
            // Comparing doubles exactly is sound here, since 16, 24 and 32 have exact
            // representations; 16.5 is refused rather than cut to 16.
            if (number != 16.0 && number != 24.0 && number != 32.0)
                return refuse(given + "16, 24 or 32 bits", k_usageError);
            bits = static_cast<int>(number);
        }
        else if (argument == "--keep-latency")
            options.KeepLatency = true;
        else if (argument == "--bank")
            options.Bank = value;
        else if (argument == "--state")
            options.State = value;
        else if (argument == "--set")
        {
            // The first "=" divides id from value: "warpSample_0=0" gives the id "warpSample_0"
            // and 0, while "a=b=1" leaves "b=1", which is not a number. Whether the id exists is
            // for the render to judge.
            const auto equals = value.find('=');
            if (equals == std::string::npos || equals == 0 || !parseNumber(value.substr(equals + 1), number))
                return refuse("--set " + value + ": give an id, \"=\" and a number, as in warpSample_0=0",
                              k_usageError);
            // Beyond a float's range it is refused as out of the parameter's range.
            options.Parameters.emplace_back(value.substr(0, equals), static_cast<float>(number));
        }
        else if (argument.rfind("--", 0) == 0)
            return refuse(argument + ": no such option (run without arguments for the usage)", k_usageError);
        else
            paths.push_back(argument);
    }
    // Counted after the loop, so options may stand before, between or after the two paths.
    if (paths.size() != 2)
        return refuse("give one MIDI file and one WAV file (run without arguments for the usage)", k_usageError);
    options.MidiFile = paths[0];
    const std::filesystem::path output = paths[1];
    if (const auto why = Velmo::Render::checkOutputPath(output); !why.empty())
        return refuse(why);

    // The stream holds a pointer to the filter, so the filter is constructed first and destroyed
    // last. Both are static and outlive the guard below, which points the log back at std::cerr
    // when main returns.
    static KitsAssertionFilter filter(std::cerr);
    static std::ostream filtered(&filter);
    struct LogThroughFilter
    {
        LogThroughFilter() { Velmo::Core::logStream = &filtered; }
        ~LogThroughFilter() { Velmo::Core::logStream = &std::cerr; }
    } const logThroughFilter;

    // Declared after the log guard and so destroyed before it: lines logged while the framework
    // shuts down still pass the filter.
    const juce::ScopedJuceInitialiser_GUI framework;
    // Opened with the first block: every input is checked before, and a refusal writes nothing.
    std::optional<Velmo::Render::WavFileSink> file;
    std::string openFailure;
    const auto open = [&]
    {
        // Runs once, whichever caller comes first; later calls only report whether that one
        // attempt succeeded.
        if (!file)
        {
            file.emplace(output, options.SampleRate, 2, bits);
            openFailure = file->getRefusal();
        }
        return file->isOpen();
    };
    // Returning false tells the render that the piece was not taken, either because the file did
    // not open or because a write failed.
    const auto result = Velmo::Render::renderMidiFile(options, [&](const juce::AudioBuffer<float>& piece)
                                                      { return open() && file->write(piece); });
    if (!result.Error.empty())
    {
        // The file exists only if a block reached the sink; a refusal before that has nothing to
        // drop.
        if (file)
            file->discard();
        return refuse(openFailure.empty() ? result.Error : openFailure);
    }
    // Calling open again covers a render that delivered no piece. It also guarantees that file
    // holds a value in the branch below, even when opening failed.
    if (!open() || !file->close())
    {
        file->discard();
        return refuse(openFailure.empty() ? "output file " + Velmo::Core::quotedPath(output) + " could not be written"
                                          : openFailure);
    }
    // Said once the render stands: a refusal is its one line alone.
    for (const auto& notice : result.Notices)
        std::cerr << "velmo-render: " << notice << "\n";
    if (const auto clipped = Velmo::Render::clipLine(file->getStatistics(), bits); !clipped.empty())
        std::cerr << "velmo-render: " << clipped << "\n";
    // For example, 96000 frames at 48000 Hz are 2 s; rendered in 0.1 s of CPU time they print as
    // 20 x real time. The floor of 1e-9 keeps a CPU time of zero from dividing by zero.
    const double seconds = static_cast<double>(result.NumFrames) / options.SampleRate;
    std::cout << "rendered " << seconds << " s to " << paths[1] << " in " << result.Timing.ThreadSeconds
              << " s of CPU (" << seconds / std::max(1.0e-9, result.Timing.ThreadSeconds)
              << " x real time), peak memory " << Velmo::Render::peakMemoryMiB() << " MiB\n";
    return EXIT_SUCCESS;
}
