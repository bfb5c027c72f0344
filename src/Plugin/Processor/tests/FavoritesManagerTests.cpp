// SPDX-License-Identifier: GPL-3.0-or-later
// Stars by name, kept in the shared preferences: every preset of a name at once, told once,
// shared with another instance, and asking never writes.

#include "PresetTesting.h"

#include "Plugin/Processor/FavoritesManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ProcessorTesting;
using namespace PresetTesting;
using Velmo::Plugin::FavoritesManager;
using Velmo::Plugin::PluginAudioProcessor;

namespace
{
// Stars presets through the FavoritesManager of a running processor and compares three views of
// the result: the events listeners receive, the answers of getFavorites and isFavorite, and the
// "Your Favorites" node in the preferences. The tests call layOut first, which puts an Init into
// two categories, so one star has to mark two presets. In the preferences a star is one child for
// the name, however many presets carry it. The recorder keeps events in order, since the tests
// compare whole sequences and not just counts.
struct FavoritesRecorder : FavoritesManager::FavoritesListener
{
    std::vector<std::pair<std::string, bool>> events;
    void favoriteChanged(const juce::Identifier& name, bool on) override
    {
        events.emplace_back(name.toString().toStdString(), on);
    }
};

// Looks a preset up by category and shown name. A miss is a non-fatal failure, as the fatal
// assertions need a void function; the caller then goes on with an empty preset.
Preset presetIn(PluginAudioProcessor& processor, const char* category, const char* name)
{
    for (const auto& preset : processor.getPresetManager().getPresetsForCategory(category))
        if (preset.name.toString() == name)
            return preset;
    ADD_FAILURE() << category << "/" << name << " is not listed";
    return {};
}

// Init in A and B, Other in A, Alpha in B, listed by the rig's processor.
void layOut(ProcessorRig& rig)
{
    for (const auto* file : {"A/Init.vlmlp", "B/Init.vlmlp", "A/Other.vlmlp", "B/Alpha.vlmlp"})
        writeFile(presetsFolderOf(rig) / file);
    // The files were written after the rig had started, so the manager has to scan again before
    // presetIn can find them.
    rig.processor().getPresetManager().rescanAndUpdate();
    ProcessorRig::dispatch();
}

// Returns a deep copy, so callers can inspect it after the lock is released. The lookup creates
// nothing: a missing list comes back as an invalid tree, which tests tell apart from an empty one.
juce::ValueTree favoritesIn(Velmo::Preferences& preferences)
{
    const juce::ScopedReadLock lock(preferences.getLock());
    return preferences.getTree().getChildWithName("Your Favorites").createCopy();
}
} // namespace

TEST(FavoritesManager, AStarMarksEveryPresetOfTheNameAndIsToldOnce)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    layOut(rig);
    auto& favorites = processor.getFavoritesManager();
    FavoritesRecorder recorder;
    favorites.addListener(&recorder);
    // The second add and the null one must leave no trace: the star below is expected exactly
    // once.
    favorites.addListener(&recorder);
    favorites.addListener(nullptr);

    const auto initA = presetIn(processor, "A", "Init");
    const auto initB = presetIn(processor, "B", "Init");
    const auto other = presetIn(processor, "A", "Other");
    EXPECT_TRUE(favorites.getFavorites().isEmpty());

    favorites.setFavorite(initA, true);
    EXPECT_EQ(recorder.events, (std::vector<std::pair<std::string, bool>>{{"Init", true}}));
    EXPECT_TRUE(favorites.isFavorite(initA));
    // The star was set through A's Init, yet B's Init carries it too, because the name decides.
    EXPECT_TRUE(favorites.isFavorite(initB));
    EXPECT_FALSE(favorites.isFavorite(other));
    const auto starred = favorites.getFavorites();
    ASSERT_EQ(starred.size(), 2);
    EXPECT_EQ(starred[0], initA);
    EXPECT_EQ(starred[1], initB);
    // A second star of the same name adds nothing.
    favorites.setFavorite(initB, true);
    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(favoritesIn(processor.getPreferences()).getNumChildren(), 1);

    recorder.events.clear();
    // The star set through A's Init is taken off through B's, which clears both.
    favorites.setFavorite(initB, false);
    EXPECT_EQ(recorder.events, (std::vector<std::pair<std::string, bool>>{{"Init", false}}));
    EXPECT_TRUE(favorites.getFavorites().isEmpty());
    EXPECT_FALSE(favorites.isFavorite(initA));
    EXPECT_EQ(favoritesIn(processor.getPreferences()).getNumChildren(), 0);
    favorites.removeListener(&recorder);
}

TEST(FavoritesManager, OnlyTheListsChildrenAreFavoritesAndAskingOnlyReads)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    layOut(rig);
    auto& favorites = processor.getFavoritesManager();
    auto& preferences = processor.getPreferences();

    // A first run: the list exists, empty, and nothing was announced or starred.
    EXPECT_TRUE(favoritesIn(preferences).isValid());
    // Valid with no children means an empty list, as opposed to no list at all.
    EXPECT_EQ(favoritesIn(preferences).getNumChildren(), 0);
    EXPECT_TRUE(favorites.getFavorites().isEmpty());

    FavoritesRecorder recorder;
    favorites.addListener(&recorder);
    {
        // Takes the list away by hand, under the write lock because the tree is shared, so that
        // the questions below meet preferences without one.
        const juce::ScopedWriteLock lock(preferences.getLock());
        auto& tree = preferences.getTree();
        tree.removeChild(tree.getChildWithName("Your Favorites"), nullptr);
        // Children elsewhere in the preferences are no stars.
        tree.appendChild(juce::ValueTree("Init"), nullptr);
    }
    // Time and bytes are taken after the edit above, so a difference later on can only come from
    // asking.
    const auto written = preferences.getFile().getLastModificationTime();
    juce::MemoryBlock before;
    ASSERT_TRUE(preferences.getFile().loadFileAsData(before));
    EXPECT_FALSE(favorites.isFavorite(presetIn(processor, "A", "Init")));
    EXPECT_FALSE(favoritesIn(preferences).isValid()); // asking created nothing
    juce::MemoryBlock after;
    ASSERT_TRUE(preferences.getFile().loadFileAsData(after));
    EXPECT_EQ(after, before);
    // The bytes alone would not show a rewrite with the same content; the modification time does.
    EXPECT_EQ(preferences.getFile().getLastModificationTime(), written);
    EXPECT_TRUE(favorites.getFavorites().isEmpty());

    // The star creates the list again: only the star is told.
    favorites.setFavorite(presetIn(processor, "B", "Alpha"), true);
    // The sequence is compared whole, so an extra event for creating the list would fail here.
    EXPECT_EQ(recorder.events, (std::vector<std::pair<std::string, bool>>{{"Alpha", true}}));
    favorites.removeListener(&recorder);
}

TEST(FavoritesManager, AnotherInstancesStarArrivesOldOffThenNewOnInNameOrder)
{
    ProcessorRig rig(false);
    layOut(rig);
    auto& first = rig.processor();
    // The second instance on the same data folder, preferences file and presets.
    auto second = std::make_unique<PluginAudioProcessor>();
    ProcessorRig::dispatch();
    FavoritesRecorder recorder;
    // Added once the second instance has started, so the recorder sees just the changes that come
    // from the first.
    second->getFavoritesManager().addListener(&recorder);

    using Events = std::vector<std::pair<std::string, bool>>;
    first.getFavoritesManager().setFavorite(presetIn(first, "A", "Init"), true);
    // The change reaches the other instance later, through its message loop, so the test
    // dispatches until it is there. Here a star is told once per preset: two events for the two
    // Inits, where the instance that sets it tells one per name.
    EXPECT_TRUE(eventuallyDispatching([&] { return recorder.events.size() >= 2; }));
    EXPECT_EQ(recorder.events, (Events{{"Init", true}, {"Init", true}}));

    recorder.events.clear();
    first.getFavoritesManager().setFavorite(presetIn(first, "B", "Alpha"), true);
    // The second star brings the whole list anew: two Inits off, then Alpha and two Inits on, five
    // events in all. Waiting for fewer could compare a sequence that is still arriving.
    EXPECT_TRUE(eventuallyDispatching([&] { return recorder.events.size() >= 5; }));
    EXPECT_EQ(recorder.events,
              (Events{{"Init", false}, {"Init", false}, {"Alpha", true}, {"Init", true}, {"Init", true}}));
    EXPECT_EQ(namesOf(second->getFavoritesManager().getFavorites()),
              (std::vector<std::string>{"Alpha", "Init", "Init"}));
    // The recorder is destroyed before the second processor, being declared after it, so it has to
    // leave the list while both exist.
    second->getFavoritesManager().removeListener(&recorder);
    second.reset();
    ProcessorRig::dispatch();
}

// Listeners come and go on another thread while stars are told.
TEST(FavoritesManager, ListenersMayComeAndGoDuringANotification)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    layOut(rig);
    auto& favorites = processor.getFavoritesManager();

    struct Counter : FavoritesManager::FavoritesListener
    {
        // Atomic because the counters are shared between the thread that tells and the thread that
        // adds and removes them.
        std::atomic<int> calls{0};
        void favoriteChanged(const juce::Identifier&, bool) override { ++calls; }
    };
    std::atomic<bool> done{false};
    std::thread editor(
        [&]
        {
            std::vector<std::unique_ptr<Counter>> counters;
            while (!done.load())
            {
                // Each counter lives on the heap, so its address stays valid for the manager when
                // the vector grows.
                counters.push_back(std::make_unique<Counter>());
                favorites.addListener(counters.back().get());
                // Keeps three counters: the fourth push removes the oldest. It leaves the manager
                // first and is destroyed after that, since the manager holds a plain pointer to
                // it.
                if (counters.size() > 3)
                {
                    favorites.removeListener(counters.front().get());
                    counters.erase(counters.begin());
                }
            }
            // The vector destroys the remaining counters when the thread ends, so they are taken
            // off the list before.
            for (auto& counter : counters)
                favorites.removeListener(counter.get());
        });
    Counter steady;
    // Stays on the list throughout, so it must miss no event while its neighbours come and go.
    favorites.addListener(&steady);
    const auto init = presetIn(processor, "A", "Init");
    // Even turns set the star and odd ones clear it. Init starts without one, so each of the 200
    // calls is a real change and is told.
    for (int i = 0; i < 200; ++i)
        favorites.setFavorite(init, i % 2 == 0);
    done.store(true);
    // The join comes before the steady listener leaves and before the manager goes, as the other
    // thread uses the manager up to its end.
    editor.join();
    EXPECT_EQ(steady.calls.load(), 200);
    favorites.removeListener(&steady);
}
