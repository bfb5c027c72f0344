// SPDX-License-Identifier: GPL-3.0-or-later
// The effects panel on a real processor: each knob on its own parameter, locked while the playing
// phrase modulates it, its bottom strip open to clicks, and made and destroyed while phrases play.

#include "EffectPageTesting.h"

#include "UI/Layout/FXPerformSection.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace EffectPageTesting;
using UiTesting::GestureCounter;
using UiTesting::Mouse;
using Velmo::UI::Layout::FXPerformSection;
using Switch = SequencerParamSet::Params;

namespace
{
struct KnobCase
{
    FXPerformSection::Knob knob;
    const char* name;
    const char* id;
    Switch modulationSwitch;
};

const std::vector<KnobCase> k_knobs{
    {FXPerformSection::Noise, "Noise", "Noise_mix", Switch::NoiseModulation},
    {FXPerformSection::Dynamics, "Dynamics", "Dynamic_mix", Switch::DynamicsModulation},
    {FXPerformSection::Reverb, "Reverb", "Reverb_mix", Switch::ReverbModulation},
    {FXPerformSection::LoCut, "Lo-Cut", "global_hi_pass", Switch::LoCutModulation},
    {FXPerformSection::HiCut, "Hi-Cut", "global_lo_pass", Switch::HiCutModulation},
};

class PanelBench : public Bench
{
public:
    PanelBench()
    {
        canvas().addAndMakeVisible(below);
        below.setBounds(k_place);
        panel = std::make_unique<FXPerformSection>(processor());
        panel->setBounds(k_place);
        canvas().addAndMakeVisible(*panel);
        UiTesting::pump();
    }

    ~PanelBench()
    {
        panel.reset();
        UiTesting::pump();
    }

    std::vector<bool> enabled()
    {
        std::vector<bool> states;
        for (const auto& knob : k_knobs)
            states.push_back(panel->getKnob(knob.knob).isEnabled());
        return states;
    }

    // The main editor's place for it.
    inline static const juce::Rectangle<int> k_place{330, 599, FXPerformSection::k_width, FXPerformSection::k_height};
    ClickCatcher below;
    std::unique_ptr<FXPerformSection> panel;
};

std::vector<bool> allEnabledBut(int locked = -1)
{
    std::vector<bool> states(k_knobs.size(), true);
    if (locked >= 0)
        states[static_cast<std::size_t>(locked)] = false;
    return states;
}
} // namespace

TEST(EffectsPanel, EachKnobChangesJustItsParameterInOneGestureAndShowsTheHost)
{
    PanelBench bench;
    auto& panel = *bench.panel;
    const int expectedX[] = {51, 147, 243, 339, 435};
    for (std::size_t i = 0; i < k_knobs.size(); ++i)
    {
        const auto& knobCase = k_knobs[i];
        auto& knob = panel.getKnob(knobCase.knob);
        EXPECT_EQ(knob.getName(), knobCase.name);
        EXPECT_EQ(knob.getParamData()->id, knobCase.id);
        EXPECT_EQ(knob.getKnobStyle(), 2);
        EXPECT_EQ(knob.getBounds(), juce::Rectangle<int>(expectedX[i], 15, 75, 80));
        EXPECT_TRUE(knob.getTooltip().contains(" : ")) << knob.getTooltip();
    }
    bench.screenshot(panel, "effects-panel");

    for (std::size_t i = 0; i < k_knobs.size(); ++i)
    {
        const auto& knobCase = k_knobs[i];
        SCOPED_TRACE(knobCase.name);
        auto& knob = panel.getKnob(knobCase.knob);
        // Half-way, so that it can move both ways.
        bench.parameter(knobCase.id).setValueNotifyingHost(0.5f);
        UiTesting::pump();
        std::vector<std::unique_ptr<GestureCounter>> counters;
        for (const auto& other : k_knobs)
            counters.push_back(std::make_unique<GestureCounter>(bench.parameter(other.id)));
        const float before = bench.raw(knobCase.id);
        const auto centre = knob.getLocalBounds().getCentre().toFloat();

        // Dragged up: one gesture around the changes, on its own parameter only.
        Mouse::drag(knob, centre, centre.translated(0.0f, -40.0f));
        EXPECT_NE(bench.raw(knobCase.id), before);
        for (std::size_t j = 0; j < k_knobs.size(); ++j)
            EXPECT_EQ(counters[j]->pattern, k_knobs[j].id == knobCase.id ? "(v)" : "") << k_knobs[j].id;

        // A double-click returns it to the default, every gesture closed.
        Mouse::doubleClick(knob, centre);
        const auto& changed = *counters[i];
        EXPECT_FLOAT_EQ(bench.raw(knobCase.id), knob.getParamData()->defaultValue);
        EXPECT_EQ(changed.begins, changed.ends);

        // The host's change shows a turn of the loop later.
        auto& parameter = bench.parameter(knobCase.id);
        parameter.setValueNotifyingHost(0.25f);
        EXPECT_TRUE(
            UiTesting::pumpUntil([&] { return knob.getValue() == static_cast<double>(bench.raw(knobCase.id)); }));
    }
}

TEST(EffectsPanel, KnobsLockWhileThePlayingPhraseModulatesTheirTarget)
{
    PanelBench bench;
    auto& processor = bench.processor();
    auto& panel = *bench.panel;

    // No phrase plays: all enabled, whatever the switches say.
    for (const auto& knob : k_knobs)
        bench.parameters().setValue(switchId(processor, 2, knob.modulationSwitch), 1.0f, true);
    EXPECT_EQ(bench.enabled(), allEnabledBut());

    // Phrase B with its reverb switch on: only Reverb, once the start is delivered.
    bench.parameters().setValue("reverb_modulation_1", 1.0f, true);
    bench.startPhrase(k_phraseB);
    bench.deliver();
    EXPECT_EQ(panel.getLocks().getPlayingPhrase(), 1);
    EXPECT_EQ(bench.enabled(), allEnabledBut(FXPerformSection::Reverb));
    bench.screenshot(panel, "effects-panel-reverb-locked");
    bench.endPhrase(k_phraseB);
    bench.deliver();
    EXPECT_EQ(bench.enabled(), allEnabledBut());

    // Phrase A plays: its hi-cut switch locks Hi-Cut at once; phrase C's switch changes nothing.
    bench.startPhrase(k_phraseA);
    bench.deliver();
    EXPECT_EQ(bench.enabled(), allEnabledBut());
    bench.parameters().setValue("hicut_modulation_0", 1.0f, true);
    EXPECT_EQ(bench.enabled(), allEnabledBut(FXPerformSection::HiCut)) << "at once, on the message thread";
    bench.parameters().setValue("hicut_modulation_0", 0.0f, true);
    bench.parameters().setValue("noise_modulation_2", 0.0f, true);
    bench.parameters().setValue("noise_modulation_2", 1.0f, true);
    EXPECT_EQ(bench.enabled(), allEnabledBut());

    // From the host's thread: handed over, then locked.
    std::thread host([&] { bench.parameters().setValue("locut_modulation_0", 1.0f, true); });
    host.join();
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return bench.enabled() == allEnabledBut(FXPerformSection::LoCut); }));
    bench.parameters().setValue("locut_modulation_0", 0.0f, true);

    // A switch is a toggle: a host's one half turns it on, and it locks.
    bench.parameters().setValueNormalised("dynamics_modulation_0", 0.5f, true);
    EXPECT_FLOAT_EQ(bench.raw("dynamics_modulation_0"), 1.0f);
    EXPECT_EQ(bench.enabled(), allEnabledBut(FXPerformSection::Dynamics));
    bench.endPhrase(k_phraseA);
    bench.deliver();
    EXPECT_EQ(bench.enabled(), allEnabledBut());
}

TEST(EffectsPanel, AKnobLockedWhileDraggedEndsItsGestureAtMouseUp)
{
    PanelBench bench;
    auto& knob = bench.panel->getKnob(FXPerformSection::Noise);
    GestureCounter counter(bench.parameter("Noise_mix"));
    bench.parameters().setValue("noise_modulation_0", 1.0f, true);
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    Mouse::move(knob, centre);
    Mouse::down(knob, centre);
    Mouse::down(knob, centre.translated(0.0f, -10.0f));
    EXPECT_EQ(counter.begins, 1);
    bench.startPhrase(k_phraseA);
    bench.deliver();
    EXPECT_FALSE(knob.isEnabled());
    const float locked = bench.raw("Noise_mix");
    Mouse::down(knob, centre.translated(0.0f, -30.0f));
    EXPECT_EQ(bench.raw("Noise_mix"), locked) << "a locked knob moves nothing";
    Mouse::up(knob, centre.translated(0.0f, -30.0f));
    EXPECT_EQ(counter.begins, 1);
    EXPECT_EQ(counter.ends, 1);
    bench.endPhrase(k_phraseA);
}

TEST(EffectsPanel, ClicksOnItsBottomStripReachWhatLiesBelow)
{
    PanelBench bench;
    auto& panel = *bench.panel;
    const float bottom = static_cast<float>(panel.getHeight());
    for (const float y : {bottom - 1.0f, bottom - 29.0f})
    {
        const int before = bench.below.presses;
        Mouse::click(panel, {20.0f, y});
        EXPECT_EQ(bench.below.presses, before + 1) << y;
    }
    const int before = bench.below.presses;
    Mouse::click(panel, {20.0f, bottom - 31.0f});
    Mouse::click(panel, {20.0f, 2.0f});
    EXPECT_EQ(bench.below.presses, before) << "the rest of the panel takes its clicks";
}

// Made and destroyed while the audio thread starts and ends phrases whose switches are on.
TEST(EffectsPanel, MadeAndDestroyedWhilePhrasesStartAndEnd)
{
    PanelBench bench;
    const PhrasesPlayingElsewhere phrases(bench);
    for (int round = 0; round < 20; ++round)
    {
        bench.panel = std::make_unique<FXPerformSection>(bench.processor());
        bench.panel->setBounds(PanelBench::k_place);
        bench.canvas().addAndMakeVisible(*bench.panel);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(15);
        bench.panel.reset();
    }
}
