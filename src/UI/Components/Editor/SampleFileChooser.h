// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Style/FrameworkWindowsLnF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Velmo
{
class Preferences;
} // namespace Velmo

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The files a chooser shows while it lists audio only: those whose extension, in any letter case,
// is one the engine reads, and every folder to walk through.
class AudioFileFilter : public juce::FileFilter
{
public:
    AudioFileFilter();
    bool isFileSuitable(const juce::File& file) const override;
    bool isDirectorySuitable(const juce::File&) const override { return true; }
};

// The framework's file browser with a choice beside its file name box: the audio files the
// instrument reads (at first) or all files.
class SampleFileBrowser : public juce::FileBrowserComponent
{
public:
    static constexpr int k_audioFilesId = 1;
    static constexpr int k_allFilesId = 2;

    explicit SampleFileBrowser(const juce::File& startFolder);
    ~SampleFileBrowser() override;

    juce::ComboBox& getFilterBox() { return m_filterBox; }
    bool isShowingAllFiles() const { return m_filterBox.getSelectedId() == k_allFilesId; }

    void resized() override;

private:
    AudioFileFilter m_audioFiles;
    juce::WildcardFileFilter m_allFiles{"*", "*", "All files"};
    juce::ComboBox m_filterBox;
};

// "Load a sample.": one file to open for the sample display. It opens in the folder of the last
// file picked (kept in the preferences as "last_sample_folder"), else in the user's documents
// folder. Where the platform offers no dialog of its own (on Linux the framework would fall back
// to its own dialog, or run an outside program that moves the host's working folder), the
// framework's dialog is shown in the program's framework look, with the choice of audio or all
// files; elsewhere the platform's dialog lists the audio files.
//
// Threads: message thread; nothing waits for the choice.
class SampleFileChooser
{
public:
    static const juce::Identifier k_lastFolder;

    // onChosen runs once on the message thread, with the picked file or with juce::File() when
    // the dialog was closed without one; it may run after the caller is gone.
    static void launch(Plugin::PluginAudioProcessor& processor, std::function<void(const juce::File&)> onChosen);

    // The dialog of ours open now, if any (for tests).
    static juce::FileChooserDialogBox* findOpenDialog();

    // The remembered folder while it exists, else the user's documents folder.
    static juce::File startFolder(Plugin::PluginAudioProcessor& processor);
    static juce::File documentsFolder(Plugin::PluginAudioProcessor& processor);
    static void rememberFolderOf(Preferences& preferences, const juce::File& picked);

private:
    class FrameworkDialog;
};
} // namespace Velmo::UI::Components
