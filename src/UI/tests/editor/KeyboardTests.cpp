// SPDX-License-Identifier: GPL-3.0-or-later
// The on-screen keyboard on a real processor: clicks play through the keyboard state as MIDI
// does and choose what the edit page edits, host notes and running phrases light the keys, the
// keys show what each slot holds, and the menus copy a slot or a phrase as host gestures.

#include "AllocationCounter.h"
#include "KeyboardTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using namespace KeyboardTesting;
using UiTesting::Mouse;

// Properties of the processor's state tree, both counting from zero: white key 3 writes 3 to the
// slot property, and black key 6, the second phrase key, writes 1 to the phrase property. Tests
// read them to see what a click chose and write them to choose without a click.
const juce::Identifier k_editedSlot{"edit_ui_note_selected_val"};
const juce::Identifier k_editedPhrase{"phrase_ui_note_selected_val"};

// What the keyboard state hears, in order, on the thread that tells it.
class NoteLog : public juce::MidiKeyboardState::Listener
{
public:
    // One call from the state: on tells a note-on from a note-off, and channel counts from 1 as
    // JUCE's MIDI channels do.
    struct Note
    {
        bool on;
        int channel;
        int note;
        float velocity;
    };

    // Registers for as long as the log lives and keeps a bare reference, so the state must outlive
    // it. Tests declare the rig before the log, and locals are destroyed in reverse order, which
    // takes the listener off while the state still exists.
    explicit NoteLog(juce::MidiKeyboardState& state) : m_state(state) { m_state.addListener(this); }
    ~NoteLog() override { m_state.removeListener(this); }

    void handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        notes.push_back({true, channel, note, velocity});
    }
    void handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        notes.push_back({false, channel, note, velocity});
    }

    // Grows on whichever thread changes the state, with no lock of its own. The tests click and
    // render in turn and read it between those calls.
    std::vector<Note> notes;

private:
    juce::MidiKeyboardState& m_state;
};

float peakOf(const juce::AudioBuffer<float>& buffer)
{
    // Reads channel 0 alone, so the buffer needs at least one channel. The result is the largest
    // absolute sample value, 0 for silence.
    return buffer.getMagnitude(0, 0, buffer.getNumSamples());
}

// Whatever has the keyboard focus, it is none of the keyboard's.
bool keyboardHasNoFocus(KeyboardBench& bench)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // No focused component passes too. The section is compared separately because isParentOf
    // covers children at any depth but not the component itself.
    return focused == nullptr || !(focused == &bench.section() || bench.section().isParentOf(focused));
}

// White keys count from zero at note 48 and skip the black ones: 48, 50, 52, 53, so key 3 is note
// 53. The press and the release are sent separately, to leave room for rendering and looking at
// the key while it is held.
TEST(Keyboard, AClickPlaysTheSlotThroughTheKeyboardStateAndSelectsIt)
{
    ProcessorRig rig;
    KeyboardBench bench(rig.processor());
    auto& keyboard = bench.keyboard();
    bench.section().setKeyIndicatorsVisible(true);
    NoteLog log(rig.processor().getKeyboardState());
    bench.screenshot("keyboard-rest");

    auto& key = keyboard.getWhiteKey(3);
    const auto at = KeyboardBench::shapeCentre(key);
    Mouse::move(key, at);
    Mouse::down(key, at);
    // Checked with no block rendered and no message loop run in between, so the note-on has to
    // leave from inside the mouse handler.
    ASSERT_EQ(log.notes.size(), 1u);
    EXPECT_TRUE(log.notes[0].on);
    EXPECT_EQ(log.notes[0].channel, 1);
    EXPECT_EQ(log.notes[0].note, 53);
    EXPECT_FLOAT_EQ(log.notes[0].velocity, 1.0f);
    EXPECT_EQ(static_cast<int>(rig.processor().getState()[k_editedSlot]), 3);
    EXPECT_EQ(keyboard.getSlotIndicator().getSelectedPosition(), 3);
    EXPECT_TRUE(keyboardHasNoFocus(bench)) << "the host's transport keys stay with the host";

    // The next block plays it, as a MIDI note would.
    const auto played = rig.render(2 * ProcessorTesting::k_block, ProcessorTesting::k_block);
    // The buffer spans two blocks, which gives the sample time to rise above the threshold even if
    // the first block holds little of it.
    EXPECT_GT(peakOf(played), 0.01f) << "above -40 dBFS";
    // The sampler's own progress moves with rendering. The key's is read after the tick, because
    // the timer callback is what brings the component up to date.
    EXPECT_GT(rig.processor().getSampler().getSlotProgress(3), 0.0f);
    bench.tick();
    EXPECT_TRUE(key.isKeyDown());
    EXPECT_GT(key.getProgress(), 0.0f);
    bench.screenshot("keyboard-key-down");
    for (int turn = 0; turn < 40; ++turn)
    {
        rig.render(2 * ProcessorTesting::k_block, ProcessorTesting::k_block);
        bench.tick();
    }
    bench.screenshot("keyboard-progress");

    Mouse::up(key, at);
    // Still two entries after all the blocks rendered in between: playing the held note must not
    // report it to listeners a second time.
    ASSERT_EQ(log.notes.size(), 2u);
    EXPECT_FALSE(log.notes[1].on);
    EXPECT_EQ(log.notes[1].note, 53);
    EXPECT_FALSE(rig.processor().getKeyboardState().isNoteOn(1, 53));
    bench.tick();
    EXPECT_FALSE(key.isKeyDown());
}

TEST(Keyboard, ARightClickPlaysOnlyAModifierKey)
{
    ProcessorRig rig;
    KeyboardBench bench(rig.processor());
    auto& keyboard = bench.keyboard();
    NoteLog log(rig.processor().getKeyboardState());

    bench.click(keyboard.getWhiteKey(5), true);
    EXPECT_TRUE(log.notes.empty()) << "a slot's right click opens its menu";
    EXPECT_NE(bench.openMenu(), nullptr);
    // The menu has to be gone before the next click, or that click would meet an open menu instead
    // of a plain keyboard. The flush lets the dismissal finish.
    juce::PopupMenu::dismissAllActiveMenus();
    flush();

    bench.click(keyboard.getBlackKey(6), true);
    EXPECT_TRUE(log.notes.empty()) << "a phrase key's right click opens its menu";
    juce::PopupMenu::dismissAllActiveMenus();
    flush();

    bench.click(keyboard.getBlackKey(0), true);
    // Both earlier right clicks left the log empty, so entries 0 and 1 are this click's press and
    // release. Black key 0 is note 49, the first black key above 48.
    ASSERT_EQ(log.notes.size(), 2u);
    EXPECT_EQ(log.notes[0].note, 49);
    EXPECT_TRUE(log.notes[0].on);
    EXPECT_FALSE(log.notes[1].on);
    EXPECT_EQ(keyboard.getPhraseIndicator().getSelectedPosition(), -1) << "a modifier key shows no dot";
    EXPECT_TRUE(keyboardHasNoFocus(bench));
}

// A host note held on the slot: a right click there opens the menu and leaves the note alone.
TEST(Keyboard, ARightClickLeavesAHeldHostNoteSounding)
{
    ProcessorRig rig;
    KeyboardBench bench(rig.processor());
    // Note 57 is white key 5 (48, 50, 52, 53, 55, 57). The block must be rendered before the
    // click, since processing it is what puts the host's note into the keyboard state. A click
    // that sent a note-off of its own would clear it there and fail the last check.
    rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block, {{0, juce::MidiMessage::noteOn(1, 57, 1.0f)}});
    bench.click(bench.keyboard().getWhiteKey(5), true);
    juce::PopupMenu::dismissAllActiveMenus();
    flush();
    EXPECT_TRUE(rig.processor().getKeyboardState().isNoteOn(1, 57));
}

TEST(Keyboard, AHeldPhraseKeyLightsWhileThePhraseRuns)
{
    ProcessorRig rig;
    KeyboardBench bench(rig.processor());
    auto& keyboard = bench.keyboard();
    bench.section().setKeyIndicatorsVisible(true);
    auto& phraseB = keyboard.getBlackKey(6);
    ASSERT_EQ(phraseB.getNote(), 63);

    const auto at = KeyboardBench::shapeCentre(phraseB);
    Mouse::move(phraseB, at);
    Mouse::down(phraseB, at);
    EXPECT_EQ(static_cast<int>(rig.processor().getState()[k_editedPhrase]), 1);
    // The dot's position is counted in white keys, not phrases: note 63 lies just right of note
    // 62, which is white key 8. The phrase index for the same key is 1.
    EXPECT_EQ(keyboard.getPhraseIndicator().getSelectedPosition(), 8);
    // The press only changes the keyboard state. The sequencer starts the phrase when a block is
    // processed, so its active index is read after the render.
    rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block);
    ASSERT_EQ(rig.processor().getSequencer().getActivePatternIndex(), 1);
    // The processor's poll delivers the start on the message thread.
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return phraseB.isPhrasePlaying(); }));
    bench.tick();
    bench.screenshot("keyboard-phrase-playing");

    Mouse::up(phraseB, at);
    // The release likewise needs a block before the sequencer stops and its active index returns
    // to -1. The key's light goes out later still, once the message loop has run, hence the wait.
    rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block);
    EXPECT_EQ(rig.processor().getSequencer().getActivePatternIndex(), -1);
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return !phraseB.isPhrasePlaying(); }));
}

TEST(Keyboard, HostNotesOnChannelOneLightTheirSlot)
{
    ProcessorRig rig;
    KeyboardBench bench(rig.processor());
    auto& slot7 = bench.keyboard().getWhiteKey(7);
    // Puts one message at the start of a block, then ticks, so that the keys reflect the block
    // when the checks run.
    const auto block = [&](const juce::MidiMessage& message)
    {
        rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block, {{0, message}});
        bench.tick();
    };

    block(juce::MidiMessage::noteOn(1, 60, 1.0f));
    EXPECT_TRUE(slot7.isKeyDown());
    block(juce::MidiMessage::noteOff(1, 60));
    EXPECT_FALSE(slot7.isKeyDown());
    // Sent after the channel 1 note has ended, so a lit key here could come only from channel 2.
    // Note 60 is white key 7 and note 63 is black key 6.
    block(juce::MidiMessage::noteOn(2, 60, 1.0f));
    EXPECT_FALSE(slot7.isKeyDown()) << "channel 2 is not the keyboard's";
    block(juce::MidiMessage::noteOn(1, 63, 1.0f));
    EXPECT_TRUE(bench.keyboard().getBlackKey(6).isKeyDown());
}

TEST(Keyboard, SlotsTheBankLacksShowEmptyFromTheFirstPaint)
{
    // Ten samples leave ids 1 to 10 in place and move the other four to 101 to 104. A slot looks
    // for the id one above its index, so keys 0 to 9 find a sample and keys 10 to 13 find none.
    ProcessorRig rig(factoryKit(10));
    // Built without a bench, and neither ticked nor flushed before the checks, so the empty keys
    // must already be known when the constructor returns.
    KeyboardSection section(rig.processor());
    for (int k = 0; k < 14; ++k)
    {
        auto& key = section.getKeyboard().getWhiteKey(k);
        EXPECT_EQ(key.hasSample(), k < 10) << "slot " << k + 1;
        EXPECT_EQ(key.getTooltip(),
                  k < 10 ? CustomKeyboardComponent::slotTooltip(k + 1) : CustomKeyboardComponent::emptySlotTooltip())
            << "slot " << k + 1;
    }
    EXPECT_EQ(CustomKeyboardComponent::emptySlotTooltip(),
              "White Keys : No sample\n\nDrag a sample from the bank browser onto this key.");
    // A bank has 14 slots, so number 17 is 17 - 14 = 3 in bank 2. The argument counts from 1,
    // unlike the key index.
    EXPECT_EQ(CustomKeyboardComponent::slotTooltip(17),
              "White Keys : Bank 2 Sample 3\n\nPress the key on your MIDI keyboard or click the key to trigger a "
              "sample.");
    KeyboardBench bench(rig.processor());
    bench.screenshot("keyboard-ten-samples");
}

TEST(Keyboard, TheEditPageShowsTheDotsAndPendingSamplesDimTheKeys)
{
    ProcessorRig rig;
    KeyboardBench bench(rig.processor());
    auto& keyboard = bench.keyboard();
    rig.processor().getState().setProperty(k_editedSlot, 9, nullptr);
    rig.processor().getState().setProperty(k_editedPhrase, 3, nullptr);
    bench.section().setEditPageOpen(true);
    bench.section().setKeyIndicatorsVisible(true);
    EXPECT_TRUE(keyboard.getWhiteKey(0).isEditPageOpen());
    EXPECT_TRUE(keyboard.getSlotIndicator().isVisible());
    EXPECT_EQ(keyboard.getSlotIndicator().getSelectedPosition(), 9);
    // Phrase 3 is black key 8, note 68, which lies just right of note 67, white key 11. That is
    // why the position is 11.
    EXPECT_EQ(keyboard.getPhraseIndicator().getSelectedPosition(), 11);
    // The slot dot sits under its key, the phrase dot over its key.
    const auto slotDot =
        keyboard.getLocalArea(&keyboard.getSlotIndicator(), keyboard.getSlotIndicator().getDotBounds().toNearestInt());
    // Both areas are rounded to whole pixels, so the centres may differ by up to 2.
    EXPECT_NEAR(slotDot.getCentreX(), keyboard.getWhiteKey(9).getBounds().getCentreX(), 2);
    const auto phraseDot = keyboard.getLocalArea(&keyboard.getPhraseIndicator(),
                                                 keyboard.getPhraseIndicator().getDotBounds().toNearestInt());
    EXPECT_NEAR(phraseDot.getCentreX(), keyboard.getBlackKey(8).getBounds().getCentreX(), 2);
    bench.screenshot("keyboard-edit-page");

    // Key index 2 is given another sample of the same bank. The assignment stays pending until the
    // keys are ready, and the tick that follows makes the keyboard read the pending count and dim.
    rig.processor().assignSample(rig.processor().getNoteForKeyIndex(2), rig.processor().getDefaultBankId(), 9, {});
    ASSERT_GT(rig.processor().getPendingAssignments(), 0);
    bench.tick();
    EXPECT_NEAR(keyboard.getAlpha(), 0.5f, 0.01f);
    bench.screenshot("keyboard-dimmed");
    rig.processor().waitUntilKeysReady();
    // Waiting alone does not restore the opacity: the keyboard looks at the pending count again in
    // its timer callback.
    bench.tick();
    EXPECT_FLOAT_EQ(keyboard.getAlpha(), 1.0f);
}

// Paste writes every setting of the copied slot as one gesture per write, the trim last.
TEST(Keyboard, PasteSampleCopiesTheSlotAsOneGesturePerWrite)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto& manager = processor.getParameterManager();
    KeyboardBench bench(processor);
    auto& keyboard = bench.keyboard();

    // Nothing copied yet: nothing pasted.
    bench.click(keyboard.getWhiteKey(5), true);
    ASSERT_TRUE(bench.chooseMenuItem(2));
    processor.waitUntilKeysReady();
    // Key 5 starts on sample 6, since ids count from 1. Still finding 6 there shows that the paste
    // changed nothing.
    EXPECT_EQ(processor.getBankStateHandler().getSampleForKey(5).sampleId, 6);

    auto& source = processor.getSampleParamSet(2);
    rig.set(source.getParam(SampleParamSet::Volume).id, -6.0f);
    rig.set(source.getParam(SampleParamSet::Pitch).id, 5.0f);
    rig.set(source.getParam(SampleParamSet::SampleEnd).id, 0.5f);
    rig.set(source.getParam(SampleParamSet::SampleStart).id, 0.25f);
    bench.click(keyboard.getWhiteKey(2), true);
    ASSERT_TRUE(bench.chooseMenuItem(1));

    auto& target = processor.getSampleParamSet(5);
    // Attached after the empty paste and before the real one, so the counts belong to the real
    // paste alone. Holding the counters by pointer keeps their addresses fixed while the vector
    // grows.
    std::vector<std::unique_ptr<UiTesting::GestureCounter>> counters;
    for (int i = 0; i < SampleParamSet::NumParameters; ++i)
        counters.push_back(std::make_unique<UiTesting::GestureCounter>(
            *manager.getParameter(target.getParam(static_cast<SampleParamSet::Parameter>(i)).id)));
    bench.click(keyboard.getWhiteKey(5), true);
    ASSERT_TRUE(bench.chooseMenuItem(2));
    // The pasted sample assignment is finished in the background, so the slots are compared only
    // once the keys are ready.
    processor.waitUntilKeysReady();
    flush();

    EXPECT_EQ(processor.getBankStateHandler().getSampleForKey(5), processor.getBankStateHandler().getSampleForKey(2));
    for (int i = 0; i < SampleParamSet::NumParameters; ++i)
    {
        const auto index = static_cast<SampleParamSet::Parameter>(i);
        EXPECT_FLOAT_EQ(manager.getRawValue(target.getParam(index).id), manager.getRawValue(source.getParam(index).id))
            << target.getParam(index).id;
        EXPECT_EQ(counters[static_cast<std::size_t>(i)]->begins, 1) << target.getParam(index).id;
        EXPECT_EQ(counters[static_cast<std::size_t>(i)]->ends, 1) << target.getParam(index).id;
    }
    // These are the four settings the test gave the source. The pattern reads begin, value, end,
    // so a value written outside its gesture, or two values in one, would fail even though the
    // counts above match.
    for (const auto index :
         {SampleParamSet::Volume, SampleParamSet::Pitch, SampleParamSet::SampleStart, SampleParamSet::SampleEnd})
        EXPECT_EQ(counters[static_cast<std::size_t>(index)]->pattern, "(v)") << target.getParam(index).id;
}

TEST(Keyboard, PastePatternCopiesThePhraseAsOneGesturePerWrite)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto& manager = processor.getParameterManager();
    KeyboardBench bench(processor);
    auto& keyboard = bench.keyboard();
    // Phrase keys start at black key 5, so parameter set 0 belongs to black key 5 and set 2 to
    // black key 7.
    const auto source = processor.getParamSet(0).getAllParams();
    const auto target = processor.getParamSet(2).getAllParams();
    rig.set(source[0]->id, 12.0f);
    rig.set(source[1]->id, 3.0f);

    std::vector<std::unique_ptr<UiTesting::GestureCounter>> counters;
    for (auto* param : target)
        counters.push_back(std::make_unique<UiTesting::GestureCounter>(*manager.getParameter(param->id)));

    bench.click(keyboard.getBlackKey(7), true);
    ASSERT_TRUE(bench.chooseMenuItem(2));
    for (const auto& counter : counters)
        EXPECT_EQ(counter->begins, 0) << "nothing copied, nothing pasted";

    bench.click(keyboard.getBlackKey(5), true);
    ASSERT_TRUE(bench.chooseMenuItem(1));
    bench.click(keyboard.getBlackKey(7), true);
    ASSERT_TRUE(bench.chooseMenuItem(2));
    // Stops the test before the loop, which uses one index for both lists and the counters.
    ASSERT_EQ(target.size(), source.size());
    for (int i = 0; i < target.size(); ++i)
    {
        EXPECT_FLOAT_EQ(manager.getRawValue(target[i]->id), manager.getRawValue(source[i]->id)) << target[i]->id;
        EXPECT_EQ(counters[static_cast<std::size_t>(i)]->begins, 1) << target[i]->id;
        EXPECT_EQ(counters[static_cast<std::size_t>(i)]->ends, 1) << target[i]->id;
    }
    EXPECT_EQ(counters[0]->pattern, "(v)");
    EXPECT_EQ(counters[1]->pattern, "(v)");
}

// Host notes, clicks, a phrase's start and its end: the blocks allocate nothing for the editor.
TEST(Keyboard, TheAudioThreadAllocatesNothingForTheKeyboard)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    KeyboardBench bench(processor);
    auto& keyboard = bench.keyboard();
    juce::AudioBuffer<float> buffer(2, ProcessorTesting::k_block);
    juce::MidiBuffer midi;
    // Space is reserved up front and clear() keeps it, so a block that adds events to the buffer
    // need not make it grow.
    midi.ensureSize(4096);
    std::size_t allocations = 0;
    const auto block = [&](std::vector<juce::MidiMessage> events = {})
    {
        midi.clear();
        for (const auto& message : events)
            midi.addEvent(message, 10);
        // Only processBlock lies between start and stop. Building the events, filling the buffer
        // and ticking the keyboard may allocate freely.
        AllocationCounter::start();
        processor.processBlock(buffer, midi);
        allocations += AllocationCounter::stop();
        bench.tick();
    };
    // These blocks carry no events, but they go through the same lambda and count towards the
    // total too.
    for (int warm = 0; warm < 8; ++warm)
        block();

    block({juce::MidiMessage::noteOn(1, 48, 1.0f)});
    block({juce::MidiMessage::noteOff(1, 48)});
    auto& slot = keyboard.getWhiteKey(4);
    Mouse::move(slot, KeyboardBench::shapeCentre(slot));
    Mouse::down(slot, KeyboardBench::shapeCentre(slot));
    block();
    Mouse::up(slot, KeyboardBench::shapeCentre(slot));
    block();
    auto& phrase = keyboard.getBlackKey(5);
    Mouse::move(phrase, KeyboardBench::shapeCentre(phrase));
    Mouse::down(phrase, KeyboardBench::shapeCentre(phrase));
    block();
    // Proves that the phrase really started, as does the matching check for its end below. Without
    // them, a phrase that never ran would let the zero count pass.
    ASSERT_EQ(processor.getSequencer().getActivePatternIndex(), 0);
    for (int i = 0; i < 4; ++i)
        block();
    Mouse::up(phrase, KeyboardBench::shapeCentre(phrase));
    block();
    ASSERT_EQ(processor.getSequencer().getActivePatternIndex(), -1);
    // Called outside the measured stretch, so whatever delivering to the editor allocates is not
    // added to the total.
    processor.getSequencer().deliverEditorNotifications();
    EXPECT_EQ(allocations, 0u);
}
} // namespace
