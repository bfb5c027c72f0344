// SPDX-License-Identifier: GPL-3.0-or-later
// velmo-kit-tool: packs a bank folder into a ".sbe" kit file, lists a kit, checks kits.

#include "Core/Exception.h"
#include "Core/Sampler/BankErrors.h"
#include "KitTool/Kit.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace
{
// Command line front end to the kit library. main picks the command and hands the remaining
// arguments to pack, list or check, each of which validates them, calls the library and returns
// the exit code. Bad usage exits with this code, and a failed operation or a kit with problems
// exits with EXIT_FAILURE, so scripts can tell the two apart. Results go to standard output, usage
// text and caught errors to standard error.
constexpr int k_usageError = 2;

// Returns the exit code so that a command can leave with "return usage()".
int usage()
{
    std::cerr << "usage:\n"
                 "  velmo-kit-tool pack [--plain] [--level 0-9] <folder> <kit.sbe>\n"
                 "      the folder holds SampleBank.json (or SampleBank.yaml) and the audio files it names;\n"
                 "      --plain writes an unciphered ZIP archive\n"
                 "  velmo-kit-tool list <kit.sbe>\n"
                 "  velmo-kit-tool check <kit.sbe>...\n";
    return k_usageError;
}

int pack(const std::vector<std::string>& arguments)
{
    Velmo::KitTool::PackOptions options;
    std::vector<std::string> paths;
    // Options may stand before, between or after the two paths, since whatever is not taken as an
    // option is collected as a path.
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--plain")
            options.Ciphered = false;
        else if (arguments[i] == "--level" && i + 1 < arguments.size())
        {
            const std::string& level = arguments[++i];
            // Exactly one digit is accepted, so "10" or "-1" shows the usage, and subtracting '0'
            // below yields 0 to 9.
            if (level.size() != 1 || level[0] < '0' || level[0] > '9')
                return usage();
            options.CompressionLevel = level[0] - '0';
        }
        else
            paths.push_back(arguments[i]);
    }
    if (paths.size() != 2)
        return usage();

    Velmo::KitTool::packFolder(paths[0], paths[1], options);
    // Reached only when packing succeeded; a failure throws past this to main.
    std::cout << "packed " << paths[1] << (options.Ciphered ? "" : " (plain ZIP)") << "\n";
    return EXIT_SUCCESS;
}

int list(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1)
        return usage();

    const auto listing = Velmo::KitTool::listKit(arguments[0]);
    std::cout << arguments[0] << ": " << (listing.Ciphered ? "ciphered kit" : "plain ZIP archive") << ", "
              << listing.Entries.size() << " entries\n";
    for (const auto& entry : listing.Entries)
        std::cout << "  " << entry.Size << "\t" << entry.Name << "\n";
    return EXIT_SUCCESS;
}

// A bad kit does not stop the run: the remaining paths are still checked, and one failure is
// enough to make the final result EXIT_FAILURE.
int check(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return usage();

    int result = EXIT_SUCCESS;
    for (const auto& path : arguments)
    {
        // checkKit reports an unreadable kit as a problem rather than throwing, which is what lets
        // the loop carry on to the next path.
        const auto outcome = Velmo::KitTool::checkKit(path);
        if (outcome.passed())
        {
            std::cout << path << ": ok, \"" << outcome.BankName << "\", " << outcome.NumSamples << " samples\n";
            continue;
        }
        result = EXIT_FAILURE;
        std::cout << path << ": " << outcome.Problems.size() << " problem(s)\n";
        for (const auto& problem : outcome.Problems)
            std::cout << "  " << problem << "\n";
    }
    return result;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return usage();

    const std::string command = argv[1];
    // The check on argc above keeps this range valid. With the command alone, argc is 2, both ends
    // meet and the list is empty, which the commands answer with the usage text.
    const std::vector<std::string> arguments(argv + 2, argv + argc);

    // The commands run inside the try because packFolder and listKit report failure by throwing.
    // Both handlers print one line and fall through to the failure code at the end.
    try
    {
        if (command == "pack")
            return pack(arguments);
        if (command == "list")
            return list(arguments);
        if (command == "check")
            return check(arguments);
        return usage();
    }
    catch (const Velmo::Core::Exception& error)
    {
        std::cerr << "velmo-kit-tool: " << error.getMessage() << "\n";
    }
    catch (const std::exception& error)
    {
        std::cerr << "velmo-kit-tool: " << Velmo::Core::Sampler::describeLibraryError(error) << "\n";
    }
    return EXIT_FAILURE;
}
