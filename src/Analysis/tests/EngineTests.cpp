// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/KProcessor.h"

#include "AllocationCounter.h"
#include "AnalysisTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

namespace
{
using namespace ondrel;
using AnalysisTesting::feed;
using AnalysisTesting::prepareEngine;
using Id = ProcessorParameters::Id;

// These tests drive a KProcessor directly on the calling thread, with no host or worker in
// between. A test sets parameters, has prepareEngine build the models, feeds samples in chunks and
// then reads the models back. The known-signal tests go through measure, which copies the results
// of a fresh engine into a Measured for the checks. The others pin down the engine's rules: which
// values it refuses, which changes force a rebuild, what happens without a build, and that
// processing does not allocate. Models are fetched after the build, since before it there are
// none.
constexpr float k_rate = 48000.0f;

struct Measured
{
    MeteringValue level;
    // The newest value only, enough for signals whose correlation is steady.
    float correlation = 0.0f;
    // Mean over everything the phase model holds. Independent noise is judged by this one, because
    // a single value can stray far from zero.
    float meanCorrelation = 0.0f;
    std::vector<SpectrumValue> spectrum;
    // Oldest first, so back() is the newest bin.
    std::vector<WaveformBin> waveform;
};

// Feeds two tenths of a second (two cycles at a cycle factor of 0.1) and takes what the models hold.
Measured measure(const std::vector<float>& left, const std::vector<float>& right, Window window = Window::Blackman)
{
    KProcessor engine;
    // Set ahead of prepareEngine because a change of cycle factor after a build would discard that
    // build.
    engine.setParameter(Id::FirstCycleFactorId, 0.1f);
    prepareEngine(engine, k_rate, FtSize::Points256, window);
    feed(engine, left, right);
    Measured measured;
    measured.level = engine.getMetering()->getLatest()[0];
    const auto phase = engine.getPhaseCorrelation()->read();
    measured.correlation = engine.getPhaseCorrelation()->getLatest()[0].correlation;
    // Each term is divided by the count before it is added, so the sum is already the mean.
    for (const auto& value : phase.values)
        measured.meanCorrelation += value.correlation / static_cast<float>(phase.values.size());
    measured.spectrum = engine.getSpectrum()->getLatest();
    // The newest 1000 bins, oldest first.
    const auto waveform = engine.getWaveform();
    const std::uint64_t length = waveform->getLength();
    // Adding the length first keeps the unsigned subtraction below from wrapping. With a length of
    // 2400 and a write index of 200, k = 1000 gives (2600 - 1000) % 2400 = 1600, the slot 1000
    // steps back around the ring.
    const std::uint64_t newest = waveform->getWriteIndex() + length;
    for (std::uint64_t k = 1000; k > 0; --k)
        measured.waveform.push_back(waveform->getStep((newest - k) % length)[0]);
    return measured;
}

// 0.2 s at 48000 Hz, which is 300 whole chunks of 32, so no samples are left over at the end.
constexpr std::size_t k_length = 9600;

std::size_t loudestBin(const std::vector<SpectrumValue>& spectrum)
{
    // max_element returns the first of equal maxima, so a tie goes to the lower bin, and an
    // all-zero or empty spectrum gives 0.
    return static_cast<std::size_t>(std::max_element(spectrum.begin(), spectrum.end(),
                                                     [](const SpectrumValue& a, const SpectrumValue& b)
                                                     { return a.level < b.level; }) -
                                    spectrum.begin());
}

// The share of the newest waveform bins whose colour has the given sign.
float shareOfSign(const std::vector<WaveformBin>& bins, float sign)
{
    // Limits the count to what is there, so the start index size - count cannot wrap below zero.
    const std::size_t count = std::min<std::size_t>(bins.size(), 1000);
    // A bin matches when colour times sign is above zero: -0.3 with sign -1 gives 0.3 and counts.
    // A colour of exactly zero counts for neither sign.
    std::size_t matching = 0;
    for (std::size_t i = bins.size() - count; i < bins.size(); ++i)
        matching += bins[i].colour * sign > 0.0f ? 1u : 0u;
    return static_cast<float>(matching) / static_cast<float>(count);
}

// One row of the table below: the two channels to feed, the window to build with, and the
// expectations to run on the result. Both channels of a row have the same length.
struct KnownSignal
{
    const char* name;
    std::vector<float> left;
    std::vector<float> right;
    Window window;
    std::function<void(const Measured&)> check;
};

TEST(EngineKnownSignalsTest, MeasuresWhatTheSignalsAre)
{
    using namespace AnalysisTesting;
    // Bins are 48000 / 256 = 187.5 Hz apart, so 1875 Hz is exactly bin 10. Ten whole periods fit
    // into the 256 points, so even without a window the tone does not leak into its neighbours.
    const auto tone = sine(k_length, 1875.0, k_rate);
    // Shared by the three window rows. Expecting a level of 1 from each of them means the spectrum
    // has to make up for the gain a window takes away.
    const auto spectrumPeaksInBin10 = [](const Measured& m)
    {
        EXPECT_EQ(loudestBin(m.spectrum), 10u);
        EXPECT_NEAR(m.spectrum[10].level, 1.0f, 0.01f);
    };
    const KnownSignal signals[] = {
        {"silence", constant(k_length, 0.0f), constant(k_length, 0.0f), Window::Blackman,
         [](const Measured& m)
         {
             // Exact comparisons are right here, since every sample fed is exactly zero.
             EXPECT_EQ(m.level.peak, 0.0f);
             EXPECT_EQ(m.level.rms, 0.0f);
             EXPECT_NEAR(m.correlation, 0.0f, 0.01f);
             for (const auto& value : m.spectrum)
                 EXPECT_EQ(value.level, 0.0f);
             // Silence has a small positive colour, not zero, so shareOfSign would count silent
             // bins as positive.
             EXPECT_NEAR(m.waveform.back().colour, 0.1192f, 1e-4f);
         }},
        {"DC 0.5", constant(k_length, 0.5f), constant(k_length, 0.5f), Window::Blackman,
         [](const Measured& m)
         {
             // 0.5 is exact in binary and a peak is one of the samples, so it must match exactly.
             // The rms is calculated and gets one percent of room.
             EXPECT_EQ(m.level.peak, 0.5f);
             EXPECT_NEAR(m.level.rms, 0.5f, 0.005f);
         }},
        {"sine on bin 10, no window", tone, tone, Window::None, spectrumPeaksInBin10},
        {"sine on bin 10, Hann", tone, tone, Window::Hann, spectrumPeaksInBin10},
        {"sine on bin 10, Blackman", tone, tone, Window::Blackman, spectrumPeaksInBin10},
        {"identical channels", tone, tone, Window::Blackman,
         [](const Measured& m) { EXPECT_NEAR(m.correlation, 1.0f, 0.01f); }},
        {"phase-inverted channels", tone, negated(tone), Window::Blackman,
         [](const Measured& m) { EXPECT_NEAR(m.correlation, -1.0f, 0.01f); }},
        {"one silent channel", tone, constant(k_length, 0.0f), Window::Blackman,
         [](const Measured& m) { EXPECT_NEAR(m.correlation, 0.0f, 0.01f); }},
        {"independent noise", noise(k_length, 1), noise(k_length, 2), Window::Blackman,
         [](const Measured& m) { EXPECT_NEAR(m.meanCorrelation, 0.0f, 0.1f); }},
        {"rising ramps", ramp(k_length, 64, true), ramp(k_length, 64, true), Window::Blackman,
         [](const Measured& m) { EXPECT_GT(shareOfSign(m.waveform, 1.0f), 0.9f); }},
        {"falling ramps", ramp(k_length, 64, false), ramp(k_length, 64, false), Window::Blackman,
         [](const Measured& m) { EXPECT_GT(shareOfSign(m.waveform, -1.0f), 0.9f); }},
    };
    for (const auto& signal : signals)
    {
        SCOPED_TRACE(signal.name);
        // measure builds a new engine for each row, so nothing carries over from one signal to the
        // next.
        signal.check(measure(signal.left, signal.right, signal.window));
    }
}

TEST(EngineKnownSignalsTest, MeteringHoldsTheLevelOfOneCycleEarlier)
{
    KProcessor engine;
    // A cycle is 48000 samples at factor 1, so 0.01 makes it 480 samples, or 15 chunks.
    engine.setParameter(Id::FirstCycleFactorId, 0.01f);
    prepareEngine(engine, k_rate);
    // 480 samples a cycle: 448 samples of DC, then silence.
    const auto dc = AnalysisTesting::constant(448, 0.5f);
    const auto silence = AnalysisTesting::constant(448, 0.0f);
    // A view into silence, which therefore has to outlive it.
    const std::span<const float> oneChunk = std::span(silence).first(32);
    feed(engine, dc, dc);
    // 448 samples are 14 chunks, one short of a cycle, so the DC is not visible yet.
    EXPECT_EQ(engine.getMetering()->getLatest()[0].peak, 0.0f);
    feed(engine, oneChunk, oneChunk);
    // The 15th chunk completes the cycle. It is silent itself, yet the reading becomes the 0.5
    // peak of the cycle just finished.
    EXPECT_EQ(engine.getMetering()->getLatest()[0].peak, 0.5f);
    feed(engine, silence, silence);
    // By 928 samples the DC is gone from the reading.
    EXPECT_EQ(engine.getMetering()->getLatest()[0].peak, 0.0f);
}

TEST(EngineTest, GeometryOfTheFrontEndsSettings)
{
    KProcessor engine;
    prepareEngine(engine, k_rate);
    float cycle = 0.0f;
    // Calling prepare again on an engine that is already built succeeds, builds nothing new and
    // still reports the cycle length in samples.
    EXPECT_TRUE(engine.prepare(cycle));
    EXPECT_EQ(cycle, 48000.0f);
    EXPECT_EQ(engine.getFftSize(), 256);
    EXPECT_EQ(engine.getHopSize(), 32);
    // One step per hop: 48000 / 32 = 1500 in a cycle, and the length below covers two cycles.
    EXPECT_EQ(engine.getSpectrogram()->getStepsPerCycle(), 1500);
    EXPECT_EQ(engine.getSpectrogram()->getLength(), 3000u);
    // A real transform of 256 points has 256 / 2 + 1 = 129 distinct bins.
    EXPECT_EQ(engine.getSpectrogram()->getWidth(), 129u);
    EXPECT_EQ(engine.getSpectrum()->getWidth(), 129u);
    // Half a bin width: 187.5 / 2.
    EXPECT_EQ(engine.getSpectrum()->getLowestFrequency(), 93.75f);
    EXPECT_EQ(engine.getWaveform()->getLength(), 24000u);
    // 50 ms at one value per sample: 0.05 * 48000.
    EXPECT_EQ(engine.getPhaseCorrelation()->getLength(), 2400u);
    // An index without a model yields a null pointer. The calls without an argument used elsewhere
    // do find a model, so the default metering index is not 0.
    EXPECT_EQ(engine.getMetering(0), nullptr);
    EXPECT_EQ(engine.getWaveform(1), nullptr);
}

TEST(EngineTest, SizeIndexIsLimitedTo512Points)
{
    KProcessor engine;
    prepareEngine(engine, k_rate, FtSize::Points8192);
    // The larger size is not refused but brought down to 512, and the spectrum width follows: 512
    // / 2 + 1 = 257.
    EXPECT_EQ(engine.getFftSize(), 512);
    EXPECT_EQ(engine.getSpectrum()->getWidth(), 257u);
    // The same engine is prepared again to show that the limit does not stick and that the models
    // shrink with the size.
    prepareEngine(engine, k_rate, FtSize::Points256);
    EXPECT_EQ(engine.getFftSize(), 256);
    EXPECT_EQ(engine.getSpectrum()->getWidth(), 129u);
}

TEST(EngineTest, BeforeTheSampleRateChunksAreIgnored)
{
    KProcessor engine;
    float cycle = 0.0f;
    // True here does not mean that anything was built. Without a sample rate there is nothing to
    // build, so callers have to ask isPrepared before they rely on the models.
    EXPECT_TRUE(engine.prepare(cycle));
    EXPECT_FALSE(engine.isPrepared());
    const auto chunk = AnalysisTesting::constant(32, 0.5f);
    engine.process(chunk, chunk, 2);
    EXPECT_EQ(engine.getMetering(), nullptr);
}

TEST(EngineTest, RejectedValuesChangeNothing)
{
    struct Case
    {
        const char* name;
        // A plain int, so that ids outside the enumeration, such as 13 and -1, can be tried.
        int id;
        // The held type counts as much as the number: an int 1 is refused as a size although the
        // size index 1 would be in range.
        ProcessorParameters::Value value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"size index 6", Id::FftSizeId, static_cast<FtSize>(6)},
        {"negative size index", Id::FftSizeId, static_cast<FtSize>(-1)},
        {"size as an int", Id::FftSizeId, 1},
        {"window 3", Id::WindowId, static_cast<Window>(3)},
        {"mix mode 5", Id::MixModeId, static_cast<MixMode>(5)},
        {"overlap 0", Id::OverlapId, 0.0f},
        {"overlap 1", Id::OverlapId, 1.0f},
        {"overlap NaN", Id::OverlapId, nan},
        {"tempo 0", Id::TempoId, 0.0f},
        {"negative tempo", Id::TempoId, -120.0f},
        {"infinite tempo", Id::TempoId, inf},
        {"tempo as an int", Id::TempoId, 120},
        {"numerator 0", Id::NumeratorId, 0},
        {"numerator as a float", Id::NumeratorId, 3.0f},
        {"cycle factor NaN", Id::FirstCycleFactorId, nan},
        {"infinite sample rate", Id::SampleRateId, inf},
        {"flag as an int", 8, 1},
        {"id 13", 13, 1.0f},
        {"id -1", -1, 1.0f},
        {"empty value", Id::TempoId, std::monostate{}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KProcessor engine;
        prepareEngine(engine, k_rate);
        // A copy, so that it still shows the old values if the engine's own parameters change.
        const ProcessorParameters before = engine.getParameters();
        EXPECT_FALSE(engine.setParameter(c.id, c.value));
        // A refused value must also leave the existing build in use.
        EXPECT_TRUE(engine.isPrepared());
        // Ids outside the range have no stored value to compare.
        if (c.id >= 0 && c.id < ProcessorParameters::k_count)
        {
            EXPECT_EQ(engine.getParameters().getValue(c.id), before.getValue(c.id));
        }
    }
}

TEST(EngineTest, WhichChangesRebuild)
{
    struct Case
    {
        const char* name;
        int id;
        ProcessorParameters::Value value;
        // What setParameter returns. Setting the value already held counts as no change and gives
        // false.
        bool accepted;
        // Whether the change makes the current build invalid. Tempo, numerator, mix mode and flags
        // are accepted without that.
        bool rebuilds;
    };
    const Case cases[] = {
        {"tempo unchanged", Id::TempoId, 120.0f, false, false},
        {"tempo changed", Id::TempoId, 121.0f, true, false},
        {"numerator changed", Id::NumeratorId, 3, true, false},
        {"overlap 0.5", Id::OverlapId, 0.5f, true, true},
        {"Hann window", Id::WindowId, Window::Hann, true, true},
        {"sample rate", Id::SampleRateId, 44100.0f, true, true},
        {"cycle factor", Id::SecondCycleFactorId, 2.0f, true, true},
        {"mix mode", Id::MixModeId, MixMode::Side, true, false},
        {"flag", 9, true, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KProcessor engine;
        prepareEngine(engine, k_rate);
        EXPECT_EQ(engine.setParameter(c.id, c.value), c.accepted);
        // setParameter only marks the build as out of date. The rebuild itself waits for the next
        // prepare.
        EXPECT_EQ(engine.isPrepared(), !c.rebuilds);
        float cycle = 0.0f;
        EXPECT_TRUE(engine.prepare(cycle));
        // prepareEngine accounts for the first build.
        EXPECT_EQ(engine.getBuildCount(), c.rebuilds ? 2 : 1);
    }
}

TEST(EngineTest, BuildsWithASizeOfZeroAreRefusedWithoutHanging)
{
    struct Case
    {
        const char* name;
        int id;
        float value;
    };
    // A first factor of 0.0001 makes a cycle of 4.8 samples, less than one hop of 32, so it would
    // hold no steps. An overlap of 0.9999 leaves about 0.03 of a sample between transforms of 256
    // points. The last two rows go the other way, to sizes far too large.
    const Case cases[] = {
        {"tiny first cycle factor", Id::FirstCycleFactorId, 0.0001f},
        {"tiny second cycle factor", Id::SecondCycleFactorId, 0.0001f},
        {"overlap 0.9999", Id::OverlapId, 0.9999f},
        {"sample rate 10 Hz", Id::SampleRateId, 10.0f},
        {"huge cycle", Id::FirstCycleFactorId, 1.0e6f},
        {"huge sample rate", Id::SampleRateId, 1.0e9f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KProcessor engine;
        prepareEngine(engine, k_rate);
        // Each value passes the check of its own parameter. Only the build, which combines it with
        // the others, can find it unusable.
        ASSERT_TRUE(engine.setParameter(c.id, c.value));
        float cycle = 0.0f;
        EXPECT_FALSE(engine.prepare(cycle));
        EXPECT_FALSE(engine.isPrepared());
        const auto chunk = AnalysisTesting::constant(32, 0.5f);
        // After a refused build, process has to return without models to write to.
        engine.process(chunk, chunk, 2);
    }
}

TEST(EngineTest, ALowSampleRateKeepsTheNewestPhaseValues)
{
    // 50 ms at 400 Hz is 20 values, fewer than one chunk writes.
    KProcessor engine;
    prepareEngine(engine, 400.0f);
    ASSERT_TRUE(engine.isPrepared());
    // Two chunks of 32 values each go into a ring of 20, so of each chunk only the newest 20 can
    // stay.
    feed(engine, AnalysisTesting::constant(64, 0.5f), AnalysisTesting::constant(64, -0.5f));
    EXPECT_EQ(engine.getPhaseCorrelation()->getLength(), 20u);
    EXPECT_EQ(engine.getPhaseCorrelation()->getLatest()[0].right, -0.5f);
}

TEST(EngineTest, TempoChangesLeaveTheModelsFilling)
{
    KProcessor engine;
    prepareEngine(engine, k_rate);
    // Kept to compare with the pointer at the end: a rebuild would put a different model in its
    // place.
    const auto phase = engine.getPhaseCorrelation();
    const auto chunk = AnalysisTesting::constant(32, 0.25f);
    for (int i = 0; i < 1000; ++i)
    {
        engine.setParameter(Id::TempoId, 100.0f + static_cast<float>(i) * 0.1f);
        // Runs through 1 to 7, so the time signature changes on every pass along with the tempo.
        engine.setParameter(Id::NumeratorId, 1 + i % 7);
        float cycle = 0.0f;
        engine.prepare(cycle);
        engine.process(chunk, chunk, 2);
    }
    EXPECT_EQ(engine.getBuildCount(), 1);
    EXPECT_EQ(engine.getPhaseCorrelation(), phase);
    // 1000 chunks of 32. The count goes on past the model's length of 2400, so it is a running
    // total and not a ring index.
    EXPECT_EQ(phase->getStepsWritten(), 32000u);
    // The last pass sets 100 + 999 * 0.1.
    EXPECT_NEAR(engine.getParameter<float>(Id::TempoId), 199.9f, 1e-3f);
}

TEST(EngineTest, PositionIsStoredOnlyWhilePlaying)
{
    KProcessor engine;
    prepareEngine(engine, k_rate);
    engine.setPosition(5.0f);
    // Not playing yet, so the 5.0 was dropped.
    EXPECT_EQ(engine.getSpectrogram()->getPosition(), 0.0f);
    EXPECT_TRUE(engine.setPlaying(true));
    // The result tells whether the state changed, not whether the engine is playing.
    EXPECT_FALSE(engine.setPlaying(true));
    engine.setPosition(5.0f);
    EXPECT_EQ(engine.getWaveform()->getPosition(), 5.0f);
    engine.setPosition(-3.0f);
    // Negative positions, as in a count-in, are stored as 0. The earlier 5.0 shows that this zero
    // was written.
    EXPECT_EQ(engine.getSpectrogram()->getPosition(), 0.0f);
}

TEST(EngineTest, ResetModelsRewindsAndClearsHasData)
{
    KProcessor engine;
    prepareEngine(engine, k_rate);
    // Already true after the build, before any sample has been fed.
    EXPECT_TRUE(engine.hasData());
    // 640 samples are 20 chunks, more than the 256 points of a transform, so the spectrogram has
    // moved on before the reset.
    feed(engine, AnalysisTesting::constant(640, 0.1f), AnalysisTesting::constant(640, 0.1f));
    EXPECT_GT(engine.getSpectrogram()->getWriteIndex(), 0u);
    engine.resetModels();
    EXPECT_FALSE(engine.hasData());
    EXPECT_EQ(engine.getSpectrogram()->getWriteIndex(), 0u);
    EXPECT_EQ(engine.getWaveform()->getWriteIndex(), 0u);
}

TEST(EngineTest, ChunksAllocateNothingAfterABuild)
{
    KProcessor engine;
    prepareEngine(engine, k_rate);
    const auto tone = AnalysisTesting::sine(48000, 1000.0, k_rate);
    // A warm-up of 100 chunks, so that anything set up on first use stays out of the count.
    feed(engine, std::span(tone).first(3200), std::span(tone).first(3200));
    AllocationCounter::start();
    // A whole cycle of 48000 samples, so the work done at a cycle's end is counted too. The tone
    // was made before the counter started because its vector allocates.
    feed(engine, tone, tone);
    EXPECT_EQ(AllocationCounter::stop(), 0u);
}
} // namespace
