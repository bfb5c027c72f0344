// SPDX-License-Identifier: GPL-3.0-or-later
// The edit page at the main editor's place: its three rows, the phrase editor's fullscreen view
// through its own button, and clicks on the frame passing to what lies below.

#include "AllocationCounter.h"
#include "EffectPageTesting.h"

#include "UI/Layout/EditSection.h"
#include "UI/Layout/FXPerformSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace EffectPageTesting;
using UiTesting::Mouse;
using Velmo::UI::Layout::EditSection;

namespace
{
// Puts the page on a canvas above a component that counts presses, so a test can tell a click the
// page took from one it let through.
class EditPageBench : public Bench
{
public:
    // The main editor's place for it.
    inline static const juce::Rectangle<int> k_place{0, 68, 1224, 693};

    EditPageBench()
    {
        // Added before the page, and so beneath it: a later sibling lies in front and gets the
        // mouse first.
        canvas().addAndMakeVisible(below);
        below.setBounds(canvas().getLocalBounds());
        section = std::make_unique<EditSection>(processor(), false);
        section->setBounds(k_place);
        canvas().addAndMakeVisible(*section);
        UiTesting::pump();
    }

    ~EditPageBench()
    {
        // The page goes while the processor in the base class is still alive, and the pump then
        // handles messages left over from it.
        section.reset();
        UiTesting::pump();
    }

    void clickFullscreen()
    {
        auto& button = section->getPhraseSection().getFullscreenButton();
        Mouse::click(button, button.getLocalBounds().getCentre().toFloat());
        // The new layout is read right after this call, so pending messages are handled first.
        UiTesting::pump();
    }

    ClickCatcher below;
    std::unique_ptr<EditSection> section;
};
} // namespace

TEST(EditSection, StacksTheThreeEditorsAndGivesThePhraseEditorTheWholePageInFullscreen)
{
    EditPageBench bench;
    auto& section = *bench.section;
    // Run before and after fullscreen, so leaving it must restore the exact layout. The numbers
    // add up: 1224 less 8 on each side is 1208, and the rows of 232, 232 and 181 fill the inner
    // height of 645.
    const auto expectRows = [&]
    {
        EXPECT_FALSE(section.isFullscreen());
        EXPECT_EQ(section.getInnerArea(), juce::Rectangle<int>(8, 1, 1208, 645));
        EXPECT_EQ(section.getSampleSection().getBounds(), juce::Rectangle<int>(8, 1, 1208, 232));
        EXPECT_EQ(section.getPhraseSection().getBounds(), juce::Rectangle<int>(8, 233, 1208, 232));
        EXPECT_EQ(section.getFXSection().getBounds(), juce::Rectangle<int>(8, 465, 1208, 181));
        EXPECT_TRUE(section.getSampleSection().isVisible());
        EXPECT_TRUE(section.getFXSection().isVisible());
    };
    expectRows();
    bench.screenshot(section, "edit-section");

    bench.clickFullscreen();
    EXPECT_TRUE(section.isFullscreen());
    EXPECT_TRUE(section.getPhraseSection().isFullscreen());
    // The phrase editor takes the full inner area, not the whole page, so the frame stays around
    // it.
    EXPECT_EQ(section.getPhraseSection().getBounds(), juce::Rectangle<int>(8, 1, 1208, 645));
    EXPECT_FALSE(section.getSampleSection().isVisible());
    EXPECT_FALSE(section.getFXSection().isVisible());
    bench.screenshot(section, "edit-section-fullscreen");

    bench.clickFullscreen();
    expectRows();
}

TEST(EditSection, ASmallerPageGivesTheLaterRowsLessOrNothing)
{
    EditPageBench bench;
    auto& section = *bench.section;
    struct SizeCase
    {
        int height;
        int phraseHeight;
        int effectsHeight;
    };
    // Height is handed out from the top. At 300 the inner height is 252: the sample editor takes
    // 232, the phrase editor the remaining 20 and the effects nothing. At 200 the sample editor
    // alone gets all 152.
    for (const auto& size : {SizeCase{693, 232, 181}, SizeCase{300, 20, 0}, SizeCase{200, 0, 0}, SizeCase{10, 0, 0}})
    {
        section.setSize(1224, size.height);
        // The frame takes 48 of the height (693 - 645). At a height of 10 the difference is
        // negative and must end at zero.
        const int inner = std::max(0, size.height - 48);
        EXPECT_EQ(section.getSampleSection().getHeight(), std::min(inner, 232)) << size.height;
        EXPECT_EQ(section.getPhraseSection().getHeight(), size.phraseHeight) << size.height;
        EXPECT_EQ(section.getFXSection().getHeight(), size.effectsHeight) << size.height;
    }
}

TEST(EditSection, ClicksOnItsFrameReachWhatLiesBelow)
{
    EditPageBench bench;
    auto& section = *bench.section;
    // Below the inner area and in the margins beside it.
    for (const auto at :
         {juce::Point<float>(600.0f, 670.0f), juce::Point<float>(3.0f, 300.0f), juce::Point<float>(1220.0f, 100.0f)})
    {
        // Read anew for each point, so each click has to add exactly one press. The inner area
        // spans x 8 to 1216 and ends at y 646, which puts all three points outside it.
        const int before = bench.below.presses;
        Mouse::click(section, at);
        EXPECT_EQ(bench.below.presses, before + 1) << at.toString();
    }
    // The editors take their own.
    const int before = bench.below.presses;
    auto& key = section.getSampleSection().getKeySelector();
    Mouse::click(key, key.getLocalBounds().getCentre().toFloat());
    // A menu opened by the click is closed here so that it does not outlive the page.
    juce::PopupMenu::dismissAllActiveMenus();
    UiTesting::pump();
    EXPECT_EQ(bench.below.presses, before);
}

// Phrases start, switch and end on an audio thread of its own while a host's automation flips
// their modulation switches there: the locks of the page and the effects panel hear the switches
// on that thread, and the blocks allocate nothing.
TEST(EditSection, AudioBlocksAllocateNothingWithTheEditPageAndEffectsPanelOpen)
{
    EditPageBench bench;
    // Declared after the bench, so it is destroyed first, while the processor it refers to still
    // exists.
    Velmo::UI::Layout::FXPerformSection effects(bench.processor());
    effects.setBounds(330, 599, effects.k_width, effects.k_height);
    bench.canvas().addAndMakeVisible(effects);
    auto& processor = bench.processor();
    // Each message is paired by index with a switch below. B starts while A is held and both are
    // released by the end of a round, so no phrase stays active.
    const std::vector<juce::MidiMessage> phrases{
        juce::MidiMessage::noteOn(1, k_phraseA, 1.0f), juce::MidiMessage::noteOn(1, k_phraseB, 1.0f),
        juce::MidiMessage::noteOff(1, k_phraseA), juce::MidiMessage::noteOff(1, k_phraseB)};
    // Built before the thread starts, because creating a string allocates and would be counted.
    const juce::String switches[] = {"reverb_modulation_0", "reverb_modulation_1", "hicut_modulation_0",
                                     "noise_modulation_1"};
    std::atomic<std::size_t> allocations{0};
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, ProcessorTesting::k_block);
            juce::MidiBuffer midi;
            // Room for events is reserved outside the counted stretch.
            midi.ensureSize(4096);
            for (int round = 0; round < 4; ++round)
                for (std::size_t step = 0; step < phrases.size(); ++step)
                {
                    midi.clear();
                    midi.addEvent(phrases[step], 10);
                    auto& parameters = processor.getParameterManager();
                    AllocationCounter::start();
                    // Inside the counted stretch on purpose, since listeners run within this call.
                    // Four rounds flip each switch four times, which brings it back to the side it
                    // started on.
                    parameters.setValue(switches[step], parameters.getRawValue(switches[step]) > 0.5f ? 0.0f : 1.0f,
                                        true);
                    processor.processBlock(buffer, midi);
                    const auto counted = AllocationCounter::stop();
                    // The first round makes this thread the audio thread and warms what the blocks keep.
                    if (round > 0)
                        allocations += counted;
                    // Leaves the message thread time to react to this block's changes before the
                    // next one.
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                }
            done.store(true);
        });
    // The message thread keeps running while the blocks play. Joining at once would block it, and
    // the open editors would not react until the audio was over.
    while (!done.load())
        UiTesting::pump();
    audio.join();
    bench.deliver();
    // Covers the twelve blocks of the last three rounds.
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_EQ(processor.getSequencer().getActivePatternIndex(), -1);
    EXPECT_TRUE(effects.getKnob(Velmo::UI::Layout::FXPerformSection::Reverb).isEnabled());
}
