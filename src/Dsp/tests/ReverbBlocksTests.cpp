// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/BPBReverb.h"
#include "Dsp/Algos/HallVerb.h"
#include "Dsp/Algos/ReverbBlocks.h"
#include "Dsp/Algos/ReverbFDN8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

namespace
{
using Tolvane::ReverbAlgo::DelayMultiChan;
using Tolvane::ReverbAlgo::InterleavedRing;

// Checks the building blocks of the reverbs on their own, then three whole reverbs. Delays are
// compared with a reference worked out from the input itself, while the forms that run two lanes
// or a whole block at a time must give exactly what the plain per-sample calls give. For that,
// expectLanesStepAlone works on copies of the two blocks and expectBlocksMatchSamples on a second
// instance, so both sides need the same settings at the same frame. The last tests read feedbacks
// and delays after running samples, since the reverbs take up their settings while processing.
struct SineCase
{
    float x;
    // What the approximation itself gives, not the true sine: a quarter turn is 0.99476 here
    // instead of 1.
    float expected;
};

class FastSin : public testing::TestWithParam<SineCase>
{
};
} // namespace

TEST_P(FastSin, FollowsTheSineWithinItsApproximation)
{
    const auto& c = GetParam();
    // The tight bound pins the approximation, so that a change of formula shows; the wide one
    // below only limits its distance from the real sine, which at 0.5 is 0.53257 against 0.47943,
    // or about 0.053.
    EXPECT_NEAR(fastSin(c.x), c.expected, 1e-4f);
    EXPECT_NEAR(fastSin(c.x), std::sin(c.x), 0.06f);
}

INSTANTIATE_TEST_SUITE_P(Points, FastSin,
                         testing::Values(SineCase{0.0f, 0.0f}, SineCase{1.5707964f, 0.99476f},
                                         SineCase{-1.5707964f, -0.99476f}, SineCase{3.1415f, 0.0001f},
                                         SineCase{-3.1415927f, 0.0f}, SineCase{0.5f, 0.53257f}));

namespace
{
struct RingCase
{
    double sampleRate;
    // A quarter of a second with the part frame dropped: 22050 Hz gives 5512.5 and so 5512,
    // 44100.5 Hz gives 11025.125 and so 11025.
    int frames;
};

class RingSize : public testing::TestWithParam<RingCase>
{
};
} // namespace

TEST_P(RingSize, HoldsWholeFrames)
{
    const auto& c = GetParam();
    InterleavedRing<16> ring;
    ring.allocate(c.sampleRate, 250.0);
    EXPECT_EQ(ring.getFrames(), c.frames);
    // The length counts single samples and has to be a multiple of the 16 channels. A ring of
    // 88200 samples at 22050 Hz would end halfway through a frame, and each wrap would then land 8
    // channels off; 5512 * 16 = 88192 does not.
    EXPECT_EQ(ring.getLength(), c.frames * 16);
}

INSTANTIATE_TEST_SUITE_P(Rates, RingSize,
                         testing::Values(RingCase{22050.0, 5512}, RingCase{44100.0, 11025}, RingCase{44100.5, 11025},
                                         RingCase{48000.0, 12000}, RingCase{192000.0, 48000}));

namespace
{
class InterleavedRings : public testing::TestWithParam<double>
{
};

// Every channel fed its own signal and delayed by its own fractional time: each output must be
// its own input, delayed and interpolated, and nothing of its neighbours', across many wraps.
template <typename Step>
void expectOwnDelayedInput(const std::vector<double>& delays, double seconds, double sampleRate, Step&& step)
{
    const auto channels = delays.size();
    const auto total = static_cast<std::size_t>(seconds * sampleRate);
    // The whole history of every channel is kept, so the expected output can be worked out without
    // a ring that could wrap wrongly in the same way.
    std::vector<std::vector<double>> inputs(channels, std::vector<double>(total));
    std::vector<double> in(channels);
    for (std::size_t n = 0; n < total; ++n)
    {
        // Each channel has its own pitch and is raised by its own index, so a value from a
        // neighbour's slot is generally far outside the tolerance. The cast to float keeps in the
        // history just what a single precision block is fed.
        for (std::size_t c = 0; c < channels; ++c)
            in[c] = inputs[c][n] =
                static_cast<float>(std::sin(0.01 * static_cast<double>(n * (c + 1))) + static_cast<double>(c));
        // Called once per frame with all the channels; step has to read, write and advance the
        // block itself.
        const auto out = step(in);
        for (std::size_t c = 0; c < channels; ++c)
        {
            const double d = delays[c] * sampleRate / 1000.0;
            const auto whole = static_cast<std::size_t>(d);
            // Both samples to interpolate between must exist. The check also keeps the unsigned
            // index n - whole - 1 from going below zero.
            if (n < whole + 1)
                continue;
            const double frac = d - static_cast<double>(whole);
            // The fraction weighs the older sample: 10.03 ms at 48 kHz is 481.44 samples, so 0.44
            // of the input 482 frames back plus 0.56 of the one 481 back.
            const double expected = frac * inputs[c][n - whole - 1] + (1.0 - frac) * inputs[c][n - whole];
            ASSERT_NEAR(out[c], expected, 1e-3) << "channel " << c << " at sample " << n;
        }
    }
}
} // namespace

TEST_P(InterleavedRings, KeepEveryChannelInItsOwnSlotsAfterWrapping)
{
    const double rate = GetParam();
    DelayMultiChan<250, 8> delays;
    delays.prepare(rate, 2, 64);
    std::vector<double> delayMs;
    for (int c = 0; c < 8; ++c)
    {
        // The longest is 10.03 + 29 * 7 = 213.03 ms, which stays under the 250 ms the block is
        // made for, so no time is limited and the reference holds.
        delayMs.push_back(10.03 + 29.0 * c);
        delays.setDelay(c, static_cast<float>(delayMs.back()));
    }
    // The block stores the fraction in single precision.
    for (int c = 0; c < 8; ++c)
        delayMs[static_cast<std::size_t>(c)] =
            static_cast<double>(static_cast<float>(delayMs[static_cast<std::size_t>(c)]) * delays.getSamplesPerMs()) *
            1000.0 / rate;
    // 1.2 s is more than four times round a 250 ms ring.
    expectOwnDelayedInput(delayMs, 1.2, rate,
                          [&delays](const std::vector<double>& in)
                          {
                              std::vector<double> out(in.size());
                              for (int c = 0; c < 8; ++c)
                              {
                                  // The read comes before the write of the same frame and is given
                                  // the current input, which is not in the ring yet but is needed
                                  // for delays under one sample.
                                  out[static_cast<std::size_t>(c)] = delays.read(c, in[static_cast<std::size_t>(c)]);
                                  delays.write(c, in[static_cast<std::size_t>(c)]);
                              }
                              return out;
                          });

    Quarrow::AllPass3DetunedMultiStage<250, 2, 4, 2> allPasses;
    allPasses.prepare(rate, 2, 64);
    std::vector<double> baseMs;
    for (int c = 0; c < 16; ++c)
    {
        // Without gain an all-pass is just its delay, so the same reference serves for it.
        allPasses.setGain(c, 0.0f);
        allPasses.setBaseDelay(c, 5.01f + 13.0f * static_cast<float>(c));
        // Repeats in single precision the product of time and samples per millisecond, then goes
        // back to milliseconds, so that the reference carries the same rounding as the block.
        baseMs.push_back(
            static_cast<double>((5.01f + 13.0f * static_cast<float>(c)) * static_cast<float>(rate * 0.001)) * 1000.0 /
            rate);
    }
    expectOwnDelayedInput(baseMs, 1.2, rate,
                          [&allPasses](const std::vector<double>& in)
                          {
                              // The sine and the read positions are moved on once, ahead of the
                              // sixteen channels. The two advances below come after the last
                              // channel, since they are for the frame as a whole: inside the loop
                              // they would move the later channels on too early.
                              allPasses.lfo.step();
                              allPasses.updateReadPositions();
                              std::vector<double> out(in.size());
                              for (int c = 0; c < 16; ++c)
                                  out[static_cast<std::size_t>(c)] = static_cast<double>(
                                      allPasses.processChannel(c, static_cast<float>(in[static_cast<std::size_t>(c)])));
                              allPasses.advanceRead();
                              allPasses.advanceWrite();
                              return out;
                          });
}

// Test names may hold only letters, digits and underscores, so the rate is written in tenths:
// 44100.5 becomes 441005 and keeps its half.
INSTANTIATE_TEST_SUITE_P(Rates, InterleavedRings, testing::Values(22050.0, 44100.5, 48000.0),
                         [](const auto& p) { return std::to_string(static_cast<int>(p.param * 10)); });

TEST(DelayMultiChan, DelaysByWholeSamplesExactlyAndInterpolatesFractions)
{
    DelayMultiChan<100, 2> delay;
    delay.prepare(48000.0, 2, 64);
    delay.setDelay(0, 0.25f);        // 12 samples
    delay.setDelay(1, 0.5f / 48.0f); // half a sample
    std::vector<double> left;
    std::vector<double> right;
    for (int n = 0; n < 20; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        left.push_back(delay.read(0, x));
        delay.write(0, x);
        right.push_back(delay.read(1, x));
        delay.write(1, x);
    }
    // Compared exactly, since 0.25 ms is 12 samples with no fraction and interpolation must then
    // leave the impulse untouched.
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(left[static_cast<std::size_t>(n)], n == 12 ? 1.0 : 0.0) << n;
    // Half a sample of delay splits the impulse evenly over the frame it arrives in and the next
    // one. The tolerance is for 0.5 / 48, which has no exact float.
    EXPECT_NEAR(right[0], 0.5, 1e-6);
    EXPECT_NEAR(right[1], 0.5, 1e-6);
}

TEST(DelayMultiChan, KeepsTimesInsideItsRing)
{
    DelayMultiChan<100, 2> delay;
    delay.prepare(48000.0, 2, 64);
    delay.setDelay(0, 5000.0f);
    delay.setDelay(1, -3.0f);
    long arrival = -1;
    // Stops at the first sound, or after twice the ring's 4800 samples, which leaves arrival at -1
    // and fails the check below.
    for (long n = 0; n < 9600 && arrival < 0; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        if (delay.read(0, x) != 0.0)
            arrival = n;
        delay.write(0, x);
        // A negative time counts as no delay, so the read hands back the very input it is given.
        EXPECT_EQ(delay.read(1, x), x);
        delay.write(1, x);
    }
    // 100 ms at 48 kHz is 4800 samples, and a time far beyond that is held two samples short of
    // the full ring.
    EXPECT_EQ(arrival, 4800 - 2);
}

TEST(CombDamp, FeedsBackItsDampedOutput)
{
    Tolvane::Algos::CombDamp<1000> comb;
    // The filters are designed before the comb knows its rate, so prepare has to bring them to 48
    // kHz for the second echo to match the reference below.
    comb.getHighPass().designHighPass(100.0);
    comb.getLowPass().designLowPass(7500.0);
    comb.prepare(48000.0);
    comb.setDelay(10.0);
    comb.setFeedback(0.5);
    std::vector<double> out;
    // Three times the delay of 480 samples: silence, the first echo at 480, and the second from
    // 960 on.
    for (int n = 0; n < 1440; ++n)
    {
        double x = n == 0 ? 1.0 : 0.0;
        comb.process(x);
        out.push_back(x);
    }
    // The first echo is undamped; the second is half the first through both filters.
    OnePoleFilter highPass;
    OnePoleFilter lowPass;
    // These stand alone, with no comb to give them a rate, so it is set by hand before they are
    // designed.
    highPass.sampleRate = lowPass.sampleRate = 48000.0;
    highPass.designHighPass(100.0);
    lowPass.designLowPass(7500.0);
    for (std::size_t n = 0; n < 960; ++n)
        EXPECT_EQ(out[n], n == 480 ? 1.0 : 0.0) << n;
    // The reference filters carry state, so they are stepped once per m and in order, with the
    // high-pass first as in the comb.
    for (std::size_t m = 0; m < 480; ++m)
        EXPECT_NEAR(out[960 + m], 0.5 * lowPass.process(highPass.process(m == 0 ? 1.0 : 0.0)), 1e-7) << m;

    comb.clear();
    double x = 0.0;
    // x is both the output and the next input, so anything left in the comb would be fed to it
    // again. The 1000 steps go through the 480 samples of delay twice.
    for (int n = 0; n < 1000; ++n)
        comb.process(x);
    EXPECT_EQ(x, 0.0);
}

TEST(ModulatedDelay, WithoutDepthPassesTheInputAndWithItStaysWithinTheDepth)
{
    ModulatedDelay flat;
    flat.prepare(48000.0);
    // No depth has been set, so the delay must stay at none and return the input exactly.
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ(flat.process(static_cast<double>(n)), static_cast<double>(n));

    ModulatedDelay swept;
    swept.depthMs = 5.0;
    swept.setRate(50.0);
    swept.prepare(48000.0);
    // One second holds fifty sweeps at 50 Hz, so both ends of the range are reached many times.
    // The sweep goes from no delay up to the depth, not to either side of a centre.
    for (int n = 0; n < 48000; ++n)
    {
        swept.process(1.0);
        ASSERT_GE(swept.currentDelayMs, 0.0f);
        ASSERT_LE(swept.currentDelayMs, 5.0f);
    }
}

namespace
{
using Tolvane::Algos::DoublePair;

// Two signals of their own, one per lane.
std::vector<DoublePair> lanePairNoise(std::size_t frames)
{
    // A fixed seed gives the same noise on every run, so a failing frame can be found again.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<DoublePair> values(frames);
    // The braces settle the order of the two draws: the first number goes to lane 0 and the second
    // to lane 1.
    for (auto& value : values)
        value = DoublePair{noise(random), noise(random)};
    return values;
}

// Lane 0 of the pair form against first, lane 1 against second, each stepped on its own.
template <typename Block, typename Step, typename Pair>
void expectLanesStepAlone(Block& first, Block& second, Step&& step, Pair&& pair, std::size_t frames)
{
    // Copied before anything runs, so the copies and the originals start from the same state.
    // Block must therefore copy its whole history and share none of it.
    Block firstAlone = first;
    Block secondAlone = second;
    auto values = lanePairNoise(frames);
    std::vector<DoublePair> expected(values.size());
    // Has to be worked out before the pair runs, because pair overwrites values with its output.
    for (std::size_t k = 0; k < values.size(); ++k)
        expected[k] = DoublePair{step(firstAlone, values[k][0]), step(secondAlone, values[k][1])};
    pair(first, second, values);
    for (std::size_t k = 0; k < values.size(); ++k)
        for (std::size_t lane = 0; lane < 2; ++lane)
            ASSERT_EQ(values[k][lane], expected[k][lane]) << "frame " << k << ", lane " << lane;
    // What comes next agrees too, so the positions and states were left as stepping leaves them.
    const double probe = 0.5;
    EXPECT_EQ(step(first, probe), step(firstAlone, probe));
    EXPECT_EQ(step(second, probe), step(secondAlone, probe));
}

// Takes the pair as a temporary, runs it over the frames in place and ends with store, which gives
// the two delays back the state the pair ran on. The helper's probe steps depend on that.
template <typename Pair>
void runPair(Pair&& pair, std::vector<DoublePair>& values)
{
    for (auto& value : values)
        value = pair.process(value);
    pair.store();
}

class ReverbLanePairs : public testing::TestWithParam<double>
{
};
} // namespace

// The sines run fast so that the reads sweep down to no delay, where the input stands in, many times.
TEST_P(ReverbLanePairs, ModulatedDelaysGiveEachDelaysSteps)
{
    const double rate = GetParam();
    const auto step = [](ModulatedDelay& delay, double x) { return delay.process(x); };
    for (const bool alike : {true, false})
    {
        ModulatedDelay first;
        ModulatedDelay second;
        first.depthMs = 5.0;
        second.depthMs = alike ? 5.0 : 8.1;
        first.setRate(40.0);
        second.setRate(alike ? 40.0 : 55.0);
        first.prepare(rate);
        second.prepare(rate);
        // The choice of Pair below rests on this answer: the form for delays that move alike is
        // only for two with the same depth and rate.
        ASSERT_EQ(first.movesAlike(second), alike);
        // 24000 frames at 40 Hz are 30 sweeps at 32 kHz and still 5 at 192 kHz.
        expectLanesStepAlone(
            first, second, step,
            [alike](ModulatedDelay& a, ModulatedDelay& b, std::vector<DoublePair>& values)
            {
                // The kind of pair is a template argument, so the value known only at run time
                // needs a branch for each.
                if (alike)
                    runPair(ModulatedDelay::Pair<true>(a, b), values);
                else
                    runPair(ModulatedDelay::Pair<false>(a, b), values);
            },
            24000);
    }
}

TEST_P(ReverbLanePairs, DampedAllPassesGiveEachAllPasssSteps)
{
    const double rate = GetParam();
    using Diffuser = Tolvane::ReverbAlgo::AllPassDampDetuned<10>;
    const auto step = [](Diffuser& diffuser, double x) { return diffuser.process(x); };
    // Alike but for the delay, one of them none; then apart in their sines too.
    for (const double otherRateHz : {30.0, 45.0})
    {
        Diffuser first;
        Diffuser second;
        for (auto* diffuser : {&first, &second})
        {
            diffuser->getLowPass().designLowPass(5000.0);
            diffuser->getModulation().depthMs = 5.0;
            diffuser->setGain(0.2);
        }
        first.setDelay(5.0);
        second.setDelay(0.0);
        first.getModulation().setRate(30.0);
        second.getModulation().setRate(otherRateHz);
        first.prepare(rate);
        second.prepare(rate);
        // Lane 0 belongs to the all-pass that processPair is called on and lane 1 to the one
        // passed in, in the order the helper expects.
        expectLanesStepAlone(
            first, second, step,
            [](Diffuser& a, Diffuser& b, std::vector<DoublePair>& values)
            { a.processPair(b, values.data(), values.size()); },
            24000);
    }
}

TEST_P(ReverbLanePairs, DampedCombsGiveEachCombsSteps)
{
    const double rate = GetParam();
    using Comb = Tolvane::Algos::CombDamp<1000>;
    // The comb works in place and returns nothing, so the step hands back the changed copy of x.
    const auto step = [](Comb& comb, double x)
    {
        comb.process(x);
        return x;
    };
    Comb first;
    Comb second;
    for (auto* comb : {&first, &second})
    {
        comb->getHighPass().designHighPass(100.0);
        comb->getLowPass().designLowPass(7500.0);
        comb->prepare(rate);
    }
    // 3.3 ms falls between samples at all three rates, 105.6 of them at 32 kHz for example, while
    // the other comb has no delay at all. The pair has to handle both in the same frame.
    first.setDelay(3.3);
    second.setDelay(0.0);
    first.setFeedback(0.8);
    second.setFeedback(0.6);
    // Input and output are the same array, so the pair must have read a frame before it writes it.
    expectLanesStepAlone(
        first, second, step,
        [](Comb& a, Comb& b, std::vector<DoublePair>& values)
        { a.processPair(b, values.data(), values.data(), values.size()); },
        24000);
}

INSTANTIATE_TEST_SUITE_P(Rates, ReverbLanePairs, testing::Values(32000.0, 44100.0, 192000.0));

TEST(DispersionAllPass, TakesItsCoefficientFromTheCutoff)
{
    DispersionAllPass stage;
    stage.prepare(44100.0);
    // No cutoff is set, so this holds for the stage's own default at 44.1 kHz; another default or
    // rate gives another value.
    EXPECT_NEAR(stage.a, -0.6949, 1e-4);
}

TEST(DispersionAllPass, PassesEveryFrequencyAtUnitGain)
{
    DispersionAllPass stage;
    stage.prepare(48000.0);
    // An impulse has energy 1 spread evenly over all frequencies, and a filter with unit gain
    // everywhere keeps that sum. One second is long enough for the tail to die away.
    double energy = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        const double y = stage.process(n == 0 ? 1.0 : 0.0);
        energy += y * y;
    }
    EXPECT_NEAR(energy, 1.0, 1e-9);
}

TEST(DispersionAllPass, GivesTheSameOutputInLanePairsAsSampleBySample)
{
    // Three stages a side run as a fused pair and a single one; a fourth whose history was set
    // apart from its predecessor's runs on its own.
    constexpr int k_stages = 4;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::array<DispersionAllPass, 2 * k_stages> single;
    std::array<DispersionAllPass, 2 * k_stages> paired;
    for (std::size_t i = 0; i < single.size(); ++i)
    {
        // Each stage gets a cutoff of its own, from 1500 to 3600 Hz, so a swapped stage or side
        // changes the output. The cutoff is set before prepare, which works out the coefficient.
        single[i].cutoffHz = paired[i].cutoffHz = 1500.0 + 300.0 * static_cast<double>(i);
        single[i].prepare(48000.0);
        paired[i].prepare(48000.0);
    }
    for (auto* stages : {&single, &paired})
        (*stages)[3].x = (*stages)[7].x = {0.25, -0.5, 0.125, 1.0};
    // Lengths below, at and just past a multiple of four, and long ones. The stages are not reset
    // in between, so each length starts from the state the last one left.
    for (const int length : {1, 3, 4, 5, 7, 64, 255})
    {
        std::vector<Tolvane::Algos::DoublePair> frames(static_cast<std::size_t>(length));
        for (auto& frame : frames)
            frame = Tolvane::Algos::DoublePair{noise(random), noise(random)};
        // The reference sends each side through its four stages in turn, the output of one being
        // the input of the next. Stages 0 to 3 are side 0 and 4 to 7 are side 1.
        auto expected = frames;
        for (auto& frame : expected)
            for (std::size_t side = 0; side < 2; ++side)
                for (std::size_t i = 0; i < k_stages; ++i)
                    frame[side] = single[side * k_stages + i].process(frame[side]);
        DispersionAllPass::processPairs(paired.data(), paired.data() + k_stages, k_stages, frames.data(), length);
        for (std::size_t k = 0; k < frames.size(); ++k)
            for (std::size_t side = 0; side < 2; ++side)
                ASSERT_EQ(frames[k][side], expected[k][side]) << length << ", " << k << ", " << side;
        // Equal output alone would not show a history stored wrongly on the last frame, so the
        // state is compared as well.
        for (std::size_t i = 0; i < single.size(); ++i)
        {
            EXPECT_EQ(paired[i].x, single[i].x) << length << ", stage " << i;
            EXPECT_EQ(paired[i].y, single[i].y) << length << ", stage " << i;
        }
    }
}

namespace
{
// Noise, then silence, through processSample on one and in blocks through process on the other,
// their lengths taken from lengths in turn: the same samples. between(n) may change both at the
// start of block n.
template <typename Reverb, typename Between>
void expectBlocksMatchSamples(Reverb& blockWise, Reverb& sampleWise, int numChannels, Between&& between,
                              const std::vector<int>& lengths = {1000, 17, 1024, 300, 1})
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer(numChannels, 48000);
    buffer.clear();
    // Only the first half is noise. The silent second half lets the tails be compared as they
    // fade.
    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < 24000; ++n)
            buffer.setSample(c, n, noise(random));
    auto expected = buffer;
    for (int start = 0, i = 0; start < buffer.getNumSamples(); ++i)
    {
        // The lengths are taken in turn and the last one is cut to fit. The default five add up to
        // 2342 frames, so after 20 rounds come 1000, 17 and then 143 of the 1024.
        const int count =
            std::min(lengths[static_cast<std::size_t>(i) % lengths.size()], buffer.getNumSamples() - start);
        // Both get the change before either runs the block, so it takes effect at the same frame
        // in each.
        between(i, blockWise);
        between(i, sampleWise);
        for (int n = start; n < start + count; ++n)
        {
            // With one channel, numChannels - 1 is 0 as well, so both sides get the same input and
            // only the left result is kept.
            double l = expected.getSample(0, n);
            double r = expected.getSample(numChannels - 1, n);
            sampleWise.processSample(l, r);
            // Rounded to float here because the block form writes its output to a float buffer;
            // without this the two could not be compared exactly.
            expected.setSample(0, n, static_cast<float>(l));
            if (numChannels > 1)
                expected.setSample(1, n, static_cast<float>(r));
        }
        // With one channel both pointers lead to it, and numChannels tells process to treat the
        // render as mono.
        float* channels[] = {buffer.getWritePointer(0, start), buffer.getWritePointer(numChannels - 1, start)};
        blockWise.process(channels, numChannels, count);
        start += count;
    }
    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            ASSERT_EQ(buffer.getSample(c, n), expected.getSample(c, n)) << c << ", " << n;
}
} // namespace

TEST(BPBReverb, GivesTheSameOutputInBlocksAsSampleBySample)
{
    BPBReverb blockWise;
    BPBReverb sampleWise;
    for (auto* spring : {&blockWise, &sampleWise})
    {
        // 1024 is also the longest length in the helper's default list, so no block exceeds what
        // was prepared.
        spring->prepare(48000.0, 2, 1024);
        spring->setDecayTime(2500.0);
        spring->setSize(0.6);
        spring->setLowCut(40.0);
        spring->setHighCut(9000.0);
    }
    expectBlocksMatchSamples(blockWise, sampleWise, 2, [](int, BPBReverb&) {});
}

namespace
{
struct SpringSettings
{
    const char* name;
    double decayMs;
    double size;
    double lowCutHz;
    double highCutHz;

    void applyTo(BPBReverb& spring) const
    {
        spring.setDecayTime(decayMs);
        spring.setSize(size);
        spring.setLowCut(lowCutHz);
        spring.setHighCut(highCutHz);
    }
};

// The Reverb effect's extremes and defaults (length 0 %, size 50 %, cuts 20 Hz and 20 kHz), and a
// setting in between.
const SpringSettings k_springLeast{"least", 0.0, 0.2, 20.0, 20.0};
// The size is 0.2 * 25 to the power of 0.75 times the control's share: 0 % gives 0.2, 50 % about
// 0.669 and 100 % about 2.236.
const SpringSettings k_springDefault{"default", 0.0, 0.2 * std::pow(25.0, 0.375), 20.0, 20000.0};
const SpringSettings k_springMost{"most", 5000.0, 0.2 * std::pow(25.0, 0.75), 20000.0, 20000.0};
const SpringSettings k_springMiddle{"middle", 2500.0, 1.0, 60.0, 7000.0};

struct SpringChange
{
    // Applied straight after prepare, ahead of the first block.
    SpringSettings first;
    // A third of the way in; two thirds in, the size glides back.
    SpringSettings then;
};

// GoogleTest finds this through the type's namespace and prints the names in place of the raw
// bytes, so it has to stay in the same namespace as SpringChange.
void PrintTo(const SpringChange& change, std::ostream* out)
{
    *out << change.first.name << " then " << change.then.name;
}

using SpringBlockCase = std::tuple<double, int, SpringChange, int>;

class SpringInBlocks : public testing::TestWithParam<SpringBlockCase>
{
};
} // namespace

// The block form runs section by section, its sides in the lanes of a register, and while the size
// glides its combs go frame by frame: at every rate, block length and setting, the per-sample flow's
// samples.
TEST_P(SpringInBlocks, GivesTheSameOutputAsSampleBySample)
{
    const auto& [rate, blockLength, change, numChannels] = GetParam();
    BPBReverb blockWise;
    BPBReverb sampleWise;
    for (auto* spring : {&blockWise, &sampleWise})
    {
        spring->prepare(rate, 2, 1024);
        change.first.applyTo(*spring);
    }
    // The render is 48000 frames long.
    const int third = 16000 / blockLength;
    // With blocks of 1000 the changes come at blocks 16 and 32, frames 16000 and 32000. With
    // blocks of 7 the first comes at block 2285, frame 15995, as a change can only fall on a
    // block's start.
    expectBlocksMatchSamples(blockWise, sampleWise, numChannels,
                             [&change, third](int block, BPBReverb& spring)
                             {
                                 if (block == third)
                                     change.then.applyTo(spring);
                                 // Only the size returns to its first value; decay and cuts stay
                                 // as then left them. By now the input is silent, so the glide
                                 // acts on the tail alone.
                                 if (block == 2 * third)
                                     spring.setSize(change.first.size);
                             },
                             {blockLength});
}

// Every rate meets every length and change, 48 cases in all. Blocks of 1 and 7 frames test the
// ends of a block, and the long ones the path within it.
INSTANTIATE_TEST_SUITE_P(RatesLengthsAndSettings, SpringInBlocks,
                         testing::Combine(testing::Values(32000.0, 44100.0, 96000.0, 192000.0),
                                          testing::Values(1, 7, 128, 1000),
                                          testing::Values(SpringChange{k_springLeast, k_springMost},
                                                          SpringChange{k_springDefault, k_springMiddle},
                                                          SpringChange{k_springMost, k_springLeast}),
                                          testing::Values(2)));

// Prepared for two channels like the others but run with one.
INSTANTIATE_TEST_SUITE_P(Mono, SpringInBlocks,
                         testing::Values(SpringBlockCase{48000.0, 128, {k_springMiddle, k_springDefault}, 1},
                                         SpringBlockCase{44100.0, 7, {k_springMost, k_springMiddle}, 1}));

struct PlateBlockCase
{
    double sampleRate;
    int numChannels;
    // Goes to setDecay, which on this plate scales the delays of the lines; the feedback gains
    // follow setSize.
    double scalePercent;
};

class PlateInBlocks : public testing::TestWithParam<PlateBlockCase>
{
};

// Settled, the plate runs in chunks stage by stage; while its delays glide, sample by sample.
TEST_P(PlateInBlocks, GivesTheSameOutputAsSampleBySample)
{
    const auto& c = GetParam();
    Quarrow::ReverbFDN8 blockWise;
    Quarrow::ReverbFDN8 sampleWise;
    for (auto* plate : {&blockWise, &sampleWise})
    {
        plate->prepare(c.sampleRate, 2, 512);
        plate->setSize(60.0);
        plate->setDecay(c.scalePercent);
        plate->setLowCut(40.0);
        plate->setHighCut(9000.0);
        plate->setModDepth(2.5);
        plate->setModRate(0.7);
    }
    expectBlocksMatchSamples(blockWise, sampleWise, c.numChannels,
                             [&c](int block, Quarrow::ReverbFDN8& plate)
                             {
                                 // Mirrors the scale about 50: 0 goes to 100 and 20 to 80, which
                                 // starts a glide of the delays, while the cases at 50 stay where
                                 // they are.
                                 if (block == 20)
                                     plate.setDecay(100.0 - c.scalePercent);
                                 // Changes the gains while the plate is running, so both forms
                                 // have to take up the new ones at the same frame.
                                 if (block == 40)
                                     plate.setSize(30.0);
                             });
}

INSTANTIATE_TEST_SUITE_P(RatesAndScales, PlateInBlocks,
                         testing::Values(PlateBlockCase{48000.0, 2, 50.0}, PlateBlockCase{32000.0, 2, 0.0},
                                         PlateBlockCase{192000.0, 2, 50.0}, PlateBlockCase{44100.0, 1, 20.0}));

struct HallBlockCase
{
    double sampleRate;
    int numChannels;
    double lengthPercent;
    float modulationMs;
    // From block 30 on.
    float laterModulationMs;
};

class HallInBlocks : public testing::TestWithParam<HallBlockCase>
{
};

// Settled, the hall runs in chunks stage by stage, modulated or not; while its length glides,
// sample by sample.
TEST_P(HallInBlocks, GivesTheSameOutputAsSampleBySample)
{
    const auto& c = GetParam();
    using Hall = Quarrow::HallVerb<2, 4, 2>;
    Hall blockWise;
    Hall sampleWise;
    for (auto* hall : {&blockWise, &sampleWise})
    {
        // Set before prepare, so the hall starts at this length instead of gliding to it, and the
        // first blocks already run settled.
        hall->setDecay(60.0);
        hall->setLength(c.lengthPercent);
        hall->setHighCut(8000.0);
        hall->setLowCut(40.0);
        hall->setModulation(c.modulationMs, 0.25f);
        hall->prepare(c.sampleRate, 2, 1024);
    }
    expectBlocksMatchSamples(blockWise, sampleWise, c.numChannels,
                             [&c](int block, Hall& hall)
                             {
                                 // With the default lengths this is frame 9368. Lengths other than
                                 // 50 then glide for 50 ms, which is 2400 frames at 48 kHz but
                                 // 9600 at 192 kHz.
                                 if (block == 20)
                                     hall.setLength(100.0 - c.lengthPercent);
                                 // Frame 14052, so at 192 kHz the modulation changes while the
                                 // length is still gliding; at the lower rates the glide is over.
                                 // The rate changes too, even where the depth stays the same.
                                 if (block == 30)
                                     hall.setModulation(c.laterModulationMs, 0.4f);
                                 if (block == 40)
                                     hall.setDecay(95.0);
                             });
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndLengths, HallInBlocks,
    testing::Values(HallBlockCase{48000.0, 2, 50.0, 0.0f, 0.0f}, HallBlockCase{22050.0, 2, 0.0, 0.0f, 0.0f},
                    HallBlockCase{192000.0, 2, 80.0, 0.0f, 0.0f}, HallBlockCase{44100.0, 1, 20.0, 0.0f, 0.0f},
                    // The reverb effect's modulation.
                    HallBlockCase{48000.0, 2, 50.0, 2.5f, 2.5f}, HallBlockCase{44100.0, 1, 20.0, 2.5f, 2.5f},
                    HallBlockCase{32000.0, 2, 100.0, 2.5f, 2.5f},
                    // Reads swinging down to no delay, then held.
                    HallBlockCase{22050.0, 2, 0.0, 5.0f, 0.0f},
                    // Modulated deeper than the shortest all-passes are long: reads floored at no delay.
                    HallBlockCase{44100.0, 2, 0.0, 12.0f, 12.0f},
                    // Held, then swinging.
                    HallBlockCase{192000.0, 2, 80.0, 0.0f, 2.5f}));

TEST(BPBReverb, DerivesCombFeedbackAndDelayFromDecayAndSize)
{
    BPBReverb spring;
    spring.prepare(44100.0, 2, 64);
    spring.setDecayTime(1000.0);
    spring.setSize(1.0);
    double l = 0.0;
    double r = 0.0;
    // One silent sample makes the spring take up its settings; the getters are read only after
    // that.
    spring.processSample(l, r);
    // The comb must fall by 60 dB in the decay time: 10 to the power of -3 * 35.7 / 1000 is
    // 0.7815.
    EXPECT_NEAR(spring.getCombFeedback(0), 0.7815, 1e-4);
    EXPECT_NEAR(spring.getCombDelayMs(0), 35.7, 1e-9);

    // No decay time would mean a division by zero in that formula, so the feedback has to be
    // exactly zero instead.
    spring.setDecayTime(0.0);
    spring.processSample(l, r);
    EXPECT_EQ(spring.getCombFeedback(3), 0.0);
}

TEST(HallVerb, DerivesFeedbackAndDelayScaleFromDecayAndLength)
{
    Quarrow::HallVerb<2, 4, 2> hall;
    hall.setDecay(50.0);
    hall.setLength(50.0);
    hall.prepare(48000.0, 2, 64);
    double l = 0.0;
    double r = 0.0;
    hall.processSample(l, r);
    // The factor is 0.2 * 25 to the power of the length's share, so 0 % gives 0.2, 50 % gives 1
    // and 100 % gives 5.
    EXPECT_NEAR(hall.getSizeFactor(), 1.0f, 1e-6f);
    EXPECT_NEAR(hall.getFeedback(), 0.6537, 1e-4);

    hall.setLength(0.0);
    // 2400 samples are 50 ms at 48 kHz, just long enough for the glide to end.
    for (int n = 0; n < 2400; ++n)
        hall.processSample(l, r);
    EXPECT_FALSE(hall.isUpdating());
    EXPECT_NEAR(hall.getSizeFactor(), 0.2f, 1e-6f);

    hall.setDecay(0.0);
    hall.processSample(l, r);
    EXPECT_EQ(hall.getFeedback(), 0.0);
}

TEST(HallVerb, GlidesTheLengthOverFiftyMilliseconds)
{
    Quarrow::HallVerb<2, 4, 2> hall;
    hall.setLength(0.0);
    hall.prepare(48000.0, 2, 64);
    // Set after prepare, so this one glides, where the length set before it was the starting
    // point.
    hall.setLength(100.0);
    double l = 0.0;
    double r = 0.0;
    for (int n = 0; n < 1200; ++n)
        hall.processSample(l, r);
    // Halfway in time the length is at 50 %, so the factor is 0.2 * 5 = 1. A glide of the factor
    // itself would be at 2.6 here.
    EXPECT_NEAR(hall.getSizeFactor(), 0.2f * std::pow(25.0f, 0.5f), 1e-3f);
    EXPECT_TRUE(hall.isUpdating());
    for (int n = 0; n < 1200; ++n)
        hall.processSample(l, r);
    EXPECT_FLOAT_EQ(hall.getSizeFactor(), 5.0f);
    EXPECT_FALSE(hall.isUpdating());
}

TEST(ReverbFDN8, MixesWithTheHadamardMatrix)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    using Row = Quarrow::ReverbFDN8::Row;
    for (int trial = 0; trial < 20; ++trial)
    {
        Row yL;
        Row yR;
        for (std::size_t c = 0; c < 8; ++c)
        {
            yL[c] = noise(random);
            yR[c] = noise(random);
        }
        Row mL;
        Row mR;
        Quarrow::ReverbFDN8::mix(yL, yR, mL, mR);
        for (std::size_t r = 0; r < 8; ++r)
        {
            double expectedL = 0.0;
            double expectedR = 0.0;
            for (std::size_t c = 0; c < 8; ++c)
            {
                // The sign of an entry is the parity of the bits that row and column share: row 3
                // and column 1 share one bit, giving -1, while row 3 and column 3 share two,
                // giving +1.
                const double h = std::popcount(r & c) % 2 == 0 ? 1.0 : -1.0;
                // The odd lines cross over: the left result takes the even lines of the left side
                // and the odd ones of the right, and the right result takes the rest.
                expectedL += h * (c % 2 == 0 ? yL[c] : yR[c]);
                expectedR += h * (c % 2 == 0 ? yR[c] : yL[c]);
            }
            // The factor is 1 over the square root of 8, which makes the matrix keep the energy of
            // what it mixes.
            EXPECT_NEAR(mL[r], expectedL * 0.35355339059327373, 1e-12);
            EXPECT_NEAR(mR[r], expectedR * 0.35355339059327373, 1e-12);
        }
    }

    Row unit{};
    Row zero{};
    unit[1] = 1.0;
    Row mL;
    Row mR;
    Quarrow::ReverbFDN8::mix(unit, zero, mL, mR);
    for (std::size_t r = 0; r < 8; ++r)
    {
        EXPECT_EQ(mL[r], 0.0);
        EXPECT_NEAR(mR[r], r % 2 == 0 ? 0.35355339 : -0.35355339, 1e-8);
    }
}

TEST(ReverbFDN8, TakesItsGainsFromTheDecayAndItsDelaysFromTheScale)
{
    Quarrow::ReverbFDN8 plate;
    plate.prepare(48000.0, 2, 64);
    // On this plate setSize governs the feedback gains, as the check of getGain below shows.
    plate.setSize(100.0);
    double l = 0.0;
    double r = 0.0;
    plate.processSample(l, r);
    EXPECT_NEAR(plate.getGain(0), 0.9689, 1e-4);
    EXPECT_NEAR(plate.getLineDelayMs(15), 69.3, 1e-9);

    // Raises the scale of the delays to its maximum, where the last line is five times as long as
    // at the default: 69.3 * 5 = 346.5 ms.
    plate.setDecay(100.0);
    // The delays glide, so one sample is not enough here; a whole second is run and isUpdating
    // confirms that they have arrived.
    for (int n = 0; n < 48000; ++n)
        plate.processSample(l, r);
    EXPECT_FALSE(plate.isUpdating());
    EXPECT_NEAR(plate.getLineDelayMs(15), 346.5, 1e-9);

    // The gains need no such wait: after a single sample all sixteen must be exactly zero, so that
    // nothing is fed back.
    plate.setSize(0.0);
    plate.processSample(l, r);
    for (int line = 0; line < 16; ++line)
        EXPECT_EQ(plate.getGain(line), 0.0) << line;
}
