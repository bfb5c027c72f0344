// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument's editor in the framework's VST3 host window on a virtual display: the size it
// opens at from the machine's preferences, the host resizing it, what the screen shows of it and
// keys typed into it from the display. The plug-in runs its own copy of the framework, so it is
// seen only from outside: the host window, the screen, the files it writes, its error stream.

#include "DisplayInput.h"
#include "HostedPlugin.h"
#include "ScreenCapture.h"
#include "UiTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using HostTesting::productFolder;

constexpr int k_canvasWidth = 1224;
constexpr int k_canvasHeight = 800;
constexpr double k_aspectRatio = static_cast<double>(k_canvasWidth) / k_canvasHeight;

// Runs the message loop, which also dispatches the plug-in's events, until condition holds or
// the time is up.
template <typename Condition>
bool runUntil(Condition condition, int milliseconds)
{
    const auto giveUp = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (!condition() && juce::Time::getMillisecondCounter() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    return condition();
}

void run(int milliseconds)
{
    runUntil([] { return false; }, milliseconds);
}

// The process's error stream into a file while alive: the plug-in's own log writes there.
class CapturedStandardError
{
public:
    CapturedStandardError() : m_file(std::tmpfile())
    {
        std::cerr.flush();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }

    ~CapturedStandardError()
    {
        restore();
        std::fclose(m_file);
    }

    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Everything written so far, and given back to the real stream for a person to read.
    std::string release()
    {
        restore();
        std::string text;
        std::rewind(m_file);
        for (int c = std::fgetc(m_file); c != EOF; c = std::fgetc(m_file))
            text.push_back(static_cast<char>(c));
        std::cerr << text;
        return text;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::cerr.flush();
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved = -1;
};

// The host's window around the plug-in's view, on the desktop at the screen's top left.
class HostWindow
{
public:
    explicit HostWindow(juce::AudioPluginInstance& instance) : m_editor(instance.createEditorIfNeeded())
    {
        if (m_editor == nullptr)
            return;
        m_editor->setTopLeftPosition(0, 0);
        m_editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        m_editor->setVisible(true);
        runUntil([this] { return m_editor->isShowing(); }, 5000);
        run(300);
    }

    ~HostWindow()
    {
        m_editor.reset();
        run(100);
    }

    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool isOpen() const { return m_editor != nullptr && m_editor->isShowing(); }
    juce::AudioProcessorEditor& editor() { return *m_editor; }
    juce::Rectangle<int> size() const { return {m_editor->getWidth(), m_editor->getHeight()}; }

    // As a host's window frame does when the user drags it.
    void resizeTo(int width, int height)
    {
        m_editor->setSize(width, height);
        run(300);
    }

    // What the screen shows once the view has drawn something, or the last try.
    juce::Image capture()
    {
        juce::Image shot;
        runUntil(
            [&]
            {
                shot = UiTesting::captureOnScreen(*m_editor);
                return !UiTesting::isUniform(shot);
            },
            10000);
        return shot;
    }

private:
    std::unique_ptr<juce::AudioProcessorEditor> m_editor;
};

class HostedEditor : public HostTesting::HostedPlugin
{
protected:
    void SetUp() override
    {
        HostedPlugin::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run by run-under-xvfb.sh";
    }

    void TearDown() override
    {
        const auto log = m_standardError.release();
        EXPECT_EQ(log.find("GL_ERROR"), std::string::npos) << log;
    }

    static std::filesystem::path preferencesFile() { return productFolder(*s_dataRoot) / "settings.pref"; }

    // The machine's preferences as a first start finds them (none), or holding only a scale.
    static void storeScale(const std::optional<juce::var>& scale)
    {
        std::filesystem::remove(preferencesFile());
        if (!scale.has_value())
            return;
        juce::ValueTree tree("preferences");
        tree.setProperty("scale_id", *scale, nullptr);
        juce::FileOutputStream out(juce::File(juce::String(preferencesFile().string())));
        ASSERT_TRUE(out.openedOk());
        tree.writeToStream(out);
    }

    // What another instance would read from the file.
    static juce::var storedScale()
    {
        juce::FileInputStream in(juce::File(juce::String(preferencesFile().string())));
        if (!in.openedOk())
            return {};
        return juce::ValueTree::readFromStream(in).getProperty("scale_id");
    }

    CapturedStandardError m_standardError;
};

std::string describe(juce::Rectangle<int> size)
{
    return std::to_string(size.getWidth()) + " x " + std::to_string(size.getHeight());
}
} // namespace

TEST_F(HostedEditor, AFirstStartOpensTheCanvasSizeStoresOneAndShowsTheEditor)
{
    storeScale(std::nullopt);
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    HostWindow window(*instance);
    ASSERT_TRUE(window.isOpen());
    EXPECT_EQ(window.size(), juce::Rectangle<int>(k_canvasWidth, k_canvasHeight)) << describe(window.size());
    EXPECT_TRUE(storedScale().isDouble());
    EXPECT_EQ(static_cast<double>(storedScale()), 1.0);

    const auto shot = window.capture();
    EXPECT_FALSE(UiTesting::isUniform(shot)) << "the view drew nothing";
    UiTesting::saveImage(shot, "hosted-editor");
}

TEST_F(HostedEditor, AStoredScaleOpensTheWindowAtThatSize)
{
    storeScale(1.25);
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    HostWindow window(*instance);
    ASSERT_TRUE(window.isOpen());
    EXPECT_EQ(window.size(), juce::Rectangle<int>(1530, 1000)) << describe(window.size());
    UiTesting::saveImage(window.capture(), "hosted-editor-1.25");
}

// The host asks the view for any size; the plug-in keeps the canvas's aspect within its limits,
// remembers the scale, and the next editor opens at the size the host ended at.
TEST_F(HostedEditor, TheHostsResizeEndsAtTheCanvasAspectWithinLimitsAndIsRestored)
{
    storeScale(std::nullopt);
    for (const auto asked : {1000, 3000})
    {
        SCOPED_TRACE(std::to_string(asked) + " x " + std::to_string(asked));
        juce::Rectangle<int> ended;
        {
            auto instance = load();
            ASSERT_NE(instance, nullptr);
            HostWindow window(*instance);
            ASSERT_TRUE(window.isOpen());
            window.resizeTo(asked, asked);
            ended = window.size();
            EXPECT_NEAR(ended.getWidth(), ended.getHeight() * k_aspectRatio, 1.0) << describe(ended);
            // The framework's wrapper rounds the width it derives from the height: 1050 x 1.53
            // may come out as 1607.
            EXPECT_GE(ended.getWidth(), 600 - 1);
            EXPECT_LE(ended.getWidth(), 1606 + 1);
            EXPECT_GE(ended.getHeight(), 392 - 1);
            EXPECT_LE(ended.getHeight(), 1050);
            const auto stored = storedScale();
            EXPECT_TRUE(stored.isDouble());
            EXPECT_NEAR(static_cast<double>(stored), ended.getWidth() / static_cast<double>(k_canvasWidth), 1.0e-4);
            UiTesting::saveImage(window.capture(), "hosted-editor-resized-" + juce::String(asked));
        }
        // The scale gives the size back within a pixel, and editors opened again and again keep it.
        std::vector<juce::Rectangle<int>> reopenedSizes;
        for (int reopening = 0; reopening < 3; ++reopening)
        {
            auto instance = load();
            ASSERT_NE(instance, nullptr);
            HostWindow reopened(*instance);
            ASSERT_TRUE(reopened.isOpen());
            reopenedSizes.push_back(reopened.size());
        }
        EXPECT_NEAR(reopenedSizes[0].getWidth(), ended.getWidth(), 1.0) << describe(reopenedSizes[0]);
        EXPECT_NEAR(reopenedSizes[0].getHeight(), ended.getHeight(), 1.0) << describe(reopenedSizes[0]);
        EXPECT_EQ(reopenedSizes[1], reopenedSizes[0]) << describe(reopenedSizes[1]);
        EXPECT_EQ(reopenedSizes[2], reopenedSizes[0]) << describe(reopenedSizes[2]);
    }
}

// On Linux the view gets its keys from the display, not through the host's key calls: a click on
// the save button opens the save screen with its name field focused, and keys typed there save a
// preset under the typed name.
TEST_F(HostedEditor, KeysTypedIntoTheSaveFieldReachIt)
{
    storeScale(std::nullopt);
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    HostWindow window(*instance);
    ASSERT_TRUE(window.isOpen());
    window.capture();
    const auto saveButton = window.editor().getScreenPosition() + juce::Point<int>(738, 34);
    ASSERT_TRUE(HostTesting::DisplayInput::clickAt(saveButton)) << "no test extension on the display";
    run(500);
    ASSERT_TRUE(HostTesting::DisplayInput::pressKey("a", true));
    ASSERT_TRUE(HostTesting::DisplayInput::pressKey("BackSpace"));
    ASSERT_TRUE(HostTesting::DisplayInput::typeText("name"));
    run(500);
    UiTesting::saveImage(window.capture(), "hosted-editor-save-typed");
    const auto saved = productFolder(*s_dataRoot) / "Presets" / "Saved Presets" / "name.vlmp";
    EXPECT_FALSE(std::filesystem::exists(saved));
    ASSERT_TRUE(HostTesting::DisplayInput::pressKey("Return"));
    EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(saved); }, 3000)) << saved;
    UiTesting::saveImage(window.capture(), "hosted-editor-saved");
}
