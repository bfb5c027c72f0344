// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/Preferences.h"

#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/InputLimits.h"
#include "Core/Log.h"
#include "Parameters/SavedTreeCheck.h"

#include <chrono>
#include <fstream>
#include <vector>
#include <system_error>

namespace Velmo
{
namespace
{
constexpr auto k_abandonedSaveAge = std::chrono::minutes(10);
// Beside the file: "settings.pref.damaged-20250131-142501", the time it was found.
const std::string k_keptInfix = ".damaged-";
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

// One open file, read to its end: a rename meanwhile leaves this one whole. Only a regular file
// is read: the open of a FIFO would wait for a writer.
Preferences::Content Preferences::readFile() const
{
    Content content;
    content.read = Core::readRegularFile(m_path, Core::InputLimits::k_maxPreferencesFileBytes);
    if (!content.read.Bytes)
    {
        content.why = content.read.Refusal;
        return content;
    }
    const auto& bytes = *content.read.Bytes;
    std::string why;
    content.tree = SavedTreeCheck::read(bytes.data(), bytes.size(), k_type, &why);
    if (!content.tree.isValid())
        content.why = "holds no preferences: the data " + why;
    return content;
}

std::optional<std::filesystem::path> Preferences::findKeptCopy(const std::vector<std::uint8_t>& bytes) const
{
    std::error_code error;
    const auto prefix = m_path.filename().string() + k_keptInfix;
    for (const auto& entry : std::filesystem::directory_iterator(m_path.parent_path(), error))
    {
        const auto name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || entry.file_size(error) != bytes.size() || error)
            continue;
        const auto kept = Core::readRegularFile(entry.path(), Core::InputLimits::k_maxPreferencesFileBytes);
        if (kept.Bytes && *kept.Bytes == bytes)
            return entry.path();
    }
    return std::nullopt;
}

// The next change in this instance writes the file anew, as every instance's does: whatever the
// file held is in the copy by then. A file too large to copy whole is moved aside instead.
void Preferences::keepDamaged(const Content& content, bool atStart)
{
    using Outcome = Core::RegularFileRead::Outcome;
    const std::lock_guard keeping(m_keepMutex);
    const auto stamp = stampOf(m_path);
    if (stamp && stamp == m_keptStamp)
        return;
    m_keptStamp = stamp;

    const auto file = Core::quotedPath(m_path);
    const std::string goesOn =
        atStart ? "the instrument starts from default preferences" : "the instrument keeps the preferences it has";
    const auto aside = [this]
    {
        const auto stampText = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
        return Core::fromJuceFile(
            Core::toJuceFile(m_path)
                .getSiblingFile(juce::String(m_path.filename().string() + k_keptInfix) + stampText)
                .getNonexistentSibling(false));
    };
    Core::LogLine line;
    line << "Preferences " << file.c_str() << " ";
    if (content.read.Result == Outcome::TooLarge)
    {
        const auto target = aside();
        std::error_code error;
        std::filesystem::rename(m_path, target, error);
        line << content.why.c_str();
        if (error)
            line << ", and cannot be moved aside (" << error.message().c_str() << "); " << goesOn.c_str();
        else
            line << ": moved to " << Core::quotedPath(target).c_str() << "; " << goesOn.c_str();
        return;
    }
    if (!content.read.Bytes || content.read.Bytes->empty())
    {
        // Nothing there to keep: a FIFO, a device, a file we may not read, an empty file.
        line << (content.read.Bytes ? std::string("is empty") : content.why).c_str() << "; " << goesOn.c_str();
        return;
    }
    line << content.why.c_str();
    if (const auto kept = findKeptCopy(*content.read.Bytes))
    {
        line << "; already kept as " << Core::quotedPath(*kept).c_str() << "; " << goesOn.c_str();
        return;
    }
    const auto target = aside();
    if (Core::replaceFileContent(target, content.read.Bytes->data(), content.read.Bytes->size()))
        line << "; kept as " << Core::quotedPath(target).c_str() << "; " << goesOn.c_str();
    else
        line << "; no copy could be written beside it; " << goesOn.c_str();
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
        const auto content = readFile();
        if (!content.tree.isValid())
        {
            keepDamaged(content, true);
            // Moved aside: the file comes back with the defaults, as a missing one does.
            if (!std::filesystem::exists(m_path, error))
                write(true);
            return false;
        }
        replaceTree(content.tree);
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
    if (const auto content = readFile(); content.tree.isValid())
        replaceTree(content.tree);
    else if (content.read.Result != Core::RegularFileRead::Outcome::Missing)
        keepDamaged(content, false);
    return k_pollIntervalMs;
}
} // namespace Velmo
