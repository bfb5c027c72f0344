// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerRig.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Velmo::Core::Sequencer;
using namespace Velmo::Core::Sequencer::Testing;

namespace
{

// Flattens a recorded note-on to the four numbers the perform modes change, so a whole run can be
// compared with a literal list.
struct ExpectedNote
{
    // Counted from the start of the run, not from the start of a block.
    long long sample;
    int velocity;
    int pitch;
    // In tenths: an accent's 3.0 arrives as 30.
    int volume;
};

// Copies values out of the rig's events, so the result may outlive a temporary rig. The at() calls
// throw if a note came without its pitch or volume message, so each note must carry both.
std::vector<ExpectedNote> notesOf(const SequencerRig& rig)
{
    std::vector<ExpectedNote> notes;
    for (const auto* event : rig.noteOns(k_firstLaneNote))
        notes.push_back(
            {event->sample, event->velocity, event->params.at(StepParam::Pitch), event->params.at(StepParam::Volume)});
    return notes;
}

// Plays pattern 0 with four steps, of which only step 0 of lane 0 is set. With the defaults a step
// lasts 6000 samples and the pattern 24000, so running to 30000 also shows that nothing sounds a
// second time after the end.
std::unique_ptr<SequencerRig> playOneStep(const Step& step, double bpm = 120.0, int rateIndex = 4)
{
    auto rig = std::make_unique<SequencerRig>();
    rig->setBpm(bpm);
    rig->configure(0, rateIndex, 4);
    rig->setStep(0, 0, 0, step);
    rig->pressAt(0, 0);
    rig->runUntil(30000);
    return rig;
}

// Has to sit in the same namespace as ExpectedNote: the vector comparison inside EXPECT_EQ finds
// it by argument-dependent lookup.
bool operator==(const ExpectedNote& a, const ExpectedNote& b)
{
    return a.sample == b.sample && a.velocity == b.velocity && a.pitch == b.pitch && a.volume == b.volume;
}

// GoogleTest finds this the same way and prints readable notes in a failure instead of raw bytes.
std::ostream& operator<<(std::ostream& stream, const ExpectedNote& note)
{
    return stream << "{" << note.sample << ", v" << note.velocity << ", " << note.pitch << " ct, " << note.volume
                  << "}";
}
} // namespace

// The repeats divide the step evenly: three notes in 6000 samples fall at 0, 2000 and 4000. Ramped
// velocities are fractions of 127, rounded: with four notes 31.75, 63.5, 95.25 and 127 give 32,
// 64, 95 and 127. Mode 8 is uneven, its second note coming 960 samples in, which is 20 ms at 48
// kHz. Mode 22 writes nothing, although its step is enabled.
TEST(KeyLanePerformModes, NotesWrittenForOneStepOf6000Samples)
{
    struct Case
    {
        int mode;
        std::vector<ExpectedNote> notes;
    };
    const Case cases[] = {
        {0, {{0, 127, 0, 0}}},
        {1, {{0, 127, 0, 0}, {3000, 127, 0, 0}}},
        {2, {{0, 127, 0, 0}, {2000, 127, 0, 0}, {4000, 127, 0, 0}}},
        {3, {{0, 127, 0, 0}, {1500, 127, 0, 0}, {3000, 127, 0, 0}, {4500, 127, 0, 0}}},
        {4,
         {{0, 127, 0, 0},
          {1000, 127, 0, 0},
          {2000, 127, 0, 0},
          {3000, 127, 0, 0},
          {4000, 127, 0, 0},
          {5000, 127, 0, 0}}},
        {5,
         {{0, 127, 0, 0},
          {750, 127, 0, 0},
          {1500, 127, 0, 0},
          {2250, 127, 0, 0},
          {3000, 127, 0, 0},
          {3750, 127, 0, 0},
          {4500, 127, 0, 0},
          {5250, 127, 0, 0}}},
        {6, {{0, 25, -10, 0}}},
        {7, {{0, 25, -10, 0}, {3000, 25, -10, 0}}},
        {8, {{0, 38, 0, 0}, {960, 127, 0, 0}}},
        {9, {{0, 64, 0, 0}, {3000, 127, 0, 0}}},
        {11, {{0, 32, 0, 0}, {1500, 64, 0, 0}, {3000, 95, 0, 0}, {4500, 127, 0, 0}}},
        {12, {{0, 127, 0, 0}, {3000, 64, 0, 0}}},
        {13, {{0, 127, 0, 0}, {2000, 85, 0, 0}, {4000, 42, 0, 0}}},
        {16, {{0, 42, 0, 0}, {2000, 85, 200, 0}, {4000, 127, 400, 0}}},
        {17, {{0, 32, 0, 0}, {1500, 64, 200, 0}, {3000, 95, 400, 0}, {4500, 127, 500, 0}}},
        {18, {{0, 127, 0, 0}, {3000, 64, -200, 0}}},
        {20, {{0, 127, 0, 0}, {1500, 95, -200, 0}, {3000, 64, -400, 0}, {4500, 32, -500, 0}}},
        {21, {{0, 127, 0, 30}}},
        {22, {}},
    };
    for (const auto& c : cases)
    {
        // A fresh step and a fresh rig for each mode, so no notes or settings carry over from the
        // case before.
        auto step = SequencerRig::on();
        step.performMode = c.mode;
        const auto rig = playOneStep(step);
        EXPECT_EQ(notesOf(*rig), c.notes) << getPerformModeName(c.mode, false);
        // Each repeated note-on needs no note-off between; the step's end writes one.
        if (!c.notes.empty())
            EXPECT_EQ(rig->noteOffSamples(k_firstLaneNote), (std::vector<long long>{6000})) << c.mode;
        else
            EXPECT_TRUE(rig->noteOffSamples(k_firstLaneNote).empty());
    }
}

// The usual 960 samples between the two notes would exceed half of this step, so the distance is
// cut to 1600 / 2 = 800.
TEST(KeyLanePerformModes, FlamOnAShortStepMovesToTheMiddle)
{
    // "1/32t" at 150 bpm: 1600 samples a step, so the grace note would land past the middle.
    auto step = SequencerRig::on();
    step.performMode = 8;
    const auto rig = playOneStep(step, 150.0, 0);
    EXPECT_EQ(rig->noteOnSamples(k_firstLaneNote), (std::vector<long long>{0, 800}));
}

// A step's own pitch ends at 1200 cents either way, but the mode's offset is added afterwards and
// may go beyond that: 1200 + 500 = 1700, and -1200 - 10 = -1210. Clamping the sum to the step's
// range would flatten the last notes of a rise or fall.
TEST(KeyLanePerformModes, PitchesOfMovedNotesStayWithinTwoOctaves)
{
    auto rise = SequencerRig::on(1200.0f);
    rise.performMode = 17;
    auto fall = SequencerRig::on(-1200.0f);
    fall.performMode = 20;
    auto ghost = SequencerRig::on(-1200.0f);
    ghost.performMode = 6;
    EXPECT_EQ(notesOf(*playOneStep(rise)).back().pitch, 1700);
    EXPECT_EQ(notesOf(*playOneStep(fall)).back().pitch, -1700);
    EXPECT_EQ(notesOf(*playOneStep(ghost)).back().pitch, -1210);
}

TEST(KeyLaneSteps, StepParametersTravelWithTheirNote)
{
    Step step = SequencerRig::on(-1200.0f);
    step.attack = 12.4f;
    step.release = 247.0f;
    // 0.001 * 127 rounds to 0, which MIDI reads as a note-off, so the velocity is lifted to 1.
    step.velocity = 0.001f;
    const auto rig = playOneStep(step);
    const auto events = rig->noteOns(k_firstLaneNote);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->velocity, 1);
    const std::map<StepParam, int> expected = {
        {StepParam::Attack, 12}, {StepParam::Release, 247}, {StepParam::Pitch, -1200}, {StepParam::Volume, 0}};
    // Compares the whole map, so a parameter too many fails as well as a wrong value. Attack 12.4
    // arrives as the whole number 12.
    EXPECT_EQ(events[0]->params, expected);

    // Attack and release 0: only pitch and volume follow the note.
    const auto plain = playOneStep(SequencerRig::on());
    const auto plainNotes = plain->noteOns(k_firstLaneNote);
    ASSERT_EQ(plainNotes.size(), 1u);
    EXPECT_EQ(plainNotes.front()->params.size(), 2u);
    EXPECT_TRUE(plain->foreignSysEx.empty());
}

// Lanes 0 and 1 play every step at half probability.
std::unique_ptr<SequencerRig> renderHalfProbability(std::optional<juce::int64> seed)
{
    // Each call builds its own rig, so two renders share no random state through it and can be
    // compared note by note.
    auto rig = std::make_unique<SequencerRig>();
    rig->configure(0, 4, 32);
    auto maybe = SequencerRig::on();
    maybe.probability = 0.5f;
    for (int step = 0; step < 32; ++step)
        for (const int lane : {0, 1})
            rig->setStep(0, lane, step, maybe);
    // Without the loop the run would end after 32 steps, too few draws for the bounds the test
    // sets.
    rig->sequencer.getPattern(0).setPatternLoop(true);
    // Only lane 0 gets the seed, and before the key is pressed, so that it governs the first draw
    // too. Lane 1 keeps its own sequence.
    if (seed)
        rig->sequencer.getPattern(0).getLane(0).setRandomSeed(*seed);
    rig->pressAt(0, 0);
    // 32 steps looped ten times give 320 draws per lane.
    rig->runUntil(320 * 6000);
    return rig;
}

TEST(KeyLaneSteps, ProbabilityWithAFixedSeed)
{
    const auto rig = renderHalfProbability(1234);
    const auto notes = rig->noteOnSamples(k_firstLaneNote);
    // 320 draws at 0.5 average 160 notes with a standard deviation of about 9, so 120 and 200 lie
    // more than four deviations away. The fixed seed keeps the count the same from run to run.
    EXPECT_GT(notes.size(), 120u);
    EXPECT_LT(notes.size(), 200u);
    EXPECT_EQ(renderHalfProbability(1234)->noteOnSamples(k_firstLaneNote), notes);
    EXPECT_NE(renderHalfProbability(99)->noteOnSamples(k_firstLaneNote), notes);

    // Unseeded, every instance draws the same chances, so that an offline render repeats to the
    // byte, while no two lanes draw alike.
    const auto plain = renderHalfProbability(std::nullopt);
    EXPECT_EQ(renderHalfProbability(std::nullopt)->noteOnSamples(k_firstLaneNote),
              plain->noteOnSamples(k_firstLaneNote));
    EXPECT_NE(plain->noteOnSamples(k_firstLaneNote), plain->noteOnSamples(k_laneNotes[1]));

    // A skipped step still ends the note before it: every note lasts exactly one step.
    const auto offs = rig->noteOffSamples(k_firstLaneNote);
    // The run may stop before the last note's end is written, so one note-off may be missing. The
    // loop leaves out the last note for the same reason.
    ASSERT_GE(offs.size(), notes.size() - 1);
    for (std::size_t index = 0; index + 1 < notes.size(); ++index)
        EXPECT_EQ(offs[index], notes[index] + 6000);
}

TEST(KeyLaneSteps, MuteAndSoloEndTheNoteAtOnce)
{
    SequencerRig rig;
    rig.configure(0, 4, 4);
    rig.setStep(0, 0, 0, SequencerRig::on());
    rig.setStep(0, 0, 1, SequencerRig::held());
    rig.setStep(0, 1, 0, SequencerRig::on());
    rig.pressAt(0, 0);
    rig.runUntil(2048);
    // Soloing lane 1 silences lane 0 without touching its mute. The change takes effect at the
    // start of the next block, sample 2048, long before the step would end at 6000.
    rig.sequencer.getPattern(0).setLaneSolo(1, true);
    rig.runBlock();
    EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote), (std::vector<long long>{2048}));
    EXPECT_TRUE(rig.noteOffSamples(50).empty());
    // The solo is cleared first, so that the mute alone must end lane 1's note, at 2560, one block
    // of 512 later.
    rig.sequencer.getPattern(0).setLaneSolo(1, false);
    rig.sequencer.getPattern(0).setLaneMute(1, true);
    rig.runBlock();
    EXPECT_EQ(rig.noteOffSamples(50), (std::vector<long long>{2560}));
}

TEST(KeyLaneSteps, WhileAnyLaneIsSoloedOnlySoloedUnmutedLanesSound)
{
    Pattern pattern(k_laneNotes);
    // Asks the lanes afresh on each call, so it reflects the mutes and solos set just before.
    const auto audible = [&pattern]
    {
        std::vector<int> lanes;
        for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
            if (pattern.getLane(lane).isAudible())
                lanes.push_back(lane);
        return lanes;
    };
    pattern.setLaneMute(3, true);
    EXPECT_EQ(audible().size(), 13u);
    pattern.setLaneSolo(1, true);
    // Lane 3 is now both soloed and muted, and the mute wins. Its solo still counts, so lifting
    // the mute is enough to make it sound beside lane 1.
    pattern.setLaneSolo(3, true);
    EXPECT_EQ(audible(), (std::vector<int>{1}));
    pattern.setLaneMute(3, false);
    EXPECT_EQ(audible(), (std::vector<int>{1, 3}));
    pattern.setLaneSolo(1, false);
    pattern.setLaneSolo(3, false);
    // Once the last solo is gone, all 14 lanes sound again; soloing leaves no mutes behind.
    EXPECT_EQ(audible().size(), 14u);
}

TEST(KeyLaneSteps, StepsFromSavedStateAreBroughtIntoRange)
{
    // Finite values outside their range go to the nearest end, as pitch 5000 becomes 1200. NaN and
    // infinity have no useful nearest end and take a neutral value: probability 1, volume 0. An
    // unknown mode becomes 0, the plain single note.
    Step wild;
    wild.enabled = true;
    wild.probability = std::numeric_limits<float>::quiet_NaN();
    wild.velocity = 3.0f;
    wild.pitch = 5000.0f;
    wild.attack = -20.0f;
    wild.release = 1.0e9f;
    wild.timing = 70.0f;
    wild.volume = std::numeric_limits<float>::infinity();
    wild.performMode = 40;
    const auto checked = sanitiseStep(wild);
    EXPECT_TRUE(checked.enabled);
    EXPECT_EQ(checked.probability, 1.0f);
    EXPECT_EQ(checked.velocity, 1.0f);
    EXPECT_EQ(checked.pitch, 1200.0f);
    EXPECT_EQ(checked.attack, 0.0f);
    EXPECT_EQ(checked.release, 6000.0f);
    EXPECT_EQ(checked.timing, 49.0f);
    EXPECT_EQ(checked.volume, 0.0f);
    EXPECT_EQ(checked.performMode, 0);

    // The unchecked step goes in here, not the corrected one, so the path through the pattern must
    // bring it into range by itself.
    const auto rig = playOneStep(wild);
    EXPECT_EQ(notesOf(*rig), (std::vector<ExpectedNote>{{0, 127, 1200, 0}}));
}

// The flag picks the short name. Numbers outside the table, such as -1, give an empty string, and
// so does mode 22, which is a real mode that writes no notes.
TEST(StepDescriptions, PerformModeNames)
{
    EXPECT_EQ(getPerformModeName(7, true), "G2");
    EXPECT_EQ(getPerformModeName(7, false), "Ghost Note 2");
    EXPECT_EQ(getPerformModeName(0, false), "-");
    EXPECT_EQ(getPerformModeName(8, true), "Flam");
    EXPECT_EQ(getPerformModeName(14, true), "D4");
    EXPECT_EQ(getPerformModeName(21, false), "Accent");
    EXPECT_EQ(getPerformModeName(21, true), "A");
    EXPECT_EQ(getPerformModeName(22, false), "");
    EXPECT_EQ(getPerformModeName(22, true), "");
    EXPECT_EQ(getPerformModeName(-1, false), "");
}

TEST(StepDescriptions, ValueRanges)
{
    // These two are computed from a slider position, hence the tolerance; the fields below are
    // read as stored and compared exactly.
    EXPECT_NEAR(getStepValueRange(5).convertFrom0to1(0.5f), 100.0f, 0.5f);
    EXPECT_NEAR(getStepValueRange(6).convertFrom0to1(0.5f), 600.0f, 0.5f);
    EXPECT_EQ(getStepValueRange(4).start, -1200.0f);
    EXPECT_EQ(getStepValueRange(4).interval, 0.1f);
    EXPECT_EQ(getStepValueRange(7).end, 50.0f);
    EXPECT_EQ(getStepValueRange(3).end, 1.0f);
    EXPECT_EQ(getStepValueRange(0).end, 1.0f);
    // An unknown index still yields a usable range ending at 1.
    EXPECT_EQ(getStepValueRange(42).end, 1.0f);
    // Equal addresses show that the range is returned by reference to one lasting object, not
    // built again for each call.
    EXPECT_EQ(&getStepValueRange(5), &getStepValueRange(5));
}
