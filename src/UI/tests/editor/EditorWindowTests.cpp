// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window the processor makes, shown as a host shows it: the size it opens at from the
// remembered scale, resizing by its corner, keys passed on, every menu on the canvas at the small
// and the large scale, files dropped through the window, opening and closing while audio plays,
// and what a person sees of it.

#include "EditorWindowTesting.h"
#include "KeyboardTesting.h"
#include "PresetTesting.h"
#include "ScreenCapture.h"

#include "Core/Sampler/SampleBank.h"
#include "Plugin/Processor/PresetManager.h"
#include "Plugin/Processor/Preferences.h"
#include "UI/Editor/EditorFactory.h"
#include "UI/Editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using EditorWindowTesting::HostWindow;
using EditorWindowTesting::OpenEditor;
using KeyboardTesting::flush;
using ProcessorTesting::ProcessorRig;
using UiTesting::Mouse;
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::Plugin::PluginEditor;
using Velmo::UI::Layout::MainEditorComponent;

const juce::Identifier k_scaleId{"scale_id"};

// Sets the remembered scale as another instance's file could hold it; a void value removes it.
void storeScale(PluginAudioProcessor& processor, const juce::var& value)
{
    auto& preferences = processor.getPreferences();
    const juce::ScopedWriteLock lock(preferences.getLock());
    if (value.isVoid())
        preferences.getTree().removeProperty(k_scaleId, nullptr);
    else
        preferences.getTree().setProperty(k_scaleId, value, nullptr);
}

juce::var storedScale(PluginAudioProcessor& processor)
{
    auto& preferences = processor.getPreferences();
    const juce::ScopedWriteLock lock(preferences.getLock());
    return preferences.getTree().getProperty(k_scaleId);
}

// The window at the canvas's aspect ratio, within a pixel; the canvas scaled by the stored scale
// and covering the whole window, none of it cut off.
void expectScaledCanvas(OpenEditor& open)
{
    const auto width = open.editor().getWidth();
    const auto height = open.editor().getHeight();
    EXPECT_NEAR(height, width / PluginEditor::k_aspectRatio, 1.0) << width << " x " << height;
    const double expected = std::clamp(width / 1224.0, 0.5, 2.0);
    const auto stored = storedScale(open.processor());
    ASSERT_TRUE(stored.isDouble()) << stored.toString();
    EXPECT_NEAR(static_cast<double>(stored), expected, 1e-4);
    const auto onWindow = open.editor().getLocalArea(&open.canvas(), open.canvas().getLocalBounds());
    EXPECT_NEAR(onWindow.getWidth(), 1224.0 * expected, 1.0);
    EXPECT_GE(onWindow.getRight(), width - 1) << "the canvas ends short of the window";
    EXPECT_GE(onWindow.getBottom(), height - 1) << "the canvas ends short of the window";
    EXPECT_LE(onWindow.getRight(), width + 1) << "the window cuts the canvas off";
    EXPECT_LE(onWindow.getBottom(), height + 1) << "the window cuts the canvas off";
}

struct ScaleCase
{
    const char* name;
    juce::var stored;
    int width;
    int height;
};

// The stored scale within the limits gives its size; out of them, the nearest size within; what
// is no finite number counts as 1.
TEST(EditorWindow, OpensAtTheRememberedScaleWithinItsLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<ScaleCase> cases{
        {"none", {}, 1224, 800},       {"1.25", 1.25, 1530, 1000},        {"0.5", 0.5, 612, 400},
        {"0.333", 0.333, 612, 400},    {"100", 100.0, 1606, 1050},        {"-1", -1.0, 612, 400},
        {"NaN", nan, 1224, 800},       {"infinity", infinity, 1224, 800}, {"-infinity", -infinity, 1224, 800},
        {"\"abc\"", "abc", 1224, 800}, {"\"1.25\"", "1.25", 1224, 800},   {"integer 1", 1, 1224, 800},
    };
    ProcessorRig rig;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        storeScale(rig.processor(), c.stored);
        OpenEditor open(rig.processor());
        EXPECT_NEAR(open.editor().getWidth(), c.width, 1);
        EXPECT_NEAR(open.editor().getHeight(), c.height, 1);
        EXPECT_TRUE(open.editor().isResizable());
        expectScaledCanvas(open);
        if (c.stored.isVoid())
        {
            EXPECT_EQ(static_cast<double>(storedScale(rig.processor())), 1.0) << "created at first";
            juce::FileInputStream in(rig.processor().getPreferences().getFile());
            EXPECT_EQ(static_cast<double>(juce::ValueTree::readFromStream(in)[k_scaleId]), 1.0)
                << "the next instance reads it from the file";
        }
    }
}

// The corner keeps the aspect ratio and the limits and stores the new scale; its double-click
// returns to the canvas's own size, one anywhere else does nothing.
TEST(EditorWindow, TheCornerResizesAtTheAspectRatioAndItsDoubleClickRestores)
{
    struct Drag
    {
        float dx;
        float dy;
        int width;
    };
    // The width each drag ends at: the constrainer keeps the side that grew more (or shrank less)
    // for its size.
    const std::vector<Drag> drags{{150.0f, 150.0f, 1454},
                                  {-300.0f, -100.0f, 1300},
                                  {-1000.0f, -1000.0f, 612},
                                  {900.0f, 900.0f, 1606},
                                  {-40.0f, -40.0f, 1566}};
    ProcessorRig rig;
    storeScale(rig.processor(), 1.0);
    OpenEditor open(rig.processor());
    auto& editor = open.editor();
    auto& corner = editor.getCornerResizer();
    EXPECT_EQ(corner.getBounds(), juce::Rectangle<int>(1212, 788, 12, 12));
    EXPECT_TRUE(corner.isShowing());
    EXPECT_EQ(editor.getIndexOfChildComponent(&corner), editor.getNumChildComponents() - 1) << "the grip is in front";
    // The canvas's OpenGL frame covers the grip: the canvas draws it again, in the same place,
    // and leaves its clicks to it.
    auto& grip = editor.getCornerGrip();
    const auto expectGripShown = [&]
    {
        EXPECT_EQ(grip.getParentComponent(), &open.canvas());
        EXPECT_TRUE(grip.isShowing());
        bool clicks = true, childClicks = true;
        grip.getInterceptsMouseClicks(clicks, childClicks);
        EXPECT_FALSE(clicks);
        // Whole pixels of the scaled canvas: at most one of them more on each side.
        const auto shown = grip.getScreenBounds();
        const auto at = corner.getScreenBounds();
        EXPECT_TRUE(shown.contains(at)) << shown.toString() << " for " << at.toString();
        EXPECT_TRUE(at.expanded(3).contains(shown)) << shown.toString() << " for " << at.toString();
    };
    expectGripShown();

    for (const auto& drag : drags)
    {
        SCOPED_TRACE(juce::String(drag.dx) + ", " + juce::String(drag.dy));
        const auto before = editor.getBounds();
        // The grip moves with the window: the pointer is followed in the window's coordinates.
        const auto from = editor.getLocalPoint(&corner, corner.getLocalBounds().getCentre().toFloat());
        Mouse::drag(editor, from, from + juce::Point<float>(drag.dx, drag.dy));
        flush();
        EXPECT_NE(editor.getBounds(), before) << "the drag resized nothing";
        EXPECT_EQ(editor.getPosition(), before.getPosition());
        EXPECT_NEAR(editor.getWidth(), drag.width, 1);
        EXPECT_GE(editor.getWidth(), 612);
        EXPECT_GE(editor.getHeight(), 400);
        EXPECT_LE(editor.getHeight(), 1050);
        expectScaledCanvas(open);
        EXPECT_EQ(corner.getBounds(), juce::Rectangle<int>(editor.getWidth() - 12, editor.getHeight() - 12, 12, 12));
        expectGripShown();
        if (drag.width == 612)
        {
            EXPECT_TRUE(open.saveCapture("editor-window-smallest"));
        }
    }

    const auto resized = editor.getBounds();
    Mouse::doubleClick(open.canvas(), {612.0f, 150.0f});
    flush();
    EXPECT_EQ(editor.getBounds(), resized) << "a double-click on the canvas";

    Mouse::doubleClick(corner, corner.getLocalBounds().getCentre().toFloat());
    flush();
    EXPECT_EQ(editor.getWidth(), 1224);
    EXPECT_EQ(editor.getHeight(), 800);
    EXPECT_EQ(static_cast<double>(storedScale(rig.processor())), 1.0);
    expectScaledCanvas(open);
}

// Typing goes to the save screen's field while it has the focus; with the editor focused, every
// key and key change goes on to the host's window untaken.
TEST(EditorWindow, KeysReachTheFocusedFieldAndTheEditorConsumesNone)
{
    ProcessorRig rig;
    OpenEditor open(rig.processor());
    auto& canvas = open.canvas();
    OpenEditor::click(canvas.getSaveButton());
    auto& screen = canvas.getSaveScreen();
    ASSERT_TRUE(screen.isShowing());
    auto& field = screen.getNameField();
    ASSERT_TRUE(field.hasKeyboardFocus(false)) << "keys would go elsewhere";
    open.press(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
    open.press(juce::KeyPress(juce::KeyPress::backspaceKey));
    open.type("name");
    EXPECT_EQ(field.getText(), "name");
    EXPECT_TRUE(open.window().heardKeys.empty()) << "the field took them";

    OpenEditor::click(screen.getCancelButton());
    ASSERT_FALSE(screen.isShowing());
    open.editor().grabKeyboardFocus();
    ASSERT_TRUE(open.editor().hasKeyboardFocus(false));
    const std::vector<juce::KeyPress> keys{juce::KeyPress('x', {}, 'x'), juce::KeyPress(juce::KeyPress::spaceKey),
                                           juce::KeyPress(juce::KeyPress::returnKey),
                                           juce::KeyPress(juce::KeyPress::F5Key),
                                           juce::KeyPress('s', juce::ModifierKeys::commandModifier, 0)};
    for (const auto& key : keys)
        EXPECT_FALSE(open.press(key)) << key.getTextDescription();
    ASSERT_EQ(open.window().heardKeys.size(), keys.size()) << "the host heard them all";
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(open.window().heardKeys[i], keys[i].getKeyCode());
    EXPECT_FALSE(open.peer().handleKeyUpOrDown(true));
    EXPECT_FALSE(open.peer().handleKeyUpOrDown(false));
    EXPECT_EQ(open.window().heardKeyStates, 2);
}

// At the smallest and a large scale: each section's pop-up opens on the canvas (so it scales with
// it, inside the host's window), and an audio file dropped through the window on an empty user
// key offers the sample info screen and joins the user bank there.
TEST(EditorWindow, MenusOpenOnTheCanvasAndDroppedFilesReachTheUserBankAtEveryScale)
{
    ProcessorRig rig;
    Velmo::Testing::TemporaryFolder outside;
    int sampleId = 1;
    for (const double scale : {0.5, 1.25})
    {
        SCOPED_TRACE(scale);
        const auto tag = juce::String(scale, 2).replaceCharacter('.', '_');
        storeScale(rig.processor(), scale);
        OpenEditor open(rig.processor());
        auto& canvas = open.canvas();
        ASSERT_EQ(canvas.getComponentID(), Velmo::UI::Style::k_editorComponentId);
        EXPECT_NEAR(open.editor().getWidth(), 1224.0 * scale, 1.0);

        // A right-click with the pointer there, as a person makes it: the keyboard's menus open
        // where the display says the pointer is.
        // A menu that belongs to a control (below) opens right under it instead.
        const auto openMenuAt =
            [&](juce::Component& c, juce::Point<float> at, const char* what, bool screenshot, bool below = false)
        {
            SCOPED_TRACE(what);
            const auto pressed = c.localPointToGlobal(at);
            juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(pressed);
            Mouse::click(c, at, {}, true);
            flush();
            ASSERT_TRUE(UiTesting::pumpUntil([&] { return UiTesting::findOpenMenu(canvas) != nullptr; }))
                << "no menu on the canvas";
            auto* menu = UiTesting::findOpenMenu(canvas);
            EXPECT_EQ(menu->getParentComponent(), &canvas);
            EXPECT_FALSE(menu->isOnDesktop()) << "a window of its own would not scale";
            if (below)
            {
                EXPECT_NEAR(menu->getScreenY(), c.getScreenBounds().getBottom(), 2)
                    << "opened at " << menu->getScreenBounds().toString() << " under "
                    << c.getScreenBounds().toString();
                EXPECT_NEAR(menu->getScreenX(), c.getScreenX(), 2);
            }
            else
            {
                EXPECT_TRUE(menu->getScreenBounds().expanded(16).contains(pressed.roundToInt()))
                    << "opened at " << menu->getScreenBounds().toString() << " for a press at " << pressed.toString();
            }
            EXPECT_TRUE(open.window().getScreenBounds().contains(menu->getScreenBounds()));
            if (screenshot)
            {
                EXPECT_TRUE(open.saveCapture("editor-window-menu-" + juce::String(what) + "-" + tag));
            }
            juce::PopupMenu::dismissAllActiveMenus();
            UiTesting::pumpUntil([&] { return UiTesting::findOpenMenu(canvas) == nullptr; });
        };
        const auto centreOf = [](juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); };

        auto& keyboard = canvas.getKeyboardSection().getKeyboard();
        auto& slot = keyboard.getWhiteKey(3);
        openMenuAt(slot, KeyboardTesting::KeyboardBench::shapeCentre(slot), "key", true);
        auto& phraseKey = keyboard.getBlackKey(6);
        openMenuAt(phraseKey, KeyboardTesting::KeyboardBench::shapeCentre(phraseKey), "phrase-key", false);
        openMenuAt(canvas, {500.0f, 400.0f}, "visualiser", true);

        OpenEditor::click(canvas.getKeyChooser());
        EXPECT_TRUE(canvas.getKeyChooserPopup().isShowing()) << "the key chooser";
        EXPECT_EQ(canvas.getKeyChooserPopup().getParentComponent(), &canvas);
        EXPECT_TRUE(open.saveCapture("editor-window-key-chooser-" + tag));
        OpenEditor::click(canvas.getKeyChooser());
        EXPECT_FALSE(canvas.getKeyChooserPopup().isShowing());

        OpenEditor::click(canvas.getTopBar().getEditButton());
        ASSERT_TRUE(canvas.isEditPageOpen());
        ASSERT_NE(canvas.getEditSection(), nullptr);
        auto& phrase = canvas.getEditSection()->getPhraseSection();
        ASSERT_TRUE(phrase.getPatternCombo().isShowing());
        openMenuAt(phrase.getPatternCombo(), centreOf(phrase.getPatternCombo()), "pattern", true, true);
        OpenEditor::click(phrase.getTabLabel(false));
        ASSERT_TRUE(phrase.getCurveDisplay().isShowing());
        openMenuAt(phrase.getCurveDisplay(), centreOf(phrase.getCurveDisplay()), "curve", true);
        OpenEditor::click(canvas.getTopBar().getEditButton());
        ASSERT_FALSE(canvas.isEditPageOpen());

        OpenEditor::click(canvas.getBanksButton());
        ASSERT_TRUE(canvas.getKeyboardSection().isBankBrowserMode());
        ASSERT_TRUE(canvas.getUserButton().isShowing());
        if (!canvas.getUserButton().getToggleState())
            OpenEditor::click(canvas.getUserButton());
        ASSERT_TRUE(canvas.getUserButton().getToggleState());
        auto& key = keyboard.getBrowserKey((sampleId - 1) / 14, (sampleId - 1) % 14);
        ASSERT_FALSE(key.isActive()) << "an empty user key";
        ASSERT_NE(key.getDropZone(), nullptr);
        const auto file = outside.path() / ("take" + std::to_string(sampleId) + ".wav");
        KeyboardTesting::writeAudioFile(file);
        EXPECT_TRUE(open.dropFiles(*key.getDropZone(), {juce::String(file.string())}));
        auto& info = canvas.getSampleInfoScreen();
        ASSERT_TRUE(UiTesting::pumpUntil([&] { return info.isShowing(); })) << "no sample info screen";
        EXPECT_TRUE(info.hasOpenRequest());
        EXPECT_EQ(info.getParentComponent(), &canvas);
        EXPECT_TRUE(open.saveCapture("editor-window-sample-info-" + tag));
        OpenEditor::click(info.getSaveButton());
        auto& userBank = rig.processor().getUserBankHandler();
        EXPECT_TRUE(UiTesting::pumpUntil(
            [&]
            {
                const auto bank = userBank.getUserBank();
                return bank != nullptr && bank->getSamples().count(sampleId) == 1;
            }))
            << "the file joined no bank";
        rig.processor().waitUntilKeysReady();
        EXPECT_TRUE(UiTesting::pumpUntil(
            [&] { return keyboard.getBrowserKey((sampleId - 1) / 14, (sampleId - 1) % 14).isActive(); }))
            << "the key shows no sample";
        EXPECT_FALSE(info.isShowing());
        ++sampleId;
    }
}

// Plays notes on a thread of its own, as a host's audio thread does, until it goes.
class PlayingAudio
{
public:
    explicit PlayingAudio(PluginAudioProcessor& processor) : m_processor(processor), m_thread([this] { run(); }) {}
    ~PlayingAudio()
    {
        m_stop = true;
        m_thread.join();
    }
    PlayingAudio(const PlayingAudio&) = delete;
    PlayingAudio& operator=(const PlayingAudio&) = delete;

    float loudest() const { return m_loudest.load(); }
    int blocks() const { return m_blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block(2, ProcessorTesting::k_block);
        juce::MidiBuffer midi;
        midi.ensureSize(256);
        for (int n = 0; !m_stop; ++n)
        {
            midi.clear();
            if (n % 40 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48, 1.0f), 0);
            else if (n % 40 == 20)
                midi.addEvent(juce::MidiMessage::noteOff(1, 48), 0);
            m_processor.processBlock(block, midi);
            m_loudest = std::max(m_loudest.load(), block.getMagnitude(0, block.getNumSamples()));
            ++m_blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    PluginAudioProcessor& m_processor;
    std::atomic<bool> m_stop{false};
    std::atomic<float> m_loudest{0.0f};
    std::atomic<int> m_blocks{0};
    std::thread m_thread;
};

// A host opening and closing the window while the music plays and presets load in between; one
// close comes while the visualiser's menu is open.
TEST(EditorWindow, OpensAndClosesWhileAudioPlaysAndPresetsLoad)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    const auto folder = PresetTesting::presetsFolderOf(rig);
    rig.set("volume_0", -6.0f);
    PresetTesting::writeFile(folder / "Drums" / "Kick.vlmlp", PresetTesting::stateOf(processor));
    rig.set("volume_0", 0.0f);
    PresetTesting::writeFile(folder / "Drums" / "Snare.vlmlp", PresetTesting::stateOf(processor));
    auto& presets = processor.getPresetManager();
    presets.rescanAndUpdate();
    flush();

    std::vector<std::string> loaded;
    {
        PlayingAudio audio(processor);
        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE(round);
            {
                OpenEditor open(processor);
                UiTesting::pump();
                EXPECT_EQ(processor.getActiveEditor(), &open.editor());
                if (round == 10)
                {
                    Mouse::click(open.canvas(), {500.0f, 400.0f}, {}, true);
                    ASSERT_TRUE(
                        UiTesting::pumpUntil([&] { return UiTesting::findOpenMenu(open.canvas()) != nullptr; }));
                }
            }
            EXPECT_EQ(processor.getActiveEditor(), nullptr);
            presets.loadAdjacentPreset(round % 3 != 2);
            flush();
            loaded.push_back(presets.getCurrentPreset().name.toString().toStdString());
        }
        ASSERT_TRUE(PresetTesting::eventuallyDispatching([&] { return audio.loudest() > 0.1f; }))
            << "no sound while the windows came and went";
        EXPECT_GT(audio.blocks(), 20);
    }
    std::sort(loaded.begin(), loaded.end());
    loaded.erase(std::unique(loaded.begin(), loaded.end()), loaded.end());
    EXPECT_GE(loaded.size(), 2u) << "the presets did not change";
}

// What the window shows at the small and the large scale, and a control's tip after the pointer
// rests on it with the tips switched on.
TEST(EditorWindow, ScreenCapturesAtBothScalesAndATooltip)
{
    ProcessorRig rig;
    for (const double scale : {0.5, 1.25})
    {
        SCOPED_TRACE(scale);
        storeScale(rig.processor(), scale);
        OpenEditor open(rig.processor());
        EXPECT_TRUE(open.saveCapture("editor-window-" + juce::String(scale, 2).replaceCharacter('.', '_')))
            << "an empty window";
    }

    storeScale(rig.processor(), 1.0);
    OpenEditor open(rig.processor());
    auto& canvas = open.canvas();
    OpenEditor::click(canvas.getInfoButton());
    ASSERT_TRUE(canvas.areTooltipsOn());
    auto& control = canvas.getRandomiseButton();
    ASSERT_TRUE(UiTesting::TestWindow::hover(control));
    auto& tips = canvas.getTooltipWindow();
    EXPECT_EQ(tips.getTipFor(control), control.getTooltip());
    ASSERT_TRUE(UiTesting::pumpUntil([&] { return tips.isVisible() && !tips.getBounds().isEmpty(); }))
        << "no tip after the pointer rested";
    EXPECT_TRUE(canvas.getLocalBounds().contains(tips.getBounds())) << "the tip leaves the canvas";
    EXPECT_TRUE(open.saveCapture("editor-window-tooltip"));
}

bool runsWithoutGlx()
{
    const auto* set = std::getenv("VELMO_BACKGROUND_REFUSAL");
    return set != nullptr && std::string(set) == "noglx";
}

// A display without OpenGL: the window opens all the same, and the canvas paints the picture
// itself. The test command runs it on such a display; elsewhere it is skipped.
TEST(EditorWindow, OnADisplayWithoutGlxTheCanvasPaintsThePicture)
{
    if (!runsWithoutGlx())
        GTEST_SKIP() << "needs a display without GLX (VELMO_BACKGROUND_REFUSAL=noglx)";
    ProcessorRig rig;
    OpenEditor open(rig.processor());
    EXPECT_EQ(open.editor().getWidth(), 1224);
    EXPECT_FALSE(open.canvas().getBackground().isAttached());
    EXPECT_TRUE(open.saveCapture("editor-window-without-glx")) << "an empty window";
}
} // namespace
