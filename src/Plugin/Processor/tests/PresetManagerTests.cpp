// SPDX-License-Identifier: GPL-3.0-or-later
// The preset lists follow the folder; saves land under a legal, free name and never lose the old
// file; a load that the processor refuses changes nothing; rescans and the editor run at once.

#include "PresetTesting.h"
#include "Plugin/Processor/PresetManager.h"
#include "StateMutations.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

using namespace ProcessorTesting;
using namespace PresetTesting;
using Velmo::Plugin::PresetManager;

namespace
{
// Empties the presets folder but for an empty "Saved Presets", then writes the files.
void layOut(const ProcessorRig& rig, const std::vector<std::string>& files, const juce::MemoryBlock& content = {})
{
    // Content may be left out, which gives files of no bytes: enough for tests that list presets,
    // while those that load them pass a real state. The manager is not told, so a test that needs
    // the new lists calls rescanAndUpdate.
    const auto folder = presetsFolderOf(rig);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "Saved Presets");
    for (const auto& file : files)
        writeFile(folder / file, content);
}

// The vector has no guard, so this fits where changes of the current preset are told on the test's
// own thread; use Counter otherwise. The count of list changes is atomic and may be raised from
// elsewhere.
struct PresetRecorder : PresetManager::PresetManagerListener
{
    std::vector<Preset> current;
    std::atomic<int> listChanges{0};
    void currentPresetChanged(const Preset& preset) override { current.push_back(preset); }
    void presetListChanged() override { ++listChanges; }
};

// For listeners told on another thread.
struct Counter : PresetManager::PresetManagerListener
{
    std::atomic<int> calls{0};
    void currentPresetChanged(const Preset&) override { ++calls; }
    void presetListChanged() override {}
};

std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(PresetManager, FolderCases)
{
    ProcessorRig rig(false);
    auto& manager = rig.processor().getPresetManager();
    const auto folder = presetsFolderOf(rig);

    struct Case
    {
        const char* what;
        std::vector<std::string> files;
        std::function<void()> check;
    };
    // All cases run on one rig, in this order, and each check finds the manager already rescanned
    // on its own files. A check that changes the folder has to rescan by itself.
    const std::vector<Case> cases{
        {"a sub-sub-folder belongs to its first folder",
         {"Drums/Acoustic/Kick.vlmlp"},
         [&]
         {
             EXPECT_EQ(namesOf(manager.getPresetsForCategory("Drums")), std::vector<std::string>{"Kick"});
             EXPECT_EQ(manager.getPresetsForCategory("Drums")[0].file,
                       fileOf(folder / "Drums" / "Acoustic" / "Kick.vlmlp"));
         }},
        {"a second Kick in the category waits until the first is gone",
         {"Drums/Acoustic/Kick.vlmlp", "Drums/Kick.vlmp"},
         [&]
         {
             // Both files read as Kick in Drums and one is listed. Which of them wins is left
             // open, so the check works out the other from what it finds, deletes the listed one
             // and expects the other in its place.
             const auto listed = manager.getPresetsForCategory("Drums");
             ASSERT_EQ(listed.size(), 1);
             const auto other = listed[0].file == fileOf(folder / "Drums" / "Kick.vlmp")
                                    ? fileOf(folder / "Drums" / "Acoustic" / "Kick.vlmlp")
                                    : fileOf(folder / "Drums" / "Kick.vlmp");
             ASSERT_TRUE(listed[0].file.deleteFile());
             manager.rescanAndUpdate();
             const auto after = manager.getPresetsForCategory("Drums");
             ASSERT_EQ(after.size(), 1);
             EXPECT_EQ(after[0].file, other);
         }},
        {"All sorts by name and keeps category order among equal names",
         {"B/Init.vlmlp", "A/Init.vlmlp", "A/Zed.vlmlp", "B/Alpha.vlmlp"},
         [&]
         {
             const auto all = manager.getPresetsForCategory("All");
             EXPECT_EQ(namesOf(all), (std::vector<std::string>{"Alpha", "Init", "Init", "Zed"}));
             ASSERT_EQ(all.size(), 4);
             // B's files are written first, yet A's Init comes before B's: the tie goes by
             // category, not by the order of creation.
             EXPECT_EQ(all[1].category.toString(), "A");
             EXPECT_EQ(all[2].category.toString(), "B");
             EXPECT_TRUE(manager.getPresetsForCategory("Nowhere").isEmpty());
         }},
        {"categories: the two fixed entries, then map order",
         {"Basic/-INIT-.vlmlp"},
         [&]
         {
             EXPECT_EQ(manager.getCategories(), (juce::StringArray{"All", "Space", "Basic", "Saved Presets"}));
             // The list holds four entries but the count is 3, so the count cannot serve as the
             // bound of a loop over the list.
             EXPECT_EQ(manager.getNumCategories(), 3);
         }},
        {"a file directly in the folder is the user's own",
         {"Loose.vlmp", "Basic/notes.txt"},
         [&]
         {
             // Basic does not appear: a folder whose files are no presets, here one text file,
             // makes no category.
             EXPECT_EQ(manager.getCategories(), (juce::StringArray{"All", "Space", "Saved Presets"}));
             EXPECT_EQ(namesOf(manager.getPresetsForCategory("Saved Presets")), std::vector<std::string>{"Loose"});
             EXPECT_EQ(manager.getCategoryForFile(fileOf(folder / "Loose.vlmp")).toString(), "Saved Presets");
             // A path outside the presets folder gets the same category as a loose file, and the
             // file need not exist.
             EXPECT_EQ(manager.getCategoryForFile(fileOf(folder.parent_path() / "Elsewhere.vlmp")).toString(),
                       "Saved Presets");
         }},
        {"an emptied category goes, Saved Presets stays",
         {"Gone/One.vlmlp"},
         [&]
         {
             std::filesystem::remove_all(folder / "Gone");
             manager.rescanAndUpdate();
             EXPECT_EQ(manager.getCategories(), (juce::StringArray{"All", "Space", "Saved Presets"}));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        layOut(rig, c.files);
        manager.rescanAndUpdate();
        c.check();
    }
}

TEST(PresetManager, SteppingPassesOverAnEmptySavedPresetsAndWraps)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    // Stepping loads what it reaches, so the files hold a state the processor accepts.
    layOut(rig, {"A/a1.vlmlp", "A/a2.vlmlp", "T/t1.vlmlp"}, stateOf(processor));
    manager.rescanAndUpdate();
    // The empty Saved Presets lies between A and T, which puts it in the way in both directions.
    ASSERT_EQ(manager.getCategories(), (juce::StringArray{"All", "Space", "A", "Saved Presets", "T"}));

    // From no preset at all, forwards: the first preset there is.
    manager.loadAdjacentPreset(true);
    EXPECT_EQ(manager.getCurrentPreset().name.toString(), "a1");
    // From a1 forwards: a2, over Saved Presets to t1, round the end to a1. Then backwards: round
    // the start to t1, over Saved Presets to a2, and a1 again.
    const std::vector<std::pair<bool, const char*>> walk{{true, "a2"},  {true, "t1"},  {true, "a1"},
                                                         {false, "t1"}, {false, "a2"}, {false, "a1"}};
    for (const auto& [next, expected] : walk)
    {
        manager.loadAdjacentPreset(next);
        EXPECT_EQ(manager.getCurrentPreset().name.toString(), expected) << (next ? "next" : "previous");
    }
}

TEST(PresetManager, ADeletedCurrentPresetIsReplacedAndListenersAreTold)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    layOut(rig, {"A/Kit.vlmlp", "B/Kit.vlmlp"}, stateOf(processor));
    const auto inA = presetsFolderOf(rig) / "A" / "Kit.vlmlp";
    const auto inB = presetsFolderOf(rig) / "B" / "Kit.vlmlp";
    manager.rescanAndUpdate();
    ASSERT_TRUE(manager.loadPreset(manager.makePresetForFile(fileOf(inA))));
    ASSERT_EQ(manager.getCurrentPreset().category.toString(), "A");

    PresetRecorder recorder;
    manager.addListener(&recorder);
    ASSERT_EQ(recorder.current.size(), 1u); // told the current preset at once

    // Left to the watcher thread's own rescan.
    std::filesystem::remove(inA);
    EXPECT_TRUE(eventuallyDispatching([&] { return manager.getCurrentPreset().category.toString() == "B"; }));
    EXPECT_EQ(manager.getCurrentPreset().file, fileOf(inB));
    EXPECT_EQ(recorder.current.back().category.toString(), "B");
    EXPECT_GT(recorder.listChanges.load(), 0);
    // The replacement must reach the processor's state too, or a state saved later would still
    // name the deleted file.
    const auto stored = processor.getState().getChildWithName("Curr_Preset");
    EXPECT_EQ(stored["Curr_File"].toString(), fileOf(inB).getFullPathName());

    std::filesystem::remove(inB);
    EXPECT_TRUE(eventuallyDispatching([&] { return manager.getCurrentPreset() == PresetManager::emptyPreset(); }));
    // The manager belongs to the rig and outlives the recorder, so the listener has to come off
    // before the scope ends.
    manager.removeListener(&recorder);
}

TEST(PresetManager, SavesGoUnderALegalFreeNameInSavedPresets)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    const auto folder = presetsFolderOf(rig);
    layOut(rig, {});
    // An extensionless entry takes its name as well.
    std::filesystem::create_directories(folder / "Saved Presets" / "Drum");
    const auto before = filesIn(folder.parent_path());

    // Path separators and leading dots go, outer spaces are trimmed, and a name with nothing left
    // becomes Preset. A taken name gets a number from 2 up: My Kit, then My Kit2. One that ends in
    // a digit gets an underscore first, so the second Loop1 is Loop1_2 and not Loop12. The order
    // of the rows counts: the single dot gives Preset2 because the empty name took Preset before
    // it.
    const std::vector<std::pair<juce::String, std::string>> saves{
        {"My Kit", "My Kit.vlmp"}, {"My Kit", "My Kit2.vlmp"},  {"../x", "x.vlmp"},      {"a/b", "ab.vlmp"},
        {"", "Preset.vlmp"},       {".", "Preset2.vlmp"},       {"..", "Preset3.vlmp"},  {"Kit.mk2", "Kit.mk2.vlmp"},
        {"Drum", "Drum2.vlmp"},    {"  Snare  ", "Snare.vlmp"}, {"Loop1", "Loop1.vlmp"}, {"Loop1", "Loop1_2.vlmp"}};
    std::set<std::string> expected{"Drum"};
    for (const auto& [typed, file] : saves)
    {
        SCOPED_TRACE(typed.toStdString());
        // A different value for each save: expected starts with one entry and grows by one a
        // round, so the third save, ../x, holds 3, the number checked at the end.
        rig.set("tone", static_cast<float>(expected.size()));
        // Asked before the save, since afterwards the name is taken and the answer would be the
        // next free one.
        EXPECT_EQ(manager.freeSavedPresetFile(typed).getFileName().toStdString(), file);
        ASSERT_TRUE(processor.savePresetAs(typed));
        expected.insert(file);
        const auto current = manager.getCurrentPreset();
        EXPECT_EQ(current.file, fileOf(folder / "Saved Presets" / file));
        EXPECT_EQ(current.category.toString(), "Saved Presets");
        // The file names itself as the current preset and holds the state as it was.
        juce::MemoryBlock content;
        ASSERT_TRUE(current.file.loadFileAsData(content));
        const auto tree = juce::ValueTree::readFromData(content.getData(), content.getSize());
        EXPECT_EQ(tree.getChildWithName("Curr_Preset")["Curr_File"].toString(), current.file.getFullPathName());
    }
    const auto written = filesIn(folder / "Saved Presets");
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), expected);
    EXPECT_EQ(filesIn(folder.parent_path()), before); // nothing beside the presets folder
    // Twelve saves give twelve presets; the Drum folder takes up a name but is no preset.
    EXPECT_EQ(manager.getPresetsForCategory("Saved Presets").size(), static_cast<int>(saves.size()));

    // Each loads back with its own state.
    ASSERT_TRUE(manager.loadPreset(manager.makePresetForFile(fileOf(folder / "Saved Presets" / "x.vlmp"))));
    rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block);
    EXPECT_FLOAT_EQ(processor.getParameterManager().getRawValue("tone"), 3.0f);
}

TEST(PresetManager, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    const auto folder = presetsFolderOf(rig) / "Saved Presets";
    ASSERT_TRUE(processor.savePresetAs("Keep"));
    const auto file = fileOf(folder / "Keep.vlmp");
    juce::MemoryBlock original;
    ASSERT_TRUE(file.loadFileAsData(original));
    const auto current = manager.getCurrentPreset();
    // Changes the state, so that a save which did get through would alter the bytes of the file.
    rig.set("tone", 40.0f);

    // A full disk: writes past a few bytes fail.
    {
        const ScopedFileSizeLimit fullDisk(64);
        EXPECT_FALSE(manager.savePreset(file));
    }
    // A folder the process may not write to (the superuser may write anywhere).
    if (::geteuid() != 0)
    {
        // Reading and entering the folder stay allowed, creating or renaming entries does not. The
        // file itself keeps its permissions, so a save that wrote straight into it could still
        // succeed and would fail this check.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(manager.savePreset(file));
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
    juce::MemoryBlock after;
    ASSERT_TRUE(file.loadFileAsData(after));
    EXPECT_EQ(after, original);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"Keep.vlmp"});
    EXPECT_EQ(manager.getCurrentPreset(), current);
}

TEST(PresetManager, RefusedLoadsChangeNeitherTheStateNorTheCurrentPreset)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    rig.set("tone", 25.0f);
    ASSERT_TRUE(processor.savePresetAs("Real"));
    const auto real = manager.getCurrentPreset();
    juce::MemoryBlock saved;
    ASSERT_TRUE(real.file.loadFileAsData(saved));
    const auto damaged = fileOf(presetsFolderOf(rig) / "Saved Presets" / "Damaged.vlmp");

    int taken = 0;
    // Each call writes the content to the same file, notes the state, the current preset and a
    // parameter, and loads. A refusal must leave all three as they were. A failed ASSERT leaves
    // the lambda, not the test, so the loops go on.
    const auto attempt = [&](const juce::MemoryBlock& content, const std::string& what)
    {
        // JUCE deletes a file that is to be replaced with no bytes, so for the empty prefix there
        // is no file to load and the result of the write is not asked for.
        ASSERT_TRUE(damaged.replaceWithData(content.getData(), content.getSize()) || content.getSize() == 0);
        const auto tree = processor.getState();
        const auto current = manager.getCurrentPreset();
        const float tone = processor.getParameterManager().getRawValue("tone");
        if (manager.loadPreset(manager.makePresetForFile(damaged)))
        {
            // A mutation may leave a state that is still valid, so being taken is no failure here;
            // the prefixes are held to zero separately.
            ++taken;
            // Back to the real preset for the next attempt.
            ASSERT_TRUE(manager.loadPreset(real));
            return;
        }
        // ValueTree's == is true for the same underlying tree, so even a swap for an equal copy
        // would count as a change.
        EXPECT_TRUE(tree == processor.getState()) << what;
        EXPECT_EQ(manager.getCurrentPreset(), current) << what;
        EXPECT_EQ(processor.getParameterManager().getRawValue("tone"), tone) << what;
        EXPECT_FALSE(processor.isLoadingPreset()) << what;
    };

    // Every prefix of the first KiB, then every 997th: each is refused.
    const auto* bytes = static_cast<const char*>(saved.getData());
    // Lengths 0 to 1023 go one by one, then come 1024, 2021, 3018 and so on. The full size is left
    // out, as that would be the intact file.
    for (std::size_t length = 0; length < saved.getSize(); length += length < 1024 ? 1 : 997)
        attempt(juce::MemoryBlock(bytes, length), "prefix of " + std::to_string(length));
    EXPECT_EQ(taken, 0);
    EXPECT_FALSE(manager.loadPreset(manager.makePresetForFile(damaged.getSiblingFile("Missing.vlmp"))));

    std::mt19937 random(20261216);
    for (int i = 0; i < 1000; ++i)
        attempt(StateMutations::mutate(saved, random), "mutation " + std::to_string(i));
    EXPECT_EQ(manager.getCurrentPreset(), real);
}

TEST(PresetManager, LoadingKeepsALatchedPhraseStopsItAndKeepsTheKey)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    // Saved before the latch and the key are set, so the preset carries neither change.
    ASSERT_TRUE(processor.savePresetAs("Plain"));
    const auto plain = manager.getCurrentPreset();

    rig.set("latch_2", 1.0f);
    processor.setMusicalKey(Velmo::Core::Key(Velmo::Core::NoteName::D, Velmo::Core::MinorScale));
    // Note 66 starts the pattern of the latch set above, as the next line asserts; without a
    // running pattern the -1 further down would prove nothing.
    rig.render(4 * ProcessorTesting::k_block, ProcessorTesting::k_block, {{0, juce::MidiMessage::noteOn(1, 66, 1.0f)}});
    ASSERT_EQ(processor.getSequencer().getActivePatternIndex(), 2);

    ASSERT_TRUE(manager.loadPreset(plain));
    EXPECT_FALSE(processor.isLoadingPreset());
    rig.render(2 * ProcessorTesting::k_block, ProcessorTesting::k_block);
    EXPECT_EQ(processor.getParameterManager().getRawValue("latch_2"), 1.0f);
    EXPECT_EQ(processor.getSequencer().getActivePatternIndex(), -1);
    EXPECT_EQ(processor.getMusicalKey().Root.Name, Velmo::Core::NoteName::D);
    EXPECT_FALSE(processor.getMusicalKey().isMajor());
    EXPECT_EQ(manager.getCurrentPreset(), plain);
}

// Listeners come and go on one thread while another notifies; one removes itself, one adds
// another, while being told.
TEST(PresetManager, ListenersMayComeAndGoDuringANotification)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    ASSERT_TRUE(processor.savePresetAs("One"));
    const auto one = manager.getCurrentPreset();

    // Takes itself off and puts another listener on from inside its second call, so the list
    // changes during the manager's own notification.
    struct SelfRemoving : PresetManager::PresetManagerListener
    {
        PresetManager* manager = nullptr;
        PresetManager::PresetManagerListener* toAdd = nullptr;
        int calls = 0;
        void currentPresetChanged(const Preset&) override
        {
            // The first call comes from addListener itself, so the second is the first one caused
            // by a write.
            if (++calls == 2)
            {
                manager->removeListener(this);
                manager->addListener(toAdd);
            }
        }
        void presetListChanged() override {}
    };
    PresetRecorder added;
    SelfRemoving self;
    self.manager = &manager;
    self.toAdd = &added;
    manager.addListener(&self); // call 1
    manager.writeCurrentPreset(one.file, one.category);
    EXPECT_EQ(self.calls, 2);
    manager.writeCurrentPreset(one.file, one.category);
    EXPECT_EQ(self.calls, 2);
    // One call comes from being added and one from the second write. Whether the notification it
    // was added in also reaches it is left open, hence at least 2.
    EXPECT_GE(added.current.size(), 2u);
    manager.removeListener(&added);

    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                manager.loadPreset(one);
            done.store(true);
        });
    // Held by pointer, because listeners are registered by address and a growing vector moves its
    // elements.
    std::vector<std::unique_ptr<Counter>> recorders;
    while (!done.load())
    {
        recorders.push_back(std::make_unique<Counter>());
        manager.addListener(recorders.back().get());
        if (recorders.size() > 3)
        {
            // Off the list first, then destroyed: in the other order the host thread could still
            // call an object that is gone. Up to three stay registered between rounds.
            manager.removeListener(recorders.front().get());
            recorders.erase(recorders.begin());
        }
    }
    host.join();
    for (auto& recorder : recorders)
        manager.removeListener(recorder.get());
}

// Four kits: each kit's load puts its own samples on the keys, the initial preset the default kit's.
TEST(PresetManager, AFreshDataFolderGetsTheInitialPresetAndStartsFromIt)
{
    ProcessorRig rig(true, 48000.0, 128, 4);
    auto& processor = rig.processor();
    auto& manager = processor.getPresetManager();
    const auto file = fileOf(presetsFolderOf(rig) / "Basic" / "-INIT-.vlmlp");
    ASSERT_TRUE(file.existsAsFile());
    const auto current = manager.getCurrentPreset();
    EXPECT_EQ(current.file, file);
    EXPECT_EQ(current.name.toString(), "-INIT-");
    EXPECT_EQ(current.category.toString(), "Basic");
    EXPECT_EQ(namesOf(manager.getPresetsForCategory("Basic")), std::vector<std::string>{"-INIT-"});

    juce::MemoryBlock content;
    ASSERT_TRUE(file.loadFileAsData(content));
    const auto tree = juce::ValueTree::readFromData(content.getData(), content.getSize());
    const int bank = processor.getDefaultBankId();
    // With four kits to choose from, the bank checks below tell the default one from the others;
    // with a single kit they could not show a wrong choice.
    ASSERT_EQ(processor.getDefaultBankIds().size(), 4u);
    // Keys count from 0 and samples from 1, so key 0 holds sample 1 and key 13 holds sample 14,
    // each from the default bank. The file and the running processor must agree on that bank.
    for (int k = 0; k < 14; ++k)
    {
        const auto tuple = tree["sample_tuple_for_key_index_" + juce::String(k)];
        ASSERT_TRUE(tuple.isArray()) << k;
        EXPECT_EQ(static_cast<int>(tuple[0]), bank) << k;
        EXPECT_EQ(static_cast<int>(tuple[1]), k + 1) << k;
        EXPECT_EQ(processor.getBankStateHandler().getSampleForKey(k).bankId, bank) << k;
    }
    // The fallbacks, -1 here and false below, differ from the expected values, so a missing
    // property fails instead of passing unseen.
    EXPECT_EQ(static_cast<int>(tree.getProperty("musical_key_note", -1)), 0);
    EXPECT_TRUE(static_cast<bool>(tree.getProperty("musical_key_scale", false)));
    EXPECT_EQ(processor.getOctaveShift(), 0);
    EXPECT_EQ(processor.getProcessorOrder(), (juce::Array<juce::var>{"Noise", "Dynamic", "Reverb"}));

    // A second start reads the file and leaves it as it was.
    const auto written = file.getLastModificationTime();
    {
        PluginAudioProcessor second;
        EXPECT_EQ(second.getPresetManager().getCurrentPreset(), current);
    }
    ProcessorRig::dispatch();
    juce::MemoryBlock again;
    ASSERT_TRUE(file.loadFileAsData(again));
    EXPECT_EQ(again, content);
    // Equal bytes could also come from writing the same content again; the unchanged time is there
    // to rule that out.
    EXPECT_EQ(file.getLastModificationTime(), written);
}
