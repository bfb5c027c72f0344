// SPDX-License-Identifier: GPL-3.0-or-later
// Two instances on one preferences file, a writer killed halfway, and files that are not ours.

#include "BankFixtures.h"
#include "Parameters/SavedTreeCheck.h"
#include "Plugin/Processor/Preferences.h"
#include "SamplerRig.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <thread>

using Velmo::Preferences;
using Velmo::Testing::eventually;

namespace
{
const juce::Identifier k_scale{"scale_id"};

// Neither of the two folders above the file exists in a fresh temporary folder, so a test that
// writes the file before any Preferences has run must create them first.
juce::File fileIn(const Velmo::Testing::TemporaryFolder& folder)
{
    return juce::File(juce::String((folder.path() / "Ostrel Audio" / "Velmo" / "settings.pref").string()));
}

// From one open file: the platform's whole-file read asks the path for the size apart.
juce::ValueTree readBack(const juce::File& file)
{
    // A missing file leaves the stream failed and the vector empty, so the caller gets a tree
    // without the property it looks for. The wait for a deleted file to come back relies on this.
    std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return SavedTreeCheck::read(data.data(), data.size(), Preferences::k_type);
}

// The tests read the file as soon as this returns, so the save has to be finished by the time the
// lock is let go; nothing here waits for it.
void set(Preferences& preferences, const juce::Identifier& property, const juce::var& value)
{
    const juce::ScopedWriteLock lock(preferences.getLock());
    preferences.getTree().setProperty(property, value, nullptr);
}

juce::var get(Preferences& preferences, const juce::Identifier& property)
{
    const juce::ScopedWriteLock lock(preferences.getLock());
    return preferences.getTree().getProperty(property);
}

// Declare it before the Preferences that polls on it: destruction runs in reverse, so the thread
// still runs while that instance goes and is stopped afterwards, with up to two seconds to end.
struct Watcher
{
    explicit Watcher(const char* name) : thread(name) { thread.startThread(); }
    ~Watcher() { thread.stopThread(2000); }
    juce::TimeSliceThread thread;
};

// JUCE calls valueTreeRedirected when a ValueTree object is pointed at another underlying tree,
// not when a property changes, so the count tells whole reloads from ordinary edits. The call
// comes on whichever thread swaps the tree, hence the atomics.
struct Redirects : juce::ValueTree::Listener
{
    std::atomic<int> count{0};
    std::atomic<bool> foreign{false};
    void valueTreeRedirected(juce::ValueTree& tree) override
    {
        ++count;
        if (!tree.hasType(Preferences::k_type))
            foreign.store(true);
    }
};
} // namespace

TEST(Preferences, FirstStartCreatesTheFileAndAChangeReachesTheOtherInstance)
{
    const Velmo::Testing::TemporaryFolder folder;
    const auto file = fileIn(folder);
    Watcher watcherA("A"), watcherB("B");
    Preferences a(file, &watcherA.thread);
    const auto first = readBack(file);
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.getNumProperties(), 0);

    Preferences b(file, &watcherB.thread);
    Redirects redirects;
    b.getTree().addListener(&redirects);
    set(a, k_scale, 1.5);
    EXPECT_EQ(readBack(file).getProperty(k_scale), juce::var(1.5));
    // The other instance learns of the change from its poll thread, so this has to wait, while the
    // file above is checked at once. It also has to come before b's own change: b saves its own
    // tree, which must hold 1.5 by then.
    EXPECT_TRUE(eventually([&] { return get(b, k_scale) == juce::var(1.5); }));
    EXPECT_GT(redirects.count.load(), 0);

    // And back: each remembers its own writes, and reads only the other's.
    set(b, "render_gl", false);
    EXPECT_TRUE(eventually([&] { return get(a, "render_gl") == juce::var(false); }));
    EXPECT_EQ(get(a, k_scale), juce::var(1.5));
    b.getTree().removeListener(&redirects);
}

TEST(Preferences, AReaderNeverSeesABrokenTreeWhileTheOtherWritesAThousandTimes)
{
    const Velmo::Testing::TemporaryFolder folder;
    const auto file = fileIn(folder);
    Preferences writer(file, nullptr);
    Watcher watcher("poll");
    Preferences polling(file, &watcher.thread);
    Redirects redirects;
    polling.getTree().addListener(&redirects);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, broken{0};
    std::thread reader(
        [&]
        {
            // The writes wait for the reader to start, and it reads a few times however starved.
            while (!done.load() || reads.load() <= 10)
            {
                // Counted before the read, so the main thread may start writing while the first
                // read is still under way.
                ++reads;
                if (!readBack(file).isValid())
                    ++broken;
            }
        });
    while (reads.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 1000; ++i)
    {
        const juce::ScopedWriteLock lock(writer.getLock());
        auto favourites = writer.getTree().getOrCreateChildWithName("Your Favorites", nullptr);
        favourites.appendChild(juce::ValueTree("Preset " + juce::String(i)), nullptr);
        writer.getTree().setProperty("last_saved_name", "Preset " + juce::String(i), nullptr);
    }
    done.store(true);
    reader.join();
    EXPECT_GT(reads.load(), 10);
    EXPECT_EQ(broken.load(), 0);
    // Polls may skip many of the versions in between; what counts is that the last one arrives,
    // with all 1000 children.
    EXPECT_TRUE(eventually(
        [&]
        {
            const juce::ScopedWriteLock lock(polling.getLock());
            return polling.getTree().getChildWithName("Your Favorites").getNumChildren() == 1000;
        }));
    EXPECT_FALSE(redirects.foreign.load());
    // The listener was declared after the instance and is destroyed before it, so it must be taken
    // off first.
    polling.getTree().removeListener(&redirects);
}

TEST(Preferences, AWriterKilledAtAHundredMomentsLeavesAReadableFile)
{
    const Velmo::Testing::TemporaryFolder folder;
    const auto file = fileIn(folder);
    {
        // Created and closed here so that the first last_write_time below has a file to ask; on a
        // missing one it would throw.
        Preferences first(file, nullptr);
    }
    std::mt19937 random(1216);
    const std::filesystem::path path = file.getFullPathName().toStdString();
    int interrupted = 0;
    for (int kill = 0; kill < 100; ++kill)
    {
        // Taken before the process starts, so a changed time has to come from that writer.
        const auto before = std::filesystem::last_write_time(path);
        juce::ChildProcess writer;
        ASSERT_TRUE(writer.start(juce::StringArray{VELMO_PREFERENCES_WRITER, file.getFullPathName()}, 0));
        // Killed once it writes, at a random moment of its stream of saves.
        ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != before; }));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ASSERT_TRUE(writer.kill());
        writer.waitForProcessToFinish(5000);
        ASSERT_TRUE(readBack(file).isValid()) << "after kill " << kill;
        Preferences reopened(file, nullptr);
        EXPECT_TRUE(reopened.load());
        // A save the kill cut short leaves its own file, never the shared one.
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
            if (entry.path() != path)
            {
                // Removed as well as counted, so that the next round finds what its own kill left
                // behind.
                ++interrupted;
                std::filesystem::remove(entry.path());
            }
    }
    // Without at least one leftover no kill was seen to fall inside a save, and the hundred
    // readable files would prove little.
    EXPECT_GT(interrupted, 0);
}

// The poll as fast as it can go while this instance saves change after change: it must never
// take one of its own saves for an outside change and read it back over a later one.
TEST(Preferences, ItsOwnSavesAreNeverReadBackOverALaterChange)
{
    const Velmo::Testing::TemporaryFolder folder;
    // No thread is given, so the polls come from the loop below, without an interval between them.
    Preferences preferences(fileIn(folder), nullptr);
    Redirects redirects;
    preferences.getTree().addListener(&redirects);
    std::atomic<bool> done{false};
    std::atomic<int> polls{0};
    std::thread poll(
        [&]
        {
            while (!done.load() || polls.load() <= 10)
            {
                preferences.useTimeSlice();
                ++polls;
            }
        });
    int lost = 0;
    constexpr int k_changes = 2000;
    for (int i = 1; i <= k_changes; ++i)
    {
        set(preferences, k_scale, 0.5 + i / double(k_changes));
        // The value runs from 0.5005 for i = 1 to 1.5 for i = 2000 and differs each time, so an
        // earlier save read back over it would show up as an older number.
        if (get(preferences, k_scale) != juce::var(0.5 + i / double(k_changes)))
            ++lost;
    }
    done.store(true);
    poll.join();
    EXPECT_GT(polls.load(), 10);
    EXPECT_EQ(lost, 0);
    // This also catches a reload that happened to bring the current value, which the count of lost
    // changes cannot see.
    EXPECT_EQ(redirects.count.load(), 0) << "its own saves were read back";
    EXPECT_EQ(get(preferences, k_scale), juce::var(1.5));
    preferences.getTree().removeListener(&redirects);
}

namespace
{
struct NotOurs
{
    std::string name;
    std::function<void(const juce::File&)> write;
};

const std::vector<NotOurs> k_notOurs = {
    {"Foreign",
     [](const juce::File& file)
     {
         // A well-formed tree, wrong only in its type.
         juce::MemoryOutputStream stream;
         juce::ValueTree("someone_elses").setProperty("x", 1, nullptr).writeToStream(stream);
         file.replaceWithData(stream.getData(), stream.getDataSize());
     }},
    // The platform deletes a file it is to fill with nothing.
    {"Empty", [](const juce::File& file) { std::ofstream(file.getFullPathName().toStdString(), std::ios::trunc); }},
    {"Truncated",
     [](const juce::File& file)
     {
         juce::MemoryOutputStream stream;
         juce::ValueTree tree(Preferences::k_type);
         tree.setProperty(k_scale, 2.0, nullptr);
         tree.appendChild(juce::ValueTree("Your Favorites"), nullptr);
         tree.writeToStream(stream);
         // Three bytes off the end cut into the child, so the type and the property before it
         // still look right.
         file.replaceWithData(stream.getData(), stream.getDataSize() - 3);
     }},
    {"Garbage", [](const juce::File& file) { file.replaceWithText("\x07\x7f\x7f\x7f\x7f settings"); }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NotOurs; without it a failure would not print the readable name.
void PrintTo(const NotOurs& c, std::ostream* os)
{
    *os << c.name;
}

class PreferencesFiles : public ::testing::TestWithParam<NotOurs>
{
};
} // namespace

TEST_P(PreferencesFiles, ThatAreNotOursAreIgnoredAndOverwrittenByTheNextChange)
{
    const Velmo::Testing::TemporaryFolder folder;
    const auto file = fileIn(folder);
    // The empty case opens the file with an ofstream, which does not create folders.
    file.getParentDirectory().createDirectory();
    GetParam().write(file);
    {
        Preferences preferences(file, nullptr);
        // A refused file leaves an empty tree of the proper type, so the instance can take a
        // change and save it at once.
        EXPECT_FALSE(preferences.load());
        EXPECT_EQ(preferences.getTree().getNumProperties(), 0);
        EXPECT_EQ(preferences.getTree().getType(), Preferences::k_type);
        set(preferences, k_scale, 1.25);
        EXPECT_EQ(readBack(file).getProperty(k_scale), juce::var(1.25));
    }

    // Read by a poll, too, the file changes nothing.
    Watcher watcher("poll");
    Preferences polling(file, &watcher.thread);
    GetParam().write(file);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(Preferences::k_firstPollMs + 2 * Preferences::k_pollIntervalMs));
    // The truncated case holds 2.0 for this property, so 1.25 also shows that nothing of a
    // half-readable file was taken over.
    EXPECT_EQ(get(polling, k_scale), juce::var(1.25));
    set(polling, "render_gl", true);
    const auto rewritten = readBack(file);
    ASSERT_TRUE(rewritten.isValid());
    EXPECT_EQ(rewritten.getProperty(k_scale), juce::var(1.25));
}

// Test names may hold only letters, digits and underscores, so keep the case names to single
// words.
INSTANTIATE_TEST_SUITE_P(Preferences, PreferencesFiles, ::testing::ValuesIn(k_notOurs),
                         [](const auto& param) { return param.param.name; });

TEST(Preferences, ADeletedFileComesBackAReadOnlyOneIsSavedAndCutSavesAreCleared)
{
    const Velmo::Testing::TemporaryFolder folder;
    const auto file = fileIn(folder);
    Watcher watcher("poll");
    Preferences preferences(file, &watcher.thread);
    set(preferences, k_scale, 1.75);

    // A save cut short long ago is cleared away at the next start, a recent one is left alone.
    const std::filesystem::path path = file.getFullPathName().toStdString();
    const auto abandoned = path.parent_path() / "settings.pref.0123.tmp";
    const auto recent = path.parent_path() / "settings.pref.4567.tmp";
    std::ofstream(abandoned) << "half";
    std::ofstream(recent) << "half";
    // The two names have the same form, so it is their age that decides which of them goes.
    std::filesystem::last_write_time(abandoned, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    Preferences(file, nullptr).load();
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    EXPECT_TRUE(std::filesystem::exists(recent));

    ASSERT_TRUE(file.deleteFile());
    // Nothing is changed here; the running instance has to notice the loss by itself and write its
    // tree out again.
    EXPECT_TRUE(eventually([&] { return readBack(file).getProperty(k_scale) == juce::var(1.75); }));

    // Mode 0444 denies writing to the file itself, yet the next change must still be saved under
    // the same path.
    ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0444), 0);
    set(preferences, k_scale, 2.0);
    EXPECT_EQ(readBack(file).getProperty(k_scale), juce::var(2.0));
    // Its own writes are not read back as news: the tree stays the one it was.
    const auto tree = preferences.getTree();
    std::this_thread::sleep_for(std::chrono::milliseconds(Preferences::k_firstPollMs + Preferences::k_pollIntervalMs));
    const juce::ScopedWriteLock lock(preferences.getLock());
    // ValueTree's == compares identity, not content, so even a reload with equal values would fail
    // here.
    EXPECT_TRUE(tree == preferences.getTree());
}
