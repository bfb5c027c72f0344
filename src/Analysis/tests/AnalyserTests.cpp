// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/Analysers.h"
#include "Analysis/Mixer.h"

#include "AnalysisTestSignals.h"
#include "Core/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

namespace
{
using namespace ondrel;

TEST(AnalysisMathTest, SizesOfTheFft)
{
    // Index 0 stands for 256 points, so an overlap of 0.875 leaves a hop of 256 * 0.125 = 32.
    EXPECT_EQ(getHopSize(0, 0.875f), 32);
    EXPECT_EQ(getHopSize(1, 0.5f), 256);
    // 256 * 0.0001 is less than one sample, and an overlap above 1 would give a negative hop; both
    // come out as 0.
    EXPECT_EQ(getHopSize(0, 0.9999f), 0);
    EXPECT_EQ(getHopSize(0, 1.5f), 0);
    // The cycle is given in samples: 48000 / 32 = 1500 hops.
    EXPECT_EQ(getStepsPerCycle(48000.0f, 0, 0.875f), 1500);
    EXPECT_EQ(getNumBins(0), 129);
    // Half the points plus one: index 5 is 8192 points, so 4096 + 1.
    EXPECT_EQ(getNumBins(5), 4097);
    EXPECT_TRUE(nearlyEqual(1.0f, 1.0f + 1e-8f));
    EXPECT_FALSE(nearlyEqual(0.0f, 1e-6f));
}

TEST(AnalysisMathTest, FastFunctionsFollowTheLibrarysOwn)
{
    // Stays just inside -pi to pi, where atan2 of the sine and cosine gives back the angle itself;
    // beyond that it would wrap and the comparison would fail.
    for (float angle = -3.1f; angle <= 3.1f; angle += 0.05f)
    {
        EXPECT_NEAR(fastAtan2(std::sin(angle), std::cos(angle)), angle, 0.011f) << angle;
        EXPECT_NEAR(fastCos(angle * 2.0f), std::cos(angle * 2.0f), 0.0015f) << angle;
    }
}

TEST(BallisticsTest, TimesOfZeroFollowAtOnce)
{
    Ballistics follower(48000.0f, 0.0f, 0.0f);
    for (const float x : {0.3f, -1.0f, 5.0f, 0.0f})
        EXPECT_EQ(follower.process(x), x);
    // A NaN comes out as 0 and not as NaN.
    EXPECT_EQ(follower.process(std::nanf("")), 0.0f);
}

TEST(BallisticsTest, AttackCoversAStepInItsTime)
{
    // An attack of 1 ms is 48 samples at 48 kHz, and the time is measured to 99 % of the step: 47
    // samples stay below 0.99 and the 48th reaches it. The release plays no part, as the input
    // does not fall.
    Ballistics follower(48000.0f, 1.0f, 1000.0f);
    float out = 0.0f;
    for (int i = 0; i < 47; ++i)
        out = follower.process(1.0f);
    EXPECT_LT(out, 0.99f);
    out = follower.process(1.0f);
    EXPECT_NEAR(out, 0.99f, 0.001f);
}

TEST(LevelAnalyserTest, ConstantInputAndTheLookBack)
{
    LevelAnalyser analyser(128, 48000.0f);
    // With all four times at zero the followers add no lag, so the peaks below can be compared
    // exactly.
    analyser.setPeakAttack(0.0f);
    analyser.setPeakRelease(0.0f);
    analyser.setRmsAttack(0.0f);
    analyser.setRmsRelease(0.0f);
    Metering metering;
    const auto dc = AnalysisTesting::constant(32, 0.5f);
    // A last argument of -1 gives the level of the chunk just passed in, while 0 looks back.
    analyser.process(metering, dc, -1.0f);
    EXPECT_EQ(metering.getLatest()[0].peak, 0.5f);
    // The first cycle looks back at nothing.
    analyser.process(metering, dc, 0.0f);
    EXPECT_EQ(metering.getLatest()[0].peak, 0.0f);
    analyser.process(metering, dc, 0.0f);
    // The fourth chunk brings the total to 4 * 32 = 128 samples, the length given to the
    // constructor, and the look back now finds the constant.
    analyser.process(metering, dc, 0.0f);
    EXPECT_EQ(metering.getLatest()[0].peak, 0.5f);
    analyser.process(metering, dc, -1.0f);
    EXPECT_NEAR(metering.getLatest()[0].rms, 0.5f, 0.005f);
}

TEST(PhaseAnalyserTest, SamplesBeyondFullScaleAreClamped)
{
    PhaseAnalyser analyser(48000.0f);
    PhaseCorrelation model(48000.0f);
    const auto loud = AnalysisTesting::constant(32, 2.0f);
    const auto quiet = AnalysisTesting::constant(32, -3.0f);
    analyser.process(model, loud, quiet);
    const auto latest = model.getLatest();
    EXPECT_EQ(latest[0].left, 1.0f);
    EXPECT_EQ(latest[0].right, -1.0f);
    const auto before = model.getStepsWritten();
    // Channels of unequal length, 32 against 31, are refused as a whole: no step is written.
    analyser.process(model, loud, std::span(quiet).first(31));
    EXPECT_EQ(model.getStepsWritten(), before);
}

// An analyser of 256 points with an overlap of 0.875, and the two models it writes to. The models
// take their 129 bins and their steps per cycle from the same size and overlap, so a change to one
// has to be made to the others. The spectrogram is two cycles long, 2 * 1500 = 3000 steps by
// default.
struct FftRig
{
    explicit FftRig(Window window, float cycle = 48000.0f)
        : fft(cycle, 48000.0f, 0, window, 0.875f),
          spectrogram(2 * static_cast<std::uint64_t>(getStepsPerCycle(cycle, 0, 0.875f)), 129, 93.75f, 24000.0f,
                      getStepsPerCycle(cycle, 0, 0.875f)),
          spectrum(129, 93.75f, 24000.0f)
    {
    }

    // Passes whole chunks of 32, the same samples in all three spans, and returns the sum of what
    // the analyser reports as consumed. A remainder shorter than 32 is left out.
    int feed(std::span<const float> samples)
    {
        int consumed = 0;
        for (std::size_t start = 0; start + 32 <= samples.size(); start += 32)
        {
            const auto chunk = samples.subspan(start, 32);
            const std::array<std::span<const float>, 3> spans{chunk, chunk, chunk};
            consumed += fft.process(spectrogram, spectrum, spans, SpectrumSettings{});
        }
        return consumed;
    }

    FftAnalyser fft;
    Spectrogram spectrogram;
    Spectrum spectrum;
};

TEST(FftAnalyserTest, TheFirstChunkGivesNoColumnTheSecondTwo)
{
    FftRig rig(Window::Hann);
    const auto silence = AnalysisTesting::constant(32, 0.0f);
    EXPECT_EQ(rig.feed(silence), 0);
    EXPECT_EQ(rig.spectrogram.getStepsWritten(), 0u);
    // Both chunks are used up here: two columns at a hop of 32 make 64 samples.
    EXPECT_EQ(rig.feed(silence), 64);
    EXPECT_EQ(rig.spectrogram.getStepsWritten(), 2u);
}

TEST(FftAnalyserTest, SpectrumLevelHoldsTheLoudestColumn)
{
    FftRig rig(Window::Hann);
    // Bins are 48000 / 256 = 187.5 Hz apart, so 1875 Hz falls exactly on bin 10 and a full-scale
    // sine reads close to 1 there.
    rig.feed(AnalysisTesting::sine(1024, 1875.0, 48000.0));
    const float burst = rig.spectrum.getLatest()[10].level;
    EXPECT_NEAR(burst, 1.0f, 0.01f);
    // 4096 zeros are 16 times the transform's length, so the last columns see nothing of the sine.
    // Level and hold must still equal the burst exactly, while the gate and the newest spectrogram
    // column drop to 0.
    rig.feed(AnalysisTesting::constant(4096, 0.0f));
    EXPECT_EQ(rig.spectrum.getLatest()[10].level, burst);
    EXPECT_EQ(rig.spectrum.getLatest()[10].hold, burst);
    EXPECT_EQ(rig.spectrum.getLatest()[10].gate, 0.0f);
    EXPECT_EQ(rig.spectrogram.getLatest()[10], 0.0f);
}

TEST(FftAnalyserTest, ACycleThatWholeHopsDoNotFillIsSkippedAtTheWrap)
{
    // 1000 samples a cycle: 31 hops of 32 and 8 left, skipped each time the spectrogram wraps.
    FftRig rig(Window::None, 1000.0f);
    const int consumed = rig.feed(AnalysisTesting::constant(3200, 0.25f));
    EXPECT_EQ(rig.spectrogram.getStepsPerCycle(), 31);
    // The spectrogram is 2 * 31 = 62 columns long and 3200 samples hold at most 100 hops, so it
    // wraps once. Hops add multiples of 32, which leaves the single skip of 8 as the remainder.
    EXPECT_EQ(consumed % 32, 8);
}

TEST(WaveformAnalyserTest, ColourFollowsTheSlope)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        float colour;
    };
    // For the ramps the colour just picks the branch below, which checks the sign alone. Silence
    // has an exact value, 1 / (e^2 + 1) or about 0.119, which lies between the two thresholds and
    // is compared as a number. A ramp as long as its period has no jump back inside it.
    const Case cases[] = {
        {"silence", AnalysisTesting::constant(256, 0.0f), 1.0f / (std::exp(2.0f) + 1.0f)},
        {"rising", AnalysisTesting::ramp(256, 256, true), 1.0f},
        {"falling", AnalysisTesting::ramp(256, 256, false), -1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WaveformAnalyser analyser(48000.0f, 0, 0.875f);
        Waveform model(1024, 4);
        analyser.process(model, c.samples, 256);
        const auto bins = model.read();
        // 256 samples give 64 steps, 4 samples to a step.
        ASSERT_EQ(model.getStepsWritten(), 64u);
        const auto latest = model.getLatest();
        ASSERT_EQ(latest.size(), 1u);
        const WaveformBin last = latest.front();
        if (c.colour > 0.5f)
            EXPECT_GT(last.colour, 0.0f);
        else if (c.colour < -0.5f)
            EXPECT_LT(last.colour, 0.0f);
        else
            EXPECT_NEAR(last.colour, c.colour, 1e-4f);
        EXPECT_LE(last.min, last.max);
    }
}

TEST(MixerTest, Modes)
{
    struct Case
    {
        MixMode mode;
        bool folds;
        float expected;
    };
    // With 0.5 on the left and 0.25 on the right, Mid and Mono give (0.5 + 0.25) / 2 = 0.375 and
    // Side gives (0.5 - 0.25) / 2 = 0.125. The casts to 5 and -1 are values the mixer has to
    // refuse; their expected level is not read.
    const Case cases[] = {{MixMode::Mid, true, 0.375f},           {MixMode::Left, true, 0.5f},
                          {MixMode::Right, true, 0.25f},          {MixMode::Mono, true, 0.375f},
                          {MixMode::Side, true, 0.125f},          {static_cast<MixMode>(5), false, 0.0f},
                          {static_cast<MixMode>(-1), false, 0.0f}};
    const std::array<float, 2> left{0.5f, 0.5f};
    const std::array<float, 2> right{0.25f, 0.25f};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Mixer mixer(c.mode);
        EXPECT_EQ(mixer.mix(left, right), c.folds);
        if (c.folds)
        {
            ASSERT_EQ(mixer.getOutput().size(), 2u);
            EXPECT_FLOAT_EQ(mixer.getOutput()[1], c.expected);
        }
        // Inputs of unequal length are refused whatever the mode.
        EXPECT_FALSE(mixer.mix(left, std::span(right).first(1)));
    }
}

TEST(SampleRingTest, AskingForMoreThanItHoldsGivesWhatItHoldsAndWarns)
{
    std::ostringstream log;
    std::ostream* const previous = Velmo::Core::logStream;
    // The stream is a local of this test, so the pointer has to be put back before the test ends.
    Velmo::Core::logStream = &log;
    SampleRing ring(8);
    const std::array<float, 5> samples{1, 2, 3, 4, 5};
    ring.write(samples);
    ring.skip(2);
    // 3, 4 and 5 are still held, so these five fill the ring to exactly 8 and wrap round the end
    // of the storage. The read then gives 3, 4, 5, 1, 2, 3, 4, 5.
    ring.write(samples);
    std::array<float, 10> out{};
    EXPECT_EQ(ring.read(out), 8u);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[7], 5.0f);
    EXPECT_EQ(ring.skip(1), 0u);
    Velmo::Core::logStream = previous;
    EXPECT_NE(log.str().find("SampleRing"), std::string::npos);
}

// A ring that starts small and grows as it fills gives every read, peek and skip, every count and
// every warning of one that holds its whole capacity from the start, over and past its capacity.
TEST(SampleRingTest, GrowingAsItFillsGivesWhatAFullRingGives)
{
    std::ostringstream growingLog;
    std::ostringstream fullLog;
    std::ostream* const previous = Velmo::Core::logStream;
    constexpr std::size_t capacity = 1000;
    SampleRing growing(capacity, 3);
    SampleRing full(capacity);
    // The fixed seed makes the sequence of operations repeat from run to run.
    std::mt19937 random(11);
    // Three of the six operations add samples and two remove them, so the rings tend to fill up
    // and run into their capacity.
    std::uniform_int_distribution<int> operation(0, 5);
    std::uniform_int_distribution<std::size_t> length(0, 300);
    float next = 1.0f;
    for (int step = 0; step < 4000; ++step)
    {
        const int op = operation(random);
        const std::size_t count = length(random);
        std::vector<float> in(count);
        // Counting up gives distinct samples, so one that is lost or out of order shows. At most
        // 4000 * 300 = 1200000 values are drawn, which a float still counts exactly.
        for (float& value : in)
            value = next++;
        // Written samples are 0 or above, so -1 marks the places a short read leaves alone, and
        // the comparison covers those too.
        std::vector<float> outGrowing(count, -1.0f);
        std::vector<float> outFull(count, -1.0f);
        std::size_t a = 0;
        std::size_t b = 0;
        Velmo::Core::logStream = &growingLog;
        if (op <= 1)
            a = growing.write(in);
        else if (op == 2)
            a = growing.writeZeros(count);
        else if (op == 3)
            a = growing.read(outGrowing);
        else if (op == 4)
            a = growing.peek(outGrowing);
        else
            a = growing.skip(count);
        Velmo::Core::logStream = &fullLog;
        if (op <= 1)
            b = full.write(in);
        else if (op == 2)
            b = full.writeZeros(count);
        else if (op == 3)
            b = full.read(outFull);
        else if (op == 4)
            b = full.peek(outFull);
        else
            b = full.skip(count);
        // Restored before the assertions, since a failing ASSERT returns from the test at once and
        // would leave the pointer on a stream that is gone.
        Velmo::Core::logStream = previous;
        ASSERT_EQ(a, b) << "step " << step;
        ASSERT_EQ(outGrowing, outFull) << "step " << step;
        ASSERT_EQ(growing.getReadSpace(), full.getReadSpace()) << "step " << step;
        ASSERT_EQ(growing.getWriteSpace(), full.getWriteSpace()) << "step " << step;
        ASSERT_EQ(growing.getCapacity(), capacity);
        ASSERT_LE(growing.getRoom(), capacity);
        // A reset empties the rings but keeps the room gained, so later stretches start from an
        // empty ring with larger storage.
        if (step % 500 == 0)
            growing.reset(), full.reset();
    }
    EXPECT_EQ(growingLog.str(), fullLog.str());
    // Shows that the run did go past the capacity; without that, equal logs would prove little.
    EXPECT_NE(fullLog.str().find("cannot write"), std::string::npos);
}

// Fed a chunk at a time, the analysers' input rings hold a few frames of the transform's size,
// not the thousand frames they could take.
TEST(SampleRingTest, TheAnalysersRingsTakeOnlyWhatTheyHold)
{
    SampleRing ring(1000 * 256, 4 * 256);
    const std::vector<float> chunk(32, 0.5f);
    std::vector<float> hop(32);
    for (int i = 0; i < 10000; ++i)
    {
        ring.write(chunk);
        // The ring swings between 256 and 288 samples once it has filled, well under its 1024, so
        // it does not grow. The 320000 samples written in all exceed the capacity of 256000, so
        // the room depends on what is held and not on what has passed through.
        if (ring.getReadSpace() >= 256 + 32)
            ring.read(hop);
    }
    EXPECT_EQ(ring.getRoom(), 4u * 256u);
    EXPECT_EQ(ring.getCapacity(), 1000u * 256u);
}
} // namespace
