// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace Velmo::Core::Sequencer;
using namespace Velmo::Core::Sequencer::Testing;

namespace
{
constexpr int k_otherNote = 50; // lane 1

// Keeps both kinds of call in one list, so a test can check that one phrase ends before the next
// starts. It is registered by address, so the tests remove it before it goes out of scope.
class RecordingPhraseListener : public Velmo::Core::Sequencer::Sequencer::Listener
{
public:
    void patternStarted(int patternIndex) override { calls.push_back("started " + std::to_string(patternIndex)); }
    void patternEnded(int patternIndex) override { calls.push_back("ended " + std::to_string(patternIndex)); }
    std::vector<std::string> calls;
};

// Phrase 0 plays every step of lane 0, phrase 1 every step of lane 1.
void fillTwoPhrases(SequencerRig& rig)
{
    for (int step = 0; step < 16; ++step)
    {
        rig.setStep(0, 0, step, SequencerRig::on(10.0f * static_cast<float>(step)));
        rig.setStep(1, 1, step, SequencerRig::on(10.0f * static_cast<float>(step)));
    }
    // Without the loop both phrases would fall silent after 16 steps, and a missing note later on
    // would prove nothing.
    rig.sequencer.getPattern(0).setPatternLoop(true);
    rig.sequencer.getPattern(1).setPatternLoop(true);
}

// The start is included and the end is not, so neighbouring ranges never count a note twice.
std::vector<long long> inRange(const std::vector<long long>& samples, long long from, long long to)
{
    std::vector<long long> result;
    for (auto sample : samples)
        if (sample >= from && sample < to)
            result.push_back(sample);
    return result;
}
} // namespace

TEST(Sequencer, APhraseKeyStartsItsPhraseAtThatSample)
{
    SequencerRig rig;
    fillTwoPhrases(rig);
    RecordingPhraseListener listener;
    rig.sequencer.addListener(&listener);
    // Added twice on purpose: the single "started 0" below shows that a listener is told once
    // however often it was added.
    rig.sequencer.addListener(&listener);
    rig.setHostStart(std::nullopt); // stopped transport: position 0, so step 0 plays at once
    rig.pressAt(0, 100);
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), 0);
    EXPECT_EQ(rig.noteOnSamples(k_firstLaneNote), (std::vector<long long>{100}));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"started 0"}));
    rig.sequencer.removeListener(&listener);
}

// Where a phrase struck at a given sample starts its timeline: at the press while the transport is
// stopped, on the host's step grid while it plays.
TEST(Sequencer, APhraseStartsFromThePressWhileTheTransportIsStopped)
{
    struct Case
    {
        const char* name;
        double bpm;
        int blockSize;
        int press;
        std::optional<double> hostStart;
        long long timelineStart; // the sample at which the phrase's position is 0
    };
    const Case cases[] = {
        {"stopped, second half of a step, 240 bpm", 240.0, 2048, 1700, std::nullopt, 1700},
        {"stopped, second half of a step, 120 bpm", 120.0, 4096, 3500, std::nullopt, 3500},
        {"stopped, first half of a step", 120.0, 2048, 1000, std::nullopt, 1000},
        {"stopped, at sample 0", 120.0, 512, 0, std::nullopt, 0},
        {"playing, first half of a step: on the grid at once", 120.0, 4096, 1000, 0.0, 0},
        {"playing, second half of a step: waits for the grid", 120.0, 4096, 3500, 0.0, 6000},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SequencerRig rig(c.blockSize);
        fillTwoPhrases(rig);
        auto& pattern = rig.sequencer.getPattern(0);
        pattern.setLfoEnabled(Constants::LFO_VOL, true);
        // A straight ramp from 0 to 1, so each value tells the position it was read at, and a
        // shifted timeline shows up as a wrong value.
        pattern.setLfoNodes(Constants::LFO_VOL, {{{true, 0.0f, 0.0f, 0.5f}, {true, 1.0f, 1.0f, 0.5f}}});
        rig.setBpm(c.bpm);
        rig.setHostStart(c.hostStart);

        // 6000 samples at 120 bpm and 3000 at 240, so the press at 1700 lies past the half of its
        // step in the first case.
        const auto stepSamples = static_cast<long long>(48000.0 * 60.0 / c.bpm / 4.0);
        const long long end = c.timelineStart + 3 * stepSamples;
        // The ramp spans 32 steps: mid-step samples read their position / 32.
        std::vector<long long> checkpoints;
        for (long long step = 0; step < 3; ++step)
            checkpoints.push_back(c.timelineStart + step * stepSamples + stepSamples / 2);

        rig.pressAt(0, c.press);
        while (true)
        {
            // pressAt has already run the first block, so the loop looks at the latest block
            // before it runs another.
            const long long blockStart = rig.samplesDone() - rig.blockSize();
            for (const auto sample : checkpoints)
            {
                if (sample < blockStart || sample >= rig.samplesDone())
                    continue;
                // The index counts from the start of the latest block, so a checkpoint must be
                // read before the next block runs. At the middle of step 1 the position is 1.5 and
                // the value 1.5 / 32 = 0.0469.
                const auto value = rig.sequencer.getLfoValue(Constants::LFO_VOL, static_cast<int>(sample - blockStart));
                ASSERT_TRUE(value.has_value()) << sample;
                const double position =
                    static_cast<double>(sample - c.timelineStart) / static_cast<double>(stepSamples);
                EXPECT_NEAR(*value, position / 32.0, 1e-4) << sample;
            }
            if (rig.samplesDone() >= end)
                break;
            rig.runBlock();
        }

        // The first note can come neither before the key nor before the timeline. A press at 1000
        // on a timeline from 0 gives 1000, 6000, 12000; a press at 3500 that waits for 6000 gives
        // 6000, 12000, 18000.
        const std::vector<long long> expected = {std::max<long long>(c.press, c.timelineStart),
                                                 c.timelineStart + stepSamples, c.timelineStart + 2 * stepSamples};
        EXPECT_EQ(inRange(rig.noteOnSamples(k_firstLaneNote), 0, end), expected);
    }
}

TEST(Sequencer, PhraseKeyMessagesStayInTheBuffer)
{
    SequencerRig rig;
    fillTwoPhrases(rig);
    // The buffer is passed to the sequencer directly, because the rig keeps only the events of the
    // lanes' channel and the keys themselves are what counts here.
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, k_phraseKeys[0], 1.0f), 100);
    midi.addEvent(juce::MidiMessage::noteOff(1, k_phraseKeys[0]), 400);
    rig.sequencer.setTransport(120.0, 0.0, false);
    rig.sequencer.process(midi, 512);

    std::vector<std::pair<int, bool>> phraseKeyEvents;
    int laneNoteOns = 0;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOnOrOff() && message.getNoteNumber() == k_phraseKeys[0])
            phraseKeyEvents.emplace_back(metadata.samplePosition, message.isNoteOn());
        laneNoteOns += message.isNoteOn() && message.getNoteNumber() == k_firstLaneNote ? 1 : 0;
    }
    EXPECT_EQ(phraseKeyEvents, (std::vector<std::pair<int, bool>>{{100, true}, {400, false}}));
    // The phrase lasts from 100 to 400 at most, too short for a second step, so step 0 is the only
    // lane note.
    EXPECT_EQ(laneNoteOns, 1);
}

TEST(Sequencer, AnotherPhraseKeySwitchesAtItsSample)
{
    SequencerRig rig;
    fillTwoPhrases(rig);
    RecordingPhraseListener listener;
    rig.sequencer.addListener(&listener);
    rig.setHostStart(std::nullopt); // every start plays its first step at once
    rig.pressAt(0, 0);
    rig.runUntil(4096);
    rig.runBlock({SequencerRig::press(1, 200)});
    const long long switchAt = 4096 + 200;
    // Step 0 would have sounded until 6000. The switch cuts it at the sample of the new key, where
    // the other phrase also plays its first note.
    EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote), (std::vector<long long>{switchAt}));
    ASSERT_FALSE(rig.noteOnSamples(k_otherNote).empty());
    EXPECT_EQ(rig.noteOnSamples(k_otherNote).front(), switchAt);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"started 0", "ended 0", "started 1"}));
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), 1);
    rig.sequencer.removeListener(&listener);
}

TEST(Sequencer, ReleasingAHeldPhraseEndsItAtTheBlockStart)
{
    SequencerRig rig;
    fillTwoPhrases(rig);
    rig.pressAt(0, 0);
    // Eleven blocks of 512, so the next block covers 5632 to 6143.
    rig.runUntil(5632);
    // Step 1 falls at 6000, inside this block, after the release at 300: it is not played.
    rig.runBlock({SequencerRig::release(0, 300)});
    EXPECT_EQ(rig.noteOnSamples(k_firstLaneNote), (std::vector<long long>{0}));
    // The release lies at 5632 + 300, but a phrase that was already playing when the block began
    // ends at the block's first sample.
    EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote), (std::vector<long long>{5632}));
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), -1);
}

TEST(Sequencer, LatchKeepsAPhraseUntilItsKeyIsStruckAgain)
{
    SequencerRig rig;
    fillTwoPhrases(rig);
    rig.sequencer.getPattern(0).setLatch(true);
    rig.pressAt(0, 0);
    rig.runBlock({SequencerRig::release(0, 10)});
    // The run ends at 20480, after the note at 18000. If the release had ended the phrase, only
    // the first note would be there.
    rig.runUntil(20000);
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), 0);
    EXPECT_EQ(inRange(rig.noteOnSamples(k_firstLaneNote), 0, 20000), (std::vector<long long>{0, 6000, 12000, 18000}));

    const long long strikeBlock = rig.samplesDone();
    rig.runBlock({SequencerRig::press(0, 50)});
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), -1);
    // The second strike comes 50 samples into the block but, like a release, it ends the phrase at
    // the block's start.
    EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote).back(), strikeBlock);
    rig.runUntil(40000);
    EXPECT_TRUE(inRange(rig.noteOnSamples(k_firstLaneNote), strikeBlock, 40000).empty());
    EXPECT_TRUE(rig.notesBalanced(k_firstLaneNote));
}

TEST(Sequencer, StoppingTheHostEndsOnlyALatchedPhrase)
{
    for (bool latched : {true, false})
    {
        SequencerRig rig;
        fillTwoPhrases(rig);
        rig.sequencer.getPattern(0).setLatch(latched);
        rig.pressAt(0, 0);
        // Only the latched phrase gets its key released. The other one has to stay held, or it
        // would end before the host stops.
        if (latched)
            rig.runBlock({SequencerRig::release(0, 10)});
        rig.runUntil(8192);
        rig.setHostStart(std::nullopt);
        rig.runBlock();
        EXPECT_EQ(rig.sequencer.getActivePatternIndex(), latched ? -1 : 0) << latched;
    }
}

TEST(Sequencer, AStopRequestFromAnEarlierHaltDoesNotEndALaterPhrase)
{
    SequencerRig rig;
    fillTwoPhrases(rig);
    rig.pressAt(0, 0); // held, not latched
    rig.runUntil(4096);
    // The host stops while phrase 0 is held and not latched, so the phrase plays on. Nothing of
    // this halt may be kept for later.
    rig.setHostStart(std::nullopt);
    rig.runBlock();
    rig.runBlock({SequencerRig::release(0, 0)});
    rig.setHostStart(0.0);
    rig.sequencer.getPattern(1).setLatch(true);
    rig.runBlock({SequencerRig::press(1, 0)});
    rig.runBlock({SequencerRig::release(1, 0)});
    // A stop request acts in a block without triggers, so two quiet blocks give a leftover request
    // the chance to end phrase 1.
    rig.runBlock();
    rig.runBlock();
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), 1);
}

TEST(Sequencer, RequestedStopActsInABlockWithoutTriggers)
{
    SequencerRig rig;
    fillTwoPhrases(rig);
    rig.sequencer.getPattern(0).setLatch(true);
    rig.pressAt(0, 0);
    rig.sequencer.requestPatternStop(0);
    rig.runBlock({SequencerRig::release(0, 0)}); // a trigger event: the request is forgotten
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), 0);
    rig.sequencer.requestPatternStop(0);
    // The same request as before, but now the block has no trigger event, so it takes effect.
    rig.runBlock();
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), -1);
}

TEST(Sequencer, VelocityZeroNoteOnIsANoteOff)
{
    SequencerRig rig;
    fillTwoPhrases(rig);
    rig.pressAt(0, 0);
    // The cast picks JUCE's overload with a whole-number velocity; a plain 0 would fit that one
    // and the float one equally well.
    rig.runBlock({{100, juce::MidiMessage::noteOn(1, k_phraseKeys[0], static_cast<juce::uint8>(0))}});
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), -1);
}

TEST(Sequencer, OnlyTheLastTriggerAtOneSampleCounts)
{
    SequencerRig rig;
    fillTwoPhrases(rig);
    // Both keys lie at sample 64 and the later one in the buffer wins, so phrase 0 never sounds,
    // not even for a moment.
    rig.runBlock({SequencerRig::press(0, 64), SequencerRig::press(1, 64)});
    EXPECT_EQ(rig.sequencer.getActivePatternIndex(), 1);
    EXPECT_TRUE(rig.noteOnSamples(k_firstLaneNote).empty());

    SequencerRig skipped;
    fillTwoPhrases(skipped);
    skipped.pressAt(0, 0);
    // The press is passed over and only the release counts, so the phrase ends and is not started
    // again.
    skipped.runBlock({SequencerRig::press(0, 64), SequencerRig::release(0, 64)});
    EXPECT_EQ(skipped.sequencer.getActivePatternIndex(), -1);
}

TEST(Sequencer, StrikingAHeldPhraseAgainRestartsItFromItsFirstStep)
{
    SequencerRig rig(1024);
    fillTwoPhrases(rig);
    rig.pressAt(0, 0);
    rig.runUntil(8192);
    rig.runBlock({SequencerRig::press(0, 512)});
    const auto ons = rig.noteOns(k_firstLaneNote);
    // The notes lie at 0, 6000 and 8704. The new press is at 1.45 steps of the host, less than
    // half a step late, so it plays at once.
    ASSERT_EQ(ons.size(), 3u);
    EXPECT_EQ(ons[2]->sample, 8192 + 512);
    EXPECT_EQ(ons[2]->params.at(StepParam::Pitch), 0);
    // The old note ends at the block's start and the new one begins 512 samples later, so there is
    // a short gap between them.
    EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote).back(), 8192);
    EXPECT_TRUE(rig.notesBalanced(k_firstLaneNote, true));
}

TEST(Sequencer, ModulationValuesOnlyForTheActivePhrase)
{
    SequencerRig rig;
    rig.sequencer.getPattern(0).setLfoEnabled(Constants::LFO_VOL, true);
    // No phrase is active yet, so there is no value even though the source is enabled.
    EXPECT_FALSE(rig.sequencer.getLfoValue(Constants::LFO_VOL, 0).has_value());
    rig.pressAt(0, 0);
    EXPECT_TRUE(rig.sequencer.getLfoValue(Constants::LFO_VOL, 0).has_value());
    // The phrase is active, but this source was not enabled in it.
    EXPECT_FALSE(rig.sequencer.getLfoValue(Constants::LFO_PITCH, 0).has_value());
    rig.runBlock({SequencerRig::release(0, 0)});
    EXPECT_FALSE(rig.sequencer.getLfoValue(Constants::LFO_VOL, 0).has_value());
}

TEST(Sequencer, PhraseIndexesAreChecked)
{
    SequencerRig rig;
    // The statement runs in a child process, so the rig here lives on. The pattern matches the
    // text of the assertion, so a change to its wording or to the member's name has to be made
    // here too. Five phrases make 5 the first index out of range.
    EXPECT_DEATH(rig.sequencer.getPattern(5), "patternIndex >= 0 && patternIndex < \\(int\\)m_patterns.size\\(\\)");
    EXPECT_DEATH(rig.sequencer.setPatternTriggerNote(5, 72), "Assertion");
}

// The faults that used to leave notes hanging or clocks slipping.

TEST(SequencerRegressions, PressAndReleaseWithinOneBlockEndsEveryNoteAfterItStarts)
{
    SequencerRig rig(8192);
    fillTwoPhrases(rig);
    rig.runBlock({SequencerRig::press(0, 100), SequencerRig::release(0, 7000)});
    EXPECT_EQ(rig.noteOnSamples(k_firstLaneNote), (std::vector<long long>{100, 6000}));
    // The phrase began inside this block, so its release acts at its own sample, 7000, and not at
    // the block's start, which would put the note-off ahead of the notes.
    EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote), (std::vector<long long>{6000, 7000}));
    EXPECT_TRUE(rig.notesBalanced(k_firstLaneNote));
    rig.runUntil(30000);
    // Runs on over several step boundaries to show that nothing of the phrase is still due.
    EXPECT_EQ(rig.noteOnSamples(k_firstLaneNote).size(), 2u);
}

TEST(SequencerRegressions, ANoteOffOfAnotherPhraseDoesNotInterruptThePlayingOne)
{
    const auto render = [](bool withStrayNoteOff)
    {
        auto rig = std::make_unique<SequencerRig>();
        fillTwoPhrases(*rig);
        rig->pressAt(0, 0);
        // The stray release of phrase 1 comes in blocks 3, 10, 17 and so on up to 59, nine times
        // in all, while phrase 0 is held throughout.
        for (int block = 0; block < 60; ++block)
            rig->runBlock(withStrayNoteOff && block % 7 == 3
                              ? std::vector<SequencerRig::Input>{SequencerRig::release(1, 90)}
                              : std::vector<SequencerRig::Input>{});
        return rig->noteOnSamples(k_firstLaneNote);
    };
    const auto expected = render(false);
    // Together with the press 61 blocks run, 31232 samples, which hold the notes from 0 to 30000.
    // Checking the count keeps two empty results from passing as equal.
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(render(true), expected);
}

TEST(SequencerRegressions, ALatchedPhrasePressedAndReleasedInOneBlockKeepsTime)
{
    const auto render = [](bool releaseInSameBlock)
    {
        auto rig = std::make_unique<SequencerRig>();
        fillTwoPhrases(*rig);
        rig->sequencer.getPattern(0).setLatch(true);
        if (releaseInSameBlock)
            rig->runBlock({SequencerRig::press(0, 100), SequencerRig::release(0, 400)});
        else
            rig->runBlock({SequencerRig::press(0, 100)});
        rig->runUntil(40000);
        return rig->noteOnSamples(k_firstLaneNote);
    };
    // Comparing the two runs is not enough, since both could be wrong in the same way, so the
    // samples are also checked as numbers. The first note comes at the key and the rest fall on
    // the host's grid.
    EXPECT_EQ(render(true), render(false));
    EXPECT_EQ(render(true), (std::vector<long long>{100, 6000, 12000, 18000, 24000, 30000, 36000}));
}

TEST(SequencerRegressions, RollNotesAfterARestAreDropped)
{
    // Shuffle makes the second step of each pair short, so an "8 Roll" there would run past its step.
    SequencerRig rig;
    // Type 2 at 100 % puts step 1 at 8486, which leaves it 3514 samples up to step 2 at 12000.
    rig.configure(0, 4, 4, 100.0f, 2);
    auto roll = SequencerRig::on();
    roll.performMode = 5;
    rig.setStep(0, 0, 1, roll);
    rig.pressAt(0, 0);
    rig.runUntil(30000);
    const auto ons = rig.noteOnSamples(k_firstLaneNote);
    ASSERT_FALSE(ons.empty());
    EXPECT_EQ(ons.front(), 8486);
    for (auto sample : ons)
        EXPECT_LT(sample, 12000); // nothing after the rest at step 2
    EXPECT_LT(ons.size(), 8u);
    // The notes of the roll share one note-off, at the end of the step.
    EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote), (std::vector<long long>{12000}));
    EXPECT_TRUE(rig.notesBalanced(k_firstLaneNote));
}

TEST(SequencerRegressions, ALaneThatStopsDropsItsPendingNotesAndWaiting)
{
    SequencerRig rig;
    rig.configure(0, 4, 2);
    auto roll = SequencerRig::on();
    roll.performMode = 3; // 0, 1500, 3000, 4500
    rig.setStep(0, 0, 0, roll);
    // Held, so the sounding note goes on through step 1 and the pass lasts 12000 samples.
    rig.setStep(0, 0, 1, SequencerRig::held());
    rig.sequencer.getPattern(0).setBeat(true);
    // With the transport stopped each press starts its phrase at once, so the expected samples
    // count from the press alone.
    rig.setHostStart(std::nullopt);
    rig.pressAt(0, 0);
    rig.runUntil(2048);
    rig.runBlock({SequencerRig::release(0, 0)}); // stops at 2048 with two roll notes pending
    EXPECT_EQ(rig.noteOnSamples(k_firstLaneNote), (std::vector<long long>{0, 1500}));
    EXPECT_EQ(rig.noteOffSamples(k_firstLaneNote), (std::vector<long long>{2048}));

    // Played through to its end, the lane waits for the bar; pressed again it starts at once.
    rig.pressAt(0, 0);
    // pressAt has already run the block, so its first sample, where the key was struck, lies one
    // block back.
    const long long restart = rig.samplesDone() - rig.blockSize();
    // The pass ends 12000 samples after the restart, so by now the lane has nothing left to play
    // and is waiting for the bar.
    rig.runUntil(restart + 14000);
    rig.runBlock({SequencerRig::release(0, 0)});
    rig.pressAt(0, 0);
    const long long again = rig.samplesDone() - rig.blockSize();
    rig.runUntil(again + 512);
    EXPECT_EQ(inRange(rig.noteOnSamples(k_firstLaneNote), restart, restart + 6000),
              (std::vector<long long>{restart, restart + 1500, restart + 3000, restart + 4500}));
    // Exactly one note at the press: a lane that was still waiting would give none, and a pending
    // roll note could give more.
    EXPECT_EQ(inRange(rig.noteOnSamples(k_firstLaneNote), again, again + 512), (std::vector<long long>{again}));
    EXPECT_TRUE(rig.notesBalanced(k_firstLaneNote, true));
}

TEST(SequencerRegressions, AnyPlayEndsEveryNoteItStarts)
{
    // Random settings, steps (out of range ones included), block sizes, tempos and phrase keys:
    // every lane note-off follows a note-on, no note is left sounding and every modulation value
    // lies in 0..1.
    for (int seed = 1; seed <= 60; ++seed)
    {
        // The seed fixes the whole run, so the number printed with a failure is enough to repeat
        // it.
        juce::Random random(seed);
        const int blockSize = 1 + random.nextInt(3000);
        SequencerRig rig(blockSize);
        for (int phrase = 0; phrase < 5; ++phrase)
        {
            // The step count runs from 0 to 32, so a lane without any steps is covered, and swing
            // goes from -100 to 100 for each of the five types.
            rig.configure(phrase, random.nextInt(16), random.nextInt(33), random.nextFloat() * 200.0f - 100.0f,
                          random.nextInt(5));
            auto& pattern = rig.sequencer.getPattern(phrase);
            pattern.setDirection(random.nextBool() ? Direction::Backwards : Direction::Forwards);
            pattern.setPendulum(random.nextBool());
            pattern.setPatternLoop(random.nextBool());
            pattern.setBeat(random.nextBool());
            pattern.setRetrigger(random.nextInt(5));
            pattern.setLatch(random.nextBool());
            for (const auto& id : Constants::k_modulationIds)
                pattern.setLfoEnabled(id, random.nextBool());
            for (int lane = 0; lane < 14; ++lane)
            {
                pattern.setLaneMute(lane, random.nextInt(4) == 0);
                pattern.setLaneSolo(lane, random.nextInt(8) == 0);
                for (int step = 0; step < 32; ++step)
                {
                    Step value;
                    value.enabled = random.nextInt(3) != 0;
                    value.held = random.nextInt(4) == 0;
                    // Probability can pass 1 and timing can reach -60, beyond the -49 a step
                    // keeps, so the limits applied on storing are tried as well.
                    value.probability = random.nextFloat() * 1.2f;
                    value.velocity = random.nextFloat();
                    value.pitch = random.nextFloat() * 3000.0f - 1500.0f;
                    value.timing = random.nextFloat() * 120.0f - 60.0f;
                    value.performMode = random.nextInt(23);
                    rig.setStep(phrase, lane, step, value);
                }
            }
        }
        rig.setBpm(40.0 + random.nextInt(250));
        // The host starts anywhere from -2 to 6 quarter notes, so pre-roll is included, or it does
        // not run at all.
        rig.setHostStart(random.nextBool() ? std::optional<double>(random.nextFloat() * 8.0f - 2.0f) : std::nullopt);
        for (int block = 0; block < 150; ++block)
        {
            std::vector<SequencerRig::Input> input;
            // Three quarters of the blocks get no events at all, which also leaves quiet blocks in
            // which stop requests can act.
            const int numEvents = random.nextInt(4) == 0 ? random.nextInt(4) : 0;
            for (int event = 0; event < numEvents; ++event)
            {
                const int position = random.nextInt(blockSize);
                const int phrase = random.nextInt(5);
                input.push_back(random.nextBool() ? SequencerRig::press(phrase, position)
                                                  : SequencerRig::release(phrase, position));
            }
            if (random.nextInt(30) == 0)
                rig.setHostStart(random.nextBool() ? std::optional<double>(0.0) : std::nullopt);
            if (random.nextInt(50) == 0)
                rig.sequencer.requestPatternStop(random.nextInt(5));
            rig.runBlock(input);
            for (const auto& id : Constants::k_modulationIds)
                for (int index : {0, blockSize / 2, blockSize - 1})
                {
                    // There is no value while no phrase is active or the source is off; the check
                    // below lets that pass and tests only values that exist. With a block of one
                    // sample all three indexes are 0.
                    const auto value = rig.sequencer.getLfoValue(id, index);
                    ASSERT_TRUE(!value || (*value >= 0.0f && *value <= 1.0f)) << seed;
                }
        }
        std::vector<SequencerRig::Input> releases;
        for (int phrase = 0; phrase < 5; ++phrase)
        {
            // A latched phrase would outlive the release of its key, so latch goes off for all
            // phrases before the releases are sent.
            rig.sequencer.getPattern(phrase).setLatch(false);
            releases.push_back(SequencerRig::release(phrase, 0));
        }
        rig.runBlock(releases);
        // One block of releases at sample 0 has to be enough, whatever was playing before.
        ASSERT_EQ(rig.sequencer.getActivePatternIndex(), -1) << seed;
        for (int note : k_laneNotes)
            ASSERT_TRUE(rig.notesBalanced(note)) << "seed " << seed << " note " << note;
    }
}
