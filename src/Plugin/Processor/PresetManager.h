// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace Velmo::Plugin
{
class PluginAudioProcessor;

// The preset files below the presets folder, by category; the current preset, which lives in
// the plug-in state itself; loading, saving and stepping through presets. The lists follow the
// folder by a rescan every second on the watcher thread.
//
// Threads: the message thread (the editor, posted updates), the watcher thread (rescans) and
// whichever thread changes the state (a host's restore). The lists sit behind a read-write lock
// that is never upgraded; the current preset behind a mutex of its own and handed out as a copy.
class PresetManager : public juce::ValueTree::Listener, public juce::TimeSliceClient
{
public:
    struct Preset
    {
        juce::File file;
        juce::Identifier name;
        juce::Identifier category;

        bool operator==(const Preset& other) const
        {
            return category == other.category && file == other.file && name == other.name;
        }
        bool operator!=(const Preset& other) const { return !(*this == other); }
    };

    struct PresetManagerListener
    {
        virtual ~PresetManagerListener() = default;
        virtual void currentPresetChanged(const Preset&) {}
        virtual void presetListChanged() = 0;
    };

    static const juce::Identifier k_all;
    static const juce::Identifier k_space;
    static const juce::Identifier k_savedPresets;
    static const juce::Identifier k_noPreset;
    static const juce::Identifier k_currentPresetType;
    static const juce::Identifier k_currentFile;
    static const juce::Identifier k_currentCategory;
    static const juce::String k_fallbackName;
    static constexpr int k_rescanIntervalMs = 1000;

    PresetManager(PluginAudioProcessor& processor, juce::ValueTree& state, juce::File presetsFolder,
                  juce::String extensions, juce::TimeSliceThread* thread);
    ~PresetManager() override;

    PresetManager(const PresetManager&) = delete;
    PresetManager& operator=(const PresetManager&) = delete;

    static Preset emptyPreset();

    void addListener(PresetManagerListener* listener);
    void removeListener(PresetManagerListener* listener);

    juce::StringArray getCategories() const;
    int getNumCategories() const;
    juce::Array<Preset> getPresetsForCategory(const juce::Identifier& category) const;
    static int comparePresetNames(const Preset& a, const Preset& b);
    Preset getCurrentPreset() const;
    Preset findPreset(const Preset& preset) const;
    juce::Identifier getCategoryForFile(const juce::File& file) const;
    Preset makePreset(const juce::File& file, const juce::Identifier& category) const;
    Preset makePresetForFile(const juce::File& file) const;

    // True when the processor took the file's state; otherwise nothing changed.
    bool loadPreset(const Preset& preset);
    void loadAdjacentPreset(bool next);
    bool isLoadingPreset() const { return m_loading.load(); }

    // Writes beside the file and renames over it: a failed write keeps the old file.
    bool savePreset(const juce::File& file);
    // The typed name as one legal file name in "Saved Presets", never over an existing preset.
    bool savePresetAs(const juce::String& typedName);
    // The file a save under that name would write now.
    juce::File freeSavedPresetFile(const juce::String& typedName) const;
    static juce::String legalPresetName(const juce::String& typedName);

    const juce::File& getPresetsFolder() const { return m_presetsFolder; }
    juce::File getSavedPresetsFolder() const { return m_presetsFolder.getChildFile(k_savedPresets.toString()); }

    void writeCurrentPreset(const juce::File& file, const juce::Identifier& category);
    void rescanAndUpdate();
    int useTimeSlice() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

private:
    using CategoryMap = std::map<juce::String, std::map<juce::String, Preset>>;

    bool scanForNewPresets();
    bool removeMissingPresets();
    void currentPresetTreeChanged(const juce::ValueTree& tree);
    juce::String wildcards() const;
    juce::String firstExtension() const;

    PluginAudioProcessor& m_processor;
    juce::ValueTree& m_state;
    juce::File m_presetsFolder;
    juce::String m_extensions;
    juce::TimeSliceThread* m_thread = nullptr;

    mutable juce::ReadWriteLock m_listsLock;
    CategoryMap m_lists;
    // Rescans come from the watcher thread and from state changes: one runs at a time.
    std::mutex m_rescanMutex;
    // Entries of the folder that are no regular files, told once each.
    std::mutex m_passedOverMutex;
    std::set<juce::String> m_passedOver;

    mutable std::mutex m_currentMutex;
    Preset m_current;
    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_takeAsGiven{false};

    juce::ListenerList<PresetManagerListener, juce::Array<PresetManagerListener*, juce::CriticalSection>> m_listeners;
    // Posted work checks it: the manager may be gone when the message thread gets to it.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
} // namespace Velmo::Plugin
