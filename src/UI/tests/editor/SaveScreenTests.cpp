// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog on a real processor: opened by the preset bar's save toggle, it takes the
// typed name with keys from the display, saves it as a user preset under a free name, records
// it in the preferences, and stays open with the name when nothing could be written.

#include "KeyboardTesting.h"
#include "PresetTesting.h"

#include "Plugin/Processor/Preferences.h"
#include "UI/Components/Editor/SaveScreen.h"
#include "UI/Preset/PresetBarButtons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using Velmo::UI::Components::SaveScreen;

// Where the main editor places the dialog and the bar's save toggle.
const juce::Rectangle<int> k_saveScreenPlace{416, 64, SaveScreen::k_width, SaveScreen::k_height};
// This spans y 22 to 47, above the dialog's top at 64, so the dialog never covers the toggle and a
// click at its centre still reaches it while the dialog is open.
const juce::Rectangle<int> k_saveTogglePlace{726, 22, 25, 25};

// The main editor's part around the dialog: the bar's save toggle opens and closes it over a
// full-canvas click catcher, and a click on the catcher closes it with the toggle set silently.
class SaveScreenBench
{
public:
    // Loading Kick first makes it the current preset, which is the name the tests expect in the
    // field whenever the dialog opens before a save. A failure here is recorded with EXPECT
    // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
    SaveScreenBench()
    {
        // The preset the dialog opens with, loaded as a musician loads it.
        const auto kick = PresetTesting::writeFile(PresetTesting::presetsFolderOf(m_rig) / "Drums" / "Kick.vlmlp",
                                                   PresetTesting::stateOf(processor()));
        auto& presets = processor().getPresetManager();
        EXPECT_TRUE(presets.loadPreset(presets.makePresetForFile(PresetTesting::fileOf(kick))));

        // Toggle and dialog are always on top and the catcher is not, so bringing the catcher to
        // the front still leaves it beneath both. Otherwise it would take the clicks meant for
        // them.
        m_toggle.setAlwaysOnTop(true);
        // The handler flips visibility and does not read the toggle's state. Catcher and dialog
        // must therefore be shown and hidden together: if one were left behind, the next click
        // would show one and hide the other.
        m_toggle.onClick = [this]
        {
            m_catcher.setVisible(!m_catcher.isVisible());
            m_catcher.toFront(true);
            m_screen.setVisible(!m_screen.isVisible());
            m_screen.toFront(true);
        };
        m_catcher.onClose = [this]
        {
            // Set without notification, because a notified change would run onClick, which would
            // flip both components again instead of leaving them closed.
            m_toggle.setToggleState(false, juce::dontSendNotification);
            m_screen.setVisible(false);
        };
        m_screen.setAlwaysOnTop(true);
        // Added hidden, so that the first flip in onClick shows both.
        m_canvas.addChildComponent(m_catcher);
        m_canvas.addChildComponent(m_screen);
        m_canvas.addAndMakeVisible(m_toggle);
        m_catcher.setBounds(m_canvas.getLocalBounds());
        m_screen.setBounds(k_saveScreenPlace);
        m_toggle.setBounds(k_saveTogglePlace);
        // The window comes last, once the children have their handlers and places.
        m_window = std::make_unique<UiTesting::TestWindow>(m_canvas, 1264, 840, juce::Point<int>(0, 0));
    }

    Velmo::Plugin::PluginAudioProcessor& processor() { return m_rig.processor(); }
    SaveScreen& screen() { return m_screen; }
    juce::ToggleButton& toggle() { return m_toggle; }
    juce::Component& catcher() { return m_catcher; }
    int alerts() const { return m_canvas.lnf.alerts; }

    static void click(juce::Component& c) { UiTesting::Mouse::click(c, c.getLocalBounds().getCentre().toFloat()); }

    // Expects a closed dialog, since a click on an open one would close it and fail the first
    // check. A failed ASSERT leaves only this helper, not the test that called it.
    void openWithToggle()
    {
        click(m_toggle);
        ASSERT_TRUE(m_screen.isVisible());
        ASSERT_TRUE(m_toggle.getToggleState());
        ASSERT_TRUE(m_screen.getNameField().hasKeyboardFocus(false)) << "keys would go elsewhere";
    }

    // Keys as the display delivers them, to whatever holds the keyboard focus.
    void press(const juce::KeyPress& key)
    {
        m_canvas.getPeer()->handleKeyPress(key);
        // Messages posted by the key are handled before the next key or check.
        UiTesting::pump();
    }
    void type(const juce::String& text)
    {
        for (const auto character : text)
            press(juce::KeyPress(static_cast<int>(character), {}, character));
    }
    // Select all and Backspace empty the field even when the new text is empty; typing over the
    // selection alone would then leave the old name in place.
    void replaceNameWith(const juce::String& text)
    {
        press(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
        press(juce::KeyPress(juce::KeyPress::backspaceKey));
        type(text);
    }

    std::string currentPresetName()
    {
        return processor().getPresetManager().getCurrentPreset().name.toString().toStdString();
    }
    std::string typedName() { return m_screen.getNameField().getText().toStdString(); }

    std::optional<std::string> lastSavedName()
    {
        auto& preferences = processor().getPreferences();
        // The lock is held until the name has been copied into a string of its own, so the result
        // stays valid after it is released.
        const juce::ScopedReadLock lock(preferences.getLock());
        return nameIn(preferences.getTree());
    }

    // What the preferences file on disk holds, as another instance would read it.
    std::optional<std::string> lastSavedNameOnDisk()
    {
        // Reads the file afresh instead of the tree in memory, so a name that was changed in
        // memory but not written out is noticed.
        juce::FileInputStream in(processor().getPreferences().getFile());
        return nameIn(juce::ValueTree::readFromStream(in));
    }

    std::vector<std::string> savedPresetFiles()
    {
        std::vector<std::string> names;
        const auto folder = PresetTesting::presetsFolderOf(m_rig) / "Saved Presets";
        // Iterating a folder that does not exist would throw; before the first save the answer is
        // simply an empty list.
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted to compare with fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    void screenshot(const juce::String& name)
    {
        // The margin of 16 starts the picture at 400, 48, just below the toggle's bottom edge at
        // 47, so the toggle is not in it.
        UiTesting::saveImage(m_canvas.createComponentSnapshot(k_saveScreenPlace.expanded(16), true, 1.0f), name);
    }

private:
    static std::optional<std::string> nameIn(const juce::ValueTree& preferences)
    {
        // Tells a name that was never stored, which gives nullopt, from one stored as an empty
        // string.
        if (!preferences.hasProperty(SaveScreen::k_lastSavedName))
            return std::nullopt;
        return preferences[SaveScreen::k_lastSavedName].toString().toStdString();
    }

    // Members are built in this order and destroyed in reverse: the dialog needs the rig's
    // processor and the toggle to exist first, and the window goes before the canvas it shows.
    ProcessorTesting::ProcessorRig m_rig{false};
    KeyboardTesting::Canvas m_canvas;
    Velmo::UI::Preset::SaveButton m_toggle;
    Velmo::UI::Preset::WindowCloserComponent m_catcher;
    SaveScreen m_screen{processor(), m_toggle};
    std::unique_ptr<UiTesting::TestWindow> m_window;
};

void expectSaveScreenClosed(SaveScreenBench& bench)
{
    EXPECT_FALSE(bench.screen().isVisible());
    EXPECT_FALSE(bench.toggle().getToggleState());
    EXPECT_FALSE(bench.catcher().isVisible()) << "a click catcher left behind eats the editor's clicks";
}

TEST(SaveScreen, SavesTheTypedNameAsAUserPresetUnderAFreeName)
{
    SaveScreenBench bench;
    auto& screen = bench.screen();
    EXPECT_EQ(screen.getTitle().getText(), "Save new preset");
    EXPECT_EQ(screen.getBounds(), k_saveScreenPlace);

    bench.openWithToggle();
    EXPECT_EQ(bench.typedName(), "Kick") << "the current preset";
    bench.replaceNameWith("name");
    EXPECT_EQ(bench.typedName(), "name");
    bench.screenshot("save-screen-typed");
    // Escape is no Cancel.
    bench.press(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(screen.isVisible());

    // Return saves, and so does the Save button; a taken name gets a number.
    struct Case
    {
        bool withReturn;
        std::string file;
        const char* current;
    };
    // The order matters. The first case finds the dialog still open with "name" typed, and saves
    // name.vlmp. The second reopens it, finds "name" filled in from the preset just saved, and
    // gets name2.vlmp because the first file exists.
    for (const auto& [withReturn, file, current] :
         {Case{true, "name.vlmp", "name"}, Case{false, "name2.vlmp", "name2"}})
    {
        SCOPED_TRACE(file);
        if (screen.isVisible())
            ASSERT_EQ(bench.typedName(), "name");
        else
        {
            bench.openWithToggle();
            EXPECT_EQ(bench.typedName(), "name") << "the preset just saved";
        }
        if (withReturn)
            bench.press(juce::KeyPress(juce::KeyPress::returnKey));
        else
            SaveScreenBench::click(screen.getSaveButton());
        expectSaveScreenClosed(bench);
        const auto files = bench.savedPresetFiles();
        EXPECT_TRUE(std::ranges::find(files, file) != files.end());
        EXPECT_EQ(bench.currentPresetName(), current);
        EXPECT_EQ(bench.processor().getPresetManager().getCurrentPreset().category.toString(), "Saved Presets");
        EXPECT_EQ(bench.lastSavedName(), "name") << "the name written, without its number";
        EXPECT_EQ(bench.lastSavedNameOnDisk(), "name");
        EXPECT_EQ(bench.alerts(), 0);
    }
    EXPECT_EQ(bench.savedPresetFiles(), (std::vector<std::string>{"name.vlmp", "name2.vlmp"}));
}

TEST(SaveScreen, AnEmptyNameSavesNothing)
{
    SaveScreenBench bench;
    auto& screen = bench.screen();
    bench.openWithToggle();
    bench.replaceNameWith("");
    ASSERT_TRUE(screen.getNameField().isEmpty());
    bench.press(juce::KeyPress(juce::KeyPress::returnKey));
    // Both ways of saving are tried on the empty field. The click comes second because it takes
    // the focus that Return needs.
    SaveScreenBench::click(screen.getSaveButton());
    EXPECT_TRUE(screen.isVisible());
    EXPECT_TRUE(bench.toggle().getToggleState());
    EXPECT_TRUE(bench.savedPresetFiles().empty());
    EXPECT_EQ(bench.currentPresetName(), "Kick");
    EXPECT_EQ(bench.lastSavedName(), std::nullopt);
    EXPECT_EQ(bench.alerts(), 0) << "nothing was tried";
    // The click took the focus from the field, which now shows its hint.
    EXPECT_FALSE(screen.getNameField().hasKeyboardFocus(false));
    bench.screenshot("save-screen-empty");
}

TEST(SaveScreen, AFullDiskKeepsTheDialogOpenWithTheTypedName)
{
    SaveScreenBench bench;
    auto& screen = bench.screen();
    bench.openWithToggle();
    bench.replaceNameWith("first");
    bench.press(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_EQ(bench.savedPresetFiles(), std::vector<std::string>{"first.vlmp"});

    bench.openWithToggle();
    bench.replaceNameWith("second");
    {
        // The limit lasts only for this block, so the screenshot and the retry below run without
        // it.
        const PresetTesting::ScopedFileSizeLimit fullDisk(64);
        bench.press(juce::KeyPress(juce::KeyPress::returnKey));
    }
    EXPECT_TRUE(screen.isVisible());
    EXPECT_TRUE(bench.toggle().getToggleState()) << "on while the dialog is open";
    EXPECT_TRUE(bench.catcher().isVisible());
    EXPECT_EQ(bench.typedName(), "second") << "kept for another try";
    // The count runs over the bench's whole life, so 1 also means the first save raised no alert.
    EXPECT_EQ(bench.alerts(), 1);
    EXPECT_EQ(bench.savedPresetFiles(), std::vector<std::string>{"first.vlmp"}) << "nothing written";
    EXPECT_EQ(bench.currentPresetName(), "first");
    EXPECT_EQ(bench.lastSavedName(), "first");
    EXPECT_EQ(bench.lastSavedNameOnDisk(), "first");
    bench.screenshot("save-screen-failed");

    // With room again the same name saves.
    bench.press(juce::KeyPress(juce::KeyPress::returnKey));
    expectSaveScreenClosed(bench);
    EXPECT_EQ(bench.savedPresetFiles(), (std::vector<std::string>{"first.vlmp", "second.vlmp"}));
    EXPECT_EQ(bench.lastSavedName(), "second");
}

TEST(SaveScreen, CancelForgetsTheTypedNameAndReopensOnTheCurrentPreset)
{
    SaveScreenBench bench;
    auto& screen = bench.screen();
    bench.openWithToggle();
    bench.replaceNameWith("draft");
    SaveScreenBench::click(screen.getCancelButton());
    expectSaveScreenClosed(bench);
    // With the field emptied here, the "Kick" seen on reopening must have been filled in anew from
    // the current preset.
    EXPECT_TRUE(screen.getNameField().isEmpty());
    EXPECT_TRUE(bench.savedPresetFiles().empty());
    EXPECT_EQ(bench.currentPresetName(), "Kick");
    EXPECT_EQ(bench.lastSavedName(), std::nullopt);

    bench.openWithToggle();
    EXPECT_EQ(bench.typedName(), "Kick");
    bench.screenshot("save-screen-open");

    // A click beside the dialog closes it as well, and the toggle opens it again.
    bench.replaceNameWith("draft");
    // x 100 is well left of the dialog's edge at 416, so the click lands on the catcher alone.
    UiTesting::Mouse::click(bench.catcher(), {100.0f, 600.0f});
    expectSaveScreenClosed(bench);
    bench.openWithToggle();
    EXPECT_EQ(bench.typedName(), "Kick");
    EXPECT_TRUE(bench.savedPresetFiles().empty());
}
} // namespace
