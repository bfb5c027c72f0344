// SPDX-License-Identifier: GPL-3.0-or-later
// The step grid edited with the mouse in every mode on a real processor: each edit lands in the
// state tree and, a block later, in the sequencer's lane as the lane plays it.

#include "PhraseEditorRig.h"

#include "Core/Sequencer/Step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace PhraseEditorTesting;
using UiTesting::Mouse;

namespace
{
// Drives the step grid with mouse gestures and compares the outcome with the state tree and the
// sequencer's lane, always on phrase 0, lane 0. Table tests hand their cases to the fixture's
// runner, which resets the phrase, arranges notes, picks the edit mode, performs the gesture,
// checks the state and then runs a block before comparing every step with the engine. The other
// tests drive the rig directly. A note is a head step followed by held copies of it, so most
// checks look at the held cells as well as the head.
constexpr int k_phrase = 0;
constexpr int k_lane = 0;

// A note of three steps with every setting away from its default.
Step richHead()
{
    Step s;
    s.enabled = true;
    s.probability = 0.5f;
    s.velocity = 0.5f;
    s.pitch = 300.0f;
    s.attack = 100.0f;
    s.release = 200.0f;
    s.timing = 10.0f;
    s.performMode = 3;
    return s;
}

// Writes the head as given, then the same record marked held into the rest: head 2, length 3 fills
// step 2 and held steps 3 and 4. Length 1 writes the head alone, and nothing here limits the note
// to the lane's end.
void writeNote(SequencerStateHandler& handler, int head, int length, Step record = richHead())
{
    handler.setStep(k_phrase, k_lane, head, record);
    record.held = true;
    for (int step = head + 1; step < head + length; ++step)
        handler.setStep(k_phrase, k_lane, step, record);
}

// One gesture and its expectation. Arrange may be null when an empty phrase is enough; act and
// check are called without a test, so both must be set.
struct StepCase
{
    // Shown in the failure trace, which tells apart cases that share one test body.
    const char* name;
    int mode;
    std::function<void(PhraseEditorRig&)> arrange;
    std::function<void(PhraseEditorRig&, SequencerDisplayComponent&)> act;
    std::function<void(PhraseEditorRig&)> check;
};

class StepEditing : public ::testing::Test
{
protected:
    void run(const std::vector<StepCase>& cases)
    {
        auto& handler = m_editor.handler();
        auto& display = m_editor.stepDisplay();
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // The cases share one rig, so notes left by the previous case have to go before the
            // next is arranged.
            handler.resetPhrase(k_phrase);
            if (c.arrange)
                c.arrange(m_editor);
            m_editor.section().setEditMode(c.mode);
            // Lets pending messages run before the gesture, so that the grid is used in the new
            // mode.
            UiTesting::pump();
            c.act(m_editor, display);
            c.check(m_editor);
            // The state is checked before this and the engine after it, since an edit reaches the
            // lane only with a block. All steps are compared, which also catches a stray write
            // outside the edited note.
            m_editor.block();
            for (int step = 0; step < SequencerDisplayComponent::k_maxSteps; ++step)
                m_editor.expectEngineHolds(k_phrase, k_lane, step);
        }
    }

    Step step(int index) { return m_editor.handler().getStep(k_phrase, k_lane, index); }

    PhraseEditorRig m_editor;
};

// The handle of the note whose last cell is step, at the middle of its strip.
juce::Point<float> handleOf(SequencerDisplayComponent& display, int step)
{
    const auto& cell = display.getStepCells().at(static_cast<std::size_t>(step));
    return {cell.getRight() - 1.5f, cell.getCentreY()};
}
} // namespace

TEST_F(StepEditing, TriggerMode)
{
    // Checks all 32 steps, not just the listed ones, and demands that none is held. An empty list
    // therefore means a lane with nothing on.
    const auto expectOnly = [this](std::vector<int> on)
    {
        for (int s = 0; s < 32; ++s)
        {
            const bool wanted = std::find(on.begin(), on.end(), s) != on.end();
            EXPECT_EQ(step(s).enabled, wanted) << "step " << s;
            EXPECT_FALSE(step(s).held) << "step " << s;
        }
    };
    run({
        {"a click on an off step switches it on", 0, nullptr,
         [](auto&, auto& d) { Mouse::click(d, PhraseEditorRig::cellPoint(d, 3)); }, [&](auto&) { expectOnly({3}); }},
        {"a click on a held step switches its note off and clears it", 0, [](auto& e) { writeNote(e.handler(), 2, 3); },
         [](auto&, auto& d) { Mouse::click(d, PhraseEditorRig::cellPoint(d, 3)); },
         [&](auto&)
         {
             for (int s = 2; s <= 4; ++s)
                 EXPECT_EQ(step(s), Step{}) << "properties 2 to 8 back to their defaults, step " << s;
         }},
        {"painting on makes each step a note of its own", 0, [](auto& e) { writeNote(e.handler(), 3, 3); },
         [](auto&, auto& d) { Mouse::drag(d, PhraseEditorRig::cellPoint(d, 1), PhraseEditorRig::cellPoint(d, 6)); },
         [&](auto&) {
             // Steps 4 and 5 began as held cells of the note at 3; the stroke must leave them
             // enabled and no longer held.
             expectOnly({1, 2, 3, 4, 5, 6});
         }},
        {"painting off from an on step", 0,
         [](auto& e)
         {
             // Property 0 is the enabled flag, so this makes six separate one-step notes. Starting
             // the stroke on an enabled one is what makes it paint off.
             for (int s = 1; s <= 6; ++s)
                 e.handler().setStepBool(k_phrase, k_lane, 0, s, true);
         },
         [](auto&, auto& d) { Mouse::drag(d, PhraseEditorRig::cellPoint(d, 1), PhraseEditorRig::cellPoint(d, 6)); },
         [&](auto&) { expectOnly({}); }},
    });
}

TEST_F(StepEditing, TheHandleStretchesAndShortensItsNote)
{
    auto& display = m_editor.stepDisplay();
    auto& handler = m_editor.handler();
    m_editor.section().setEditMode(0);
    handler.resetPhrase(k_phrase);
    writeNote(handler, 2, 1);
    // Read back from the state, so later comparisons use the record as the handler returns it.
    const auto head = step(2);
    ASSERT_EQ(display.getHandles().size(), 1u);

    Mouse::drag(display, handleOf(display, 2), PhraseEditorRig::cellPoint(display, 5));
    auto held = head;
    held.held = true;
    for (int s = 3; s <= 5; ++s)
        EXPECT_EQ(step(s), held) << "three cells right: held copies of the head, step " << s;
    ASSERT_EQ(display.getHandles().size(), 1u);
    // The handle moves with the tail but still names the head: the note now covers 2 to 5 and its
    // head stays 2.
    EXPECT_EQ(display.getHandles().front().head, 2);

    // The grip is now at step 5, where the first drag left the tail. Dropping on 3 keeps 2 and 3
    // and clears 4 and 5.
    Mouse::drag(display, handleOf(display, 5), PhraseEditorRig::cellPoint(display, 3));
    EXPECT_TRUE(step(3).held);
    for (int s = 4; s <= 5; ++s)
    {
        EXPECT_FALSE(step(s).held) << "back two: the trailing held steps are cleared, step " << s;
        EXPECT_FALSE(step(s).enabled) << s;
    }

    // A one-step note's handle moved left of its head changes nothing (a longer note passes over
    // its head on the way and shortens to it).
    writeNote(handler, 10, 1);
    const auto before = step(10);
    Mouse::drag(display, handleOf(display, 10), PhraseEditorRig::cellPoint(display, 8));
    EXPECT_EQ(step(10), before);
    EXPECT_EQ(step(9), Step{});
    EXPECT_EQ(step(8), Step{});
    EXPECT_EQ(step(3), held) << "the other note stays";
    m_editor.block();
    // Twelve steps take in both notes, 2 to 3 and 10, and the cells around them.
    for (int s = 0; s < 12; ++s)
        m_editor.expectEngineHolds(k_phrase, k_lane, s);
}

// Probability to Timing: one table for the six value modes.
TEST_F(StepEditing, ValueModes)
{
    // One row per value mode: the edit mode, the step property it edits and its Shift rounding. In
    // these rows the property is the mode plus one.
    struct Mode
    {
        int mode;
        int property;
        float shiftStep; // the multiple Shift rounds to, 0 for none
    };
    const Mode modes[] = {{1, 2, 0.0f}, {2, 3, 0.0f}, {3, 4, 100.0f}, {4, 5, 10.0f}, {5, 6, 10.0f}, {6, 7, 0.0f}};
    const auto valueOf = [this](int property, int s)
    { return m_editor.handler().getStepValue(k_phrase, k_lane, s, property); };
    // The cases run only after the loop has ended. They copy the row, the tolerance and the
    // expected-value helper, but reach this lambda and the value reader by reference, so both must
    // live until the run at the end of the test.
    const auto& rangeOf = [](int property) -> const juce::NormalisableRange<float>&
    { return Velmo::Core::Sequencer::getStepValueRange(property); };

    std::vector<StepCase> cases;
    for (const auto& m : modes)
    {
        // Gives the value expected at a height in the cell, going through the property's own range
        // so that any skew is respected. With Shift and a step of 100, 347 becomes round(3.47) *
        // 100 = 300.
        const auto at = [&rangeOf, m](float proportion, bool shift)
        {
            float v = rangeOf(m.property).convertFrom0to1(proportion);
            if (shift && m.shiftStep > 0.0f)
                v = std::round(v / m.shiftStep) * m.shiftStep;
            return v;
        };
        // Two percent of the property's whole span, in the property's own units, so one rule
        // serves ranges of very different size.
        const auto tolerance = (rangeOf(m.property).end - rangeOf(m.property).start) * 0.02f;
        for (const bool shift : {false, true})
        {
            // The drag starts at 0.5, so these two targets try one direction each.
            for (const float proportion : {0.25f, 0.75f})
            {
                cases.push_back({"a drag on the anchor writes its note", m.mode,
                                 [](auto& e) { writeNote(e.handler(), 2, 2, Step{true}); },
                                 [proportion, shift](auto&, auto& d)
                                 {
                                     Mouse::drag(d, PhraseEditorRig::cellPoint(d, 2, 0.5f),
                                                 PhraseEditorRig::cellPoint(d, 2, proportion),
                                                 shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
                                 },
                                 [=, &valueOf](auto&)
                                 {
                                     // Step 2 is the anchor and step 3 its held cell; both must
                                     // carry the value.
                                     for (int s : {2, 3})
                                     {
                                         // Rounding absorbs small pointer error, so a snapped
                                         // value is compared without the tolerance. Modes with no
                                         // Shift step take the other branch even while Shift is
                                         // down.
                                         if (shift && m.shiftStep > 0.0f)
                                             EXPECT_FLOAT_EQ(valueOf(m.property, s), at(proportion, true))
                                                 << "mode " << m.mode;
                                         else
                                             EXPECT_NEAR(valueOf(m.property, s), at(proportion, false), tolerance)
                                                 << "mode " << m.mode;
                                     }
                                 }});
            }
        }
        cases.push_back({"into an enabled cell: its note takes the value, unsnapped", m.mode,
                         [](auto& e)
                         {
                             writeNote(e.handler(), 2, 1, Step{true});
                             writeNote(e.handler(), 6, 2, Step{true});
                         },
                         [](auto&, auto& d)
                         {
                             Mouse::drag(d, PhraseEditorRig::cellPoint(d, 2, 0.5f),
                                         PhraseEditorRig::cellPoint(d, 6, 0.7f), juce::ModifierKeys::shiftModifier, 1);
                         },
                         [=, &valueOf](auto&)
                         {
                             // Shift is held during this drag, yet the expected value is the
                             // unrounded one. The tolerance is a quarter of the usual, 0.5 percent
                             // of the span.
                             for (int s : {6, 7})
                                 EXPECT_NEAR(valueOf(m.property, s), at(0.7f, false), tolerance * 0.25f)
                                     << "mode " << m.mode;
                         }});
        cases.push_back(
            {"into an off cell: the anchor takes it", m.mode, [](auto& e) { writeNote(e.handler(), 2, 1, Step{true}); },
             [](auto&, auto& d)
             { Mouse::drag(d, PhraseEditorRig::cellPoint(d, 2, 0.5f), PhraseEditorRig::cellPoint(d, 9, 0.6f), {}, 1); },
             [=, &valueOf, this](auto&)
             {
                 // Step 9 is off, so the height there sets the value of step 2, where the drag
                 // began, and step 9 itself must stay off.
                 EXPECT_NEAR(valueOf(m.property, 2), at(0.6f, false), tolerance * 0.25f);
                 EXPECT_FALSE(step(9).enabled);
             }});
        cases.push_back({"a double-click resets the note's property", m.mode,
                         [](auto& e)
                         {
                             auto s = richHead();
                             s.pitch = 700.0f;
                             // The double-click lands on step 3, the held cell, and must reset the
                             // head as well.
                             writeNote(e.handler(), 2, 2, s);
                         },
                         [](auto&, auto& d) { Mouse::doubleClick(d, PhraseEditorRig::cellPoint(d, 3)); },
                         [=, &valueOf](auto&)
                         {
                             // Step 20 is untouched since the phrase reset, so it supplies the
                             // default without the test spelling out a number for each property.
                             for (int s : {2, 3})
                                 EXPECT_FLOAT_EQ(valueOf(m.property, s), valueOf(m.property, 20))
                                     << "the default, as an untouched step holds it";
                         }});
        cases.push_back({"a right-click switches the note off", m.mode, [](auto& e) { writeNote(e.handler(), 2, 2); },
                         [](auto&, auto& d) { Mouse::click(d, PhraseEditorRig::cellPoint(d, 2), {}, true); },
                         [this](auto&)
                         {
                             for (int s : {2, 3})
                                 EXPECT_TRUE(!step(s).enabled && !step(s).held) << s;
                         }});
        cases.push_back({"a click on an off step only switches it on", m.mode, nullptr,
                         [](auto&, auto& d) { Mouse::click(d, PhraseEditorRig::cellPoint(d, 4, 0.9f)); },
                         [this](auto&)
                         {
                             // The click is high in the cell, at 0.9. Comparing the whole record
                             // shows that this height was not written as a value.
                             auto on = Step{};
                             on.enabled = true;
                             EXPECT_EQ(step(4), on);
                         }});
    }
    run(cases);
}

TEST_F(StepEditing, TheBubbleShowsTheValueWhileDragging)
{
    auto& display = m_editor.stepDisplay();
    m_editor.handler().setStepBool(k_phrase, k_lane, 0, 2, true);
    m_editor.section().setEditMode(2);
    juce::StringArray seen;
    // The callback collects the bubble's text during the drag, and only the last entry is checked:
    // 0.75 * 127 = 95.25, shown as 95. With nothing collected, the out-of-range index yields an
    // empty string and the check fails.
    Mouse::drag(display, PhraseEditorRig::cellPoint(display, 2, 0.5f), PhraseEditorRig::cellPoint(display, 2, 0.75f),
                {}, 4, [&] { seen.add(display.getValueBubbleText()); });
    EXPECT_EQ(seen[seen.size() - 1], "95") << "velocity 0.75 reads 95 of 127";
    UiTesting::Mouse::down(display, PhraseEditorRig::cellPoint(display, 2, 0.75f));
    UiTesting::Mouse::down(display, PhraseEditorRig::cellPoint(display, 2, 0.75f));
    // Taken before the release, because the bubble's text is gone after it.
    UiTesting::saveScreenshot(m_editor.canvas(), "phrase-velocity-bubble");
    UiTesting::Mouse::up(display, PhraseEditorRig::cellPoint(display, 2, 0.75f));
    EXPECT_TRUE(display.getValueBubbleText().isEmpty()) << "none after the release";
}

TEST_F(StepEditing, PerformMode)
{
    run({
        {"a right-click clears the note's perform type", 7, [](auto& e) { writeNote(e.handler(), 2, 2); },
         [](auto& e, auto& d)
         {
             Mouse::click(d, PhraseEditorRig::cellPoint(d, 3), {}, true);
             // A menu could open from a queued message, so the loop runs before its absence is
             // checked.
             UiTesting::pump();
             EXPECT_EQ(e.findOpenMenu(), nullptr) << "no menu";
         },
         [this](auto&)
         {
             EXPECT_EQ(step(2).performMode, 0);
             EXPECT_EQ(step(3).performMode, 0);
             // Unlike in the value modes, a right-click here leaves the note on; only its perform
             // type goes from 3 to 0.
             EXPECT_TRUE(step(2).enabled);
         }},
        {"a left-click on an off step enables it and opens the menu", 7, nullptr,
         [](auto& e, auto& d)
         {
             Mouse::click(d, PhraseEditorRig::cellPoint(d, 7));
             // The click has returned: the menu is open, nothing ran a modal loop.
             ASSERT_TRUE(UiTesting::pumpUntil([&] { return e.findOpenMenu() != nullptr; }));
             EXPECT_TRUE(e.handler().getStep(k_phrase, k_lane, 7).enabled);
             juce::StringArray names;
             juce::String ticked;
             for (juce::PopupMenu::MenuItemIterator it(d.getPerformMenu()); it.next();)
             {
                 names.add(it.getItem().text);
                 if (it.getItem().isTicked)
                     ticked = it.getItem().text;
             }
             EXPECT_EQ(names.size(), 22);
             EXPECT_EQ(names[0], "-");
             EXPECT_EQ(names[21], "Accent");
             // The step was off and untouched, so its perform type is 0 and the first entry
             // carries the tick.
             EXPECT_EQ(ticked, "-");
             UiTesting::saveScreenshot(e.canvas(), "phrase-perform-menu");
             // The value passed here is the one the check below expects to find stored as the
             // perform type.
             EXPECT_TRUE(e.chooseMenuItem(3)) << "4 Roll";
         },
         [this](auto&) { EXPECT_EQ(step(7).performMode, 3); }},
    });
}

TEST_F(StepEditing, FiveStepsShowFiveCellsAndTheLockGivesThePhrasesCount)
{
    auto& display = m_editor.stepDisplay();
    auto& parameters = m_editor.parameters();
    // With the lock off the lane's own count applies, here 5.
    parameters.setValue("global_lock_0 0", 0.0f, true);
    parameters.setValue("steps_0 0", 5.0f, true);
    UiTesting::pump();
    const auto& cells = display.getStepCells();
    ASSERT_EQ(cells.size(), 5u);
    // Cells keep the width they have in a full row of 32. Its 31 gaps take 45 px: 7 of 3 px after
    // every fourth cell and 24 of 1 px.
    const float width = (static_cast<float>(display.getWidth()) - 45.0f) / 32.0f;
    for (const auto& cell : cells)
        EXPECT_FLOAT_EQ(cell.getWidth(), width);
    // Four widths, the three 1 px gaps among cells 0 to 3, then the 3 px gap.
    EXPECT_FLOAT_EQ(cells[4].getX(), 4.0f * width + 3.0f + 3.0f * 1.0f) << "3 px after every fourth cell";
    UiTesting::saveScreenshot(m_editor.section(), "phrase-five-steps");

    parameters.setValue("global_lock_0 0", 1.0f, true);
    // The phrase's 12 differs from the lane's 5, so the count shows which of the two is in force.
    parameters.setValue("steps_0", 12.0f, true);
    UiTesting::pump();
    EXPECT_EQ(display.getStepCells().size(), 12u) << "locked: the phrase's count";
}

// Every mode on one lane with some notes, for a person to look at.
TEST_F(StepEditing, ScreenshotsOfEachMode)
{
    auto& handler = m_editor.handler();
    // One record is changed step by step, so each later note keeps whatever is not overwritten:
    // the third still has the second's pitch of -500.
    auto note = richHead();
    writeNote(handler, 0, 3, note);
    note.velocity = 0.9f;
    note.pitch = -500.0f;
    note.probability = 0.8f;
    note.performMode = 8;
    writeNote(handler, 5, 1, note);
    note.timing = -30.0f;
    note.attack = 600.0f;
    note.release = 3000.0f;
    // 21 is the last entry of the perform menu, whose 22 names start at 0.
    note.performMode = 21;
    writeNote(handler, 9, 6, note);
    // Indexed by edit mode, so the order must follow the mode numbers and there must be a name for
    // each mode.
    const char* names[] = {"trigger", "probability", "velocity", "pitch", "attack", "release", "timing", "perform"};
    for (int mode = 0; mode < EditPhraseSection::k_numModes; ++mode)
    {
        m_editor.section().setEditMode(mode);
        UiTesting::pump();
        UiTesting::saveScreenshot(m_editor.section(), juce::String("phrase-mode-") + names[mode]);
    }
}
