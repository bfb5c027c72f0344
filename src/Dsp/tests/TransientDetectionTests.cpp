// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/TransientDetection.h"
#include "NeighbourhoodScan.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using Tolvane::Algos::OnsetDetector;
using Tolvane::Algos::pickTransientPeaks;

namespace
{
constexpr double k_twoPi = 2.0 * std::numbers::pi;

enum class Hit
{
    Kick,
    Noise,
    Tone,
    Click
};

// One hit starting at frame 0 of its own: a falling sine sweep, a noise burst, a bell-like tone, or
// a single full-scale sample.
float hitSample(Hit kind, int i, double rate, float gain)
{
    const double t = i / rate;
    switch (kind)
    {
        case Hit::Kick:
        {
            // The phase is the integral of a frequency that falls from 150 Hz at t = 0 (50 + 100)
            // towards 50 Hz with a time constant of 30 ms. The falling frequency itself times t
            // would give a different pitch curve.
            const double phase = k_twoPi * (50.0 * t + 100.0 * 0.03 * (1.0 - std::exp(-t / 0.03)));
            return gain * static_cast<float>(std::exp(-t / 0.08) * std::sin(phase));
        }
        case Hit::Noise:
            return gain * 2.0f * DspTesting::hashedNoise(i, 77u) * static_cast<float>(std::exp(-t / 0.04));
        case Hit::Tone:
            return gain * static_cast<float>(std::exp(-t / 0.15) * std::sin(k_twoPi * 440.0 * t));
        case Hit::Click:
            return i == 0 ? gain : 0.0f;
    }
    return 0.0f;
}

// Start time and scale of one hit. The gain has a default, so {0.5} alone places a full-scale hit.
struct Placed
{
    double seconds;
    float gain = 1.0f;
};

// Hits mixed into silence; each lasts until the next starts or the signal ends.
std::vector<float> signalOf(Hit kind, double rate, double seconds, const std::vector<Placed>& hits)
{
    std::vector<float> mono(static_cast<std::size_t>(DspTesting::samplesOf(seconds, rate)), 0.0f);
    for (const auto& hit : hits)
    {
        const auto start = static_cast<std::size_t>(DspTesting::samplesOf(hit.seconds, rate));
        // The hit's own frame count starts again at 0 here, and its tail is added up to the end of
        // the buffer, so later hits lie on top of what is left of earlier ones: after half a
        // second a kick has fallen to exp(-0.5 / 0.08), about 0.002. A start past the end adds
        // nothing.
        for (std::size_t j = start; j < mono.size(); ++j)
            mono[j] += hitSample(kind, static_cast<int>(j - start), rate, hit.gain);
    }
    return mono;
}

// Detector positions are fractions of the signal's length; seconds turns them back into times for
// a failure message.
std::string describe(const std::vector<float>& positions, double seconds)
{
    std::string text;
    for (float p : positions)
        text += std::to_string(static_cast<double>(p) * seconds) + " s ";
    return text;
}

struct AccuracyCase
{
    Hit kind;
    double rate;
    double toleranceSeconds;
};

class TransientAccuracy : public testing::TestWithParam<AccuracyCase>
{
};

// In ascending order because the test compares by index, and at least 0.5 s apart, far more than
// the widest tolerance of 25 ms, so a hit can't be taken for its neighbour.
const std::vector<double> k_hitTimes{0.25, 0.75, 1.3, 1.8, 2.5};
constexpr double k_hitSignalSeconds = 3.0;
} // namespace

TEST_P(TransientAccuracy, FindsEveryHitNearItsOnset)
{
    const auto& c = GetParam();
    std::vector<Placed> hits;
    for (double t : k_hitTimes)
        hits.push_back({t});
    const auto mono = signalOf(c.kind, c.rate, k_hitSignalSeconds, hits);
    OnsetDetector detector;
    const auto found = detector.detect(mono, c.rate);

    // Must stop the test on a mismatch: the loop below indexes k_hitTimes by the size of found.
    ASSERT_EQ(found.size(), k_hitTimes.size()) << describe(found, k_hitSignalSeconds);
    // Positions run over the frames 0 .. n - 1.
    const double last = static_cast<double>(mono.size() - 1) / c.rate;
    // At 44.1 kHz the signal has 132300 frames. The hit at 0.25 s starts at frame 11025, whose
    // position is 11025 / 132299, and multiplying by last, 132299 / 44100, gives 0.25 s back.
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(static_cast<double>(found[i]) * last, k_hitTimes[i], c.toleranceSeconds) << "hit " << i;
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndRates, TransientAccuracy,
    testing::Values(AccuracyCase{Hit::Kick, 44100.0, 0.010}, AccuracyCase{Hit::Noise, 44100.0, 0.010},
                    AccuracyCase{Hit::Tone, 44100.0, 0.010}, AccuracyCase{Hit::Kick, 48000.0, 0.010},
                    AccuracyCase{Hit::Noise, 48000.0, 0.010}, AccuracyCase{Hit::Tone, 48000.0, 0.010},
                    AccuracyCase{Hit::Kick, 96000.0, 0.010}, AccuracyCase{Hit::Noise, 96000.0, 0.010},
                    AccuracyCase{Hit::Tone, 96000.0, 0.010}, AccuracyCase{Hit::Kick, 22050.0, 0.025},
                    AccuracyCase{Hit::Noise, 22050.0, 0.025}, AccuracyCase{Hit::Tone, 22050.0, 0.025}));

TEST(TransientDetection, NeighbourhoodThresholdAndALoneAttack)
{
    constexpr double rate = 44100.0;
    const double quiet = DspTesting::fromDecibels(-30.0);
    struct Case
    {
        const char* what;
        std::vector<Placed> hits;
        std::vector<double> expected; // seconds
    };
    // In the second row the click at 0.53 s must be absorbed by the one 30 ms earlier, and in the
    // third a click at about 0.032 of full scale must be dropped; the one at 1.5 s must survive in
    // both. A sole attack is expected at position 0, not at its own time.
    const std::vector<Case> cases{
        {"a lone click stands for the start", {{1.0}}, {0.0}},
        {"30 ms apart: one", {{0.5}, {0.53}, {1.5}}, {0.5, 1.5}},
        {"-30 dB: below the threshold", {{0.5}, {1.0, static_cast<float>(quiet)}, {1.5}}, {0.5, 1.5}},
    };
    OnsetDetector detector;
    for (const auto& c : cases)
    {
        const auto mono = signalOf(Hit::Click, rate, 2.0, c.hits);
        const auto found = detector.detect(mono, rate);
        ASSERT_EQ(found.size(), c.expected.size()) << c.what << ": " << describe(found, 2.0);
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(static_cast<double>(found[i]) * 2.0, c.expected[i], 0.03) << c.what;
    }
}

// Inputs with nothing to normalise by, or no hop or no bin at their rate: each call returns, with
// nothing or with positions inside the sample.
TEST(TransientDetection, DegenerateInputsReturn)
{
    struct Case
    {
        const char* what;
        std::vector<float> mono;
        double rate;
        // True demands an empty result. False demands only that the positions found lie in range;
        // an empty result passes too.
        bool none;
    };
    const auto clicks = [](int frames)
    {
        std::vector<float> mono(static_cast<std::size_t>(frames), 0.0f);
        // Gives three clicks at the lengths used here: 101 frames step by 34, so 0, 34 and 68. The
        // + 1 keeps the step above 0, without which one or two frames would loop forever.
        for (std::size_t i = 0; i < mono.size(); i += mono.size() / 3 + 1)
            mono[i] = 1.0f;
        return mono;
    };
    const std::vector<Case> cases{
        {"silence", std::vector<float>(88200, 0.0f), 44100.0, true},
        {"one frame", {1.0f}, 44100.0, true},
        {"101 frames", clicks(101), 44100.0, true},
        {"102 frames", clicks(102), 44100.0, false},
        {"4 kHz", clicks(8000), 4000.0, false},
        {"50 Hz: no hop", clicks(100), 50.0, true},
        {"no frames", {}, 44100.0, true},
    };
    OnsetDetector detector;
    for (const auto& c : cases)
    {
        const auto found = detector.detect(c.mono, c.rate);
        if (c.none)
        {
            EXPECT_TRUE(found.empty()) << c.what;
        }
        // A NaN fails both comparisons, so it is caught here too.
        for (float p : found)
            EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << c.what << ": " << p;
    }
}

TEST(TransientDetection, CancelledStopsAndReportsNothing)
{
    const auto mono = signalOf(Hit::Kick, 48000.0, 1.0, {{0.2}, {0.6}});
    OnsetDetector detector;
    std::atomic<bool> cancelled{true};
    EXPECT_TRUE(detector.detect(mono, 48000.0, &cancelled).empty());
    // The detector is reused to show that a cancelled run leaves nothing behind that spoils the
    // next.
    cancelled = false;
    EXPECT_EQ(detector.detect(mono, 48000.0, &cancelled).size(), 2u) << "the same detector, not cancelled";
}

TEST(TransientPicking, EdgesOfTheSignal)
{
    struct Case
    {
        const char* what;
        std::vector<float> detection;
        int width;
        std::vector<float> expected;
    };
    // Positions are index / (size - 1): index 3 of 5 gives 0.75. Width counts frames to each side,
    // so at width 2 the 0.9 at index 3 beats the 0.5 at index 1, while at width 1 the peaks at 0
    // and 4 both stand. One frame must give 0, not 0 / 0.
    const std::vector<Case> cases{
        {"a peak at the last frame", {0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 2, {1.0f}},
        {"a peak at the first frame", {1.0f, 0.5f, 0.0f, 0.0f, 0.0f}, 2, {0.0f}},
        {"below the threshold", {0.0f, 0.09f, 0.0f, 0.0f, 0.0f}, 1, {}},
        {"a greater value in reach", {0.0f, 0.5f, 0.0f, 0.9f, 0.0f}, 2, {0.75f}},
        {"out of reach, both", {0.5f, 0.0f, 0.0f, 0.0f, 0.9f}, 1, {0.0f, 1.0f}},
        {"a plateau: its first frame, then passed over", {0.0f, 1.0f, 1.0f, 1.0f, 0.0f}, 2, {0.25f}},
        {"one frame", {1.0f}, 3, {0.0f}},
        {"none", {}, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pickTransientPeaks(c.detection, c.width), c.expected) << c.what;
}

// The sliding maximum picks what a scan of every neighbourhood picks.
TEST(TransientPicking, SameAsScanningEachNeighbourhood)
{
    for (int width : {0, 1, 7, 50, 400})
    {
        std::vector<float> d(5000);
        // The sixth power sets high peaks over a low floor: a sum of 0.9 becomes 0.53, one of 0.5
        // only 0.016. Width doubles as the seed, so each width asks for its own data.
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] =
                std::pow(DspTesting::hashedNoise(static_cast<int>(i), static_cast<std::uint32_t>(width)) + 0.5f, 6.0f);
        EXPECT_EQ(pickTransientPeaks(d, width), Velmo::Testing::scanEveryNeighbourhood(d, width)) << "width " << width;
    }
}
