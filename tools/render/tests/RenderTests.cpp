// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfflineRender.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

namespace
{
using ProcessorTesting::ScopedDataRoot;

void writeTrack(juce::MidiMessageSequence& track, const std::filesystem::path& path)
{
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(960);
    file.addTrack(track);
    juce::FileOutputStream output(juce::File(juce::String(path.string())));
    output.setPosition(0);
    output.truncate();
    ASSERT_TRUE(file.writeTo(output));
}

// Two bars at 100 bpm with a tempo change to 140 in the second: notes on the tone keys.
void writeGroove(const std::filesystem::path& path)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(600000), 0.0);
    track.addEvent(juce::MidiMessage::timeSignatureMetaEvent(3, 4), 0.0);
    track.addEvent(juce::MidiMessage::tempoMetaEvent(428571), 960.0 * 3);
    const std::vector<int> notes{48, 50, 52, 53, 55, 57, 59, 60};
    for (int i = 0; i < 24; ++i)
    {
        const double tick = i * 240.0 + (i % 3) * 7.0;
        track.addEvent(juce::MidiMessage::noteOn(1, notes[static_cast<std::size_t>(i) % notes.size()], 0.8f), tick);
        track.addEvent(juce::MidiMessage::noteOff(1, notes[static_cast<std::size_t>(i) % notes.size()]), tick + 120.0);
    }
    writeTrack(track, path);
}

// Two notes ten seconds apart at 100 bpm, the gap long enough for the macro chain to rest.
void writeNotesWithAGap(const std::filesystem::path& path)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(600000), 0.0);
    for (const double tick : {0.0, 960.0 * 10.0 / 0.6 + 5.0})
    {
        track.addEvent(juce::MidiMessage::noteOn(1, 48, 0.8f), tick);
        track.addEvent(juce::MidiMessage::noteOff(1, 48), tick + 120.0);
    }
    writeTrack(track, path);
}

// The first frame at which two renders differ on either channel, or -1.
int firstDifferingFrame(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (a.getSample(channel, i) != b.getSample(channel, i))
                return i;
    return -1;
}

class Render : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessorTesting::writeToneKit(folder / "Tones.sbe");
        writeGroove(folder / "groove.mid");
        options.MidiFile = folder / "groove.mid";
        options.Bank = folder / "Tones.sbe";
        options.TailSeconds = 0.5;
        for (int k = 0; k < 14; ++k)
            options.Parameters.emplace_back("warpSample_" + std::to_string(k), 0.0f);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    ScopedDataRoot dataRoot;
    Velmo::Testing::TemporaryFolder folder;
    Velmo::Render::RenderOptions options;
};
} // namespace

// Fades at note starts and ends, and a Oneshot's release, fall across block edges at one size
// and not at the other.
TEST_F(Render, TheSameFileWhateverTheBlockSize)
{
    const auto base = options.Parameters;
    for (const float playback : {0.0f, 3.0f})
    {
        SCOPED_TRACE("playback " + std::to_string(playback));
        options.Parameters = base;
        for (int k = 0; k < 14; ++k)
            options.Parameters.emplace_back("playback_" + std::to_string(k), playback);
        options.BlockSize = 64;
        const auto small = Velmo::Render::renderMidiFile(options);
        ASSERT_EQ(small.Error, "");
        options.BlockSize = 1000;
        const auto large = Velmo::Render::renderMidiFile(options);
        ASSERT_EQ(large.Error, "");

        ASSERT_EQ(small.Audio.getNumSamples(), large.Audio.getNumSamples());
        EXPECT_GT(small.Audio.getMagnitude(0, small.Audio.getNumSamples()), 0.1f);
        EXPECT_EQ(firstDifferingFrame(small.Audio, large.Audio), -1);

        ASSERT_TRUE(Velmo::Render::writeWav(small.Audio, options.SampleRate, folder / "small.wav"));
        ASSERT_TRUE(Velmo::Render::writeWav(large.Audio, options.SampleRate, folder / "large.wav"));
        EXPECT_TRUE(Velmo::Testing::readFile(folder / "small.wav") == Velmo::Testing::readFile(folder / "large.wav"));
    }
}

// The macro chain rests in the gap and after the last note, and wakes for the second note on the
// same sample at every block size.
TEST_F(Render, RestsOfTheMacroChainFallTheSameWhateverTheBlockSize)
{
    writeNotesWithAGap(folder / "gap.mid");
    options.MidiFile = folder / "gap.mid";
    options.TailSeconds = 5.0;
    const auto base = options.Parameters;
    for (const float macro : {0.0f, 50.0f})
    {
        SCOPED_TRACE("macros at " + std::to_string(macro));
        options.Parameters = base;
        for (int m = 0; m < 4; ++m)
            options.Parameters.emplace_back("macro_" + std::to_string(m), macro);
        std::vector<juce::AudioBuffer<float>> renders;
        for (const int blockSize : {64, 128, 1000})
        {
            options.BlockSize = blockSize;
            auto result = Velmo::Render::renderMidiFile(options);
            ASSERT_EQ(result.Error, "");
            renders.push_back(std::move(result.Audio));
        }
        const auto& first = renders.front();
        // Resting gives exact zeros: the last second of the gap has nothing else.
        const int restingFrom = static_cast<int>(9.0 * options.SampleRate);
        EXPECT_EQ(first.getMagnitude(restingFrom, static_cast<int>(options.SampleRate)), 0.0f);
        EXPECT_GT(first.getMagnitude(restingFrom + static_cast<int>(options.SampleRate), 4800), 0.1f);
        for (std::size_t r = 1; r < renders.size(); ++r)
        {
            ASSERT_EQ(renders[r].getNumSamples(), first.getNumSamples());
            EXPECT_EQ(firstDifferingFrame(first, renders[r]), -1) << r;
        }
    }
}

TEST_F(Render, LengthFollowsTheTempoMapAndTheTail)
{
    options.BlockSize = 128;
    const auto result = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(result.Error, "");
    // The last note-off falls at tick 23 * 240 + 14 + 120 = 5654: three quarters at 100 bpm, the
    // rest at 140 bpm.
    const double lastSeconds = 3 * 0.6 + (5654.0 / 960.0 - 3.0) * 60.0 / 140.0;
    EXPECT_NEAR(result.Audio.getNumSamples() / 48000.0, lastSeconds + 0.5, 0.01);
}

TEST_F(Render, UnknownParameterIsAnError)
{
    options.Parameters.emplace_back("no_such_parameter", 1.0f);
    EXPECT_NE(Velmo::Render::renderMidiFile(options).Error, "");
}
