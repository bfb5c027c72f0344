// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoDelay.h"
#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace DspTesting;

namespace
{
// The callable holds the delay by reference, so the delay must outlive it. Calls made through
// several such wrappers carry on with the same lines, filters and ramps.
BlockProcess processWith(VelmoDelay& delay)
{
    return [&delay](juce::AudioBuffer<float>& block)
    { delay.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples()); };
}

// Only the tempo is filled in; every other field of the position stays unset.
juce::Optional<juce::AudioPlayHead::PositionInfo> tempo(double bpm)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm(bpm);
    return position;
}

// Open filters, no feedback, no ducking: the repeats are the input, delayed.
void setPlain(VelmoDelay& delay)
{
    // The two filters stay in the path even at these settings and still shape an impulse slightly.
    // That is why the sample comparisons below run copies of them instead of expecting the bare
    // input back.
    delay.setLowCut(5.0f);
    delay.setHighCut(20000.0f);
    delay.setFeedback(0.0f);
    delay.setDuck(0.0f);
}

// Where the first repeat begins.
int onsetOf(const std::vector<float>& output)
{
    // The limit sits far below the test impulse of 0.5 but above zero, so a tiny residue does not
    // count as a repeat. An output with nothing above it gives -1, which can match no expected
    // position.
    for (size_t n = 0; n < output.size(); ++n)
        if (std::abs(output[n]) > 1.0e-6f)
            return static_cast<int>(n);
    return -1;
}

// Takes over the coefficients but not the past. The tests call this after the delay has processed
// its block, when its own filters already hold history, while the model has to start from rest as
// the delay did.
BiquadFilter freshCopy(const BiquadFilter& filter)
{
    BiquadFilter copy = filter;
    for (auto& channel : copy.channels)
        channel.clearHistory();
    return copy;
}

// One side of the stereo routing, sample by sample: read, filter, feed back, write.
std::vector<double> stereoSide(const VelmoDelay& delay, int side, const std::vector<float>& input, int delaySamples,
                               double feedback)
{
    // Both sides' channels are copied, but only the one chosen by side is run.
    BiquadFilter lowCut = freshCopy(delay.getLowCut());
    BiquadFilter highCut = freshCopy(delay.getHighCut());
    std::vector<float> line(input.size(), 0.0f);
    std::vector<double> output(input.size(), 0.0);
    for (size_t n = 0; n < input.size(); ++n)
    {
        // Nothing has been written before the first delay has passed, so the read gives zero until
        // then. With 480 samples of delay, output 480 is the first to see input 0.
        double a = n >= static_cast<size_t>(delaySamples) ? line[n - static_cast<size_t>(delaySamples)] : 0.0f;
        lowCut.channels[static_cast<size_t>(side)].processSample(a);
        highCut.channels[static_cast<size_t>(side)].processSample(a);
        // The value fed back is already filtered, so each further repeat passes the filters once
        // more. The line stores floats while the filters run in double. An impulse of 0.5 with
        // feedback 0.5 returns as about 0.5 after one delay and about 0.25 after two, before the
        // filters' losses.
        line[n] = static_cast<float>(a * feedback + static_cast<double>(input[n]));
        output[n] = a;
    }
    return output;
}

// With the impulse at sample 0, the onset's index is the delay in samples. numSamples must be
// larger than the expected delay, or the result is -1.
int echoPosition(VelmoDelay& delay, int numSamples)
{
    return onsetOf(runBlocks(
        processWith(delay), [](int n) { return n == 0 ? 0.5f : 0.0f; }, numSamples, 2, 512));
}
} // namespace

TEST(VelmoDelay, SyncedTimesFollowTheHostTempo)
{
    // timeMs is the time expected after limiting, and echo is the same time in samples: 666.6667
    // ms at 48 kHz is 32000.
    struct Case
    {
        double rate;
        int division;
        double bpm;
        float timeMs;
        int echo;
    };
    // Division 10 lasts one beat, so 120 bpm gives 60000 / 120 = 500 ms. Division 17 lasts sixteen
    // beats: 16000 ms at 60 bpm, which just fits. At 30 bpm it would need 32000 ms and is held at
    // 16000.
    const Case cases[] = {
        {48000.0, 10, 120.0, 500.0f, 24000},
        {192000.0, 10, 120.0, 500.0f, 96000},
        {48000.0, 10, 90.0, 666.6667f, 32000},
        {192000.0, 17, 60.0, 16000.0f, 3072000},
        // Beyond the line the time stops at its end.
        {192000.0, 17, 30.0, 16000.0f, 3072000},
    };
    for (const auto& c : cases)
    {
        VelmoDelay delay;
        delay.prepare(c.rate, 2, 512);
        setPlain(delay);
        delay.setTempoSync(true);
        delay.setSyncDivision(c.division, true);
        delay.setSyncDivision(c.division, false);
        delay.setPositionInfo(tempo(c.bpm));
        // Past the time ramp before the impulse.
        delay.prepare(c.rate, 2, 512);
        EXPECT_NEAR(delay.getCurrentTimeMs(true), c.timeMs, 0.001f) << c.rate << " " << c.bpm;
        // The capacity follows the host rate alone, 16 s of samples (768000 at 48 kHz), whatever
        // the tempo or division.
        EXPECT_EQ(delay.getCapacitySamples(), static_cast<int>(16.0 * c.rate));
        // The 100 extra samples leave room for the echo to appear within the run.
        EXPECT_EQ(echoPosition(delay, c.echo + 100), c.echo) << c.rate << " " << c.bpm;
    }
}

TEST(VelmoDelay, AMissingOrInvalidTempoCountsAs120Bpm)
{
    // The values cover zero, negative, not-a-number and both infinities. 1.0e-12 is positive and
    // finite, yet a beat at that tempo would last 6e16 ms, so a test for "greater than zero" alone
    // would not be enough.
    const double invalid[] = {0.0,
                              -60.0,
                              1.0e-12,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    VelmoDelay delay;
    delay.prepare(48000.0, 2, 512);
    delay.setTempoSync(true);
    delay.setSyncDivision(10, true);
    for (const double bpm : invalid)
    {
        // A valid 90 bpm goes in first each time. Otherwise a delay that ignored the bad value and
        // kept its last tempo would pass from the second round on.
        delay.setPositionInfo(tempo(90.0));
        delay.setPositionInfo(tempo(bpm));
        EXPECT_EQ(delay.getBpm(true), 120.0) << bpm;
        EXPECT_FLOAT_EQ(delay.getTargetTimeMs(true), 500.0f) << bpm;
    }
    delay.setPositionInfo(tempo(90.0));
    // Two ways for the tempo to be missing: here there is no position at all, and below there is a
    // position without a tempo. Both must drop the 90 bpm set just before.
    delay.setPositionInfo({});
    EXPECT_EQ(delay.getBpm(false), 120.0);
    delay.setPositionInfo(tempo(90.0));
    delay.setPositionInfo(juce::AudioPlayHead::PositionInfo{});
    EXPECT_EQ(delay.getBpm(true), 120.0);
}

TEST(VelmoDelay, ATempoRampKeepsTheEchoesWithoutAllocating)
{
    const double rate = 48000.0;
    const int block = 512;
    VelmoDelay delay;
    delay.prepare(rate, 2, block);
    setPlain(delay);
    delay.setTempoSync(true);
    delay.setSyncDivision(14, true);
    delay.setSyncDivision(14, false);
    delay.setPositionInfo(tempo(120.0));
    // Preparing again puts the current times on their synced targets at once, three beats of 500
    // ms, so the run starts without a glide.
    delay.prepare(rate, 2, block);
    EXPECT_FLOAT_EQ(delay.getCurrentTimeMs(true), 1500.0f);

    // Ten seconds at 120 bpm, a five-second ramp down to 20 bpm, one second there.
    const int steady = static_cast<int>(rate * 10);
    const int ramp = static_cast<int>(rate * 5);
    const int total = steady + ramp + static_cast<int>(rate);
    // A fixed seed makes each run hear the same noise.
    juce::Random random(5);
    juce::AudioBuffer<float> buffer(2, block);
    std::vector<float> output;
    output.reserve(static_cast<size_t>(total));
    size_t allocations = 0;
    for (int start = 0; start < total; start += block)
    {
        // Before the ramp the quotient is negative and clamps to 0, after it to 1. Halfway
        // through, 0.5 gives 120 - 50 = 70 bpm.
        const double progress = std::clamp(static_cast<double>(start - steady) / ramp, 0.0, 1.0);
        for (int i = 0; i < block; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample(channel, i, random.nextFloat() - 0.5f);
        const auto position = tempo(120.0 + (20.0 - 120.0) * progress);
        // Only the tempo update and the processing are counted. The position is built before and
        // the output is stored after, so the test's own work cannot add allocations.
        AllocationCounter::start();
        delay.setPositionInfo(position);
        processWith(delay)(buffer);
        allocations += AllocationCounter::stop();
        for (int i = 0; i < block; ++i)
            output.push_back(buffer.getSample(0, i));
    }
    EXPECT_EQ(allocations, 0u);
    // Three beats at 20 bpm are 3 * 3000 = 9000 ms, still inside the 16 s line. The last second at
    // a constant tempo lets the time ramp land there.
    EXPECT_NEAR(delay.getCurrentTimeMs(true), 9000.0f, 0.01f);
    EXPECT_NEAR(delay.getCurrentTimeMs(false), 9000.0f, 0.01f);

    // Every 100 ms from the first echo on carries the delayed noise: a line that was resized
    // would have been wiped and fallen silent for as long as its new time.
    const int window = static_cast<int>(rate / 10);
    // The first echo arrives at 1.5 s, so checking from 1.6 s skips the silence before it. The
    // noise reaches up to 0.5, and a window of 4800 samples peaking under 0.05 means the echoes
    // broke off.
    for (int start = static_cast<int>(rate * 1.6); start + window <= total; start += window)
    {
        float peak = 0.0f;
        for (int n = start; n < start + window; ++n)
            peak = std::max(peak, std::abs(output[static_cast<size_t>(n)]));
        ASSERT_GT(peak, 0.05f) << "gap at " << start / rate << " s";
    }
}

TEST(VelmoDelay, PingPongFeedsTheSumLeftAndRepeatsTheLeftOnTheRight)
{
    const double rate = 48000.0;
    VelmoDelay delay;
    // Set before prepare, so the delay starts on these times: 4800 samples on the left and 2400 on
    // the right.
    delay.setTimeLeft(100.0f);
    delay.setTimeRight(50.0f);
    delay.prepare(rate, 2, 512);
    setPlain(delay);
    delay.setType(VelmoDelay::PingPong);

    const int length = 9600;
    juce::AudioBuffer<float> buffer(2, length);
    buffer.clear();
    // Unequal levels show that both inputs reach the left line: their sum is 0.75, which neither
    // side gives alone.
    buffer.setSample(0, 0, 0.5f);
    buffer.setSample(1, 0, 0.25f);
    processWith(delay)(buffer);

    // The repeats pass the two filters once on the left and twice by the right.
    BiquadFilter lowCut = freshCopy(delay.getLowCut());
    BiquadFilter highCut = freshCopy(delay.getHighCut());
    std::vector<double> once(length, 0.0);
    std::vector<double> twice(length, 0.0);
    for (int n = 0; n < length; ++n)
    {
        // The summed impulse leaves the left line at 4800 and is filtered there. The zeros around
        // it must run through too, since the filters' tails are part of the expected output.
        double x = n == 4800 ? 0.75 : 0.0;
        lowCut.channels[0].processSample(x);
        highCut.channels[0].processSample(x);
        once[static_cast<size_t>(n)] = x;
    }
    for (int n = 0; n < length; ++n)
    {
        // The right line is fed the left's filtered repeat, so the impulse comes out at 4800 +
        // 2400 = 7200. Channel 1 of the copies has not been used yet and so still starts from
        // rest.
        double x = n >= 2400 ? once[static_cast<size_t>(n - 2400)] : 0.0;
        lowCut.channels[1].processSample(x);
        highCut.channels[1].processSample(x);
        twice[static_cast<size_t>(n)] = x;
    }
    for (int n = 0; n < length; ++n)
    {
        // The model stays in double where the delay stores floats, hence a tolerance instead of
        // equality.
        ASSERT_NEAR(buffer.getSample(0, n), once[static_cast<size_t>(n)], 1.0e-6) << n;
        ASSERT_NEAR(buffer.getSample(1, n), twice[static_cast<size_t>(n)], 1.0e-6) << n;
    }
    // Guards against both outputs agreeing only because they are silent.
    EXPECT_GT(std::abs(buffer.getSample(1, 7200)), 0.1f);
}

TEST(VelmoDelay, StereoFeedbackRepeatsEachSideOnItsOwn)
{
    VelmoDelay delay;
    // The sides differ in time, level and starting sample, so anything leaking across shows up.
    // The left repeats at 480 and 960, the right at 970 and 1930.
    delay.setTimeLeft(10.0f);
    delay.setTimeRight(20.0f);
    delay.prepare(48000.0, 2, 512);
    setPlain(delay);
    delay.setFeedback(50.0f);
    const int length = 4000;
    juce::AudioBuffer<float> buffer(2, length);
    buffer.clear();
    buffer.setSample(0, 0, 0.5f);
    buffer.setSample(1, 10, 0.3f);
    std::vector<float> left(length, 0.0f);
    std::vector<float> right(length, 0.0f);
    left[0] = 0.5f;
    right[10] = 0.3f;
    processWith(delay)(buffer);
    const auto expectedLeft = stereoSide(delay, 0, left, 480, 0.5);
    const auto expectedRight = stereoSide(delay, 1, right, 960, 0.5);
    for (int n = 0; n < length; ++n)
    {
        ASSERT_NEAR(buffer.getSample(0, n), expectedLeft[static_cast<size_t>(n)], 1.0e-6) << n;
        ASSERT_NEAR(buffer.getSample(1, n), expectedRight[static_cast<size_t>(n)], 1.0e-6) << n;
    }
    // Sample 960 is the left's second repeat, about 0.25 before the filters' losses. It exists
    // only if feedback works, and the right's first repeat comes 10 samples later.
    EXPECT_GT(std::abs(buffer.getSample(0, 960)), 0.05f);
}

TEST(VelmoDelay, DuckingLowersTheRepeatsByTheSideChainOverItsThreshold)
{
    const double rate = 48000.0;
    // Returns the energy of the right output while the tone's repeats, 400 to 500 ms, are
    // sounding. By then the right input is silent and only the left drives the side chain.
    const auto run = [rate](float duck)
    {
        VelmoDelay delay;
        delay.setTimeLeft(400.0f);
        delay.setTimeRight(400.0f);
        delay.prepare(rate, 2, 512);
        setPlain(delay);
        delay.setDuck(duck);
        // A tone for 100 ms, then only a steady side chain 10 dB over -48 dB on the left.
        const float sideChain = static_cast<float>(std::pow(10.0, -38.0 / 20.0));
        juce::AudioBuffer<float> buffer(2, static_cast<int>(rate * 0.5));
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            const bool tone = n < static_cast<int>(rate * 0.1);
            // A square wave keeps its absolute value constant, so the level the ducker sees does
            // not ripple.
            const float square = (n / 48) % 2 == 0 ? 1.0f : -1.0f;
            buffer.setSample(0, n, tone ? 0.25f * square : sideChain * square);
            buffer.setSample(1, n, tone ? 0.25f * square : 0.0f);
        }
        processWith(delay)(buffer);
        double energy = 0.0;
        // Starts 20 ms into the repeats and ends 20 ms before their end, which keeps their edges
        // out of the measurement.
        for (int n = static_cast<int>(rate * 0.42); n < static_cast<int>(rate * 0.48); ++n)
            energy += static_cast<double>(buffer.getSample(1, n) * buffer.getSample(1, n));
        return energy;
    };
    // The ratio to an unducked run cancels the tone's level and the filters' losses. Being 10 dB
    // over the threshold costs 9 dB, leaving 1 dB of rise for 10 dB of excess, as a 10:1 slope
    // gives.
    const double reductionDb = 10.0 * std::log10(run(100.0f) / run(0.0f));
    EXPECT_NEAR(reductionDb, -9.0, 0.1);
}

TEST(VelmoDelay, SettersStoreWhatTheyAreGiven)
{
    VelmoDelay delay;
    delay.prepare(48000.0, 2, 512);
    delay.setTimeLeft(123.0f);
    // Beyond the longest time the value is limited, not stored as given.
    delay.setTimeRight(40000.0f);
    EXPECT_FLOAT_EQ(delay.getTargetTimeMs(true), 123.0f);
    EXPECT_FLOAT_EQ(delay.getTargetTimeMs(false), VelmoDelay::k_longestTimeMs);
    delay.setFeedback(60.0f);
    EXPECT_FLOAT_EQ(delay.getFeedback(), 0.6f);
    delay.setLowCut(20.0f);
    delay.setHighCut(12000.0f);
    EXPECT_DOUBLE_EQ(delay.getLowCut().frequency, 20.0);
    EXPECT_DOUBLE_EQ(delay.getHighCut().frequency, 12000.0);
    EXPECT_EQ(delay.getLowCut().type, BiquadType::HighPass);
    delay.setDuck(100.0f);
    // The knee's lower end equals the threshold, so gain reduction does not begin below -48 dB.
    EXPECT_DOUBLE_EQ(delay.getDucker().getThreshold(), -48.0);
    EXPECT_DOUBLE_EQ(delay.getDucker().getKneeLow(), -48.0);
    delay.setType(1);
    EXPECT_EQ(delay.getRouting(), 1);
    delay.setTempoSync(true);
    // Sync now replaces the 123 ms set above. No position was ever given, so 120 bpm applies:
    // sixteen beats of 500 ms.
    delay.setSyncDivision(17, true);
    EXPECT_FLOAT_EQ(delay.getTargetTimeMs(true), 8000.0f);
    delay.setSyncDivision(0, false);
    // 240000 / bpm is the length of four beats in ms. Division 0 is a 48th of it: 2000 / 48, about
    // 41.67 ms at 120 bpm.
    EXPECT_NEAR(delay.getTargetTimeMs(false), 240000.0 / 48.0 / 120.0, 1.0e-3);
}

TEST(VelmoDelay, ResetClearsTheEchoes)
{
    VelmoDelay delay;
    delay.setTimeLeft(10.0f);
    delay.prepare(48000.0, 2, 512);
    setPlain(delay);
    // 100 samples are fewer than the 480 of the delay, so the impulse is still inside the line at
    // the reset. Without clearing, it would come out 380 samples into the silent run.
    juce::AudioBuffer<float> buffer(2, 100);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    processWith(delay)(buffer);
    delay.reset();
    const auto output = runBlocks(
        processWith(delay), [](int) { return 0.0f; }, 2000);
    // Exact zero also requires empty filter histories, not just empty lines.
    for (const float sample : output)
        ASSERT_EQ(sample, 0.0f);
}

// The delay reads its lines at delays set once a block while its times rest; the samples must be
// those of its flow taken one sample at a time with the delays set at every sample, at every host
// rate, in blocks of any length, for both routings and for mono and stereo blocks, while the times
// rest and while a tempo change makes them glide, with the feedback, the filters and the ducking
// moving between blocks.
TEST(VelmoDelay, RestingTimesGiveTheSamplesOfItsFlowOneSampleAtATime)
{
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran>;
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    struct Case
    {
        double rate;
        int blockSize;
    };
    // The block lengths run from one sample up to the 1000 given to prepare, and most do not
    // divide the run evenly.
    for (const auto& [rate, blockSize] : {Case{32000.0, 7}, Case{44100.0, 1000}, Case{48000.0, 128}, Case{48000.0, 77},
                                          Case{96000.0, 1}, Case{192000.0, 128}})
        for (const int routing : {VelmoDelay::Stereo, VelmoDelay::PingPong})
            for (const int numChannels : {1, 2})
            {
                VelmoDelay delay;
                delay.setType(routing);
                delay.setTempoSync(true);
                // Different divisions per side, so swapped times would show.
                delay.setSyncDivision(4, true);
                delay.setSyncDivision(1, false);
                delay.setFeedback(60.0f);
                delay.setLowCut(80.0f);
                delay.setHighCut(9000.0f);
                delay.setDuck(40.0f);
                delay.setPositionInfo(tempo(120.0));
                // Comes after all settings, so the delay starts at rest on its synced times. The
                // copies below then take its state before any sample has passed.
                delay.prepare(rate, numChannels, 1000);

                std::array<Line, 2> lines;
                for (auto& line : lines)
                {
                    // One single-channel line per side, as long as the delay's own, so the two
                    // sides can be read at different delays.
                    line.setMaximumDelayInSamples(delay.getCapacitySamples());
                    line.prepare({rate, 1000, 1});
                }
                BiquadFilter lowCut = delay.getLowCut();
                BiquadFilter highCut = delay.getHighCut();
                // The copy keeps an envelope of its own, so later settings have to be applied to
                // it separately.
                auto ducker = delay.getDucker();
                std::array<Ramp, 2> times;
                for (int side = 0; side < 2; ++side)
                {
                    times[static_cast<size_t>(side)].reset(
                        static_cast<int>(std::floor(rate * VelmoDelay::k_timeRampSeconds)));
                    // Starts the model's ramps already at rest on the targets. The first third of
                    // the run thus covers resting times.
                    times[static_cast<size_t>(side)].setCurrentAndTargetValue(delay.getTargetTimeMs(side == 0));
                }
                const auto delaySamples = [&](float ms)
                {
                    // The steps stay in float, because rounding differently just beside a whole
                    // number would floor to another sample. 10.03 ms at 48 kHz is 481.44 and reads
                    // at 481. At least one sample of delay remains, so a read never needs the
                    // value about to be written.
                    const auto samples = static_cast<int>(std::floor(ms * 0.001f * static_cast<float>(rate)));
                    return std::clamp(samples, 1, std::max(1, delay.getCapacitySamples()));
                };

                const int total = static_cast<int>(0.6 * rate);
                int stage = 0;
                juce::AudioBuffer<float> buffer(numChannels, blockSize);
                std::vector<float> expected[2];
                for (auto& side : expected)
                    side.resize(static_cast<size_t>(blockSize));
                // A remainder shorter than a block is left out.
                for (int start = 0; start + blockSize <= total; start += blockSize)
                {
                    if (stage == 0 && start >= total / 3)
                    {
                        // The tempo falls, so the times glide; the feedback and the ducking move.
                        stage = 1;
                        delay.setPositionInfo(tempo(90.0));
                        delay.setFeedback(30.0f);
                        delay.setDuck(80.0f);
                        // 80 percent of -48 dB is -38.4 dB. The feedback needs no such step, as it
                        // is read from the delay at each block.
                        ducker.setThreshold(80.0 / 100.0 * -48.0);
                    }
                    if (stage == 1 && start >= 2 * total / 3)
                    {
                        stage = 2;
                        delay.setLowCut(200.0f);
                        delay.setHighCut(4000.0f);
                        for (int side = 0; side < 2; ++side)
                        {
                            // Only the coefficients move over. Copying whole filters would bring
                            // the delay's histories along and hide a difference in them.
                            lowCut.channels[static_cast<size_t>(side)].coefficients =
                                delay.getLowCut().channels[static_cast<size_t>(side)].coefficients;
                            highCut.channels[static_cast<size_t>(side)].coefficients =
                                delay.getHighCut().channels[static_cast<size_t>(side)].coefficients;
                        }
                    }
                    // Follows the stage changes above, so a new tempo starts the glide at the
                    // first sample of this block.
                    for (int side = 0; side < 2; ++side)
                        if (times[static_cast<size_t>(side)].getTargetValue() != delay.getTargetTimeMs(side == 0))
                            times[static_cast<size_t>(side)].setTargetValue(delay.getTargetTimeMs(side == 0));
                    const auto feedback = static_cast<double>(delay.getFeedback());
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const int n = start + i;
                        // A burst every 0.2 s that has decayed by e^-8 at its end, so the ducker
                        // meets both loud hits and near silence. It depends only on n, not on how
                        // the run is cut into blocks.
                        const double hit = std::exp(-40.0 * std::fmod(n / rate, 0.2));
                        const auto inLeft = static_cast<float>(0.5 * hit * static_cast<double>(hashedNoise(n, 21u)));
                        // A mono block feeds its one channel to both sides.
                        const auto inRight =
                            numChannels > 1 ? static_cast<float>(0.3 * std::sin(0.01 * n) * hit) : inLeft;
                        buffer.setSample(0, i, inLeft);
                        if (numChannels > 1)
                            buffer.setSample(1, i, inRight);

                        // Each ramp advances exactly once per sample, even while it rests.
                        const float delayLeft = static_cast<float>(delaySamples(times[0].getNextValue()));
                        const float delayRight = static_cast<float>(delaySamples(times[1].getNextValue()));
                        // Both lines are read before either is written, since each write needs the
                        // filtered repeats of this same sample.
                        double a = static_cast<double>(lines[0].popSample(0, delayLeft));
                        double b = static_cast<double>(lines[1].popSample(0, delayRight));
                        lowCut.channels[0].processSample(a);
                        highCut.channels[0].processSample(a);
                        lowCut.channels[1].processSample(b);
                        highCut.channels[1].processSample(b);
                        if (routing == VelmoDelay::Stereo)
                        {
                            lines[0].pushSample(0, static_cast<float>(a * feedback + static_cast<double>(inLeft)));
                            lines[1].pushSample(0, static_cast<float>(b * feedback + static_cast<double>(inRight)));
                        }
                        else
                        {
                            // The inputs are added in float and only then widened. Adding them in
                            // double could change the last bit. The feedback comes from the right,
                            // so a full round takes the left time plus the right time.
                            lines[0].pushSample(
                                0, static_cast<float>(static_cast<double>(inRight + inLeft) + b * feedback));
                            lines[1].pushSample(0, static_cast<float>(a));
                        }
                        // Runs after the writes, so ducking lowers what is heard but not what
                        // circulates in the lines. The right input counts half in the side chain.
                        ducker.process(
                            a, b, std::abs(static_cast<double>(inLeft)) + 0.5 * std::abs(static_cast<double>(inRight)));
                        // With one channel the output is the right side's repeat, neither the
                        // left's nor a mix.
                        expected[0][static_cast<size_t>(i)] = static_cast<float>(numChannels > 1 ? a : b);
                        expected[1][static_cast<size_t>(i)] = static_cast<float>(b);
                    }
                    // Works in place and overwrites the input, so the expected samples had to be
                    // finished before this.
                    delay.process(buffer.getArrayOfWritePointers(), numChannels, blockSize);
                    for (int channel = 0; channel < numChannels; ++channel)
                        for (int i = 0; i < blockSize; ++i)
                            ASSERT_EQ(buffer.getSample(channel, i), expected[channel][static_cast<size_t>(i)])
                                << rate << " Hz, routing " << routing << ", " << numChannels << " channels, blocks of "
                                << blockSize << ", sample " << start + i << ", channel " << channel;
                }
            }
}
