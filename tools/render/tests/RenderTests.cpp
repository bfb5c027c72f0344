// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfflineRender.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

namespace
{
using ProcessorTesting::ScopedDataRoot;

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
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(960);
    file.addTrack(track);
    juce::FileOutputStream output(juce::File(juce::String(path.string())));
    output.setPosition(0);
    output.truncate();
    ASSERT_TRUE(file.writeTo(output));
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

TEST_F(Render, TheSameAudioWhateverTheBlockSize)
{
    options.BlockSize = 64;
    const auto small = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(small.Error, "");
    options.BlockSize = 1000;
    const auto large = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(large.Error, "");

    ASSERT_EQ(small.Audio.getNumSamples(), large.Audio.getNumSamples());
    EXPECT_GT(small.Audio.getMagnitude(0, small.Audio.getNumSamples()), 0.1f);
    // Equal but for the rounding of the sampler's fade ramps, which it computes per piece of a
    // block, well below one step of a 24-bit file, and what that rounding turns into where it tips
    // the macro chain's crusher into its next quantiser step: at most 3 / 65536 near full scale.
    float worst = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < small.Audio.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(small.Audio.getSample(channel, i) - large.Audio.getSample(channel, i)));
    EXPECT_LE(worst, 3.0f / 65536.0f);

    // The same block size twice writes the same file.
    const auto again = Velmo::Render::renderMidiFile(options);
    ASSERT_TRUE(Velmo::Render::writeWav(large.Audio, options.SampleRate, folder / "a.wav"));
    ASSERT_TRUE(Velmo::Render::writeWav(again.Audio, options.SampleRate, folder / "b.wav"));
    EXPECT_EQ(Velmo::Testing::readFile(folder / "a.wav"), Velmo::Testing::readFile(folder / "b.wav"));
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
