// SPDX-License-Identifier: GPL-3.0-or-later
// The user bank over a data folder of its own: every edit changes the document, the bank and the
// keys' sounds, never the keys' assignments; a failed step is logged once and ends the edit.

#include "PresetTesting.h"

#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/Sample/RenderContext.h"
#include "Core/Sample/Sample.h"
#include "Plugin/Processor/UserBankHandler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace ProcessorTesting;
using Velmo::Plugin::SampleAssignment;
using Velmo::Plugin::UserBankHandler;

namespace
{
using Keys = std::array<SampleAssignment, 14>;

// juce::File expects an absolute path, so callers build theirs from a temporary folder or from the
// user folder.
juce::File fileOf(const std::filesystem::path& path)
{
    return juce::File(juce::String(path.string()));
}

// A second of a sine at 48 kHz, its frequency telling the files apart.
std::filesystem::path writeAudio(const std::filesystem::path& path, double frequency, int numSamples = 48000,
                                 double rate = k_rate)
{
    // Callers may name a folder that does not exist yet, such as one per file to keep equal names
    // apart.
    std::filesystem::create_directories(path.parent_path());
    Velmo::Testing::writeFile(path, Velmo::Testing::makeWav(numSamples, rate, 1, frequency));
    return path;
}

// Lists the files directly in the folder, without its subfolders. A directory is read in no fixed
// order, so the names are sorted and can be compared with a literal list.
std::vector<std::string> filesIn(const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false))
        names.push_back(entry.getFile().getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// One processor with a user bank, and a second folder that stands for wherever the user's files
// come from. Tests edit through the handler, call settle(), then compare three views of the
// result: the saved document, the keys' assignments and the samples the voices hold. The accessors
// ask the processor anew at each call, so user() gives -1 before the first load and the bank's id
// after it.
class UserBankRig
{
public:
    PluginAudioProcessor& processor() { return m_rig.processor(); }
    UserBankHandler& handler() { return processor().getUserBankHandler(); }
    ProcessorRig& rig() { return m_rig; }
    juce::File folder() { return handler().getUserFolder(); }
    int factory() { return processor().getDefaultBankId(); }
    int user() { return handler().getUserBankId(); }
    std::filesystem::path outside() const { return m_outside.path(); }

    // Returned by value: a snapshot taken before an edit stays as it was and can be compared with
    // the keys afterwards.
    Keys keys()
    {
        Keys keys;
        for (int k = 0; k < 14; ++k)
            keys[static_cast<std::size_t>(k)] = processor().getBankStateHandler().getSampleForKey(k);
        return keys;
    }

    // The processor takes a note, not a key index, so the index is translated first. It settles
    // before returning, so the next line of a test may look at the key's voice.
    void assign(int keyIndex, int bankId, int sampleId)
    {
        processor().assignSample(processor().getNoteForKeyIndex(keyIndex), bankId, sampleId, {});
        settle();
    }

    // The order matters: waiting comes first, so that messages posted in the meantime are
    // delivered by the dispatch. An edit made directly on the handler needs this call before the
    // voices are checked.
    void settle()
    {
        processor().waitUntilKeysReady();
        ProcessorRig::dispatch();
    }

    // Read from disk at each call, so it shows what was really saved and not what the handler
    // holds in memory. Text that is not JSON makes the parse throw, which fails the test.
    nlohmann::json document()
    {
        const auto text = handler().getDocumentFile().loadFileAsString().toStdString();
        return nlohmann::json::parse(text.c_str());
    }

    // The entry of that id in the saved document, null when there is none.
    nlohmann::json entry(int id)
    {
        // Kept in a local because the loop refers into it; the entry found is returned as a copy.
        const auto saved = document();
        for (const auto& sample : saved.at("samples"))
            if (sample.at("id").get<int>() == id)
                return sample;
        return nullptr;
    }

    // The sample the key's voice plays is the user bank's sample of that id as loaded now.
    bool playsUserSample(int keyIndex, int id)
    {
        // Samples are compared by identity, not by sound: a voice still holding the sample of an
        // earlier load gives false, even if both come from the same file. The id is looked for
        // before at(), which would throw on a missing one.
        const auto bank = handler().getUserBank();
        const auto voice = processor().getSampler().getPlayableSample(processor().getNoteForKeyIndex(keyIndex));
        if (bank == nullptr || voice == nullptr || bank->getSamples().count(id) == 0)
            return false;
        return voice->getSample() == bank->getSamples().at(id);
    }

    // Adds a file of its own from outside the folder, named "<id>.wav" unless named otherwise.
    bool add(int id, double frequency, const std::string& name = {})
    {
        // The folder is named after the id, so two ids may use the same file name: add(1, 440.0,
        // "kick.wav") writes "1/kick.wav". Adding the same id and name again overwrites the source
        // file outside, not the copy in the user folder.
        const auto file =
            writeAudio(outside() / std::to_string(id) / (name.empty() ? std::to_string(id) + ".wav" : name), frequency);
        // Settles after a refused add as well, so that a failing edit is also checked at rest.
        const bool added = handler().addSample(id, fileOf(file), {});
        settle();
        return added;
    }

    // The factory's samples 1 to 14 on keys 0 to 13, as the initial preset has them.
    Keys initialKeys()
    {
        // An assignment lists the sample id first and the bank second, the reverse of the order
        // assign() takes them in.
        Keys keys;
        for (int k = 0; k < 14; ++k)
            keys[static_cast<std::size_t>(k)] = {k + 1, factory()};
        return keys;
    }

private:
    ProcessorRig m_rig;
    Velmo::Testing::TemporaryFolder m_outside;
};

// Reads the whole sample through the same call whichever file it came from, so two results can be
// compared value by value. The check inside is an EXPECT because a function that returns a value
// cannot use ASSERT: after a failed read the buffer is still returned.
juce::AudioBuffer<float> decoded(const std::shared_ptr<Velmo::Core::Sample::Sample>& sample)
{
    juce::AudioBuffer<float> buffer;
    Velmo::Core::Sample::AudioDataInfo info;
    const Velmo::Core::Sample::RenderContext context(
        1, k_rate, 0.0, 4, 4, 120.0, Velmo::Core::Key(Velmo::Core::NoteName::C, Velmo::Core::MajorScale));
    EXPECT_TRUE(sample->readAudio(buffer, info, context, false, false));
    return buffer;
}
} // namespace

// No "user.json" yet: the first add writes it from the blank bank, the first load takes an id.
TEST(UserBankHandler, AddingWithoutADocumentCreatesItAndLeavesTheKeys)
{
    // The state before the first add is checked too: without it, a user bank left from elsewhere
    // would let the checks below pass for the wrong reason.
    UserBankRig bank;
    ASSERT_FALSE(bank.handler().getDocumentFile().exists());
    EXPECT_EQ(bank.user(), -1);
    EXPECT_EQ(bank.handler().getUserBank(), nullptr);
    ASSERT_EQ(bank.keys(), bank.initialKeys());

    // The add has to create the document, copy the file and load the bank, all in one call; the
    // checks below take these in turn.
    ASSERT_TRUE(bank.add(1, 440.0, "kick.wav"));
    EXPECT_GE(bank.user(), 0);
    EXPECT_NE(bank.user(), bank.factory());
    ASSERT_NE(bank.handler().getUserBank(), nullptr);
    EXPECT_EQ(bank.handler().getUserBank()->getSamples().count(1), 1u);
    EXPECT_EQ(bank.document().at("name"), "User Sample Bank");
    EXPECT_EQ(bank.entry(1).at("name"), "kick.wav");
    EXPECT_EQ(bank.entry(1).at("audio"), "kick.wav");
    EXPECT_EQ(filesIn(bank.folder()), (std::vector<std::string>{"kick.wav", "user.json"}));
    EXPECT_EQ(bank.keys(), bank.initialKeys());

    // A key given the new sample plays it.
    bank.assign(4, bank.user(), 1);
    EXPECT_TRUE(bank.playsUserSample(4, 1));
}

// The file is written straight into the user folder before the add. A needless copy would show up
// as a third name in the listing, and the entry would point to that copy.
TEST(UserBankHandler, AFileAlreadyInTheFolderIsNotCopied)
{
    UserBankRig bank;
    const auto file = fileOf(writeAudio(Velmo::Core::fromJuceFile(bank.folder()) / "snare.wav", 300.0));
    ASSERT_TRUE(bank.handler().addSample(2, file, {}));
    EXPECT_EQ(filesIn(bank.folder()), (std::vector<std::string>{"snare.wav", "user.json"}));
    EXPECT_EQ(bank.entry(2).at("name"), "snare.wav");
    EXPECT_EQ(bank.entry(2).at("audio"), "snare.wav");
}

// Two "kick.wav" from two folders: two copies, each entry with its own sound, the first unchanged.
TEST(UserBankHandler, SameNamedFilesGetCopiesOfTheirOwn)
{
    // The same name in three folders, with three frequencies, so that a mixed-up copy can be told
    // by its bytes and by its sound.
    UserBankRig bank;
    const auto first = writeAudio(bank.outside() / "a" / "kick.wav", 100.0);
    const auto second = writeAudio(bank.outside() / "b" / "kick.wav", 2000.0);
    const auto third = writeAudio(bank.outside() / "c" / "kick.wav", 5000.0);
    ASSERT_TRUE(bank.handler().addSample(1, fileOf(first), {}));
    ASSERT_TRUE(bank.handler().addSample(2, fileOf(second), {}));
    // An entry whose file went missing keeps its name to itself.
    bank.folder().getChildFile("kick-2.wav").deleteFile();
    // Both names are taken, "kick.wav" by a file and an entry, "kick-2.wav" by its entry alone. If
    // only the files counted, the third sound would become the missing sound of sample 2.
    EXPECT_EQ(bank.handler().freeAudioName("kick.wav"), "kick-3.wav");
    ASSERT_TRUE(bank.handler().addSample(3, fileOf(third), {}));

    // "kick-2.wav" is absent here since it was deleted above, yet the document still names it for
    // sample 2.
    EXPECT_EQ(filesIn(bank.folder()), (std::vector<std::string>{"kick-3.wav", "kick.wav", "user.json"}));
    const std::vector<std::pair<int, std::string>> expected{{1, "kick.wav"}, {2, "kick-2.wav"}, {3, "kick-3.wav"}};
    for (const auto& [id, audio] : expected)
    {
        EXPECT_EQ(bank.entry(id).at("name"), "kick.wav") << id;
        EXPECT_EQ(bank.entry(id).at("audio"), audio) << id;
    }
    // Compared byte for byte with the sources: the later adds must not have written over the first
    // copy.
    EXPECT_EQ(Velmo::Testing::readFile(Velmo::Core::fromJuceFile(bank.folder()) / "kick.wav"),
              Velmo::Testing::readFile(first));
    EXPECT_EQ(Velmo::Testing::readFile(Velmo::Core::fromJuceFile(bank.folder()) / "kick-3.wav"),
              Velmo::Testing::readFile(third));

    // Sample 2 is left out because its file is gone. The lengths must agree before the loop, which
    // reads both buffers with one index. A 100 Hz and a 5000 Hz sine drift far apart within a
    // second, so the largest difference clears 0.5 easily, while two reads of one file would give
    // none.
    const auto& samples = bank.handler().getUserBank()->getSamples();
    const auto one = decoded(samples.at(1));
    const auto three = decoded(samples.at(3));
    ASSERT_EQ(one.getNumSamples(), three.getNumSamples());
    float difference = 0.0f;
    for (int i = 0; i < one.getNumSamples(); ++i)
        difference = std::max(difference, std::abs(one.getSample(0, i) - three.getSample(0, i)));
    EXPECT_GT(difference, 0.5f);
}

// A sample on two keys goes from both, with their trims; the factory's sample of that id stays.
TEST(UserBankHandler, RemovingASampleEmptiesItsKeysAndResetsTheirTrims)
{
    // Keys 2 and 5 hold the sample to be removed. Key 6 holds another sample of the same bank and
    // key 7 the factory's sample with the same id, so a removal that matched by bank alone or by
    // id alone would be caught.
    UserBankRig bank;
    ASSERT_TRUE(bank.add(3, 440.0));
    ASSERT_TRUE(bank.add(4, 550.0));
    bank.assign(2, bank.user(), 3);
    bank.assign(5, bank.user(), 3);
    bank.assign(6, bank.user(), 4);
    bank.assign(7, bank.factory(), 3);
    // Each entry is a key with its start and end. Key 7 gets values away from the defaults as
    // well, so that a reset of the wrong key would show.
    const std::vector<std::pair<int, std::pair<float, float>>> trims{
        {2, {0.3f, 0.6f}}, {5, {0.2f, 0.9f}}, {7, {0.25f, 0.75f}}};
    for (const auto& [key, range] : trims)
    {
        bank.rig().set("sampleStart_" + juce::String(key), range.first);
        bank.rig().set("sampleEnd_" + juce::String(key), range.second);
    }
    auto expected = bank.keys();

    ASSERT_TRUE(bank.handler().removeSample(3));
    bank.settle();
    // An empty assignment stands for a key without a sample. The other keys stay in the
    // comparison, which covers all fourteen.
    expected[2] = {};
    expected[5] = {};
    EXPECT_EQ(bank.keys(), expected);
    auto& parameters = bank.processor().getParameterManager();
    for (const int key : {2, 5})
    {
        // 0 and 1 are the untrimmed range: the next sample put on the key must not inherit the old
        // trim.
        EXPECT_FLOAT_EQ(parameters.getRawValue("sampleStart_" + juce::String(key)), 0.0f) << key;
        EXPECT_FLOAT_EQ(parameters.getRawValue("sampleEnd_" + juce::String(key)), 1.0f) << key;
        EXPECT_EQ(bank.processor().getSampler().getPlayableSample(bank.processor().getNoteForKeyIndex(key)), nullptr);
    }
    EXPECT_FLOAT_EQ(parameters.getRawValue("sampleStart_7"), 0.25f);
    EXPECT_FLOAT_EQ(parameters.getRawValue("sampleEnd_7"), 0.75f);
    // entry() gives a JSON null for a missing id, and that compares equal to nullptr.
    EXPECT_EQ(bank.entry(3), nullptr);
    EXPECT_EQ(bank.handler().getUserBank()->getSamples().count(3), 0u);
    EXPECT_TRUE(bank.playsUserSample(6, 4));
}

// Keys 3 and 4 hold the factory's samples 3 and 5 and must stay, since a swap concerns the user
// bank alone. Key 0 shows the move: it held user sample 3, holds 5 afterwards, and entry 5 now
// names "3.wav".
TEST(UserBankHandler, SwappingThreeAndFiveMovesTheirKeys)
{
    UserBankRig bank;
    ASSERT_TRUE(bank.add(3, 440.0));
    ASSERT_TRUE(bank.add(5, 660.0));
    bank.assign(0, bank.user(), 3);
    bank.assign(1, bank.user(), 3);
    bank.assign(2, bank.user(), 5);
    bank.assign(3, bank.factory(), 3);
    bank.assign(4, bank.factory(), 5);
    auto expected = bank.keys();

    ASSERT_TRUE(bank.handler().swapSamples(3, 5));
    bank.settle();
    expected[0] = {5, bank.user()};
    expected[1] = {5, bank.user()};
    expected[2] = {3, bank.user()};
    EXPECT_EQ(bank.keys(), expected);
    // The ids changed hands, the files did not: each key still plays the file it played.
    EXPECT_EQ(bank.entry(5).at("audio"), "3.wav");
    EXPECT_EQ(bank.entry(3).at("audio"), "5.wav");
    EXPECT_TRUE(bank.playsUserSample(0, 5));
    EXPECT_TRUE(bank.playsUserSample(1, 5));
    EXPECT_TRUE(bank.playsUserSample(2, 3));
}

// Every edit leaves all fourteen assignments as they were and brings the keys the reloaded samples.
TEST(UserBankHandler, KeysKeepTheirAssignmentsThroughEveryEdit)
{
    // Keys 0 and 9 hold user samples 1 and 2, and key 10 holds the factory's sample 1, which
    // shares its id with a user sample.
    UserBankRig bank;
    ASSERT_TRUE(bank.add(1, 440.0));
    ASSERT_TRUE(bank.add(2, 550.0));
    bank.assign(0, bank.user(), 1);
    bank.assign(9, bank.user(), 2);
    bank.assign(10, bank.factory(), 1);

    UserBankHandler::Properties louder;
    louder.Gain = -6.0f;
    louder.Bpm = 100.0;
    // The edits run in this order on one bank, and later ones build on earlier ones: sample 3 is
    // added, swapped to the free id 7, and removed there. No key holds 3 or 7, so even the swap
    // and the removal have no assignment to change.
    const std::vector<std::pair<std::string, std::function<bool()>>> edits{
        {"add", [&] { return bank.add(3, 700.0); }},
        {"add over an id", [&] { return bank.add(1, 330.0); }},
        {"update", [&] { return bank.handler().updateSample(2, louder); }},
        {"swap with a free id", [&] { return bank.handler().swapSamples(3, 7); }},
        {"remove one no key holds", [&] { return bank.handler().removeSample(7); }},
        {"reload", [&] { return bank.handler().reloadUserBank(); }},
    };
    for (const auto& [name, edit] : edits)
    {
        // Taken anew before each edit, so a failure is reported under the name of the edit that
        // caused it.
        const auto before = bank.keys();
        ASSERT_TRUE(edit()) << name;
        bank.settle();
        EXPECT_EQ(bank.keys(), before) << name;
        if (name != "reload")
        {
            EXPECT_TRUE(bank.playsUserSample(0, 1)) << name;
            EXPECT_TRUE(bank.playsUserSample(9, 2)) << name;
        }
    }
    // Checked after the whole sequence: the update of sample 2 has to survive the later swap,
    // removal and reload.
    EXPECT_EQ(bank.entry(2).at("gain"), -6.0);
    EXPECT_EQ(bank.entry(2).at("bpm"), 100.0);
    // "1.wav" was still taken when id 1 was added over, so the new file got the next free name and
    // the entry moved to it.
    EXPECT_EQ(bank.entry(1).at("audio"), "1-2.wav");
}

// Each failure: false, one log line in the core's form, and neither the document, the folder
// nor a key changed. In the lines, "@" stands for the quoted document path.
TEST(UserBankHandler, AFailedStepIsLoggedOnceAndEndsTheEdit)
{
    // The damage is done once the bank is set up and before the snapshots are taken; the edit is
    // the one step expected to fail.
    struct Case
    {
        std::string name;
        std::function<void(UserBankRig&)> damage;
        std::function<bool(UserBankRig&)> edit;
        std::string line; // how the one line starts
    };
    // Declared outside the cases because the damage starts the limit, while the loop below lifts
    // it once the edit has run.
    std::optional<PresetTesting::ScopedFileSizeLimit> fullDisk;
    const auto diskFills = [&fullDisk](UserBankRig&) { fullDisk.emplace(64); };
    const auto noDamage = [](UserBankRig&) {};
    // The array is never closed, so the document cannot be parsed and the edit fails before it
    // reaches any sample.
    const auto damaged = [](UserBankRig& b) { b.handler().getDocumentFile().replaceWithText("{\"samples\": [ oops"); };
    const std::vector<Case> cases{
        {"update on a full disk", diskFills, [](UserBankRig& b) { return b.handler().updateSample(1, {}); },
         "Failed to update sample 1 in user bank file @"},
        {"remove on a full disk", diskFills, [](UserBankRig& b) { return b.handler().removeSample(1); },
         "Failed to remove sample 1 in user bank file @"},
        {"swap on a full disk", diskFills, [](UserBankRig& b) { return b.handler().swapSamples(1, 2); },
         "Failed to swap sample 1 in user bank file @"},
        {"add of a file in the folder on a full disk",
         [&](UserBankRig& b)
         {
             // Written before the limit begins, or the audio file itself could not be written in
             // full and the add would fail for another reason.
             writeAudio(Velmo::Core::fromJuceFile(b.folder()) / "in.wav", 800.0);
             diskFills(b);
         },
         [](UserBankRig& b) { return b.handler().addSample(5, b.folder().getChildFile("in.wav"), {}); },
         "Failed to add sample 5 in user bank file @"},
        {"add of a file that is not there", noDamage,
         [](UserBankRig& b) { return b.handler().addSample(5, fileOf(b.outside() / "gone.wav"), {}); },
         "Failed to copy audio file \""},
        {"update of an id the bank lacks", noDamage, [](UserBankRig& b) { return b.handler().updateSample(9, {}); },
         "Failed to update sample 9 in user bank file @"},
        {"swap of two ids the bank lacks", noDamage, [](UserBankRig& b) { return b.handler().swapSamples(8, 9); },
         "Failed to swap sample 8 in user bank file @"},
        {"remove from a damaged document", damaged, [](UserBankRig& b) { return b.handler().removeSample(1); },
         "Failed to edit user bank file @:"},
        {"add to a damaged document", damaged, [](UserBankRig& b) { return b.add(5, 900.0, "new.wav"); },
         "Failed to edit user bank file @:"},
    };
    // A fresh bank for each case, so that no damage carries over into the next. Two samples on two
    // keys give every failed edit something it could have spoilt.
    for (const auto& test : cases)
    {
        UserBankRig bank;
        ASSERT_TRUE(bank.add(1, 440.0));
        ASSERT_TRUE(bank.add(2, 550.0));
        bank.assign(3, bank.user(), 1);
        bank.assign(4, bank.user(), 2);
        test.damage(bank);
        // Taken after the damage, because some of the damage itself changes the document or adds a
        // file to the folder; only what the edit does may count as a change.
        const auto keys = bank.keys();
        const auto document = bank.handler().getDocumentFile().loadFileAsString();
        const auto files = filesIn(bank.folder());
        bool edited = true;
        std::vector<std::string> lines;
        {
            // The capture covers the edit alone, so lines logged during the set-up or by settle()
            // are not counted. The size limit is lifted straight after the edit, before anything
            // else has to write, and the lines are copied out before the log goes.
            const Velmo::Testing::CapturedLog log;
            edited = test.edit(bank);
            fullDisk.reset();
            lines = log.lines();
        }
        bank.settle();
        EXPECT_FALSE(edited) << test.name;
        ASSERT_EQ(lines.size(), 1u) << test.name;
        auto line = test.line;
        // The path belongs to this case's own bank, so it can only be filled in here. A line
        // without "@", such as that of the failed copy, is used as it stands.
        if (const auto at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, Velmo::Core::quotedPath(Velmo::Core::fromJuceFile(bank.handler().getDocumentFile())));
        // Only the start is compared; the cause that follows it may be worded differently from
        // system to system.
        EXPECT_EQ(lines[0].substr(0, line.size()), line) << test.name;
        EXPECT_EQ(bank.handler().getDocumentFile().loadFileAsString(), document) << test.name;
        EXPECT_EQ(filesIn(bank.folder()), files) << test.name;
        EXPECT_EQ(bank.keys(), keys) << test.name;
        // The key must still play the sample of the bank as it is loaded now, so a failed edit may
        // not leave the voice and the bank apart.
        EXPECT_TRUE(bank.playsUserSample(3, 1)) << test.name;
    }
}

// The start-up load comes after the initial preset and keeps its keys; those naming the user bank
// get its samples.
TEST(UserBankHandler, TheStartUpLoadKeepsTheInitialPresetsKeys)
{
    // The first instance prepares what the second one finds at its start: a saved user bank, and
    // an initial preset overwritten with one whose key 3 names that bank.
    UserBankRig bank;
    ASSERT_TRUE(bank.add(1, 440.0));
    ASSERT_TRUE(bank.add(2, 550.0));
    bank.assign(3, bank.user(), 2);
    const auto init = fileOf(PresetTesting::presetsFolderOf(bank.rig()) / "Basic" / "-INIT-.vlmlp");
    ASSERT_TRUE(bank.processor().getPresetManager().savePreset(init));
    auto expected = bank.initialKeys();
    expected[3] = {2, bank.user()};

    // Started while the first instance is still alive. The expected key 3 carries the first
    // instance's bank id, so the comparison holds only if the user bank has the same id in both.
    PluginAudioProcessor second;
    second.waitUntilKeysReady();
    ProcessorRig::dispatch();
    EXPECT_EQ(second.getUserBankHandler().getUserBankId(), bank.user());
    ASSERT_NE(second.getUserBankHandler().getUserBank(), nullptr);
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(second.getBankStateHandler().getSampleForKey(k), expected[static_cast<std::size_t>(k)]) << k;
    // The rig's own check looks at the rig's processor, so the same comparison by identity is
    // written out here for the second instance.
    const auto voice = second.getSampler().getPlayableSample(second.getNoteForKeyIndex(3));
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->getSample(), second.getUserBankHandler().getUserBank()->getSamples().at(2));
}

// At 8000 samples a second, 240000 samples last exactly 30 seconds and pass, while 8 more make
// 30.001 seconds and are refused: the limit itself is allowed. The low rate keeps the long files
// small.
TEST(UserBankHandler, OnlyFilesOfAtMostTheGivenLengthAreShortEnough)
{
    Velmo::Testing::TemporaryFolder folder;
    const std::vector<std::pair<int, bool>> lengths{{8000 * 30, true}, {8000 * 30 + 8, false}, {8000, true}};
    for (const auto& [numSamples, shortEnough] : lengths)
    {
        const auto file = writeAudio(folder / (std::to_string(numSamples) + ".wav"), 100.0, numSamples, 8000.0);
        EXPECT_EQ(UserBankHandler::isFileShortEnough(fileOf(file), 30.0f), shortEnough) << numSamples;
    }
    // A file that is not audio has no length to compare, nor has a missing one; both count as not
    // short enough, so a caller gets a plain false and needs no check of its own.
    Velmo::Testing::writeFile(folder / "text.wav", std::string("no audio here"));
    EXPECT_FALSE(UserBankHandler::isFileShortEnough(fileOf(folder / "text.wav"), 30.0f));
    EXPECT_FALSE(UserBankHandler::isFileShortEnough(fileOf(folder / "missing.wav"), 30.0f));
}
