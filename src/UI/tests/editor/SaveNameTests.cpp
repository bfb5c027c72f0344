// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog's name on the whole editor: what the saving rule would change shows in the field
// before anything is written, with a word in the editor's line, and the name written is the name
// remembered. Characters a file name cannot hold are left out as they are typed or pasted, a long
// name stops at the longest a file name takes, and what the rule changes beyond that shows at Save,
// which then waits for a second Save.

#include "NoticeTesting.h"

#include "UI/Components/Editor/SaveScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace NoticeTesting;
using Velmo::UI::Components::SaveScreen;

// One name offered to the dialog, and what the musician sees of it on the way to the file.
struct NameCase
{
    const char* label;
    juce::String offered;
    // Pasted at once with the keyboard's paste, else typed key by key.
    bool pasted;
    // In the field once offered, and the start of the line then ("" for no line).
    std::string fieldOnceOffered;
    std::string lineOnceOffered;
    // In the field after the first Save when that Save changed it and wrote nothing.
    std::optional<std::string> fieldChangedAtSave;
    // The name written, remembered and shown: the file is this name with the preset extension.
    std::string written;
};

const juce::String k_longName = juce::String::repeatedString("Long groove ", 25) + "ending"; // 306 characters

const std::string k_extension = ".vlmp";

std::string utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text)).toStdString();
}

std::vector<NameCase> nameCases()
{
    // It stops on a letter: nothing for the rule to trim at the cut.
    const std::string kept128 = k_longName.substring(0, SaveScreen::maxNameLength()).toStdString();
    return {
        {"a path upwards", "../x", false, "..x", "Left out of the preset name: '/' cannot be part of a file name", "x",
         "x"},
        {"forbidden characters, pasted", juce::CharPointer_UTF8("Kick/Snare: \"Best\" <24> | ? * \xc3\xa9"), true,
         utf8("KickSnare Best 24    \xc3\xa9"),
         "Left out of the preset name: '/' ':' '\"' '<' '>' '|' '?' '*' cannot be part of a file name", std::nullopt,
         utf8("KickSnare Best 24    \xc3\xa9")},
        {"a long name, pasted", k_longName, true, kept128,
         "Preset name cut: a preset's name is at most 128 characters long", std::nullopt, kept128},
        {"blanks around", "  padded  ", false, "  padded  ", "", std::nullopt, "padded"},
        {"a hidden file's name", ".hidden", false, ".hidden", "", "hidden", "hidden"},
        {"dots only", "...", false, "...", "", "Preset", "Preset"},
    };
}

class SaveNameRig : public NoticeRig
{
public:
    SaveScreen& screen() { return canvas().getSaveScreen(); }
    std::string field() { return screen().getNameField().getText().toStdString(); }

    // Keys as the display delivers them, to whatever holds the keyboard focus.
    void press(const juce::KeyPress& key)
    {
        rig().editor().getPeer()->handleKeyPress(key);
        UiTesting::pump();
    }

    void open()
    {
        settleFocus();
        if (!screen().isVisible())
            EditorRig::click(canvas().getSaveButton());
        ASSERT_TRUE(screen().isVisible());
        ASSERT_TRUE(screen().getNameField().hasKeyboardFocus(false)) << "keys would go elsewhere";
    }

    // Over the name the dialog opened with, as a musician does: select all, then type or paste.
    void offer(const NameCase& row)
    {
        press(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
        if (row.pasted)
        {
            juce::SystemClipboard::copyTextToClipboard(row.offered);
            press(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
            return;
        }
        for (const auto character : row.offered)
            press(juce::KeyPress(static_cast<int>(character), {}, character));
    }

    // Return reaches the dialog on a later turn of the message loop: the turns until it has
    // saved, or changed the field or the line.
    void pressReturn()
    {
        const auto fieldBefore = field();
        const auto lineBefore = lineText();
        press(juce::KeyPress(juce::KeyPress::returnKey));
        UiTesting::pumpUntil([&]
                             { return !screen().isVisible() || field() != fieldBefore || lineText() != lineBefore; });
    }

    std::vector<std::string> savedPresetFiles()
    {
        std::vector<std::string> names;
        for (const auto& file :
             processor().getPresetManager().getSavedPresetsFolder().findChildFiles(juce::File::findFiles, false))
            names.push_back(file.getFileName().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<std::string> lastSavedName()
    {
        auto& preferences = processor().getPreferences();
        const juce::ScopedReadLock lock(preferences.getLock());
        if (!preferences.getTree().hasProperty(SaveScreen::k_lastSavedName))
            return std::nullopt;
        return preferences.getTree()[SaveScreen::k_lastSavedName].toString().toStdString();
    }

    std::string currentPreset()
    {
        return processor().getPresetManager().getCurrentPreset().name.toString().toStdString();
    }
};

void expectLineStartsWith(SaveNameRig& rig, const std::string& start)
{
    if (start.empty())
    {
        EXPECT_FALSE(rig.line().isShowingRefusal()) << rig.lineText();
        return;
    }
    EXPECT_TRUE(rig.line().isShowing());
    EXPECT_EQ(rig.lineText().rfind(start, 0), 0u) << rig.lineText();
}

TEST(SaveName, TheFieldShowsTheNameThatWillBeWrittenAndThatNameIsRemembered)
{
    SaveNameRig rig;
    std::vector<std::string> written;
    ASSERT_EQ(k_longName.length(), 306);
    ASSERT_EQ(SaveScreen::maxNameLength(), 128);
    for (const auto& row : nameCases())
    {
        SCOPED_TRACE(row.label);
        // The line of the name before has had its time.
        if (rig.line().isShowingRefusal())
            rig.line().timerCallback();
        rig.open();
        const auto presetBefore = rig.currentPreset();
        const auto filesBefore = rig.savedPresetFiles();
        const auto rememberedBefore = rig.lastSavedName();

        rig.offer(row);
        EXPECT_EQ(rig.field(), row.fieldOnceOffered);
        expectLineStartsWith(rig, row.lineOnceOffered);
        EXPECT_EQ(rig.savedPresetFiles(), filesBefore) << "typing writes nothing";
        if (std::string(row.label) == "a path upwards")
            rig.rig().capture("save-name-left-out");

        rig.pressReturn();
        if (row.fieldChangedAtSave.has_value())
        {
            // The first Save shows the name and writes nothing, remembers nothing.
            EXPECT_TRUE(rig.screen().isVisible());
            EXPECT_EQ(rig.field(), *row.fieldChangedAtSave);
            expectLineStartsWith(rig, "Preset name changed to \"" + *row.fieldChangedAtSave +
                                          "\": the nearest name a file can have; press Save again to save it");
            EXPECT_EQ(rig.savedPresetFiles(), filesBefore);
            EXPECT_EQ(rig.currentPreset(), presetBefore);
            EXPECT_EQ(rig.lastSavedName(), rememberedBefore);
            if (std::string(row.label) == "a path upwards")
                rig.rig().capture("save-name-changed-at-save");
            // The second writes what the field shows.
            EditorRig::click(rig.screen().getSaveButton());
        }
        EXPECT_FALSE(rig.screen().isVisible()) << "saved";
        written.push_back(row.written + k_extension);
        std::vector<std::string> expected = filesBefore;
        expected.push_back(row.written + k_extension);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rig.savedPresetFiles(), expected);
        EXPECT_EQ(rig.currentPreset(), row.written);
        EXPECT_EQ(rig.lastSavedName(), row.written) << "the name written, not the raw text";
        EXPECT_EQ(rig.alerts(), 0) << "nothing was refused";
    }
    EXPECT_EQ(rig.savedPresetFiles().size(), written.size());
}

// The keyboard's paste with nothing a name can hold changes nothing in the field but says why.
TEST(SaveName, APasteOfOnlyForbiddenCharactersLeavesTheFieldAsItWas)
{
    SaveNameRig rig;
    rig.open();
    const auto opened = rig.field();
    rig.press(juce::KeyPress(juce::KeyPress::endKey));
    juce::SystemClipboard::copyTextToClipboard("/\\:");
    rig.press(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(rig.field(), opened);
    expectLineStartsWith(rig, "Left out of the preset name: '/' '\\' ':' cannot be part of a file name");
    EXPECT_TRUE(rig.savedPresetFiles().empty());
    EditorRig::click(rig.screen().getCancelButton());
    EXPECT_EQ(rig.lastSavedName(), std::nullopt);
}
} // namespace
