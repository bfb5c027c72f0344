// SPDX-License-Identifier: GPL-3.0-or-later
// What reaches the phrase editor from other threads: a host's restore, the audio thread's replay
// of parameter changes. Nothing there touches a component or allocates; the message loop then
// re-reads once. And the section may go with a refresh pending or a menu open.

#include "PhraseEditorRig.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace PhraseEditorTesting;
using UiTesting::Mouse;

namespace
{
// Runs the phrase editor's callbacks and the processor on short-lived threads, each joined before
// anything is checked, so the tests see what the worker left behind before the message loop turns.
// The thread tests clear earlier work with a pump, act from the other thread, look for a pending
// refresh, then pump again and count or survive what follows. The menu tests build their own rig,
// open a popup with a click, take away the section or its rows, choose an item, and read the
// result from the handler, which outlives both.
class PhraseThreads : public ::testing::Test
{
protected:
    EditPhraseSection& section() { return m_editor.section(); }

    PhraseEditorRig m_editor;
};

// Every display of the section, as it stands.
std::vector<SequencerDisplayComponent*> stepDisplays(EditPhraseSection& section)
{
    std::vector<SequencerDisplayComponent*> displays{&section.getStepDisplay()};
    // A lane whose row has no display is skipped, so the list is complete only once fullscreen has
    // built the rows: the main display and fourteen rows make fifteen. The pointers are raw and go
    // stale when the rows are rebuilt.
    for (int lane = 0; lane < EditPhraseSection::k_numLanes; ++lane)
        if (auto* row = section.getRow(lane).display.get())
            displays.push_back(row);
    return displays;
}
} // namespace

TEST_F(PhraseThreads, ParameterChangesFromAnotherThreadAllocateNothing)
{
    m_editor.clickButton(section().getFullscreenButton());
    ASSERT_TRUE(section().isFullscreen());
    // The callbacks are called directly, not through the parameter manager, so the count covers
    // the editor's own work alone. Fullscreen must be open first, or the row displays would be
    // missing from the list.
    std::vector<ParameterManager::Listener*> listeners{&section(), &m_editor.curveDisplay()};
    for (auto* display : stepDisplays(section()))
        listeners.push_back(display);
    // Built once out here, because making a juce::String from a literal allocates and would be
    // counted against the listeners.
    const juce::String id("global_lock_0 3");
    // One burst first, so that the message queue has grown to what it needs.
    std::thread warm(
        [&]
        {
            for (auto* listener : listeners)
                listener->parameterChanged(id, 1.0f);
        });
    warm.join();
    UiTesting::pump();

    // Starts at 1, so the check for 0 cannot pass unless the thread really stored its count.
    std::size_t allocations = 1;
    std::thread audio(
        [&]
        {
            // Counting starts and stops inside the thread, which keeps the cost of launching it
            // out of the result.
            AllocationCounter::start();
            for (int i = 0; i < 50; ++i)
                for (auto* listener : listeners)
                    listener->parameterChanged(id, static_cast<float>(i % 2));
            allocations = AllocationCounter::stop();
        });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(section().isRefreshPending());
    // Read after the burst but before the pump, so exactly one more refresh means the whole burst
    // was merged into one.
    const int before = section().getNumRefreshes();
    UiTesting::pump();
    EXPECT_EQ(section().getNumRefreshes(), before + 1) << "a hundred changes, one refresh";
}

// The parameter manager replays changes to its listeners on the audio thread at the next block.
TEST_F(PhraseThreads, TheAudioThreadsReplayAllocatesNothing)
{
    auto& processor = m_editor.processor();
    juce::AudioBuffer<float> audio(2, ProcessorTesting::k_block);
    juce::MidiBuffer midi;
    // Reserves room ahead, so that a few events added during the counted block would not make the
    // buffer grow.
    midi.ensureSize(256);
    std::size_t allocations = 1;
    // Renders exactly one block on a new thread and, when asked, counts the allocations of
    // processBlock alone. The join before returning keeps the captured references valid for the
    // thread's whole life.
    const auto renderCounted = [&](bool count)
    {
        std::thread audioThread(
            [&]
            {
                if (count)
                    AllocationCounter::start();
                processor.processBlock(audio, midi);
                if (count)
                    allocations = AllocationCounter::stop();
            });
        audioThread.join();
    };
    m_editor.clickButton(section().getFullscreenButton());
    ASSERT_TRUE(section().isFullscreen()) << "fifteen step displays listen";
    // An uncounted first round: one change is replayed by one block, and the pump then uses up the
    // refresh it caused. The pending refresh checked later therefore comes from the counted block.
    m_editor.parameters().setValue("global_lock_0 2", 0.0f, true);
    renderCounted(false);
    UiTesting::pump();
    m_editor.parameters().setValue("global_lock_0 2", 1.0f, true);
    m_editor.parameters().setValue("retrig_1", 4.0f, true);
    m_editor.parameters().setValue("steps_0", 7.0f, true);
    renderCounted(true);
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(section().isRefreshPending()) << "the block told the editor";
    UiTesting::pump();
    EXPECT_EQ(section().getStepDisplay().getNumSteps(), 7);
}

TEST_F(PhraseThreads, ARestoreOnAnotherThreadWaitsForTheMessageLoopThenRefreshesOnce)
{
    m_editor.clickButton(section().getFullscreenButton());
    ASSERT_TRUE(section().isFullscreen());
    UiTesting::pump();
    juce::MemoryBlock saved;
    {
        auto& handler = m_editor.handler();
        // The saved state gets twelve steps, an extra pitch node and the name "Clap". Each is then
        // undone in the live state, since a restore of identical values would pass even if nothing
        // were re-read.
        handler.setStepBool(0, 5, 0, 9, true);
        handler.addLfoNode(Constants::LFO_PITCH, 0, 0.3f, 0.3f);
        handler.setLaneName(0, 2, "Clap");
        m_editor.parameters().setValue("steps_0", 12.0f, true);
        m_editor.processor().getStateInformation(saved);
        handler.resetPhrase(0);
        handler.setLaneName(0, 2, "3");
        m_editor.parameters().setValue("steps_0", 32.0f, true);
    }
    // Lets the refreshes caused by these edits run now; left waiting, they would blur the counts
    // taken below.
    UiTesting::pump();
    const auto displays = stepDisplays(section());
    ASSERT_EQ(displays.size(), 15u);
    auto& curve = m_editor.curveDisplay();
    // Painted, so that every display is laid out and a refresh shows.
    UiTesting::saveScreenshot(section(), "phrase-before-restore");
    std::vector<int> before;
    for (auto* display : displays)
    {
        (void)display->getStepCells();
        before.push_back(display->getNumRefreshes());
    }
    const int curveBefore = curve.getNumRefreshes();
    const int sectionBefore = section().getNumRefreshes();
    const auto cellsBefore = section().getRow(5).display->getStepCells().size();

    // The test thread sits in join without turning the loop, so a restore that waited for the
    // message loop would hang here.
    std::thread host([&]
                     { m_editor.processor().setStateInformation(saved.getData(), static_cast<int>(saved.getSize())); });
    host.join();
    for (std::size_t i = 0; i < displays.size(); ++i)
        EXPECT_EQ(displays[i]->getNumRefreshes(), before[i])
            << "nothing touched before the message loop, display " << i;
    EXPECT_EQ(curve.getNumRefreshes(), curveBefore);
    EXPECT_EQ(section().getNumRefreshes(), sectionBefore);
    EXPECT_TRUE(section().isRefreshPending());
    // The cells are still the old ones: the display has not re-read the phrase early, even without
    // counting a refresh.
    EXPECT_EQ(section().getRow(5).display->getStepCells().size(), cellsBefore);

    UiTesting::pump();
    // Exactly one more: none would mean a display missed the restore, and two or more that
    // restored values refreshed it separately.
    for (std::size_t i = 0; i < displays.size(); ++i)
        EXPECT_EQ(displays[i]->getNumRefreshes(), before[i] + 1) << "once each, display " << i;
    EXPECT_EQ(curve.getNumRefreshes(), curveBefore + 1);
    EXPECT_EQ(section().getNumRefreshes(), sectionBefore + 1);
    EXPECT_EQ(section().getRow(5).display->getStepCells().size(), 12u);
    EXPECT_EQ(curve.getNodes().size(), 3u);
    EXPECT_EQ(section().getRow(2).laneButton->getName(), "Clap");
}

TEST_F(PhraseThreads, TheSectionGoesWithARefreshPending)
{
    std::thread other([&] { section().parameterChanged("steps_0", 3.0f); });
    other.join();
    std::thread restore(
        [&]
        {
            // Steps and whole-state reloads arrive by callbacks other than parameterChanged, so
            // all three are left waiting together when the section closes.
            section().stepChanged(0, 0, 0, Step{});
            section().stateReloaded();
        });
    restore.join();
    // Without a pending refresh, closing the section would prove nothing.
    ASSERT_TRUE(section().isRefreshPending());
    // The pump after this delivers whatever is still queued. A callback that reached the deleted
    // section would show as a crash there, so there is no value to compare.
    m_editor.closeSection();
    UiTesting::pump();
    SUCCEED();
}

// A menu's choice holds the step, phrase or curve it was opened on: it lands there though the
// display was rebuilt or the whole section went in the meantime.
TEST(PhraseMenus, AChoiceLandsWhereTheMenuWasOpenedWhateverWentMeanwhile)
{
    struct Opener
    {
        const char* name;
        std::function<void(PhraseEditorRig&)> open;
        int item;
        // Runs after the section has been closed, so it may only ask the handler and not a
        // component.
        std::function<void(PhraseEditorRig&)> check;
    };
    const Opener openers[] = {
        {"the perform menu, the section gone",
         [](auto& e)
         {
             e.handler().setStepBool(0, 0, 0, 4, true);
             // In this mode a click on a step opens the perform menu; in mode 0 it draws the step.
             e.section().setEditMode(7);
             auto& d = e.stepDisplay();
             Mouse::click(d, PhraseEditorRig::cellPoint(d, 4));
         },
         3, [](auto& e) { EXPECT_EQ(e.handler().getStep(0, 0, 4).performMode, 3); }},
        {"the pattern menu, the section gone",
         [](auto& e)
         {
             // Switched on first, so that finding it off afterwards shows the choice took effect.
             e.handler().setStepBool(0, 1, 0, 4, true);
             auto& c = e.section().getPatternCombo();
             Mouse::click(c, c.getLocalBounds().getCentre().toFloat(), {}, true);
         },
         0, [](auto& e) { EXPECT_FALSE(e.handler().getStep(0, 1, 4).enabled); }},
        {"the curve menu, the section gone",
         [](auto& e)
         {
             e.handler().addLfoNode(Constants::LFO_PITCH, 0, 0.5f, 0.9f);
             e.showTab(false);
             auto& c = e.curveDisplay();
             Mouse::click(c, c.getPlotArea().getCentre(), {}, true);
         },
         2, [](auto& e) { EXPECT_EQ(e.handler().getLfoNodeIndices(Constants::LFO_PITCH, 0).size(), 2u); }},
    };
    for (const auto& opener : openers)
    {
        SCOPED_TRACE(opener.name);
        // A new rig for each menu, since the previous pass closed its section.
        PhraseEditorRig editor;
        opener.open(editor);
        // The menu appears only after the loop has turned, so the test waits for it before closing
        // the section; otherwise there would be nothing left to choose from.
        ASSERT_TRUE(UiTesting::pumpUntil([&] { return editor.findOpenMenu() != nullptr; }));
        editor.closeSection();
        ASSERT_TRUE(editor.chooseMenuItem(opener.item));
        opener.check(editor);
    }
}

TEST(PhraseMenus, APerformChoiceSurvivesTheRowsBeingRebuilt)
{
    PhraseEditorRig editor;
    editor.clickButton(editor.section().getFullscreenButton());
    editor.section().setEditMode(7);
    // A SafePointer becomes null when its component is deleted, which is how the test knows the
    // old row really went.
    juce::Component::SafePointer<SequencerDisplayComponent> row(editor.section().getRow(3).display.get());
    Mouse::click(*row, PhraseEditorRig::cellPoint(*row, 6));
    ASSERT_TRUE(UiTesting::pumpUntil([&] { return editor.findOpenMenu() != nullptr; }));
    // A key played with the edit lock on moves the lane: the rows are built again.
    editor.processor().getState().setProperty("edit_ui_note_selected_val", 9, nullptr);
    // No pump comes between the property change and this check, so the rows must be rebuilt within
    // the change itself.
    ASSERT_EQ(row.getComponent(), nullptr);
    ASSERT_TRUE(editor.chooseMenuItem(5));
    EXPECT_EQ(editor.handler().getStep(0, 3, 6).performMode, 5) << "8 Roll on row 4's step 7";
    // The choice must stay with lane 3, where the menu was opened, and not follow the newly
    // selected lane 9.
    EXPECT_EQ(editor.handler().getStep(0, 9, 6).performMode, 0);
}
