// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Style/FrameworkWindowsLnF.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace Velmo::Standalone
{
// The standalone instrument's window: the framework's, with the program's look for its title bar,
// menu and settings dialog, and a line over the editor for as long as no audio device plays,
// saying so and where to choose one. Each device that opens is named on the error stream in one
// line.
class StandaloneWindow : public juce::StandaloneFilterWindow, private juce::ChangeListener, private juce::Timer
{
public:
    static constexpr int k_noticeHeight = 28;

    StandaloneWindow(const juce::String& title, juce::PropertySet* settings);
    ~StandaloneWindow() override;

    // Empty while a device plays.
    juce::String getNoticeText() const;
    const juce::Label& getNotice() const { return m_notice; }

    // One line naming the device, its type, rate and block size.
    static juce::String describeDevice(juce::AudioIODevice& device, const juce::String& typeName);
    static juce::String noDeviceText();

    juce::BorderSize<int> getContentComponentBorder() override;
    void resized() override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { updateDeviceState(); }
    // A device can also stop without telling its manager (a JACK server that goes away).
    void timerCallback() override { updateDeviceState(); }
    void updateDeviceState();
    void showNotice(bool show);

    Velmo::UI::Style::FrameworkWindowsLnF m_look;
    juce::Label m_notice;
    bool m_noticeShown = false;
    juce::String m_lastReport;
};
} // namespace Velmo::Standalone
