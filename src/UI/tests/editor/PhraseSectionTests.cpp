// SPDX-License-Identifier: GPL-3.0-or-later
// The phrase editor as a whole: selections followed both ways, lanes renamed, timing locks,
// clearing and randomising, the fullscreen rows, the MODULATION tab, restores of any state, and
// what a host records of it.

#include "PhraseEditorRig.h"

#include "SequencerState/SequencerStateTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace PhraseEditorTesting;
using UiTesting::GestureCounter;
using UiTesting::Mouse;

namespace
{
// The three selections are properties on the root of the processor's state tree, while parameters
// are its child nodes with an id and a value. Tests set a property to move the editor and read it
// back to see what the editor wrote. Values count from zero: phrase 2 is C, lane 6 is lane 7.
const juce::Identifier k_phraseSelection{"phrase_ui_note_selected_val"};
const juce::Identifier k_laneSelection{"sequencer_lane_selected_id"};
const juce::Identifier k_editKeySelection{"edit_ui_note_selected_val"};

// Counts calls whatever phrase, lane or name they carry. The handler is given its address, so it
// has to be removed again before it goes out of scope.
class NameChanges : public SequencerStateHandler::Listener
{
public:
    void laneNameChanged(int, int, const juce::String&) override { ++count; }
    int count = 0;
};

// Names the parameter a control is bound to, so tests can compare bindings rather than addresses.
// A null control, another kind of control or a slider without parameter data gives an empty
// string, which fails the comparison instead of crashing.
juce::String idOf(juce::Component* control)
{
    if (auto* slider = dynamic_cast<Velmo::UI::Components::VelmoTextSlider2*>(control))
        return slider->getParamData() != nullptr ? slider->getParamData()->id : juce::String();
    return {};
}

// Each test gets a fresh fixture, hence its own processor, section and window; nothing set in one
// test reaches the next.
class PhraseSection : public ::testing::Test
{
protected:
    EditPhraseSection& section() { return m_editor.section(); }
    juce::ValueTree& state() { return m_editor.processor().getState(); }
    // Values are in the parameter's own units, not normalised to 0..1: a lane of twelve steps
    // reads 12. Switches read as floats too, so tests compare them with 0.5.
    float raw(const juce::String& id) { return m_editor.parameters().getRawValue(id); }
    void set(const juce::String& id, float value) { m_editor.parameters().setValue(id, value, true); }

    // The click toggles, so the argument is the state expected afterwards and not a command:
    // calling this with the state already reached fails. The height is set by the rig's
    // onFullscreenChanged callback, so the height check also shows that the section reported the
    // change.
    void openFullscreen(bool open)
    {
        m_editor.clickButton(section().getFullscreenButton());
        ASSERT_EQ(section().isFullscreen(), open);
        ASSERT_EQ(section().getHeight(), open ? EditPhraseSection::k_fullscreenHeight : EditPhraseSection::k_height);
    }

    // The whole state with some selections replaced, restored as a host does.
    void restoreWith(const std::function<void(juce::ValueTree&)>& change)
    {
        juce::MemoryBlock saved;
        m_editor.processor().getStateInformation(saved);
        // Reading the saved bytes gives a tree detached from the live one, so the change touches
        // nothing in the processor until the whole state is handed back.
        auto tree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
        // A failed assertion leaves only this helper: nothing is restored, and the calling test
        // goes on to its own expectations.
        ASSERT_TRUE(tree.isValid());
        change(tree);
        juce::MemoryOutputStream stream;
        tree.writeToStream(stream);
        m_editor.processor().setStateInformation(stream.getData(), static_cast<int>(stream.getDataSize()));
    }

    PhraseEditorRig m_editor;
};

// Looks at direct children only. An id that no child has changes nothing and reports nothing, so
// the caller must check that the value arrived.
void setParameterInTree(juce::ValueTree& tree, const juce::String& id, float value)
{
    // The loop variable is a copy of a ValueTree handle, which shares its node with the tree, so
    // setting the property does reach the tree.
    for (auto child : tree)
        if (child.getProperty("id").toString() == id)
            child.setProperty("value", value, nullptr);
}
} // namespace

TEST_F(PhraseSection, APhraseChosenOnTheKeyboardBringsItsControlsAndItsMode)
{
    // Phrase A gets a mode other than the starting one first; otherwise mode 0 on phrase C could
    // not be told from a mode carried over.
    section().setEditMode(3);
    state().setProperty(k_phraseSelection, 2, nullptr);
    EXPECT_EQ(section().getSelectedPhrase(), 2);
    EXPECT_EQ(section().getPatternCombo().getSelectedItemIndex(), 2);
    EXPECT_EQ(section().getPatternCombo().getShownText(), "C");
    EXPECT_EQ(idOf(section().getPhraseTimingControls()[0]), "steps_2");
    EXPECT_EQ(section().getStepDisplay().getPhrase(), 2);
    EXPECT_EQ(section().getEditMode(), 0) << "never edited: Trigger";
    section().setEditMode(5);

    // Going back and forth with A on 3 and C on 5 shows that each phrase keeps its own mode, and
    // that choosing a mode for C did not overwrite A's.
    state().setProperty(k_phraseSelection, 0, nullptr);
    EXPECT_EQ(section().getEditMode(), 3) << "phrase A's own mode";
    state().setProperty(k_phraseSelection, 2, nullptr);
    EXPECT_EQ(section().getEditMode(), 5);
    EXPECT_TRUE(section().getModeButton(5)->isHighlighted());
    EXPECT_FALSE(section().getModeButton(3)->isHighlighted());
    // The edit mode and the display type are numbered differently: mode 5 is drawn as type 6.
    EXPECT_EQ(section().getStepDisplay().getDisplayType(), 6);

    // And the other way: the pattern combo writes the selection.
    section().getPatternCombo().setSelectedItemIndex(4, juce::sendNotificationSync);
    EXPECT_EQ(static_cast<int>(state()[k_phraseSelection]), 4);
    EXPECT_EQ(section().getSelectedPhrase(), 4);
}

TEST_F(PhraseSection, TheLaneFollowsTheEditedKeyAndTheOtherWay)
{
    // Only the edited key is set here. The lane selection, the section and the step display have
    // to follow from it.
    state().setProperty(k_editKeySelection, 6, nullptr);
    EXPECT_EQ(section().getSelectedLane(), 6) << "the edit lock is on";
    EXPECT_EQ(static_cast<int>(state()[k_laneSelection]), 6);
    EXPECT_EQ(section().getStepDisplay().getLane(), 6);
    // An unlocked lane 7 would be bound to its own parameter, "steps_0 6".
    EXPECT_EQ(idOf(section().getLaneTimingControls()[0]), "steps_0") << "lane 7 is locked: the phrase's steps";

    m_editor.clickButton(section().getLaneCombo());
    ASSERT_TRUE(UiTesting::pumpUntil([this] { return m_editor.findOpenMenu() != nullptr; }));
    // Menu items count from zero, so item 2 is the third lane and matches lane index 2.
    ASSERT_TRUE(m_editor.chooseMenuItem(2));
    EXPECT_EQ(section().getSelectedLane(), 2);
    EXPECT_EQ(static_cast<int>(state()[k_editKeySelection]), 2) << "the sample editor follows";
}

TEST_F(PhraseSection, RenamingALaneIsOneCommitInEveryPhrase)
{
    state().setProperty(k_laneSelection, 2, nullptr);
    NameChanges names;
    m_editor.handler().addListener(&names);
    auto& combo = section().getLaneCombo();
    auto* edit = combo.getEditButton();
    ASSERT_NE(edit, nullptr);
    Mouse::click(*edit, edit->getLocalBounds().getCentre().toFloat());
    UiTesting::pump();
    auto& caption = combo.getCaptionButton();
    ASSERT_TRUE(caption.isEditing());
    caption.getEditor().setText("Snare");
    caption.getEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    UiTesting::pump();
    // Removed before the checks, so the count covers the rename alone and the handler does not
    // keep a pointer to a local that is about to end.
    m_editor.handler().removeListener(&names);

    // Five phrases with one call each make 5. Committing twice, say on Return and again when the
    // editor closes, would make 10.
    EXPECT_EQ(names.count, 5) << "one name, told once for each phrase";
    for (int phrase = 0; phrase < 5; ++phrase)
        EXPECT_EQ(m_editor.handler().getLaneName(phrase, 2), "Snare") << phrase;
    EXPECT_EQ(combo.getText(), "3. Snare");
    // Item 3 is the untouched fourth lane. Its name is its own number, so the text is "4" and not
    // "4. 4".
    EXPECT_EQ(combo.getItemText(3), "4") << "a lane named by its number shows only the number";
    EXPECT_FALSE(caption.isVisible());
    UiTesting::saveScreenshot(section(), "phrase-renamed-lane");

    state().setProperty(k_phraseSelection, 3, nullptr);
    EXPECT_EQ(combo.getText(), "3. Snare") << "in every phrase";
}

TEST_F(PhraseSection, UnlockingALaneCopiesThePhrasesTimingAsOneGestureEach)
{
    set("steps_0", 12.0f);
    set("swing_0", 30.0f);
    set("swing_type_0", 2.0f);
    set("rate_0", 7.0f);
    // Ids are built from a name, the phrase and, after a space, the lane: "steps_0" is phrase A's,
    // "steps_0 4" belongs to its fifth lane.
    state().setProperty(k_laneSelection, 4, nullptr);
    auto controls = section().getLaneTimingControls();
    EXPECT_EQ(idOf(controls[0]), "steps_0");
    EXPECT_FALSE(controls[0]->isEnabled()) << "locked: the phrase's, greyed";

    // The counters are attached before the click so that they see the whole gesture. Each sits
    // behind a pointer, so a growing vector does not move it.
    std::vector<std::unique_ptr<GestureCounter>> counters;
    for (const auto* id : {"steps_0 4", "swing_0 4", "swing_type_0 4", "rate_0 4"})
        counters.push_back(std::make_unique<GestureCounter>(m_editor.parameter(id)));
    m_editor.clickButton(*section().getLaneLockButton());
    EXPECT_LT(raw("global_lock_0 4"), 0.5f);
    EXPECT_FLOAT_EQ(raw("steps_0 4"), 12.0f);
    EXPECT_FLOAT_EQ(raw("swing_0 4"), 30.0f);
    EXPECT_FLOAT_EQ(raw("swing_type_0 4"), 2.0f);
    EXPECT_FLOAT_EQ(raw("rate_0 4"), 7.0f);
    // The pattern reads as begin, one value change, end. A second value or an unclosed gesture
    // would show up as a different string.
    for (const auto& counter : counters)
        EXPECT_EQ(counter->pattern, "(v)") << "one complete gesture per parameter";
    // The controls are fetched again because unlocking binds the row to other parameters; the list
    // taken before the click may hold controls that have been replaced.
    controls = section().getLaneTimingControls();
    EXPECT_EQ(idOf(controls[0]), "steps_0 4");
    for (auto* control : controls)
        EXPECT_TRUE(control->isEnabled());
}

// A restore moves a lane's lock, which the framework reports to the lock button as a click: the
// restored timing stays as it was saved.
TEST_F(PhraseSection, ARestoredLockLeavesTheRestoredTiming)
{
    // The lane is selected before the restore so that its lock button is on show and gets the
    // reported click. The phrase has 16 steps and the saved lane 8: if that click copied the
    // phrase's timing, the lane would end at 16.
    state().setProperty(k_laneSelection, 4, nullptr);
    set("steps_0", 16.0f);
    restoreWith(
        [](juce::ValueTree& tree)
        {
            setParameterInTree(tree, "global_lock_0 4", 0.0f);
            setParameterInTree(tree, "steps_0 4", 8.0f);
        });
    // Lets whatever the restore posted to the message thread run first, so that a late copy of the
    // timing would be caught as well.
    UiTesting::pump();
    EXPECT_LT(raw("global_lock_0 4"), 0.5f);
    EXPECT_FLOAT_EQ(raw("steps_0 4"), 8.0f);
    EXPECT_EQ(section().getStepDisplay().getNumSteps(), 8);
}

TEST_F(PhraseSection, ClearPatternClearsOnlyItsPhraseAsOneGesturePerParameter)
{
    auto& handler = m_editor.handler();
    // Phrases A, B and C get the same content. Only B is cleared, so A and C show whether the
    // clearing spilled over.
    for (int phrase = 0; phrase < 3; ++phrase)
    {
        handler.setStepBool(phrase, 3, 0, 5, true);
        handler.addLfoNode(Constants::LFO_VOL, phrase, 0.4f, 0.4f);
        set("steps_" + juce::String(phrase), 9.0f);
        set("mute_" + juce::String(phrase) + " 2", 1.0f);
    }
    state().setProperty(k_phraseSelection, 1, nullptr);

    // A counter on every parameter in phrase B's set, so that one left out of the clearing, or
    // changed twice, is found by its index.
    std::vector<std::unique_ptr<GestureCounter>> counters;
    for (auto* param : m_editor.processor().getParamSet(1).getAllParams())
        counters.push_back(std::make_unique<GestureCounter>(m_editor.parameter(param->id)));
    // Without this check an empty parameter set would let the gesture loop below pass without
    // testing anything.
    ASSERT_EQ(counters.size(), 150u);
    auto& combo = section().getPatternCombo();
    // The last argument asks for the right button.
    Mouse::click(combo, combo.getLocalBounds().getCentre().toFloat(), {}, true);
    ASSERT_TRUE(UiTesting::pumpUntil([this] { return m_editor.findOpenMenu() != nullptr; }));
    EXPECT_FALSE(combo.isPopupActive()) << "the right button opens the section's menu, not the combo";
    UiTesting::saveScreenshot(m_editor.canvas(), "phrase-clear-pattern-menu");
    ASSERT_TRUE(m_editor.chooseMenuItem(0));

    EXPECT_FALSE(handler.getStep(1, 3, 5).enabled);
    // A curve starts with two nodes. The one added above made three, and clearing brings it back
    // to two, while the other phrases keep three.
    EXPECT_EQ(handler.getLfoNodeIndices(Constants::LFO_VOL, 1).size(), 2u);
    EXPECT_FLOAT_EQ(raw("steps_1"), 32.0f);
    EXPECT_FLOAT_EQ(raw("mute_1 2"), 0.0f);
    for (std::size_t i = 0; i < counters.size(); ++i)
        EXPECT_EQ(counters[i]->pattern, "(v)") << i;
    for (const int other : {0, 2})
    {
        EXPECT_TRUE(handler.getStep(other, 3, 5).enabled) << other;
        EXPECT_EQ(handler.getLfoNodeIndices(Constants::LFO_VOL, other).size(), 3u);
        EXPECT_FLOAT_EQ(raw("steps_" + juce::String(other)), 9.0f);
        EXPECT_FLOAT_EQ(raw("mute_" + juce::String(other) + " 2"), 1.0f);
    }
}

TEST_F(PhraseSection, RandomisingALane)
{
    auto& handler = m_editor.handler();
    // Step 3 starts a note, step 4 is held and prolongs it, and step 9 is a separate note. All
    // other steps stay disabled.
    Step on;
    on.enabled = true;
    handler.setStep(0, 0, 3, on);
    auto held = on;
    held.held = true;
    handler.setStep(0, 0, 4, held);
    handler.setStep(0, 0, 9, on);

    section().setEditMode(2);
    // A fixed seed makes the drawn values repeat from run to run, so the expectation that the
    // velocity differs from 1 cannot fail by chance.
    section().setRandomSeed(11);
    m_editor.clickButton(*section().getRandomiseButton());
    for (int step = 0; step < 32; ++step)
    {
        const auto record = handler.getStep(0, 0, step);
        if (step == 3 || step == 4 || step == 9)
            continue;
        EXPECT_EQ(record, Step{}) << "velocity mode leaves disabled steps alone, step " << step;
    }
    EXPECT_FLOAT_EQ(handler.getStep(0, 0, 4).velocity, handler.getStep(0, 0, 3).velocity) << "held steps follow";
    EXPECT_NE(handler.getStep(0, 0, 3).velocity, 1.0f);

    section().setEditMode(0);
    bool sawLongNote = false;
    bool sawShortNote = false;
    std::set<int> lengths;
    for (int seed = 1; seed <= 6; ++seed)
    {
        section().setRandomSeed(seed);
        m_editor.clickButton(*section().getRandomiseButton());
        int length = 0;
        // Runs one step past the end. The empty record at 32 closes a note that lasts through step
        // 31, whose length would otherwise never be stored.
        for (int step = 0; step <= 32; ++step)
        {
            const auto record = step < 32 ? handler.getStep(0, 0, step) : Step{};
            // A held step counts only when a note is already running. Enabled, held, held,
            // disabled gives lengths 1, 2, 3, and 3 is stored at the disabled step.
            if (record.held && length > 0)
            {
                ++length;
                continue;
            }
            if (length > 0)
                lengths.insert(length);
            length = record.enabled ? 1 : 0;
        }
        // The set keeps the lengths from all seeds so far and is sorted, so its last element is
        // the longest note seen.
        sawLongNote = sawLongNote || *lengths.rbegin() > 1;
        sawShortNote = sawShortNote || lengths.count(1) > 0;
    }
    EXPECT_TRUE(sawLongNote && sawShortNote) << "notes of random length";
    // Edits wait in a queue until a block is rendered; comparing with the engine before that would
    // read the old pattern.
    m_editor.block();
    for (int step = 0; step < 32; ++step)
        m_editor.expectEngineHolds(0, 0, step);
}

TEST_F(PhraseSection, DraggingOverTheRowsMutesEachRowPassedOnce)
{
    // The Mute and Solo columns of all rows are only reachable in the fullscreen view.
    openFullscreen(true);
    const auto& first = section().getRow(0);
    ASSERT_NE(first.mute, nullptr);
    auto& mute = *first.mute;
    const auto centre = mute.getLocalBounds().getCentre().toFloat();
    const auto rowDown = [&](int rows, float dx = 0.0f)
    { return centre + juce::Point<float>(dx, 37.0f * static_cast<float>(rows)); };
    // The pointer reports a drag every few pixels.
    Mouse::drag(mute, centre, rowDown(5), {}, 60);
    // Five rows of 37 pixels are 185 pixels, about 3 per reported move, so roughly twelve moves
    // fall in each row. Flipping on every move would leave the result to chance; once per row
    // mutes lanes 0 to 5, the starting row included.
    for (int lane = 0; lane < 14; ++lane)
    {
        EXPECT_EQ(raw("mute_0 " + juce::String(lane)) > 0.5f, lane <= 5) << "lane " << lane;
        EXPECT_LT(raw("solo_0 " + juce::String(lane)), 0.5f);
    }

    // From row 8's Mute down and across into the Solo column: no Solo flips.
    auto& eighth = *section().getRow(7).mute;
    // Starts on lane 7, clear of the rows already muted, and ends three rows down and 36 pixels to
    // the left. The centre comes from the first row's button and fits because the rows are laid
    // out alike.
    Mouse::drag(eighth, centre, rowDown(3, -36.0f), {}, 40);
    EXPECT_GT(raw("mute_0 7"), 0.5f);
    for (int lane = 0; lane < 14; ++lane)
        EXPECT_LT(raw("solo_0 " + juce::String(lane)), 0.5f) << "lane " << lane;

    // A plain click flips its own button once.
    m_editor.clickButton(*section().getRow(12).solo);
    EXPECT_GT(raw("solo_0 12"), 0.5f);
    UiTesting::saveScreenshot(section(), "phrase-fullscreen-muted");
}

TEST_F(PhraseSection, LeavingFullscreenSelectsTheLaneLastEditedThere)
{
    openFullscreen(true);
    // Row 6 is not the selected lane, so the selection checked after leaving can only come from
    // this click.
    auto& row = *section().getRow(6).display;
    Mouse::click(row, PhraseEditorRig::cellPoint(row, 2));
    EXPECT_TRUE(m_editor.handler().getStep(0, 6, 2).enabled);
    openFullscreen(false);
    EXPECT_EQ(section().getSelectedLane(), 6);
    EXPECT_EQ(static_cast<int>(state()[k_laneSelection]), 6);
    EXPECT_TRUE(section().getStepDisplay().isVisible());

    openFullscreen(true);
    // No step is edited this time, so the selection moves from 6 to 9 on account of the Mute click
    // alone.
    m_editor.clickButton(*section().getRow(9).mute);
    openFullscreen(false);
    EXPECT_EQ(section().getSelectedLane(), 9) << "a row control counts too";
}

TEST_F(PhraseSection, AWheelTurnOverStepsIsOneGesture)
{
    auto* steps = section().getPhraseTimingControls()[0];
    GestureCounter counter(m_editor.parameter("steps_0"));
    PhraseEditorRig::wheel(*steps, steps->getLocalBounds().getCentre().toFloat(), -0.25f);
    // A wheel turn has no press or release to mark its start and end, yet a host needs both around
    // the value to record it.
    EXPECT_EQ(counter.pattern, "(v)");
    EXPECT_LT(raw("steps_0"), 32.0f);
}

TEST_F(PhraseSection, AStateWithSelectionsOutOfRangeLoadsSafely)
{
    restoreWith(
        [](juce::ValueTree& tree)
        {
            tree.setProperty(k_phraseSelection, 7, nullptr);
            tree.setProperty(k_laneSelection, 20, nullptr);
            tree.setProperty(k_editKeySelection, 20, nullptr);
        });
    UiTesting::pump();
    // Out-of-range numbers go to the nearest valid index: 7 becomes 4, the last of five phrases,
    // and 20 becomes 13, the last of fourteen lanes.
    EXPECT_EQ(section().getSelectedPhrase(), 4);
    EXPECT_EQ(section().getSelectedLane(), 13);
    EXPECT_EQ(section().getPatternCombo().getShownText(), "E");
    EXPECT_EQ(section().getLaneCombo().getText(), "14");
    EXPECT_EQ(section().getStepDisplay().getLane(), 13);
    EXPECT_EQ(static_cast<int>(state()[k_phraseSelection]), 4) << "the processor brought them into range";

    // The second restore runs with the modulation tab open, so the curve display has to cope too.
    // Phrase 4 is selected at this point, which makes the fall back to 0 visible.
    m_editor.showTab(false);
    restoreWith([](juce::ValueTree& tree) { tree.setProperty(k_phraseSelection, "seven", nullptr); });
    UiTesting::pump();
    EXPECT_EQ(section().getSelectedPhrase(), 0) << "no number: phrase A";
    EXPECT_EQ(section().getCurveDisplay().getPhrase(), 0);
}

// ---- the MODULATION tab

TEST_F(PhraseSection, TheNoiseTargetEditsTheCrushCurve)
{
    m_editor.showTab(false);
    EXPECT_FALSE(section().getStepDisplay().isVisible());
    EXPECT_FALSE(section().getLaneCombo().isVisible());
    EXPECT_TRUE(section().getCurveDisplay().isVisible());
    EXPECT_FALSE(section().getFullscreenButton().isVisible());
    m_editor.clickButton(*section().getTargetButton(4));
    EXPECT_EQ(section().getCurveDisplay().getTarget(), Constants::LFO_CRUSH);
    auto& curve = section().getCurveDisplay();
    Mouse::doubleClick(curve, curve.getPlotArea().getCentre());
    // The double click adds one node to the two a curve starts with. Pitch still has two, so the
    // edit went to the chosen target only.
    EXPECT_EQ(m_editor.handler().getLfoNodeIndices(Constants::LFO_CRUSH, 0).size(), 3u);
    EXPECT_EQ(m_editor.handler().getLfoNodeIndices(Constants::LFO_PITCH, 0).size(), 2u);
    UiTesting::saveScreenshot(section(), "phrase-modulation-noise");
}

TEST_F(PhraseSection, EachPhraseRemembersItsTarget)
{
    m_editor.showTab(false);
    state().setProperty(k_phraseSelection, 3, nullptr);
    EXPECT_EQ(section().getModulationTarget(), 0) << "Pitch when none was chosen";
    m_editor.clickButton(*section().getTargetButton(3));
    // Phrase A is given target 6 in between; a single target shared by all phrases would then read
    // 6 on return to phrase D.
    state().setProperty(k_phraseSelection, 0, nullptr);
    m_editor.clickButton(*section().getTargetButton(6));
    state().setProperty(k_phraseSelection, 3, nullptr);
    EXPECT_EQ(section().getModulationTarget(), 3);
    EXPECT_EQ(section().getCurveDisplay().getTarget(), Constants::LFO_HICUT);
    EXPECT_EQ(section().getCurveDisplay().getPhrase(), 3);
    EXPECT_TRUE(section().getTargetButton(3)->isHighlighted());
}

TEST_F(PhraseSection, TheLinkShowsThePhrasesTimingUntilItIsSwitchedOff)
{
    set("steps_0", 12.0f);
    set("swing_0", 20.0f);
    set("swing_type_0", 3.0f);
    set("rate_0", 6.0f);
    m_editor.showTab(false);
    auto controls = section().getModulationTimingControls();
    EXPECT_EQ(idOf(controls[0]), "steps_0");
    for (auto* control : controls)
        EXPECT_FALSE(control->isEnabled());

    std::vector<std::unique_ptr<GestureCounter>> counters;
    for (const auto* id : {"steps_0 pitch", "swing_0 pitch", "swing_type_0 pitch", "rate_0 pitch"})
        counters.push_back(std::make_unique<GestureCounter>(m_editor.parameter(id)));
    auto* link = section().getLinkButton();
    m_editor.clickButton(*link);
    // The click refreshes the tab that holds the button. Comparing addresses shows it was not
    // rebuilt while its own click was being handled; the timing controls, by contrast, are fetched
    // again.
    EXPECT_EQ(section().getLinkButton(), link) << "the clicked button stays";
    controls = section().getModulationTimingControls();
    EXPECT_EQ(idOf(controls[0]), "steps_0 pitch");
    for (auto* control : controls)
        EXPECT_TRUE(control->isEnabled());
    EXPECT_FLOAT_EQ(raw("steps_0 pitch"), 12.0f);
    EXPECT_FLOAT_EQ(raw("swing_0 pitch"), 20.0f);
    EXPECT_FLOAT_EQ(raw("swing_type_0 pitch"), 3.0f);
    EXPECT_FLOAT_EQ(raw("rate_0 pitch"), 6.0f);
    for (const auto& counter : counters)
        EXPECT_EQ(counter->pattern, "(v)");
}

// Retrigger and lane-lock changes refresh the tab; under automation its controls stay, and one
// replaced mid-drag (the link moved) ends its gesture.
TEST_F(PhraseSection, RefreshesLeaveTheTargetTimingControlsAlone)
{
    m_editor.showTab(false);
    set("global_lock_0 pitch", 0.0f);
    UiTesting::pump();
    auto* steps = section().getModulationTimingControls()[0];
    ASSERT_EQ(idOf(steps), "steps_0 pitch");
    set("retrig_0", 3.0f);
    set("global_lock_0 5", 0.0f);
    // Comparing addresses is sound here because a control that was left alone is still alive.
    EXPECT_EQ(section().getModulationTimingControls()[0], steps);

    GestureCounter gesture(m_editor.parameter("steps_0 pitch"));
    const auto centre = steps->getLocalBounds().getCentre().toFloat();
    Mouse::move(*steps, centre);
    Mouse::down(*steps, centre);
    // A second press 30 pixels higher, with no release between, acts as a drag and leaves the
    // gesture open for the refreshes that follow.
    Mouse::down(*steps, centre + juce::Point<float>(0.0f, -30.0f));
    set("retrig_0", 1.0f);
    EXPECT_EQ(section().getModulationTimingControls()[0], steps) << "no change of what it is bound to";
    set("global_lock_0 pitch", 1.0f);
    // By what it is bound to: a control made anew may take the freed one's address.
    EXPECT_EQ(idOf(section().getModulationTimingControls()[0]), "steps_0") << "linked: the phrase's controls";
    // The release goes to the section because the pressed control has been replaced and its
    // pointer must no longer be used.
    Mouse::up(section(), {10.0f, 10.0f});
    EXPECT_EQ(gesture.begins, 1);
    EXPECT_EQ(gesture.ends, 1) << "the replaced control's gesture is closed";
}

TEST_F(PhraseSection, BinOnTheModulationTabResetsOnlyTheCurrentCurve)
{
    auto& handler = m_editor.handler();
    handler.setStepBool(0, 0, 0, 4, true);
    // Both curves go from two nodes to three, so a reset of Pitch alone reads as 2 against 3.
    handler.addLfoNode(Constants::LFO_PITCH, 0, 0.5f, 0.1f);
    handler.addLfoNode(Constants::LFO_VOL, 0, 0.5f, 0.1f);
    m_editor.showTab(false);
    m_editor.clickButton(*section().getBinButton());
    EXPECT_EQ(handler.getLfoNodeIndices(Constants::LFO_PITCH, 0).size(), 2u);
    EXPECT_EQ(handler.getLfoNodeIndices(Constants::LFO_VOL, 0).size(), 3u);
    EXPECT_TRUE(handler.getStep(0, 0, 4).enabled);
}

TEST_F(PhraseSection, WhilePlayingTheRowsCounterAndCurveFollowThePlayhead)
{
    // The processor keeps a pointer to this local, so it is taken off again before the test ends.
    TestPlayHead playHead;
    auto& processor = m_editor.processor();
    processor.setPlayHead(&playHead);
    // Lane 4 gets its own rate so that its shade parts from the others; with all lanes in step, a
    // row showing the wrong lane would go unnoticed.
    m_editor.parameters().setValue("global_lock_0 3", 0.0f, true);
    m_editor.parameters().setValue("rate_0 3", 10.0f, true);
    // A modulation lane shows its playhead while the phrase modulates its target.
    m_editor.parameters().setValue("pitch_modulation_0", 1.0f, true);
    openFullscreen(true);
    EXPECT_LE(EditPhraseSection::k_rowRepaintMs, 40);
    EXPECT_LE(LfoDisplayComponent::k_playheadIntervalMs, 40);
    auto* counter = section().getStepCounter();
    ASSERT_NE(counter, nullptr);
    EXPECT_LE(counter->getTimerInterval(), 40);
    for (int lane = 0; lane < 14; ++lane)
        EXPECT_EQ(section().getRow(lane).display->getShadedStep(), -1) << "stopped: no shade, step 1 neither";

    const int block = ProcessorTesting::k_block;
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), 0);
    juce::AudioBuffer<float> audio(2, block);
    for (int i = 0; i < 60; ++i)
    {
        // At 120 beats per minute two quarter notes pass each second, hence the factor 2: half a
        // second of rendered blocks moves the position by 1.
        playHead.ppq = i * block / ProcessorTesting::k_rate * 2.0;
        processor.processBlock(audio, midi);
        // The note-on must sound once; left in the buffer, it would be sent again with every
        // block.
        midi.clear();
    }
    const auto& pattern = processor.getSequencer().getPattern(0);
    ASSERT_TRUE(pattern.isPlaying());
    // The timers are called by hand, with no block rendered in between, so the displays read the
    // same position the expectations take from the pattern.
    section().timerCallback();
    counter->timerCallback();
    section().getCurveDisplay().timerCallback();
    for (int lane = 0; lane < 14; ++lane)
        EXPECT_EQ(section().getRow(lane).display->getShadedStep(),
                  static_cast<int>(std::floor(pattern.getLane(lane).getDisplayPosition())))
            << lane;
    EXPECT_NE(section().getRow(3).display->getShadedStep(), section().getRow(0).display->getShadedStep())
        << "lane 4 runs at its own rate";
    EXPECT_EQ(counter->getSelectedItemIndex(), static_cast<int>(pattern.getLane(0).getDisplayPosition()));
    EXPECT_TRUE(section().getCurveDisplay().isPlaying());
    // The curve's position is a proportion of 32 steps: a display position of 8 gives 0.25.
    EXPECT_NEAR(section().getCurveDisplay().getPlayheadPosition(),
                pattern.getLfo(Constants::LFO_PITCH).getDisplayPosition() / 32.0, 1e-9);
    UiTesting::saveScreenshot(section(), "phrase-fullscreen-playing");

    midi.addEvent(juce::MidiMessage::noteOff(1, 61), 0);
    for (int i = 0; i < 4; ++i)
    {
        processor.processBlock(audio, midi);
        midi.clear();
    }
    // Taken off before the assertion that follows, which may leave the test early and end the play
    // head's life.
    processor.setPlayHead(nullptr);
    ASSERT_FALSE(pattern.isPlaying());
    // The curve display learns of the stop at its next tick, so one is made here before asking it.
    section().getCurveDisplay().timerCallback();
    EXPECT_FALSE(section().getCurveDisplay().isPlaying());
    for (int lane = 0; lane < 14; ++lane)
        EXPECT_EQ(section().getRow(lane).display->getShadedStep(), -1);
}
