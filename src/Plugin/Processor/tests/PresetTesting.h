// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Preset files below a rig's data folder and waiting for what the watcher thread does.

#include "Plugin/Processor/PresetManager.h"
#include "ProcessorRig.h"

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace PresetTesting
{
using Preset = Velmo::Plugin::PresetManager::Preset;

inline std::filesystem::path presetsFolderOf(const ProcessorTesting::ProcessorRig& rig)
{
    return rig.dataRoot().sharedFolder() / "Presets";
}

// A full disk while alive: writes past the limit fail instead of ending the process. The tests
// run as the superuser, whom no folder's permissions stop.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit small = m_previous;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_previous); }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_previous{};
};

inline juce::File fileOf(const std::filesystem::path& path)
{
    return juce::File(juce::String(path.string()));
}

// A file the scan lists; only a load reads what it holds.
inline std::filesystem::path writeFile(const std::filesystem::path& path, const juce::MemoryBlock& content = {})
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(content.getData()), static_cast<std::streamsize>(content.getSize()));
    return path;
}

inline juce::MemoryBlock stateOf(Velmo::Plugin::PluginAudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    return saved;
}

// Runs the message loop until the condition holds, for 20 s at most: the watchers turn once a
// second or so, and a busy machine may delay them several times that.
inline bool eventuallyDispatching(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return condition();
}

inline std::vector<std::string> namesOf(const juce::Array<Preset>& presets)
{
    std::vector<std::string> names;
    for (const auto& preset : presets)
        names.push_back(preset.name.toString().toStdString());
    return names;
}
} // namespace PresetTesting
