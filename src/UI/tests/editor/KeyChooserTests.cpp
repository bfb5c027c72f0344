// SPDX-License-Identifier: GPL-3.0-or-later
// The key chooser on a real processor: its rows, tabs and octave buttons, what it sends and
// writes, and how it follows a key and shift that a host restore or a preset load brings.

#include "KeyboardTesting.h"

#include "Core/Constants.h"
#include "Plugin/Processor/PresetManager.h"
#include "UI/Components/Editor/KeyChooser.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace KeyboardTesting;
using UiTesting::Mouse;
using Velmo::Core::Key;
using Velmo::UI::Components::KeyChoiceComboBox;
using Velmo::UI::Components::KeyChoicePopupMenu;

// Made on use: the scale tables are the core's statics.
Key aMinor()
{
    return {Velmo::Core::NoteName::A, Velmo::Core::MinorScale};
}
Key cMajor()
{
    return {Velmo::Core::NoteName::C, Velmo::Core::MajorScale};
}

// How often each property of the state changed.
class PropertyCounter : public juce::ValueTree::Listener
{
public:
    // JUCE ties a listener to the particular ValueTree object it was added to, not to the data
    // that object shares. So the counter keeps a reference and removes itself from that same
    // object. The tree passed in must outlive the counter.
    explicit PropertyCounter(juce::ValueTree& tree) : m_tree(tree) { m_tree.addListener(this); }
    ~PropertyCounter() override { m_tree.removeListener(this); }
    // A property seen for the first time starts at zero in the map. JUCE doesn't call this when a
    // property is set to the value it already has, so the counts are of real changes, not of
    // writes. The tree argument is ignored, so changes in child trees are counted under the same
    // names.
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override { ++counts[property]; }
    std::map<juce::Identifier, int> counts;

private:
    juce::ValueTree& m_tree;
};

// The chooser as the main editor places it: the box at the bottom left, the panel above it.
class Chooser
{
public:
    // The box takes a reference to the panel, so the panel has to exist first. The initialisers
    // rely on the order in which the members are declared below.
    explicit Chooser(PluginAudioProcessor& processor)
        : m_popup(std::make_unique<KeyChoicePopupMenu>(processor)),
          m_combo(std::make_unique<KeyChoiceComboBox>(processor, *m_popup)),
          m_window(m_canvas, k_windowWidth, k_windowHeight, {0, 0})
    {
        // Added without being made visible, so the panel starts closed and the first press on the
        // box opens it. The box is added second and so lies in front where the two overlap, from y
        // 745 to 754.
        m_canvas.addChildComponent(*m_popup);
        m_canvas.addAndMakeVisible(*m_combo);
        m_popup->setBounds(19, 204, 175, 550);
        m_combo->setBounds(40, 745, 83, 29);
        flush();
    }

    KeyChoicePopupMenu& popup() { return *m_popup; }
    KeyChoiceComboBox& combo() { return *m_combo; }
    Canvas& canvas() { return m_canvas; }

    std::vector<juce::String> rows()
    {
        std::vector<juce::String> texts;
        for (int i = 0; i < KeyChoicePopupMenu::k_numRows; ++i)
            texts.push_back(m_popup->getRow(i).getText());
        return texts;
    }
    // Gives back a list rather than one index, so that a test can tell no highlighted row from a
    // single one or from several.
    std::vector<int> highlightedRows()
    {
        std::vector<int> rows;
        for (int i = 0; i < KeyChoicePopupMenu::k_numRows; ++i)
            if (m_popup->getRow(i).isHighlighted())
                rows.push_back(i);
        return rows;
    }

    // Aims at the middle in the component's own coordinates, and flushes so that checks right
    // after a click see its outcome.
    void click(juce::Component& c)
    {
        Mouse::click(c, c.getLocalBounds().getCentre().toFloat());
        flush();
    }

    // The bottom left of the canvas, where the box and its panel stand.
    void screenshot(const juce::String& name)
    {
        // The area spans x 0 to 220 and y 190 to 790, which takes in the panel (204 to 754) and
        // the box (745 to 774) with a margin.
        UiTesting::saveImage(m_canvas.createComponentSnapshot({0, 190, 220, 600}, true, 1.0f), name);
    }

private:
    // Members are destroyed in reverse order: the window goes first, then the box, then the panel
    // the box refers to, and the canvas that held them last.
    Canvas m_canvas;
    std::unique_ptr<KeyChoicePopupMenu> m_popup;
    std::unique_ptr<KeyChoiceComboBox> m_combo;
    UiTesting::TestWindow m_window;
};

bool sameKey(const Key& a, const Key& b)
{
    // Compares the root's name and major or not, nothing else of the scale: two keys on the same
    // root that are both not major count as equal.
    return a.Root.Name == b.Root.Name && a.isMajor() == b.isMajor();
}

int octaveOffsetOf(PluginAudioProcessor& processor)
{
    // A state without the property reads as 0, the same as no shift.
    return static_cast<int>(processor.getState().getProperty(Constants::OCTAVE_OFFSET, 0));
}

TEST(KeyChooser, OnAMinorKeyTheMinorPageCentresIt)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    // Set before the chooser is made, so this checks what it shows from the start, not how it
    // follows a change.
    processor.setMusicalKey(aMinor());
    Chooser chooser(processor);
    EXPECT_TRUE(chooser.popup().getMinorTab().getToggleState());
    EXPECT_FALSE(chooser.popup().getMajorTab().getToggleState());
    EXPECT_EQ(chooser.rows(), (std::vector<juce::String>{"D# Min", "E Min", "F Min", "F# Min", "G Min", "G# Min",
                                                         "A Min", "A# Min", "B Min", "C Min", "C# Min", "D Min"}));
    // Row 6 is the centre: the rows climb by semitones from D#, six below A, to D, five above it.
    EXPECT_EQ(chooser.highlightedRows(), std::vector<int>{6});
    EXPECT_EQ(chooser.combo().getShownText(), "A Min");
    // Making the chooser must only read the key, not write another one back.
    EXPECT_TRUE(sameKey(processor.getMusicalKey(), aMinor()));
    chooser.screenshot("chooser-closed");

    chooser.click(chooser.combo());
    ASSERT_TRUE(chooser.popup().isVisible());
    chooser.screenshot("chooser-minor");

    // The major page of the same centre: its relative major in the middle, and nothing chosen.
    chooser.click(chooser.popup().getMajorTab());
    EXPECT_TRUE(chooser.popup().isMajorShown());
    // Each row holds the relative major of the minor row it replaces, three semitones up: row 0
    // goes from D# to F#, row 6 from A to C.
    EXPECT_EQ(chooser.rows(), (std::vector<juce::String>{"F# Maj", "G Maj", "G# Maj", "A Maj", "A# Maj", "B Maj",
                                                         "C Maj", "C# Maj", "D Maj", "D# Maj", "E Maj", "F Maj"}));
    // Changing the page doesn't change the key: it is still A minor, which has no row here.
    EXPECT_TRUE(chooser.highlightedRows().empty());
}

TEST(KeyChooser, APickedRowReachesTheProcessorAtOnceAndThePanelStaysOpen)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    processor.setMusicalKey(aMinor());
    Chooser chooser(processor);
    chooser.click(chooser.combo());
    chooser.click(chooser.popup().getMajorTab());
    // Made after the clicks on the box and the tab, so it counts just what picking a row changes.
    PropertyCounter changes(processor.getState());

    chooser.click(chooser.popup().getRow(0));
    EXPECT_TRUE(sameKey(processor.getMusicalKey(), Key(Velmo::Core::NoteName::FSharp, Velmo::Core::MajorScale)));
    // The note is stored in semitones above C, so F# is 6; the scale is stored as true for major.
    EXPECT_EQ(static_cast<int>(processor.getState()["musical_key_note"]), 6);
    EXPECT_TRUE(static_cast<bool>(processor.getState()["musical_key_scale"]));
    EXPECT_EQ(changes.counts[juce::Identifier("musical_key_note")], 1);
    EXPECT_EQ(changes.counts[juce::Identifier("musical_key_scale")], 1);
    // The picked row stays where it was clicked. Had the page centred itself on the new key, F#
    // would now be at row 6.
    EXPECT_EQ(chooser.highlightedRows(), std::vector<int>{0});
    EXPECT_EQ(chooser.combo().getShownText(), "F# Maj");
    EXPECT_TRUE(chooser.popup().isVisible());
    // A second turn would bring out a late write that echoes the change back to the state.
    flush();
    EXPECT_EQ(changes.counts[juce::Identifier("musical_key_note")], 1) << "written once";
    chooser.screenshot("chooser-major");
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), nullptr);

    chooser.click(chooser.popup().getCloseButton());
    EXPECT_FALSE(chooser.popup().isVisible());
}

TEST(KeyChooser, EitherOctaveButtonPressedWhileAShiftIsOnReturnsToNone)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    // Taken out altogether, so the chooser has to cope with a state that holds no shift, not just
    // with a stored 0.
    processor.getState().removeProperty(Constants::OCTAVE_OFFSET, nullptr);
    Chooser chooser(processor);
    auto& plus = chooser.popup().getPlusButton();
    auto& minus = chooser.popup().getMinusButton();
    EXPECT_FALSE(plus.getToggleState()) << "no shift in the state";
    EXPECT_FALSE(minus.getToggleState());
    chooser.click(chooser.combo());

    const struct
    {
        bool plusPressed;
        // From 0: plus gives 1, plus again 0, minus -1, then plus gives 0 rather than 1, minus -1,
        // and minus again 0. The fourth press shows that the opposite button also just clears the
        // shift.
        int offset;
    } presses[] = {{true, 1}, {true, 0}, {false, -1}, {true, 0}, {false, -1}, {false, 0}};
    for (const auto& press : presses)
    {
        chooser.click(press.plusPressed ? static_cast<juce::Component&>(plus) : minus);
        EXPECT_EQ(octaveOffsetOf(processor), press.offset);
        EXPECT_EQ(chooser.popup().getOctaveOffset(), press.offset);
        EXPECT_EQ(plus.getToggleState(), press.offset == 1);
        EXPECT_EQ(minus.getToggleState(), press.offset == -1);
        EXPECT_EQ(processor.getOctaveShift(), press.offset) << "the keys follow";
    }
}

TEST(KeyChooser, EachPressRunsTheCallbackFirstAndFlipsThePanelWithoutTakingTheFocus)
{
    ProcessorRig rig(false);
    Chooser chooser(rig.processor());
    std::vector<bool> visibleAtPress;
    // Records whether the panel was open at the moment of the call. False and then true over two
    // presses shows that the callback ran before each flip.
    chooser.combo().onPress = [&] { visibleAtPress.push_back(chooser.popup().isVisible()); };
    chooser.click(chooser.combo());
    EXPECT_TRUE(chooser.popup().isVisible());
    chooser.click(chooser.combo());
    EXPECT_FALSE(chooser.popup().isVisible());
    EXPECT_EQ(visibleAtPress, (std::vector<bool>{false, true}));
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_FALSE(chooser.combo().getWantsKeyboardFocus());

    // Return on a box that had the focus would ask for the framework's menu: the panel comes.
    EXPECT_TRUE(chooser.combo().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    flush();
    EXPECT_TRUE(chooser.popup().isVisible());
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no framework menu";
    // Called directly, it flips the panel just as a press does, so the open panel closes.
    chooser.combo().showPopup();
    EXPECT_FALSE(chooser.popup().isVisible());
    // JUCE's combo box marks its menu as active on Return and ignores further Returns until that
    // is cleared. If the mark stayed set, this second Return would open nothing.
    EXPECT_TRUE(chooser.combo().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    flush();
    EXPECT_TRUE(chooser.popup().isVisible()) << "again the next time";
}

// A host restores an A-minor project, shifted down, on its own thread: the chooser and the
// keyboard's dots show it once the message loop runs, and not before.
TEST(KeyChooser, AHostRestoreOnAnotherThreadShowsOnceTheLoopRuns)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto& state = processor.getState();
    processor.setMusicalKey(aMinor());
    state.setProperty(Constants::OCTAVE_OFFSET, -1, nullptr);
    state.setProperty("edit_ui_note_selected_val", 5, nullptr);
    state.setProperty("phrase_ui_note_selected_val", 2, nullptr);
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    // Key, shift and both selected notes are moved away from what was saved, so that the restore
    // has something visible to change.
    processor.setMusicalKey(cMajor());
    state.setProperty(Constants::OCTAVE_OFFSET, 0, nullptr);
    state.setProperty("edit_ui_note_selected_val", 0, nullptr);
    state.setProperty("phrase_ui_note_selected_val", 0, nullptr);

    Chooser chooser(processor);
    KeyboardBench bench(processor);
    auto& keyboard = bench.keyboard();
    ASSERT_EQ(chooser.combo().getShownText(), "C Maj");

    std::thread host([&] { processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize())); });
    // Joined before the checks, so the restore is complete and the old values below can only mean
    // that the display waits for the message loop.
    host.join();
    EXPECT_EQ(chooser.combo().getShownText(), "C Maj") << "nothing before the loop runs";
    EXPECT_FALSE(chooser.popup().getMinusButton().getToggleState());
    EXPECT_EQ(keyboard.getSlotIndicator().getSelectedPosition(), 0);

    flush();
    // The wait stands between two flushes, so that anything posted while the keys become ready is
    // delivered before the checks as well.
    processor.waitUntilKeysReady();
    flush();
    EXPECT_EQ(chooser.combo().getShownText(), "A Min");
    EXPECT_TRUE(chooser.popup().getMinorTab().getToggleState());
    EXPECT_FALSE(chooser.popup().getMajorTab().getToggleState());
    EXPECT_FALSE(chooser.popup().isMajorShown());
    // Asserted, since the next line indexes the first entry. The row is then checked by its text,
    // which leaves its place on the page open.
    ASSERT_EQ(chooser.highlightedRows().size(), 1u);
    EXPECT_EQ(chooser.popup().getRow(chooser.highlightedRows()[0]).getText(), "A Min");
    EXPECT_TRUE(chooser.popup().getMinusButton().getToggleState());
    EXPECT_EQ(chooser.popup().getOctaveOffset(), -1);
    EXPECT_EQ(keyboard.getSlotIndicator().getSelectedPosition(), 5);
    // The two indicators number their positions differently: the saved 5 shows at position 5
    // above, while the saved 2 shows at 10 here.
    EXPECT_EQ(keyboard.getPhraseIndicator().getSelectedPosition(), 10);

    // A saved shift beyond one octave shows as the processor plays it.
    state.setProperty(Constants::OCTAVE_OFFSET, 5, nullptr);
    processor.getStateInformation(saved);
    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    flush();
    EXPECT_EQ(processor.getOctaveShift(), 1);
    EXPECT_EQ(chooser.popup().getOctaveOffset(), 1);
    EXPECT_TRUE(chooser.popup().getPlusButton().getToggleState());
    EXPECT_FALSE(chooser.popup().getMinusButton().getToggleState());
}

// A preset keeps the key the user plays in, and brings its own octave.
TEST(KeyChooser, AnAMinorPresetKeepsTheKeyAndShowsItsOctave)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    auto& presets = processor.getPresetManager();
    processor.setMusicalKey(aMinor());
    processor.getState().setProperty(Constants::OCTAVE_OFFSET, 1, nullptr);
    const auto file = presets.getPresetsFolder().getChildFile("Tests").getChildFile("A minor up.vlmp");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(presets.savePreset(file));
    // Both key and shift now differ from the file, so the load must bring back one and leave the
    // other alone.
    processor.setMusicalKey(cMajor());
    processor.getState().setProperty(Constants::OCTAVE_OFFSET, 0, nullptr);

    Chooser chooser(processor);
    ASSERT_TRUE(presets.loadPreset(presets.makePresetForFile(file)));
    flush();
    // The file was saved in A minor, yet C major stays; the shift of 1 checked below can only have
    // come from the preset.
    EXPECT_TRUE(sameKey(processor.getMusicalKey(), cMajor()));
    EXPECT_EQ(chooser.combo().getShownText(), "C Maj");
    EXPECT_TRUE(chooser.popup().getMajorTab().getToggleState());
    EXPECT_TRUE(chooser.popup().getPlusButton().getToggleState());
    EXPECT_EQ(chooser.popup().getOctaveOffset(), 1);
}
} // namespace
