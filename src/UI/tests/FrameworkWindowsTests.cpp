// SPDX-License-Identifier: GPL-3.0-or-later
// The framework's own windows around the editor: the audio settings dialog's device selector, the
// Options menu and a window's title and notice line, as the framework windows' look colours them.
#include "TextContrast.h"
#include "UI/Style/FrameworkWindowsLnF.h"
#include "UI/Style/Palette.h"
#include "UiTestSupport.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdio>

namespace
{
using Velmo::UI::Style::FrameworkWindowsLnF;
namespace Palette = Velmo::UI::Style::Palette;

constexpr double k_minimumContrast = 4.5;

void expectReadable(const std::vector<UiTesting::TextOnGround>& texts)
{
    for (const auto& text : texts)
        std::printf("  %-70s %.2f to 1\n", text.where.toRawUTF8(), text.ratio());
    for (const auto& text : texts)
        EXPECT_GE(text.ratio(), k_minimumContrast)
            << text.where << ": " << text.text.toDisplayString(false) << " on " << text.ground.toDisplayString(false);
}

// The dialog's content as the standalone builds it: the device selector on the window's ground.
class SettingsContent : public juce::Component
{
public:
    explicit SettingsContent(juce::AudioDeviceManager& manager)
        : m_selector(manager, 0, 0, 0, 2, true, false, true, false)
    {
        setOpaque(true);
        addAndMakeVisible(m_selector);
        setSize(500, 550);
    }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    }
    void resized() override { m_selector.setBounds(getLocalBounds()); }

private:
    juce::AudioDeviceSelectorComponent m_selector;
};
} // namespace

TEST(FrameworkWindows, EveryTextOfTheAudioSettingsReads)
{
    FrameworkWindowsLnF look;
    juce::AudioDeviceManager manager;
    manager.initialise(0, 2, nullptr, false);
    // A type chosen, as the standalone always has one: its device, rate and buffer rows show.
    manager.setCurrentAudioDeviceType("ALSA", true);
    SettingsContent content(manager);
    content.setLookAndFeel(&look);
    UiTesting::TestWindow window(content, 540, 590);
    UiTesting::pump();

    const auto texts = UiTesting::textsUnder(content, FrameworkWindowsLnF::windowColour());
    // Device type, output, MIDI inputs and output at the least.
    EXPECT_GE(texts.size(), 4u);
    expectReadable(texts);
    UiTesting::saveScreenshot(content, "framework-audio-settings");
    content.setLookAndFeel(nullptr);
    manager.closeAudioDevice();
}

TEST(FrameworkWindows, TheOptionsMenuTitleBarAndNoticeRead)
{
    FrameworkWindowsLnF look;
    // The program's white menus, plain and highlighted items.
    const auto menuText = look.findColour(juce::PopupMenu::textColourId);
    EXPECT_GE(UiTesting::contrastRatio(menuText, Palette::WHITE), k_minimumContrast);
    EXPECT_GE(UiTesting::contrastRatio(menuText, Palette::LIGHT_GREY), k_minimumContrast);
    // A title bar takes the window's ground.
    EXPECT_GE(UiTesting::contrastRatio(look.findColour(juce::DocumentWindow::textColourId),
                                       FrameworkWindowsLnF::windowColour()),
              k_minimumContrast);
    EXPECT_GE(UiTesting::contrastRatio(FrameworkWindowsLnF::noticeTextColour(), FrameworkWindowsLnF::noticeColour()),
              k_minimumContrast);
    // An alert's text on its own ground.
    EXPECT_GE(UiTesting::contrastRatio(look.findColour(juce::AlertWindow::textColourId),
                                       look.findColour(juce::AlertWindow::backgroundColourId)),
              k_minimumContrast);

    juce::PopupMenu menu;
    menu.addItem(1, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem(2, "Save current state...");
    menu.addItem(3, "Load a saved state...", false);
    menu.addSeparator();
    menu.addItem(4, "Reset to default state", true, true);
    menu.setLookAndFeel(&look);
    juce::Component anchor;
    anchor.setSize(60, 20);
    UiTesting::TestWindow window(anchor, 300, 200);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&anchor));
    juce::Component* shown = nullptr;
    UiTesting::pumpUntil(
        [&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent(i);
                    c != &window.host() && c->isShowing() && c->getWidth() > 0)
                    shown = c;
            return shown != nullptr;
        });
    ASSERT_NE(shown, nullptr);
    UiTesting::saveScreenshot(*shown, "framework-options-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    UiTesting::pump();
}
