// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Velmo::Core::Sequencer;
using namespace Velmo::Core::Sequencer::Testing;

namespace
{
// Fills the array from the front and leaves the remaining slots at their defaults. There is no
// bounds check, so the list must not be longer than the array.
CurveNodes curve(std::initializer_list<CurveNode> active)
{
    CurveNodes nodes{};
    std::size_t index = 0;
    for (const auto& node : active)
        nodes[index++] = node;
    return nodes;
}

// A rise from 0 to 1. A node's tension shapes the segment that starts at it, so only the first
// node's matters here; 0.5 makes a straight line.
CurveNodes ramp(float tension = 0.5f)
{
    return curve({{true, 0.0f, 0.0f, tension}, {true, 1.0f, 1.0f, 0.5f}});
}

// A phrase whose modulation lane "lfo_vol" reads nodes at 120 bpm, "1/16" steps of 6000 samples.
struct ModulationRig
{
    explicit ModulationRig(int numSteps, const CurveNodes& nodes, int blockSize = 512) : rig(blockSize)
    {
        rig.configure(0, 4, numSteps);
        pattern().setLfoEnabled(Constants::LFO_VOL, true);
        pattern().setLfoNodes(Constants::LFO_VOL, nodes);
    }

    Pattern& pattern() { return rig.sequencer.getPattern(0); }

    // The value at an absolute sample, running blocks up to it.
    float valueAt(long long sample)
    {
        // Runs until the block holding the sample is done. For sample 48000 that is 94 blocks of
        // 512, ending at 48128, so the offset is 48000 - 47616 = 384. Only the latest block can be
        // read, so samples must be asked for in rising order. The very first block also carries
        // the key press that starts the pattern.
        while (rig.samplesDone() <= sample)
            rig.runBlock(rig.samplesDone() == 0 ? std::vector<SequencerRig::Input>{SequencerRig::press(0, 0)}
                                                : std::vector<SequencerRig::Input>{});
        const auto blockStart = rig.samplesDone() - rig.blockSize();
        const auto value = rig.sequencer.getLfoValue(Constants::LFO_VOL, static_cast<int>(sample - blockStart));
        // A function that returns a value cannot use ASSERT, so a missing value is recorded here
        // and -1, outside the curve's range of 0 to 1, is handed back.
        EXPECT_TRUE(value.has_value()) << sample;
        return value.value_or(-1.0f);
    }

    SequencerRig rig;
};
} // namespace

// Tension bends a segment through a power of up to 32. At 1 the curve is x^32 and stays near 0
// until late; at 0 it is the mirrored 1 - (1 - x)^32 and rises at once.
TEST(ModulationCurve, SegmentShapes)
{
    EXPECT_DOUBLE_EQ(evaluateCurve(ramp(), 0.25), 0.25);
    EXPECT_NEAR(evaluateCurve(ramp(1.0f), 0.25), std::pow(0.25, 32.0), 1e-15);
    EXPECT_NEAR(evaluateCurve(ramp(0.0f), 0.25), 1.0 - std::pow(0.75, 32.0), 1e-12);
    EXPECT_DOUBLE_EQ(curveValue(0.0, 1.0, 0.5, 0.5), 0.5);
    // The third argument is the position and the fourth the tension: at position 1 the end value
    // is reached whatever the tension.
    EXPECT_DOUBLE_EQ(curveValue(0.2, 0.6, 1.0, 0.9), 0.6);
}

// With one node there is no segment to interpolate, so its value holds on both sides of x = 0.3.
TEST(ModulationCurve, OneActiveNodeHoldsEverywhere)
{
    const auto single = curve({{true, 0.3f, 0.8f, 0.5f}});
    for (double x : {0.0, 0.3, 0.7, 1.0})
        EXPECT_FLOAT_EQ(static_cast<float>(evaluateCurve(single, x)), 0.8f);
}

TEST(ModulationCurve, EveryNodeSetFromOutsideIsEvaluable)
{
    // Two nodes at one position: a jump, not a division by zero.
    const auto jump = sanitiseCurveNodes(curve(
        {{true, 0.0f, 0.0f, 0.5f}, {true, 0.5f, 0.2f, 0.5f}, {true, 0.5f, 0.9f, 0.5f}, {true, 1.0f, 1.0f, 0.5f}}));
    // At the jump itself either side's value would do, so only finiteness is asked. On each side
    // the straight segments are halfway: 0.1 between 0 and 0.2, and 0.95 between 0.9 and 1.
    EXPECT_TRUE(std::isfinite(evaluateCurve(jump, 0.5)));
    EXPECT_NEAR(evaluateCurve(jump, 0.25), 0.1, 1e-6);
    EXPECT_NEAR(evaluateCurve(jump, 0.75), 0.95, 1e-6);

    // All 64 active but ending at x = 0.63: past the last node the curve holds.
    CurveNodes full{};
    for (int index = 0; index < k_numCurveNodes; ++index)
        full[static_cast<std::size_t>(index)] = {true, static_cast<float>(index) / 100.0f,
                                                 static_cast<float>(index % 2), 0.5f};
    // The last index, 63, is odd, so its value is 1, and that is what must hold up to x = 1.
    EXPECT_FLOAT_EQ(static_cast<float>(evaluateCurve(sanitiseCurveNodes(full), 1.0)), 1.0f);

    // Not numbers, out of range and out of order.
    auto broken = curve({{true, 1.0f, 2.0f, 0.5f}, {true, std::nanf(""), 0.5f, 0.5f}, {true, 0.0f, -1.0f, 7.0f}});
    // The node without a valid position is dropped, and the other two are clamped and sorted by x.
    // The node written last therefore comes first, with -1 raised to 0 and tension 7 lowered to 1.
    const auto checked = sanitiseCurveNodes(broken);
    EXPECT_EQ(checked[0], (CurveNode{true, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(checked[1], (CurveNode{true, 1.0f, 1.0f, 0.5f}));
    EXPECT_FALSE(checked[2].active);
    // 0.125 is exact in binary, so the loop really reaches 1.0.
    for (double x = 0.0; x <= 1.0; x += 0.125)
        EXPECT_TRUE(std::isfinite(evaluateCurve(checked, x)));
}

TEST(ModulationCurve, FaultyNodesFromStateRunOnTheAudioThread)
{
    CurveNodes full{};
    // Ten nodes share x = 0.25 and the other 54 share 0.5, so most segments have no width. All
    // values are 0.5, which makes 0.5 the only right answer at any position.
    for (int index = 0; index < k_numCurveNodes; ++index)
        full[static_cast<std::size_t>(index)] = {true, index < 10 ? 0.25f : 0.5f, 0.5f, 0.5f};
    ModulationRig modulation(32, full);
    // In a curve of 192000 samples these are x = 0, about 0.21 and about 0.78: before the first
    // node and after the last.
    for (long long sample : {0LL, 40000LL, 150000LL})
    {
        const float value = modulation.valueAt(sample);
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_FLOAT_EQ(value, 0.5f);
    }
}

// The curve spans 32 steps whatever the pattern's length, so a pattern of 16 steps reaches only x
// = 0.5. With pendulum, sample 144000 is step 24, eight steps into the way back, giving (16 - 8) /
// 32 = 0.25.
TEST(ModulationLane, ValuesAtTheCurvePositions)
{
    // 32 steps forwards: the ramp runs from 0 to 1 over 32 steps of 6000 samples.
    ModulationRig forwards(32, ramp());
    for (long long sample : {0LL, 6000LL, 48000LL, 96000LL, 150000LL})
        EXPECT_NEAR(forwards.valueAt(sample), static_cast<double>(sample) / 6000.0 / 32.0, 1e-6) << sample;

    // 16 steps with pendulum: up to x = 0.5 and back down to 0.
    ModulationRig pendulum(16, ramp());
    // Set before the first valueAt, because that call presses the key and starts the run.
    pendulum.pattern().setPendulum(true);
    const std::pair<long long, double> points[] = {
        {0, 0.0}, {48000, 0.25}, {96000, 0.5}, {144000, 0.25}, {186000, 0.03125}};
    for (const auto& [sample, expected] : points)
        EXPECT_NEAR(pendulum.valueAt(sample), expected, 1e-6) << sample;

    // Backwards with 16 steps: from x = 0.5 down to 0.
    ModulationRig backwards(16, ramp());
    backwards.pattern().setDirection(Velmo::Core::Sequencer::Direction::Backwards);
    EXPECT_NEAR(backwards.valueAt(0), 0.5, 1e-6);
    EXPECT_NEAR(backwards.valueAt(48000), 0.25, 1e-6);
}

TEST(ModulationLane, DisabledLaneGivesNoValueWhilePlaying)
{
    ModulationRig modulation(32, ramp());
    // Called only to get the pattern playing.
    modulation.valueAt(1000);
    modulation.pattern().setLfoEnabled(Constants::LFO_VOL, false);
    modulation.rig.runBlock();
    // The pattern is still active, so the missing value below comes from the disabled lane and not
    // from a stop.
    EXPECT_EQ(modulation.rig.sequencer.getActivePatternIndex(), 0);
    EXPECT_FALSE(modulation.rig.sequencer.getLfoValue(Constants::LFO_VOL, 10).has_value());
    // The death test matches the text of the failed check, so renaming m_lfos means changing this
    // string. Reading an unknown lane, unlike enabling one, throws instead.
    EXPECT_DEATH(modulation.pattern().setLfoEnabled("lfo_nothing", true), "it != m_lfos.end\\(\\)");
    EXPECT_THROW(modulation.pattern().getLfoValue("lfo_nothing", 0), std::out_of_range);
}

TEST(ModulationLane, AStopInsideABlockHoldsTheLastValue)
{
    // Drives a bare pattern without the rig, so rate, swing and sample rate have to be set by
    // hand, and the stop can fall at exactly sample 300.
    Pattern pattern(k_laneNotes);
    pattern.addLfo(Constants::LFO_VOL);
    pattern.prepareToPlay(48000.0, 512);
    pattern.setRate(4);
    auto& lane = pattern.getLfo(Constants::LFO_VOL);
    lane.setRate(4);
    lane.setSwing(0.0f);
    lane.setEnabled(true);
    lane.setNodes(ramp());
    juce::MidiBuffer midi;

    pattern.start();
    pattern.process(120.0, 0.0, 300, 0, 0, midi);
    pattern.stop();
    // The second call handles the rest of the block after the stop, and must fill the buffer up to
    // 512 although nothing plays.
    pattern.process(120.0, 0.0, 0, 300, 512, midi);
    const auto& buffer = lane.getBuffer();
    EXPECT_NEAR(buffer[299], 299.0 / 6000.0 / 32.0, 1e-6);
    // The held value must be identical, not just close. ASSERT ends the test at the first mismatch
    // instead of reporting up to 212 of them.
    for (int index = 300; index < 512; ++index)
        ASSERT_EQ(buffer[static_cast<std::size_t>(index)], buffer[299]) << index;
}

TEST(ModulationLane, AStartInsideABlockFillsTheSamplesBeforeIt)
{
    SequencerRig rig;
    auto& pattern = rig.sequencer.getPattern(0);
    pattern.setLfoEnabled(Constants::LFO_PITCH, true);
    // The curve begins at 0.25 rather than 0, so samples left at zero before the start would be
    // noticed.
    pattern.setLfoNodes(Constants::LFO_PITCH, curve({{true, 0.0f, 0.25f, 0.5f}, {true, 1.0f, 0.75f, 0.5f}}));
    rig.setHostStart(std::nullopt);
    rig.pressAt(0, 200);
    const auto first = rig.sequencer.getLfoValue(Constants::LFO_PITCH, 200);
    ASSERT_TRUE(first.has_value());
    for (int index : {0, 100, 199})
        EXPECT_EQ(rig.sequencer.getLfoValue(Constants::LFO_PITCH, index), first);
    // Shows that the curve moves on after the start and the block was not filled with one value.
    EXPECT_GT(*rig.sequencer.getLfoValue(Constants::LFO_PITCH, 511), *first);
}

TEST(ModulationLane, ARestartInsideABlockFillsTheSamplesBeforeItWithTheNewRun)
{
    SequencerRig rig;
    auto& pattern = rig.sequencer.getPattern(0);
    pattern.setLfoEnabled(Constants::LFO_VOL, true);
    pattern.setLfoNodes(Constants::LFO_VOL, ramp());
    rig.setHostStart(std::nullopt);
    rig.pressAt(0, 0);
    rig.runUntil(48000);
    rig.runBlock({SequencerRig::press(0, 256)}); // struck again while held: restart at 256
    const auto restarted = rig.sequencer.getLfoValue(Constants::LFO_VOL, 256);
    ASSERT_TRUE(restarted.has_value());
    // After 48000 samples the ramp has risen, so a value this close to 0 can only come from a new
    // run.
    EXPECT_LT(*restarted, 0.01f);
    // The samples before the restart take the new run's first value, not the tail of the old run,
    // so the block contains no jump.
    for (int index : {0, 128, 255})
        EXPECT_EQ(rig.sequencer.getLfoValue(Constants::LFO_VOL, index), restarted) << index;
}
