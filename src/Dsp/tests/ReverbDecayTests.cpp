// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/MultiVerb.h"
#include "Dsp/Effects/VelmoReverb.h"
#include "ReverbRender.h"
#include "RobustnessHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <tuple>

using namespace DspTesting;

namespace
{

// Expected times are in seconds and indexed by reverb type, so the array order must match the type
// numbers 0, 1 and 2 that the suite passes in.
struct DecayCase
{
    float size;
    float length;
    std::array<double, 3> expected; // hall, plate, spring
};

class ReverbDecay : public testing::TestWithParam<std::tuple<DecayCase, int>>
{
};

// The expected time only sets how long to render, and the result does not depend on it otherwise.
// For 3.0 s the render lasts 3.0 * 1.6 + 0.5 = 5.3 s. A steady decay reaches -35 dB, where the T30
// fit ends, after 35/60 of the expected time, or 1.75 s. The rest keeps the cut-off end of the
// render from bending the backward integral inside the fitted range.
double measureT30(int type, float size, float length, double sampleRate, double expected)
{
    ReverbSettings settings;
    settings.type = type;
    settings.size = size;
    settings.length = length;
    return schroederT30(impulseResponse(settings, sampleRate, expected * 1.6 + 0.5), sampleRate);
}
} // namespace

TEST_P(ReverbDecay, MatchesTheReverberationTimeOfTheDesign)
{
    const auto& [c, type] = GetParam();
    const double expected = c.expected[static_cast<std::size_t>(type)];
    // The spring's figures leave its all-pass chain out.
    const double tolerance = type == MultiVerb::Spring ? 0.15 : 0.10;
    const double t30 = measureT30(type, c.size, c.length, k_testRate, expected);
    RecordProperty("t30", std::to_string(t30));
    // EXPECT_NEAR takes an absolute bound, so the relative tolerance is scaled by the expected
    // time: a plate expected at 3.00 s may measure from 2.70 to 3.30 s.
    EXPECT_NEAR(t30, expected, expected * tolerance)
        << k_reverbTypeNames[type] << ", size " << c.size << ", length " << c.length;
}

// Combine crosses the five cases with the three types into 15 tests.
INSTANTIATE_TEST_SUITE_P(SizeAndLength, ReverbDecay,
                         testing::Combine(testing::Values(DecayCase{50.0f, 25.0f, {0.99, 1.53, 1.02}},
                                                          DecayCase{50.0f, 50.0f, {1.76, 3.00, 1.86}},
                                                          DecayCase{50.0f, 100.0f, {3.32, 5.87, 3.14}},
                                                          DecayCase{0.0f, 50.0f, {1.61, 3.32, 1.44}},
                                                          DecayCase{100.0f, 50.0f, {2.29, 2.94, 2.08}}),
                                          testing::Values(0, 1, 2)),
                         [](const auto& p)
                         {
                             const auto& c = std::get<0>(p.param);
                             // Test names must be unique within the suite. The casts drop
                             // fractions, so two cases that differ only after the decimal point
                             // would clash. The first case with type 0 becomes
                             // hall_size50_length25.
                             return std::string(k_reverbTypeNames[std::get<1>(p.param)]) + "_size" +
                                    std::to_string(static_cast<int>(c.size)) + "_length" +
                                    std::to_string(static_cast<int>(c.length));
                         });

class ReverbDecayAtOtherRates : public testing::TestWithParam<std::tuple<int, double>>
{
};

// The reference is measured here rather than taken from the design table, so this checks agreement
// between rates and not the decay time itself. The 3.0 passed to both calls only gives them the
// same render length of 5.3 s.
TEST_P(ReverbDecayAtOtherRates, StaysWithinFivePercentOfTheTimeAt48kHz)
{
    const auto [type, rate] = GetParam();
    const double reference = measureT30(type, 50.0f, 50.0f, k_testRate, 3.0);
    const double t30 = measureT30(type, 50.0f, 50.0f, rate, 3.0);
    RecordProperty("t30", std::to_string(t30));
    EXPECT_NEAR(t30, reference, reference * 0.05) << k_reverbTypeNames[type] << " at " << rate << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, ReverbDecayAtOtherRates,
                         testing::Combine(testing::Values(0, 1, 2),
                                          testing::Values(32000.0, 44100.0, 96000.0, 192000.0)),
                         [](const auto& p)
                         {
                             return std::string(k_reverbTypeNames[std::get<0>(p.param)]) + "_" +
                                    std::to_string(static_cast<int>(std::get<1>(p.param)));
                         });

// Checks the loop gains themselves instead of the sound. One reverb serves the whole list of
// sizes, so each later size is reached from the one before it with the length already at zero.
TEST(ReverbLengthZero, OpensEveryLoop)
{
    VelmoReverb reverb;
    reverb.prepare(k_testRate, 2, 512);
    for (const float size : {0.0f, 6.6f, 50.0f, 100.0f})
    {
        reverb.setSize(size);
        reverb.setLength(0.0f);
        juce::AudioBuffer<float> block(2, 512);
        // The setters run on a prepared reverb, so the gains get 100 * 512 = 51,200 samples to
        // arrive before they are read. The comparisons below are exact and would fail on a glide
        // that is still under way.
        for (int i = 0; i < 100; ++i)
        {
            // Processing works in place, so without the clear the last block's output would be fed
            // back in as input.
            block.clear();
            reverb.process(block.getArrayOfWritePointers(), 2, 512);
        }
        const auto& selector = reverb.getSelector();
        EXPECT_EQ(selector.getHall().getFeedback(), 0.0) << size;
        for (int line = 0; line < 16; ++line)
            EXPECT_EQ(selector.getPlate().getGain(line), 0.0) << size << ", line " << line;
        for (int comb = 0; comb < BPBReverb::k_combs; ++comb)
            EXPECT_EQ(selector.getSpring().getCombFeedback(comb), 0.0) << size << ", comb " << comb;
    }
}

TEST(ReverbLengthZero, TheMacroChainsSlapbackLeavesNoTailAfterOneSecond)
{
    ReverbSettings settings;
    settings.type = MultiVerb::Hall;
    settings.size = 6.6f;
    settings.length = 0.0f;
    settings.preDelayMs = 13.7f;
    settings.lowCut = 20.0f;
    settings.highCut = 10000.0f;
    const auto response = impulseResponse(settings, k_testRate, 1.5);
    const double peak = peakOf(response);
    // Ends the test on a silent response, which would otherwise prove nothing and make the ratio
    // in the message below divide by zero.
    ASSERT_GT(peak, 0.0);
    const double late = peakOf(response, static_cast<std::size_t>(k_testRate));
    // The factor 1e-5 is -100 dB: with a peak of 0.5, nothing from one second on may reach
    // 0.000005.
    EXPECT_LT(late, peak * 1e-5) << toDecibels(late / peak) << " dB";
}

class ReverbStereo : public testing::TestWithParam<int>
{
};

TEST_P(ReverbStereo, TailsOfAMonoImpulseAreDecorrelated)
{
    ReverbSettings settings;
    settings.type = GetParam();
    const auto response = impulseResponse(settings, k_testRate, 0.6);
    // The window from 0.05 to 0.5 s skips the onset. It must stay at least 48 samples away from
    // both ends of the 0.6 s render, because the right side is read up to 48 samples before and
    // after the window without a bounds check.
    const double correlation = maxCrossCorrelation(response, static_cast<std::size_t>(0.05 * k_testRate),
                                                   static_cast<std::size_t>(0.5 * k_testRate), 48);
    EXPECT_LT(correlation, 0.3) << k_reverbTypeNames[GetParam()];
    RecordProperty("correlation", std::to_string(correlation));
}

INSTANTIATE_TEST_SUITE_P(EveryType, ReverbStereo, testing::Values(0, 1, 2),
                         [](const auto& p) { return std::string(k_reverbTypeNames[p.param]); });

namespace
{
// Rejects subnormals, infinities and NaN. The float overload is needed as well: 1e-40f is
// subnormal as a float but becomes a normal number once widened to double, so it would pass here.
bool isNormalOrZero(double value)
{
    return value == 0.0 || std::fpclassify(value) == FP_NORMAL;
}

bool isNormalOrZero(float value)
{
    return value == 0.0f || std::fpclassify(value) == FP_NORMAL;
}

// The algorithm as the effect sets it up, driven sample by sample without the effect's guard.
template <typename Algorithm>
std::string runTailDirectly(const ReverbSettings& settings, double seconds)
{
    // Turns subnormal support on for this thread. With flushing active, tiny values would become
    // zero and the checks could not see them.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    VelmoReverb reverb;
    applySettings(reverb, settings);
    // The branch is chosen at compile time because the getters return unrelated types. The
    // reference points into the local reverb, which therefore has to outlive the loop below.
    auto& algorithm = [&]() -> Algorithm&
    {
        if constexpr (std::is_same_v<Algorithm, Quarrow::HallVerb<2, 4, 2>>)
            return reverb.getSelector().getHall();
        else if constexpr (std::is_same_v<Algorithm, Quarrow::ReverbFDN8>)
            return reverb.getSelector().getPlate();
        else
            return reverb.getSelector().getSpring();
    }();
    algorithm.prepare(k_testRate, 2, 4096);

    const auto total = static_cast<long>(seconds * k_testRate);
    std::string fault;
    // Keeps only the first fault. The generic parameter preserves the type of the value, so floats
    // and doubles each reach their own overload of the check.
    const auto check = [&fault](const char* name, auto value)
    {
        if (fault.empty() && !isNormalOrZero(value))
            fault = std::string(name) + " = " + std::to_string(static_cast<double>(value));
    };
    for (long n = 0; n < total && fault.empty(); ++n)
    {
        // Both sides carry a unit impulse at sample 0 and zero afterwards. The call replaces them
        // with the output, so they are set anew for each sample.
        double left = n == 0 ? 1.0 : 0.0;
        double right = left;
        algorithm.processSample(left, right);
        check("left output", left);
        check("right output", right);
        if (n % 4096 == 0)
            algorithm.visitState(check);
        // The buffers hold far more values than one sample's output, so they are walked only once
        // per five seconds of signal. The visits after the loop cover what changed since the last
        // walk.
        if (n % static_cast<long>(k_testRate * 5) == 0)
            algorithm.visitBuffers(check);
    }
    algorithm.visitState(check);
    algorithm.visitBuffers(check);
    return fault;
}

class ReverbLongTail : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P(ReverbLongTail, EndsInExactSilenceWithNormalValuesOnTheWay)
{
    ReverbSettings settings;
    settings.type = GetParam();
    settings.length = 100.0f;
    // This first render only measures the decay. Starting at -65 dB, the fit runs down to -95 dB,
    // and 30 s must be long enough to get there.
    const auto measured = impulseResponse(settings, k_testRate, 30.0);
    // The high end dies first; what is left last decays at the rate of the late tail.
    const double lateT30 = schroederT30(measured, k_testRate, -65.0);
    // Converts the time for 60 dB into the time for 800 dB: a late T30 of 6 s gives 80 s. The
    // smallest normal float lies about 759 dB below 1.0, so a tail that fell at this rate would
    // pass through the range where subnormals appear.
    const double seconds = lateT30 * 800.0 / 60.0;
    RecordProperty("late T30", std::to_string(lateT30));
    RecordProperty("seconds", std::to_string(seconds));

    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    auto reverb = makeSettledReverb(settings, k_testRate);
    const auto response = render(*reverb, impulse(static_cast<std::size_t>(seconds * k_testRate)));
    // Bad samples are counted and checked once, so a faulty tail gives one failure instead of one
    // per sample.
    std::size_t bad = 0;
    for (std::size_t n = 0; n < response.size(); ++n)
        if (!isNormalOrZero(response.left[n]) || !isNormalOrZero(response.right[n]))
            ++bad;
    EXPECT_EQ(bad, 0u);
    // The last second must be exactly zero, not merely quiet. This needs a render longer than one
    // second, or the start index would wrap around.
    EXPECT_EQ(peakOf(response, response.size() - static_cast<std::size_t>(k_testRate)), 0.0)
        << k_reverbTypeNames[GetParam()] << " after " << seconds << " s";

    std::string fault;
    // The type is known only at run time while the algorithm is a template argument, so the switch
    // maps one to the other. This second pass looks for abnormal values in outputs, state and
    // buffers, but does not require silence at the end.
    switch (GetParam())
    {
        case MultiVerb::Hall:
            fault = runTailDirectly<Quarrow::HallVerb<2, 4, 2>>(settings, seconds);
            break;
        case MultiVerb::Plate:
            fault = runTailDirectly<Quarrow::ReverbFDN8>(settings, seconds);
            break;
        default:
            fault = runTailDirectly<BPBReverb>(settings, seconds);
            break;
    }
    EXPECT_EQ(fault, "") << k_reverbTypeNames[GetParam()] << " run sample by sample";
}

INSTANTIATE_TEST_SUITE_P(EveryType, ReverbLongTail, testing::Values(0, 1, 2),
                         [](const auto& p) { return std::string(k_reverbTypeNames[p.param]); });
