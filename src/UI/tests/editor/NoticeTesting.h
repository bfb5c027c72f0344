// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The whole editor as a person meets its refusals: files the test writes that no sample should be
// made of, the three ways a file comes in (dropped on the sample display, picked with the display's
// load button in the chooser, dropped on an empty position of the user bank), the alerts the
// editor sounds, the line it shows, and what else the editor holds, to see that nothing else moved.

#include "MainEditorTesting.h"
#include "TestAudio.h"
#include "UiTestSupport.h"

#include "Plugin/Processor/BankStateHandler.h"
#include "Plugin/Processor/PresetManager.h"
#include "Plugin/Processor/UserBankHandler.h"
#include "UI/Components/Editor/SampleFileChooser.h"
#include "UI/Components/NoticeLine.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace NoticeTesting
{
using MainEditorTesting::EditorRig;
using Velmo::Testing::Bytes;
using Velmo::UI::Components::SampleFileBrowser;
using Velmo::UI::Components::SampleFileChooser;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes waveOf(double seconds)
{
    constexpr double rate = 22050.0;
    return Velmo::Testing::writeWav(Velmo::Testing::makeSine(1, static_cast<int>(seconds * rate), rate, 330.0, 0.5f),
                                    rate);
}

// A file as a person may offer it for a sample, made by the test, with the words its refusal must
// hold. More hostile files join as rows.
struct OfferedFile
{
    std::string name;
    std::function<Bytes()> bytes;
    std::string reason;
};

inline std::vector<OfferedFile> refusedSampleFiles()
{
    return {
        {"notes.txt", [] { return bytesOf("a shopping list, not a sound\n"); },
         "\"notes.txt\" is not an audio file the instrument reads"},
        {"words.wav", [] { return bytesOf("text with the name of a wave file\n"); },
         "\"words.wav\" cannot be read as audio"},
        {"cut.wav",
         []
         {
             auto wave = waveOf(0.1);
             // Cut inside the format chunk.
             wave.resize(24);
             return wave;
         },
         "\"cut.wav\" cannot be read as audio"},
        {"no-format.wav",
         []
         {
             // A RIFF wave with its data but no format chunk.
             Bytes wave = bytesOf("RIFF");
             for (const auto byte : {28, 0, 0, 0})
                 wave.push_back(static_cast<std::uint8_t>(byte));
             const auto rest = bytesOf("WAVEdata");
             wave.insert(wave.end(), rest.begin(), rest.end());
             for (const auto byte : {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8})
                 wave.push_back(static_cast<std::uint8_t>(byte));
             return wave;
         },
         "\"no-format.wav\" cannot be read as audio"},
        {"long.wav", [] { return waveOf(31.0); }, "\"long.wav\" lasts longer than 30 seconds"},
    };
}

// Everything a refused file must leave as it was.
struct EditorHoldings
{
    std::array<Velmo::Plugin::SampleAssignment, 14> keys{};
    std::string userBankDocument;
    bool sampleInfoShown = false;
    bool saveScreenShown = false;
    std::string currentPreset;
    int editedKey = 0;

    bool operator==(const EditorHoldings&) const = default;
};

class NoticeRig
{
public:
    explicit NoticeRig(const ProcessorTesting::ProcessorRig::ContentWriter& content = KeyboardTesting::factoryKit(14))
        : m_rig(content)
    {
        canvas().setLookAndFeel(&m_lnf);
        // The chooser opens where the test's files are.
        writeLastFolder(m_outside.path());
    }

    ~NoticeRig()
    {
        closeChooser();
        canvas().setLookAndFeel(nullptr);
    }

    NoticeRig(const NoticeRig&) = delete;
    NoticeRig& operator=(const NoticeRig&) = delete;

    EditorRig& rig() { return m_rig; }
    Velmo::Plugin::PluginAudioProcessor& processor() { return m_rig.processor(); }
    Velmo::UI::Layout::MainEditorComponent& canvas() { return m_rig.canvas(); }
    Velmo::UI::Components::NoticeLine& line() { return canvas().getNoticeLine(); }
    std::string lineText() { return line().getShownText().toStdString(); }
    int alerts() const { return m_lnf.alerts; }
    const std::filesystem::path& outside() const { return m_outside.path(); }

    // The display's report that the window has the focus comes late; arriving after a dialog of
    // the editor's took the keys, it would hand them back to the window.
    void settleFocus()
    {
        ASSERT_TRUE(UiTesting::pumpUntil([this] { return m_rig.editor().hasKeyboardFocus(true); }));
        UiTesting::pump();
    }

    juce::String write(const OfferedFile& file)
    {
        const auto path = outside() / file.name;
        Velmo::Testing::writeFile(path, file.bytes());
        return juce::String(path.string());
    }

    void writeLastFolder(const std::filesystem::path& folder)
    {
        auto& preferences = processor().getPreferences();
        const juce::ScopedWriteLock lock(preferences.getLock());
        preferences.getTree().setProperty(SampleFileChooser::k_lastFolder, juce::String(folder.string()), nullptr);
    }

    EditorHoldings holdings()
    {
        EditorHoldings now;
        for (int k = 0; k < 14; ++k)
            now.keys[static_cast<std::size_t>(k)] = processor().getBankStateHandler().getSampleForKey(k);
        const auto document = processor().getUserBankHandler().getDocumentFile();
        now.userBankDocument = document.existsAsFile() ? document.loadFileAsString().toStdString() : "";
        now.sampleInfoShown = canvas().getSampleInfoScreen().isShowing();
        now.saveScreenShown = canvas().getSaveScreen().isVisible();
        now.currentPreset = processor().getPresetManager().getCurrentPreset().name.toString().toStdString();
        now.editedKey = static_cast<int>(processor().getState().getProperty("edit_ui_note_selected_val", 0));
        return now;
    }

    // The edit page, opened with the top bar's Edit button, and its sample display.
    Velmo::UI::Components::SampleDisplayComponent& openEditPage()
    {
        if (!canvas().isEditPageOpen())
            EditorRig::click(canvas().getTopBar().getEditButton());
        UiTesting::pump();
        return display();
    }
    Velmo::UI::Components::SampleDisplayComponent& display()
    {
        return canvas().getEditSection()->getSampleSection().getDisplay();
    }

    // The bank browser on the user bank, and the drop zone of its first empty position.
    juce::Component& openUserBankPosition()
    {
        if (!canvas().getBanksButton().getToggleState())
            EditorRig::click(canvas().getBanksButton());
        if (!canvas().getUserButton().getToggleState())
            EditorRig::click(canvas().getUserButton());
        UiTesting::pump();
        auto& keyboard = canvas().getKeyboardSection().getKeyboard();
        for (int row = 0; row < 8; ++row)
            for (int position = 0; position < 14; ++position)
                if (auto& key = keyboard.getBrowserKey(row, position); !key.isActive() && key.getDropZone() != nullptr)
                    return *key.getDropZone();
        ADD_FAILURE() << "no empty user-bank position";
        return canvas();
    }

    // Files from another program dropped on a component, as the editor's window hears them.
    bool dropOn(juce::Component& target, const juce::StringArray& files)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        auto* peer = rig().editor().getPeer();
        info.position = peer->getComponent().getLocalPoint(&target, target.getLocalBounds().getCentre());
        peer->handleDragMove(info);
        const bool taken = peer->handleDragDrop(info);
        UiTesting::pump();
        return taken;
    }

    // The display's load button, shown once the pointer is over the display, and the chooser it
    // opens.
    juce::FileChooserDialogBox* openChooser()
    {
        auto& shown = display();
        // From outside onto the display: its load button shows on the way in.
        UiTesting::Mouse::move(canvas(), {600.0f, 30.0f});
        UiTesting::Mouse::move(shown, {40.0f, 40.0f});
        auto& button = shown.getLoadButton();
        EXPECT_TRUE(button.isVisible()) << "the load button shows while the pointer is over the display";
        EditorRig::click(button);
        UiTesting::pumpUntil([] { return SampleFileChooser::findOpenDialog() != nullptr; });
        auto* dialog = SampleFileChooser::findOpenDialog();
        if (dialog == nullptr)
            return nullptr;
        // The display gives the new window the focus as a person's window manager would.
        dialog->getPeer()->grabFocus();
        UiTesting::pumpUntil([dialog] { return dialog->getPeer()->isFocused(); });
        UiTesting::pumpUntil([] { return !isListing(); });
        return dialog;
    }

    static SampleFileBrowser* browserOf(juce::Component& dialog)
    {
        if (auto* browser = dynamic_cast<SampleFileBrowser*>(&dialog))
            return browser;
        for (auto* child : dialog.getChildren())
            if (auto* browser = browserOf(*child))
                return browser;
        return nullptr;
    }

    template <typename Kind>
    static Kind* childOf(juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* found = dynamic_cast<Kind*>(child))
                return found;
            if (auto* found = childOf<Kind>(*child))
                return found;
        }
        return nullptr;
    }

    static juce::TextButton* buttonOf(juce::Component& root, const juce::String& text)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*>(child);
                button != nullptr && button->getButtonText() == text)
                return button;
            if (auto* button = buttonOf(*child, text))
                return button;
        }
        return nullptr;
    }

    // The open chooser's list, once it has read its folder.
    static juce::DirectoryContentsDisplayComponent* listOf(juce::Component& dialog)
    {
        auto* browser = browserOf(dialog);
        return browser != nullptr ? childOf<juce::DirectoryContentsDisplayComponent>(*browser) : nullptr;
    }

    static bool isListing()
    {
        auto* dialog = SampleFileChooser::findOpenDialog();
        auto* list = dialog != nullptr ? listOf(*dialog) : nullptr;
        return list != nullptr && list->directoryContentsList.isStillLoading();
    }

    static std::vector<std::string> listedNames(juce::Component& dialog)
    {
        std::vector<std::string> names;
        UiTesting::pumpUntil([] { return !isListing(); });
        if (auto* list = listOf(dialog))
            for (int i = 0; i < list->directoryContentsList.getNumFiles(); ++i)
                names.push_back(list->directoryContentsList.getFile(i).getFileName().toStdString());
        return names;
    }

    // Keys typed into a box of the chooser's. They go to the box itself: the display's late focus
    // reports for the new window could send them elsewhere half-way.
    static void typeInto(juce::TextEditor& box, const juce::String& text)
    {
        for (const auto character : text)
        {
            box.keyPressed(juce::KeyPress(static_cast<int>(character), {}, character));
            UiTesting::pump();
        }
    }

    // In the open chooser: the file's name typed into the name box, then Open.
    void pickInChooser(juce::Component& dialog, const juce::String& fileName)
    {
        auto* browser = browserOf(dialog);
        ASSERT_NE(browser, nullptr);
        auto* nameBox = childOf<juce::TextEditor>(*browser);
        ASSERT_NE(nameBox, nullptr);
        EditorRig::click(*nameBox);
        nameBox->selectAll();
        typeInto(*nameBox, fileName);
        EXPECT_EQ(nameBox->getText(), fileName);
        auto* open = buttonOf(dialog, "Open");
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->isEnabled()) << "the file exists: it can be opened";
        EditorRig::click(*open);
        EXPECT_TRUE(UiTesting::pumpUntil([] { return SampleFileChooser::findOpenDialog() == nullptr; }))
            << "Open closes the chooser";
        UiTesting::pump();
    }

    void closeChooser()
    {
        if (auto* dialog = SampleFileChooser::findOpenDialog())
            if (auto* cancel = buttonOf(*dialog, "Cancel"))
            {
                EditorRig::click(*cancel);
                UiTesting::pumpUntil([] { return SampleFileChooser::findOpenDialog() == nullptr; });
                UiTesting::pump();
            }
    }

private:
    Velmo::Testing::TemporaryFolder m_outside;
    EditorRig m_rig;
    UiTesting::AlertCountingLnf m_lnf;
};
} // namespace NoticeTesting
