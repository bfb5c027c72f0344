// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Velmo::Core::Sequencer;
using namespace Velmo::Core::Sequencer::Testing;

namespace
{
// One beat is 48000 x 60 / 120 = 24000 samples and a step is a quarter of it. The value holds for
// the rig's starting tempo, sample rate and rate index 4; a case with another tempo or rate has
// its own sample numbers written out.
constexpr long long k_step = 6000; // "1/16" at 120 bpm and 48 kHz

// The count is cut to what is there, so a run with too few notes gives a shorter vector and a
// failed comparison, not a read past the end.
template <typename Value>
std::vector<Value> firstN(const std::vector<Value>& values, std::size_t count)
{
    return {values.begin(), values.begin() + static_cast<long>(std::min(count, values.size()))};
}

// The step of each note-on, read back from the pitch that marks it (step index x 10 cents).
std::vector<int> stepsPlayed(const SequencerRig& rig)
{
    std::vector<int> steps;
    // Pitch 30 reads back as step 3. at() throws if no pitch message followed the note-on, so this
    // only suits steps whose pitch is sent.
    for (const auto* event : rig.noteOns(k_firstLaneNote))
        steps.push_back(event->params.at(StepParam::Pitch) / 10);
    return steps;
}

// Fills lane 0 of phrase 0 only. The pitch is what stepsPlayed later divides by 10, so the factor
// here and the divisor there must change together.
void enableAll(SequencerRig& rig, int numSteps)
{
    for (int step = 0; step < numSteps; ++step)
        rig.setStep(0, 0, step, SequencerRig::on(10.0f * static_cast<float>(step)));
}
// Where the second step of a two-step pair starts, for a swing centre: 2 x^(1 / skew) reaches 1.
long long pairStart(double centre)
{
    // Solving for 1 gives x = 0.5^skew of the 12000-sample pair. Centre 0.5 gives skew 0.5 and
    // 8485.3, centre 1 gives skew 1 and the straight 6000, centre 1.5 gives skew 2.41 and 2258.8.
    // The result is rounded up because a note falls on the first sample at or after the boundary.
    // The centre must lie between 0 and 2, both excluded, or the logarithms break down.
    const double skew = std::log(0.5) / std::log(centre / 2.0);
    return static_cast<long long>(std::ceil(12000.0 * std::pow(0.5, skew)));
}
} // namespace

TEST(PatternTiming, StepsFallOnTheHostGrid)
{
    SequencerRig rig;
    enableAll(rig, 16);
    rig.pressAt(0, 0);
    // Whole blocks run, here 59 x 512 = 30208 samples, so the note at 30000 is collected too and
    // firstN cuts it off.
    rig.runUntil(5 * k_step);
    EXPECT_EQ(firstN(rig.noteOnSamples(k_firstLaneNote), 5), (std::vector<long long>{0, 6000, 12000, 18000, 24000}));
    // Each note ends where the next begins, ahead of it.
    EXPECT_EQ(firstN(rig.noteOffSamples(k_firstLaneNote), 4), (std::vector<long long>{6000, 12000, 18000, 24000}));
    // Step 5 started at 30000 and is still sounding when the run stops, hence the allowance for an
    // open note.
    EXPECT_TRUE(rig.notesBalanced(k_firstLaneNote, true));
}

TEST(PatternTiming, AStartPlaysItsStepOrWaitsForTheNextBoundary)
{
    struct Case
    {
        // The host position at sample 0 in quarter notes, so a step is 0.25 wide and 0.05 is a
        // fifth of a step, or 1200 samples.
        double ppq;
        long long firstNote;
        long long secondNote;
    };
    // Less than half a step late plays at once and the next note still falls on the grid, so 0.05
    // gives 0 and 6000 - 1200 = 4800. From half a step on, the phrase waits for the boundary.
    // Below zero the fraction counts from the boundary before it: -0.05 lies 0.8 into its step,
    // not 0.2, and waits 1200 samples.
    const Case cases[] = {
        {0.5, 0, 6000},      // on a boundary: at once
        {0.125, 3000, 9000}, // half-way: waits for the next boundary
        {0.05, 0, 4800},     // 0.2 into the step: at once, 0.2 of a step late
        {0.2, 1200, 7200},   // 0.8 into the step: waits 0.2 of a step
        // Pre-roll: the grid runs on through the host's zero.
        {-0.125, 3000, 9000},
        {-0.05, 1200, 7200},
        {-0.2, 0, 4800},
    };
    for (const auto& c : cases)
    {
        SequencerRig rig;
        enableAll(rig, 16);
        rig.setHostStart(c.ppq);
        rig.pressAt(0, 0);
        rig.runUntil(3 * k_step);
        EXPECT_EQ(firstN(rig.noteOnSamples(k_firstLaneNote), 2), (std::vector<long long>{c.firstNote, c.secondNote}))
            << "ppq " << c.ppq;
    }
}

TEST(PatternTiming, AStartInsideABlockAlignsToTheHostAtThatSample)
{
    // Block of 4096: the key at sample 3000 falls half-way into step 0, so the phrase waits for step 1's boundary.
    SequencerRig rig(4096);
    enableAll(rig, 16);
    rig.runBlock({SequencerRig::press(0, 3000)});
    rig.runUntil(3 * k_step);
    EXPECT_EQ(firstN(rig.noteOnSamples(k_firstLaneNote), 2), (std::vector<long long>{6000, 12000}));

    // The key at 1000 is a sixth of a step late, so step 0 sounds at the key's own sample and is
    // cut to 5000 samples, leaving step 1 on the grid at 6000.
    SequencerRig early(4096);
    enableAll(early, 16);
    early.runBlock({SequencerRig::press(0, 1000)});
    early.runUntil(3 * k_step);
    EXPECT_EQ(firstN(early.noteOnSamples(k_firstLaneNote), 2), (std::vector<long long>{1000, 6000}));
}

TEST(PatternTiming, SwingStyles)
{
    struct Case
    {
        const char* name;
        float swingPct;
        int type;
        std::vector<long long> notes;
    };
    const long long shuffled = pairStart(0.5);
    const long long rushed = pairStart(1.5);
    // Pins the helper to a number worked out by hand, 12000 x 0.7071 = 8485.3 rounded up;
    // otherwise an error in pairStart could only show up as a mismatch with the sequencer.
    EXPECT_EQ(shuffled, 8486); // 0.5^0.5 of the pair
    // Types 1 and 2 move only the second step of each pair, so the third note stays at 12000.
    // Types 3 and 4 work over four steps and move the third one as well, to 10800 and 17760. Every
    // row is back on the grid at 24000, so swing must not add up from group to group.
    const Case cases[] = {
        {"Shuffle 100 %", 100.0f, 2, {0, shuffled, 12000, 12000 + shuffled, 24000}},
        {"Rushed 100 %", 100.0f, 1, {0, rushed, 12000, 12000 + rushed, 24000}},
        {"Vintage 100 %", 100.0f, 3, {0, 10320, 10800, 20880, 24000}},
        {"Vintage 0 %", 0.0f, 3, {0, 6000, 12000, 18000, 24000}},
        {"Swing 8 0 %", 0.0f, 4, {0, 6000, 12000, 18000, 24000}},
        {"Swing 8 100 %", 100.0f, 4, {0, 8400, 17760, 20400, 24000}},
    };
    for (const auto& c : cases)
    {
        SequencerRig rig;
        rig.configure(0, 4, 16, c.swingPct, c.type);
        enableAll(rig, 16);
        rig.pressAt(0, 0);
        rig.runUntil(5 * k_step);
        EXPECT_EQ(firstN(rig.noteOnSamples(k_firstLaneNote), 5), c.notes) << c.name;
    }
}

TEST(PatternTiming, HumanSwingWithoutAmountIsStraight)
{
    SequencerRig rig;
    // Type 0 shifts each pair by its own amount. With 0 % there is nothing to spread, so the notes
    // must be exactly on the grid, not just near it.
    rig.configure(0, 4, 16, 0.0f, 0);
    enableAll(rig, 16);
    rig.pressAt(0, 0);
    rig.runUntil(5 * k_step);
    EXPECT_EQ(firstN(rig.noteOnSamples(k_firstLaneNote), 5), (std::vector<long long>{0, 6000, 12000, 18000, 24000}));
}

TEST(PatternTiming, HumanSwingMovesEachOffBeatOnItsOwn)
{
    // At 100 % the middle of each pair's time falls anywhere from a full shuffle to a full rush.
    const long long earliest = pairStart(1.5);
    // With the two centres the second step may start from 2259 to 8486 samples into its pair,
    // against 6000 when straight.
    const long long latest = pairStart(0.5);
    SequencerRig rig;
    rig.configure(0, 4, 16, 100.0f, 0);
    enableAll(rig, 16);
    rig.pressAt(0, 0);
    rig.runUntil(16 * k_step);
    const auto notes = rig.noteOnSamples(k_firstLaneNote);
    // The lane does not loop, so 16 steps give exactly 16 notes. The loop below reads up to index
    // 15, so a wrong count has to end the test here.
    ASSERT_EQ(notes.size(), 16u);
    std::set<long long> offBeats;
    for (std::size_t pair = 0; pair < 8; ++pair)
    {
        const long long start = static_cast<long long>(pair) * 2 * k_step;
        // The first step of a pair must not move at all; only the boundary inside the pair is
        // free.
        EXPECT_EQ(notes[2 * pair], start) << pair;
        EXPECT_GE(notes[2 * pair + 1] - start, earliest) << pair;
        EXPECT_LE(notes[2 * pair + 1] - start, latest) << pair;
        offBeats.insert(notes[2 * pair + 1] - start);
    }
    // Eight pairs need at least five different offsets. That rules out one offset shared by all
    // pairs but still lets a few coincide by chance.
    EXPECT_GT(offBeats.size(), 4u);
}

TEST(PatternTiming, OnlyTheTempoMovesAPlayingPhrase)
{
    // Changed at sample 9216, 0.536 steps into step 1: the rest of it runs at the new tempo. A
    // jump of the host position or a tempo of 0 or less changes nothing.
    struct Case
    {
        const char* name;
        double bpm;
        double hostStart;
        std::vector<long long> notes;
    };
    // At 60 bpm the remaining 0.464 of step 1 takes 0.464 x 12000 = 5568 samples, so step 2 starts
    // at 9216 + 5568 = 14784 and later steps follow 12000 apart.
    const Case cases[] = {
        {"60 bpm", 60.0, 0.0, {0, 6000, 14784, 26784, 38784}},
        {"host jump", 120.0, 2.3, {0, 6000, 12000, 18000, 24000}},
        {"0 bpm", 0.0, 0.0, {0, 6000, 12000, 18000, 24000}},
        {"-50 bpm", -50.0, 0.0, {0, 6000, 12000, 18000, 24000}},
    };
    for (const auto& c : cases)
    {
        SequencerRig rig;
        enableAll(rig, 16);
        rig.pressAt(0, 0);
        // 9216 is 18 blocks of 512, so the run stops exactly there and the new tempo applies from
        // that sample.
        rig.runUntil(9216);
        // The rig works out the host position from sample 0 with the current tempo, so this also
        // makes the reported position jump: at 60 bpm it reads 0.192 where it would have been
        // 0.384. The playing phrase must not follow that.
        rig.setBpm(c.bpm);
        rig.setHostStart(c.hostStart);
        rig.runUntil(40000);
        EXPECT_EQ(firstN(rig.noteOnSamples(k_firstLaneNote), 5), c.notes) << c.name;
    }
}

TEST(PatternTiming, TimingOffsetStretchesTheStepBefore)
{
    SequencerRig rig;
    enableAll(rig, 16);
    auto late = SequencerRig::on(20.0f);
    // A quarter of a step late: 12000 + 0.25 x 6000 = 13500. Step 1 before it grows to 7500
    // samples and step 2 itself shrinks to 4500, since step 3 stays at 18000.
    late.timing = 25.0f;
    rig.setStep(0, 0, 2, late);
    auto early = SequencerRig::on(40.0f);
    early.timing = -80.0f; // stored as -49
    rig.setStep(0, 0, 4, early);
    rig.pressAt(0, 0);
    rig.runUntil(6 * k_step);
    // The limit is applied when the step is stored, so reading it back gives -49, and the note
    // comes 0.49 x 6000 = 2940 samples early, at 21060.
    EXPECT_EQ(rig.sequencer.getPattern(0).getLane(0).getStep(4).timing, -49.0f);
    EXPECT_EQ(firstN(rig.noteOnSamples(k_firstLaneNote), 6),
              (std::vector<long long>{0, 6000, 13500, 18000, 24000 - 2940, 30000}));
}

TEST(PatternTiming, DirectionsAndPendulum)
{
    struct Case
    {
        const char* name;
        Direction direction;
        bool pendulum;
        std::vector<int> steps;
    };
    // With pendulum the turning step is played twice, once at the end of each way, so four steps
    // make a pass of eight.
    const Case cases[] = {
        {"forwards", Direction::Forwards, false, {0, 1, 2, 3}},
        {"backwards", Direction::Backwards, false, {3, 2, 1, 0}},
        {"pendulum", Direction::Forwards, true, {0, 1, 2, 3, 3, 2, 1, 0}},
        {"pendulum backwards", Direction::Backwards, true, {3, 2, 1, 0, 0, 1, 2, 3}},
    };
    for (const auto& c : cases)
    {
        SequencerRig rig;
        rig.configure(0, 4, 4);
        enableAll(rig, 4);
        rig.sequencer.getPattern(0).setDirection(c.direction);
        rig.sequencer.getPattern(0).setPendulum(c.pendulum);
        rig.pressAt(0, 0);
        rig.runUntil(12 * k_step);
        // The whole list is compared without firstN, so a note after the end of the pass fails the
        // test too.
        EXPECT_EQ(stepsPlayed(rig), c.steps) << c.name;
        // Without loop the lane ends after one pass and ends its last note there.
        const long long end = static_cast<long long>(c.steps.size()) * k_step;
        // back() on an empty vector is undefined, so the test must stop here if there was no
        // note-off.
        ASSERT_FALSE(rig.noteOffSamples(k_firstLaneNote).empty());
        EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote).back(), end) << c.name;
        EXPECT_TRUE(rig.notesBalanced(k_firstLaneNote)) << c.name;
    }
}

TEST(PatternTiming, HeldStepsSoundOnEitherWay)
{
    for (Direction direction : {Direction::Forwards, Direction::Backwards})
    {
        SequencerRig rig;
        rig.configure(0, 4, 4);
        rig.setStep(0, 0, 0, SequencerRig::on());
        rig.setStep(0, 0, 1, SequencerRig::held());
        rig.setStep(0, 0, 2, SequencerRig::held());
        rig.sequencer.getPattern(0).setDirection(direction);
        rig.pressAt(0, 0);
        rig.runUntil(6 * k_step);
        // Backwards, a step and the held steps after it move as one group and keep their inner
        // order: the play order is 3, 0, 1, 2. Empty step 3 comes first, so the note starts one
        // step late but is still three steps long.
        const long long onset = direction == Direction::Forwards ? 0 : k_step;
        EXPECT_EQ(rig.noteOnSamples(k_firstLaneNote), (std::vector<long long>{onset})) << static_cast<int>(direction);
        EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote), (std::vector<long long>{onset + 3 * k_step}))
            << static_cast<int>(direction);
    }
}

TEST(PatternTiming, HeldStepsBeyondTheStepCountDoNotEnterTheOrder)
{
    SequencerRig rig;
    rig.configure(0, 4, 4);
    rig.setStep(0, 0, 2, SequencerRig::on(20.0f));
    // Steps 4 and 5 lie past the count of four. Only step 3 may join the group that starts at step
    // 2, which gives the order 2, 3, then 1 and 0.
    for (int step = 3; step < 6; ++step)
        rig.setStep(0, 0, step, SequencerRig::held());
    auto& lane = rig.sequencer.getPattern(0).getLane(0);
    lane.setDirection(Direction::Backwards);
    std::vector<int> order;
    for (int index = 0; index < lane.getOrderLength(); ++index)
        order.push_back(lane.getOrderEntry(index));
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 0}));
}

TEST(PatternTiming, LoopRepeatsThePass)
{
    SequencerRig rig;
    rig.configure(0, 4, 4);
    rig.setStep(0, 0, 0, SequencerRig::on());
    rig.sequencer.getPattern(0).setPatternLoop(true);
    rig.pressAt(0, 0);
    // Four steps make a pass of 24000 samples. The run ends at 78336, after the fourth pass has
    // begun and before a fifth would at 96000.
    rig.runUntil(13 * k_step);
    EXPECT_EQ(rig.noteOnSamples(k_firstLaneNote), (std::vector<long long>{0, 24000, 48000, 72000}));
}

TEST(PatternTiming, WithoutLoopOrRetriggerALaneStopsAfterItsLastStep)
{
    SequencerRig rig;
    enableAll(rig, 16);
    rig.pressAt(0, 0);
    // The rig sets a one-bar retrigger too, which would fall at 96000, just where the pass ends.
    // It has no effect here because setBeat was not called.
    rig.runUntil(40 * k_step);
    EXPECT_EQ(rig.noteOnSamples(k_firstLaneNote).size(), 16u);
    EXPECT_EQ(rig.noteOnSamples(k_firstLaneNote).back(), 15 * k_step);
    EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote).back(), 16 * k_step);
    EXPECT_EQ(rig.sequencer.getPattern(0).getLane(0).getClock().getPlayState(), StepClock::PlayState::Idle);
    // The phrase itself stays active until its key is released.
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), 0);
}

TEST(PatternTiming, RetriggerWaitsForTheNextBarAtTheExactSample)
{
    // Blocks shorter and longer than a step: the restart falls on the bar either way.
    for (int blockSize : {512, 1000, 8192})
    {
        SequencerRig rig(blockSize);
        // Eight steps fill 48000 samples, half a bar, so the lane has to rest for the other half
        // before it restarts.
        rig.configure(0, 4, 8);
        enableAll(rig, 8);
        rig.sequencer.getPattern(0).setBeat(true);
        rig.sequencer.getPattern(0).setRetrigger(2); // "1 Bar": 96000 samples
        rig.pressAt(0, 0);
        rig.runUntil(200000);
        const auto notes = rig.noteOnSamples(k_firstLaneNote);
        // Index 16 is read below, so at least 17 notes must be there.
        ASSERT_GE(notes.size(), 17u) << blockSize;
        EXPECT_EQ(notes[7], 7 * k_step) << blockSize;
        EXPECT_EQ(notes[8], 96000) << blockSize;
        EXPECT_EQ(notes[9], 96000 + k_step) << blockSize;
        EXPECT_EQ(notes[16], 192000) << blockSize;
        EXPECT_EQ(stepsPlayed(rig)[8], 0) << blockSize;
        // The last step's note ends where the pass ends, not at some later block.
        EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote)[7], 8 * k_step) << blockSize;
    }
}

TEST(PatternTiming, RetriggerRestartsAPlayingLaneAtStepZero)
{
    SequencerRig rig(8192);
    enableAll(rig, 16);
    rig.sequencer.getPattern(0).setBeat(true);
    rig.sequencer.getPattern(0).setRetrigger(0); // "1/4": 24000 samples, four steps
    rig.pressAt(0, 0);
    rig.runUntil(12 * k_step);
    const auto steps = stepsPlayed(rig);
    ASSERT_GE(steps.size(), 12u);
    // The restart falls on a step boundary, so the spacing stays even and only the step numbers
    // show it.
    EXPECT_EQ(firstN(rig.noteOnSamples(k_firstLaneNote), 12),
              (std::vector<long long>{0, 6000, 12000, 18000, 24000, 30000, 36000, 42000, 48000, 54000, 60000, 66000}));
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 12),
              (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
}

TEST(PatternTiming, RetriggerStartsAtTheNextStepWhenItFallsInsideOne)
{
    // "1/16d" steps of 9000 samples against a "1/4" retrigger of 24000: the restart waits for 27000.
    SequencerRig rig;
    rig.configure(0, 5, 16);
    enableAll(rig, 16);
    rig.sequencer.getPattern(0).setBeat(true);
    rig.sequencer.getPattern(0).setRetrigger(0);
    rig.pressAt(0, 0);
    rig.runUntil(40000);
    // The quarter at 24000 falls two thirds into step 2, which began at 18000. That step is played
    // out to 27000, and the run ends before the next quarter at 48000 can matter.
    EXPECT_EQ(firstN(rig.noteOnSamples(k_firstLaneNote), 5), (std::vector<long long>{0, 9000, 18000, 27000, 36000}));
    EXPECT_EQ(firstN(stepsPlayed(rig), 5), (std::vector<int>{0, 1, 2, 0, 1}));
}

TEST(PatternTiming, ANewRetriggerPeriodKeepsTheHostGrid)
{
    // "2 Bar" becomes "1/4" at sample 30720, inside step 5: the next restart falls on the host's
    // next quarter note at 48000, not a quarter period after the change or at the change itself.
    SequencerRig rig;
    enableAll(rig, 16);
    auto& pattern = rig.sequencer.getPattern(0);
    pattern.setPatternLoop(true);
    pattern.setBeat(true);
    pattern.setRetrigger(3);
    rig.pressAt(0, 0);
    rig.runUntil(30720);
    // A period counted from the change would restart at 54720. The quarters of the host lie at
    // 24000 and 48000, so steps 5 to 7 play on first.
    pattern.setRetrigger(0);
    rig.runUntil(80000);
    EXPECT_EQ(
        firstN(rig.noteOnSamples(k_firstLaneNote), 13),
        (std::vector<long long>{0, 6000, 12000, 18000, 24000, 30000, 36000, 42000, 48000, 54000, 60000, 66000, 72000}));
    EXPECT_EQ(firstN(stepsPlayed(rig), 13), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 0}));
}

TEST(PatternTiming, DisplayPositionFollowsDirectionAndPendulum)
{
    SequencerRig rig;
    rig.configure(0, 4, 8);
    auto& pattern = rig.sequencer.getPattern(0);
    pattern.setDirection(Direction::Backwards);
    // No step is enabled, so the clock is seen to move even when the lane plays nothing.
    rig.pressAt(0, 0);
    rig.runUntil(9000);
    const auto& lane = pattern.getLane(0);
    // The clock stands at the last sample processed, not the next one: 18 blocks end at 9216, so
    // the position is 9215 / 6000 = 1.536. Backwards it is shown as 8 - 1.536 = 6.464.
    EXPECT_NEAR(lane.getClock().getRawDisplayPosition(), static_cast<double>(rig.samplesDone() - 1) / 6000.0, 1e-9);
    EXPECT_NEAR(lane.getDisplayPosition(), 8.0 - lane.getClock().getRawDisplayPosition(), 1e-12);

    SequencerRig pendulum;
    pendulum.configure(0, 4, 16);
    pendulum.sequencer.getPattern(0).setPendulum(true);
    pendulum.pressAt(0, 0);
    pendulum.runUntil(120000);
    const auto& clock = pendulum.sequencer.getPattern(0).getLane(0).getClock();
    // The run overshoots to 120320, which gives 20.05 and explains the wide tolerance. A pendulum
    // pass is 2 x 16 = 32 steps, so the clock is on its way back and shows about 11.95.
    EXPECT_NEAR(clock.getRawDisplayPosition(), 20.0, 0.1);
    EXPECT_NEAR(clock.getDisplayPosition(), 32.0 - clock.getRawDisplayPosition(), 1e-12);
    EXPECT_TRUE(pendulum.sequencer.getPattern(0).isPlaying());
}
