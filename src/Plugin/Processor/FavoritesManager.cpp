// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/FavoritesManager.h"

namespace Velmo::Plugin
{
const juce::Identifier FavoritesManager::k_favoritesType{"Your Favorites"};

// The first rebuild runs directly on the constructing thread, before anyone can have registered.
// Later listeners therefore get no calls for stars already present and must read them with
// getFavorites.
FavoritesManager::FavoritesManager(Preferences& preferences, PresetManager& presetManager)
    : m_preferences(preferences), m_presetManager(presetManager)
{
    m_presetManager.addListener(this);
    {
        // The reload replaces the tree under this lock: no redirect can be half delivered.
        const juce::ScopedWriteLock lock(m_preferences.getLock());
        m_preferences.getTree().addListener(this);
        m_preferences.getTree().getOrCreateChildWithName(k_favoritesType, nullptr);
    }
    rebuild();
}

// Unregisters before cancelling: a redirect arriving after the cancel could otherwise queue an
// update for an object that is going away.
FavoritesManager::~FavoritesManager()
{
    {
        const juce::ScopedWriteLock lock(m_preferences.getLock());
        m_preferences.getTree().removeListener(this);
    }
    m_presetManager.removeListener(this);
    cancelPendingUpdate();
}

void FavoritesManager::addListener(FavoritesListener* listener)
{
    if (listener != nullptr)
        m_listeners.add(listener);
}

void FavoritesManager::removeListener(FavoritesListener* listener)
{
    m_listeners.remove(listener);
}

// Returns a copy, so the caller can walk it without holding the lock.
juce::Array<FavoritesManager::Preset> FavoritesManager::getFavorites() const
{
    const juce::ScopedReadLock lock(m_lock);
    return m_favorites;
}

// Asks the preferences tree, not m_favorites. If the list is missing, the lookup yields an invalid
// tree and the answer is false.
bool FavoritesManager::isFavorite(const Preset& preset) const
{
    if (!preset.name.isValid())
        return false;
    const juce::ScopedReadLock lock(m_preferences.getLock());
    return m_preferences.getTree().getChildWithName(k_favoritesType).getChildWithName(preset.name).isValid();
}

// Changes only the tree; m_favorites and the listeners follow through the child callbacks, which
// run inside this call with the preferences lock held. Setting a state that already holds changes
// nothing.
void FavoritesManager::setFavorite(const Preset& preset, bool on)
{
    if (!preset.name.isValid() || preset.file == juce::File())
        return;
    const juce::ScopedWriteLock lock(m_preferences.getLock());
    auto favorites = m_preferences.getTree().getOrCreateChildWithName(k_favoritesType, nullptr);
    const auto existing = favorites.getChildWithName(preset.name);
    if (on && !existing.isValid())
        favorites.appendChild(juce::ValueTree(preset.name), nullptr);
    else if (!on && existing.isValid())
        favorites.removeChild(existing, nullptr);
}

void FavoritesManager::presetListChanged()
{
    // Fetched before taking m_lock, which is not held during calls to the preset manager or to
    // listeners. Keep it so: the child callbacks take m_lock inside the preferences lock, and the
    // reverse order could deadlock.
    auto all = m_presetManager.getPresetsForCategory(PresetManager::k_all);
    const juce::ScopedWriteLock lock(m_lock);
    m_allPresets = std::move(all);
}

bool FavoritesManager::isFavoritesList(const juce::ValueTree& tree) const
{
    // The type alone is not enough: the node must also sit directly under the preferences root.
    // Creating the list itself is thus not taken for a new star.
    return tree.hasType(k_favoritesType) && tree.getParent() == m_preferences.getTree();
}

void FavoritesManager::notify(const juce::Identifier& name, bool on)
{
    m_listeners.call([&name, on](FavoritesListener& listener) { listener.favoriteChanged(name, on); });
}

void FavoritesManager::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    if (!isFavoritesList(parent))
        return;
    const auto name = child.getType();
    {
        // The block ends the lock before notify, so a listener may call getFavorites. A name
        // without a matching preset adds nothing but is still announced.
        const juce::ScopedWriteLock lock(m_lock);
        for (const auto& preset : m_allPresets)
            if (preset.name == name && !m_favorites.contains(preset))
                m_favorites.add(preset);
    }
    notify(name, true);
}

void FavoritesManager::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (!isFavoritesList(parent))
        return;
    const auto name = child.getType();
    {
        const juce::ScopedWriteLock lock(m_lock);
        m_favorites.removeIf([&name](const Preset& preset) { return preset.name == name; });
    }
    notify(name, false);
}

void FavoritesManager::valueTreeRedirected(juce::ValueTree&)
{
    // On the watcher thread, inside the preferences' lock: the rebuild waits for the message thread.
    triggerAsyncUpdate();
}

// Works out the new list from the tree, empties the old one, then announces. Favorites end up in
// the preset manager's order.
void FavoritesManager::rebuild()
{
    auto all = m_presetManager.getPresetsForCategory(PresetManager::k_all);
    juce::Array<Preset> fresh;
    {
        const juce::ScopedReadLock lock(m_preferences.getLock());
        const auto favorites = m_preferences.getTree().getChildWithName(k_favoritesType);
        for (const auto& preset : all)
            if (favorites.getChildWithName(preset.name).isValid())
                fresh.add(preset);
    }
    juce::Array<Preset> old;
    {
        const juce::ScopedWriteLock lock(m_lock);
        m_allPresets = std::move(all);
        old = std::move(m_favorites);
        // A moved-from array is cleared so that it is certain to be empty.
        m_favorites.clear();
    }
    // A star that survives the reload is told as off and then on again, and a name shared by two
    // presets is told once for each.
    for (const auto& preset : old)
        notify(preset.name, false);
    for (const auto& preset : fresh)
    {
        {
            // Added one at a time, so a listener told of a preset already finds it in
            // getFavorites.
            const juce::ScopedWriteLock lock(m_lock);
            m_favorites.add(preset);
        }
        notify(preset.name, true);
    }
}
} // namespace Velmo::Plugin
