// SPDX-License-Identifier: GPL-3.0-or-later
// Steps drawn with the mouse, heard: a test play head at 120 beats per minute, the phrase key
// held from the start, the first key's 1 kHz tone cut to 10 ms so that every note is one burst.

#include "PhraseEditorRig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace PhraseEditorTesting;
using UiTesting::Mouse;

namespace
{
// Plays mouse-drawn steps through the processor and measures when notes start in the rendered
// audio. The fixture attaches a play head and shortens the sound; a test draws on the display,
// calls play() for the onsets and hands them to expectStartsAt. The play head is moved by hand for
// each block, so timing follows from sample counts and not from a clock. A test that plays a
// second pattern clears the lane first.
constexpr int k_phraseKey = 61;
constexpr double k_rate = ProcessorTesting::k_rate;
constexpr int k_block = ProcessorTesting::k_block;
// At 120 bpm a sixteenth is 125 ms.
constexpr double k_stepMs = 125.0;

class PhraseTiming : public ::testing::Test
{
protected:
    PhraseTiming()
    {
        auto& processor = m_editor.processor();
        processor.setPlayHead(&m_playHead);
        m_editor.rig().set("sampleEnd_0", 0.005f);
        // Bursts of 10 ms with no fade leave silence even between roll notes 31.25 ms apart, which
        // the onset search needs to tell them apart.
        m_editor.rig().set("fade_0", 0.0f);
        m_editor.rig().render(4 * k_block, k_block);
        m_editor.section().setEditMode(0);
        UiTesting::pump();
    }
    // Members are destroyed in reverse order, so m_playHead goes before m_editor. Detaching it
    // here keeps the processor from holding a dangling pointer meanwhile.
    ~PhraseTiming() override { m_editor.processor().setPlayHead(nullptr); }

    // Plays the phrase from ppq 0 with its key held for a second, then stops; the note starts
    // the output holds, in ms after the reported latency.
    std::vector<double> play()
    {
        auto& processor = m_editor.processor();
        // One second holds eight steps of 125 ms, so steps 0 to 7 can be heard.
        const int total = static_cast<int>(k_rate);
        juce::AudioBuffer<float> output(2, total);
        juce::AudioBuffer<float> block(2, k_block);
        m_playHead.playing = true;
        for (int start = 0; start < total; start += k_block)
        {
            const int length = std::min(k_block, total - start);
            block.setSize(2, length, false, false, true);
            // Samples become seconds, then quarter notes: at 120 bpm, 0.5 s is ppq 1, and one step
            // is ppq 0.25.
            m_playHead.ppq = static_cast<double>(start) / k_rate * m_playHead.bpm / 60.0;
            juce::MidiBuffer midi;
            if (start == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, k_phraseKey, 1.0f), 0);
            processor.processBlock(block, midi);
            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom(channel, start, block, channel, 0, length);
        }
        // The release goes into a block of its own after the recording. The stopped blocks that
        // follow let the sound die away, so a second play() starts from quiet.
        juce::MidiBuffer release;
        release.addEvent(juce::MidiMessage::noteOff(1, k_phraseKey), 0);
        block.setSize(2, k_block, false, false, true);
        processor.processBlock(block, release);
        m_playHead.playing = false;
        m_editor.rig().render(8 * k_block, k_block);

        // A start is a sample over the threshold after at least 2 ms below it.
        std::vector<double> starts;
        const int quiet = static_cast<int>(k_rate * 0.002);
        // Starts as if silence came before, so a note on the very first sample counts.
        int below = quiet;
        // Subtracted from each onset: at 48 kHz with a latency of 480, sample 30480 gives 625 ms,
        // which is step 5.
        const auto latency = processor.getLatencySamples();
        for (int i = 0; i < total; ++i)
        {
            if (std::abs(output.getSample(0, i)) > 0.01f)
            {
                if (below >= quiet)
                    starts.push_back(static_cast<double>(i - latency) * 1000.0 / k_rate);
                // Each loud sample restarts the count. A 1 kHz tone crosses zero every 0.5 ms, far
                // too briefly to reach 2 ms of quiet, so one burst gives one start.
                below = 0;
            }
            else
            {
                ++below;
            }
        }
        return starts;
    }

    void clearLane()
    {
        m_editor.handler().resetPhrase(0);
        m_editor.section().setEditMode(0);
        UiTesting::pump();
    }

    PhraseEditorRig m_editor{true};
    TestPlayHead m_playHead;
};

void expectStartsAt(const std::vector<double>& starts, const std::vector<double>& expected)
{
    // The sizes must match before the loop indexes both. A failure here leaves only this helper;
    // the calling test carries on.
    ASSERT_EQ(starts.size(), expected.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], expected[i], 2.0) << "note " << i;
}
} // namespace

TEST_F(PhraseTiming, AClickedStepSoundsOnceOnItsStep)
{
    auto& display = m_editor.stepDisplay();
    Mouse::click(display, PhraseEditorRig::cellPoint(display, 5));
    expectStartsAt(play(), {5 * k_stepMs});
}

TEST_F(PhraseTiming, AHandleMadeNoteIsOneNoteAndFourClicksAreFour)
{
    auto& display = m_editor.stepDisplay();
    Mouse::click(display, PhraseEditorRig::cellPoint(display, 4));
    const auto& cell = display.getStepCells().at(4);
    // The drag begins 1.5 pixels inside the cell's right edge, on its handle, and ends on step 7,
    // making steps 4 to 7 one held note.
    Mouse::drag(display, {cell.getRight() - 1.5f, cell.getCentreY()}, PhraseEditorRig::cellPoint(display, 7));
    ASSERT_TRUE(m_editor.handler().getStep(0, 0, 7).held);
    expectStartsAt(play(), {4 * k_stepMs});

    clearLane();
    for (int step = 4; step <= 7; ++step)
        Mouse::click(display, PhraseEditorRig::cellPoint(display, step));
    // The same four steps clicked one by one start at 500, 625, 750 and 875 ms.
    expectStartsAt(play(), {4 * k_stepMs, 5 * k_stepMs, 6 * k_stepMs, 7 * k_stepMs});
}

TEST_F(PhraseTiming, AFourRollPlaysFourNotesAQuarterStepApart)
{
    auto& display = m_editor.stepDisplay();
    m_editor.section().setEditMode(7);
    Mouse::click(display, PhraseEditorRig::cellPoint(display, 5));
    ASSERT_TRUE(UiTesting::pumpUntil([this] { return m_editor.findOpenMenu() != nullptr; }));
    ASSERT_TRUE(m_editor.chooseMenuItem(3));
    ASSERT_EQ(m_editor.handler().getStep(0, 0, 5).performMode, 3);
    // Step 5 starts at 625 ms and a quarter step is 31.25 ms, so the notes fall at 625, 656.25,
    // 687.5 and 718.75 ms.
    const double start = 5 * k_stepMs;
    const double quarter = k_stepMs / 4.0;
    expectStartsAt(play(), {start, start + quarter, start + 2 * quarter, start + 3 * quarter});
}
