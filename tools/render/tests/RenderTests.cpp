// SPDX-License-Identifier: GPL-3.0-or-later
#include "DrumGroove.h"
#include "OfflineRender.h"
#include "ProcessorRig.h"
#include "RenderToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <regex>

namespace
{
using ProcessorTesting::ScopedDataRoot;
using RenderTesting::runTool;
using RenderTesting::writeTrack;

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

// One note on the 1 kHz tone at the given time, at 120 bpm.
void writeNoteAt(const std::filesystem::path& path, double seconds)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0.0);
    const double tick = seconds * 2.0 * 960.0;
    track.addEvent(juce::MidiMessage::noteOn(1, 48, 1.0f), tick);
    track.addEvent(juce::MidiMessage::noteOff(1, 48), tick + 480.0);
    writeTrack(track, path);
}

// The first frame whose magnitude exceeds the threshold on either channel, or -1.
int firstOnset(const juce::AudioBuffer<float>& audio, float threshold = 1.0e-6f)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            if (std::abs(audio.getSample(channel, i)) > threshold)
                return i;
    return -1;
}

// The "peak memory <n> MiB" the tool prints.
double printedPeakMemory(const std::string& out)
{
    std::smatch match;
    if (!std::regex_search(out, match, std::regex("peak memory ([0-9.]+) MiB")))
        return -1.0;
    return std::stod(match[1].str());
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

// The whole file as floats; empty when no reader takes it.
juce::AudioBuffer<float> readWavFile(const std::filesystem::path& path)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(juce::File(juce::String(path.string()))), true));
    juce::AudioBuffer<float> back;
    if (reader == nullptr)
        return back;
    back.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&back, 0, back.getNumSamples(), 0, true, true);
    return back;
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

// Each run of the tool is a process of its own: the speaker's age and the noise layer, whose loop
// a worker makes, still give the same bytes every time.
TEST_F(Render, TheSameFileEveryTimeWithAgeAndNoise)
{
    const auto renderWith = [&](const std::string& noiseMix, const std::string& name)
    {
        std::vector<std::string> arguments{"--bank", (folder / "Tones.sbe").string()};
        for (const std::string& setting :
             std::vector<std::string>{"macro_0=100", "Noise_power=1", "Noise_mix=" + noiseMix, "noise_source=7"})
            arguments.insert(arguments.end(), {"--set", setting});
        arguments.insert(arguments.end(), {(folder / "groove.mid").string(), (folder / name).string()});
        const auto run = runTool(arguments, folder.path());
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        return Velmo::Testing::readFile(folder / name);
    };
    const auto first = renderWith("100", "first.wav");
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(first == renderWith("0", "quiet.wav")) << "the noise layer sounds";
    for (int again = 0; again < 3; ++again)
        EXPECT_TRUE(renderWith("100", "again.wav") == first) << again;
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

// A host's bounce: a note at MIDI time t sounds at t. As it leaves the processor, it sounds the
// processor's latency later.
TEST_F(Render, ANoteSoundsAtItsMidiTimeAndKeepLatencyLeavesTheDelay)
{
    writeNoteAt(folder / "click.mid", 1.0);
    options.MidiFile = folder / "click.mid";
    options.BlockSize = 128;
    const auto aligned = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(aligned.Error, "");
    EXPECT_EQ(aligned.LatencySamples, 240);
    EXPECT_NEAR(firstOnset(aligned.Audio), 48000, 1);
    options.KeepLatency = true;
    const auto kept = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(kept.Error, "");
    EXPECT_NEAR(firstOnset(kept.Audio), 48240, 1);
    // The same length either way: the MIDI's and the tail.
    EXPECT_EQ(aligned.Audio.getNumSamples(), kept.Audio.getNumSamples());
    EXPECT_EQ(aligned.NumFrames, aligned.Audio.getNumSamples());
}

// Nothing glides up to its setting at the start of a render.
TEST_F(Render, ANoteAtTheStartSoundsAsTheSameNoteASecondLater)
{
    writeNoteAt(folder / "first.mid", 0.0);
    writeNoteAt(folder / "later.mid", 1.0);
    options.MidiFile = folder / "first.mid";
    const auto first = Velmo::Render::renderMidiFile(options);
    options.MidiFile = folder / "later.mid";
    const auto later = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(first.Error, "");
    ASSERT_EQ(later.Error, "");
    ASSERT_EQ(later.Audio.getNumSamples(), first.Audio.getNumSamples() + 48000);
    EXPECT_GT(first.Audio.getMagnitude(0, first.Audio.getNumSamples()), 0.1f);
    // Within the rounding of a 24-bit file.
    const float step = 1.0f / 8388608.0f;
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < first.Audio.getNumSamples(); ++i)
            largest = std::max(largest,
                               std::abs(first.Audio.getSample(channel, i) - later.Audio.getSample(channel, 48000 + i)));
    EXPECT_LE(largest, step);
}

TEST_F(Render, IntegerFilesCountWhatTheyClipAndFloatFilesKeepEverySample)
{
    juce::AudioBuffer<float> audio(2, 1000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample(0, i, 1.5f * std::sin(static_cast<float>(i) * 0.05f));
        audio.setSample(1, i, 0.25f * std::sin(static_cast<float>(i) * 0.03f));
    }
    const auto read = readWavFile;
    std::int64_t beyond = 0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        beyond += std::abs(audio.getSample(0, i)) >= 1.0f ? 1 : 0;

    Velmo::Render::WavFileSink floats(folder / "float.wav", 48000.0, 2, 32);
    ASSERT_TRUE(floats.write(audio) && floats.close());
    EXPECT_EQ(floats.getStatistics().ClippedSamples, 0);
    EXPECT_EQ(Velmo::Render::clipLine(floats.getStatistics(), 32), "");
    const auto floatBack = read(folder / "float.wav");
    ASSERT_EQ(floatBack.getNumSamples(), audio.getNumSamples());
    EXPECT_EQ(firstDifferingFrame(floatBack, audio), -1);

    // Written in two pieces, the same as in one.
    Velmo::Render::WavFileSink integers(folder / "24.wav", 48000.0, 2, 24);
    const juce::AudioBuffer<float> head(audio.getArrayOfWritePointers(), 2, 0, 300);
    const juce::AudioBuffer<float> rest(audio.getArrayOfWritePointers(), 2, 300, 700);
    ASSERT_TRUE(integers.write(head) && integers.write(rest) && integers.close());
    EXPECT_EQ(integers.getStatistics().ClippedSamples, beyond);
    EXPECT_NEAR(20.0 * std::log10(static_cast<double>(integers.getStatistics().Peak)), 3.52, 0.01);
    const auto line = Velmo::Render::clipLine(integers.getStatistics(), 24);
    EXPECT_NE(line.find(std::to_string(beyond) + " samples clipped in the 24-bit file, peak +3.52 dBFS"),
              std::string::npos)
        << line;
    ASSERT_TRUE(Velmo::Render::writeWav(audio, 48000.0, folder / "24-whole.wav", 24));
    EXPECT_TRUE(Velmo::Testing::readFile(folder / "24.wav") == Velmo::Testing::readFile(folder / "24-whole.wav"));
    const auto integerBack = read(folder / "24.wav");
    ASSERT_EQ(integerBack.getNumSamples(), audio.getNumSamples());
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        EXPECT_NEAR(integerBack.getSample(0, i), juce::jlimit(-1.0f, 8388607.0f / 8388608.0f, audio.getSample(0, i)),
                    0.6f / 8388608.0f);
        EXPECT_NEAR(integerBack.getSample(1, i), audio.getSample(1, i), 0.6f / 8388608.0f);
    }

    // Sixteen bits are dithered, by at most one step either side, the same on every run.
    ASSERT_TRUE(Velmo::Render::writeWav(audio, 48000.0, folder / "16a.wav", 16));
    ASSERT_TRUE(Velmo::Render::writeWav(audio, 48000.0, folder / "16b.wav", 16));
    EXPECT_TRUE(Velmo::Testing::readFile(folder / "16a.wav") == Velmo::Testing::readFile(folder / "16b.wav"));
    const auto sixteen = read(folder / "16a.wav");
    double error = 0.0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        EXPECT_NEAR(sixteen.getSample(1, i), audio.getSample(1, i), 1.5f / 32768.0f);
        error += std::abs(static_cast<double>(sixteen.getSample(1, i) - audio.getSample(1, i)));
    }
    EXPECT_GT(error, 0.0);
}

// The file's buffer fills and empties many times over, in pieces that end before, on and after its
// edges: every sample comes back as it went in, and the header counts them all.
TEST_F(Render, FloatFilesLongerThanTheirWriteBufferKeepEverySample)
{
    constexpr int k_bufferFrames = Velmo::Render::WavFileSink::k_fileBufferBytes / 8;
    const std::vector<int> pieces{1, 511, k_bufferFrames - 512, k_bufferFrames, 3, 2 * k_bufferFrames + 7, 128, 4093};
    int total = 0;
    for (const int piece : pieces)
        total += piece;
    juce::AudioBuffer<float> audio(2, total);
    std::uint32_t state = 12345u;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < total; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // Every bit pattern of a finite float, signs, denormals and all.
            auto bits = state;
            if ((bits & 0x7F800000u) == 0x7F800000u)
                bits ^= 0x40000000u;
            audio.setSample(channel, i, std::bit_cast<float>(bits));
        }

    Velmo::Render::WavFileSink file(folder / "long.wav", 48000.0, 2, 32);
    int at = 0;
    for (const int piece : pieces)
    {
        const juce::AudioBuffer<float> part(audio.getArrayOfWritePointers(), 2, at, piece);
        ASSERT_TRUE(file.write(part));
        at += piece;
    }
    ASSERT_TRUE(file.close());
    const auto back = readWavFile(folder / "long.wav");
    ASSERT_EQ(back.getNumSamples(), total);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < total; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(back.getSample(channel, i)),
                      std::bit_cast<std::uint32_t>(audio.getSample(channel, i)))
                << "channel " << channel << " frame " << i;
}

// The render goes to the file as it comes: ten minutes take no more memory than one.
TEST_F(Render, TheToolsMemoryDoesNotGrowWithTheFilesLength)
{
    writeNoteAt(folder / "note.mid", 0.0);
    const auto peakFor = [&](const std::string& tail)
    {
        const auto run = runTool({"--bank", (folder / "Tones.sbe").string(), "--set", "warpSample_0=0", "--tail", tail,
                                  (folder / "note.mid").string(), (folder / "long.wav").string()},
                                 folder.path());
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        std::filesystem::remove(folder / "long.wav");
        return printedPeakMemory(run.Out);
    };
    const double oneMinute = peakFor("60");
    const double tenMinutes = peakFor("600");
    ASSERT_GT(oneMinute, 0.0);
    EXPECT_LE(tenMinutes, oneMinute * 1.1) << oneMinute << " MiB for one minute, " << tenMinutes << " for ten";
}

// In words of its own: the processor's report of the missing folder reads like a crash.
TEST_F(Render, WithoutFactoryKitsTheToolSaysWhereItLookedAndStopsUnlessGivenABank)
{
    writeNoteAt(folder / "note.mid", 0.0);
    const auto kits = Velmo::Core::quotedPath(dataRoot.kitsFolder());
    const auto alone = runTool({(folder / "note.mid").string(), (folder / "out.wav").string()}, folder.path());
    EXPECT_EQ(alone.ExitCode, 1);
    EXPECT_EQ(alone.Err, "velmo-render: no factory kits in " + kits +
                             ": install them (scripts/install-content.sh) or give --bank <kit.sbe|bank.json>\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));

    const auto withBank = runTool(
        {"--bank", (folder / "Tones.sbe").string(), (folder / "note.mid").string(), (folder / "out.wav").string()},
        folder.path());
    EXPECT_EQ(withBank.ExitCode, 0) << withBank.Err;
    EXPECT_EQ(withBank.Err, "velmo-render: no factory kits in " + kits + ": the keys play the bank of --bank\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "out.wav"));
}

// The default state playing a groove on its fourteen keys leaves headroom; turned up until it
// clips, an integer file says so in one line, and a float file, which keeps every sample, does not.
TEST_F(Render, AnIntegerFileThatClipsSaysSo)
{
    std::filesystem::create_directories(dataRoot.kitsFolder());
    for (const auto& entry : std::filesystem::directory_iterator(VELMO_FACTORY_KITS_DIR))
        if (entry.path().extension() == ".sbe")
            std::filesystem::create_symlink(entry.path(), dataRoot.kitsFolder() / entry.path().filename());
    ASSERT_TRUE(ProcessorTesting::writeDrumGroove(folder / "groove.mid", 8));
    const auto render = [&](const std::vector<std::string>& extra)
    {
        std::vector<std::string> arguments = extra;
        arguments.push_back((folder / "groove.mid").string());
        arguments.push_back((folder / "groove.wav").string());
        const auto run = runTool(arguments, folder.path());
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        return run.Err;
    };
    EXPECT_EQ(render({"--bits", "24"}).find("clipped"), std::string::npos);
    const auto loud = render({"--bits", "24", "--set", "output_vol=12"});
    EXPECT_NE(loud.find("samples clipped in the 24-bit file, peak +"), std::string::npos) << loud;
    EXPECT_EQ(std::count(loud.begin(), loud.end(), '\n'), 1) << loud;
    EXPECT_EQ(render({"--set", "output_vol=12"}).find("clipped"), std::string::npos);
    EXPECT_NE(render({"--bits", "16", "--set", "output_vol=12"}).find("in the 16-bit file"), std::string::npos);
}
