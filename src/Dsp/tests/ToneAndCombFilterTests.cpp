// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/DelayNormal.h"
#include "Dsp/Algos/MPEGCombFilter.h"
#include "Dsp/Algos/ToneFilter.h"
#include "Dsp/Algos/VolumeStereo.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using Tolvane::Algos::DelayNormal;
using Tolvane::Algos::MPEGCombFilter;
using Tolvane::Algos::ToneFilter;
using Tolvane::Algos::VolumeStereo;

namespace
{
// The shelves run in series, so their magnitudes multiply before the conversion to dB. The figure
// comes from the coefficients alone, so a test can check a tilt without running audio.
double tiltDb(const ToneFilter& tone, double frequency, double sampleRate)
{
    return 20.0 * std::log10(biquadMagnitude(tone.getHighShelf().coefficients, frequency, sampleRate) *
                             biquadMagnitude(tone.getLowShelf().coefficients, frequency, sampleRate));
}

// The comb stage's step taken one sample pair at a time, rebuilt from the parts of a prepared
// comb: its detectors, lines and low-pass as prepare left them, and glides set up as it sets
// up its own.
struct CombFlow
{
    // Copies the comb's parts by value, so it must be built after prepare and before the comb's
    // first process call. Built later, it would start from used lines and detectors but from fresh
    // glides and a zero counter, and the two would no longer run in step.
    explicit CombFlow(const MPEGCombFilter& comb, double rate)
        : detectors{comb.getDetector(0), comb.getDetector(1)},
          combs{comb.getComb(0), comb.getComb(1), comb.getComb(2), comb.getComb(3)},
          lowPass(comb.getLowPass()),
          updateInterval(comb.getUpdateInterval())
    {
        // The glides are not copied from the comb, so they need the sample rate here before the
        // first step.
        for (auto& smoother : delaySmoothers)
            smoother.setSampleRate(rate);
        gain.setSampleRate(rate);
    }

    // Overwrites left and right with the stage's output. The comb is read only for its resting
    // cut-off and delay range, so a setAmount between blocks reaches this model and the comb under
    // test alike.
    void step(const MPEGCombFilter& comb, double& left, double& right)
    {
        // The detectors must see the dry input, so they run before the lines overwrite left and
        // right.
        const double transientLeft = detectors[0].process(left);
        const double transientRight = detectors[1].process(right);
        // The counter goes up before the comparison, so with an interval of 44 the first update
        // falls on the 44th pair, not the first. It carries on from call to call and so takes no
        // notice of block boundaries.
        if (++counter >= updateInterval)
        {
            // The mean of both transients moves the corner from its resting value towards 20 kHz.
            // With a resting cut-off of 2000 Hz and transients of 0.5 and 0, the mean is 0.25 and
            // the corner 0.25 * 18000 + 2000 = 6500 Hz.
            lowPass.frequency =
                (transientLeft + transientRight) / 2.0 * (20000.0 - comb.getRestingCutoff()) + comb.getRestingCutoff();
            // Follows the new frequency at once, so the filter call at the end of this same step
            // already works with it.
            lowPass.update();
            counter = 0;
        }
        const double shortest = comb.getShortestDelayMs();
        const double span = comb.getLongestDelayMs() - shortest;
        // Each side's transient sets its own delay within the range, and the result glides. For a
        // range of 6 to 12 ms, a transient of 0.5 aims at 6 * 0.5 + 6 = 9 ms.
        const double delayLeft = delaySmoothers[0].getNext(span * transientLeft + shortest);
        const double delayRight = delaySmoothers[1].getNext(span * transientRight + shortest);
        combs[0].setDelay(delayLeft);
        combs[3].setDelay(delayLeft);
        combs[1].setDelay(delayRight);
        combs[2].setDelay(delayRight);
        combs[0].process(left);
        combs[2].process(left);
        combs[1].process(right);
        combs[3].process(right);
        // The target is 10^-0.15, about 0.708 or -3 dB. The glide advances once per pair and both
        // sides share the value; a call per side would run it at double speed.
        const double g = gain.getNext(std::pow(10.0, -0.15));
        left *= g;
        right *= g;
        lowPass.processStereo(left, right);
    }

    std::array<TransientDetector, 2> detectors;
    std::array<DelayNormal<50>, 4> combs;
    // 0.023 equals the comb's shortest delay at amount 0, the amount at which the block test
    // prepares its comb.
    std::array<Tolvane::Smoothing::SmootherGeneric<double>, 2> delaySmoothers{
        Tolvane::Smoothing::SmootherGeneric<double>{0.023, 0.0},
        Tolvane::Smoothing::SmootherGeneric<double>{0.023, 0.0}};
    Tolvane::Smoothing::SmootherGeneric<double> gain{1.0, 20.0};
    StereoBiquad lowPass;
    int updateInterval;
    std::int64_t counter = 0;
};

// Drives an effect with a constant on two channels and drops the output; callers read the effect's
// own state afterwards. The block is refilled each time because process works in place.
void runBlocks(MixableEffectBase& effect, int numBlocks, int blockSize, float value)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int n = 0; n < numBlocks; ++n)
    {
        buffer.clear();
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), value, blockSize);
        effect.process(buffer.getArrayOfWritePointers(), 2, blockSize);
    }
}
} // namespace

// At tilt zero the shelves must cancel or be flat across the whole band, hence the tight tolerance
// at both ends and at 635 Hz, where full tilt also reads 0 dB.
TEST(ToneFilter, IsFlatAtTiltZero)
{
    ToneFilter tone;
    tone.prepare(44100.0, 2, 64);
    tone.setTilt(0.0);
    for (const double frequency : {20.0, 635.0, 5000.0, 20000.0})
        EXPECT_NEAR(tiltDb(tone, frequency, 44100.0), 0.0, 1e-9) << frequency;
}

// Frequency 0 and Nyquist (24 kHz here) show the full gain of the tilt, and 635 Hz is the pivot
// where the two shelves cancel. The last check shows that sign and scale follow the setting: -50
// gives half of 12 dB, the other way up.
TEST(ToneFilter, FullTiltRaisesHighsAndLowersLowsByTwelveDecibels)
{
    ToneFilter tone;
    tone.prepare(48000.0, 2, 64);
    tone.setTilt(100.0);
    EXPECT_NEAR(tiltDb(tone, 0.0, 48000.0), -12.0, 1e-6);
    EXPECT_NEAR(tiltDb(tone, 24000.0, 48000.0), 12.0, 1e-6);
    EXPECT_NEAR(tiltDb(tone, 635.0, 48000.0), 0.0, 1e-6);
    tone.setTilt(-50.0);
    EXPECT_NEAR(tiltDb(tone, 0.0, 48000.0), 6.0, 1e-6);
}

TEST(ToneFilter, ProcessesBothShelvesOnTheBlock)
{
    ToneFilter tone;
    tone.prepare(44100.0, 2, 512);
    tone.setTilt(100.0);
    juce::AudioBuffer<float> buffer(2, 512);
    float peak = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        // The block is refilled because process overwrites it. Its length is even, so the
        // alternating signs run on unbroken from one block to the next.
        for (int i = 0; i < 512; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample(channel, i, (i % 2 == 0) ? 0.1f : -0.1f);
        tone.process(buffer.getArrayOfWritePointers(), 2, 512);
        // Each pass replaces the peak, so only the last block counts and the start-up of the
        // filters is left out. At 12 dB up, 0.1 becomes about 0.398.
        peak = buffer.getMagnitude(0, 0, 512);
    }
    // The Nyquist tone comes out 12 dB up.
    EXPECT_NEAR(20.0 * std::log10(static_cast<double>(peak) / 0.1), 12.0, 0.05);
}

// 100 blocks of 441 samples make one second at 44.1 kHz. The exact comparison demands that the
// glide lands on its target rather than only nearing it.
TEST(VolumeStereo, GlidesBothChannelsToItsGain)
{
    VolumeStereo volume;
    volume.prepare(44100.0, 2, 441);
    volume.setGain(0.5);
    runBlocks(volume, 100, 441, 1.0f);
    EXPECT_EQ(volume.getCurrentGain(), 0.5);
}

// No delay is set, so the line runs at the one it has after prepare. Feedback is on to show that
// it adds nothing to the samples in that state.
TEST(DelayNormal, ZeroDelayPassesTheInputThrough)
{
    DelayNormal<50> delay;
    delay.prepare(44100.0);
    delay.setFeedback(0.65);
    for (const double x : {0.5, -0.25, 1.0})
    {
        double sample = x;
        delay.process(sample);
        EXPECT_EQ(sample, x);
    }
}

// At 1000 Hz one sample lasts 1 ms, so a 10 ms delay is 10 samples. The impulse returns at full
// level at 10, then is scaled by the feedback on each further trip: 0.5 at 20 and 0.25 at 30, with
// nothing in between.
TEST(DelayNormal, EchoesAfterItsDelayAndFeedsBack)
{
    DelayNormal<50> delay;
    delay.prepare(1000.0);
    delay.setDelay(10.0);
    delay.setFeedback(0.5);
    std::vector<double> output;
    for (int n = 0; n < 31; ++n)
    {
        double sample = n == 0 ? 1.0 : 0.0;
        delay.process(sample);
        output.push_back(sample);
    }
    EXPECT_EQ(output[10], 1.0);
    EXPECT_EQ(output[20], 0.5);
    EXPECT_EQ(output[30], 0.25);
    EXPECT_EQ(output[15], 0.0);
}

// Only finite output is required; the delay that the line settles on is not fixed by this test.
TEST(DelayNormal, ADelayBeyondTheLineIsKeptInsideIt)
{
    DelayNormal<50> delay;
    delay.prepare(1000.0);
    delay.setDelay(500.0);
    double sample = 1.0;
    delay.process(sample);
    for (int n = 0; n < 100; ++n)
    {
        sample = 0.0;
        delay.process(sample);
        ASSERT_TRUE(std::isfinite(sample));
    }
}

// Two lines side by side, of other lengths and rates: each lane must be what setDelay and
// process give its own line, through delays under one sample, delays beyond the line and a
// delay that moves every sample, in runs of any length.
TEST(DelayNormal, PairGivesEachLineTheSamplesOfSetDelayAndProcess)
{
    using Tolvane::Algos::DoublePair;
    for (const int length : {1, 7, 77, 128})
    {
        DelayNormal<50> first;
        DelayNormal<50> second;
        first.prepare(44100.0);
        second.prepare(96000.0);
        first.setFeedback(0.65);
        second.setFeedback(-0.3);
        // The copies are taken after prepare and setFeedback and before any sample, so each starts
        // in the same state as its partner.
        DelayNormal<50> firstAlone = first;
        DelayNormal<50> secondAlone = second;
        std::vector<DoublePair> inputs(static_cast<size_t>(length));
        std::vector<DoublePair> delays(static_cast<size_t>(length));
        int n = 0;
        // The sample count n runs on across runs, so the delay patterns do not restart with each
        // one. The division drops a remainder: runs of 77 give 124 runs, or 9548 samples.
        for (int run = 0; run < 9600 / length; ++run)
        {
            for (int i = 0; i < length; ++i, ++n)
            {
                inputs[static_cast<size_t>(i)] = DoublePair{static_cast<double>(DspTesting::hashedNoise(n, 1u)),
                                                            static_cast<double>(DspTesting::hashedNoise(n, 2u))};
                // Under a sample, a sweep up to past the line, and a delay that jumps each sample.
                const double sweep = 0.01 * static_cast<double>(n % 7000);
                // The first lane holds 0.005 ms, about 0.22 samples at 44.1 kHz, for 1000 of every
                // 3000 samples. Otherwise it sweeps, from 10 ms at n = 1000 up to 59.99 ms at n =
                // 5999, and restarts from exactly 0 at n = 7000. The second lane alternates
                // between 12 and 18 ms.
                delays[static_cast<size_t>(i)] =
                    DoublePair{n % 3000 < 1000 ? 0.005 : sweep, 12.0 + 6.0 * static_cast<double>(n % 2)};
            }
            // A new Pair is made for each run, so short runs also test the handover of state from
            // the lines and back to them.
            DelayNormal<50>::Pair lines(first, second);
            for (int i = 0; i < length; ++i)
            {
                const auto at = static_cast<size_t>(i);
                const DoublePair delayed = lines.step(inputs[at], delays[at]);
                double left = inputs[at][0];
                double right = inputs[at][1];
                firstAlone.setDelay(delays[at][0]);
                firstAlone.process(left);
                secondAlone.setDelay(delays[at][1]);
                secondAlone.process(right);
                // Comparing bits tells 0.0 from -0.0, which a plain comparison would accept. By
                // now n has moved past the run, so the message subtracts the length to name the
                // sample.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(delayed[0]), std::bit_cast<std::uint64_t>(left))
                    << "runs of " << length << ", sample " << n - length + i;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(delayed[1]), std::bit_cast<std::uint64_t>(right))
                    << "runs of " << length << ", sample " << n - length + i;
            }
            // Must come before the comparisons below and before the next run's Pair, since both
            // read the lines themselves.
            lines.store();
            ASSERT_EQ(first.getDelayMs(), firstAlone.getDelayMs());
            ASSERT_EQ(first.getBuffer(), firstAlone.getBuffer());
            ASSERT_EQ(second.getBuffer(), secondAlone.getBuffer());
        }
    }
}

// The comb stage takes its detectors, delays, lines and low-pass stage by stage over the block;
// the samples must be those of its step taken one sample pair at a time, at every host rate, in
// blocks of any length, with the amount moving between blocks, for stereo and mono blocks.
TEST(MPEGCombFilter, BlockStagesGiveTheSamplesOfItsStepOneSampleAtATime)
{
    for (const double rate : DspTesting::k_hostRates)
        for (const int blockSize : {1, 7, 77, 128, 1000})
            for (const int numChannels : {1, 2})
            {
                MPEGCombFilter comb;
                // Set before prepare, so the comb begins at the shortest delay of 0.023 ms that
                // the model's glides are built with.
                comb.setAmount(0.0);
                comb.prepare(rate, numChannels, 1000);
                CombFlow flow(comb, rate);
                const int total = static_cast<int>(0.3 * rate);
                juce::AudioBuffer<float> buffer(numChannels, blockSize);
                std::vector<float> expected[2];
                for (auto& side : expected)
                    side.resize(static_cast<size_t>(blockSize));
                // Whole blocks only; a remainder shorter than a block is not run.
                for (int start = 0; start + blockSize <= total; start += blockSize)
                {
                    // The amount moves between blocks; hits every 50 ms open the delays and the cut-off.
                    if (start >= total / 3 && comb.getAmount() == 0.0)
                        comb.setAmount(1.0);
                    // The amount goes from 0 to 1 after a third of the run and to 0.37 after two
                    // thirds. The exact comparisons make each change happen once, and both come
                    // before the sample loop so that the model and the block use the same amount.
                    if (start >= 2 * total / 3 && comb.getAmount() == 1.0)
                        comb.setAmount(0.37);
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const int n = start + i;
                        // The burst decays from 1 to about 0.37 after 5 ms and to almost nothing
                        // before the next, so the detectors see both sharp attacks and quiet.
                        const double hit = std::exp(-200.0 * std::fmod(n / rate, 0.05));
                        // Rounded to float before use, so the model starts from exactly the values
                        // the buffer holds.
                        const auto left = static_cast<float>(0.2 * std::sin(0.03 * n) +
                                                             hit * static_cast<double>(DspTesting::hashedNoise(n, 5u)));
                        const auto right =
                            static_cast<float>(0.5 * hit * static_cast<double>(DspTesting::hashedNoise(n, 6u)));
                        buffer.setSample(0, i, left);
                        if (numChannels > 1)
                            buffer.setSample(1, i, right);
                        double l = left;
                        // A mono block is modelled as two equal sides, of which only the first is
                        // compared.
                        double r = numChannels > 1 ? static_cast<double>(right) : l;
                        flow.step(comb, l, r);
                        expected[0][static_cast<size_t>(i)] = static_cast<float>(l);
                        expected[1][static_cast<size_t>(i)] = static_cast<float>(r);
                    }
                    comb.process(buffer.getArrayOfWritePointers(), numChannels, blockSize);
                    for (int channel = 0; channel < numChannels; ++channel)
                        for (int i = 0; i < blockSize; ++i)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(buffer.getSample(channel, i)),
                                      std::bit_cast<std::uint32_t>(expected[channel][static_cast<size_t>(i)]))
                                << rate << " Hz, blocks of " << blockSize << ", " << numChannels << " channels, sample "
                                << start + i << ", channel " << channel;
                }
                // Equal corners at the end show that the last update used the same transients on
                // both paths.
                EXPECT_EQ(comb.getLowPass().frequency, flow.lowPass.frequency);
            }
}

// The comb is not prepared here: these values depend on the amount alone.
TEST(MPEGCombFilter, AmountSetsTheRestingCutoffAndDelayRange)
{
    MPEGCombFilter comb;
    comb.setAmount(0.0);
    EXPECT_DOUBLE_EQ(comb.getRestingCutoff(), 20000.0);
    EXPECT_DOUBLE_EQ(comb.getShortestDelayMs(), 0.023);
    EXPECT_DOUBLE_EQ(comb.getLongestDelayMs(), 6.0);
    comb.setAmount(1.0);
    EXPECT_DOUBLE_EQ(comb.getRestingCutoff(), 2000.0);
    EXPECT_DOUBLE_EQ(comb.getShortestDelayMs(), 6.0);
    EXPECT_DOUBLE_EQ(comb.getLongestDelayMs(), 12.0);
}

// Three seconds of a constant let the transients die away. At amount 0 the resting cut-off is
// already 20 kHz, so it is the delays that show the detectors have come to rest.
TEST(MPEGCombFilter, SteadyInputRestsAtTheShortestDelayAndRestingCutoff)
{
    MPEGCombFilter comb;
    comb.prepare(44100.0, 2, 441);
    comb.setAmount(0.0);
    runBlocks(comb, 300, 441, 0.5f);
    EXPECT_EQ(comb.getUpdateInterval(), 44);
    EXPECT_NEAR(comb.getLowPass().frequency, 20000.0, 1.0);
    EXPECT_NEAR(comb.getComb(0).getDelayMs(), 0.023, 1e-4);
    EXPECT_NEAR(comb.getComb(1).getDelayMs(), 0.023, 1e-4);
}

TEST(MPEGCombFilter, AFullTransientOpensTheCutoffAndLengthensTheDelays)
{
    MPEGCombFilter comb;
    comb.prepare(44100.0, 2, 64);
    comb.setAmount(1.0);
    // 6400 silent samples bring the comb to rest at its 2000 Hz cut-off, so what changes next
    // comes from the loud block.
    runBlocks(comb, 100, 64, 0.0f);
    EXPECT_NEAR(comb.getLowPass().frequency, 2000.0, 1e-6);
    // Silence to full scale: the fast follower leads the slow one by far more than 48 dB.
    runBlocks(comb, 1, 64, 1.0f);
    EXPECT_NEAR(comb.getLowPass().frequency, 20000.0, 50.0);
    EXPECT_NEAR(comb.getComb(0).getDelayMs(), 12.0, 0.1);
    EXPECT_NEAR(comb.getComb(3).getDelayMs(), 12.0, 0.1);
}

TEST(MPEGCombFilter, ACornerAboveNyquistIsHeldBelowIt)
{
    // 20 kHz at a 32 kHz rate: kept under 16 kHz, so the output stays finite and bounded.
    MPEGCombFilter comb;
    comb.prepare(32000.0, 2, 64);
    comb.setAmount(0.0);
    juce::AudioBuffer<float> buffer(2, 64);
    // The fixed seed makes each run filter the same noise.
    juce::Random random(7);
    for (int block = 0; block < 500; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 64; ++i)
                buffer.setSample(channel, i, random.nextFloat() * 2.0f - 1.0f);
        comb.process(buffer.getArrayOfWritePointers(), 2, 64);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(channel, i)));
    }
    // Covers both channels of the last block, after 32000 samples or one second. Noise within
    // -1..1 must stay under 8, which catches slow growth that is still finite.
    EXPECT_LT(buffer.getMagnitude(0, 64), 8.0f);
}

TEST(ToneFilter, FiltersAMonoBlockAsAPairOfEqualSides)
{
    ToneFilter mono;
    ToneFilter stereo;
    mono.prepare(44100.0, 1, 256);
    stereo.prepare(44100.0, 2, 256);
    mono.setTilt(60.0);
    stereo.setTilt(60.0);
    juce::AudioBuffer<float> monoBuffer(1, 256);
    juce::AudioBuffer<float> stereoBuffer(2, 256);
    juce::Random random(3);
    for (int i = 0; i < 256; ++i)
    {
        // One draw feeds all three writes; separate draws would give the sides different input.
        const float x = random.nextFloat() - 0.5f;
        monoBuffer.setSample(0, i, x);
        stereoBuffer.setSample(0, i, x);
        stereoBuffer.setSample(1, i, x);
    }
    mono.process(monoBuffer.getArrayOfWritePointers(), 1, 256);
    stereo.process(stereoBuffer.getArrayOfWritePointers(), 2, 256);
    // Both filters start fresh and see the same samples, so the match must be exact, not merely
    // close.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(monoBuffer.getSample(0, i), stereoBuffer.getSample(0, i)) << i;
}
