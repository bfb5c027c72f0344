// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandaloneWindow.h"

#include "Core/Log.h"
#include "UI/Style/Fonts.h"

namespace Velmo::Standalone
{
namespace
{
// Keeps the window's notice and the log in step with the audio device. Change messages from the
// device manager and a repeating timer both end in updateDeviceState(), which logs a changed
// report and tells showNotice() whether nothing plays. The notice takes its room from the window's
// border: getContentComponentBorder() widens the top while it is shown, and resized() places the
// label in that strip, so the editor is pushed down and not covered.
constexpr int k_devicePollMs = 1000;

// The device that plays our output, or null.
juce::AudioIODevice* playingDevice(juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    // A device that is open and running but has no active output channel counts as none.
    if (device == nullptr || !device->isOpen() || !device->isPlaying() ||
        device->getActiveOutputChannels().countNumberOfSetBits() == 0)
        return nullptr;
    return device;
}
} // namespace

StandaloneWindow::StandaloneWindow(const juce::String& title, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow(title, Velmo::UI::Style::FrameworkWindowsLnF::windowColour(), settings, false)
{
    setLookAndFeel(&m_look);
    m_notice.setColour(juce::Label::backgroundColourId, Velmo::UI::Style::FrameworkWindowsLnF::noticeColour());
    m_notice.setColour(juce::Label::textColourId, Velmo::UI::Style::FrameworkWindowsLnF::noticeTextColour());
    m_notice.setJustificationType(juce::Justification::centred);
    m_notice.setFont(Velmo::UI::Style::getDefaultTypeface().withPointHeight(14.0f));
    m_notice.setText(noDeviceText(), juce::dontSendNotification);
    addChildComponent(m_notice);
    getDeviceManager().addChangeListener(this);
    updateDeviceState();
    startTimer(k_devicePollMs);
}

StandaloneWindow::~StandaloneWindow()
{
    stopTimer();
    getDeviceManager().removeChangeListener(this);
    removeChildComponent(&m_notice);
    // m_look is a member and is destroyed before the base classes, which must not be left pointing
    // at it.
    setLookAndFeel(nullptr);
}

juce::String StandaloneWindow::noDeviceText()
{
    return "No audio output device is playing: choose one in Options > Audio/MIDI Settings...";
}

juce::String StandaloneWindow::getNoticeText() const
{
    return m_noticeShown ? m_notice.getText() : juce::String();
}

juce::String StandaloneWindow::describeDevice(juce::AudioIODevice& device, const juce::String& typeName)
{
    return "Audio output: \"" + device.getName() + "\" (" + typeName + "), " +
           juce::String(juce::roundToInt(device.getCurrentSampleRate())) + " Hz, blocks of " +
           juce::String(device.getCurrentBufferSizeSamples()) + " samples, " +
           juce::String(device.getActiveOutputChannels().countNumberOfSetBits()) + " outputs";
}

void StandaloneWindow::updateDeviceState()
{
    auto& manager = getDeviceManager();
    auto* device = playingDevice(manager);
    const auto report =
        device != nullptr ? describeDevice(*device, manager.getCurrentAudioDeviceType()) : noDeviceText();
    // The timer comes here every second, so only a changed text is logged. A new sample rate or
    // block size changes the text too and gets a line of its own.
    if (report != m_lastReport)
    {
        m_lastReport = report;
        Core::LogLine line;
        line << report.toRawUTF8();
    }
    showNotice(device == nullptr);
}

void StandaloneWindow::showNotice(bool show)
{
    if (show == m_noticeShown)
        return;
    // Set before the resize below, which asks getContentComponentBorder() how much to add around
    // the content.
    m_noticeShown = show;
    m_notice.setVisible(show);
    // The window grows or shrinks by the line; the editor keeps its size below it.
    if (auto* content = getContentComponent())
        setContentComponentSize(content->getWidth(), content->getHeight());
    resized();
}

juce::BorderSize<int> StandaloneWindow::getContentComponentBorder()
{
    auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    if (m_noticeShown)
        border.setTop(border.getTop() + k_noticeHeight);
    return border;
}

void StandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();
    // The base border leaves out the notice's height. With a base top of 30 the label covers 30 to
    // 58 and the editor starts at 58; taking the overridden border would put the label over the
    // editor.
    const auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    m_notice.setBounds(border.getLeft(), border.getTop(), getWidth() - border.getLeftAndRight(), k_noticeHeight);
}
} // namespace Velmo::Standalone
