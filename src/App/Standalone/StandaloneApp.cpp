// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone instrument: the framework's application around our own window.
#include "StandaloneWindow.h"
#include "Core/FreedMemory.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace Velmo::Standalone
{
namespace
{
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The process is ours: freed audio goes back to the system at once.
        Core::keepLargeBlocksMapped();
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        m_properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        m_window = std::make_unique<StandaloneWindow>(getApplicationName(), m_properties.getUserSettings());
        m_window->setVisible(true);
    }

    void shutdown() override
    {
        m_window = nullptr;
        m_properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (m_window != nullptr)
            m_window->pluginHolder->savePluginState();
        // A dialog still open is closed first; the quit is asked again once it is gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties m_properties;
    std::unique_ptr<StandaloneWindow> m_window;
};
} // namespace
} // namespace Velmo::Standalone

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new Velmo::Standalone::StandaloneApp();
}
