// SPDX-License-Identifier: GPL-3.0-or-later
// What the open editor draws while nothing moves. On this display's software renderer the canvas
// paints the picture, one line says why, and only what moves repaints; with
// VELMO_FORCE_ANIMATION=1 (the test velmo_editor_animated) the context draws frames only while
// the pucks move or the audio sounds, and once for each thing a component repaints.

#include "GlxProbe.h"
#include "MainEditorTesting.h"
#include "RepaintRequests.h"

#include "BankFixtures.h"
#include "UI/Rendering/FrameTicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
using MainEditorTesting::EditorRig;
using UiTesting::Mouse;
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::UI::Layout::MainEditorComponent;
using Velmo::UI::Rendering::FrameTicks;

constexpr int k_note = 48;

bool runsAnimated()
{
    return UiTesting::isAnimationForced();
}

int linesOf(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Frames the canvas's context draws while the loop runs for ms, with whatever runs between turns
// (an audio block, as a device asks for them).
int framesWithin(MainEditorComponent& canvas, int ms, const std::function<void()>& betweenTurns = {})
{
    const auto start = canvas.getBackground().framesDrawn();
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (betweenTurns)
            betweenTurns();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return canvas.getBackground().framesDrawn() - start;
}

// Runs the loop until no frame has come for a second: nothing asks for frames any more.
bool framesStop(MainEditorComponent& canvas, const std::function<void()>& betweenTurns = {})
{
    for (int attempt = 0; attempt < 30; ++attempt)
        if (framesWithin(canvas, 1000, betweenTurns) == 0)
            return true;
    return false;
}

// The processor's blocks, rendered on this thread as a device's callback would ask for them.
class Blocks
{
public:
    explicit Blocks(PluginAudioProcessor& processor) : m_processor(processor) {}

    // One block; a note starts on it when asked.
    void render(bool startNote = false)
    {
        juce::MidiBuffer midi;
        if (startNote)
            midi.addEvent(juce::MidiMessage::noteOn(1, k_note, 1.0f), 0);
        else if (m_count % 40 == 20)
            midi.addEvent(juce::MidiMessage::noteOff(1, k_note), 0);
        m_processor.processBlock(m_buffer, midi);
        ++m_count;
    }

    // A note every forty blocks (about 0.4 s), as a groove plays it.
    void play() { render(m_count % 40 == 0); }

private:
    PluginAudioProcessor& m_processor;
    juce::AudioBuffer<float> m_buffer{2, ProcessorTesting::k_block};
    int m_count = 0;
};

// One notch of a mouse wheel at a point of c, as the display reports it.
void turnWheel(juce::Component& c, juce::Point<float> at)
{
    auto* peer = c.getPeer();
    ASSERT_NE(peer, nullptr);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f / 8.0f;
    peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                           peer->getComponent().getLocalPoint(nullptr, c.localPointToGlobal(at)),
                           juce::Time::currentTimeMillis(), wheel);
}

std::int64_t pucksMade(MainEditorComponent& canvas)
{
    std::int64_t made = -1;
    canvas.getOpenGLContext().executeOnGLThread(
        [&](juce::OpenGLContext&)
        {
            if (auto* renderer = canvas.getBackground().getRenderer())
                made = renderer->getField().spawnedCount();
        },
        true);
    return made;
}

// On this display's software renderer the editor opens with the picture, and one line says why;
// the visualiser's menu switches the picture as it switches the animation. Xvfb offers no direct
// rendering, which the line names.
TEST(EditorFrames, OnASoftwareRendererTheEditorOpensWithThePictureAndOneLine)
{
    if (runsAnimated())
        GTEST_SKIP() << "runs without VELMO_FORCE_ANIMATION (the test velmo_editor_tests)";
    if (!UiTesting::displayOffersGlx() || !UiTesting::displayDrawsOnTheCpu())
        GTEST_SKIP() << "needs a display whose OpenGL draws on the CPU, as Mesa's llvmpipe under Xvfb";
    const Velmo::Testing::CapturedLog log;
    EditorRig rig;
    auto& canvas = rig.canvas();
    EXPECT_FALSE(canvas.getBackground().isAttached());
    EXPECT_EQ(canvas.getOpenGLContext().getTargetComponent(), nullptr);
    EXPECT_EQ(linesOf(log.text()), 1) << log.text();
    EXPECT_NE(log.text().find("no direct rendering"), std::string::npos) << log.text();
    EXPECT_TRUE(canvas.getBackground().showsPictureB());
    rig.capture("editor-picture-visualiser-on");

    EditorRig::rightClick(canvas, {500.0f, 400.0f});
    auto menus = rig.openMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(EditorRig::itemsOf(*menus[0]), juce::StringArray("Stop Audio Visualizer"));
    ASSERT_TRUE(UiTesting::chooseMenuItem(canvas, 0));
    EXPECT_FALSE(canvas.isVisualiserOn());
    EXPECT_FALSE(canvas.getBackground().showsPictureB());
    rig.capture("editor-picture-visualiser-off");

    EditorRig::rightClick(canvas, {500.0f, 400.0f});
    menus = rig.openMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(EditorRig::itemsOf(*menus[0]), juce::StringArray("Start Audio Visualizer"));
    ASSERT_TRUE(UiTesting::chooseMenuItem(canvas, 0));
    EXPECT_TRUE(canvas.isVisualiserOn());
    EXPECT_TRUE(canvas.getBackground().showsPictureB());
    EXPECT_EQ(linesOf(log.text()), 1) << "the menu wrote more:\n" << log.text();
}

// While a groove plays over the picture, what asks to be repainted is the meter's bars and the
// keys that sound: the canvas around them is not painted again.
TEST(EditorFrames, WhileAGroovePlaysOnThePictureOnlyTheMeterAndTheKeysRepaint)
{
    if (runsAnimated())
        GTEST_SKIP() << "runs without VELMO_FORCE_ANIMATION (the test velmo_editor_tests)";
    EditorRig rig;
    auto& canvas = rig.canvas();
    ASSERT_FALSE(canvas.getBackground().isAttached());
    // The pointer at rest over a knob, away from the meter: the velocity switch is hidden.
    ASSERT_TRUE(UiTesting::TestWindow::hover(canvas.getMacroKnob(0)));
    ASSERT_TRUE(UiTesting::pumpUntil([&] { return !canvas.getVelocitySwitch().isVisible(); }));
    UiTesting::pump();

    Blocks blocks(rig.processor());
    auto& requests = UiTesting::RepaintRequests::on(canvas);
    requests.take();
    framesWithin(canvas, 3000, [&] { blocks.play(); });
    const auto areas = requests.take();
    canvas.setCachedComponentImage(nullptr);
    ASSERT_FALSE(areas.empty()) << "nothing moved while the groove played";
    auto& meter = canvas.getOutputMeter();
    const auto bars = canvas.getLocalArea(&meter, meter.getBarsArea());
    const auto keys = canvas.getKeyboardSection().getBounds();
    int meterRepaints = 0;
    for (const auto& area : areas)
    {
        EXPECT_TRUE(bars.contains(area) || keys.contains(area))
            << area.toString() << " lies beyond the meter's bars " << bars.toString() << " and the keys "
            << keys.toString();
        meterRepaints += bars.contains(area) ? 1 : 0;
    }
    EXPECT_GT(meterRepaints, 10) << "the meter stood still";
    canvas.repaint();
    rig.capture("editor-picture-groove");
}

// The visualiser off and no audio: no frame for seconds; a knob turned draws once.
TEST(EditorFrames, WithTheVisualiserOffAndNoAudioNoFrameIsDrawnAndAKnobTurnedDrawsOnce)
{
    if (!runsAnimated())
        GTEST_SKIP() << "runs with VELMO_FORCE_ANIMATION=1 (the test velmo_editor_animated)";
    EditorRig rig;
    auto& canvas = rig.canvas();
    ASSERT_TRUE(canvas.getBackground().isAttached());
    EditorRig::rightClick(canvas, {500.0f, 400.0f});
    ASSERT_TRUE(UiTesting::chooseMenuItem(canvas, 0));
    ASSERT_FALSE(canvas.isVisualiserOn());

    auto& knob = canvas.getMacroKnob(1);
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // The pointer itself over the knob, so that no report of its real place moves it off.
    ASSERT_TRUE(UiTesting::TestWindow::hover(knob));
    ASSERT_TRUE(framesStop(canvas)) << "frames went on with nothing moving";
    EXPECT_EQ(framesWithin(canvas, 2000), 0) << "frames drawn with nothing moving";

    // One notch of the wheel over the knob: no press, so no focus moves between windows.
    const auto before = knob.getValue();
    const auto framesBefore = canvas.getBackground().framesDrawn();
    turnWheel(knob, centre);
    EXPECT_NE(knob.getValue(), before) << "the knob did not turn";
    framesWithin(canvas, 1500);
    EXPECT_EQ(canvas.getBackground().framesDrawn() - framesBefore, 1) << "a knob turned draws once";
    EXPECT_EQ(framesWithin(canvas, 1500), 0) << "frames went on after the knob";
    rig.capture("editor-animated-visualiser-off-knob-turned");
}

// The pucks at rest and the audio silent: no frames. The first audible block starts them, the
// groove drops pucks, and once it falls silent and the pucks land the frames stop again.
TEST(EditorFrames, AudioAfterTheRestStartsFramesAndSilenceStopsThem)
{
    if (!runsAnimated())
        GTEST_SKIP() << "runs with VELMO_FORCE_ANIMATION=1 (the test velmo_editor_animated)";
    EditorRig rig;
    auto& canvas = rig.canvas();
    auto& background = canvas.getBackground();
    ASSERT_TRUE(background.isAttached());
    ASSERT_TRUE(canvas.isVisualiserOn());
    UiTesting::TestWindow::moveMouseAway(&rig.editor());
    Blocks blocks(rig.processor());
    ASSERT_TRUE(framesStop(canvas)) << "frames went on with nothing moving";
    EXPECT_FALSE(background.isMoving());

    // One block with a note, and no more: its level alone starts the frames.
    blocks.render(true);
    ASSERT_TRUE(FrameTicks::isAudible(rig.processor().getSampleOutputLevel()));
    const auto rested = background.framesDrawn();
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return background.framesDrawn() > rested; }))
        << "an audible block started no frame";

    const auto madeAtRest = pucksMade(canvas);
    bool dropped = false;
    for (int turn = 0; turn < 2000 && !dropped; ++turn)
    {
        blocks.play();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        dropped = turn % 50 == 49 && pucksMade(canvas) > madeAtRest;
    }
    EXPECT_TRUE(dropped) << "the groove dropped no puck";
    rig.capture("editor-animated-groove");

    // Silent blocks, as a device goes on asking for them.
    ASSERT_TRUE(framesStop(canvas, [&] { blocks.render(); })) << "frames went on after the groove";
    EXPECT_FALSE(FrameTicks::isAudible(rig.processor().getSampleOutputLevel()));
    EXPECT_FALSE(background.isMoving());
    EXPECT_EQ(framesWithin(canvas, 1500, [&] { blocks.render(); }), 0);

    const auto silent = background.framesDrawn();
    blocks.render(true);
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return background.framesDrawn() > silent; }))
        << "sound after the silence started no frame";
}
} // namespace
