// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Constants.h"
#include "Core/Log.h"
#include "DrumGroove.h"
#include "OfflineRender.h"
#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/Sampler.h"
#include "FactoryPresets.h"
#include "Plugin/Processor/PresetManager.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using ProcessorTesting::ScopedDataRoot;
using Velmo::FactoryPresets::factoryPresets;
using Velmo::Plugin::PluginAudioProcessor;

// The processor tests run at this rate, block size and tempo. At 120 beats per minute a beat lasts
// half a second, or 22050 frames.
constexpr double k_rate = 44100.0;
constexpr int k_block = 512;
constexpr double k_tempo = 120.0;
// The same note as the first entry of k_phraseNotes, so both tests start a preset's first phrase
// alike.
constexpr int k_firstPhraseNote = 61;

// Both folders come from the build as compile definitions. The tests link to, copy from or compare
// against them, and do their own writing in a data root or temporary folder.
const fs::path k_builtKits = VELMO_FACTORY_KITS_DIR;
const fs::path k_builtPresets = VELMO_FACTORY_PRESETS_DIR;

// Collects what the engine logs while alive.
class CapturedLog
{
public:
    // The old stream is saved in the initialiser list, before the body replaces it. Captures that
    // overlap have to end in reverse order, or the wrong stream is put back.
    CapturedLog() : m_previous(Velmo::Core::logStream) { Velmo::Core::logStream = &m_log; }
    ~CapturedLog() { Velmo::Core::logStream = m_previous; }
    std::string text() const { return m_log.str(); }

private:
    std::ostringstream m_log;
    // Not owned, only put back by the destructor.
    std::ostream* m_previous;
};

// The data folder as the run command leaves it: the kits, and the presets except the initial
// one, which the processor writes itself.
void install(const ScopedDataRoot& root)
{
    fs::create_directories(root.kitsFolder());
    // Links are enough for the kits. create_symlink and the copy_file below throw when the target
    // already exists, so this expects a fresh data root.
    for (const auto& entry : fs::directory_iterator(k_builtKits))
        if (entry.path().extension() == ".sbe")
            fs::create_symlink(entry.path(), root.kitsFolder() / entry.path().filename());
    const auto presets = root.sharedFolder() / "Presets";
    for (const auto& entry : fs::recursive_directory_iterator(k_builtPresets))
    {
        // The path below the presets folder carries the category, so each copy lands in the same
        // category folder as in the build.
        const auto relative = entry.path().lexically_relative(k_builtPresets);
        if (!entry.is_regular_file() || relative == fs::path("Basic") / "-INIT-.vlmlp")
            continue;
        // Directories themselves are skipped above, so a file's category folder is made when its
        // first file arrives.
        fs::create_directories((presets / relative).parent_path());
        // Copies rather than links: a preset changed in the data root must not change the build's
        // file.
        fs::copy_file(entry.path(), presets / relative);
    }
}

// Reads in binary mode, so line endings are compared as stored. A file that can't be opened gives
// an empty string, the same as an empty file.
std::string bytesOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A transport that is already rolling in 4/4. It doesn't move by itself: the test has to call
// advance() after each block, or the processor sees the same position again.
class PlayingHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm(k_tempo);
        position.setTimeSignature(TimeSignature{4, 4});
        position.setIsPlaying(true);
        position.setPpqPosition(m_ppq);
        position.setTimeInSamples(m_samples);
        return position;
    }
    void advance(int frames)
    {
        m_samples += frames;
        // The position counts quarter notes: a block of 512 frames adds 512 / 44100 * 120 / 60,
        // about 0.023.
        m_ppq += frames / k_rate * k_tempo / 60.0;
    }

private:
    double m_ppq = 0.0;
    juce::int64 m_samples = 0;
};

// Each test gets its own fixture and so its own data root, filled before the test body can create
// a processor.
class FactoryContent : public testing::Test
{
protected:
    FactoryContent() { install(m_root); }
    const ScopedDataRoot& root() const { return m_root; }

private:
    // Declared first, so JUCE is up before the data root exists and is shut down after it is gone.
    juce::ScopedJuceInitialiser_GUI m_framework;
    ScopedDataRoot m_root;
};

TEST_F(FactoryContent, TheScanFindsTheDefaultKitFirstAndLogsNothing)
{
    // Outside the processor's scope, so that what is logged while the processor is destroyed
    // counts too.
    CapturedLog log;
    {
        PluginAudioProcessor processor;
        const auto bank = processor.getSampleBankManager().getSampleBank(processor.getDefaultBankId());
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->getName(), "Ruvavirore Essentials");
        EXPECT_EQ(bank->getSamples().size(), 112u);
        EXPECT_EQ(processor.getDefaultBankId(), Velmo::FactoryPresets::findBank(processor, "Ruvavirore Essentials"));
        EXPECT_EQ(processor.getDefaultBankId(), 0);
        // No preset has been loaded here, and install() left this one out, so the processor has to
        // supply it.
        EXPECT_EQ(processor.getPresetManager().getCurrentPreset().name.toString(), "-INIT-");
    }
    // Gives messages still queued a chance to run, and to log, before the text is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_EQ(log.text(), "");
}

TEST_F(FactoryContent, TheListGroupsEveryPresetUnderItsCategory)
{
    std::map<std::string, std::set<std::string>> expected;
    // insert() reports false for a name already in the set, so a duplicate within one category
    // fails, while two categories may share a name.
    for (const auto& preset : factoryPresets())
        EXPECT_TRUE(expected[preset.category].insert(preset.name).second) << preset.name;
    EXPECT_GE(factoryPresets().size(), 24u);
    EXPECT_GE(expected.size(), 5u);
    // Added after the size checks, so the initial preset can't help to reach the five categories.
    expected["Basic"].insert("-INIT-");

    PluginAudioProcessor processor;
    auto& presets = processor.getPresetManager();
    const auto categories = presets.getCategories();
    for (const auto& [category, names] : expected)
    {
        EXPECT_TRUE(categories.contains(juce::String(category))) << category;
        std::set<std::string> listed;
        for (const auto& preset : presets.getPresetsForCategory(juce::String(category)))
        {
            listed.insert(preset.name.toString().toStdString());
            EXPECT_EQ(preset.category.toString().toStdString(), category);
        }
        // Comparing whole sets catches a preset that is missing as well as one that shouldn't be
        // there.
        EXPECT_EQ(listed, names) << category;
    }
}

// The parameter is an index into factoryPresets().
class FactoryPreset : public FactoryContent, public testing::WithParamInterface<std::size_t>
{
};

TEST_P(FactoryPreset, LoadsWithoutALineFillsEveryKeyAndPlaysItsFirstPhrase)
{
    const auto& spec = factoryPresets()[GetParam()];
    const auto file = root().sharedFolder() / "Presets" / spec.category / (spec.name + ".vlmlp");
    ASSERT_TRUE(fs::is_regular_file(file)) << file;

    CapturedLog log;
    {
        PluginAudioProcessor processor;
        auto& presets = processor.getPresetManager();
        ASSERT_TRUE(presets.loadPreset(presets.makePresetForFile(juce::File(juce::String(file.string())))));
        EXPECT_EQ(presets.getCurrentPreset().name.toString().toStdString(), spec.name);
        EXPECT_EQ(presets.getCurrentPreset().category.toString().toStdString(), spec.category);

        processor.setRateAndBufferSizeDetails(k_rate, k_block);
        processor.prepareToPlay(k_rate, k_block);
        // The keys' samples have to be ready before they are inspected and played.
        processor.waitUntilKeysReady();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        for (int k = 0; k < 14; ++k)
        {
            const auto assignment = processor.getBankStateHandler().getSampleForKey(k);
            const auto& key = spec.keys[static_cast<std::size_t>(k)];
            // The spec names a kit while the state holds a bank index, so findBank() translates.
            EXPECT_EQ(assignment.bankId, Velmo::FactoryPresets::findBank(processor, key.kit)) << k;
            EXPECT_EQ(assignment.sampleId, key.sample) << k;
            // An assignment alone isn't enough: the sampler must also hold a sample to play, and
            // it is asked by note, not by key index.
            EXPECT_NE(processor.getSampler().getPlayableSample(processor.getNoteForKeyIndex(k)), nullptr) << k;
        }

        PlayingHost host;
        processor.setPlayHead(&host);
        // Two bars of four beats: 8 * 0.5 s * 44100 = 176400 frames, which the loop covers in 345
        // blocks.
        const int frames = static_cast<int>(2 * 4 * 60.0 / k_tempo * k_rate);
        juce::AudioBuffer<float> block(2, k_block);
        double energy = 0.0;
        float peak = 0.0f;
        bool finite = true;
        for (int start = 0; start < frames; start += k_block)
        {
            juce::MidiBuffer midi;
            // Sent once and not released, so the note is held for the whole run.
            if (start == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, k_firstPhraseNote, 1.0f), 0);
            // The buffer is reused, and without this the last block's output would go back in as
            // input.
            block.clear();
            processor.processBlock(block, midi);
            host.advance(k_block);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < k_block; ++i)
                {
                    const float value = block.getSample(channel, i);
                    // Tracked separately because std::max(peak, NaN) keeps the old peak, so a NaN
                    // wouldn't show there.
                    finite = finite && std::isfinite(value);
                    peak = std::max(peak, std::abs(value));
                    energy += static_cast<double>(value) * static_cast<double>(value);
                }
        }
        // The host is declared after the processor and destroyed before it, so the pointer has to
        // go first.
        processor.setPlayHead(nullptr);
        const double rms = std::sqrt(energy / (2.0 * frames));
        EXPECT_TRUE(finite);
        EXPECT_LT(peak, 1.0f);
        // An rms of 0.001 is -60 dBFS.
        EXPECT_GT(rms, 1.0e-3) << "near silence";
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_EQ(log.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Factory, FactoryPreset, testing::Range<std::size_t>(0, factoryPresets().size()),
                         [](const testing::TestParamInfo<std::size_t>& test)
                         {
                             // GoogleTest wants unique names without spaces or punctuation.
                             // Putting the category in front keeps equal preset names in two
                             // categories apart.
                             std::string name;
                             for (const char c :
                                  factoryPresets()[test.param].category + factoryPresets()[test.param].name)
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// The default state playing a groove on its fourteen keys, and every factory preset playing each of
// its phrases, at their own settings: loud, but with headroom left. Each row prints its peak.
struct HeadroomCase
{
    // Also the test's name suffix, so it has to be unique and free of punctuation.
    std::string name;
    // A factory preset, or the default state playing a groove.
    std::optional<std::size_t> preset;
    // Read only when there is no preset; empty means that the test writes a groove itself.
    std::filesystem::path groove = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// bytes.
void PrintTo(const HeadroomCase& c, std::ostream* os)
{
    *os << c.name;
}

// As sample values, the limits are about 0.50 and 0.89.
constexpr double k_lowestPeakDb = -6.0;
constexpr double k_highestPeakDb = -1.0;
// Indexed by a phrase's position in its preset, so a preset with more than five phrases needs more
// notes here.
const std::array<int, 5> k_phraseNotes{61, 63, 66, 68, 70};

std::vector<HeadroomCase> headroomCases()
{
    std::vector<HeadroomCase> cases{{"DefaultStateGroove", std::nullopt}};
    const fs::path peerGroove = fs::path(VELMO_PEER_GROOVE_DIR) / "groove.mid";
    // Listed even when the file doesn't exist; the test then skips itself.
    cases.push_back({"DefaultStatePeerGroove", std::nullopt, peerGroove});
    for (std::size_t p = 0; p < factoryPresets().size(); ++p)
    {
        std::string name;
        for (const char c : factoryPresets()[p].category + factoryPresets()[p].name)
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        cases.push_back({name, p});
    }
    return cases;
}

// Quarter notes per step of a phrase's rate choice: "1/32t" ... "1/2d", "1".
double beatsPerStep(int rate)
{
    if (rate >= 15)
        return 4.0;
    // The integer division is meant: each group of three rates doubles the step, and the remainder
    // picks triplet, straight or dotted. Rate 4 gives 0.125 * 2 * 1.0 = 0.25, a sixteenth; rate 14
    // gives 2 * 1.5 = 3, a dotted half. The rate must not be negative.
    const double plain = 0.125 * std::pow(2.0, rate / 3);
    constexpr std::array<double, 3> k_kinds{2.0 / 3.0, 1.0, 1.5};
    return plain * k_kinds[static_cast<std::size_t>(rate % 3)];
}

// Plays the phrases one after another on a single processor and returns the highest absolute
// sample of either channel, release tails included.
float peakOfPhrases(const ScopedDataRoot& root, const Velmo::FactoryPresets::PresetSpec& spec)
{
    const auto file = root.sharedFolder() / "Presets" / spec.category / (spec.name + ".vlmlp");
    PluginAudioProcessor processor;
    auto& presets = processor.getPresetManager();
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
    EXPECT_TRUE(presets.loadPreset(presets.makePresetForFile(juce::File(juce::String(file.string())))));
    processor.setRateAndBufferSizeDetails(k_rate, k_block);
    processor.prepareToPlay(k_rate, k_block);
    processor.waitUntilKeysReady();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    PlayingHost host;
    processor.setPlayHead(&host);
    juce::AudioBuffer<float> block(2, k_block);
    float peak = 0.0f;
    // Runs whole blocks until the frames are covered, with the events in the first block only. The
    // host's clock carries on from call to call.
    const auto play = [&](int frames, juce::MidiBuffer first)
    {
        for (int done = 0; done < frames; done += k_block)
        {
            juce::MidiBuffer midi;
            if (done == 0)
                midi.swapWith(first);
            processor.processBlock(block, midi);
            host.advance(k_block);
            peak = std::max({peak, block.getMagnitude(0, 0, k_block), block.getMagnitude(1, 0, k_block)});
        }
    };
    for (std::size_t p = 0; p < spec.phrases.size(); ++p)
    {
        const auto& phrase = spec.phrases[p];
        // Twice through, its chances taken twice.
        const double seconds = 2.0 * phrase.steps * beatsPerStep(phrase.rate) * 60.0 / k_tempo;
        juce::MidiBuffer on;
        on.addEvent(juce::MidiMessage::noteOn(1, k_phraseNotes[p], 1.0f), 0);
        play(static_cast<int>(seconds * k_rate), on);
        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::noteOff(1, k_phraseNotes[p]), 0);
        // A quarter of a second after the release, before the next phrase starts; its peak counts
        // as well.
        play(static_cast<int>(0.25 * k_rate), off);
    }
    processor.setPlayHead(nullptr);
    return peak;
}

class Headroom : public FactoryContent, public testing::WithParamInterface<HeadroomCase>
{
};

TEST_P(Headroom, PeaksBetweenMinusSixAndMinusOneDbfs)
{
    const auto& c = GetParam();
    float peak = 0.0f;
    if (c.preset)
    {
        peak = peakOfPhrases(root(), factoryPresets()[*c.preset]);
    }
    else
    {
        Velmo::Testing::TemporaryFolder folder;
        auto groove = c.groove;
        if (groove.empty())
        {
            groove = folder.path() / "groove.mid";
            // A groove that can't be written ends the test here, before anything is rendered.
            ASSERT_TRUE(ProcessorTesting::writeDrumGroove(groove, 16));
        }
        else if (!fs::exists(groove))
        {
            GTEST_SKIP() << "no peer groove at " << groove;
        }
        Velmo::Render::RenderOptions options;
        options.MidiFile = groove;
        options.TailSeconds = 1.0;
        const auto result = Velmo::Render::renderMidiFile(
            options,
            [&peak](const juce::AudioBuffer<float>& piece)
            {
                // The peak is gathered piece by piece, across however many channels the render
                // delivers.
                for (int channel = 0; channel < piece.getNumChannels(); ++channel)
                    peak = std::max(peak, piece.getMagnitude(channel, 0, piece.getNumSamples()));
                return true;
            });
        ASSERT_EQ(result.Error, "");
    }
    // The floor keeps log10 away from zero: silence reads as -180 dB and fails the lower limit. A
    // peak of 0.7 gives about -3.1 dB.
    const double peakDb = 20.0 * std::log10(std::max(static_cast<double>(peak), 1.0e-9));
    // Printed before the checks, so the row appears whether they pass or fail.
    std::printf("headroom  %-44s peak %+6.2f dBFS\n", c.name.c_str(), peakDb);
    EXPECT_GE(peakDb, k_lowestPeakDb);
    EXPECT_LE(peakDb, k_highestPeakDb);
}

INSTANTIATE_TEST_SUITE_P(Factory, Headroom, testing::ValuesIn(headroomCases()),
                         [](const testing::TestParamInfo<HeadroomCase>& test) { return test.param.name; });

// Two runs, as two builds in two folders, write the same bytes; the initial preset is the
// processor's own and names its file where it is.
TEST(FactoryPresetTool, TwoRunsWriteTheSameFiles)
{
    const auto run = [&]
    {
        Velmo::Testing::TemporaryFolder folder;
        // The quotes keep paths with spaces whole.
        const std::string command = std::string("\"") + VELMO_PRESET_TOOL + "\" \"" + folder.path().string() + "\" \"" +
                                    k_builtKits.string() + "\" > /dev/null";
        // The tool also exits with 1 when the processor logged anything, so this covers a quiet
        // run too.
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::map<fs::path, std::string> files;
        const auto presets = folder.path() / "Ostrel Audio" / "Velmo Drum Ruvavirore" / "Presets";
        for (const auto& entry : fs::recursive_directory_iterator(presets))
            if (entry.is_regular_file() && entry.path().filename() != "-INIT-.vlmlp")
                files[entry.path().lexically_relative(presets)] = bytesOf(entry.path());
        return files;
    };
    const auto first = run();
    const auto second = run();
    EXPECT_EQ(first.size(), factoryPresets().size());
    // With equal sizes, finding each of the first run's paths in the second proves that neither
    // has an extra file.
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [path, bytes] : first)
        EXPECT_TRUE(second.count(path) == 1 && second.at(path) == bytes) << path;
}

// The run command's install: what is missing or older than the build's, nothing else.
TEST(FactoryContentInstall, ASecondRunLeavesTheUsersFilesAlone)
{
    // The script is given just the build folder, so the data root has to be set up before it runs.
    ScopedDataRoot root;
    const std::string command = std::string("bash \"") + VELMO_SOURCE_DIR + "/scripts/install-content.sh\" \"" +
                                VELMO_BUILD_DIR + "\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto presets = root.sharedFolder() / "Presets";
    for (const auto& preset : factoryPresets())
        EXPECT_EQ(bytesOf(presets / preset.category / (preset.name + ".vlmlp")),
                  bytesOf(k_builtPresets / preset.category / (preset.name + ".vlmlp")))
            << preset.name;
    EXPECT_FALSE(fs::exists(presets / "Basic" / "-INIT-.vlmlp"));
    // is_regular_file() follows links, so a kit may be installed as a link or as a copy.
    for (const auto& entry : fs::directory_iterator(k_builtKits))
        EXPECT_TRUE(fs::is_regular_file(root.kitsFolder() / entry.path().filename())) << entry.path();

    // One preset to edit and another to delete: the list needs at least two for these to be
    // different files.
    const auto& first = factoryPresets().front();
    const auto& second = factoryPresets().back();
    const auto edited = presets / first.category / (first.name + ".vlmlp");
    const auto removed = presets / second.category / (second.name + ".vlmlp");
    const auto own = presets / "Saved Presets" / "Mine.vlmp";
    // The temporary stream closes at the end of the statement, so the edit is on disk, and newer
    // than the build's file, before the second run.
    std::ofstream(edited, std::ios::trunc) << "edited";
    fs::create_directories(own.parent_path());
    std::ofstream(own) << "mine";
    fs::remove(removed);

    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(bytesOf(edited), "edited");
    EXPECT_EQ(bytesOf(own), "mine");
    // A deleted factory preset counts as missing and comes back as built.
    EXPECT_EQ(bytesOf(removed), bytesOf(k_builtPresets / second.category / (second.name + ".vlmlp")));
}
} // namespace
