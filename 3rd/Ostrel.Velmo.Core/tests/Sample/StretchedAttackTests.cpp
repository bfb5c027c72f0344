// SPDX-License-Identifier: GPL-3.0-or-later
// Stretched copies keep each onset's own attack: real drum hits land where the stretch puts them,
// as loud over their first milliseconds as unstretched, and join the stretched stream without a
// step; a tuned hit's attack sounds at the note's pitch.
#include "Core/Sample/Resampler.h"
#include "Core/Sample/StretchedCopy.h"
#include "Kits.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using Velmo::Core::Sample::Resampler;
using Velmo::Core::Sample::StretchedCopy;
using Velmo::Core::Sample::StretchFactors;

namespace
{
// The hits are cut to their opening, where the attack is, to keep the tests quick: a copy's first
// milliseconds do not depend on what follows much later.
constexpr double k_hitSeconds = 0.15;
constexpr double k_burstAtSeconds = 0.2;

struct AttackHit
{
    std::string name;
    juce::AudioBuffer<float> audio;
    double rate;
    // The hit under test lies in these source frames; to -1: to the end.
    int from = 0;
    int to = -1;
};

// The opening of audio, faded out over its last 10 ms.
juce::AudioBuffer<float> opening(const juce::AudioBuffer<float>& audio, double rate, double seconds)
{
    const int length = std::min(audio.getNumSamples(), static_cast<int>(seconds * rate));
    juce::AudioBuffer<float> cut(audio.getNumChannels(), length);
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        cut.copyFrom(channel, 0, audio, channel, 0, length);
    const int fade = std::min(length, static_cast<int>(0.01 * rate));
    cut.applyGainRamp(length - fade, fade, 1.0f, 0.0f);
    return cut;
}

// A short hit, silence, then `burst` 200 ms in: a later onset that a stream of its own carries.
AttackHit burstDeepIn(const std::string& name, const juce::AudioBuffer<float>& first,
                      const juce::AudioBuffer<float>& burst, double rate)
{
    const int at = static_cast<int>(k_burstAtSeconds * rate);
    const auto head = opening(first, rate, 0.08);
    const auto tail = opening(burst, rate, k_hitSeconds);
    juce::AudioBuffer<float> audio(1, at + tail.getNumSamples());
    audio.clear();
    audio.addFrom(0, 0, head, 0, 0, head.getNumSamples(), 0.5f);
    audio.addFrom(0, at, tail, 0, 0, tail.getNumSamples());
    return {name, std::move(audio), rate, at - static_cast<int>(0.01 * rate), -1};
}

std::vector<AttackHit> peerGrooveHits(const std::filesystem::path& folder)
{
    const char* names[] = {"Kick",    "Snare", "Clap",   "HatClosed", "HatOpen", "TomLow", "TomMid",
                           "TomHigh", "Rim",   "Shaker", "Cowbell",   "Conga",   "Block",  "Crash"};
    std::vector<AttackHit> hits;
    juce::WavAudioFormat format;
    for (const char* name : names)
    {
        const auto path = folder / (std::string(name) + ".wav");
        std::unique_ptr<juce::AudioFormatReader> reader(
            format.createReaderFor(new juce::FileInputStream(juce::File(path.string())), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels),
                                       static_cast<int>(reader->lengthInSamples));
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
        hits.push_back({name, opening(audio, reader->sampleRate, k_hitSeconds), reader->sampleRate});
    }
    return hits;
}

const Velmo::Content::KitSample& defaultKitSample(const std::string& name)
{
    for (const auto& sample : Velmo::Content::factoryKits().front().samples)
        if (sample.name == name)
            return sample;
    throw std::out_of_range("The default kit has no " + name);
}

// The level a listener follows through an attack: the RMS over the last millisecond, channels
// averaged in power.
class AttackEnvelope
{
public:
    AttackEnvelope(const juce::AudioBuffer<float>& audio, double rate)
        : m_values(static_cast<std::size_t>(audio.getNumSamples()), 0.0)
    {
        const int window = static_cast<int>(std::lround(rate * 0.001));
        const auto power = [&audio](int frame)
        {
            double sum = 0.0;
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                sum += std::pow(static_cast<double>(audio.getSample(channel, frame)), 2.0);
            return sum / audio.getNumChannels();
        };
        double sum = 0.0;
        for (int frame = 0; frame < audio.getNumSamples(); ++frame)
        {
            sum += power(frame) - (frame >= window ? power(frame - window) : 0.0);
            m_values[static_cast<std::size_t>(frame)] = std::sqrt(std::max(0.0, sum) / window);
        }
    }

    double peak(int from, int to) const
    {
        double peak = 0.0;
        for (int frame = std::max(0, from); frame < std::min(to, size()); ++frame)
            peak = std::max(peak, at(frame));
        return peak;
    }

    // Where the level first reaches `level` over [from, to), between frames; -1 where it never does.
    double firstReaching(double level, int from, int to) const
    {
        for (int frame = std::max(1, from); frame < std::min(to, size()); ++frame)
            if (at(frame) >= level)
                return frame - 1 + (level - at(frame - 1)) / (at(frame) - at(frame - 1));
        return -1.0;
    }

    // The largest change of level over `step` frames, anywhere in [from, to), in dB.
    double largestStepDb(int from, int to, int step) const
    {
        double largest = 0.0;
        for (int frame = std::max(0, from); frame + step < std::min(to, size()); ++frame)
            largest = std::max(largest, std::abs(20.0 * std::log10((at(frame + step) + 1e-9) / (at(frame) + 1e-9))));
        return largest;
    }

private:
    double at(int frame) const { return m_values[static_cast<std::size_t>(frame)]; }
    int size() const { return static_cast<int>(m_values.size()); }

    std::vector<double> m_values;
};

double meanPowerDb(const juce::AudioBuffer<float>& audio, int from, int length)
{
    double sum = 0.0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int frame = std::max(0, from); frame < std::min(audio.getNumSamples(), from + length); ++frame)
            sum += std::pow(static_cast<double>(audio.getSample(channel, frame)), 2.0);
    return 10.0 * std::log10(sum / (length * audio.getNumChannels()) + 1e-30);
}

// As a note plays it: the region's 2 ms fade-in, which a copy plays in its own scale.
juce::AudioBuffer<float> asNote(const juce::AudioBuffer<float>& audio, double rate, double scale)
{
    // A copy of its own: a copy's audio may refer to samples it holds once (makeCopyOf copies them).
    juce::AudioBuffer<float> note;
    note.makeCopyOf(audio);
    const int fade = static_cast<int>(std::llround(std::round(rate * 0.002) * scale));
    for (int channel = 0; channel < note.getNumChannels(); ++channel)
        for (int frame = 0; frame < std::min(fade, note.getNumSamples()); ++frame)
            note.setSample(channel, frame,
                           note.getSample(channel, frame) * static_cast<float>(frame) / static_cast<float>(fade));
    return note;
}

// The audio at the note's pitch, unstretched: what a pitched attack is held against.
juce::AudioBuffer<float> atPitch(const juce::AudioBuffer<float>& audio, float pitch)
{
    if (pitch == 1.0f)
        return audio;
    Resampler resampler(static_cast<double>(pitch), audio.getNumChannels());
    juce::AudioBuffer<float> pitched(audio.getNumChannels(),
                                     static_cast<int>(audio.getNumSamples() / static_cast<double>(pitch)));
    EXPECT_TRUE(resampler.render(audio, 0.0, pitched, pitched.getNumSamples()));
    return pitched;
}

struct AttackStretch
{
    const char* name;
    StretchFactors factors;
};

const AttackStretch k_attackStretches[] = {
    {"100 -> 120 bpm", {100.0f / 120.0f, 1.0f, 1.0f}},
    {"120 -> 90 bpm", {120.0f / 90.0f, 1.0f, 1.0f}},
    {"90 -> 140 bpm", {90.0f / 140.0f, 1.0f, 1.0f}},
    {"100 -> 200 bpm", {0.5f, 1.0f, 1.0f}},
    {"+7 semitones, 100 -> 120 bpm", {100.0f / 120.0f, 1.4983071f, 1.0f}},
};

// Every stretch starts the hit where its plain onset (a tenth of the plain note's peak level, by
// the RMS over 1 ms) times the stretch puts it, within 12 frames; gives its first 5 ms the plain
// attack's energy within 1 dB; and joins the attack to the stream without a change of level over
// 1 ms beyond twice what the material itself does over its first 12 ms.
void expectAttackKept(const AttackHit& hit)
{
    const int to = hit.to < 0 ? hit.audio.getNumSamples() : hit.to;
    const int millisecond = static_cast<int>(std::lround(hit.rate * 0.001));
    const auto plainNote = asNote(hit.audio, hit.rate, 1.0);
    const AttackEnvelope plain(plainNote, hit.rate);
    const double plainOnset = plain.firstReaching(0.1 * plain.peak(hit.from, to), hit.from, to);
    ASSERT_GE(plainOnset, 0.0) << hit.name;
    for (const AttackStretch& stretch : k_attackStretches)
    {
        SCOPED_TRACE(testing::Message() << hit.name << ", " << stretch.name);
        const double s = static_cast<double>(stretch.factors.stretch);
        const float pitch = stretch.factors.pitch;
        const double p = static_cast<double>(pitch);
        StretchedCopy copy;
        ASSERT_TRUE(copy.render(hit.audio, hit.rate, stretch.factors, hit.audio.getNumChannels(), {}));
        const int from = static_cast<int>(std::lround(hit.from * s));
        const int until = static_cast<int>(std::lround(to * s));
        const int pitchedFrom = static_cast<int>(hit.from / p);
        const int pitchedTo = static_cast<int>(to / p);

        // Levels against the plain hit at the note's pitch, which pitching may make a little
        // quieter where it moves overtones beyond the band.
        const AttackEnvelope pitchedNote(atPitch(plainNote, pitch), hit.rate);
        const AttackEnvelope note(asNote(copy.getAudio(), hit.rate, s), hit.rate);
        const double onset = note.firstReaching(0.1 * pitchedNote.peak(pitchedFrom, pitchedTo), from, until);
        EXPECT_NEAR(onset, plainOnset * s, 12.0) << "where the hit starts";

        // The attack itself, without the region's fade.
        const auto pitchedAudio = atPitch(hit.audio, pitch);
        const AttackEnvelope pitchedLevel(pitchedAudio, hit.rate);
        const double reference = 0.1 * pitchedLevel.peak(pitchedFrom, pitchedTo);
        const double pitchedStart = pitchedLevel.firstReaching(reference, pitchedFrom, pitchedTo);
        const double start = AttackEnvelope(copy.getAudio(), hit.rate).firstReaching(reference, from, until);
        EXPECT_NEAR(meanPowerDb(copy.getAudio(), static_cast<int>(start), 5 * millisecond) -
                        meanPowerDb(pitchedAudio, static_cast<int>(pitchedStart), 5 * millisecond),
                    0.0, 1.0)
            << "the first 5 ms";

        // The material changes level over a millisecond of the note's time (its decay, stretched)
        // and over a millisecond of its own (the ripple of a low tone), whichever is more.
        const int first = static_cast<int>(plainOnset);
        const double span = std::max(1.0, 1.0 / s);
        const int last = first + static_cast<int>(12.0 * span * millisecond);
        const double own =
            std::max(plain.largestStepDb(first + 2 * millisecond, last, static_cast<int>(std::lround(millisecond / s))),
                     plain.largestStepDb(first + 2 * millisecond, last, millisecond));
        const int at = static_cast<int>(onset);
        EXPECT_LE(note.largestStepDb(at + 2 * millisecond, at + 12 * millisecond, millisecond), 2.0 * own)
            << "the join";
    }
}
} // namespace

TEST(StretchedAttack, ResamplingMovesPitchAndKeepsTime)
{
    constexpr double rate = 48000.0;
    const auto sine = Velmo::Testing::makeSine(2, 9600, rate, 500.0);
    for (const double ratio : {1.4983071, 0.5})
    {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        Resampler resampler(ratio, 2);
        ASSERT_TRUE(resampler.isValid());
        juce::AudioBuffer<float> out(2, 4000);
        constexpr double from = 1000.25;
        ASSERT_TRUE(resampler.render(sine, from, out, 4000));
        // Output frame j sounds the input at from + j * ratio, to within half an output frame.
        double worst = 0.0;
        for (int channel = 0; channel < 2; ++channel)
            for (int j = 100; j < 3000; ++j)
            {
                const double t = (from + j * ratio) / rate;
                const double expected = 0.5 * std::sin(juce::MathConstants<double>::twoPi * 500.0 * t + channel * 0.5);
                worst = std::max(worst, std::abs(static_cast<double>(out.getSample(channel, j)) - expected));
            }
        EXPECT_LT(worst, 0.5 * juce::MathConstants<double>::twoPi * 500.0 * ratio / rate * 0.5 + 1e-3);
        EXPECT_NEAR(Velmo::Testing::measureFrequency(out, 100, 3000, 500.0 * ratio, rate), 500.0 * ratio, 0.05);
    }
    // Beyond the input's ends lies silence.
    Resampler resampler(2.0, 1);
    juce::AudioBuffer<float> out(1, 1000);
    ASSERT_TRUE(resampler.render(sine, 20000.0, out, 1000));
    EXPECT_EQ(out.getMagnitude(0, 0, 1000), 0.0f);
}

TEST(StretchedAttack, PeerGrooveHitsKeepTheirAttacks)
{
    const auto hits = peerGrooveHits(VELMO_PEER_GROOVE_DIR);
    if (hits.empty())
        GTEST_SKIP() << "no peer groove samples in " << VELMO_PEER_GROOVE_DIR;
    for (const AttackHit& hit : hits)
        expectAttackKept(hit);
    expectAttackKept(burstDeepIn("Clap 200 ms after a kick", hits[0].audio, hits[2].audio, hits[0].rate));
}

TEST(StretchedAttack, DefaultKitHitsKeepTheirAttacks)
{
    // The kit's hand drums in the parts of a drum kit: its bass, slap, clap, low drum and conga.
    const char* names[] = {"Cajon Bass", "Cajon Slap", "Clap", "Timbale Low", "Conga Open Low"};
    std::vector<juce::AudioBuffer<float>> audio;
    for (const char* name : names)
    {
        audio.push_back(Velmo::Content::renderKitSample(defaultKitSample(name)));
        expectAttackKept({name, opening(audio.back(), Velmo::Content::k_kitSampleRate, k_hitSeconds),
                          Velmo::Content::k_kitSampleRate});
    }
    expectAttackKept(
        burstDeepIn("Cajon Slap 200 ms after its bass", audio[0], audio[1], Velmo::Content::k_kitSampleRate));

    // Offline, the same bytes every time.
    const AttackHit hit{"again", opening(audio[2], Velmo::Content::k_kitSampleRate, k_hitSeconds),
                        Velmo::Content::k_kitSampleRate};
    const StretchFactors factors = k_attackStretches[4].factors;
    StretchedCopy one, two;
    ASSERT_TRUE(one.render(hit.audio, hit.rate, factors, 1, {}));
    ASSERT_TRUE(two.render(hit.audio, hit.rate, factors, 1, {}));
    ASSERT_EQ(one.getAudio().getNumSamples(), two.getAudio().getNumSamples());
    for (int frame = 0; frame < one.getAudio().getNumSamples(); ++frame)
        ASSERT_EQ(one.getAudio().getSample(0, frame), two.getAudio().getSample(0, frame)) << frame;
}

// A tuned hit's attack is resampled to the note's pitch: over its first 20 ms the note sounds at
// the pitch the interval asks for, against the sample moved there by an interpolator of its own.
TEST(StretchedAttack, TunedAttackSoundsAtTheNotesPitch)
{
    const double rate = Velmo::Content::k_kitSampleRate;
    const auto sample = opening(Velmo::Content::renderKitSample(defaultKitSample("Kalimba C")), rate, 0.25);
    const double fundamental = 523.25;
    const int window = static_cast<int>(0.02 * rate);
    for (const float semitones : {7.0f, -12.0f})
    {
        SCOPED_TRACE(testing::Message() << semitones << " semitones");
        const float pitch = std::pow(2.0f, semitones / 12.0f);
        const double target = fundamental * static_cast<double>(pitch);
        juce::AudioBuffer<float> moved(1, static_cast<int>(sample.getNumSamples() / static_cast<double>(pitch)) - 8);
        juce::LagrangeInterpolator interpolator;
        interpolator.process(static_cast<double>(pitch), sample.getReadPointer(0), moved.getWritePointer(0),
                             moved.getNumSamples());
        const AttackEnvelope movedLevel(moved, rate);
        const int movedStart =
            static_cast<int>(movedLevel.firstReaching(0.1 * movedLevel.peak(0, moved.getNumSamples()), 0, window));
        ASSERT_GE(movedStart, 0);
        const double expected = Velmo::Testing::measureFrequency(moved, movedStart, movedStart + window, target, rate);
        ASSERT_NEAR(Velmo::Testing::cents(expected, target), 0.0, 15.0);

        StretchedCopy copy;
        ASSERT_TRUE(copy.render(sample, rate, {1.0f, pitch, 1.0f}, 1, {}));
        const AttackEnvelope level(copy.getAudio(), rate);
        const int start =
            static_cast<int>(level.firstReaching(0.1 * level.peak(0, copy.getAudio().getNumSamples()), 0, window));
        ASSERT_GE(start, 0);
        EXPECT_NEAR(
            Velmo::Testing::cents(
                Velmo::Testing::measureFrequency(copy.getAudio(), start, start + window, expected, rate), expected),
            0.0, 5.0);
    }
}
