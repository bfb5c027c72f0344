// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "EffectCatalogue.h"
#include "LoopSteps.h"
#include "NoiseTestRig.h"
#include "TestSignals.h"
#include "Resources/EmbeddedResources.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace DspTesting;

namespace
{
// The values are the positions of the modes in the Noise_mode choice list, as a host would send
// them. They are not the player's own mode values; ModeChoicesMapToThePlayersModes checks how one
// becomes the other, so keep this order in step with the catalogue row.
enum ModeChoice
{
    ConstantChoice = 0,
    DynamicChoice = 1,
    DuckedChoice = 2
};

// Zero-based position of White Noise, the last of the 15 source names. Most tests use it, the tone
// test because it needs energy in every band it measures.
constexpr int k_whiteNoise = 14;

// Narrowed to float because the rig takes float samples; a test that also uses the result as an
// expected gain then compares with the very value that was fed in.
float noiseAmplitudeOf(double db)
{
    return static_cast<float>(DspTesting::fromDecibels(db));
}

// Largest difference between the added noise and the loop times a gain, from frame first on.
double largestDeviation(const std::vector<float>& added, const NoiseLoop& loop, double gain, int first,
                        int loopOffset = 0)
{
    double worst = 0.0;
    // Frame n of the output is held against frame loopOffset + n of the loop's first channel.
    // Nothing wraps here, so loopOffset plus the length of the output must stay within the loop.
    for (int n = first; n < static_cast<int>(added.size()); ++n)
        worst = std::max(worst, std::abs(static_cast<double>(added[static_cast<size_t>(n)]) -
                                         gain * static_cast<double>(loop.getAudio().getSample(0, loopOffset + n))));
    return worst;
}

// The range is half open, and a negative last means up to the end: peakOf(x, 0, 48) looks at
// frames 0 to 47, 1 ms at 48 kHz. An empty range gives 0.
double peakOf(const std::vector<float>& x, int first = 0, int last = -1)
{
    double peak = 0.0;
    for (int n = first; n < (last < 0 ? static_cast<int>(x.size()) : last); ++n)
        peak = std::max(peak, std::abs(static_cast<double>(x[static_cast<size_t>(n)])));
    return peak;
}

// The library is a member of the fixture, so it is destroyed after the rigs, which are locals of
// the test bodies and still hold loops from it as they go.
class NoiseTest : public testing::Test
{
protected:
    // Each test has a library of its own, so its counts start at 0.
    NoiseLoopLibrary library;
};
} // namespace

// The set is built with no effect behind it, so only the descriptions of the parameters are read
// and no control is moved.
TEST(NoiseParamSet, CatalogueInRegistrationOrder)
{
    NoiseParamSet set("Noise", nullptr);
    std::vector<std::string> sources;
    for (const auto& name : NoiseParamSet::getSourceNames())
        sources.push_back(name.toStdString());
    // The position of a name here is the value the source parameter carries, 0 for Amp Hiss up to
    // 14 for White Noise, and the index the library and the player use for the loop. A name moved
    // or inserted would make stored values select another sound.
    EXPECT_EQ(sources, (std::vector<std::string>{"Amp Hiss", "Amp Hum", "Beach", "Campfire", "Cassette Static", "Crowd",
                                                 "Interference", "Mechanical", "Metallic", "Nature Rain", "Paper",
                                                 "Tape Static", "Vinyl Crackle", "Water Bubbles", "White Noise"}));
    // The pairs at the end of a row give a value and the text shown for it, chosen for rounding
    // and limits: -12.26 shows as -12.3dB and a gain of -100 as -inf. The ids differ in their
    // first letter, Noise_ in one group and noise_ in the other, and must keep that spelling.
    expectCatalogue(set.getParams(),
                    {
                        onOffRow("Noise_power", "Noise Power"),
                        floatRow("Noise_inGain", "Noise Input Gain", -6, 6, 0.1f, 1, 0, "dB", {{0, "0.0dB"}}),
                        floatRow("Noise_outGain", "Noise Output Gain", -6, 6, 0.1f, 1, 0, "dB", {{-6, "-6.0dB"}}),
                        floatRow("Noise_mix", "Noise Mix", 0, 100, 0.1f, 1, 100, "%", {{12.5f, "12.5%"}}),
                        choiceRow("Noise_mode", "Noise Mode", {"Constant", "Dynamic", "Ducked"}, 0),
                        choiceRow("noise_source", "Noise Source", sources, 0),
                        floatRow("noise_gain", "Noise Gain", -100, 6, 0.1f, skewForCentre(-100, 6, -12), 0, "dB",
                                 {{-100, "-inf"}, {0, "0.0dB"}, {-12.26f, "-12.3dB"}, {6, "6.0dB"}}),
                        floatRow("noise_tone", "Noise Tone", -100, 100, 0.1f, 1, 0, "%", {{-100, "-100.0%"}}),
                        floatRow("noise_threshold", "Noise Threshold", -60, 0, 0.1f, skewForCentre(-60, 0, -12), -12,
                                 "dB", {{-12, "-12.0dB"}}),
                        floatRow("noise_release", "Noise Release", 10, 1500, 0, skewForCentre(10, 1500, 500), 100, "ms",
                                 {{100, "100.0ms"}, {1234.56f, "1234.6ms"}}),
                    });
    // The way back from text to value: the bottom of the range is shown as -inf, so that text has
    // to give -100 again, and a typed number may carry its unit.
    EXPECT_EQ(set.getControl(NoiseParamSet::Gain).textToFloat("-inf"), -100.0f);
    EXPECT_EQ(set.getControl(NoiseParamSet::Gain).textToFloat("-3.5dB"), -3.5f);
}

// Controls are moved through onChange, as a host's change would be, and the result is read from
// the effect and its player, so the wiring between the two is what is tested.
TEST(NoiseParamSet, ModeChoicesMapToThePlayersModes)
{
    VelmoNoise effect;
    NoiseParamSet set("Noise", &effect);
    auto& mode = set.getParam(DspParamSet::Mode);
    // Constant is checked after Ducked, so 0 has to change the mode and cannot pass just because
    // Constant was the start value. The last two lie just outside the list of three choices, on
    // either side.
    const std::vector<std::pair<float, int>> cases = {{1.0f, NoiseLoopProcessor::Dynamic},
                                                      {2.0f, NoiseLoopProcessor::Ducked},
                                                      {0.0f, NoiseLoopProcessor::Constant},
                                                      {3.0f, NoiseLoopProcessor::Constant},
                                                      {-1.0f, NoiseLoopProcessor::Constant}};
    for (const auto& [choice, playerMode] : cases)
    {
        mode.onChange(choice);
        EXPECT_EQ(effect.getPlayer().getMode(), playerMode) << "choice " << choice;
    }
    // Source 9 is set first so that there is a value to keep: the list ends at 14, so 15 is the
    // first index outside it.
    set.getControl(NoiseParamSet::Source).onChange(9.0f);
    EXPECT_EQ(effect.getSource(), 9);
    set.getControl(NoiseParamSet::Source).onChange(15.0f);
    EXPECT_EQ(effect.getSource(), 9) << "outside the list is ignored";
    // Tone drives the two shelves in opposite directions, 12 dB at the ends of the range: 50
    // percent gives 12 * 0.5 = 6 dB up in the highs and 6 dB down in the lows.
    set.getControl(NoiseParamSet::Tone).onChange(50.0f);
    EXPECT_DOUBLE_EQ(effect.getPlayer().getToneFilter().getHighShelf().gainDb, 6.0);
    EXPECT_DOUBLE_EQ(effect.getPlayer().getToneFilter().getLowShelf().gainDb, -6.0);
    // One control sets both followers, and the time sits in a different slot of each: slot 1 in A
    // and slot 0 in B. A change to either layout has to keep the control writing to both.
    set.getControl(NoiseParamSet::Release).onChange(250.0f);
    EXPECT_EQ(effect.getPlayer().getFollowerA().releaseMs[1], 250.0f);
    EXPECT_EQ(effect.getPlayer().getFollowerB().releaseMs[0], 250.0f);
}

TEST_F(NoiseTest, ConstantSoundsWhilePlayingReleasesWhenStoppedAndIsSilentWithoutAPosition)
{
    NoiseRig rig(library, 48000.0, k_whiteNoise, ConstantChoice);
    const auto loop = library.acquire(k_whiteNoise, 48000.0);

    const auto unplayed = rig.addedNoise(DspTesting::samplesOf(0.2, rig.sampleRate));
    EXPECT_EQ(peakOf(unplayed), 0.0) << "no position information: silent";

    // A fresh rig, so that its loop starts at frame 0 and the output can be compared with the loop
    // directly.
    NoiseRig player(library, 48000.0, k_whiteNoise, ConstantChoice);
    player.setPlaying(true);
    const int playFrames = DspTesting::samplesOf(0.2, player.sampleRate);
    const auto played = player.addedNoise(playFrames);
    // The comparison starts at frame 0, so Constant noise has to be at full level from its very
    // first sample, with no attack.
    EXPECT_LT(largestDeviation(played, *loop, 1.0, 0), 1e-5) << "the loop at full level";

    // The loop runs on while it is released: the expected sample k after the stop is the loop's
    // frame playFrames + k, not a held or restarted one.
    player.setPlaying(false);
    const auto released = player.addedNoise(DspTesting::samplesOf(0.5, player.sampleRate));
    // Release 100 ms: the level falls by exp(c k / (0.1 rate)) after k samples.
    const double coefficient = std::exp(NoiseEnvelopeFollower::k_timeConstant / (0.1 * player.sampleRate));
    for (const int k : {0, 480, 4800, 9600, 21600})
    {
        // The exponent is k + 1 because the first sample after the stop has already fallen by one
        // step. At 48 kHz the release of 100 ms is 4800 samples, so k = 4799 has fallen by exactly
        // exp(k_timeConstant).
        const double gain = std::pow(coefficient, k + 1);
        const float expected = static_cast<float>(gain) * loop->getAudio().getSample(0, playFrames + k);
        EXPECT_NEAR(released[static_cast<size_t>(k)], expected, 1e-5) << k << " samples after the stop";
    }
}

// The rig is never told that the host plays: unlike Constant, Ducked noise depends on the input
// alone and sounds at full level under a quiet one.
TEST_F(NoiseTest, DuckedNoiseFallsByTheInputsPeakOverTheThreshold)
{
    const auto loop = library.acquire(k_whiteNoise, 48000.0);
    struct Case
    {
        double inputDb;
        double noiseDb;
    };
    // The threshold stays at its default of -12 dB, and the noise falls by as much as the input
    // exceeds it. An input of -3 dB is 9 dB over, so the noise is at -9 dB; -12.5 dB is just
    // under, so the noise stays at 0 dB.
    for (const auto& c : {Case{-6.0, -6.0}, Case{-3.0, -9.0}, Case{-12.5, 0.0}, Case{-30.0, 0.0}})
    {
        // A new rig for each case, so that neither the loop's place nor a follower's level carries
        // over from the case before.
        NoiseRig rig(library, 48000.0, k_whiteNoise, DuckedChoice);
        const float input = noiseAmplitudeOf(c.inputDb);
        const auto added = rig.addedNoise(DspTesting::samplesOf(0.2, rig.sampleRate), [&](int) { return input; });
        // The comparison starts at frame 1, so the first sample is left free while the ducking
        // takes hold; from then on the gain must be steady.
        EXPECT_LT(largestDeviation(added, *loop, noiseAmplitudeOf(c.noiseDb), 1), 1e-5)
            << "input " << c.inputDb << " dB";
    }
}

TEST_F(NoiseTest, DynamicNoiseFollowsInputAboveTheThresholdAndLeavesOnlyTheReleaseTail)
{
    const auto loop = library.acquire(k_whiteNoise, 48000.0);
    {
        // An input 1 dB under the default threshold of -12 dB. The output must be exactly 0 and
        // not merely quiet, since the follower was never opened and has no tail to release.
        NoiseRig quiet(library, 48000.0, k_whiteNoise, DynamicChoice);
        const auto added =
            quiet.addedNoise(DspTesting::samplesOf(0.3, quiet.sampleRate), [](int) { return noiseAmplitudeOf(-13.0); });
        EXPECT_EQ(peakOf(added), 0.0) << "below the threshold from the start";
    }
    NoiseRig rig(library, 48000.0, k_whiteNoise, DynamicChoice);
    const int loud = DspTesting::samplesOf(0.2, rig.sampleRate);
    const float level = noiseAmplitudeOf(-6.0);
    // The input drops from -6 dB to -20 dB at frame loud. Both lie on opposite sides of the -12 dB
    // threshold, so the first part shows the follower open and the second its release.
    const auto added = rig.addedNoise(loud + DspTesting::samplesOf(0.4, rig.sampleRate),
                                      [&](int n) { return n < loud ? level : noiseAmplitudeOf(-20.0); });
    const std::vector<float> loudPart(added.begin(), added.begin() + loud);
    // Above the threshold the gain is the input's own level, not its excess over the threshold: an
    // input of -6 dB gives noise at -6 dB. Checking from frame 0 means the follower has to open
    // within the first sample.
    EXPECT_LT(largestDeviation(loudPart, *loop, level, 0), 1e-5) << "the noise at the input's level";

    const double coefficient = std::exp(NoiseEnvelopeFollower::k_timeConstant / (0.1 * rig.sampleRate));
    for (const int k : {0, 480, 4800, 18000})
    {
        // The tail starts from the level the follower had reached, falls by one step per sample at
        // the default release of 100 ms, and the loop keeps advancing under it. The input of -20
        // dB has no part in the result.
        const double expected = static_cast<double>(level) * std::pow(coefficient, k + 1) *
                                static_cast<double>(loop->getAudio().getSample(0, loud + k));
        EXPECT_NEAR(added[static_cast<size_t>(loud + k)], expected, 1e-5) << k << " samples below the threshold";
    }
}

TEST_F(NoiseTest, GainMinus100IsSilent)
{
    NoiseRig rig(library, 48000.0, k_whiteNoise, ConstantChoice);
    // As a plain level, -100 dB would be an amplitude of 1e-5 and would fail the 1e-12 limit
    // below. The bottom of the range therefore has to mean a gain of zero, as its text -inf says.
    rig.set(NoiseParamSet::Gain, -100.0f);
    rig.setPlaying(true);
    const auto added = rig.addedNoise(DspTesting::samplesOf(0.3, rig.sampleRate));
    // What is left after the 10 ms gain glide is the tone filter's own decay.
    EXPECT_LT(peakOf(added, DspTesting::samplesOf(0.011, rig.sampleRate)), 1e-12);
    // By 0.2 s the filter's decay has to have ended in exact zeros, not in values that only grow
    // smaller.
    EXPECT_EQ(peakOf(added, DspTesting::samplesOf(0.2, rig.sampleRate)), 0.0);
}

namespace
{
// Power of the added noise between two frequencies.
double bandPower(const std::vector<float>& x, int first, double rate, double low, double high)
{
    // 2^14 = 16384 frames, so x must hold at least that many from first on. At 48 kHz a bin is
    // 48000 / 16384 = 2.93 Hz wide, which puts bins 7 to 13 in the band from 20 to 40 Hz.
    constexpr int order = 14;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft(order);
    // The transform works in place and needs twice its size in floats; afterwards the magnitudes
    // are at the front of the buffer.
    std::vector<float> data(2 * size, 0.0f);
    std::copy(x.begin() + first, x.begin() + first + size, data.begin());
    fft.performFrequencyOnlyForwardTransform(data.data());
    double power = 0.0;
    // Bin 0 is left out, so a constant offset does not count as noise, and so is the bin at half
    // the sample rate.
    for (int bin = 1; bin < size / 2; ++bin)
    {
        const double hz = bin * rate / size;
        // The low edge belongs to the band and the high edge does not, so bands that meet would
        // not count a bin twice.
        if (hz >= low && hz < high)
            power += static_cast<double>(data[static_cast<size_t>(bin)]) *
                     static_cast<double>(data[static_cast<size_t>(bin)]);
    }
    return power;
}
} // namespace

TEST_F(NoiseTest, ToneTiltsTheNoiseTwelveDbEitherSideOf635Hz)
{
    // 0.5 s is 24000 frames, and the analysis takes 16384 of them after skipping the first 4800,
    // so it ends at frame 21184. Shortening the run or moving the start has to keep it inside.
    const int frames = DspTesting::samplesOf(0.5, 48000.0);
    const int first = DspTesting::samplesOf(0.1, 48000.0);
    std::vector<std::vector<float>> noise;
    // The order matters to changeDb: index 0 is the flat reference, 1 is tone fully up and 2 fully
    // down.
    for (const float tone : {0.0f, 100.0f, -100.0f})
    {
        NoiseRig rig(library, 48000.0, k_whiteNoise, ConstantChoice);
        rig.set(NoiseParamSet::Tone, tone);
        rig.setPlaying(true);
        noise.push_back(rig.addedNoise(frames));
    }
    const auto changeDb = [&](size_t which, double low, double high)
    {
        // All three runs play the same frames of the same loop, so the noise's own spectrum
        // cancels in the ratio and only the filter's effect is left. These are powers, hence 10
        // and not 20 times the logarithm.
        return 10.0 * std::log10(bandPower(noise[which], first, 48000.0, low, high) /
                                 bandPower(noise[0], first, 48000.0, low, high));
    };
    EXPECT_NEAR(changeDb(1, 12000.0, 20000.0), 12.0, 0.5);
    EXPECT_NEAR(changeDb(1, 20.0, 40.0), -12.0, 0.5);
    EXPECT_NEAR(changeDb(2, 12000.0, 20000.0), -12.0, 0.5);
    EXPECT_NEAR(changeDb(2, 20.0, 40.0), 12.0, 0.5);
    // The band reaches from about 605 to 667 Hz. There the boost of one shelf and the cut of the
    // other cancel, so the level stays as it was.
    EXPECT_NEAR(changeDb(1, 635.0 / 1.05, 635.0 * 1.05), 0.0, 0.5) << "the hinge";
}

TEST_F(NoiseTest, ASourceSwitchCrossfadesAndTheOldLoopResumesWhereItStopped)
{
    constexpr int first = 0;
    constexpr int second = k_whiteNoise;
    NoiseRig rig(library, 48000.0, first, ConstantChoice);
    library.acquire(second, 48000.0);
    rig.setPlaying(true);
    // The second source made ready at this rate too.
    rig.set(NoiseParamSet::Source, static_cast<float>(second));
    ASSERT_TRUE(rig.waitForSource());
    // Back to the first source, then 0.1 s of playing: any fade is over by then, so the switch
    // measured below starts with the first loop at full level and the second silent.
    rig.set(NoiseParamSet::Source, static_cast<float>(first));
    rig.addedNoise(DspTesting::samplesOf(0.1, rig.sampleRate));

    const auto& player = rig.effect.getPlayer();
    rig.set(NoiseParamSet::Source, static_cast<float>(second));
    // The fades last 35 ms and run linearly in dB between -100 and 0. After 17 ms the old loop is
    // near -49 dB and the new one near -51 dB, well within the limits that follow.
    rig.addedNoise(DspTesting::samplesOf(0.017, rig.sampleRate));
    EXPECT_GT(player.getSound(first).getWetLevelDb(), -100.0f) << "both sound halfway through";
    EXPECT_LT(player.getSound(first).getWetLevelDb(), -30.0f);
    EXPECT_GT(player.getSound(second).getWetLevelDb(), -70.0f);
    EXPECT_LT(player.getSound(second).getWetLevelDb(), 0.0f);
    // 17 + 19 = 36 ms, just past the 35 ms fade, so both ends must have been reached exactly.
    rig.addedNoise(DspTesting::samplesOf(0.019, rig.sampleRate));
    EXPECT_TRUE(player.getSound(first).isSilent()) << "the old loop is gone after 35 ms";
    EXPECT_EQ(player.getSound(second).getWetLevelDb(), 0.0f);

    // The place is read after the old loop has fallen silent. A sound that moved on while silent
    // would fail the next check and come back somewhere else in its recording.
    const auto frozen = player.getSound(first).getPosition();
    rig.addedNoise(DspTesting::samplesOf(0.2, rig.sampleRate));
    EXPECT_EQ(player.getSound(first).getPosition(), frozen) << "a silent loop keeps its place";

    rig.set(NoiseParamSet::Source, static_cast<float>(first));
    rig.addedNoise(DspTesting::samplesOf(0.05, rig.sampleRate));
    // Sound 2 is silent by now, so what is added is loop 1 from where it stopped.
    const auto loop = library.acquire(first, 48000.0);
    const auto resumed = rig.addedNoise(2000);
    // The first loop has played for 0.05 s since the switch back, 2400 frames at 48 kHz, so the
    // block just taken starts that far after the place where it stopped. The 50 ms also outlast
    // the crossfade, so the gain is 1.
    const auto at = static_cast<int>(frozen) + DspTesting::samplesOf(0.05, rig.sampleRate);
    EXPECT_LT(largestDeviation(resumed, *loop, 1.0, 0, at), 1e-5);
}

namespace
{
// Mean power over all channels together, so stereo and mono recordings compare alike. Silence
// gives minus infinity, so the audio must hold some signal.
double rmsDb(const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += static_cast<double>(audio.getSample(channel, i)) * static_cast<double>(audio.getSample(channel, i));
    return 10.0 * std::log10(sum / (audio.getNumChannels() * audio.getNumSamples()));
}

juce::AudioBuffer<float> decodeRecording(int index)
{
    const auto& resource = Velmo::Resources::noiseLoop(index);
    juce::FlacAudioFormat format;
    // The stream reads the resource in place without copying it, and the reader takes over the
    // stream and deletes it. The decoded samples are copied into the buffer, so nothing returned
    // depends on either.
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(resource.data(), resource.size(), false), true));
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// One test instance per sample rate, each with its own library, so loops made for one rate play no
// part in another.
class NoiseLoopPoint : public testing::TestWithParam<double>
{
protected:
    NoiseLoopLibrary library;
};
} // namespace

TEST_P(NoiseLoopPoint, PlaysOverTheLoopPointWithoutAStepAndThreeDbUp)
{
    const double rate = GetParam();
    // The tonal hum shows a step most plainly; the hiss is the shortest loop.
    for (const int index : {1, 0})
    {
        SCOPED_TRACE(index);
        const auto loop = library.acquire(index, rate);
        ASSERT_GT(loop->getNumFrames(), 0);
        // The converted loop has to last as long as the recording, which is at 44.1 kHz, to within
        // one frame of the new rate. A larger difference would shift the loop's pitch or rhythm.
        EXPECT_NEAR(static_cast<double>(loop->getNumFrames()) / rate,
                    static_cast<double>(decodeRecording(index).getNumSamples()) / 44100.0, 1.0 / rate);
        // The loop is held at 3 dB above its recording at every rate, so the conversion must not
        // change the level. The bound of 0.01 dB is tight because the mean over a whole loop
        // hardly depends on the rate.
        EXPECT_NEAR(rmsDb(loop->getAudio()) - rmsDb(decodeRecording(index)), 3.0, 0.01);

        NoiseRig rig(library, rate, index, ConstantChoice);
        rig.setPlaying(true);
        const int frames = loop->getNumFrames();
        // One whole turn and 50 ms more, so that the passage from the last frame to the first lies
        // inside the output with room for the window on both sides.
        const auto played = rig.addedNoise(frames + DspTesting::samplesOf(0.05, rate));
        // The resources' join check on what is played.
        const float limit = LoopSteps::ordinaryStep(loop->getAudio().getReadPointer(0), frames);
        // Around the join, over a window as long as a conversion's filter could disturb.
        const int window = DspTesting::samplesOf(0.003, rate);
        float largest = 0.0f;
        // Each frame is compared with the one before it, so n = frames is the join itself: the
        // first frame of the second turn less the last frame of the first.
        for (int n = frames - window; n < frames + window; ++n)
            largest = std::max(largest, std::abs(played[static_cast<size_t>(n)] - played[static_cast<size_t>(n - 1)]));
        EXPECT_LE(largest, limit) << "across the loop point at " << rate << " Hz";
        // Output frame number frames has to be loop frame 0 again. A frame dropped or repeated at
        // the wrap would put its neighbour here.
        EXPECT_NEAR(played[static_cast<size_t>(frames)], loop->getAudio().getSample(0, 0), 1e-6) << "starts again";
    }
}

TEST(NoiseLoopSeams, EveryConvertedLoopJoinsLikeItsRecording)
{
    // The conversion runs once round the loop, its own end before it and its own start after
    // it, so every converted loop joins as seamlessly as its recording, on both sides.
    for (const double rate : {48000.0, 96000.0})
    {
        NoiseLoopLibrary library;
        for (int index = 0; index < NoiseLoopClient::k_numLoops; ++index)
        {
            const auto loop = library.acquire(index, rate);
            // At least two frames, since with one the first and the last would be the same sample
            // and the join check would pass on nothing.
            ASSERT_GT(loop->getNumFrames(), 1) << index;
            const int frames = loop->getNumFrames();
            for (int channel = 0; channel < loop->getAudio().getNumChannels(); ++channel)
            {
                const float* x = loop->getAudio().getReadPointer(channel);
                // When the loop wraps, its first frame follows its last, so this difference is the
                // step heard at the join. It is read from the loop itself in each channel, without
                // playing it.
                EXPECT_LE(std::abs(x[0] - x[frames - 1]), LoopSteps::ordinaryStep(x, frames))
                    << "loop " << index << ", channel " << channel << " at " << rate << " Hz";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, NoiseLoopPoint, testing::Values(44100.0, 48000.0, 96000.0, 192000.0),
                         [](const testing::TestParamInfo<double>& rate)
                         { return std::to_string(static_cast<int>(rate.param)) + "Hz"; });

TEST_F(NoiseTest, InstancesAtOneRateShareOneCopyAndEachRateHasItsOwn)
{
    constexpr int source = 3;
    std::vector<std::unique_ptr<NoiseRig>> rigs;
    rigs.push_back(std::make_unique<NoiseRig>(library, 48000.0, source));
    EXPECT_EQ(library.getNumConversions(), 1);
    EXPECT_EQ(library.getNumDecodes(), 1);
    EXPECT_EQ(library.getNumCopies(source, 44100.0), 0) << "the decoded recording was only a step";
    // The bytes are counted over all loops alive and not per library, so the test compares with
    // this earlier reading and not with a fixed size.
    const auto bytesWithOne = NoiseLoop::getBytesAlive();

    for (int i = 1; i < 8; ++i)
        rigs.push_back(std::make_unique<NoiseRig>(library, 48000.0, source));
    EXPECT_EQ(library.getNumConversions(), 1) << "later instances' prepare converts nothing";
    EXPECT_EQ(library.getNumDecodes(), 1);
    EXPECT_EQ(library.getNumCopies(source, 48000.0), 1);
    EXPECT_EQ(library.getNumCopies(), 1);
    EXPECT_EQ(NoiseLoop::getBytesAlive(), bytesWithOne);
    // Equal pointers show that the rigs share one loop, which equal contents would not.
    for (const auto& rig : rigs)
        EXPECT_EQ(rig->effect.getPlayer().getSound(source).getLoop(),
                  rigs[0]->effect.getPlayer().getSound(source).getLoop());

    NoiseRig at44(library, 44100.0, source);
    NoiseRig at96(library, 96000.0, source);
    EXPECT_EQ(at44.effect.getPlayer().getSound(source).getLoop()->getSampleRate(), 44100.0);
    EXPECT_EQ(at96.effect.getPlayer().getSound(source).getLoop()->getSampleRate(), 96000.0);
    EXPECT_EQ(library.getNumCopies(), 3);
    // Three copies but two conversions, to 48 and to 96 kHz: the 44.1 kHz copy needs none because
    // the recording already has that rate.
    EXPECT_EQ(library.getNumConversions(), 2) << "44.1 kHz is the recording itself";

    // A new rate lets go of the old rate's copy, here on the preparing thread.
    at96.effect.prepare(48000.0, 2, NoiseRig::k_block);
    EXPECT_EQ(library.getNumCopies(source, 96000.0), 0);
    // The 48 kHz rigs go, but at96 was just prepared at 48 kHz and holds that copy now. Its next
    // prepare makes it the last to let go, which is when the copy must disappear.
    rigs.clear();
    EXPECT_EQ(library.getNumCopies(source, 48000.0), 1) << "still used at 48 kHz";
    at96.effect.prepare(96000.0, 2, NoiseRig::k_block);
    EXPECT_EQ(library.getNumCopies(source, 48000.0), 0) << "freed once nobody uses it";
}

TEST_F(NoiseTest, ASourceSelectedOnTheAudioThreadIsSilentThenFadesInWithoutAllocating)
{
    NoiseRig rig(library, 48000.0, 0, ConstantChoice);
    rig.setPlaying(true);
    rig.addedNoise(DspTesting::samplesOf(0.1, rig.sampleRate));
    constexpr int later = 7;
    // The new loop must not exist yet; otherwise the switch would find it ready and the silent
    // wait would not be tested.
    ASSERT_EQ(library.getNumCopies(later, 48000.0), 0);

    juce::AudioBuffer<float> block(2, NoiseRig::k_block);
    std::vector<float> added;
    const auto copiesBefore = library.getNumCopies();
    bool sounding = false;
    // Ends once a second of sound has been gathered. The limit of 8000 blocks, with 1 ms slept for
    // each waiting one, gives the worker at least 8 s before the test fails.
    for (int blocks = 0; blocks < 8000 && added.size() < 48000; ++blocks)
    {
        block.clear();
        // Only the calls a host makes on its audio thread are counted, the source change in the
        // first block among them. The vector that gathers the sound grows outside the counted
        // stretch.
        AllocationCounter::start();
        if (blocks == 0)
            rig.params.getControl(NoiseParamSet::Source).onChange(static_cast<float>(later));
        rig.effect.process(block.getArrayOfWritePointers(), 2, NoiseRig::k_block);
        ASSERT_EQ(AllocationCounter::stop(), 0u) << "block " << blocks;
        ASSERT_GE(library.getNumCopies(), copiesBefore) << "nothing is freed on the audio thread";
        if (!sounding && rig.effect.getPlayer().isWaitingForSource())
        {
            // The old loop fades out while the new one is made.
            if (blocks > 20)
            {
                ASSERT_EQ(block.getMagnitude(0, NoiseRig::k_block), 0.0f) << "silent until ready";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Stays set, so from the first block with the new loop on, the blocks are gathered without
        // a gap and positions in added are times since the sound began.
        sounding = true;
        for (int i = 0; i < NoiseRig::k_block; ++i)
            added.push_back(block.getSample(0, i));
    }
    ASSERT_TRUE(sounding);
    EXPECT_EQ(library.getNumCopies(later, 48000.0), 1);
    // Over the sound's 35 ms ramp, linear in dB from silence: no click as it starts.
    EXPECT_LT(peakOf(added, 0, 48), 2e-3);
    EXPECT_GT(peakOf(added, DspTesting::samplesOf(0.04, 48000.0)), 0.05);
    const auto loop = library.acquire(later, 48000.0);
    const auto& sound = rig.effect.getPlayer().getSound(later);
    // The sound plays the library's shared loop and not a copy of its own.
    EXPECT_EQ(sound.getLoop(), loop.get());
}

// A layer switched off as it is prepared holds no loop; switched on in real time, its loop comes
// from the worker as any loop not ready does, the audio thread allocating nothing and never waiting;
// silent until then, it fades in from silence. So it does when the prepare was offline and the
// host changed its mode without preparing again.
TEST_F(NoiseTest, ALoopLeftAtPrepareAndPlayedInRealTimeComesFromTheWorkerAndFadesIn)
{
    for (const bool preparedOffline : {false, true})
    {
        SCOPED_TRACE(preparedOffline ? "prepared offline" : "prepared in real time");
        // A library of its own for each, so that its counts start at 0; checks that fail end the lambda.
        NoiseLoopLibrary own;
        const auto play = [&]
        {
            constexpr int source = 13;
            NoiseRig rig(own, 48000.0, source, ConstantChoice, 2,
                         {.switchedOn = false, .nonRealtime = preparedOffline});
            // The player remembers which source it left unmade, and -1 stands for none. With no
            // copy and no decode counted, the prepare really did no work for it.
            ASSERT_EQ(rig.effect.getPlayer().getLeftSource(), source);
            ASSERT_EQ(own.getNumCopies(), 0);
            ASSERT_EQ(own.getNumDecodes(), 0);
            // Has to come before the first block. A player still offline would make its loop at
            // that block, and no wait for the worker would be seen.
            rig.effect.setNonRealtime(false);
            rig.effect.setEnabled(true);
            rig.setPlaying(true);

            juce::AudioBuffer<float> block(2, NoiseRig::k_block);
            std::vector<float> added;
            bool sounding = false;
            for (int blocks = 0; blocks < 8000 && added.size() < 48000; ++blocks)
            {
                block.clear();
                AllocationCounter::start();
                rig.effect.process(block.getArrayOfWritePointers(), 2, NoiseRig::k_block);
                ASSERT_EQ(AllocationCounter::stop(), 0u) << "block " << blocks;
                if (!sounding && rig.effect.getPlayer().isWaitingForSource())
                {
                    // No blocks are excused here, unlike after a source switch: nothing played
                    // before, so there is no old loop to fade out.
                    ASSERT_EQ(block.getMagnitude(0, NoiseRig::k_block), 0.0f) << "silent until ready, block " << blocks;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                sounding = true;
                for (int i = 0; i < NoiseRig::k_block; ++i)
                    added.push_back(block.getSample(0, i));
            }
            ASSERT_TRUE(sounding);
            EXPECT_EQ(rig.effect.getPlayer().getLeftSource(), -1);
            EXPECT_LT(peakOf(added, 0, 48), 2e-3);
            EXPECT_GT(peakOf(added, DspTesting::samplesOf(0.04, 48000.0)), 0.05);
            const auto loop = own.acquire(source, 48000.0);
            EXPECT_EQ(rig.effect.getPlayer().getSound(source).getLoop(), loop.get());
        };
        play();
    }
}

// Offline, a layer that does not sound as it is prepared leaves its loop until it first plays,
// and one that never plays decodes nothing. What it plays is, sample for sample, what the plain way
// plays, the loop made as the player is prepared: switched on at once, after another source was
// chosen (the prepared one fading out under it), with the prepared one chosen again, or brought up
// from mix 0; at 44.1 and 48 kHz, mono and stereo, in blocks of several lengths.
TEST(NoiseOffline, ALayerOffAsItIsPreparedMakesItsLoopAtItsFirstPlayAndPlaysAsOneMadeAtPrepare)
{
    // The source chosen when the rigs are prepared, and the one some cases switch to before the
    // first block.
    constexpr int prepared = 4;
    constexpr int other = 7;
    struct Case
    {
        const char* name;
        NoiseStart start;
        // Run on both rigs after they are prepared and before their first block. Left empty, it
        // marks the layer that never plays, and the checks at the end depend on that.
        std::function<void(NoiseRig&)> atFirstBlock;
    };
    const std::vector<Case> cases{
        {"never switched on", {.switchedOn = false}, {}},
        {"switched on", {.switchedOn = false}, [](NoiseRig& rig) { rig.effect.setEnabled(true); }},
        {"another source, then switched on",
         {.switchedOn = false},
         [](NoiseRig& rig)
         {
             rig.set(NoiseParamSet::Source, static_cast<float>(other));
             rig.effect.makeLoopReady(other);
             rig.effect.setEnabled(true);
         }},
        {"another source and back, then switched on",
         {.switchedOn = false},
         [](NoiseRig& rig)
         {
             rig.set(NoiseParamSet::Source, static_cast<float>(other));
             rig.set(NoiseParamSet::Source, static_cast<float>(prepared));
             rig.effect.setEnabled(true);
         }},
        {"up from mix 0",
         {.switchedOn = true, .mix = 0.0f},
         [](NoiseRig& rig) { rig.params.getParam(DspParamSet::Mix).onChange(60.0f); }},
    };
    // The lengths repeat in this order and differ from each other on purpose, down to a single
    // frame. The largest, 300, is also the size of the buffers below and must not exceed it.
    const std::vector<int> lengths{128, 1, 77, 300, 128, 31};
    for (const double rate : {44100.0, 48000.0})
        for (const int channels : {1, 2})
            for (const auto& test : cases)
            {
                SCOPED_TRACE(std::string(test.name) + ", " + std::to_string(rate) + " Hz, " + std::to_string(channels) +
                             " channels");
                // Separate libraries: in a shared one the loop made for the plain rig would be
                // there for the other too, and its count of decodes would prove nothing.
                NoiseLoopLibrary plainLibrary;
                NoiseLoopLibrary leftLibrary;
                auto start = test.start;
                start.nonRealtime = true;
                NoiseRig plain(plainLibrary, rate, prepared, ConstantChoice, channels, start);
                // Asking for the loop right after the prepare stands for the plain way, so this
                // rig has nothing left to make when it first plays.
                plain.effect.makeLoopReady(prepared);
                NoiseRig left(leftLibrary, rate, prepared, ConstantChoice, channels, start);
                ASSERT_EQ(plain.effect.getPlayer().getLeftSource(), -1);
                ASSERT_EQ(leftLibrary.getNumDecodes(), 0);
                ASSERT_EQ(left.effect.getPlayer().getLeftSource(), prepared);
                for (auto* rig : {&plain, &left})
                {
                    rig->setPlaying(true);
                    if (test.atFirstBlock)
                        test.atFirstBlock(*rig);
                }

                const int frames = DspTesting::samplesOf(0.2, rate);
                juce::AudioBuffer<float> plainBlock(channels, 300);
                juce::AudioBuffer<float> leftBlock(channels, 300);
                for (int done = 0, n = 0; done < frames; ++n)
                {
                    const int length = std::min(lengths[static_cast<std::size_t>(n) % lengths.size()], frames - done);
                    for (int channel = 0; channel < channels; ++channel)
                        for (int i = 0; i < length; ++i)
                        {
                            // The sine runs on across block boundaries because it is computed from
                            // the overall frame. The channel number shifts its phase, so swapped
                            // or mixed channels would show.
                            const auto x = static_cast<float>(0.3 * std::sin(0.01 * (done + i) + channel));
                            plainBlock.setSample(channel, i, x);
                            leftBlock.setSample(channel, i, x);
                        }
                    plain.effect.process(plainBlock.getArrayOfWritePointers(), channels, length);
                    left.effect.process(leftBlock.getArrayOfWritePointers(), channels, length);
                    for (int channel = 0; channel < channels; ++channel)
                        for (int i = 0; i < length; ++i)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(leftBlock.getSample(channel, i)),
                                      std::bit_cast<std::uint32_t>(plainBlock.getSample(channel, i)))
                                << "frame " << done + i << ", channel " << channel;
                    done += length;
                }
                if (!test.atFirstBlock)
                {
                    EXPECT_EQ(leftLibrary.getNumDecodes(), 0);
                    EXPECT_EQ(leftLibrary.getNumCopies(), 0);
                }
                else
                {
                    EXPECT_EQ(left.effect.getPlayer().getLeftSource(), -1);
                    // The last block is longer than 31 frames at both rates, so the frames looked
                    // at are its own. At 44.1 kHz the 8820 frames are 13 rounds of 665 and then
                    // 128 + 1 + 46, so it has 46; at 48 kHz it has 84.
                    EXPECT_GT(plainBlock.getMagnitude(0, 0, 31), 0.0f);
                }
            }
}

TEST_F(NoiseTest, ProcessingAndEveryControlAllocateNothing)
{
    NoiseRig rig(library, 48000.0, 0, ConstantChoice);
    // Both sources are played once so that their loops are ready beforehand, and the switches
    // below move between loops the player already holds.
    for (const int source : {5, 9})
    {
        rig.set(NoiseParamSet::Source, static_cast<float>(source));
        ASSERT_TRUE(rig.waitForSource());
    }
    juce::AudioBuffer<float> block(2, 512);
    // A fixed seed, so each run sees the same input and a failing block can be found again.
    juce::Random random(3);
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying(true);
    for (int i = 0; i < 400; ++i)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < 512; ++n)
                block.setSample(channel, n, random.nextFloat() - 0.5f);
        AllocationCounter::start();
        rig.effect.setPositionInfo(position);
        rig.params.getParam(DspParamSet::Mode).onChange(static_cast<float>(i % 3));
        // The source changes with every block, so the crossfades are turned round long before they
        // finish.
        rig.set(NoiseParamSet::Source, static_cast<float>(i % 2 == 0 ? 5 : 9));
        // The remainders have different periods, so the controls meet in ever new combinations.
        // The values stay in range: gain -6 to 0 dB, tone -50 to 50 percent, threshold 0 to -59
        // dB, release 10 to 409 ms, mix 0 to 100 percent.
        rig.set(NoiseParamSet::Gain, static_cast<float>(i % 7) - 6.0f);
        rig.set(NoiseParamSet::Tone, static_cast<float>(i % 11) * 10.0f - 50.0f);
        rig.set(NoiseParamSet::Threshold, -static_cast<float>(i % 60));
        rig.set(NoiseParamSet::Release, static_cast<float>(10 + i));
        rig.params.getParam(DspParamSet::Mix).onChange(static_cast<float>(i % 5) * 25.0f);
        // Varying lengths, the prepared size exceeded too.
        rig.effect.process(block.getArrayOfWritePointers(), 2, 1 + (i * 37) % 512);
        ASSERT_EQ(AllocationCounter::stop(), 0u) << "block " << i;
    }
}

TEST_F(NoiseTest, ARateChangeKeepsTheLoopsPlaceInProportion)
{
    NoiseRig rig(library, 48000.0, k_whiteNoise, ConstantChoice);
    rig.setPlaying(true);
    rig.addedNoise(DspTesting::samplesOf(0.5, rig.sampleRate));
    const auto before = rig.effect.getPlayer().getSound(k_whiteNoise).getPosition();
    // The 48 kHz copy goes with this prepare, before the sound learns of the new one.
    rig.effect.prepare(96000.0, 2, NoiseRig::k_block);
    EXPECT_EQ(library.getNumCopies(k_whiteNoise, 48000.0), 0);
    const auto& sound = rig.effect.getPlayer().getSound(k_whiteNoise);
    EXPECT_EQ(sound.getLoop()->getSampleRate(), 96000.0);
    // The place is scaled by the ratio of the rates: after 0.5 s at 48 kHz, frame 24000 becomes
    // frame 48000 at 96 kHz, the same moment of the recording.
    EXPECT_EQ(sound.getPosition(), before * 2);
}

// As a new preset's state arrives: the earlier sources' loops are let go once their sounds have
// faded out, on the audio thread without allocating and freed on the worker, so the player holds
// only the loop it plays; one selected again is made again and resumes where it stopped.
TEST_F(NoiseTest, AReleaseRequestLetsTheEarlierSourcesLoopsGoOnceFadedOut)
{
    constexpr int first = 0;
    constexpr int second = k_whiteNoise;
    constexpr int third = 7;
    constexpr double rate = 48000.0;
    NoiseRig rig(library, rate, first, ConstantChoice);
    rig.setPlaying(true);
    rig.addedNoise(DspTesting::samplesOf(0.1, rate));
    rig.set(NoiseParamSet::Source, static_cast<float>(second));
    ASSERT_TRUE(rig.waitForSource());
    // Long enough for the crossfade to end, so the first sound is silent and its loop is held
    // without being heard.
    rig.addedNoise(DspTesting::samplesOf(0.1, rate));
    EXPECT_EQ(library.getNumCopies(first, rate), 1) << "kept while nobody asks to let go";

    const auto& player = rig.effect.getPlayer();
    juce::AudioBuffer<float> block(2, NoiseRig::k_block);
    block.clear();
    AllocationCounter::start();
    // The source is selected before the request, which names the source to keep. Both run within
    // the counted stretch together with a block, since a state can arrive on the audio thread.
    rig.set(NoiseParamSet::Source, static_cast<float>(third));
    rig.effect.releaseUnusedLoops(third);
    rig.effect.process(block.getArrayOfWritePointers(), 2, NoiseRig::k_block);
    EXPECT_EQ(AllocationCounter::stop(), 0u);
    // One block is too short for the 35 ms fade, and dropping the loop now would cut the sound off
    // with a click.
    EXPECT_NE(player.getSound(second).getLoop(), nullptr) << "still fading out";
    ASSERT_TRUE(rig.waitForSource());

    const auto freed = [&]
    {
        for (int tries = 0; tries < 2000; ++tries)
        {
            if (library.getNumCopies(first, rate) == 0 && library.getNumCopies(second, rate) == 0)
                return true;
            // Blocks have to keep running while the test waits: they carry the fade to its end and
            // let the loop go, and the sleep leaves the worker time to free it.
            rig.addedNoise(NoiseRig::k_block);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    ASSERT_TRUE(freed());
    EXPECT_EQ(library.getNumCopies(), 1);
    EXPECT_EQ(library.getNumCopies(third, rate), 1);
    EXPECT_EQ(player.getSound(second).getLoop(), nullptr);

    // The place belongs to the sound and not to the loop, so it can still be read after the loop
    // is gone.
    const auto frozen = player.getSound(second).getPosition();
    rig.set(NoiseParamSet::Source, static_cast<float>(second));
    ASSERT_TRUE(rig.waitForSource());
    const auto loop = library.acquire(second, rate);
    EXPECT_EQ(player.getSound(second).getLoop(), loop.get());
    EXPECT_GE(player.getSound(second).getPosition(), frozen);
    // Up to one block of leeway, as the sound may already have moved on when the wait ends.
    EXPECT_LE(player.getSound(second).getPosition(), frozen + NoiseRig::k_block) << "resumes where it stopped";
}

// A loop asked for, then left for another source before it arrived, goes once it arrives, though
// the effect no longer runs (switched off, it still hears the host's position every block).
TEST_F(NoiseTest, ALoopThatArrivesForASourceLeftMeanwhileGoesThoughTheEffectIsOff)
{
    constexpr double rate = 48000.0;
    constexpr int left = 7;
    constexpr int selected = 9;
    NoiseRig rig(library, rate, 0, ConstantChoice);
    library.acquire(selected, rate);
    // Read before the switches, so that a later rise shows that a loop was made after them.
    const int conversions = library.getNumConversions();
    rig.set(NoiseParamSet::Source, static_cast<float>(left));
    rig.set(NoiseParamSet::Source, static_cast<float>(selected));
    rig.effect.releaseUnusedLoops(selected);
    bool gone = false;
    for (int tries = 0; tries < 4000 && !gone; ++tries)
    {
        // Only the host's position is passed on and no block is processed, so letting go must not
        // depend on process being called.
        rig.setPlaying(true);
        // Both conditions are needed: before the worker has made the loop there is no copy of it
        // either, and the count alone would look like success at once.
        gone = library.getNumConversions() > conversions && library.getNumCopies(left, rate) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(gone) << "made, then let go";
}

// A state's source may reach the player a block or two after the request: the request waits for
// it, then lets the source before it go as well.
TEST_F(NoiseTest, AReleaseRequestWaitsForTheStatesSourceToArrive)
{
    constexpr double rate = 48000.0;
    constexpr int first = 0;
    constexpr int second = k_whiteNoise;
    NoiseRig rig(library, rate, first, ConstantChoice);
    // Held for the whole test, so the second loop is ready when it is selected and the only thing
    // waited for below is the release of the first.
    const auto held = library.acquire(second, rate);
    rig.setPlaying(true);
    rig.addedNoise(DspTesting::samplesOf(0.1, rate));
    // The request comes before the source it names. It must neither be dropped nor act on the loop
    // that is still selected and playing.
    rig.effect.releaseUnusedLoops(second);
    rig.addedNoise(DspTesting::samplesOf(0.1, rate));
    EXPECT_EQ(library.getNumCopies(first, rate), 1) << "still the source selected";

    rig.set(NoiseParamSet::Source, static_cast<float>(second));
    ASSERT_TRUE(rig.waitForSource());
    bool gone = false;
    for (int tries = 0; tries < 2000 && !gone; ++tries)
    {
        // The first loop is only due to go after its fade, so the test has to go on processing
        // blocks until then.
        rig.addedNoise(NoiseRig::k_block);
        gone = library.getNumCopies(first, rate) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(gone);
}

// A state restored with the layer switched off, as its last fade runs: the player then no longer
// runs, so the fade of the source the state left would stand still and its loop stay held. Once
// the layer is silent that fade ends at once, without allocating, and the loop goes; switched on
// later, the layer plays the state's source alone.
TEST_F(NoiseTest, ARestoredStateWithTheLayerOffLetsTheFadingSourcesLoopGo)
{
    constexpr double rate = 48000.0;
    constexpr int left = 0;
    constexpr int selected = k_whiteNoise;
    NoiseRig rig(library, rate, left, ConstantChoice);
    // The insert's fade is shorter than a sound's, as in the processor.
    rig.effect.setRampTime(0.01);
    rig.setPlaying(true);
    ASSERT_TRUE(rig.waitForSource());
    rig.addedNoise(DspTesting::samplesOf(0.1, rate));

    const auto& player = rig.effect.getPlayer();
    rig.set(NoiseParamSet::Source, static_cast<float>(selected));
    rig.effect.releaseUnusedLoops(selected);
    rig.effect.setEnabled(false);
    // Called while the layer itself is still fading out, so it must leave the sound's fade alone;
    // ending it here would be heard.
    rig.effect.settleReleasedFades();
    EXPECT_FALSE(player.getSound(left).isSilent()) << "heard while the layer fades out: its fade runs";
    // 20 ms lies between the two fades: the layer's 10 ms are over and it is silent, while the
    // sound's 35 ms are not, so that fade is caught half done.
    rig.addedNoise(DspTesting::samplesOf(0.02, rate));
    ASSERT_TRUE(rig.effect.isSilent());
    // Further blocks do not help: a silent layer does not run its player, so the fade stays where
    // it is and keeps its loop.
    for (int i = 0; i < 20; ++i)
    {
        rig.setPlaying(true);
        rig.addedNoise(NoiseRig::k_block);
    }
    EXPECT_FALSE(player.getSound(left).isSilent());
    EXPECT_EQ(library.getNumCopies(left, rate), 1) << "a fade no block carries on";

    // The same call as before, now with the layer silent. It has to end the fade and let the loop
    // go at once, and it is counted because it belongs to the audio thread.
    AllocationCounter::start();
    rig.effect.settleReleasedFades();
    EXPECT_EQ(AllocationCounter::stop(), 0u);
    EXPECT_TRUE(player.getSound(left).isSilent());
    EXPECT_EQ(player.getSound(left).getLoop(), nullptr);
    bool gone = false;
    for (int tries = 0; tries < 2000 && !gone; ++tries)
    {
        // The sequence of a host's block with the layer off: position, settling, processing. The
        // loop was let go above, and what is awaited is the library's copy being freed.
        rig.setPlaying(true);
        rig.effect.settleReleasedFades();
        rig.addedNoise(NoiseRig::k_block);
        gone = library.getNumCopies(left, rate) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(gone);

    rig.effect.setEnabled(true);
    ASSERT_TRUE(rig.waitForSource());
    rig.addedNoise(DspTesting::samplesOf(0.1, rate));
    // Had the fade only been paused, switching on would play its remainder. The source the state
    // left must stay silent with no loop, so the library holds the selected source's copy alone.
    EXPECT_TRUE(player.getSound(left).isSilent()) << "the fade left over does not play";
    EXPECT_EQ(player.getSound(left).getLoop(), nullptr);
    EXPECT_EQ(library.getNumCopies(), 1);
}
