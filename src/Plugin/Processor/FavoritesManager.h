// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Plugin/Processor/Preferences.h"
#include "Plugin/Processor/PresetManager.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace Velmo::Plugin
{
// The user's starred presets. They belong to the machine: one child per starred name under
// "Your Favorites" in the shared preferences, so a star set in one instance reaches the others
// at their next poll. A star marks every preset of that name, in any category.
//
// Threads: stars are set on the message thread; a reload of the preferences arrives on the
// watcher thread and is rebuilt on the message thread, where listeners are told.
class FavoritesManager : public juce::ValueTree::Listener,
                         public PresetManager::PresetManagerListener,
                         private juce::AsyncUpdater
{
public:
    using Preset = PresetManager::Preset;

    struct FavoritesListener
    {
        virtual ~FavoritesListener() = default;
        virtual void favoriteChanged(const juce::Identifier& presetName, bool isFavorite) = 0;
    };

    static const juce::Identifier k_favoritesType;

    FavoritesManager(Preferences& preferences, PresetManager& presetManager);
    ~FavoritesManager() override;

    FavoritesManager(const FavoritesManager&) = delete;
    FavoritesManager& operator=(const FavoritesManager&) = delete;

    void addListener(FavoritesListener* listener);
    void removeListener(FavoritesListener* listener);

    juce::Array<Preset> getFavorites() const;
    // Reads only: asking never creates the list nor saves the file.
    bool isFavorite(const Preset& preset) const;
    void setFavorite(const Preset& preset, bool on);

    void presetListChanged() override;

    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

private:
    bool isFavoritesList(const juce::ValueTree& tree) const;
    void rebuild();
    void handleAsyncUpdate() override { rebuild(); }
    void notify(const juce::Identifier& name, bool on);

    Preferences& m_preferences;
    PresetManager& m_presetManager;
    mutable juce::ReadWriteLock m_lock;
    juce::Array<Preset> m_allPresets;
    juce::Array<Preset> m_favorites;
    juce::ListenerList<FavoritesListener, juce::Array<FavoritesListener*, juce::CriticalSection>> m_listeners;
};
} // namespace Velmo::Plugin
