// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/Preferences.h"

#include "Parameters/SavedTreeCheck.h"

#include <chrono>
#include <fstream>
#include <vector>
#include <system_error>

namespace Velmo
{
namespace
{
// The file holds a few properties and a list of names; anything far larger is not ours.
constexpr std::size_t k_maxFileBytes = 1024 * 1024;
constexpr auto k_abandonedSaveAge = std::chrono::minutes(10);
} // namespace

const juce::Identifier Preferences::k_type{"preferences"};

Preferences::Preferences(juce::File file, juce::TimeSliceThread* thread)
    : m_tree(k_type), m_file(std::move(file)), m_path(m_file.getFullPathName().toStdString()), m_thread(thread)
{
    m_tree.addListener(this);
    load();
    if (m_thread != nullptr)
        m_thread->addTimeSliceClient(this, k_firstPollMs);
}

Preferences::~Preferences()
{
    if (m_thread != nullptr)
        m_thread->removeTimeSliceClient(this);
    m_tree.removeListener(this);
}

std::optional<Preferences::Stamp> Preferences::stampOf(const std::filesystem::path& path)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    return Stamp{time, size};
}

juce::ValueTree Preferences::readFile() const
{
    // One open file, read to its end: a rename meanwhile leaves this one whole. Asking the path
    // for the size apart from the read would mix two versions.
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return {};
    std::vector<char> data(k_maxFileBytes + 1);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    const auto size = static_cast<std::size_t>(in.gcount());
    if (size == 0 || size > k_maxFileBytes)
        return {};
    return SavedTreeCheck::read(data.data(), size, k_type);
}

void Preferences::replaceTree(const juce::ValueTree& fresh)
{
    const juce::ScopedWriteLock lock(m_lock);
    // Our own listener stays on m_tree; the tree's listeners are told of a redirect.
    m_tree = fresh;
}

// A save cut short (the process killed between write and rename) leaves its file behind. Old
// ones go; a recent one may be another instance's save in progress.
void Preferences::removeAbandonedSaves() const
{
    std::error_code error;
    const auto prefix = m_path.filename().string() + ".";
    const auto oldest = std::filesystem::file_time_type::clock::now() - k_abandonedSaveAge;
    for (const auto& entry : std::filesystem::directory_iterator(m_path.parent_path(), error))
    {
        const auto name = entry.path().filename().string();
        if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0 && entry.last_write_time(error) < oldest)
            std::filesystem::remove(entry.path(), error);
    }
}

bool Preferences::load()
{
    std::error_code error;
    removeAbandonedSaves();
    if (std::filesystem::exists(m_path, error))
    {
        const auto fresh = readFile();
        if (!fresh.isValid())
            return false;
        replaceTree(fresh);
        return true;
    }
    return write(true);
}

bool Preferences::save()
{
    return write(false);
}

// The tree goes to a file of its own beside the target, which then replaces the target in one
// rename: an instance polling the file, or one killed halfway, never leaves or reads half a tree.
bool Preferences::write(bool mayCreate)
{
    std::error_code error;
    const bool exists = std::filesystem::is_regular_file(m_path, error);
    if (!exists && !mayCreate)
        return false;
    if (!exists)
    {
        std::filesystem::create_directories(m_path.parent_path(), error);
        if (error)
            return false;
    }
    else if (!m_file.hasWriteAccess())
    {
        m_file.setReadOnly(false);
    }

    // Held to the end: the poll, which replaces the tree under the write lock, never sees our
    // file before its stamp is ours, nor reads it back over a later change.
    const juce::ScopedReadLock treeLock(m_lock);
    juce::MemoryOutputStream bytes;
    m_tree.writeToStream(bytes);

    const auto temporary =
        m_path.parent_path() / (m_path.filename().string() + "." + juce::Uuid().toString().toStdString() + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(bytes.getData()), static_cast<std::streamsize>(bytes.getDataSize()));
        out.close();
        if (!out)
        {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    // Taken from our own file before it is renamed: whatever replaces it later differs.
    const auto stamp = stampOf(temporary);
    std::filesystem::rename(temporary, m_path, error);
    if (error)
    {
        std::filesystem::remove(temporary, error);
        return false;
    }
    const std::lock_guard lock(m_stampMutex);
    m_lastStamp = stamp;
    return true;
}

int Preferences::useTimeSlice()
{
    // Checking, reading and replacing hold off every change and save of this instance: a tree
    // read before one of them would otherwise land over it.
    const juce::ScopedWriteLock treeLock(m_lock);
    std::error_code error;
    // A file deleted meanwhile comes back with the current tree.
    if (!std::filesystem::exists(m_path, error))
    {
        write(true);
        return k_pollIntervalMs;
    }
    const auto current = stampOf(m_path);
    {
        const std::lock_guard lock(m_stampMutex);
        if (current == m_lastStamp)
            return k_pollIntervalMs;
        // Remembered in every case: a foreign file is not read again until it changes.
        m_lastStamp = current;
    }
    if (const auto fresh = readFile(); fresh.isValid())
        replaceTree(fresh);
    return k_pollIntervalMs;
}
} // namespace Velmo
