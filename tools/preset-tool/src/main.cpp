// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the factory presets through a real processor that has the factory kits loaded:
//
//   velmo-preset-tool <data root> <kits folder>
//
// The processor runs with VELMO_DATA_ROOT at <data root>, finds the kits there (linked from
// <kits folder>) and saves every preset below its own presets folder, "Presets/<category>/".

#include "Core/Log.h"
#include "FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

// The kits appear where the processor looks for them, without copying them.
void linkKits(const fs::path& kits, const fs::path& into)
{
    fs::remove_all(into);
    fs::create_directories(into);
    for (const auto& entry : fs::directory_iterator(kits))
        if (entry.path().extension() == ".sbe")
            fs::create_symlink(fs::absolute(entry.path()), into / entry.path().filename());
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: velmo-preset-tool <data root> <kits folder>\n";
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    const fs::path shared = root / "Ostrel Audio" / "Velmo Drum Ruvavirore";
    try
    {
        // Everything of an earlier run goes: a preset removed from the list must not linger.
        fs::remove_all(shared);
        linkKits(argv[2], shared / "Content" / "Kits");
        ::setenv("VELMO_DATA_ROOT", root.c_str(), 1);

        std::ostringstream log;
        std::ostream* const previousLog = Velmo::Core::logStream;
        Velmo::Core::logStream = &log;
        const juce::ScopedJuceInitialiser_GUI framework;
        std::vector<juce::File> files;
        {
            Velmo::Plugin::PluginAudioProcessor processor;
            files = Velmo::FactoryPresets::writeFactoryPresets(processor);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        Velmo::Core::logStream = previousLog;
        if (!log.str().empty())
        {
            std::cerr << "velmo-preset-tool: the processor reported:\n" << log.str();
            return 1;
        }

        // The build's record of what was written, one path below "Presets/" a line.
        std::ofstream list(root / "FactoryPresets.txt", std::ios::trunc);
        for (const auto& file : files)
            list << file.getRelativePathFrom(juce::File(juce::String((shared / "Presets").string()))) << "\n";
        std::cout << files.size() << " factory presets in " << (shared / "Presets").string() << "\n";
    }
    catch (const std::exception& error)
    {
        std::cerr << "velmo-preset-tool: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
