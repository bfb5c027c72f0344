// SPDX-License-Identifier: GPL-3.0-or-later
// velmo-render: a MIDI file through the instrument's processor into a WAV file.

#include "Core/Folders.h"
#include "OfflineRender.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{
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

bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(value);
}
} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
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
        const bool hasValue = i + 1 < arguments.size();
        double number = 0.0;
        if (argument == "--rate" && hasValue && parseNumber(arguments[i + 1], number) && number > 0.0)
            options.SampleRate = number, ++i;
        else if (argument == "--block" && hasValue && parseNumber(arguments[i + 1], number) && number >= 1.0)
            options.BlockSize = static_cast<int>(number), ++i;
        else if (argument == "--tail" && hasValue && parseNumber(arguments[i + 1], number) && number >= 0.0)
            options.TailSeconds = number, ++i;
        else if (argument == "--bits" && hasValue && parseNumber(arguments[i + 1], number) &&
                 (number == 16.0 || number == 24.0 || number == 32.0))
            bits = static_cast<int>(number), ++i;
        else if (argument == "--keep-latency")
            options.KeepLatency = true;
        else if (argument == "--bank" && hasValue)
            options.Bank = arguments[++i];
        else if (argument == "--state" && hasValue)
            options.State = arguments[++i];
        else if (argument == "--set" && hasValue)
        {
            const auto& assignment = arguments[++i];
            const auto equals = assignment.find('=');
            if (equals == std::string::npos || !parseNumber(assignment.substr(equals + 1), number))
                return usage();
            options.Parameters.emplace_back(assignment.substr(0, equals), static_cast<float>(number));
        }
        else if (argument.rfind("--", 0) == 0)
            return usage();
        else
            paths.push_back(argument);
    }
    if (paths.size() != 2)
        return usage();
    options.MidiFile = paths[0];

    const juce::ScopedJuceInitialiser_GUI framework;
    Velmo::Render::WavFileSink file(paths[1], options.SampleRate, 2, bits);
    if (!file.isOpen())
    {
        std::cerr << "velmo-render: cannot write " << paths[1] << "\n";
        return EXIT_FAILURE;
    }
    const auto result = Velmo::Render::renderMidiFile(options, [&file](const juce::AudioBuffer<float>& piece)
                                                      { return file.write(piece); });
    for (const auto& notice : result.Notices)
        std::cerr << "velmo-render: " << notice << "\n";
    const bool closed = file.close();
    if (!result.Error.empty() || !closed)
    {
        std::cerr << "velmo-render: " << (result.Error.empty() ? "cannot write " + paths[1] : result.Error) << "\n";
        std::remove(paths[1].c_str());
        return EXIT_FAILURE;
    }
    if (const auto clipped = Velmo::Render::clipLine(file.getStatistics(), bits); !clipped.empty())
        std::cerr << "velmo-render: " << clipped << "\n";
    const double seconds = static_cast<double>(result.NumFrames) / options.SampleRate;
    std::cout << "rendered " << seconds << " s to " << paths[1] << " in " << result.Timing.ThreadSeconds
              << " s of CPU (" << seconds / std::max(1.0e-9, result.Timing.ThreadSeconds)
              << " x real time), peak memory " << Velmo::Render::peakMemoryMiB() << " MiB\n";
    return EXIT_SUCCESS;
}
