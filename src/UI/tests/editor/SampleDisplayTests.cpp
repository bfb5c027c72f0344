// SPDX-License-Identifier: GPL-3.0-or-later
// The sample display on a real processor: the waveform's lanes and columns, the grid, markers
// dragged with the mouse and snapped to the grid or the transients, Shift moving both, the
// host's gestures, and automation from the audio thread.

#include "SampleEditorTesting.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace SampleEditorTesting;
using UiTesting::GestureCounter;
using UiTesting::Mouse;

namespace
{
constexpr float k_w = static_cast<float>(SampleDisplayComponent::k_width);

// The top and bottom of a waveform path, in the display's coordinates.
juce::Range<float> extentOf(const juce::Path& path)
{
    const auto bounds = path.getBounds();
    return {bounds.getY(), bounds.getBottom()};
}
} // namespace

TEST(SampleDisplay, LanesColumnsAndTheStatesItShows)
{
    SampleEditorBench bench;
    auto& display = bench.display();

    bench.selectKey(k_stereoKey);
    ASSERT_EQ(bench.display().getWaveformColumns().numChannels, 2);
    // Lanes of 71 px: the left's centre at 35, the right's at 106; full scale reaches three
    // quarters of the half-lane (35 px).
    const auto left = extentOf(bench.display().getWaveformPath(0));
    EXPECT_NEAR(left.getStart(), 35.0f - 26.25f, 0.05f);
    EXPECT_NEAR(left.getEnd(), 35.0f + 26.25f, 0.05f);
    const auto right = extentOf(bench.display().getWaveformPath(1));
    EXPECT_FLOAT_EQ(right.getStart(), 106.0f) << "the silent right channel lies flat";
    EXPECT_FLOAT_EQ(right.getLength(), 0.0f);
    EXPECT_EQ(bench.display().getNumGridCells(), 2) << "1 s at 120 bpm in quarters";
    bench.screenshot("sample-display-stereo");

    bench.selectKey(k_quietKey);
    ASSERT_EQ(bench.display().getWaveformColumns().numChannels, 1);
    EXPECT_TRUE(bench.display().getWaveformPath(1).isEmpty());
    const auto mono = extentOf(bench.display().getWaveformPath(0));
    EXPECT_NEAR(mono.getStart(), 71.0f - 53.25f, 0.05f) << "-12 dBFS is drawn at full scale, over the whole height";
    EXPECT_NEAR(mono.getEnd(), 71.0f + 53.25f, 0.05f);
    bench.screenshot("sample-display-mono");

    // However long, a sample spans every column.
    for (const int key : {k_tenthKey, k_secondKey})
    {
        bench.selectKey(key);
        const auto& columns = bench.display().getWaveformColumns();
        ASSERT_EQ(columns.width, SampleDisplayComponent::k_width) << key;
        const auto& pairs = columns.channels[0];
        int filled = 0;
        for (int c = 0; c < columns.width; ++c)
            filled += pairs[static_cast<std::size_t>(c)].second > pairs[static_cast<std::size_t>(c)].first ? 1 : 0;
        EXPECT_EQ(filled, SampleDisplayComponent::k_width) << "key " << key;
        bench.screenshot(key == k_tenthKey ? "sample-display-tenth-of-a-second" : "sample-display-one-second");
    }

    // A display of no width builds no waveform.
    const auto none = Velmo::UI::Components::WaveformColumns::build(*bench.display().getAnalysis().audio, 0);
    EXPECT_EQ(none.width, 0);
    EXPECT_TRUE(none.channels[0].empty());

    // A key without a sample shows so and takes no drag.
    bench.processor().assignSample(noteOf(k_secondKey), -1, -1, {});
    bench.settle();
    EXPECT_EQ(bench.display().getNumFrames(), 0);
    GestureCounter start(bench.parameter("sampleStart_4"));
    Mouse::drag(bench.display(), bench.markerPoint(true), {200.0f, 70.0f});
    EXPECT_EQ(start.begins, 0);
    EXPECT_FLOAT_EQ(bench.raw("sampleStart_4"), 0.0f);
    bench.screenshot("sample-display-no-sample");
    juce::ignoreUnused(display);
}

TEST(SampleDisplay, OverlaysPlayheadRampsAndTransients)
{
    SampleEditorBench bench;
    bench.selectKey(k_hitsKey);
    auto& p = bench.parameters();
    p.setValue("playback_3", 3.0f, true);
    p.setValue("attack_3", 150.0f, true);
    p.setValue("release_3", 400.0f, true);
    p.setValue("sampleStart_3", 0.1f, true);
    p.setValue("sampleEnd_3", 0.8f, true);
    p.setValue("snap_3", 1.0f, true);
    bench.block();
    UiTesting::pump();
    auto& display = bench.display();
    EXPECT_TRUE(display.isOneShot());
    EXPECT_TRUE(display.isShowingTransients());
    ASSERT_EQ(display.getTransients().size(), k_hitSeconds.size());
    for (std::size_t i = 0; i < k_hitSeconds.size(); ++i)
        EXPECT_NEAR(static_cast<double>(display.getTransients()[i]) * 2.0, k_hitSeconds[i], 0.01) << i;

    // The key plays: the playhead follows at the display's next turn.
    bench.rig().render(24000, ProcessorTesting::k_block, {{0, juce::MidiMessage::noteOn(1, noteOf(k_hitsKey), 1.0f)}});
    display.timerCallback();
    EXPECT_GT(display.getPlaybackPosition(), 0.0f);
    bench.screenshot("sample-display-one-shot-transients-playhead");

    // Files over the display: the drop overlay, then the waveform again.
    const auto file = bench.audioFile("over.wav");
    bench.dragFilesOver({file});
    EXPECT_TRUE(display.isDragHover());
    EXPECT_FALSE(display.isUserBankFull());
    bench.screenshot("sample-display-drop-here");
    bench.dragFilesAway({file});
    EXPECT_FALSE(display.isDragHover());
}

TEST(SampleDisplay, MarkersSnapToTheGridNearerEdgeAndTheLaterAtATie)
{
    SampleEditorBench bench;
    bench.selectKey(k_hitsKey);
    bench.parameters().setValue("snap_3", 0.0f, true);
    UiTesting::pump();
    auto& display = bench.display();
    // 2 s at 120 bpm in quarters: four cells of 146.75 px and 1 px gaps.
    ASSERT_EQ(display.getNumGridCells(), 4);
    const std::vector<float> edges{0.0f, 147.75f, 295.5f, 443.25f, 591.0f};
    EXPECT_EQ(display.getGridEdges(), edges);

    struct Case
    {
        const char* what;
        bool start;
        float px; // where the marker's edge is let go
        float expected;
    };
    const std::vector<Case> cases{
        {"nearer the next edge", true, 100.0f, 0.25f},
        {"halfway: the later edge", true, 73.875f, 0.25f},
        {"just before halfway", true, 73.5f, 0.0f},
        {"the end marker, nearer its left edge", false, 470.0f, 443.25f / k_w},
        {"past the last edge: the right end", false, 600.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        bench.parameters().setValue("sampleStart_3", 0.0f, true);
        bench.parameters().setValue("sampleEnd_3", 1.0f, true);
        UiTesting::pump();
        const auto id = c.start ? "sampleStart_3" : "sampleEnd_3";
        GestureCounter gestures(bench.parameter(id));
        const auto from = bench.markerPoint(c.start);
        const float grab = c.start ? display.getStartMarkerArea().getX() : display.getEndMarkerArea().getRight();
        Mouse::drag(display, from, {c.px + (from.x - grab), from.y});
        EXPECT_NEAR(bench.raw(id), c.expected, 1.0e-6f) << c.what;
        EXPECT_EQ(gestures.pattern, "(v)") << c.what;
    }

    // A tenth of a second in 1/32 notes takes 1.6 cells: the second is cut at the right edge.
    bench.selectKey(k_tenthKey);
    bench.parameters().setValue("grid_2", 0.0f, true);
    UiTesting::pump();
    ASSERT_EQ(bench.display().getNumGridCells(), 2);
    const auto& cut = bench.display().getGridCells();
    EXPECT_NEAR(cut[0].getWidth(), 368.375f, 1.0e-3f);
    EXPECT_NEAR(cut[1].getX(), 369.375f, 1.0e-3f);
    EXPECT_NEAR(cut[1].getRight(), k_w, 1.0e-3f);
    EXPECT_NEAR(bench.display().getGridEdges().back(), k_w, 1.0e-3f);
    bench.screenshot("sample-display-grid-cut");
}

TEST(SampleDisplay, MarkersSnapToTheNearestTransientAndMoveFreelyBelowTwo)
{
    SampleEditorBench bench;
    bench.selectKey(k_hitsKey);
    bench.parameters().setValue("snap_3", 1.0f, true);
    UiTesting::pump();
    auto& display = bench.display();
    const auto t = display.getTransients();
    ASSERT_EQ(t.size(), 4u);

    const auto dragStartTo = [&](float value)
    {
        bench.parameters().setValue("sampleStart_3", 0.0f, true);
        UiTesting::pump();
        const auto from = bench.markerPoint(true);
        Mouse::drag(bench.display(), from,
                    {value * k_w + (from.x - bench.display().getStartMarkerArea().getX()), from.y});
        return bench.raw("sampleStart_3");
    };
    EXPECT_NEAR(dragStartTo(t[1] + 0.3f * (t[2] - t[1])), t[1], 1.0e-6f) << "nearer the second";
    EXPECT_NEAR(dragStartTo(t[1] + 0.7f * (t[2] - t[1])), t[2], 1.0e-6f) << "nearer the third";
    EXPECT_NEAR(dragStartTo(t[0] * 0.5f), 0.0f, 1.0e-6f) << "before the first: the start";
    EXPECT_NEAR(dragStartTo(t[3] + 0.5f * (1.0f - t[3])), 1.0f, 1.0e-6f) << "after the last: the end";

    // A sample with one attack has nothing to snap between.
    bench.processor().assignSample(noteOf(k_hitsKey), bench.factory(), k_tenthKey + 1, {});
    bench.settle();
    ASSERT_LT(bench.display().getTransients().size(), 2u);
    EXPECT_NEAR(dragStartTo(0.3f), 0.3f, 1.0e-5f);
}

TEST(SampleDisplay, ShiftMovesBothMarkersInGesturesOfTheirOwn)
{
    SampleEditorBench bench;
    bench.selectKey(k_hitsKey);
    auto& p = bench.parameters();
    p.setValue("snap_3", 2.0f, true);
    const auto trim = [&](float start, float end)
    {
        p.setValue("sampleStart_3", start, true);
        p.setValue("sampleEnd_3", end, true);
        bench.block();
        UiTesting::pump();
    };
    const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);

    trim(0.2f, 0.6f);
    {
        GestureCounter start(bench.parameter("sampleStart_3"));
        GestureCounter end(bench.parameter("sampleEnd_3"));
        const auto from = bench.markerPoint(true);
        Mouse::drag(bench.display(), from, from + juce::Point<float>(0.5f * k_w, 0.0f), shift);
        EXPECT_NEAR(bench.raw("sampleStart_3"), 0.7f, 1.0e-4f);
        EXPECT_FLOAT_EQ(bench.raw("sampleEnd_3"), 1.0f) << "the end moves with it, up to the end";
        EXPECT_EQ(start.pattern, "(v)");
        EXPECT_EQ(end.pattern, "(v)");
    }
    bench.block();
    EXPECT_GE(bench.raw("sampleEnd_3"), bench.raw("sampleStart_3")) << "the link keeps the order at the next block";

    // Shift pressed only halfway through the drag: the other marker's gesture starts then.
    trim(0.3f, 0.5f);
    {
        GestureCounter start(bench.parameter("sampleStart_3"));
        GestureCounter end(bench.parameter("sampleEnd_3"));
        auto& display = bench.display();
        const auto from = bench.markerPoint(false);
        Mouse::move(display, from);
        Mouse::down(display, from);
        Mouse::down(display, from - juce::Point<float>(30.0f, 0.0f));
        Mouse::down(display, from - juce::Point<float>(0.45f * k_w, 0.0f), shift);
        Mouse::up(display, from - juce::Point<float>(0.45f * k_w, 0.0f), shift);
        EXPECT_FLOAT_EQ(bench.raw("sampleStart_3"), 0.0f) << "the start moves with it, down to the start";
        EXPECT_EQ(start.pattern, "(v)");
        EXPECT_EQ(end.pattern, "(v)");
    }
}

// A key change rebuilds the display and the knobs under the pointer: their gestures end there.
TEST(SampleDisplay, ARebuildMidDragEndsTheGestures)
{
    SampleEditorBench bench;
    bench.selectKey(k_hitsKey);
    bench.parameters().setValue("snap_3", 2.0f, true);
    UiTesting::pump();
    {
        GestureCounter start(bench.parameter("sampleStart_3"));
        GestureCounter end(bench.parameter("sampleEnd_3"));
        int step = 0;
        // Told to the section: the display under the pointer goes half-way.
        auto& section = bench.section();
        const auto from = section.getLocalPoint(&bench.display(), bench.markerPoint(true));
        Mouse::drag(section, from, from + juce::Point<float>(200.0f, 0.0f), juce::ModifierKeys::shiftModifier, 8,
                    [&]
                    {
                        if (++step == 4)
                            bench.state().setProperty("edit_ui_note_selected_val", k_secondKey, nullptr);
                    });
        EXPECT_EQ(bench.section().getEditedKey(), k_secondKey);
        EXPECT_EQ(start.pattern, "(v)");
        EXPECT_EQ(end.pattern, "(v)");
    }
    bench.selectKey(k_hitsKey);
    {
        GestureCounter volume(bench.parameter("volume_3"));
        auto& section = bench.section();
        auto& knob = section.getKnob(SampleParamSet::Volume);
        int step = 0;
        const auto centre = section.getLocalPoint(&knob, knob.getLocalBounds().getCentre().toFloat());
        Mouse::drag(section, centre, centre - juce::Point<float>(0.0f, 60.0f), {}, 8,
                    [&]
                    {
                        if (++step == 4)
                            bench.state().setProperty("edit_ui_note_selected_val", k_secondKey, nullptr);
                    });
        EXPECT_EQ(volume.begins, 1);
        EXPECT_EQ(volume.ends, 1) << volume.pattern;
    }
}

// Automation of the key's trims and playback reaches the display and the section's Loop rule
// through hand-overs: the audio thread allocates nothing for the editor.
TEST(SampleDisplay, AutomationOnTheAudioThreadAllocatesNothing)
{
    SampleEditorBench bench;
    bench.selectKey(k_hitsKey);
    auto& processor = bench.processor();
    std::vector<juce::RangedAudioParameter*> automated;
    for (const auto* id : {"sampleStart_3", "sampleEnd_3", "playback_3"})
        automated.push_back(&bench.parameter(id));
    juce::AudioBuffer<float> audio(2, ProcessorTesting::k_block);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    const auto automate = [&](float position, bool count)
    {
        std::size_t allocations = 0;
        std::thread host(
            [&]
            {
                if (count)
                    AllocationCounter::start();
                for (auto* parameter : automated)
                {
                    // As a host's wrapper applies automation inside its process call.
                    parameter->setValue(position);
                    parameter->sendValueChangedMessageToListeners(position);
                }
                processor.processBlock(audio, midi);
                if (count)
                    allocations = AllocationCounter::stop();
            });
        host.join();
        return allocations;
    };
    // One round first, so that the message queue has grown to what it needs.
    automate(0.1f, false);
    UiTesting::pump();
    // The message thread runs between blocks, as a host's does: a queue left undrained grows
    // inside the framework, whoever posts to it.
    std::size_t allocations = 0;
    for (int i = 1; i <= 8; ++i)
    {
        allocations += automate(0.1f * static_cast<float>(i % 4), true);
        UiTesting::pump();
    }
    EXPECT_EQ(allocations, 0u);
    automate(0.25f, false);
    EXPECT_TRUE(UiTesting::pumpUntil(
        [&] { return std::abs(bench.display().getStartMarkerArea().getX() - 0.25f * k_w) < 0.5f; }))
        << "the display follows on the message thread";
}
