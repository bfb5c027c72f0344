// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/SampleFileChooser.h"

#include "Core/FileSystem.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/Preferences.h"
#include "UI/Components/SampleFileCheck.h"
#include "UI/Layout/EditorPreferences.h"

#include <utility>

namespace Velmo::UI::Components
{
namespace
{
// Lets the user pick one sample file without blocking the message thread and hands the choice to a
// callback. The launch step finds a start folder, wraps the caller's callback so that a picked
// file's folder is stored first, and then opens either the platform's dialog or a framework dialog
// around the browser. Either dialog is kept alive by a shared pointer inside its own completion
// callback, which gives it up in a later message. The stored folder is where the next launch
// begins while it still exists.
const juce::String k_title{"Load a sample."};
constexpr int k_filterBoxWidth = 150;
constexpr int k_filterBoxGap = 8;

#if JUCE_LINUX
// An ordinary constant rather than a second conditional block, so both branches in launch are
// compiled on every platform.
constexpr bool k_frameworkDialogOnly = true;
#else
constexpr bool k_frameworkDialogOnly = false;
#endif
} // namespace

const juce::Identifier SampleFileChooser::k_lastFolder{"last_sample_folder"};

AudioFileFilter::AudioFileFilter() : juce::FileFilter("Audio files") {}

bool AudioFileFilter::isFileSuitable(const juce::File& file) const
{
    return file.hasFileExtension(SampleFiles::extensions());
}

SampleFileBrowser::SampleFileBrowser(const juce::File& startFolder)
    : juce::FileBrowserComponent(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 startFolder, nullptr, nullptr)
{
    m_filterBox.addItem("Audio files", k_audioFilesId);
    m_filterBox.addItem("All files", k_allFilesId);
    m_filterBox.setSelectedId(k_audioFilesId, juce::dontSendNotification);
    m_filterBox.setTooltip("The files the instrument reads: " + SampleFiles::extensionsInWords());
    m_filterBox.onChange = [this]
    {
        const juce::FileFilter* shown = &m_audioFiles;
        if (isShowingAllFiles())
            shown = &m_allFiles;
        // The base class keeps only the pointer, which is why both filters are members that live
        // as long as the browser.
        setFileFilter(shown);
    };
    // The selection above was made without a notification and before onChange was set, so the
    // matching filter has to be applied here.
    setFileFilter(&m_audioFiles);
    addAndMakeVisible(m_filterBox);
}

SampleFileBrowser::~SampleFileBrowser()
{
    // The list must not look at a filter that goes before the base class.
    setFileFilter(nullptr);
}

void SampleFileBrowser::resized()
{
    // Runs first on every resize because it resets the name box to the full row; otherwise the box
    // would shrink further each time.
    juce::FileBrowserComponent::resized();
    // The framework's layout gives the file name box the whole bottom row; the filter takes its
    // right end.
    for (auto* child : getChildren())
        if (auto* nameBox = dynamic_cast<juce::TextEditor*>(child))
        {
            auto row = nameBox->getBounds();
            // At most half the row goes to the filter: a row of 400 gives it 150 and leaves 242
            // for the name after the gap, while a row of 200 gives 100 and leaves 92.
            m_filterBox.setBounds(row.removeFromRight(std::min(k_filterBoxWidth, row.getWidth() / 2)));
            row.removeFromRight(k_filterBoxGap);
            nameBox->setBounds(row);
            break;
        }
}

// The framework's dialog around the browser, in the look of the windows around the editor; it
// keeps itself until its answer has been given.
class SampleFileChooser::FrameworkDialog : public std::enable_shared_from_this<FrameworkDialog>
{
public:
    FrameworkDialog(const juce::File& startFolder, std::function<void(const juce::File&)> onChosen)
        : m_browser(startFolder),
          m_dialog(k_title, {}, m_browser, false, Style::FrameworkWindowsLnF::windowColour(), nullptr),
          m_onChosen(std::move(onChosen))
    {
        m_dialog.setLookAndFeel(&m_look);
    }

    // The dialog points at m_look, so it is detached before the members are destroyed.
    ~FrameworkDialog() { m_dialog.setLookAndFeel(nullptr); }

    // The object must already be owned by a shared pointer, or shared_from_this throws.
    void launch(juce::Component* near)
    {
        m_dialog.centreWithDefaultSize(near);
        // Held by the callback until the dialog answers.
        auto keep = shared_from_this();
        // The final false stops the modal manager from deleting the dialog, which is a member of
        // this object.
        m_dialog.enterModalState(true,
                                 juce::ModalCallbackFunction::create(
                                     [keep](int result) mutable
                                     {
                                         keep->finish(result);
                                         // Released on a later turn, not inside its own callback.
                                         juce::MessageManager::callAsync([done = std::move(keep)] {});
                                     }),
                                 false);
    }

private:
    void finish(int result)
    {
        m_dialog.setVisible(false);
        // A file can still be selected when the dialog is cancelled, so the result is tested as
        // well as the selection.
        const auto picked =
            result != 0 && m_browser.getNumSelectedFiles() > 0 ? m_browser.getSelectedFile(0) : juce::File();
        // Emptying the member before the call means the answer is given at most once, even if
        // finish were entered again.
        if (auto onChosen = std::exchange(m_onChosen, {}))
            onChosen(picked);
    }

    // The browser is declared before the dialog that refers to it, so it is built earlier and
    // destroyed later.
    Style::FrameworkWindowsLnF m_look;
    SampleFileBrowser m_browser;
    juce::FileChooserDialogBox m_dialog;
    std::function<void(const juce::File&)> m_onChosen;
};

void SampleFileChooser::launch(Plugin::PluginAudioProcessor& processor, std::function<void(const juce::File&)> onChosen)
{
    const auto start = startFolder(processor);
    // The processor may be deleted while the dialog is open; then no folder is stored, but
    // onChosen still runs.
    const juce::WeakReference<Plugin::PluginAudioProcessor> owner(&processor);
    auto answer = [owner, onChosen = std::move(onChosen)](const juce::File& picked)
    {
        if (owner != nullptr && picked != juce::File())
            rememberFolderOf(owner->getPreferences(), picked);
        if (onChosen)
            onChosen(picked);
    };

    if (!k_frameworkDialogOnly && juce::FileChooser::isPlatformDialogAvailable())
    {
        auto chooser = std::make_shared<juce::FileChooser>(k_title, start, SampleFiles::wildcards(), true);
        chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [chooser, answer = std::move(answer)](const juce::FileChooser& finished) mutable
                             {
                                 answer(finished.getResult());
                                 // Moving the pointer out breaks the cycle of a chooser holding a
                                 // callback that holds the chooser, and delays its destruction
                                 // until this callback has returned.
                                 juce::MessageManager::callAsync([done = std::move(chooser)] {});
                             });
        return;
    }
    juce::Component* near = processor.getActiveEditor();
    if (near != nullptr)
        near = near->getTopLevelComponent();
    // The temporary pointer ends with this statement; by then launch has put another one into the
    // modal callback.
    std::make_shared<FrameworkDialog>(start, std::move(answer))->launch(near);
}

juce::FileChooserDialogBox* SampleFileChooser::findOpenDialog()
{
    // Matched by title as well as type, so other file dialogs on the desktop are passed over.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(desktop.getComponent(i));
            dialog != nullptr && dialog->isVisible() && dialog->getName() == k_title)
            return dialog;
    return nullptr;
}

juce::File SampleFileChooser::startFolder(Plugin::PluginAudioProcessor& processor)
{
    // Checked as text before a File is made from it, since JUCE expects an absolute path there. A
    // folder deleted in the meantime falls through to the documents folder.
    const auto stored = UI::Layout::readPreference(processor.getPreferences(), k_lastFolder).toString();
    // Another program's file may hold anything under the name.
    if (juce::File::isAbsolutePath(stored))
        if (const juce::File folder(stored); folder.isDirectory())
            return folder;
    return documentsFolder(processor);
}

juce::File SampleFileChooser::documentsFolder(Plugin::PluginAudioProcessor& processor)
{
    // The user folder lies three levels below the documents folder the product resolved (which
    // VELMO_DATA_ROOT moves, as it moves the user folder).
    const auto documents =
        Core::toJuceFile(processor.getFolders().User).getParentDirectory().getParentDirectory().getParentDirectory();
    // For a user folder A/B/C/D this tests A.
    if (documents.isDirectory())
        return documents;
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

void SampleFileChooser::rememberFolderOf(Preferences& preferences, const juce::File& picked)
{
    const auto folder = picked.getParentDirectory();
    // If the folder has gone, the one remembered earlier is kept.
    if (folder.isDirectory())
        UI::Layout::writePreference(preferences, k_lastFolder, folder.getFullPathName());
}
} // namespace Velmo::UI::Components
