// SPDX-License-Identifier: GPL-3.0-or-later
// velmo-render: a MIDI file through the instrument's processor into a WAV file.

#include "Core/Folders.h"
#include "OfflineRender.h"

#include <juce_events/juce_events.h>

#include <cmath>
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
    const auto result = Velmo::Render::renderMidiFile(options);
    if (!result.Error.empty())
    {
        std::cerr << "velmo-render: " << result.Error << "\n";
        return EXIT_FAILURE;
    }
    if (!Velmo::Render::writeWav(result.Audio, options.SampleRate, paths[1]))
    {
        std::cerr << "velmo-render: cannot write " << paths[1] << "\n";
        return EXIT_FAILURE;
    }
    const double seconds = result.Audio.getNumSamples() / options.SampleRate;
    std::cout << "rendered " << seconds << " s to " << paths[1] << " in " << result.Timing.ThreadSeconds
              << " s of CPU (" << seconds / std::max(1.0e-9, result.Timing.ThreadSeconds) << " x real time)\n";
    return EXIT_SUCCESS;
}
