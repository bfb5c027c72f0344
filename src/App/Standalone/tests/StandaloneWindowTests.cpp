// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone's window on a virtual display, as its script starts it: with a dummy JACK server
// (VELMO_STANDALONE_CASE=device) or with none (=none). It says on the error stream which device
// plays, or that none does and then also in a line over the editor; its settings dialog and menu
// read. With =scaled it starts the application itself on a stored scale. Screenshots of each land
// beside the editor's for a person to look at.
#include "ProcessorRig.h"
#include "ScreenCapture.h"
#include "StandaloneWindow.h"
#include "TextContrast.h"
#include "UI/Style/Palette.h"
#include "UiTestSupport.h"
#include "WindowTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace
{
using Velmo::Standalone::StandaloneWindow;
using Velmo::UI::Style::FrameworkWindowsLnF;

constexpr double k_minimumContrast = 4.5;

std::string standaloneCase()
{
    const char* value = std::getenv("VELMO_STANDALONE_CASE");
    return value != nullptr ? value : "";
}

juce::Component* findDesktopWindow(const std::function<bool(juce::Component&)>& matches)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->isShowing() && matches(*c))
            return c;
    return nullptr;
}

// The window's own texts: the editor's stand on its background pictures, which its tests check.
void expectReadable(juce::Component& root, juce::Colour ground, const juce::Component* editor = nullptr)
{
    const auto texts = UiTesting::textsUnder(root, ground, editor);
    EXPECT_FALSE(texts.empty());
    for (const auto& text : texts)
        EXPECT_GE(text.ratio(), k_minimumContrast)
            << text.where << ": " << text.text.toDisplayString(false) << " on " << text.ground.toDisplayString(false);
}

class Standalone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessorTesting::writeToneKit(m_dataRoot.kitsFolder() / "Tones.sbe");
        m_window = std::make_unique<StandaloneWindow>("Velmo Drum Ruvavirore", &m_settings);
        m_window->setVisible(true);
        UiTesting::pumpUntil([this] { return m_window->isShowing(); });
        UiTesting::pump();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        UiTesting::pump();
        m_window = nullptr;
        UiTesting::pump();
    }

    // The framework's settings dialog, opened as its menu item opens it.
    juce::Component* openSettings()
    {
        m_window->getPluginHolder()->showAudioSettingsDialog();
        juce::Component* dialog = nullptr;
        UiTesting::pumpUntil(
            [&]
            {
                dialog = findDesktopWindow([](juce::Component& c)
                                           { return dynamic_cast<juce::DialogWindow*>(&c) != nullptr; });
                return dialog != nullptr;
            });
        UiTesting::pump();
        return dialog;
    }

    // What the window writes to the error stream.
    Velmo::Testing::CapturedLog m_log;
    ProcessorTesting::ScopedDataRoot m_dataRoot;
    juce::PropertySet m_settings;
    std::unique_ptr<StandaloneWindow> m_window;
};
} // namespace

TEST_F(Standalone, WithoutADeviceTheWindowSaysSoOverTheEditor)
{
    if (standaloneCase() != "none")
        GTEST_SKIP() << "run by standalone-under-jack.sh without a server";
    EXPECT_EQ(m_window->getNoticeText(), StandaloneWindow::noDeviceText());
    const auto& notice = m_window->getNotice();
    EXPECT_TRUE(notice.isShowing());
    // The line lies between the title bar and the editor, which keeps its whole size below it.
    auto* content = m_window->getContentComponent();
    ASSERT_NE(content, nullptr);
    EXPECT_GE(content->getY(), notice.getBottom());
    EXPECT_EQ(content->getBottom(), m_window->getHeight() - m_window->getBorderThickness().getBottom());
    EXPECT_NE(m_log.text().find(StandaloneWindow::noDeviceText().toStdString() + "\n"), std::string::npos)
        << m_log.text();
    expectReadable(*m_window, FrameworkWindowsLnF::windowColour(), content);
    // From the screen, once the editor has drawn its first frame: it draws through OpenGL.
    EXPECT_TRUE(
        UiTesting::pumpUntil([content] { return !UiTesting::isUniform(UiTesting::captureOnScreen(*content)); }));
    EXPECT_TRUE(UiTesting::saveScreenCapture(*m_window, "standalone-no-device"));
}

TEST_F(Standalone, WithADeviceItIsNamedInOneLineAndTheWindowShowsTheEditorAlone)
{
    if (standaloneCase() != "device")
        GTEST_SKIP() << "run by standalone-under-jack.sh with a dummy JACK server";
    UiTesting::pumpUntil([this] { return m_window->getNoticeText().isEmpty(); });
    EXPECT_EQ(m_window->getNoticeText(), "");
    EXPECT_FALSE(m_window->getNotice().isVisible());
    auto* device = m_window->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(m_window->getDeviceManager().getCurrentAudioDeviceType(), "JACK");
    const auto line = StandaloneWindow::describeDevice(*device, "JACK").toStdString();
    EXPECT_NE(line.find("\"system\" (JACK), 48000 Hz, blocks of 256 samples"), std::string::npos) << line;
    // Said once, on a line of its own.
    const auto log = m_log.text();
    EXPECT_NE(log.find(line + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    auto* content = m_window->getContentComponent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getY(), m_window->juce::StandaloneFilterWindow::getContentComponentBorder().getTop());
    EXPECT_TRUE(
        UiTesting::pumpUntil([content] { return !UiTesting::isUniform(UiTesting::captureOnScreen(*content)); }));
    EXPECT_TRUE(UiTesting::saveScreenCapture(*m_window, "standalone-with-device"));
}

// Made as small as a drag of its border can make it, the window still holds the whole canvas at
// its smallest scale below its title bar, none of it cut off, and the canvas's OpenGL window
// with it.
TEST_F(Standalone, AtItsSmallestTheWindowHoldsTheWholeCanvas)
{
    if (standaloneCase() != "device" && standaloneCase() != "none")
        GTEST_SKIP() << "run by standalone-under-jack.sh";
    auto* constrainer = m_window->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    const auto before = m_window->getBounds();
    constrainer->setBoundsForComponent(m_window.get(), before.withSize(100, 100), false, false, true, true);
    UiTesting::pump();
    auto* content = m_window->getContentComponent();
    ASSERT_NE(content, nullptr);
    juce::Component* editor = nullptr;
    for (auto* child : content->getChildren())
        if (dynamic_cast<juce::AudioProcessorEditor*>(child) != nullptr)
            editor = child;
    ASSERT_NE(editor, nullptr);
    ASSERT_GT(editor->getNumChildComponents(), 0);
    auto* canvas = editor->getChildComponent(0);
    const auto canvasOnWindow = m_window->getLocalArea(canvas, canvas->getLocalBounds());
    const auto border = m_window->getBorderThickness();
    const auto inside = border.subtractedFrom(m_window->getLocalBounds());
    EXPECT_EQ(canvasOnWindow.getWidth(), 612) << canvasOnWindow.toString();
    EXPECT_EQ(canvasOnWindow.getHeight(), 400) << canvasOnWindow.toString();
    EXPECT_TRUE(inside.contains(canvasOnWindow))
        << "canvas " << canvasOnWindow.toString() << " in a window of " << m_window->getBounds().toString()
        << " whose inside is " << inside.toString();
    EXPECT_EQ(m_window->getLocalArea(editor, editor->getLocalBounds()), canvasOnWindow) << "the editor fits it";

    // The display's own windows: the canvas's OpenGL child lies within the application's.
    UiTesting::pumpUntil([content] { return !UiTesting::isUniform(UiTesting::captureOnScreen(*content)); });
    const auto screenCanvas = canvas->getScreenBounds();
    bool found = false;
    for (const auto& window : StandaloneTesting::shownWindows())
        if (!window.topLevel && window.screenBounds.getWidth() == 612 && window.screenBounds.getHeight() == 400)
        {
            found = true;
            EXPECT_EQ(window.screenBounds.getPosition(), screenCanvas.getPosition());
            EXPECT_TRUE(m_window->getScreenBounds().contains(window.screenBounds));
        }
    EXPECT_TRUE(found) << "no 612 x 400 OpenGL window";
    EXPECT_TRUE(UiTesting::saveScreenCapture(*m_window, "standalone-smallest-" + juce::String(standaloneCase())));
}

TEST_F(Standalone, TheSettingsDialogAndTheOptionsMenuRead)
{
    if (standaloneCase() != "device" && standaloneCase() != "none")
        GTEST_SKIP() << "run by standalone-under-jack.sh";
    auto* dialog = openSettings();
    ASSERT_NE(dialog, nullptr);
    auto* window = dynamic_cast<juce::ResizableWindow*>(dialog);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->getContentComponent(), nullptr);
    expectReadable(*window->getContentComponent(), window->getBackgroundColour());
    UiTesting::saveScreenshot(*window->getContentComponent(), "standalone-settings-" + juce::String(standaloneCase()));
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    UiTesting::pump();

    // The Options button opens the framework's menu, white with the program's green.
    juce::Button* options = nullptr;
    for (auto* child : m_window->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child);
            button != nullptr && button->getButtonText() == "Options")
            options = button;
    ASSERT_NE(options, nullptr);
    EXPECT_GE(UiTesting::contrastRatio(options->findColour(juce::TextButton::textColourOffId),
                                       options->findColour(juce::TextButton::buttonColourId)),
              k_minimumContrast);
    options->triggerClick();
    juce::Component* menu = nullptr;
    UiTesting::pumpUntil(
        [&]
        {
            menu = findDesktopWindow([this](juce::Component& c) { return &c != m_window.get(); });
            return menu != nullptr;
        });
    ASSERT_NE(menu, nullptr);
    const auto& look = menu->getLookAndFeel();
    EXPECT_NE(dynamic_cast<const FrameworkWindowsLnF*>(&look), nullptr);
    const auto text = look.findColour(juce::PopupMenu::textColourId);
    EXPECT_GE(UiTesting::contrastRatio(text, juce::Colours::white), k_minimumContrast);
    EXPECT_GE(UiTesting::contrastRatio(text, Velmo::UI::Style::Palette::LIGHT_GREY), k_minimumContrast);
    UiTesting::saveScreenshot(*menu, "standalone-options-menu");
}

// The application as a person starts it, with the machine's preferences holding a scale from an
// earlier session: the canvas opens at that scale, drawn in a window of OpenGL's own.
TEST(StandaloneApplication, AStoredScaleOpensTheCanvasAtThatSizeInAnOpenGLWindow)
{
    if (standaloneCase() != "scaled")
        GTEST_SKIP() << "run by standalone-under-jack.sh, which names the application";
    const char* application = std::getenv("VELMO_STANDALONE_APP");
    ASSERT_NE(application, nullptr);
    const ProcessorTesting::ScopedDataRoot dataRoot;
    ProcessorTesting::writeToneKit(dataRoot.kitsFolder() / "Tones.sbe");
    {
        juce::ValueTree preferences("preferences");
        preferences.setProperty("scale_id", 1.25, nullptr);
        juce::FileOutputStream out(juce::File(juce::String((dataRoot.sharedFolder() / "settings.pref").string())));
        ASSERT_TRUE(out.openedOk());
        preferences.writeToStream(out);
    }

    juce::ChildProcess app;
    ASSERT_TRUE(
        app.start(juce::StringArray{application}, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto canvasWindow = []() -> std::optional<StandaloneTesting::ShownWindow>
    {
        for (const auto& window : StandaloneTesting::shownWindows())
            if (!window.topLevel && window.screenBounds.getWidth() == 1530 && window.screenBounds.getHeight() == 1000)
                return window;
        return std::nullopt;
    };
    std::optional<StandaloneTesting::ShownWindow> canvas;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(canvas = canvasWindow()) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The canvas once its first frames are drawn, and then the whole application window.
    juce::Image canvasShot, shot;
    if (canvas.has_value())
    {
        for (int i = 0; i < 100 && UiTesting::isUniform(canvasShot = UiTesting::captureScreen(canvas->screenBounds));
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const auto& window : StandaloneTesting::shownWindows())
            if (window.topLevel && window.screenBounds.contains(canvas->screenBounds))
                shot = UiTesting::captureScreen(window.screenBounds);
    }
    app.kill();
    const auto log = app.readAllProcessOutput().toStdString();

    ASSERT_TRUE(canvas.has_value()) << "no 1530 x 1000 child window within five seconds\n" << log;
    EXPECT_FALSE(UiTesting::isUniform(canvasShot)) << "the canvas drew nothing";
    UiTesting::saveImage(shot, "standalone-scale-1.25");
    EXPECT_EQ(log.find("GL_ERROR"), std::string::npos) << log;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
