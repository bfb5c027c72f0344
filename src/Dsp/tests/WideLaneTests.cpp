// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/BiquadLanes.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "Dsp/Algos/WideLanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using Tolvane::Algos::BiquadQuad;
using Tolvane::Algos::DoublePair;

namespace
{
// Checks that the wide-register forms of the biquad filters, the level detection and the transient
// detector's followers give the same bits as the plain forms. Each test builds difficult input
// from a fixed seed, runs a reference one channel or one pair at a time, then runs the lane forms
// from an equal starting state and compares outputs bit by bit. The filter and follower tests also
// compare the state left behind, since a wrong state would only be heard in the next block. Forms
// that need wide registers run only after the processor has been asked whether it has them.
constexpr std::size_t k_frames = 3000;

// Noise with everything a filter may meet: zeros of both signs, values that leave subnormal
// outputs, the largest floats, and from frame 2500 on infinities and NaN.
std::vector<DoublePair> hardInput()
{
    // The fixed seed gives the same noise in every run, so a frame number in a failure message can
    // be found again.
    std::mt19937 random(17);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<DoublePair> input(k_frames);
    for (std::size_t n = 0; n < k_frames; ++n)
    {
        DoublePair x{noise(random), noise(random)};
        // Scales the noise below the smallest normal double, about 2.2e-308, for the last 199
        // frames of every 500. Hardware that flushes such values to zero in one form and not in
        // the other would show up here.
        if (n % 500 > 300)
            x *= 1.0e-310;
        if (n % 700 == 5)
            x = DoublePair{-0.0, 0.0};
        if (n % 900 == 7)
            x = DoublePair{3.4e38, -3.4e38};
        // One frame is enough: the filters feed their output back, so infinity and NaN stay in the
        // histories and reach the frames after it.
        if (n == 2500)
            x = DoublePair{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
        input[n] = x;
    }
    return input;
}

// One filter of the series, with a separate design and history for each of the two sides.
struct Stage
{
    std::array<BiquadCoefficients, 2> designs;
    std::array<BiquadHistory, 2> histories;
};

// Returns a fresh, equal set on each call, so every run starts from the same state. No two lanes
// hold the same filter: the high shelf is at 700 and 1000 Hz, the low pass at 1000 and 1300 Hz, so
// swapped lanes change the result.
std::array<Stage, 2> stages()
{
    std::array<Stage, 2> result;
    const BiquadType types[] = {BiquadType::HighShelf, BiquadType::LowPass};
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t side = 0; side < 2; ++side)
        {
            result[s].designs[side] =
                designBiquad(types[s], 700.0 + 300.0 * static_cast<double>(side + s), 0.6, 4.0, 48000.0);
            // The histories start away from zero, so a load that failed to carry them into the
            // lanes would already show in the first frames.
            result[s].histories[side] = {0.1 * static_cast<double>(side), -0.2, 0.05, 0.3};
        }
    return result;
}

// The filters in series, each channel stepped on its own.
std::vector<DoublePair> channelByChannel(std::array<Stage, 2>& filters, const std::vector<DoublePair>& input)
{
    std::vector<DoublePair> output(input.size());
    // The reference takes each frame through both filters before the next one, with the first
    // filter's output going straight into the second. The histories in filters are advanced and
    // later serve as the expected end state.
    for (std::size_t n = 0; n < input.size(); ++n)
        for (std::size_t side = 0; side < 2; ++side)
        {
            const double y = filters[0].histories[side].process(filters[0].designs[side], input[n][side]);
            output[n][side] = filters[1].histories[side].process(filters[1].designs[side], y);
        }
    return output;
}

// Runs the two stages in one quad, cutting the input into blocks of blockSize. The quad lives
// across all blocks, so state must carry over from one call of run to the next, and it is written
// back to filters only at the end.
template <typename Run>
void inSeries(std::array<Stage, 2>& filters, const std::vector<DoublePair>& input, std::vector<DoublePair>& output,
              int blockSize, Run&& run)
{
    BiquadQuad quad;
    for (std::size_t side = 0; side < 2; ++side)
    {
        quad.load(side, filters[0].designs[side], filters[0].histories[side]);
        // The lane is 2 * stage + side: lanes 0 and 1 hold the first filter's two sides, lanes 2
        // and 3 the second's. The store loop below must use the same order.
        quad.load(2 + side, filters[1].designs[side], filters[1].histories[side]);
    }
    for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(blockSize))
    {
        // The last block takes what is left: 3000 frames in blocks of 7 end with one of 4.
        const int count = static_cast<int>(std::min(input.size() - start, static_cast<std::size_t>(blockSize)));
        run(quad, input.data() + start, output.data() + start, count);
    }
    for (std::size_t side = 0; side < 2; ++side)
    {
        quad.store(side, filters[0].histories[side]);
        quad.store(2 + side, filters[1].histories[side]);
    }
}

// Passes the frames through two callbacks, one that reads input frame i and one that writes output
// frame i, both counted from the start of the block.
void runNarrow(BiquadQuad& quad, const DoublePair* in, DoublePair* out, int count)
{
    Tolvane::Algos::filterInSeries(
        quad, count, [in](int i) { return in[i]; }, [out](int i, DoublePair y) { out[i] = y; });
}

// Does the same as runNarrow, built for the wide registers. The lambdas are marked for inlining so
// that their bodies become part of the wide loop. It may only be called once wideLanesAvailable()
// has returned true.
VELMO_WIDE_TARGET void runWide(BiquadQuad& quad, const DoublePair* in, DoublePair* out, int count)
{
    Tolvane::Algos::filterInSeries(
        quad, count, [in](int i) VELMO_INLINE_LAMBDA { return in[i]; },
        [out](int i, DoublePair y) VELMO_INLINE_LAMBDA { out[i] = y; });
}

// Stricter than == for zeros, where -0.0 and 0.0 count as different, and usable for NaN, which
// equals itself here if its bits agree.
bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
} // namespace

// Two filters in series held in the lanes of one quad give every channel
// the very bits of its own steps, and leave the same histories, in blocks of any length, in
// two-lane steps and in the lanes of the processor's wide registers.
TEST(BiquadLanes, InSeriesGiveTheBitsOfEachChannelsOwnSteps)
{
    const auto input = hardInput();
    auto own = stages();
    const auto expected = channelByChannel(own, input);
    for (const bool wide : {false, true})
    {
        if (wide && !Tolvane::Algos::wideLanesAvailable())
            continue;
        // One frame at a time, short and odd lengths, a power of two, an even split and the whole
        // input at once, so that the state crosses block borders at many different places.
        for (const int blockSize : {1, 2, 7, 128, 1000, 3000})
        {
            auto filters = stages();
            std::vector<DoublePair> output(input.size());
            if (wide)
                inSeries(filters, input, output, blockSize, runWide);
            else
                inSeries(filters, input, output, blockSize, runNarrow);
            const auto where = testing::Message() << (wide ? "wide" : "two lanes") << ", blocks of " << blockSize;
            // The first wrong frame ends the test, because the feedback would make nearly every
            // later frame wrong as well.
            for (std::size_t n = 0; n < input.size(); ++n)
                for (std::size_t side = 0; side < 2; ++side)
                    ASSERT_TRUE(sameBits(output[n][side], expected[n][side]))
                        << where << ", frame " << n << ", side " << side << ": " << output[n][side] << " against "
                        << expected[n][side];
            for (std::size_t s = 0; s < 2; ++s)
                for (std::size_t side = 0; side < 2; ++side)
                {
                    const auto& a = filters[s].histories[side];
                    const auto& b = own[s].histories[side];
                    EXPECT_TRUE(sameBits(a.x1, b.x1) && sameBits(a.x2, b.x2) && sameBits(a.y1, b.y1) &&
                                sameBits(a.y2, b.y2))
                        << where << ", stage " << s << ", side " << side;
                }
        }
    }
}

namespace
{
// Floats with everything a level meets: zeros of both signs, subnormals, the quiet floor's
// neighbourhood, the largest floats, infinities and NaN.
std::vector<float> hardSamples(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0e-40f,
                              -1.0e-44f,
                              1.58489e-5f,
                              -1.58490e-5f,
                              3.4e38f,
                              -3.4e38f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // Every 13th sample, from index 3 on, is the next of the eleven specials: index 3 gives 0.0,
    // 16 gives -0.0, 133 gives NaN and 146 starts again. The rest is noise, 200 samples at full
    // size and then 200 scaled by 1e-4.
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n)
        samples[n] =
            n % 13 == 3 ? specials[(n / 13) % std::size(specials)] : noise(random) * (n % 400 < 200 ? 1.0f : 1.0e-4f);
    return samples;
}

// A plain function around the template, so that the wide form is built for the wide registers and
// can be put in the table of forms below.
VELMO_WIDE_TARGET void levelsWide(const float* left, const float* right, DoublePair* levels, int count)
{
    TransientDetector::levelsOfFrames<true>(left, right, levels, count);
}

void levelsNarrow(const float* left, const float* right, DoublePair* levels, int count)
{
    TransientDetector::levelsOfFrames<false>(left, right, levels, count);
}

// The forms of levelsOfFrames, and whether this processor runs each.
struct LevelsForm
{
    const char* name;
    void (*levels)(const float* left, const float* right, DoublePair* levels, int count);
    bool (*available)();
};

// The first form runs everywhere, so the test has something to compare on any processor. A new
// form is covered by adding its row, together with the check that tells whether the processor can
// run it.
const LevelsForm k_levelsForms[] = {
    {"two lanes", levelsNarrow, [] { return true; }},
    {"wide", levelsWide, Tolvane::Algos::wideLanesAvailable},
    {"widest", TransientDetector::levelsOfFramesWidest, Tolvane::Algos::widestLanesAvailable}};

// Inlined into its callers, so that the wide one steps in the wide registers.
template <typename Run>
[[gnu::always_inline]] inline std::vector<DoublePair> amounts(TransientDetector& first, TransientDetector& second,
                                                              const std::vector<DoublePair>& levels)
{
    // Run is the pair or the quad form. It steps through all the levels in order, and store() then
    // puts the followers' final values back into the two detectors, where the test reads them.
    Run run(first, second);
    std::vector<DoublePair> result(levels.size());
    for (std::size_t n = 0; n < levels.size(); ++n)
        result[n] = run.step(levels[n]);
    run.store();
    return result;
}

// Gives the inlined loop a caller built for the wide registers, so it too needs the check for wide
// lanes before it is called.
VELMO_WIDE_TARGET std::vector<DoublePair> quadAmountsWide(TransientDetector& first, TransientDetector& second,
                                                          const std::vector<DoublePair>& levels)
{
    return amounts<TransientDetector::QuadRun>(first, second, levels);
}

// Gives the slow follower one time for both directions and the fast one separate attack and
// release times. The sample rate comes last, through prepare, when all four times are in place.
void setUp(TransientDetector& detector, double sampleRate, double slowMs, double fastAttackMs, double fastReleaseMs)
{
    detector.slow.setAttack(slowMs);
    detector.slow.setRelease(slowMs);
    detector.fast.setAttack(fastAttackMs);
    detector.fast.setRelease(fastReleaseMs);
    detector.prepare(sampleRate);
}
} // namespace

// Two frames' levels in one quad, and four in one octet, give every lane the very bits of
// levelsOf, whatever the samples, over runs of any length, of two sides or of one read twice.
TEST(TransientDetector, LevelsOfFramesInWideLanesGiveTheLevelsOfEachFrame)
{
    const auto left = hardSamples(2001, 5);
    const auto other = hardSamples(2001, 6);
    for (const bool mono : {false, true})
    {
        // In the mono case both pointers lead to the same samples, so a form must cope with its
        // two inputs overlapping completely.
        const auto& right = mono ? left : other;
        // The short counts surround the two-frame and four-frame steps, so each possible remainder
        // occurs, as does a run with no frames at all. 2001 adds a long run that ends in a single
        // left-over frame after 500 steps of four.
        for (const int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 2001})
        {
            std::vector<DoublePair> expected(static_cast<std::size_t>(count));
            // The reference takes the levels one frame at a time, with the floats widened to
            // double first.
            for (std::size_t n = 0; n < expected.size(); ++n)
                expected[n] = TransientDetector::levelsOf(static_cast<double>(left[n]), static_cast<double>(right[n]));
            for (const auto& form : k_levelsForms)
            {
                if (!form.available())
                    continue;
                std::vector<DoublePair> levels(expected.size());
                form.levels(left.data(), right.data(), levels.data(), count);
                for (std::size_t n = 0; n < expected.size(); ++n)
                    for (std::size_t side = 0; side < 2; ++side)
                        ASSERT_TRUE(sameBits(levels[n][side], expected[n][side]))
                            << form.name << (mono ? ", mono" : "") << ", " << count << " frames, frame " << n
                            << ", side " << side << ": " << levels[n][side] << " against " << expected[n][side];
            }
        }
    }
}

// The four followers of two detectors in one quad give the amounts of their pair run and leave
// the same followers, on levels of every kind.
TEST(TransientDetector, QuadRunGivesTheAmountsOfThePairRun)
{
    // Must come before anything calls quadAmountsWide, which a processor without wide registers
    // could not run.
    if (!Tolvane::Algos::wideLanesAvailable())
        GTEST_SKIP() << "no wide registers";
    const auto left = hardSamples(6000, 7);
    const auto right = hardSamples(6000, 8);
    std::vector<DoublePair> levels(left.size());
    for (std::size_t n = 0; n < levels.size(); ++n)
        levels[n] = TransientDetector::levelsOf(static_cast<double>(left[n]), static_cast<double>(right[n]));
    // Finite levels of a steady run too, where a follower meets its level and keeps it.
    for (std::size_t n = 3000; n < 4000; ++n)
        levels[n] = DoublePair{40.0, 12.5};
    for (const double rate : {32000.0, 48000.0, 192000.0})
    {
        TransientDetector pairFirst(48.0);
        TransientDetector pairSecond(24.0);
        setUp(pairFirst, rate, 200.0, 0.1, 30.0);
        // The second detector gets different times, among them an attack of 0 ms, so that the four
        // followers in the quad do not simply run alike.
        setUp(pairSecond, rate, 150.0, 0.0, 10.0);
        // The copies are taken after setup and before any run, because a run changes the followers
        // and both forms must start from the same state.
        TransientDetector quadFirst = pairFirst;
        TransientDetector quadSecond = pairSecond;
        // The quad form has a condition on the two detectors, and it is confirmed here before the
        // run relies on it.
        ASSERT_TRUE(TransientDetector::QuadRun::canRunInQuad(quadFirst, quadSecond));
        const auto expected = amounts<TransientDetector::PairRun>(pairFirst, pairSecond, levels);
        const auto got = quadAmountsWide(quadFirst, quadSecond, levels);
        for (std::size_t n = 0; n < levels.size(); ++n)
            for (std::size_t side = 0; side < 2; ++side)
                ASSERT_TRUE(sameBits(got[n][side], expected[n][side]))
                    << rate << " Hz, frame " << n << ", side " << side << ": " << got[n][side] << " against "
                    << expected[n][side];
        // Equal amounts alone do not prove equal followers, so the final value of each of the four
        // is compared as well.
        EXPECT_TRUE(sameBits(quadFirst.slow.value, pairFirst.slow.value));
        EXPECT_TRUE(sameBits(quadFirst.fast.value, pairFirst.fast.value));
        EXPECT_TRUE(sameBits(quadSecond.slow.value, pairSecond.slow.value));
        EXPECT_TRUE(sameBits(quadSecond.fast.value, pairSecond.fast.value));
    }
}
