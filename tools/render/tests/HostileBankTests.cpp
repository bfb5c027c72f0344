// SPDX-License-Identifier: GPL-3.0-or-later
// "velmo-render --bank" on every hostile kit of the shared table, run as the program itself: each
// ends by its own exit within a bound, never by a signal, with one line naming the bank and the
// reason; a kit whose audio is hostile renders, and names each sample it leaves silent.

#include "BankFixtures.h"
#include "HostileFiles.h"
#include "OfflineRender.h"
#include "ProcessorRig.h"
#include "RenderToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace Hostile = Velmo::Testing::Hostile;
using Velmo::Testing::describeEnd;
using Velmo::Testing::ProgramRun;

// One note on each of the first three keys, at 120 bpm.
void writeHostileBankNotes(const std::filesystem::path& path)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0.0);
    for (const int note : {48, 49, 50})
    {
        track.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0.0);
        track.addEvent(juce::MidiMessage::noteOff(1, note), 480.0);
    }
    RenderTesting::writeTrack(track, path);
}

class HostileBank : public ::testing::Test
{
protected:
    void SetUp() override { writeHostileBankNotes(folder / "notes.mid"); }

    ProgramRun renderWith(const std::filesystem::path& bank)
    {
        std::filesystem::remove(folder / "out.wav");
        return RenderTesting::runTool(
            {"--bank", bank.string(), "--tail", "0.1", (folder / "notes.mid").string(), (folder / "out.wav").string()},
            folder.path());
    }

    ProcessorTesting::ScopedDataRoot dataRoot;
    Velmo::Testing::TemporaryFolder folder;
};
} // namespace

TEST_F(HostileBank, TheToolRefusesEachHostileKitInOneLineThatNamesIt)
{
    // The program runs once for each kind of damage; every document runs in-process below.
    for (const auto& kit : Hostile::kitCasesOfEachKind())
    {
        SCOPED_TRACE(kit.Name);
        const auto path = folder / kit.FileName;
        Velmo::Testing::writeFile(path, kit.Kit);
        const auto run = renderWith(path);
        EXPECT_EQ(run.ExitCode, 1) << describeEnd(run) << "\n" << run.Err;
        const std::string line = "velmo-render: cannot load the bank " + Velmo::Core::quotedPath(path) + ": ";
        const auto at = run.Err.find(line);
        ASSERT_NE(at, std::string::npos) << run.Err;
        const auto end = run.Err.find('\n', at);
        EXPECT_NE(run.Err.substr(at, end - at).find(kit.Refusal), std::string::npos) << run.Err;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
        std::filesystem::remove(path);
    }
}

TEST_F(HostileBank, AKitOfHostileAudioRendersAndNamesEachSilentSample)
{
    for (const auto& kit : Hostile::silentKitCasesOfEachKind())
    {
        SCOPED_TRACE(kit.Name);
        const auto path = folder / "silent.sbe";
        Velmo::Testing::writeFile(path, kit.Kit);
        const auto run = renderWith(path);
        EXPECT_EQ(run.ExitCode, 0) << describeEnd(run) << "\n" << run.Err;
        const std::string line = "Sample 1 \"Sample 1\" (audio \"a.wav\") of bank " + Velmo::Core::quotedPath(path) +
                                 " stays silent: " + kit.Reason;
        EXPECT_NE(run.Err.find(line), std::string::npos) << line << "\n" << run.Err;
        EXPECT_TRUE(std::filesystem::exists(folder / "out.wav"));
    }
}

// Whatever a refused bank did, the next good one renders in the same process.
TEST_F(HostileBank, AfterEachRefusalTheNextGoodKitRenders)
{
    juce::ScopedJuceInitialiser_GUI framework;
    ProcessorTesting::writeToneKit(folder / "Tones.sbe");
    Velmo::Render::RenderOptions options;
    options.MidiFile = folder / "notes.mid";
    options.TailSeconds = 0.1;

    for (const auto& kit : Hostile::kitCases())
    {
        SCOPED_TRACE(kit.Name);
        Velmo::Testing::writeFile(folder / kit.FileName, kit.Kit);
        options.Bank = folder / kit.FileName;
        EXPECT_NE(Velmo::Render::renderMidiFile(options).Error.find(kit.Refusal), std::string::npos);
        std::filesystem::remove(folder / kit.FileName);
    }
    options.Bank = folder / "Tones.sbe";
    const auto good = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(good.Error, "");
    EXPECT_GT(good.Audio.getMagnitude(0, good.Audio.getNumSamples()), 0.1f);
}

// A document's gain of 800 dB is held to the instrument's +12 dB, so the output stays finite.
TEST_F(HostileBank, AGainOf800DecibelsPlaysAtTheLargestGainTheInstrumentGives)
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::vector<float> loud(4800);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = i % 2 == 0 ? 0.9f : -0.9f;
    Velmo::Testing::writeFile(
        folder / "loud.sbe",
        Hostile::kitOf(Hostile::factoryDocumentText(14, "a.wav", ", \"gain\": 800"), Hostile::floatWav(loud)));
    Velmo::Render::RenderOptions options;
    options.MidiFile = folder / "notes.mid";
    options.TailSeconds = 0.1;
    options.Bank = folder / "loud.sbe";
    const auto render = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(render.Error, "");
    bool finite = true;
    for (int channel = 0; channel < render.Audio.getNumChannels(); ++channel)
        for (int i = 0; i < render.Audio.getNumSamples(); ++i)
            finite = finite && std::isfinite(render.Audio.getSample(channel, i));
    EXPECT_TRUE(finite);
    EXPECT_GT(render.Audio.getMagnitude(0, render.Audio.getNumSamples()), 0.1f);
}
