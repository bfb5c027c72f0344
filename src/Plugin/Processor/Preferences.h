// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/RegularFile.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Velmo
{
// The machine's own settings (editor scale, background, last preset name, favourites), kept in
// one file that every running instance shares: each saves it on every change and polls it, so a
// change made in one instance reaches the others.
//
// Threads: the message thread reads and writes the tree; the watcher thread's poll replaces it
// after an outside change. Every access from outside takes the lock for writing around each get
// or set; the poll checks, reads and replaces under the write lock, a save holds the read lock
// until its file and stamp are in place, so the poll never takes this instance's own save for an
// outside change.
class Preferences : public juce::ValueTree::Listener, public juce::TimeSliceClient
{
public:
    static const juce::Identifier k_type;
    static constexpr int k_pollIntervalMs = 500;
    static constexpr int k_firstPollMs = 1000;

    Preferences(juce::File file, juce::TimeSliceThread* thread);
    ~Preferences() override;

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    juce::ValueTree& getTree() { return m_tree; }
    juce::ReadWriteLock& getLock() { return m_lock; }
    const juce::File& getFile() const { return m_file; }

    // Takes the file's tree when it holds a sound one; creates the file when it is missing.
    bool load();
    // Replaces the file as a whole: a reader sees the old tree or the new one, never a part.
    bool save();

    int useTimeSlice() override;

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { save(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { save(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { save(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { save(); }
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void valueTreeRedirected(juce::ValueTree&) override {}

private:
    // What tells one version of the file from another: a rename gives a new write time and,
    // mostly, a new size; the platform's time in seconds alone would miss a change.
    struct Stamp
    {
        std::filesystem::file_time_type writeTime{};
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };

    // What the file held: a sound tree, or why not, with its bytes when it could be read.
    struct Content
    {
        juce::ValueTree tree;
        Core::RegularFileRead read;
        std::string why;
    };

    static std::optional<Stamp> stampOf(const std::filesystem::path& path);
    Content readFile() const;
    // A damaged or foreign file is kept beside the file under a name of its own before anything
    // can overwrite it, and one line says so; once for each version of the file.
    void keepDamaged(const Content& content, bool atStart);
    std::optional<std::filesystem::path> findKeptCopy(const std::vector<std::uint8_t>& bytes) const;
    void replaceTree(const juce::ValueTree& fresh);
    void removeAbandonedSaves() const;
    bool write(bool mayCreate);

    juce::ValueTree m_tree;
    juce::ReadWriteLock m_lock;
    juce::File m_file;
    std::filesystem::path m_path;
    std::mutex m_stampMutex;
    std::optional<Stamp> m_lastStamp;
    std::mutex m_keepMutex;
    std::optional<Stamp> m_keptStamp;
    juce::TimeSliceThread* m_thread = nullptr;
};
} // namespace Velmo
