// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "Core/Sample/CopyMaker.h"
#include "Core/Sample/Sample.h"
#include "Core/Sample/SampleRenderer.h"
#include "Core/Sample/SpreadChannels.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace Velmo::Core;
using Velmo::Core::Sample::ModifierState;
using Velmo::Core::Sample::RenderContext;
using Velmo::Core::Sample::SampleRenderer;
using Velmo::Core::Sample::TemporaryProperties;
using Velmo::Testing::cents;
using Velmo::Testing::MemoryEntryReader;
using Velmo::Testing::writeWav;
using ScopedAllocationCounter = AllocationCounter::Scope;
using SampleObject = Velmo::Core::Sample::Sample;

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 128;
constexpr double k_twoPi = 6.283185307179586;

juce::AudioBuffer<float> makeTone(int numSamples, const std::function<double(double)>& phaseAt, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer(1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample(0, i, amplitude * static_cast<float>(std::sin(phaseAt(i / k_rate))));
    return buffer;
}

juce::AudioBuffer<float> makeSine(int numSamples, double frequency)
{
    return makeTone(numSamples, [frequency](double t) { return k_twoPi * frequency * t; });
}

// A voice's sample and settings with the renderer on top, prepared for stereo at 48 kHz.
class Voice
{
public:
    explicit Voice(const juce::AudioBuffer<float>& audio, std::optional<double> bpm = std::nullopt,
                   std::optional<KeyProperties> key = std::nullopt, std::optional<bool> percussive = std::nullopt)
    {
        auto reader = std::make_shared<MemoryEntryReader>();
        reader->add("audio.wav", writeWav(audio, k_rate, 24));
        Sampler::SampleEntry entry;
        entry.Id = 0;
        entry.Audio = "audio.wav";
        entry.Bpm = bpm;
        entry.Key = std::move(key);
        entry.Percussive = percussive;
        m_sample = std::make_unique<SampleObject>(entry, reader);
        properties.Loop = false;
    }

    SampleRenderer& prepare()
    {
        EXPECT_TRUE(m_sample->preProcess(RenderContext(2, k_rate)));
        m_renderer = std::make_unique<SampleRenderer>(*m_sample, properties, copyMaker);
        m_renderer->setStretchedCopiesEnabled(copies);
        m_renderer->prepare(RenderContext(2, k_rate));
        return *m_renderer;
    }

    // Offline unless asked: a note's first block then meets the engine its factors need.
    RenderContext context(double bpm = 120.0, Key key = Key(C, MajorScale), bool realtime = false) const
    {
        RenderContext context(2, k_rate, 0.0, 4, 4, bpm, std::move(key));
        context.NonRealtime = !realtime;
        return context;
    }

    // Renders block by block until the renderer ends or maxSeconds pass.
    juce::AudioBuffer<float> play(double maxSeconds, const RenderContext& context,
                                  const std::function<void(int, ModifierState&)>& beforeBlock = {})
    {
        const int total = static_cast<int>(maxSeconds * k_rate);
        juce::AudioBuffer<float> out(2, total);
        out.clear();
        juce::AudioBuffer<float> chunk(2, k_block);
        ModifierState modifiers;
        int written = 0;
        for (int block = 0; written < total; ++block)
        {
            if (beforeBlock)
                beforeBlock(block, modifiers);
            const int wanted = std::min(k_block, total - written);
            int got = 0;
            while (got < wanted)
            {
                const int count = m_renderer->render(chunk, wanted - got, context, modifiers);
                if (count == 0)
                    break;
                for (int channel = 0; channel < 2; ++channel)
                    out.copyFrom(channel, written + got, chunk, channel, 0, count);
                got += count;
            }
            written += got;
            m_renderer->markBlockEnd();
            if (got < wanted || !m_renderer->isPlaying())
                break;
        }
        m_lastLength = written;
        return out;
    }

    int lastLength() const { return m_lastLength; }
    SampleRenderer& renderer() { return *m_renderer; }

    TemporaryProperties properties;
    // False: every stretched note plays through the live engine.
    bool copies = true;
    // Where the copies are made: the renderer's own worker when null.
    std::shared_ptr<Velmo::Core::Sample::CopyMaker> copyMaker;

private:
    std::unique_ptr<SampleObject> m_sample;
    std::unique_ptr<SampleRenderer> m_renderer;
    int m_lastLength = 0;
};

int firstAbove(const juce::AudioBuffer<float>& buffer, float threshold, int from = 0)
{
    for (int i = from; i < buffer.getNumSamples(); ++i)
        if (std::abs(buffer.getSample(0, i)) > threshold)
            return i;
    return -1;
}

int lastAbove(const juce::AudioBuffer<float>& buffer, float threshold)
{
    for (int i = buffer.getNumSamples() - 1; i >= 0; --i)
        if (std::abs(buffer.getSample(0, i)) > threshold)
            return i;
    return -1;
}

double measureFrequency(const juce::AudioBuffer<float>& buffer, int start, int end, double expected)
{
    return Velmo::Testing::measureFrequency(buffer, start, end, expected, k_rate);
}

// Rising zero crossings per second: enough to tell a rising sweep from a falling one.
double crossingRate(const juce::AudioBuffer<float>& buffer, int start, int end)
{
    int crossings = 0;
    for (int i = start + 1; i < end; ++i)
        if (buffer.getSample(0, i - 1) < 0.0f && buffer.getSample(0, i) >= 0.0f)
            ++crossings;
    return crossings * k_rate / (end - start);
}

double maxStep(const juce::AudioBuffer<float>& buffer, int start, int end)
{
    double step = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = std::max(1, start); i < end; ++i)
            step = std::max(step, std::abs(static_cast<double>(buffer.getSample(channel, i)) -
                                           static_cast<double>(buffer.getSample(channel, i - 1))));
    return step;
}

bool hasNaN(const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(channel, i)))
                return true;
    return false;
}
} // namespace

TEST(SampleRendererFactors, TempoKeyAndPitchBecomeRatios)
{
    struct Case
    {
        const char* name;
        bool warp;
        float pitch;
        double sourceBpm, targetBpm;
        Key source, target;
        double timeRatio, pitchRatio;
    };
    const Key cMajor(C, MajorScale);
    const Case cases[] = {
        {"warp follows the host tempo", true, 0.0f, 100.0, 120.0, cMajor, cMajor, 100.0 / 120.0, 1.0},
        {"no warp: pitch changes the length", false, 12.0f, 100.0, 100.0, cMajor, cMajor, 0.5, 2.0},
        {"relative minor is the same key", true, 0.0f, 120.0, 120.0, Key(A, MinorScale), cMajor, 1.0, 1.0},
        {"G major into C major goes up five", true, 0.0f, 120.0, 120.0, Key(G, MajorScale), cMajor, 1.0,
         std::pow(2.0, 5.0 / 12.0)},
        {"F major into C major goes down five", true, 0.0f, 120.0, 120.0, Key(F, MajorScale), cMajor, 1.0,
         std::pow(2.0, -5.0 / 12.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryProperties properties;
        Velmo::Core::Sample::VoiceSettings::applyWarpChoice(properties, c.warp ? 1 : 0);
        properties.PitchOffset = c.pitch;
        const auto factors = SampleRenderer::computeFactors(properties, c.sourceBpm, c.targetBpm, c.source, c.target);
        EXPECT_NEAR(factors.timeRatio, c.timeRatio, 1e-12);
        EXPECT_NEAR(factors.pitchRatio, c.pitchRatio, 1e-12);
    }

    TemporaryProperties tuned;
    tuned.Fine = Velmo::Core::Sample::VoiceSettings::fineFromCents(50.0f);
    tuned.PitchOverride = 1.0f;
    const auto factors = SampleRenderer::computeFactors(tuned, 120.0, 120.0, cMajor, cMajor);
    EXPECT_NEAR(factors.pitchRatio, std::pow(2.0, 1.5 / 12.0), 1e-6);
}

TEST(SampleRendererFactors, PercussiveSamplesAimAtCMajorAndPitchHasAFloor)
{
    const auto audio = makeSine(4800, 440.0);
    {
        Voice voice(audio, std::nullopt, KeyProperties("G", "major"), true);
        voice.prepare();
        voice.play(0.01, voice.context(120.0, Key(D, MajorScale)));
        EXPECT_NEAR(voice.renderer().getLastPitch(), std::pow(2.0f, 5.0f / 12.0f), 1e-5f);
    }
    {
        Voice voice(audio, std::nullopt, std::nullopt, true);
        voice.prepare();
        voice.play(0.01, voice.context(120.0, Key(D, MajorScale)));
        EXPECT_EQ(voice.renderer().getLastPitch(), 1.0f);
    }
    {
        // Double speed with a pitch of 0.1: the product 0.05 is raised to 0.0625.
        Voice voice(audio);
        voice.properties.Speed = 0.5f;
        voice.properties.PitchOffset = static_cast<float>(12.0 * std::log2(0.1));
        voice.prepare();
        voice.play(0.01, voice.context());
        EXPECT_NEAR(voice.renderer().getLastStretch(), 0.5f, 1e-6f);
        EXPECT_NEAR(voice.renderer().getLastPitch(), 0.125f, 1e-5f);
    }
    {
        // Absurd tempi and transpositions: the engine gets what its queues hold, and plays.
        for (const auto& [sampleBpm, pitch] : {std::pair{2000.0, 48.0f}, std::pair{2.0, -48.0f}})
        {
            Voice voice(audio, sampleBpm);
            voice.properties.PitchOffset = pitch;
            voice.prepare();
            const auto out = voice.play(0.3, voice.context(120.0));
            EXPECT_FALSE(hasNaN(out));
            EXPECT_GT(voice.lastLength(), 0);
        }
    }
}

TEST(SampleRenderer, WarpedNoteLastsTheSongsTimeAndKeepsItsPitch)
{
    Voice voice(makeSine(48000, 440.0), 100.0);
    voice.prepare();
    const auto out = voice.play(2.0, voice.context(120.0));
    const int start = firstAbove(out, 0.05f);
    const int end = lastAbove(out, 0.05f);
    ASSERT_GE(start, 0);
    EXPECT_NEAR((end - start) / k_rate, 1.0 / 1.2, 0.015);
    EXPECT_NEAR(cents(measureFrequency(out, start + 4800, end - 4800, 440.0), 440.0), 0.0, 5.0);
}

TEST(SampleRenderer, PitchFollowsOffsetFineTuneAndKey)
{
    struct Case
    {
        const char* name;
        float offset, fine;
        std::optional<KeyProperties> key;
        double semitones;
    };
    const Case cases[] = {
        {"seven up", 7.0f, 0.0f, std::nullopt, 7.0},
        {"an octave down with fine tune", -12.0f, 0.5f, std::nullopt, -11.5},
        {"G major into C major", 0.0f, 0.0f, KeyProperties("G", "major"), 5.0},
        {"an octave down", -12.0f, 0.0f, std::nullopt, -12.0},
        {"an octave up", 12.0f, 0.0f, std::nullopt, 12.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Voice voice(makeSine(48000, 440.0), std::nullopt, c.key);
        voice.properties.PitchOffset = c.offset;
        voice.properties.Fine = c.fine;
        voice.prepare();
        const auto out = voice.play(1.5, voice.context());
        const int start = firstAbove(out, 0.05f);
        const int end = lastAbove(out, 0.05f);
        ASSERT_GT(end - start, 24000);
        EXPECT_NEAR((end - start) / k_rate, 1.0, 0.015);
        const double expected = 440.0 * std::pow(2.0, c.semitones / 12.0);
        EXPECT_NEAR(cents(measureFrequency(out, start + 4800, end - 4800, expected), expected), 0.0, 5.0);
    }
}

// The engine's configuration keeps steady tones in tune over the whole range of transpositions,
// pure or rich in harmonics (whose partials could pull a peak off the fundamental).
TEST(SampleRenderer, TranspositionsStayWithinFiveCents)
{
    juce::AudioBuffer<float> harmonic(1, 48000);
    for (int i = 0; i < harmonic.getNumSamples(); ++i)
    {
        // Six partials at 1/k.
        double sum = 0.0;
        for (int k = 1; k <= 6; ++k)
            sum += std::sin(k_twoPi * 220.0 * k * i / k_rate) / k;
        harmonic.setSample(0, i, static_cast<float>(0.3 * sum));
    }
    const std::pair<const char*, juce::AudioBuffer<float>> tones[] = {{"sine", makeSine(48000, 220.0)},
                                                                      {"harmonic tone", harmonic}};
    for (const bool copies : {true, false})
        for (const auto& [name, audio] : tones)
            for (const float semitones : {-12.0f, -7.0f, -5.0f, -1.0f, 1.0f, 5.0f, 7.0f, 12.0f})
            {
                SCOPED_TRACE(testing::Message() << name << ", " << semitones << " semitones, copies " << copies);
                Voice voice(audio);
                voice.copies = copies;
                voice.properties.PitchOffset = semitones;
                voice.prepare();
                const auto out = voice.play(1.5, voice.context());
                const int start = firstAbove(out, 0.05f);
                const int end = lastAbove(out, 0.05f);
                ASSERT_GT(end - start, 24000);
                const double expected = 220.0 * std::pow(2.0, static_cast<double>(semitones) / 12.0);
                EXPECT_NEAR(cents(measureFrequency(out, start + 4800, end - 4800, expected), expected), 0.0, 5.0);
            }
}

// A warped drum hit keeps its attack: the 10-90 % rise of its envelope no slower than 7.4 ms at
// 100 -> 120 bpm, from 2.7 ms unstretched.
TEST(SampleRenderer, WarpedHitKeepsItsAttack)
{
    // A 2 kHz tone under a linear 3.4 ms rise (2.7 ms from 10 to 90 %) and a 60 ms decay.
    constexpr int length = 24000;
    const int attack = static_cast<int>(0.003375 * k_rate);
    juce::AudioBuffer<float> hit(1, length + 4800);
    hit.clear();
    for (int i = 0; i < length; ++i)
    {
        const double envelope =
            i < attack ? static_cast<double>(i) / attack : std::exp(-(i - attack) / (0.06 * k_rate));
        hit.setSample(0, i + 2400, static_cast<float>(0.8 * envelope * std::sin(k_twoPi * 2000.0 * i / k_rate)));
    }
    // 10-90 % of the peak of the envelope (RMS over one period of the tone), walking back from the peak.
    const auto riseMs = [](const juce::AudioBuffer<float>& buffer)
    {
        constexpr int window = 24;
        std::vector<double> envelope(static_cast<std::size_t>(buffer.getNumSamples()), 0.0);
        double sum = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            sum += std::pow(static_cast<double>(buffer.getSample(0, i)), 2.0);
            if (i >= window)
                sum -= std::pow(static_cast<double>(buffer.getSample(0, i - window)), 2.0);
            envelope[static_cast<std::size_t>(i)] = std::sqrt(std::max(0.0, sum) / window);
        }
        const auto peak = std::max_element(envelope.begin(), envelope.end());
        auto at = peak;
        while (at != envelope.begin() && *at > 0.9 * *peak)
            --at;
        const auto ninety = at;
        while (at != envelope.begin() && *at > 0.1 * *peak)
            --at;
        return static_cast<double>(ninety - at) / k_rate * 1000.0;
    };
    Voice plain(hit);
    plain.prepare();
    const double unstretched = riseMs(plain.play(0.6, plain.context()));
    EXPECT_NEAR(unstretched, 2.7, 0.5);
    RecordProperty("rise_ms_unstretched", std::to_string(unstretched));
    for (const bool copies : {true, false})
    {
        SCOPED_TRACE(copies ? "stretched copy" : "live engine");
        Voice warped(hit, 100.0);
        warped.copies = copies;
        warped.prepare();
        const auto out = warped.play(0.6, warped.context(120.0));
        ASSERT_EQ(warped.renderer().isPlayingStretchedCopy(), copies);
        ASSERT_EQ(warped.renderer().isBypassingEngine(), copies);
        EXPECT_LE(riseMs(out), 7.4);
        RecordProperty(copies ? "rise_ms_warped_copy" : "rise_ms_warped_engine", std::to_string(riseMs(out)));
    }
}

TEST(SampleRenderer, PitchThatMovesInsideAWarpedNoteDoesNotClick)
{
    // The note starts at pitch 1, where the engine runs without its pitch resampler; a pitch step
    // from the sequencer then reaches it while it sounds. From a copy, the engine takes over.
    for (const bool copies : {true, false})
    {
        SCOPED_TRACE(copies ? "from its copy" : "live engine");
        Voice voice(makeSine(96000, 440.0), 100.0);
        voice.copies = copies;
        voice.prepare();
        bool fromCopy = false;
        const auto out = voice.play(1.5, voice.context(120.0),
                                    [&voice, &fromCopy](int block, ModifierState&)
                                    {
                                        if (block == 200)
                                        {
                                            fromCopy = voice.renderer().isPlayingStretchedCopy();
                                            voice.properties.PitchOverride = 3.0f;
                                        }
                                    });
        EXPECT_EQ(fromCopy, copies);
        EXPECT_FALSE(voice.renderer().isPlayingStretchedCopy());
        const double natural = 0.5 * k_twoPi * 440.0 * std::pow(2.0, 3.0 / 12.0) / k_rate;
        EXPECT_LT(maxStep(out, 0, out.getNumSamples()), 2.0 * natural);
        const int change = 200 * k_block;
        const double expected = 440.0 * std::pow(2.0, 3.0 / 12.0);
        EXPECT_NEAR(cents(measureFrequency(out, change + 4800, change + 24000, expected), expected), 0.0, 5.0);
        EXPECT_NEAR(cents(measureFrequency(out, 4800, change - 2400, 440.0), 440.0), 0.0, 5.0);
    }
}

TEST(SampleRenderer, ReverseTurnsARisingChirpIntoAFallingOne)
{
    // 200 Hz rising to 800 Hz over one second.
    const auto chirp = makeTone(48000, [](double t) { return k_twoPi * (200.0 * t + 300.0 * t * t); });
    for (const bool byModifier : {false, true})
    {
        SCOPED_TRACE(byModifier);
        Voice voice(chirp);
        voice.properties.Forward = byModifier;
        voice.properties.PitchOffset = 2.0f;
        voice.prepare();
        const auto out = voice.play(1.5, voice.context(),
                                    [byModifier](int, ModifierState& modifiers) { modifiers.set(4, byModifier); });
        const int start = firstAbove(out, 0.05f);
        const int end = lastAbove(out, 0.05f);
        ASSERT_GT(end - start, 24000);
        const double early = crossingRate(out, start + 2400, start + 9600);
        const double late = crossingRate(out, end - 9600, end - 2400);
        EXPECT_GT(early, 600.0);
        EXPECT_LT(late, 350.0);
    }
}

TEST(SampleRenderer, SpeedModifiersAndSettingChangeTheLength)
{
    struct Case
    {
        const char* name;
        int modifier;
        std::optional<float> speed;
        double seconds;
    };
    const Case cases[] = {
        {"half speed key", 0, std::nullopt, 2.0},
        {"double speed key", 1, std::nullopt, 0.5},
        {"double speed setting", -1, 0.5f, 0.5},
        {"half speed setting", -1, 2.0f, 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Voice voice(makeSine(48000, 440.0));
        voice.properties.Speed = c.speed;
        voice.prepare();
        const auto out = voice.play(3.0, voice.context(),
                                    [&c](int, ModifierState& modifiers)
                                    {
                                        if (c.modifier >= 0)
                                            modifiers.set(static_cast<std::size_t>(c.modifier));
                                    });
        const int start = firstAbove(out, 0.05f);
        const int end = lastAbove(out, 0.05f);
        EXPECT_NEAR((end - start) / k_rate, c.seconds, std::max(0.015, 0.01 * c.seconds));
        EXPECT_NEAR(cents(measureFrequency(out, start + 2400, end - 2400, 440.0), 440.0), 0.0, 5.0);
    }
}

// A voice that needs no engine holds no engine and no engine-sized buffers either.
TEST(SampleRenderer, EngineIsBuiltOnlyOnceTheFactorsLeaveOne)
{
    // Under this the voice holds its look-ahead and a bypass read; the engine's queues alone are more.
    constexpr std::size_t bypassBytes = 512 * 1024;
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        std::function<void(TemporaryProperties&)> change;
        int modifier; // held through the note, -1 for none
        bool needsEngine;
    };
    const auto none = [](TemporaryProperties&) {};
    const Case cases[] = {
        {"plain", std::nullopt, none, -1, false},
        {"tempo of the song", 120.0, none, -1, false},
        {"looped, reversed and trimmed", std::nullopt,
         [](TemporaryProperties& p)
         {
             p.Loop = true;
             p.Start = 0.1f;
         },
         4, false},
        {"warp 100 -> 120 bpm", 100.0, none, -1, true},
        {"+7 semitones", std::nullopt, [](TemporaryProperties& p) { p.PitchOffset = 7.0f; }, -1, true},
        {"formant", std::nullopt, [](TemporaryProperties& p) { p.Formant = 3.0f; }, -1, true},
        {"speed setting", std::nullopt, [](TemporaryProperties& p) { p.Speed = 2.0f; }, -1, true},
        {"octave key", std::nullopt, none, 3, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Voice voice(makeSine(24000, 440.0), c.bpm);
        voice.copies = false;
        c.change(voice.properties);
        auto& renderer = voice.prepare();
        EXPECT_FALSE(renderer.hasEngine());
        EXPECT_LT(renderer.getBufferBytes(), bypassBytes);
        voice.play(0.3, voice.context(120.0),
                   [&c](int, ModifierState& modifiers)
                   {
                       if (c.modifier >= 0)
                           modifiers.set(static_cast<std::size_t>(c.modifier));
                   });
        EXPECT_EQ(renderer.hasEngine(), c.needsEngine);
        EXPECT_EQ(renderer.isBypassingEngine(), !c.needsEngine);
        EXPECT_EQ(renderer.getBufferBytes() < bypassBytes, !c.needsEngine) << renderer.getBufferBytes();
    }

    // A note that plays its copy builds no engine either: it holds the copy, the sample's length
    // times the stretch. A modifier moves the factors off the copy's, and the engine comes after all.
    for (const Case& c : cases)
    {
        if (!c.needsEngine)
            continue;
        SCOPED_TRACE(testing::Message() << c.name << ", with its copy");
        Voice voice(makeSine(24000, 440.0), c.bpm);
        c.change(voice.properties);
        auto& renderer = voice.prepare();
        voice.play(0.3, voice.context(120.0),
                   [&c](int, ModifierState& modifiers)
                   {
                       if (c.modifier >= 0)
                           modifiers.set(static_cast<std::size_t>(c.modifier));
                   });
        EXPECT_EQ(renderer.hasEngine(), c.modifier >= 0);
        EXPECT_EQ(renderer.getBufferBytes() < bypassBytes, c.modifier < 0) << renderer.getBufferBytes();
        if (c.modifier < 0)
        {
            const double stretch = renderer.getLastStretch();
            // A mono sample's copy holds one channel.
            EXPECT_NEAR(static_cast<double>(renderer.getStretchedCopyBytes()), 4.0 * 24000.0 * stretch, 4.0);
        }
    }
}

TEST(SampleRenderer, MonoSamplesGetOneChannelEngines)
{
    for (const bool copies : {true, false})
        for (const int numChannels : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << numChannels << " channels, copies " << copies);
            // Stereo: the channels differ in phase.
            Voice voice(Velmo::Testing::makeSine(numChannels, 48000, k_rate, 440.0), 100.0);
            voice.copies = copies;
            voice.properties.PitchOffset = 7.0f;
            auto& renderer = voice.prepare();
            auto out = voice.play(1.0, voice.context(120.0));
            EXPECT_EQ(renderer.isPlayingStretchedCopy(), copies);
            if (!copies)
            {
                EXPECT_EQ(renderer.getEngineChannels(), numChannels);
            }
            const double expected = 440.0 * std::pow(2.0, 7.0 / 12.0);
            for (int channel = 0; channel < 2; ++channel)
            {
                juce::AudioBuffer<float> one(out.getArrayOfWritePointers() + channel, 1, out.getNumSamples());
                EXPECT_NEAR(cents(measureFrequency(one, 4800, 36000, expected), expected), 0.0, 5.0);
            }
            bool same = true;
            for (int i = 0; i < out.getNumSamples(); ++i)
                same = same && out.getSample(0, i) == out.getSample(1, i);
            EXPECT_EQ(same, numChannels == 1);
        }
}

// A mono sample keeps one channel of audio, and one of its stretched copy, and plays sample for
// sample as its stereo twin (both channels alike, held twice) does: plain, resampled, looped and
// reversed, through its copy and through the live engine, whatever the rate and the block.
TEST(SampleRenderer, MonoSampleKeptMonoPlaysAsItsStereoTwin)
{
    struct Case
    {
        const char* name;
        double fileRate;
        double rate;
        int block;
        std::optional<double> bpm;
        bool copies;
        std::function<void(TemporaryProperties&)> change;
        // Held over [from, to) blocks, -1 for none.
        int modifier;
        int from;
        int to;
        bool holdsCopy;
    };
    const auto none = [](TemporaryProperties&) {};
    const Case cases[] = {
        {"plain", 48000.0, 48000.0, 128, std::nullopt, true, none, -1, 0, 0, false},
        {"resampled, looped, reversed during the note", 44100.0, 48000.0, 64, std::nullopt, true,
         [](TemporaryProperties& p) { p.Loop = true; }, 4, 40, 120, false},
        {"stretched copy", 48000.0, 44100.0, 512, std::nullopt, true,
         [](TemporaryProperties& p) { p.PitchOffset = 7.0f; }, -1, 0, 0, true},
        {"live engine, warped", 48000.0, 96000.0, 100, 100.0, false, none, -1, 0, 0, false},
        {"copy, then the engine at an octave key", 44100.0, 44100.0, 128, std::nullopt, true,
         [](TemporaryProperties& p) { p.PitchOffset = -5.0f; }, 3, 30, 60, true},
    };
    const auto render =
        [](const juce::AudioBuffer<float>& audio, const Case& c, std::size_t& audioBytes, std::size_t& copyBytes)
    {
        auto reader = std::make_shared<MemoryEntryReader>();
        reader->add("audio.wav", writeWav(audio, c.fileRate, 24));
        Sampler::SampleEntry entry;
        entry.Id = 0;
        entry.Audio = "audio.wav";
        entry.Bpm = c.bpm;
        SampleObject sample(entry, reader);
        RenderContext format(2, c.rate);
        format.MaxBlockFrames = c.block;
        EXPECT_TRUE(sample.preProcess(format));
        TemporaryProperties properties;
        properties.Loop = false;
        c.change(properties);
        SampleRenderer renderer(sample, properties);
        renderer.setStretchedCopiesEnabled(c.copies);
        renderer.prepare(format);
        RenderContext context(2, c.rate, 0.0, 4, 4, 120.0, Key(C, MajorScale));
        context.NonRealtime = true;
        context.MaxBlockFrames = c.block;

        const auto total = static_cast<int>(0.8 * c.rate);
        juce::AudioBuffer<float> out(2, total);
        out.clear();
        juce::AudioBuffer<float> chunk(2, c.block);
        ModifierState modifiers;
        for (int block = 0, written = 0; written < total && renderer.isPlaying(); ++block)
        {
            modifiers.reset();
            if (c.modifier >= 0 && block >= c.from && block < c.to)
                modifiers.set(static_cast<std::size_t>(c.modifier));
            const int wanted = std::min(c.block, total - written);
            for (int got = 0; got < wanted;)
            {
                const int count = renderer.render(chunk, wanted - got, context, modifiers);
                if (count == 0)
                {
                    written = total;
                    break;
                }
                for (int channel = 0; channel < 2; ++channel)
                    out.copyFrom(channel, written + got, chunk, channel, 0, count);
                got += count;
            }
            written += wanted;
            renderer.markBlockEnd();
        }
        audioBytes = Velmo::Core::Sample::heldAudioBytes({sample.getPreProcessedDataIfReady()->getData()});
        copyBytes = renderer.getStretchedCopyBytes();
        return out;
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Two hits, the second higher and sharper, so that a copy cuts a piece for each.
        const auto length = static_cast<int>(0.5 * c.fileRate);
        juce::AudioBuffer<float> mono(1, length);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / c.fileRate;
            const double second = t < 0.25 ? 0.0 : std::exp(-(t - 0.25) * 30.0) * std::sin(k_twoPi * 660.0 * t);
            mono.setSample(0, i,
                           static_cast<float>(0.4 * std::exp(-t * 8.0) * std::sin(k_twoPi * 220.0 * t) + 0.4 * second));
        }
        juce::AudioBuffer<float> twin(2, length);
        for (int channel = 0; channel < 2; ++channel)
            twin.copyFrom(channel, 0, mono, 0, 0, length);

        std::size_t monoBytes = 0, monoCopyBytes = 0, twinBytes = 0, twinCopyBytes = 0;
        const auto fromMono = render(mono, c, monoBytes, monoCopyBytes);
        const auto fromTwin = render(twin, c, twinBytes, twinCopyBytes);
        EXPECT_EQ(2 * monoBytes, twinBytes);
        // The twin's copy is made by a one-channel engine too, and so held once as well.
        EXPECT_EQ(monoCopyBytes, twinCopyBytes);
        EXPECT_EQ(monoCopyBytes > 0, c.holdsCopy);
        EXPECT_GT(fromMono.getMagnitude(0, 0, fromMono.getNumSamples()), 0.1f);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < fromMono.getNumSamples(); ++i)
            {
                ASSERT_EQ(fromMono.getSample(channel, i), fromTwin.getSample(channel, i)) << channel << " " << i;
                ASSERT_EQ(fromMono.getSample(channel, i), fromMono.getSample(0, i)) << channel << " " << i;
            }
    }
}

TEST(SampleRenderer, NoteThatMeetsNoEngineYetStartsWithoutItAndHandsOver)
{
    // In real time the first stretched note cannot wait for the worker to build the engine: it
    // starts at the look-ahead as an unstretched note does, then the engine takes over at a dip.
    Voice voice(makeSine(4 * 48000, 440.0), 100.0);
    voice.copies = false;
    auto& renderer = voice.prepare();
    const auto context = voice.context(120.0, Key(C, MajorScale), true);
    std::size_t allocations = 0;
    juce::AudioBuffer<float> out(2, 3 * 48000);
    out.clear();
    juce::AudioBuffer<float> chunk(2, k_block);
    int written = 0;
    for (int block = 0; written + k_block <= out.getNumSamples(); ++block)
    {
        {
            const ScopedAllocationCounter counter;
            const int count = renderer.render(chunk, k_block, context, {});
            renderer.markBlockEnd();
            allocations += counter.getCount();
            ASSERT_EQ(count, k_block);
        }
        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom(channel, written, chunk, channel, 0, k_block);
        written += k_block;
        // Gives the worker the time real blocks would.
        if (!renderer.hasEngine())
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(firstAbove(out, 1e-6f), 241);
    EXPECT_TRUE(renderer.hasEngine());
    EXPECT_FALSE(renderer.isBypassingEngine());
    EXPECT_FALSE(hasNaN(out));
    EXPECT_LT(maxStep(out, 0, written), 0.1);
    EXPECT_NEAR(cents(measureFrequency(out, written - 9600, written, 440.0), 440.0), 0.0, 5.0);
}

TEST(SampleRenderer, OnsetLandsAtTheLookAhead)
{
    // Without the engine the first sound is exactly 5 ms in, opening with the region fade.
    Voice bypassed(makeSine(24000, 1000.0));
    bypassed.prepare();
    const auto direct = bypassed.play(0.1, bypassed.context());
    ASSERT_TRUE(bypassed.renderer().isBypassingEngine());
    EXPECT_EQ(firstAbove(direct, 1e-6f), 241);
    const int directOnset = firstAbove(direct, 0.25f);

    // Through the engine its start delay is compensated: the note starts at the look-ahead too,
    // and the attack lands where the stretch takes it from there.
    const double stretch = 110.0 / 120.0;
    Voice stretched(makeSine(24000, 1000.0), 110.0);
    stretched.copies = false;
    stretched.prepare();
    const auto out = stretched.play(0.1, stretched.context(120.0));
    ASSERT_FALSE(stretched.renderer().isBypassingEngine());
    EXPECT_NEAR(firstAbove(out, 0.25f) / k_rate, (240.0 + (directOnset - 240) * stretch) / k_rate, 0.0015);
}

TEST(SampleRenderer, VoicesStartedTogetherSoundAlikeWhateverTheirLead)
{
    // Each renderer runs the engine ahead by a lead of its own, so that voices started together
    // spread the engine's frames over different blocks: what comes out must not depend on it.
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        float semitones;
    };
    const auto tone = makeTone(48000, [](double t) { return k_twoPi * (300.0 * t + 200.0 * t * t); });
    for (const Case& c : {Case{"warp 100 -> 120 bpm", 100.0, 0.0f}, Case{"+7 semitones", std::nullopt, 7.0f}})
    {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Voice>> voices;
        std::vector<juce::AudioBuffer<float>> outputs;
        for (int index = 0; index < 3; ++index)
        {
            voices.push_back(std::make_unique<Voice>(tone, c.bpm));
            voices.back()->copies = false;
            voices.back()->properties.PitchOffset = c.semitones;
            voices.back()->prepare();
            outputs.push_back(voices.back()->play(1.5, voices.back()->context(120.0)));
        }
        for (std::size_t index = 1; index < voices.size(); ++index)
        {
            ASSERT_EQ(voices[index]->lastLength(), voices[0]->lastLength());
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < voices[0]->lastLength(); ++i)
                    ASSERT_EQ(outputs[index].getSample(channel, i), outputs[0].getSample(channel, i)) << "at " << i;
        }
    }
}

// Half a second rising from 500 Hz to 1 kHz: no two starts within it hold the same input.
juce::AudioBuffer<float> makeChirp()
{
    return makeTone(24000, [](double t) { return k_twoPi * (500.0 * t + 500.0 * t * t); });
}

// Lets the worker finish readying the standby, so that the next note meets what it prepared.
void waitForStandby(const SampleRenderer& renderer)
{
    for (int i = 0; i < 5000 && !renderer.isStandbyClean(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(renderer.isStandbyClean());
}

// Notes struck in as many blocks in a row, faster than the worker readies the standby, then one
// more that the caller plays.
void retriggerFast(SampleRenderer& renderer, const RenderContext& context, int notes = 3)
{
    juce::AudioBuffer<float> chunk(2, k_block);
    for (int note = 0; note < notes; ++note)
    {
        renderer.resetPlayHeads();
        renderer.render(chunk, k_block, context, {});
        renderer.markBlockEnd();
    }
    renderer.resetPlayHeads();
}

// Two notes, so that the standby is pre-rolled with the input the first began with.
void playTwoNotes(Voice& voice, const RenderContext& context)
{
    voice.play(0.1, context);
    waitForStandby(voice.renderer());
    voice.renderer().resetPlayHeads();
    voice.play(0.1, context);
    EXPECT_FALSE(voice.renderer().isStartedFromPreRoll());
    waitForStandby(voice.renderer());
}

// Where the attack lands without the engine, its place after the look-ahead scaled by the stretch:
// where it must land with it.
double lookAheadOnset(const std::function<void(TemporaryProperties&)>& change, double stretch)
{
    Voice bypassed(makeChirp());
    change(bypassed.properties);
    bypassed.prepare();
    const auto direct = bypassed.play(0.1, bypassed.context());
    EXPECT_TRUE(bypassed.renderer().isBypassingEngine());
    return 240.0 + (firstAbove(direct, 0.25f) - 240) * stretch;
}

// Silence, then from `at` seconds a 20 ms burst of 1.5 kHz under a Hann window, then silence:
// smooth enough for the engine to keep its shape, so that its centre tells where it landed.
juce::AudioBuffer<float> makeBurst(double at)
{
    const int start = static_cast<int>(at * k_rate);
    constexpr int length = 960;
    juce::AudioBuffer<float> buffer(1, start + length + 4800);
    buffer.clear();
    for (int i = 0; i < length; ++i)
        buffer.setSample(0, start + i,
                         0.5f * static_cast<float>((0.5 - 0.5 * std::cos(k_twoPi * i / length)) *
                                                   std::sin(k_twoPi * 1500.0 * i / k_rate)));
    return buffer;
}

// Bursts of 5 ms of 1.5 kHz under a Hann window, one every 250 ms, each 10 ms into its slot:
// where a stretch puts every one of them tells whether the output keeps to its grid.
constexpr int k_trainSpacing = 12000;
constexpr int k_trainBurstLength = 240;

juce::AudioBuffer<float> makeBurstTrain(int bursts)
{
    juce::AudioBuffer<float> train(1, bursts * k_trainSpacing);
    train.clear();
    for (int burst = 0; burst < bursts; ++burst)
        for (int i = 0; i < k_trainBurstLength; ++i)
            train.setSample(0, burst * k_trainSpacing + 2 * k_trainBurstLength + i,
                            0.5f * static_cast<float>((0.5 - 0.5 * std::cos(k_twoPi * i / k_trainBurstLength)) *
                                                      std::sin(k_twoPi * 1500.0 * i / k_rate)));
    return train;
}

// The energy centroid of channel 0 over [from, to), in samples: where a burst sits, whatever its
// pitch; -1 over silence.
double energyCentre(const juce::AudioBuffer<float>& buffer, int from, int to)
{
    double moment = 0.0, energy = 0.0;
    for (int i = std::max(0, from); i < std::min(to, buffer.getNumSamples()); ++i)
    {
        const double power = std::pow(static_cast<double>(buffer.getSample(0, i)), 2.0);
        moment += power * i;
        energy += power;
    }
    return energy > 0.0 ? moment / energy : -1.0;
}

double energyCentre(const juce::AudioBuffer<float>& buffer)
{
    return energyCentre(buffer, 0, buffer.getNumSamples());
}

// Where a burst `at` seconds into a sample sounds after the look-ahead, unstretched.
double unstretchedPlace(double at)
{
    Voice plain(makeBurst(at));
    plain.prepare();
    return energyCentre(plain.play(0.4, plain.context())) - 240.0;
}

// The factors every kind of note start is tried at.
struct StartCase
{
    const char* name;
    std::optional<double> sampleBpm;
    double songBpm;
    float semitones;
    std::optional<KeyProperties> key;
};
const StartCase k_startCases[] = {
    {"bypass", std::nullopt, 120.0, 0.0f, std::nullopt},
    {"warp 100 -> 120 bpm", 100.0, 120.0, 0.0f, std::nullopt},
    {"warp 120 -> 90 bpm", 120.0, 90.0, 0.0f, std::nullopt},
    {"warp 90 -> 140 bpm", 90.0, 140.0, 0.0f, std::nullopt},
    {"+7 semitones", std::nullopt, 120.0, 7.0f, std::nullopt},
    {"-12 semitones", std::nullopt, 120.0, -12.0f, std::nullopt},
    {"+12 semitones", std::nullopt, 120.0, 12.0f, std::nullopt},
    {"G major into C major", std::nullopt, 120.0, 0.0f, KeyProperties("G", "major")},
    {"warp 100 -> 120 bpm and +7", 100.0, 120.0, 7.0f, std::nullopt},
};

// However a note starts, nothing sounds before the look-ahead and the note sounds from the frame
// after it: from its copy, through the live engine (fresh, struck again before the worker has
// readied the standby, or from a pre-roll), from the plain sample while its engine is not built,
// and with an octave key held as it starts. Each path is forced, never left to the worker's timing.
TEST(SampleRenderer, EveryStartSoundsFirstAtTheLookAhead)
{
    struct Factors
    {
        const char* name;
        std::optional<double> sampleBpm;
        float semitones;
    };
    const Factors factors[] = {
        {"unstretched", std::nullopt, 0.0f},     {"warp 100 -> 120 bpm", 100.0, 0.0f},
        {"warp 140 -> 120 bpm", 140.0, 0.0f},    {"+7 semitones", std::nullopt, 7.0f},
        {"-12 semitones", std::nullopt, -12.0f}, {"warp 100 -> 120 bpm and +7", 100.0, 7.0f},
    };
    constexpr int k_lookAhead = 240;
    // A tone at full level from its first frame: whatever comes before the look-ahead is the
    // engine's smear of it.
    const auto tone = makeSine(24000, 1000.0);
    const auto expectStart = [](const juce::AudioBuffer<float>& out, const char* path)
    {
        int first = -1;
        for (int i = 0; i < out.getNumSamples() && first < 0; ++i)
            for (int channel = 0; channel < out.getNumChannels() && first < 0; ++channel)
                if (out.getSample(channel, i) != 0.0f)
                    first = i;
        EXPECT_EQ(first, k_lookAhead + 1) << path;
        // The engine may open weaker than the tone (an octave above a fifth up, 20 dB down), but
        // what sounds first is the note.
        EXPECT_GT(out.getMagnitude(0, k_lookAhead, 240), 0.02f) << path << ": the note sounds";
    };
    // One note, its first 512 frames in one call: a real-time note meets no engine there.
    const auto playFirstCall = [](Voice& voice, const RenderContext& context, const ModifierState& modifiers)
    {
        juce::AudioBuffer<float> out(2, 512);
        EXPECT_EQ(voice.renderer().render(out, 512, context, modifiers), 512);
        voice.renderer().markBlockEnd();
        return out;
    };
    for (const Factors& f : factors)
    {
        SCOPED_TRACE(f.name);
        const bool stretched = f.sampleBpm || f.semitones != 0.0f;
        const auto makeVoice = [&](bool copies)
        {
            auto voice = std::make_unique<Voice>(tone, f.sampleBpm);
            voice->copies = copies;
            voice->properties.PitchOffset = f.semitones;
            voice->prepare();
            return voice;
        };
        {
            // Offline the note waits for its copy.
            auto voice = makeVoice(true);
            const auto out = voice->play(0.05, voice->context());
            EXPECT_EQ(voice->renderer().isPlayingStretchedCopy(), stretched);
            expectStart(out, "from its copy");
        }
        {
            auto voice = makeVoice(false);
            const auto offline = voice->context();
            const auto out = voice->play(0.05, offline);
            EXPECT_EQ(voice->renderer().isBypassingEngine(), !stretched);
            expectStart(out, "live engine");

            retriggerFast(voice->renderer(), voice->context(120.0, Key(C, MajorScale), true));
            expectStart(voice->play(0.05, voice->context(120.0, Key(C, MajorScale), true)),
                        "live engine, struck again before the worker readied the standby");
        }
        if (stretched)
        {
            auto voice = makeVoice(false);
            playTwoNotes(*voice, voice->context());
            voice->renderer().resetPlayHeads();
            const auto out = voice->play(0.05, voice->context());
            EXPECT_TRUE(voice->renderer().isStartedFromPreRoll());
            expectStart(out, "live engine, from a pre-roll");
        }
        {
            auto voice = makeVoice(false);
            const auto out = playFirstCall(*voice, voice->context(120.0, Key(C, MajorScale), true), {});
            EXPECT_TRUE(voice->renderer().isBypassingEngine());
            expectStart(out, "plain sample, its engine not built");
        }
        {
            // Held as the note starts, the key's play head sounds from the start as the same
            // note an octave up by its setting does: no switch dip swallows the attack.
            auto voice = makeVoice(false);
            ModifierState octaveUp;
            octaveUp.set(static_cast<std::size_t>(Velmo::Core::Sample::Modifier::OctaveUp));
            const auto out = playFirstCall(*voice, voice->context(), octaveUp);
            expectStart(out, "an octave key held");
            auto octave = makeVoice(false);
            octave->properties.PitchOffset += 12.0f;
            const auto reference = playFirstCall(*octave, octave->context(), {});
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR(out.getSample(0, i), reference.getSample(0, i), 1e-3f) << "an octave key held, at " << i;
        }
        {
            // A real-time note hands over to its engine at a dip once the worker has built it;
            // struck again within that dip, the next note starts clean all the same.
            auto voice = makeVoice(false);
            const auto realtime = voice->context(120.0, Key(C, MajorScale), true);
            playFirstCall(*voice, realtime, {});
            for (int i = 0; i < 5000 && !voice->renderer().isWorkerIdle(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            juce::AudioBuffer<float> chunk(2, 64);
            voice->renderer().render(chunk, 64, realtime, {});
            EXPECT_EQ(voice->renderer().hasEngine(), stretched);
            voice->renderer().resetPlayHeads();
            const auto out = playFirstCall(*voice, realtime, {});
            expectStart(out, "struck again within the dip");
            auto fresh = makeVoice(false);
            const auto reference = playFirstCall(*fresh, fresh->context(), {});
            EXPECT_NEAR(out.getRMSLevel(0, k_lookAhead, 96), reference.getRMSLevel(0, k_lookAhead, 96),
                        0.25f * reference.getRMSLevel(0, k_lookAhead, 96))
                << "struck again within the dip: its first 2 ms";
        }
    }
}

// Through the live engine (no copies), however a note starts it lands where a fresh one does.
TEST(SampleRenderer, EveryKindOfStartLandsWhereAFreshNoteDoes)
{
    // However a note starts, it lands where a fresh one does.
    constexpr double k_tolerance = 0.00025 * k_rate;
    for (const double at : {0.0, 0.05, 0.2})
    {
        // Unstretched, the burst sounds at the look-ahead plus its place in the sample.
        const double place = unstretchedPlace(at);
        EXPECT_NEAR(place, at * k_rate + 480.0, 1.0);
        for (const StartCase& c : k_startCases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", burst at " << at << " s");
            const double stretch = c.sampleBpm ? *c.sampleBpm / c.songBpm : 1.0;
            Voice voice(makeBurst(at), c.sampleBpm, c.key);
            voice.copies = false;
            voice.properties.PitchOffset = c.semitones;
            auto& renderer = voice.prepare();
            const double seconds = 0.25 + at * stretch;
            const auto context = voice.context(c.songBpm);
            const auto realtime = voice.context(c.songBpm, Key(C, MajorScale), true);

            // The engine places a short burst within a few milliseconds of its stretched place,
            // depending on where it falls among the engine's frames; every other start must land
            // where this first one did.
            const double fresh = energyCentre(voice.play(seconds, context));
            const bool engine = c.sampleBpm || c.semitones != 0.0f || c.key;
            EXPECT_NEAR(fresh, 240.0 + place * stretch, engine ? 0.006 * k_rate : 1.0);

            retriggerFast(renderer, realtime);
            EXPECT_NEAR(energyCentre(voice.play(seconds, realtime)), fresh, k_tolerance) << "retriggered fast";

            // The standby still being readied for the note just struck.
            retriggerFast(renderer, realtime, 1);
            EXPECT_NEAR(energyCentre(voice.play(seconds, realtime)), fresh, k_tolerance) << "standby busy";

            if (engine)
            {
                // Two notes, so that the standby is pre-rolled with the input the first began with.
                // Whether a note after the fast retriggers above records its input depends on
                // where the worker was, so a few rounds are allowed to reach a pre-rolled start.
                bool preRolledStart = false;
                for (int round = 0; round < 4 && !preRolledStart; ++round)
                {
                    for (int note = 0; note < 3; ++note)
                    {
                        waitForStandby(renderer);
                        renderer.resetPlayHeads();
                        if (note < 2)
                            voice.play(seconds, context);
                    }
                    const auto preRolled = voice.play(seconds, context);
                    preRolledStart = renderer.isStartedFromPreRoll();
                    EXPECT_NEAR(energyCentre(preRolled), fresh, k_tolerance) << "pre-rolled, round " << round;
                }
                EXPECT_TRUE(preRolledStart);
            }
        }
    }
}

// From its copy every note lands at the look-ahead plus its place in the sample times the stretch,
// however it starts: fresh offline, retriggered faster than the worker, or after another.
TEST(SampleRenderer, EveryNoteOfACopyLandsAtTheLookAhead)
{
    constexpr double k_tolerance = 0.00025 * k_rate;
    for (const double at : {0.0, 0.05, 0.2})
    {
        const double place = unstretchedPlace(at);
        for (const StartCase& c : k_startCases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", burst at " << at << " s");
            const double stretch = c.sampleBpm ? *c.sampleBpm / c.songBpm : 1.0;
            const bool stretched = c.sampleBpm || c.semitones != 0.0f || c.key;
            Voice voice(makeBurst(at), c.sampleBpm, c.key);
            voice.properties.PitchOffset = c.semitones;
            auto& renderer = voice.prepare();
            const double seconds = 0.25 + at * stretch;
            const double expected = 240.0 + place * stretch;

            EXPECT_NEAR(energyCentre(voice.play(seconds, voice.context(c.songBpm))), expected, k_tolerance) << "fresh";
            EXPECT_EQ(renderer.isPlayingStretchedCopy(), stretched);
            EXPECT_FALSE(renderer.hasEngine());

            const auto realtime = voice.context(c.songBpm, Key(C, MajorScale), true);
            retriggerFast(renderer, realtime);
            EXPECT_NEAR(energyCentre(voice.play(seconds, realtime)), expected, k_tolerance) << "retriggered fast";
            renderer.resetPlayHeads();
            EXPECT_NEAR(energyCentre(voice.play(seconds, realtime)), expected, k_tolerance) << "after another";
            EXPECT_EQ(renderer.isPlayingStretchedCopy(), stretched);
        }
    }
}

// A copy made on a copy maker shared by voices is the copy the voice's own worker makes: every note
// of every kind of start, mono and stereo, plays the same samples either way, and the maker makes
// one copy at a time.
TEST(SampleRenderer, CopiesMadeOnASharedMakerMatchThoseOfTheVoicesOwnWorker)
{
    const auto maker = std::make_shared<Velmo::Core::Sample::CopyMaker>();
    for (const int numChannels : {1, 2})
    {
        for (const StartCase& c : k_startCases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", " << numChannels << " channels");
            auto audio = makeBurst(0.05);
            if (numChannels == 2)
            {
                audio.setSize(2, audio.getNumSamples(), true, true);
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample(1, i, -0.5f * audio.getSample(0, i));
            }
            const auto play = [&](bool shared)
            {
                Voice voice(audio, c.sampleBpm, c.key);
                voice.properties.PitchOffset = c.semitones;
                if (shared)
                    voice.copyMaker = maker;
                voice.prepare();
                return voice.play(0.4, voice.context(c.songBpm));
            };
            const auto own = play(false);
            const std::uint64_t before = maker->getWorksRun();
            const auto shared = play(true);
            const bool stretched = c.sampleBpm || c.semitones != 0.0f || c.key;
            EXPECT_EQ(maker->getWorksRun() - before, stretched ? 1u : 0u);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < own.getNumSamples(); ++i)
                    ASSERT_EQ(own.getSample(channel, i), shared.getSample(channel, i)) << channel << " at " << i;
        }
    }
}

// In real time a note cannot wait for its copy: the first plays through the engine while the
// worker renders it, and the notes after play the copy, allocating nothing.
TEST(SampleRenderer, RealTimeNotesPlayTheCopyOnceTheWorkerHasMadeIt)
{
    Voice voice(makeBurst(0.05), 100.0);
    auto& renderer = voice.prepare();
    const auto realtime = voice.context(120.0, Key(C, MajorScale), true);
    // Its start: before the note ends the worker may have made the copy and the engine handed back.
    bool startedOnCopy = true;
    voice.play(0.3, realtime,
               [&](int block, ModifierState&)
               {
                   if (block == 1)
                       startedOnCopy = renderer.isPlayingStretchedCopy();
               });
    EXPECT_FALSE(startedOnCopy);

    juce::AudioBuffer<float> chunk(2, k_block);
    for (int attempt = 0; attempt < 2000 && !renderer.isPlayingStretchedCopy(); ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        renderer.resetPlayHeads();
        renderer.render(chunk, k_block, realtime, {});
        renderer.markBlockEnd();
    }
    ASSERT_TRUE(renderer.isPlayingStretchedCopy());

    std::size_t allocations = 0;
    renderer.resetPlayHeads();
    juce::AudioBuffer<float> out(2, 24000);
    out.clear();
    for (int written = 0; written + k_block <= out.getNumSamples(); written += k_block)
    {
        int count = 0;
        {
            const ScopedAllocationCounter counter;
            count = renderer.render(chunk, k_block, realtime, {});
            renderer.markBlockEnd();
            allocations += counter.getCount();
        }
        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom(channel, written, chunk, channel, 0, count);
        if (count < k_block)
            break;
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(renderer.isPlayingStretchedCopy());
    const double place = unstretchedPlace(0.05);
    EXPECT_NEAR(energyCentre(out), 240.0 + place * 100.0 / 120.0, 0.00025 * k_rate);
}

// When the song's tempo moves during a note that plays its copy, the engine takes over where the
// copy stood: every burst before the switch sits on the old grid, every one after it on the new
// grid counted from the switch.
TEST(SampleRenderer, EngineTakesOverACopyWhereItStands)
{
    constexpr int k_spacing = k_trainSpacing;
    constexpr int k_burstLength = k_trainBurstLength;
    const auto train = makeBurstTrain(16);
    Voice voice(train, 100.0);
    voice.prepare();
    constexpr int k_switchBlock = 300;
    const double before = 100.0 / 120.0, after = 100.0 / 150.0;
    auto slower = voice.context(120.0), faster = voice.context(150.0);
    bool fromCopy = false;
    const auto out = voice.play(3.0, slower,
                                [&](int block, ModifierState&)
                                {
                                    if (block == k_switchBlock)
                                    {
                                        fromCopy = voice.renderer().isPlayingStretchedCopy();
                                        slower = faster;
                                    }
                                });
    ASSERT_TRUE(fromCopy);
    EXPECT_FALSE(voice.renderer().isPlayingStretchedCopy());
    EXPECT_FALSE(voice.renderer().isBypassingEngine());

    // The dip's silence, 240 frames after the block that saw the change, plays the copy's frame
    // of that block.
    const double change = k_switchBlock * k_block;
    const double source = change / before;
    for (int burst = 0; burst < 16; ++burst)
    {
        const double input = burst * k_spacing + 2.5 * k_burstLength;
        const bool early = input < source;
        const double expected = early ? 240.0 + input * before : change + 240.0 + (input - source) * after;
        if (std::abs(expected - (change + 240.0)) < 0.02 * k_rate || expected > out.getNumSamples() - 4800)
            continue;
        const int half = static_cast<int>(0.3 * k_spacing * after);
        const double centre = energyCentre(out, static_cast<int>(expected) - half, static_cast<int>(expected) + half);
        ASSERT_GE(centre, 0.0) << "burst " << burst;
        // The copy to a fraction of a millisecond, the engine within its own placement.
        EXPECT_NEAR((centre - expected) / k_rate * 1000.0, 0.0, early ? 0.25 : 3.0) << "burst " << burst;
    }
    EXPECT_LT(maxStep(out, 0, voice.lastLength()), 0.2);
}

// When the factors come back during a note the engine took over from its copy (the song's tempo,
// or an octave key let go), the copy takes over again where the engine stands: its bursts fall
// where the engine would put them, then run exactly at the copy's spacing, with no click at either
// switch and nothing allocated.
TEST(SampleRenderer, CopyTakesBackFromTheEngineWhenItsFactorsReturn)
{
    constexpr int k_spacing = k_trainSpacing;
    constexpr int k_burstLength = k_trainBurstLength;
    constexpr int k_bursts = 24;
    const auto train = makeBurstTrain(k_bursts);
    constexpr int k_away = 300, k_back = 600;
    struct Run
    {
        std::vector<double> centres;
        std::vector<bool> fromCopy;
        std::size_t allocations = 0;
        double largestStep = 0.0;
    };
    const auto play = [&](bool realtime, double backBpm, bool octave)
    {
        Voice voice(train, 100.0);
        auto& renderer = voice.prepare();
        if (realtime)
        {
            // The copy made ahead, as between notes.
            voice.play(0.05, voice.context(120.0));
            renderer.resetPlayHeads();
        }
        auto context = voice.context(120.0, Key(C, MajorScale), realtime);
        const auto faster = voice.context(octave ? 120.0 : 150.0, Key(C, MajorScale), realtime);
        const auto back = voice.context(backBpm, Key(C, MajorScale), realtime);
        Run run;
        run.fromCopy.reserve(4096);
        const auto out =
            voice.play(4.0, context,
                       [&](int block, ModifierState& modifiers)
                       {
                           run.fromCopy.push_back(renderer.isPlayingStretchedCopy());
                           modifiers.set(static_cast<std::size_t>(Sample::Modifier::OctaveUp),
                                         octave && block >= k_away && block < k_back);
                           if (block == k_away)
                               context = faster;
                           if (block == k_back)
                               context = back;
                           // The blocks run faster than real time: the worker gets
                           // the time a host's blocks would give it to build the engine.
                           if (realtime && block > k_away && block < k_back && renderer.isPlayingStretchedCopy())
                               std::this_thread::sleep_for(std::chrono::milliseconds(10));
                           if (realtime && block == k_back - 1)
                               AllocationCounter::start();
                           if (realtime && block == k_back + 100)
                               run.allocations = AllocationCounter::stop();
                       });
        for (int from = 0;;)
        {
            // In real time the bursts' phase follows the worker, and one may be cut by the end of
            // the render: its centre would come early.
            const int start = firstAbove(out, 0.05f, from);
            if (start < 0 || start + 2 * k_burstLength > out.getNumSamples())
                break;
            run.centres.push_back(energyCentre(out, start, start + 2 * k_burstLength));
            from = start + k_spacing / 2;
        }
        // From the return on: the material at its own pitch, and the hand-back.
        run.largestStep = maxStep(out, k_back * k_block, voice.lastLength());
        return run;
    };

    // A tempo a hair off the copy's keeps the engine on: where it alone puts the bursts.
    const Run engineOn = play(false, 120.0001, false);
    EXPECT_FALSE(engineOn.fromCopy.back());
    for (const auto& [realtime, octave] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}})
    {
        SCOPED_TRACE(testing::Message() << (realtime ? "real time" : "offline")
                                        << (octave ? ", octave up held" : ", tempo away and back"));
        const Run run = play(realtime, 120.0, octave);
        ASSERT_GT(run.fromCopy.size(), static_cast<std::size_t>(k_back + 100));
        EXPECT_TRUE(run.fromCopy[k_away]);
        EXPECT_FALSE(run.fromCopy[k_back]);
        EXPECT_TRUE(run.fromCopy[k_back + 40]) << "the engine's latency after the return";
        EXPECT_TRUE(run.fromCopy.back());
        EXPECT_LT(run.largestStep, 0.2);

        // The bursts the copy plays after it took back: after the first, at the copy's spacing.
        const double handBack = (k_back + 40) * k_block;
        const double spacing = k_spacing * 100.0 / 120.0;
        const auto first = std::find_if(run.centres.begin(), run.centres.end(), [&](double c) { return c > handBack; });
        ASSERT_GT(std::distance(first, run.centres.end()), 4);
        for (auto it = std::next(first); it != run.centres.end(); ++it)
            EXPECT_NEAR(*it - *std::prev(it), spacing, 0.00025 * k_rate) << "the burst at " << *it;
        if (realtime)
        {
            EXPECT_EQ(run.allocations, 0u);
        }
        if (octave)
        {
            // The octave leaves the time alone: back on the copy's own grid.
            for (auto it = first; it != run.centres.end(); ++it)
            {
                const auto index = std::distance(run.centres.begin(), it);
                const double expected =
                    240.0 + (static_cast<double>(index) * k_spacing + 2.5 * k_burstLength) * 100.0 / 120.0;
                EXPECT_NEAR(*it, expected, 0.00025 * k_rate) << "burst " << index;
            }
        }
        if (realtime || octave)
            continue;
        // Where the engine would have put them, within its own placement after a change of ratio
        // (which turns a few milliseconds after the output it had made then).
        ASSERT_EQ(run.centres.size(), engineOn.centres.size());
        for (auto it = first; it != run.centres.end(); ++it)
        {
            const auto index = static_cast<std::size_t>(std::distance(run.centres.begin(), it));
            EXPECT_NEAR((*it - engineOn.centres[index]) / k_rate * 1000.0, 0.0, 6.0) << "burst " << index;
        }
    }
}

// Factors on the move from block to block (a pitch lane, a tempo ramp) are not worth a copy: the
// notes play through the engine, and the worker renders no copy for each of them.
TEST(SampleRenderer, FactorsOnTheMoveAskForNoCopy)
{
    Voice voice(makeSine(24000, 440.0), 100.0);
    auto& renderer = voice.prepare();
    voice.play(0.1, voice.context(120.0));
    ASSERT_TRUE(renderer.isPlayingStretchedCopy());
    ASSERT_EQ(renderer.getStretchedCopiesMade(), 1u);
    for (int note = 0; note < 5; ++note)
    {
        renderer.resetPlayHeads();
        voice.play(0.1, voice.context(120.0),
                   [&voice](int block, ModifierState&)
                   { voice.properties.PitchOffset = 0.5f * std::sin(static_cast<float>(block)); });
        EXPECT_FALSE(renderer.isPlayingStretchedCopy()) << "note " << note;
    }
    EXPECT_EQ(renderer.getStretchedCopiesMade(), 1u);

    // Once the pitch holds again, the next note asks for the copy of its factors.
    voice.properties.PitchOffset = 2.0f;
    renderer.resetPlayHeads();
    voice.play(0.1, voice.context(120.0));
    renderer.resetPlayHeads();
    voice.play(0.1, voice.context(120.0));
    EXPECT_TRUE(renderer.isPlayingStretchedCopy());
    EXPECT_EQ(renderer.getStretchedCopiesMade(), 2u);
}

// A note whose factors have just moved (a key's pitch set between notes) asks for no copy of its
// own, but plays the one asked for ahead of it between notes, once made. Offline it waits for
// that copy: the note sounds the same whether the worker is quick or held up behind another
// voice's copy on the shared maker.
TEST(SampleRenderer, OfflineNoteAfterAMoveWaitsForTheCopyMadeAhead)
{
    const auto play = [](bool slowMaker)
    {
        const auto maker = std::make_shared<Velmo::Core::Sample::CopyMaker>();
        Voice voice(makeBurst(0.05), 100.0);
        voice.copyMaker = maker;
        auto& renderer = voice.prepare();
        const auto offline = voice.context(120.0);
        voice.play(0.1, offline);
        EXPECT_EQ(renderer.getStretchedCopiesMade(), 1u);

        // Another voice's copy holds the maker up while this one asks for the copy of its new pitch.
        std::atomic<bool> started{false};
        std::thread other;
        if (slowMaker)
        {
            other = std::thread(
                [&]
                {
                    const std::function<void()> slowCopy = [&]
                    {
                        started.store(true);
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    };
                    maker->run(slowCopy, [] { return true; });
                });
            while (!started.load())
                std::this_thread::yield();
        }
        voice.properties.PitchOffset = 3.0f;
        renderer.anticipate(offline, 1);
        renderer.anticipate(offline, 1);
        if (!slowMaker)
            for (int wait = 0; wait < 5000 && renderer.getStretchedCopiesMade() < 2; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));

        renderer.resetPlayHeads();
        bool fromCopy = false;
        const auto out = voice.play(0.3, offline,
                                    [&](int block, ModifierState&)
                                    {
                                        if (block == 1)
                                            fromCopy = renderer.isPlayingStretchedCopy();
                                    });
        if (other.joinable())
            other.join();
        EXPECT_TRUE(fromCopy);
        EXPECT_EQ(renderer.getStretchedCopiesMade(), 2u);
        return out;
    };
    const auto quick = play(false);
    const auto held = play(true);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < quick.getNumSamples(); ++i)
            ASSERT_EQ(quick.getSample(channel, i), held.getSample(channel, i)) << channel << " at " << i;
}

TEST(SampleRenderer, WarpedLoopsStayOnTheGrid)
{
    // Four seconds of 5 ms bursts, one every 250 ms, looped: the stretched output must keep each
    // burst where its input position times the ratio puts it, through the loop's wrap too.
    constexpr int k_spacing = k_trainSpacing;
    constexpr int k_burstLength = k_trainBurstLength;
    const auto train = makeBurstTrain(16);
    struct Case
    {
        const char* name;
        double sampleBpm;
        double songBpm;
        float semitones;
    };
    const Case cases[] = {
        {"warp 100 -> 120 bpm", 100.0, 120.0, 0.0f},
        {"warp 120 -> 90 bpm", 120.0, 90.0, 0.0f},
        {"warp 90 -> 140 bpm", 90.0, 140.0, 0.0f},
        {"warp 100 -> 120 bpm and +7", 100.0, 120.0, 7.0f},
    };
    for (const bool copies : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (copies ? ", stretched copy" : ", live engine"));
            Voice voice(train, c.sampleBpm);
            voice.copies = copies;
            voice.properties.Loop = true;
            voice.properties.PitchOffset = c.semitones;
            voice.prepare();
            const double stretch = c.sampleBpm / c.songBpm;
            // One and a half turns of the loop.
            const int bursts = 24;
            const auto out = voice.play((bursts * k_spacing * stretch + 4800.0) / k_rate, voice.context(c.songBpm));
            for (int burst = 0; burst < bursts; ++burst)
            {
                const double input = burst * k_spacing + 2.5 * k_burstLength;
                const double expected = 240.0 + input * stretch;
                const int half = static_cast<int>(0.4 * k_spacing * stretch);
                const double centre =
                    energyCentre(out, static_cast<int>(expected) - half, static_cast<int>(expected) + half);
                ASSERT_GE(centre, 0.0) << "burst " << burst;
                const double error = (centre - expected) / k_rate * 1000.0;
                EXPECT_LT(std::abs(error), 2.0) << "burst " << burst;
            }
        }
}

TEST(SampleRenderer, PreRolledNoteSoundsLikeOneStartedOnTheSpot)
{
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        float semitones;
    };
    const auto tone = makeSine(24000, 1000.0);
    for (const Case& c : {Case{"warp 110 -> 120 bpm", 110.0, 0.0f}, Case{"+7 semitones", std::nullopt, 7.0f}})
    {
        SCOPED_TRACE(c.name);
        Voice voice(tone, c.bpm);
        voice.copies = false;
        voice.properties.PitchOffset = c.semitones;
        auto& renderer = voice.prepare();
        const auto context = voice.context(120.0);
        playTwoNotes(voice, context);
        renderer.resetPlayHeads();
        const auto preRolled = voice.play(0.1, context);
        ASSERT_TRUE(renderer.isStartedFromPreRoll());

        Voice fresh(tone, c.bpm);
        fresh.copies = false;
        fresh.properties.PitchOffset = c.semitones;
        fresh.prepare();
        const auto reference = fresh.play(0.1, context);
        ASSERT_FALSE(fresh.renderer().isStartedFromPreRoll());

        // A first note starts on the spot, on an instance primed at unity.
        EXPECT_NEAR(firstAbove(preRolled, 0.25f), firstAbove(reference, 0.25f), 2);
        EXPECT_NEAR(firstAbove(preRolled, 1e-3f), firstAbove(reference, 1e-3f), 2);
        double difference = 0.0, power = 0.0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < preRolled.getNumSamples(); ++i)
            {
                const auto expected = static_cast<double>(reference.getSample(channel, i));
                difference += std::pow(static_cast<double>(preRolled.getSample(channel, i)) - expected, 2.0);
                power += expected * expected;
            }
        // The same note, bar the engine's phase history under a pitch shift.
        EXPECT_LT(std::sqrt(difference / power), 0.2);
        EXPECT_NEAR(preRolled.getRMSLevel(0, 0, preRolled.getNumSamples()),
                    reference.getRMSLevel(0, 0, reference.getNumSamples()), 0.01);
    }
}

TEST(SampleRenderer, NoteUnlikeThePreRollStartsOnTheSpot)
{
    struct Case
    {
        const char* name;
        std::function<void(TemporaryProperties&)> change;
        double bpm;
    };
    const Case cases[] = {
        {"reverse", [](TemporaryProperties& p) { p.Forward = false; }, 120.0},
        {"later start", [](TemporaryProperties& p) { p.Start = 0.25f; }, 120.0},
        {"other tempo", [](TemporaryProperties&) {}, 100.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Voice voice(makeChirp(), 110.0);
        voice.copies = false;
        auto& renderer = voice.prepare();
        playTwoNotes(voice, voice.context(120.0));
        c.change(voice.properties);
        renderer.resetPlayHeads();
        const auto out = voice.play(0.1, voice.context(c.bpm));
        EXPECT_FALSE(renderer.isStartedFromPreRoll());
        // Within the engine's own placement of an attack, about 2 ms.
        EXPECT_NEAR(firstAbove(out, 0.25f), lookAheadOnset(c.change, 110.0 / c.bpm), 96);
        EXPECT_FALSE(hasNaN(out));
        EXPECT_LT(maxStep(out, 0, out.getNumSamples()), 0.2);
    }
}

TEST(SampleRenderer, RenderDoesNotAllocateAfterPrepare)
{
    for (const bool copies : {true, false})
        for (const bool engine : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "stretched " << engine << ", copies " << copies);
            Voice voice(makeSine(48000, 220.0), 100.0);
            voice.copies = copies;
            voice.properties.Loop = true;
            voice.properties.Warp = engine;
            voice.properties.PitchOffset = engine ? 3.0f : 0.0f;
            auto& renderer = voice.prepare();
            const auto context = voice.context(engine ? 120.0 : 100.0);
            juce::AudioBuffer<float> chunk(2, 4096);
            ModifierState modifiers;
            std::size_t allocations = 0;
            for (int block = 0; block < 2000; ++block)
            {
                // Notes, reverse and trims change while the engine's factors stay. The engine's own
                // resampler allocates the first time an instance meets a ratio: both have met this
                // one once the first two notes are done.
                modifiers.set(4, (block / 100) % 2 == 1);
                voice.properties.End = (block / 200) % 2 == 1 ? 0.7f : 1.0f;
                // Notes, reverse and trim changes may need the standby. In real time the worker has
                // a quarter of a second between them; a test that renders faster than that on a busy
                // machine must let it finish.
                if (block % 100 == 0)
                    waitForStandby(renderer);
                const ScopedAllocationCounter counter;
                if (block % 400 == 0)
                    renderer.resetPlayHeads();
                int got = 0;
                while (got < k_block)
                {
                    const int count = renderer.render(chunk, k_block - got, context, modifiers);
                    if (count == 0)
                        break;
                    got += count;
                }
                renderer.markBlockEnd();
                if (block >= 800)
                    allocations += counter.getCount();
            }
            EXPECT_EQ(allocations, 0u);
        }
}

// A Relative start converts the other voice's position through the two tempos and wraps it
// into the region, however large the tempo a bank gives.
TEST(SampleRenderer, RelativeStartConvertsThroughTheTemposAndWrapsIntoTheRegion)
{
    constexpr int length = 48000;
    juce::AudioBuffer<float> ramp(1, length);
    for (int i = 0; i < length; ++i)
        ramp.setSample(0, i, 0.9f * static_cast<float>(i) / static_cast<float>(length));
    const struct
    {
        int offset;
        double bpm;
        int expected;
    } cases[] = {
        {1000, 120.0, 1000},       {1000, 240.0, 2000},
        {30000, 240.0, 12000},     {48000, 1.0e7, 16000}, // 4e9 samples: beyond an int before the wrap
        {1000000000, 1.7e308, -1},                        // not finite once converted: the note starts at the top
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.bpm);
        Voice voice(ramp, 120.0);
        auto& renderer = voice.prepare();
        renderer.setStartOffset(test.offset);
        renderer.setStartOffsetBpm(test.bpm);
        renderer.resetPlayHeads();
        const auto out = voice.play(0.2, voice.context(120.0));
        // Past the look-ahead and the 50 ms fade-in, the ramp tells where the note began.
        constexpr int at = 240 + 4800;
        const int start = test.expected < 0 ? 0 : test.expected;
        EXPECT_NEAR(out.getSample(0, at), 0.9f * static_cast<float>(start + at - 240) / length, 1e-4f);
    }
}

TEST(SampleRenderer, NotesAtRelativeStartsDoNotAllocate)
{
    // Every note starts elsewhere, so none can use a pre-roll; the worker only primes for them.
    for (const bool copies : {true, false})
    {
        SCOPED_TRACE(copies);
        Voice voice(makeSine(48000, 220.0), 100.0);
        voice.copies = copies;
        voice.properties.Loop = true;
        voice.properties.PitchOffset = 3.0f;
        auto& renderer = voice.prepare();
        const auto context = voice.context(120.0);
        juce::AudioBuffer<float> chunk(2, k_block);
        std::size_t allocations = 0;
        for (int note = 0; note < 6; ++note)
        {
            waitForStandby(renderer);
            const ScopedAllocationCounter counter;
            renderer.setStartOffset(1000 + 777 * note);
            renderer.resetPlayHeads();
            for (int block = 0; block < 100; ++block)
            {
                ASSERT_GT(renderer.render(chunk, k_block, context, {}), 0);
                renderer.markBlockEnd();
            }
            EXPECT_FALSE(renderer.isStartedFromPreRoll());
            EXPECT_EQ(renderer.isPlayingStretchedCopy(), copies);
            if (note >= 2)
                allocations += counter.getCount();
        }
        EXPECT_EQ(allocations, 0u);
    }
}

TEST(SampleRenderer, RetriggersFasterThanTheWorkerStillStartCleanly)
{
    Voice voice(makeSine(24000, 1000.0), 110.0);
    voice.copies = false;
    auto& renderer = voice.prepare();
    const auto context = voice.context(120.0);
    juce::AudioBuffer<float> chunk(2, k_block);
    // Three notes in three blocks: the standby is never clean in time, so instances are reset
    // on the spot; every note still starts at its look-ahead.
    for (int note = 0; note < 3; ++note)
    {
        renderer.resetPlayHeads();
        ASSERT_GT(renderer.render(chunk, k_block, context, {}), 0);
        renderer.markBlockEnd();
    }
    renderer.resetPlayHeads();
    const auto out = voice.play(0.1, context);
    const auto reference = []
    {
        Voice fresh(makeSine(24000, 1000.0), 110.0);
        fresh.copies = false;
        fresh.prepare();
        return fresh.play(0.1, fresh.context(120.0));
    }();
    EXPECT_NEAR(firstAbove(out, 0.25f), firstAbove(reference, 0.25f), 48);
    EXPECT_FALSE(hasNaN(out));
}

// Retriggers faster than the worker make the audio thread reset an instance itself; the engine's
// resampler then builds its state for the note's ratio again, and must not allocate for it.
TEST(SampleRenderer, OnTheSpotResetsDoNotAllocate)
{
    const StartCase cases[] = {
        {"warp 100 -> 120 bpm", 100.0, 120.0, 0.0f, std::nullopt},
        {"warp 90 -> 140 bpm", 90.0, 140.0, 0.0f, std::nullopt},
        {"+7 semitones", std::nullopt, 120.0, 7.0f, std::nullopt},
        {"-12 semitones", std::nullopt, 120.0, -12.0f, std::nullopt},
        {"+12 semitones", std::nullopt, 120.0, 12.0f, std::nullopt},
        {"G major into C major", std::nullopt, 120.0, 0.0f, KeyProperties("G", "major")},
        {"warp 100 -> 120 bpm and -5", 100.0, 120.0, -5.0f, std::nullopt},
    };
    for (const StartCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Voice voice(makeSine(24000, 440.0), c.sampleBpm, c.key);
        voice.copies = false;
        voice.properties.PitchOffset = c.semitones;
        auto& renderer = voice.prepare();
        // The first note builds the engines (offline it waits for them).
        voice.play(0.05, voice.context(c.songBpm));
        ASSERT_TRUE(renderer.hasEngine());
        waitForStandby(renderer);
        const auto realtime = voice.context(c.songBpm, Key(C, MajorScale), true);
        juce::AudioBuffer<float> chunk(2, k_block);
        std::size_t allocations = 0;
        for (int note = 0; note < 6; ++note)
        {
            const ScopedAllocationCounter counter;
            renderer.resetPlayHeads();
            for (int block = 0; block < 3; ++block)
            {
                ASSERT_GT(renderer.render(chunk, k_block, realtime, {}), 0);
                renderer.markBlockEnd();
            }
            allocations += counter.getCount();
        }
        EXPECT_EQ(allocations, 0u);
    }
}

TEST(SampleRenderer, NoJumpsAtTrimChangesAndPlayHeadSwitches)
{
    for (const float pitch : {0.0f, 5.0f})
    {
        SCOPED_TRACE(pitch);
        Voice voice(makeSine(96000, 100.0));
        voice.properties.Loop = true;
        voice.properties.PitchOffset = pitch;
        voice.prepare();
        const auto out = voice.play(4.0, voice.context(),
                                    [&voice](int block, ModifierState& modifiers)
                                    {
                                        modifiers.set(4, block % 160 >= 80);
                                        modifiers.set(1, block % 230 >= 150);
                                        voice.properties.End = block % 300 >= 150 ? 0.6f : 0.95f;
                                        voice.properties.Start = block % 500 >= 250 ? 0.1f : 0.0f;
                                    });
        EXPECT_FALSE(hasNaN(out));
        // A 100 Hz sine at 0.5 moves by at most 0.0066 per sample, a 2 ms loop crossfade between
        // unrelated phases by a few times that; a cut between them jumps by tenths.
        EXPECT_LT(maxStep(out, 0, voice.lastLength()), 0.08);
    }
}

TEST(SampleRenderer, TrimChangeFadesOutThenIn)
{
    Voice voice(makeTone(96000, [](double) { return k_twoPi / 4.0; }));
    voice.properties.Loop = true;
    voice.prepare();
    const auto out = voice.play(1.0, voice.context(),
                                [&voice](int block, ModifierState&)
                                {
                                    if (block == 100)
                                        voice.properties.End = 0.5f;
                                });
    ASSERT_TRUE(voice.renderer().isBypassingEngine());
    // 5 ms down to silence although a block is shorter, then 50 ms back up.
    const int change = 100 * k_block;
    EXPECT_NEAR(out.getSample(0, change - 1), 0.5f, 1e-4f);
    EXPECT_NEAR(out.getSample(0, change + 120), 0.25f, 0.01f);
    EXPECT_LT(out.getSample(0, change + 240), 0.01f);
    EXPECT_LT(out.getSample(0, change + 2 * k_block), 0.01f);
    EXPECT_NEAR(out.getSample(0, change + 2 * k_block + 1200), 0.25f, 0.01f);
    EXPECT_NEAR(out.getSample(0, change + 2 * k_block + 2400), 0.5f, 1e-3f);
    EXPECT_LT(maxStep(out, 0, voice.lastLength()), 0.01);
}

TEST(SampleRenderer, OneshotReleaseFallsLinearlyOverTheRegionsEnd)
{
    // A steady level: 0.5 s of release at the end of a 2 s region, heard from the look-ahead on.
    Voice voice(makeTone(96000, [](double) { return k_twoPi / 4.0; }));
    voice.properties.Oneshot = true;
    voice.properties.Release = 0.5f;
    voice.prepare();
    const auto out = voice.play(2.1, voice.context());
    ASSERT_TRUE(voice.renderer().isBypassingEngine());
    constexpr int k_lookAhead = 240;
    constexpr double k_fadeStart = 0.75;
    for (int position = 60000; position < 94000; ++position)
    {
        const double x = position / 96000.0;
        const double gain = 1.0 - (std::clamp(x, k_fadeStart, 1.0) - k_fadeStart) / (1.0 - k_fadeStart);
        ASSERT_NEAR(out.getSample(0, k_lookAhead + position), 0.5 * gain, 1e-5) << position;
    }
}

TEST(SampleRenderer, EmptyTrimKeepsTheVoiceSilentAndAlive)
{
    Voice voice(makeSine(48000, 440.0));
    voice.properties.Start = 0.6f;
    voice.properties.End = 0.6f;
    voice.prepare();
    const auto out = voice.play(0.2, voice.context());
    EXPECT_LT(out.getMagnitude(0, voice.lastLength()), 0.01f);
    voice.properties.Start = 1.0f;
    voice.properties.End = 1.0f;
    voice.renderer().resetPlayHeads();
    const auto again = voice.play(0.2, voice.context());
    EXPECT_LT(again.getMagnitude(0, voice.lastLength()), 0.01f);
}

TEST(SampleRenderer, FormantSettingMovesTheSpectrumUp)
{
    // A buzz through a resonance near 1 kHz: the spectral centroid tracks the formant.
    juce::AudioBuffer<float> buzz(1, 48000);
    double low = 0.0, band = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const double pulse = (i % 400) == 0 ? 1.0 : 0.0; // 120 Hz
        const double f = 2.0 * std::sin(juce::MathConstants<double>::pi * 1000.0 / k_rate);
        low += f * band;
        const double high = pulse - low - 0.05 * band;
        band += f * high;
        buzz.setSample(0, i, static_cast<float>(0.05 * band));
    }
    // The peak of the spectrum smoothed over three harmonics: where the formant sits.
    const auto formantPeak = [](const juce::AudioBuffer<float>& audio, int start)
    {
        juce::dsp::FFT fft(14);
        std::vector<float> data(32768, 0.0f);
        for (int i = 0; i < 16384; ++i)
            data[static_cast<std::size_t>(i)] =
                audio.getSample(0, start + i) * static_cast<float>(0.5 - 0.5 * std::cos(k_twoPi * i / 16384.0));
        fft.performFrequencyOnlyForwardTransform(data.data());
        const double binHz = k_rate / 16384.0;
        const int halfWidth = static_cast<int>(180.0 / binHz);
        double bestHz = 0.0, best = -1.0;
        for (int bin = static_cast<int>(300.0 / binHz); bin < static_cast<int>(5000.0 / binHz); ++bin)
        {
            double sum = 0.0;
            for (int k = bin - halfWidth; k <= bin + halfWidth; ++k)
                sum += static_cast<double>(data[static_cast<std::size_t>(k)]);
            if (sum > best)
            {
                best = sum;
                bestHz = bin * binHz;
            }
        }
        return bestHz;
    };

    double centroids[2] = {};
    for (int index = 0; index < 2; ++index)
    {
        Voice voice(buzz);
        voice.properties.Formant = index == 0 ? 0.0f : 7.0f;
        voice.prepare();
        // Through the engine in both cases, so that only the formant differs.
        voice.properties.PitchOffset = 0.01f;
        const auto out = voice.play(1.2, voice.context());
        centroids[index] = formantPeak(out, 12000);
    }
    // +7 semitones moves the resonance by about 1.5.
    EXPECT_NEAR(centroids[0], 1000.0, 100.0);
    EXPECT_NEAR(centroids[1] / centroids[0], std::pow(2.0, 7.0 / 12.0), 0.15);
}
