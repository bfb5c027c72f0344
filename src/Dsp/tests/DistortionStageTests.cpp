// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/DistortionStages.h"
#include "Dsp/Algos/MultiDirt.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Tolvane::Algos;
using namespace DspTesting;

namespace
{

// The callable holds the stage by reference, so the stage must outlive it. Filter and glide state
// therefore carries on from one block to the next, and the samples are rewritten in place in the
// caller's buffer.
template <typename Stage>
BlockProcess processWith(Stage& stage)
{
    return [&stage](juce::AudioBuffer<float>& block)
    { stage.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples()); };
}

// Takes the sample index rather than keeping a running state, so a test can ask for the value at n
// again later, as the Rectify check at drive 0 does when it compares output with input.
float stageNoise(int n)
{
    return DspTesting::hashedNoise(n, 12345u);
}
} // namespace

TEST(TubeCurve, IsContinuousAtBothKnees)
{
    // The knees sit at 50/51 and 101/51, about 0.9804 and 1.9804. Adding 1/51 gives 1 and 2, the
    // heights the curve must reach there; the rounding only removes floating-point error.
    for (const float knee : {1.0f - 1.0f / 51.0f, 2.0f - 1.0f / 51.0f})
    {
        const float expected = std::round(knee + 1.0f / 51.0f);
        EXPECT_NEAR(Tube::curve(knee), expected, 1.0e-5f) << knee;
        // The nearest float on either side of the knee falls into the neighbouring segment, so a
        // step between two segments would show up here even if the knee itself were exact.
        EXPECT_NEAR(Tube::curve(std::nextafter(knee, 0.0f)), expected, 1.0e-5f) << knee;
        EXPECT_NEAR(Tube::curve(std::nextafter(knee, 3.0f)), expected, 1.0e-5f) << knee;
    }
    EXPECT_FLOAT_EQ(Tube::curve(5.0f), 2.0f);
    // Below the first knee the curve is a line of slope 51/50, hence 0.5 gives 0.51. Negative
    // input gets the same slope, but inside a tanh.
    EXPECT_FLOAT_EQ(Tube::curve(0.5f), 0.51f);
    EXPECT_FLOAT_EQ(Tube::curve(-0.5f), std::tanh(-0.51f));
}

TEST(TubeCurve, InputKneeIsContinuousAndOnlyBendsThePositiveSide)
{
    // Below the knee's lower edge at 0.285 the input passes unchanged, however far negative it is.
    EXPECT_DOUBLE_EQ(Tube::inputCurve(-3.0), -3.0);
    EXPECT_DOUBLE_EQ(Tube::inputCurve(0.2), 0.2);
    // The edges lie 1.215 either side of 1.5. The probes are 2e-9 apart and the tolerance is 1e-8,
    // so an ordinary slope passes while a jump between the segments fails.
    for (const double edge : {0.285, 2.715})
        EXPECT_NEAR(Tube::inputCurve(edge - 1.0e-9), Tube::inputCurve(edge + 1.0e-9), 1.0e-8) << edge;
    // Above the upper edge the curve is a line of slope 5/12 through the point (1.5, 1.5): 8.5 * 5
    // / 12 + 1.5 is about 5.04.
    EXPECT_NEAR(Tube::inputCurve(10.0), (10.0 - 1.5) * 5.0 / 12.0 + 1.5, 1.0e-12);
}

TEST(FuzzPedal, TurnsSilenceIntoSilence)
{
    // Exact zero is demanded at both ends and the middle of the drive range, so neither an offset
    // from the curve nor a leftover from the gain may reach the output.
    for (const double drive : {0.0, 50.0, 100.0})
    {
        FuzzPedal fuzz;
        fuzz.prepare(k_testRate, 2, 256);
        fuzz.setDrive(drive);
        const auto output = runBlocks(
            processWith(fuzz), [](int) { return 0.0f; }, 4800);
        for (const float sample : output)
            ASSERT_EQ(sample, 0.0f) << drive;
    }
}

TEST(Rectify, GivesTheMagnitudeWithoutATransientAndTheSampleOnAFullOne)
{
    struct Case
    {
        double s;
        double transient;
        double expected;
    };
    // The expected values follow (1 - transient) * |s| + transient * s. For s = -0.4 and transient
    // 0.5 that is 0.2 - 0.2 = 0, the halfway point where magnitude and sample cancel.
    const Case cases[] = {{-0.4, 0.0, 0.4},  {0.4, 0.0, 0.4}, {-1.0, 0.0, 1.0}, {0.0, 0.0, 0.0},
                          {-0.4, 1.0, -0.4}, {0.4, 1.0, 0.4}, {-0.4, 0.5, 0.0}};
    for (const auto& c : cases)
    {
        // A new follower for every case keeps the state left by one sign from affecting the next
        // result.
        EnvelopeFollower sign;
        sign.prepare(k_testRate);
        EXPECT_DOUBLE_EQ(Rectify::rectify(c.s, c.transient, sign), c.expected) << c.s << " " << c.transient;
    }
}

TEST(DistortionStages, AtDriveZeroOnlyTheFiltersAndTheOutputGainRemain)
{
    // Reference filters as each stage leaves them at drive 0.
    const auto filtered = [](std::vector<std::pair<BiquadType, double>> filters, double gain)
    {
        // Builds the reference from separate filters run in the listed order. Both sides get the
        // same noise and only the left is kept. The work stays in double until the final cast,
        // which leaves the 1e-6 tolerance to cover rounding in the stages.
        std::vector<StereoBiquad> chain(filters.size());
        for (size_t i = 0; i < filters.size(); ++i)
        {
            chain[i].type = filters[i].first;
            chain[i].frequency = filters[i].second;
            chain[i].prepare(k_testRate);
        }
        std::vector<float> output;
        for (int n = 0; n < 24000; ++n)
        {
            double left = stageNoise(n);
            double right = left;
            for (auto& filter : chain)
                filter.processStereo(left, right);
            output.push_back(static_cast<float>(left * gain));
        }
        return output;
    };
    const auto input = [](int n) { return stageNoise(n); };
    // Drive is set after prepare, so the stages may still be gliding towards their drive 0 values.
    // The first 4800 samples are left out of the comparison for that reason.
    const int settled = 4800;

    Tube tube;
    tube.prepare(k_testRate, 2, 256);
    tube.setDrive(0.0);
    const auto tubeOut = runBlocks(processWith(tube), input, 24000);
    const auto tubeRef = filtered({{BiquadType::HighPass, 20.0}, {BiquadType::LowPass, 20000.0}}, 1.0);

    FuzzPedal fuzz;
    fuzz.prepare(k_testRate, 2, 256);
    fuzz.setDrive(0.0);
    const auto fuzzOut = runBlocks(processWith(fuzz), input, 24000);
    // The fuzz keeps an output gain of -6 dB even at drive 0, a factor of about 0.501, so its
    // reference is scaled where the others use 1.
    const auto fuzzRef = filtered({{BiquadType::HighPass, 20.0}}, std::pow(10.0, -6.0 / 20.0));

    Tape tape;
    tape.prepare(k_testRate, 2, 256);
    tape.setDrive(0.0);
    const auto tapeOut = runBlocks(processWith(tape), input, 24000);
    const auto tapeRef = filtered({{BiquadType::HighPass, 20.0}}, 1.0);

    Rectify rectify;
    rectify.prepare(k_testRate, 2, 256);
    rectify.setDrive(0.0);
    const auto rectifyOut = runBlocks(processWith(rectify), input, 24000);

    for (int n = settled; n < 24000; ++n)
    {
        const auto i = static_cast<size_t>(n);
        ASSERT_NEAR(tubeOut[i], tubeRef[i], 1.0e-6f) << n;
        ASSERT_NEAR(fuzzOut[i], fuzzRef[i], 1.0e-6f) << n;
        ASSERT_NEAR(tapeOut[i], tapeRef[i], 1.0e-6f) << n;
        // Rectify has no filter in its path at drive 0 and its mix and gain are neutral, so its
        // output must equal the input exactly, not just closely.
        ASSERT_EQ(rectifyOut[i], stageNoise(n)) << n;
    }
}

TEST(DistortionStages, DriveSetsTheStagesAsMapped)
{
    const auto db = [](double gain) { return 20.0 * std::log10(gain); };
    struct Case
    {
        double drive;
        double tapeHighPass, tapeShelfDb, tapeGainDb, tubeTone, tubeGainDb, fuzzGainDb, rectifyGainDb, rectifyMix;
    };
    // The row at 70 tells the shapes of the mappings apart. The tape high-pass is exponential (20
    // * 16^0.7, about 139 Hz), and the tube tone is linear (20000 - 70 * 70 = 15100). The tape,
    // tube and fuzz gains still have their drive 0 values at 70 and have risen by 100.
    const Case cases[] = {
        {0.0, 20.0, 0.0, 0.0, 20000.0, 0.0, -6.0, 0.0, 0.0},
        {70.0, 20.0 * std::pow(16.0, 0.7), -3.5, 0.0, 15100.0, 0.0, -6.0, 1.75, std::pow(0.7, 0.3) * 100.0},
        {100.0, 320.0, -5.0, 12.0, 13000.0, 7.0, 3.0, 2.5, 100.0},
    };
    for (const auto& c : cases)
    {
        MultiDirt dirt;
        // One call on MultiDirt must reach all four stages, whichever type is selected. The checks
        // read target gains, so they hold without preparing or processing anything.
        dirt.setDrive(c.drive);
        EXPECT_NEAR(dirt.getTape().getHighPass().frequency, c.tapeHighPass, 1.0e-9) << c.drive;
        EXPECT_NEAR(dirt.getTape().getHighShelf().gainDb, c.tapeShelfDb, 1.0e-12) << c.drive;
        EXPECT_NEAR(db(dirt.getTape().getVolume().getTargetGain()), c.tapeGainDb, 1.0e-9) << c.drive;
        EXPECT_NEAR(dirt.getTape().getSaturator().mix, std::sqrt(c.drive / 100.0), 1.0e-12) << c.drive;
        EXPECT_NEAR(dirt.getTube().getTone().frequency, c.tubeTone, 1.0e-9) << c.drive;
        // The tube's wet amount and the rectifier's mix share the power 0.3, but on different
        // scales: drive 70 gives about 0.899 here and 89.9 in the rectifier's percent.
        EXPECT_NEAR(dirt.getTube().getWetTarget(), std::pow(c.drive / 100.0, 0.3), 1.0e-12) << c.drive;
        EXPECT_NEAR(db(dirt.getTube().getVolume().getTargetGain()), c.tubeGainDb, 1.0e-9) << c.drive;
        EXPECT_NEAR(db(dirt.getFuzzPedal().getVolume().getTargetGain()), c.fuzzGainDb, 1.0e-9) << c.drive;
        EXPECT_NEAR(db(dirt.getRectify().getVolume().getTargetGain()), c.rectifyGainDb, 1.0e-9) << c.drive;
        EXPECT_NEAR(dirt.getRectify().getMix(), c.rectifyMix, 1.0e-9) << c.drive;
        // The rectifier's saturator never starts from zero: drive 0, 70 and 100 map to 20, 76 and
        // 100.
        EXPECT_NEAR(dirt.getRectify().getSaturator().drivePercent, 0.8 * c.drive + 20.0, 1.0e-12) << c.drive;
    }
}

TEST(MultiDirt, SwitchesOnlyTheStageOfItsType)
{
    MultiDirt dirt;
    for (const int type : {0, 1, 2, 3})
    {
        // The types are set one after another on the same object, so from the second on, this also
        // checks that the previous stage is switched off.
        dirt.setType(type);
        EXPECT_EQ(dirt.getTape().isEnabled(), type == 0);
        EXPECT_EQ(dirt.getTube().isEnabled(), type == 1);
        EXPECT_EQ(dirt.getFuzzPedal().isEnabled(), type == 2);
        EXPECT_EQ(dirt.getRectify().isEnabled(), type == 3);
    }
}

namespace
{
// The Tube's step of one sample pair, the form it takes while its glides move.
class TubeStepping : public Tube
{
public:
    void step(double& left, double& right) noexcept { processPair(left, right); }
};
} // namespace

namespace
{
// Runs two equally configured Tubes on the same input, one through process and one through the
// pair step, and compares output bits and follower values after every block. A failed assertion
// ends only this function, so the caller still goes on to its next lane mode.
void checkRestingBlocks(bool wide)
{
    // Denormal handling is a processor mode that changes results, so it is fixed here for both
    // paths.
    const juce::ScopedNoDenormals noDenormals;
    struct Case
    {
        double rate;
        int blockSize;
        double release;
    };
    for (const auto& [rate, blockSize, release] :
         {Case{48000.0, 128, 0.0}, Case{32000.0, 7, 0.0}, Case{44100.0, 1000, 40.0}, Case{96000.0, 1, 0.0},
          Case{192000.0, 77, 100.0}})
        for (const double drive : {0.0, 30.0, 80.0, 100.0})
            for (const int numChannels : {1, 2})
            {
                Tube block;
                block.setWideLanes(wide);
                TubeStepping stepping;
                // The cast gives both list entries the type Tube*; without it the braced list has
                // no common element type and does not compile.
                for (Tube* tube : {&block, static_cast<Tube*>(&stepping)})
                {
                    tube->setDrive(drive);
                    tube->setRelease(release);
                    tube->prepare(rate, 2, 1000);
                }
                juce::AudioBuffer<float> buffer(numChannels, blockSize);
                std::vector<float> expected[2];
                for (auto& side : expected)
                    side.resize(static_cast<size_t>(blockSize));
                // The drive's glide lands on its target after about 0.2 s; it rests until the drive
                // moves at 0.5 s, glides, and rests again from about 0.7 s.
                const int total = static_cast<int>(0.9 * rate);
                bool moved = false;
                // Only full blocks run. At 44100 Hz the total is 39690 samples, so blocks of 1000
                // run 39 times and the last 690 samples are dropped.
                for (int start = 0; start + blockSize <= total; start += blockSize)
                {
                    // Five ninths of 0.9 s is 0.5 s. The change waits for the first block starting
                    // at or after that point, since both Tubes must get it at the same sample.
                    if (!moved && start >= total * 5 / 9)
                    {
                        moved = true;
                        for (Tube* tube : {&block, static_cast<Tube*>(&stepping)})
                            tube->setDrive(100.0 - drive);
                    }
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const int n = start + i;
                        // Stretches of silence, of both signs, and of levels about the followers'
                        // floor, where they step without the curve's gain.
                        const int phase = n % 12000;
                        const float quiet =
                            phase < 6000 ? 1.0f : (phase < 7000 ? 0.0f : (phase < 8000 ? -0.0f : 3.0e-5f));
                        const float left =
                            quiet * (0.9f * std::sin(0.03f * static_cast<float>(n)) + 0.3f * stageNoise(n));
                        // The right side drops to a thousandth in samples 3000 to 5999 of the
                        // 12000-sample cycle while the left stays loud, so the two sides need
                        // different treatment within one block.
                        const float right = 0.6f * stageNoise(n + 11) * (phase % 6000 < 3000 ? 1.0f : 0.001f) *
                                            (phase < 6000 ? 1.0f : quiet);
                        buffer.setSample(0, i, left);
                        if (numChannels > 1)
                            buffer.setSample(1, i, right);
                        double l = left;
                        // With a mono block the pair step gets the left sample on both sides,
                        // which is what the block path has to reproduce.
                        double r = numChannels > 1 ? static_cast<double>(right) : l;
                        stepping.step(l, r);
                        expected[0][static_cast<size_t>(i)] = static_cast<float>(l);
                        expected[1][static_cast<size_t>(i)] = static_cast<float>(r);
                    }
                    block.process(buffer.getArrayOfWritePointers(), numChannels, blockSize);
                    // Comparing bit patterns is stricter than comparing floats, because 0.0 and
                    // -0.0 compare equal as numbers but differ here.
                    for (int channel = 0; channel < numChannels; ++channel)
                        for (int i = 0; i < blockSize; ++i)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(buffer.getSample(channel, i)),
                                      std::bit_cast<std::uint32_t>(expected[channel][static_cast<size_t>(i)]))
                                << rate << " Hz, drive " << drive << ", release " << release << ", " << numChannels
                                << " channels, blocks of " << blockSize << ", sample " << start + i << ", channel "
                                << channel;
                    // Both followers are checked even for mono blocks, so the second side's state
                    // must be kept up although it has no channel of its own.
                    for (const int side : {0, 1})
                        ASSERT_EQ(block.getLevelFollower(side).value, stepping.getLevelFollower(side).value)
                            << rate << " Hz, drive " << drive << ", release " << release << ", " << numChannels
                            << " channels, blocks of " << blockSize << ", after sample " << start + blockSize
                            << ", side " << side;
                }
            }
}
} // namespace

// At rest the Tube takes a block in passes, both sides' filters in one register and the tangents'
// exponentials ahead of the curve; it must give the samples of its step taken pair by pair, at
// every drive, at every host rate, in blocks of any length, for stereo and mono blocks, with
// instant and gliding followers, and while the drive glides after a change; with its filters in
// the lanes of the processor's wide registers and in two-lane steps.
TEST(Tube, RestingBlocksGiveTheSamplesOfItsPairStep)
{
    for (const bool wide : {false, true})
    {
        // Processors without the wide registers still run the two-lane pass, which comes first.
        if (wide && !Tolvane::Algos::wideLanesAvailable())
            continue;
        SCOPED_TRACE(wide ? "wide lanes" : "two lanes");
        checkRestingBlocks(wide);
    }
}

// A dry Tube at rest steps its followers without the curve where the level lies well under their
// floor of 1e-5. About the level where the curve's output (slope 51/50 from 0) crosses the floor,
// each step must still be the pair step's: the levels sweep across it, the positive ones through
// every single-precision value next to it, one frame per block so that every step is compared.
TEST(Tube, FollowersAboutTheirFloorStepAsThePairStep)
{
    const juce::ScopedNoDenormals noDenormals;
    // With slope 51/50 the crossing is about 9.804e-6, slightly under the floor itself.
    const float crossing = 1.0e-5f / Tube::k_curveSlope;
    std::vector<float> levels;
    // Every value within 3000 steps of the crossing, then a sweep from 90 % to 110 % of it.
    float below = crossing;
    for (int i = 0; i < 3000; ++i)
        below = std::nextafter(below, 0.0f);
    // Collects 6000 neighbouring floats, from 3000 steps below the crossing to 2999 above. They
    // span only about 0.03 % either side, which is why the coarser sweep follows.
    for (float level = below; levels.size() < 6000; level = std::nextafter(level, 1.0f))
        levels.push_back(level);
    for (int i = 0; i <= 20000; ++i)
        levels.push_back(crossing * (0.9f + 0.2f * static_cast<float>(i) / 20000.0f));
    for (const bool wide : {false, true})
    {
        if (wide && !wideLanesAvailable())
            continue;
        // On the negative side the knee's low-pass adds up to half the level, so v sweeps further.
        for (const float sign : {1.0f, -1.0f, -1.0f / 1.5f})
        {
            // Both Tubes are new for every sign, so no follower or filter state crosses over. With
            // the last sign a level is two thirds of its listed value, and half of that added by
            // the low-pass brings it back to the full value.
            Tube block;
            block.setWideLanes(wide);
            TubeStepping stepping;
            for (Tube* tube : {&block, static_cast<Tube*>(&stepping)})
            {
                tube->setDrive(0.0);
                tube->prepare(48000.0, 2, 16);
            }
            // Silence, until every glide rests.
            juce::AudioBuffer<float> buffer(2, 1);
            // One second of silence at 48000 Hz. The stepped Tube gets the same number of frames,
            // because the two states must match before the levels start.
            for (int n = 0; n < 48000; ++n)
            {
                buffer.clear();
                block.process(buffer.getArrayOfWritePointers(), 2, 1);
                double l = 0.0;
                double r = 0.0;
                stepping.step(l, r);
            }
            for (size_t n = 0; n < levels.size(); ++n)
            {
                // The right side a frame behind, so that the sides leave the floor apart.
                const float left = sign * levels[n];
                const float right = sign * levels[n == 0 ? 0 : n - 1];
                buffer.setSample(0, 0, left);
                buffer.setSample(1, 0, right);
                block.process(buffer.getArrayOfWritePointers(), 2, 1);
                double l = left;
                double r = right;
                stepping.step(l, r);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(buffer.getSample(0, 0)),
                          std::bit_cast<std::uint32_t>(static_cast<float>(l)))
                    << n;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(buffer.getSample(1, 0)),
                          std::bit_cast<std::uint32_t>(static_cast<float>(r)))
                    << n;
                // At drive 0 the wet amount is zero, so a wrong choice between the floor and the
                // curve need not show in the output. Comparing the follower values exposes it
                // directly.
                for (const int side : {0, 1})
                    ASSERT_EQ(block.getLevelFollower(side).value, stepping.getLevelFollower(side).value)
                        << (wide ? "wide lanes, " : "two lanes, ") << "sign " << sign << ", level " << levels[n]
                        << ", frame " << n << ", side " << side;
            }
        }
    }
}

// The saturation runs the stages over its whole block whenever no stage is fading; the samples
// must be those of running them one sample at a time.
TEST(MultiDirt, WholeBlocksGiveTheSamplesOfOneSampleBuffers)
{
    MultiDirt whole;
    MultiDirt single;
    for (auto* dirt : {&whole, &single})
    {
        dirt->prepare(k_testRate, 2, 128);
        dirt->setType(1);
        dirt->setDrive(80.0);
    }

    juce::AudioBuffer<float> wholeBlock(2, 128);
    juce::AudioBuffer<float> singleBlock(2, 128);
    int wholeBlocks = 0;
    for (int block = 0; block < 400; ++block)
    {
        // Type and drive changes while it runs, so stages fade and drives glide.
        if (block % 100 == 50)
            for (auto* dirt : {&whole, &single})
            {
                // Changes fall on blocks 50, 150, 250 and 350 and select types 0 to 3 with drives
                // 0, 25, 50 and 75. The integer division is what makes these steps.
                dirt->setType((block / 100) % 4);
                dirt->setDrive(25.0 * (block / 100));
            }
        for (int i = 0; i < 128; ++i)
        {
            const int n = block * 128 + i;
            const float left = 0.8f * std::sin(0.05f * static_cast<float>(n)) + 0.2f * stageNoise(n);
            const float right = 0.5f * stageNoise(n + 7);
            for (auto* buffer : {&wholeBlock, &singleBlock})
            {
                buffer->setSample(0, i, left);
                buffer->setSample(1, i, right);
            }
        }
        // The check comes after any type or drive change for this block, so a fade that has just
        // begun sends the block down the sample-by-sample path.
        if (whole.isSettled())
        {
            ++wholeBlocks;
            whole.process(wholeBlock.getArrayOfWritePointers(), 2, 128);
        }
        else
        {
            for (int i = 0; i < 128; ++i)
            {
                // Both channel pointers are moved on to sample i, so that process sees a stereo
                // buffer of length one.
                float* pair[] = {wholeBlock.getWritePointer(0) + i, wholeBlock.getWritePointer(1) + i};
                whole.process(pair, 2, 1);
            }
        }
        for (int i = 0; i < 128; ++i)
        {
            float* pair[] = {singleBlock.getWritePointer(0) + i, singleBlock.getWritePointer(1) + i};
            single.process(pair, 2, 1);
        }
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ(wholeBlock.getSample(channel, i), singleBlock.getSample(channel, i))
                    << "block " << block << ", channel " << channel << ", sample " << i;
    }
    // Guards against an empty comparison: if the whole-block path were rarely taken, both objects
    // would run the same way and match trivially. At most 99 of the 400 blocks may fall back to
    // single samples.
    EXPECT_GT(wholeBlocks, 300);
}
