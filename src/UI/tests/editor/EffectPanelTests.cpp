// SPDX-License-Identifier: GPL-3.0-or-later
// The noise, dynamics, reverb and global panels on a real processor: every control on its own
// parameter in one gesture, the host's changes shown, the controls the playing phrase modulates
// locked, bypass heard, the three widths, and the mode selector that steps without a list.

#include "AllocationCounter.h"
#include "EffectPageTesting.h"

#include "Dsp/DspParamSet.h"
#include "UI/Components/Editor/EffectEditPanels.h"
#include "UI/Components/Editor/GlobalEditPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace EffectPageTesting;
using UiTesting::GestureCounter;
using UiTesting::Mouse;
using Velmo::UI::Components::BaseEditPanel;
using Velmo::UI::Components::DynamicsEditPanel;
using Velmo::UI::Components::FXModeComboBox;
using Velmo::UI::Components::GlobalEditPanel;
using Velmo::UI::Components::NoiseEditPanel;
using Velmo::UI::Components::ReverbEditPanel;
using Velmo::UI::Components::VelmoTwoValueSlider2;
using Switch = SequencerParamSet::Params;

namespace
{
// Widths vary in these tests, the height never does: the bench's layout and every later setSize()
// pass this one value.
constexpr int k_panelHeight = 181;

// In the component's own coordinates, which is what the Mouse helpers take beside the component.
// The centre is found in whole pixels first, then turned to float.
juce::Point<float> centre(juce::Component& c)
{
    return c.getLocalBounds().getCentre().toFloat();
}

// Transformed bounds round outwards: within a pixel on every edge.
bool roughly(juce::Rectangle<int> r, juce::Rectangle<int> expected)
{
    // Compares the four edges and not the size, so position and size are both held. For an
    // expected {41, 20, 24, 120} the right edge may lie at 64 to 66 and the bottom at 139 to 141.
    return std::abs(r.getX() - expected.getX()) <= 1 && std::abs(r.getY() - expected.getY()) <= 1 &&
           std::abs(r.getRight() - expected.getRight()) <= 1 && std::abs(r.getBottom() - expected.getBottom()) <= 1;
}

// The four panels as the effect page shows them, the effect panels expanded so that every
// control shows, one below the other, the global panel beside them.
class PanelsBench : public Bench
{
public:
    // Panels must be on the canvas with bounds before expandAll(), since that clicks their real
    // expand buttons. Nothing resizes a panel on expanding here, as no onExpandChanged is set, so
    // they get the expanded width at once. With a step of 191 they stand at y 0, 191 and 382, and
    // the global panel at x 600 clears their 584 pixels.
    explicit PanelsBench(bool withKit = false) : Bench(withKit)
    {
        noise = std::make_unique<NoiseEditPanel>(processor(), "NOISE", "Noise");
        dynamics = std::make_unique<DynamicsEditPanel>(processor(), "DYNAMICS", "Dynamic");
        reverb = std::make_unique<ReverbEditPanel>(processor(), "REVERB", "Reverb");
        global = std::make_unique<GlobalEditPanel>(processor(), "GLOBAL");
        int y = 0;
        for (auto* panel : effectPanels())
        {
            canvas().addAndMakeVisible(*panel);
            panel->setBounds(0, y, BaseEditPanel::k_expandedWidth, k_panelHeight);
            y += k_panelHeight + 10;
        }
        canvas().addAndMakeVisible(*global);
        global->setBounds(600, 0, 416, k_panelHeight);
        UiTesting::pump();
        expandAll();
    }

    // The panels go before the base class takes down the processor they were built on. The pump
    // runs in between, so messages they left in the queue are delivered while the processor and
    // canvas still exist.
    ~PanelsBench()
    {
        noise.reset();
        dynamics.reset();
        reverb.reset();
        global.reset();
        UiTesting::pump();
    }

    std::vector<BaseEditPanel*> effectPanels() { return {noise.get(), dynamics.get(), reverb.get()}; }

    // The button toggles, so it is clicked just when the state differs; asking twice for the same
    // state leaves the panel as it is. It pumps either way, so callers can read the layout
    // straight afterwards.
    void expand(BaseEditPanel& panel, bool expanded = true)
    {
        if (panel.isExpanded() != expanded)
            Mouse::click(panel.getExpandButton(), centre(panel.getExpandButton()));
        UiTesting::pump();
    }

    void expandAll()
    {
        for (auto* panel : effectPanels())
            expand(*panel);
    }

    // Takes the names used in the first column of k_bindings, where it is "Dynamics", not the
    // "Dynamic" of the parameter ids. Any name but the first two gives the reverb panel, so a new
    // panel needs a branch of its own.
    BaseEditPanel& panelNamed(const std::string& name)
    {
        if (name == "Noise")
            return *noise;
        if (name == "Dynamics")
            return *dynamics;
        return *reverb;
    }

    // The control bound to id on the named panel.
    juce::Component& control(const std::string& panel, const juce::String& id)
    {
        if (panel != "Global")
        {
            auto* found = panelNamed(panel).getControlFor(id);
            EXPECT_NE(found, nullptr) << id;
            return *found;
        }
        // Both cutoffs live on one range slider, so two ids give the same component; shownOf() and
        // use() pick the node.
        if (id == "global_hi_pass" || id == "global_lo_pass")
            return global->getFilter();
        for (int i = 0; i < GlobalEditPanel::k_numKnobs; ++i)
            if (global->getKnob(i).getParamData()->id == id)
                return global->getKnob(i);
        // What is neither cutoff nor knob is taken for a macro, and its index is read from the end
        // of the id: "macro_2" gives 2. A new global control with another kind of id must be
        // handled above this line.
        return global->getMacro(id.getTrailingIntValue());
    }

    // The enablement of every child of the effect panels and of the global controls.
    std::map<std::string, bool> enablement()
    {
        // Taken as one map so that a test compares the complete state: a lock that hits a wrong
        // control shows up as well as one that is missing.
        std::map<std::string, bool> states;
        for (auto* panel : effectPanels())
            for (auto* child : panel->getChildren())
                states[keyOf(*panel, *child)] = child->isEnabled();
        // The two nodes share one slider, whose own enabled flag could not tell them apart, so the
        // panel is asked for each.
        states["global lo"] = global->isLowerNodeEnabled();
        states["global hi"] = global->isUpperNodeEnabled();
        for (int i = 0; i < GlobalEditPanel::k_numKnobs; ++i)
            states["global knob " + std::to_string(i)] = global->getKnob(i).isEnabled();
        return states;
    }

    // Takes its keys from the current state and overwrites every value, so the result does not
    // depend on what is enabled now. A key in locked that matches no control is inserted by the
    // assignment, which makes the maps differ and the test fail instead of passing unnoticed.
    std::map<std::string, bool> allEnabledBut(const std::vector<std::string>& locked)
    {
        auto states = enablement();
        for (auto& [key, enabled] : states)
            enabled = true;
        for (const auto& key : locked)
            states[key] = false;
        return states;
    }

    // The child index keeps two children with the same name, or with none, from sharing a key. It
    // also ties the key to the child order: a key stored early in a test holds just as long as no
    // child is added, removed or reordered.
    static std::string keyOf(BaseEditPanel& panel, juce::Component& child)
    {
        return panel.getName().toStdString() + " " + child.getName().toStdString() + " " +
               std::to_string(panel.getIndexOfChildComponent(&child));
    }

    std::unique_ptr<NoiseEditPanel> noise;
    std::unique_ptr<DynamicsEditPanel> dynamics;
    std::unique_ptr<ReverbEditPanel> reverb;
    std::unique_ptr<GlobalEditPanel> global;
};

// What a control shows of its parameter, on the parameter's 0 to 1 scale.
float shownOf(juce::Component& c, const juce::String& id, juce::RangedAudioParameter& parameter)
{
    // The casts are tried in turn, and what is no slider, button or combo box must be the range
    // slider: the reference cast at the end throws for anything else. A slider holds its value in
    // the parameter's units, hence the conversion back to 0 to 1.
    if (auto* slider = dynamic_cast<juce::Slider*>(&c))
        return parameter.convertTo0to1(static_cast<float>(slider->getValue()));
    if (auto* button = dynamic_cast<juce::Button*>(&c))
        return button->getToggleState() ? 1.0f : 0.0f;
    // Spreads the items evenly over 0 to 1: of three items, index 1 gives 0.5 and index 2 gives 1.
    // The max keeps a list of one item from dividing by zero. With nothing selected the index is
    // -1 and the result negative, which matches no parameter value.
    if (auto* box = dynamic_cast<juce::ComboBox*>(&c))
        return static_cast<float>(box->getSelectedItemIndex()) /
               static_cast<float>(std::max(box->getNumItems() - 1, 1));
    auto& range = dynamic_cast<VelmoTwoValueSlider2&>(c);
    const bool upper = id == "global_lo_pass" || id == "reverb_hi";
    return range.getNodePosition(upper ? VelmoTwoValueSlider2::Upper : VelmoTwoValueSlider2::Lower);
}

// Chooses the mouse action in use(), and in the test also the value the parameter starts from and
// how strictly its gesture is checked.
enum class Use
{
    DragUp,    // a knob or a vertical fader
    DragRight, // the horizontal gate
    Wheel,
    Reset, // a double-click
    Click,
    Choose,    // the second item of the list
    StepRight, // the mode selector's right arrow
    DragLower, // the range slider's lower node, to the right
    DragUpper, // its upper node, to the left
};

// The rows run in order on a single bench, so a row starts from the values the earlier ones left.
// An id may appear twice with different uses, as Noise_mix does with a drag and with the wheel.
struct BindingCase
{
    const char* panel;
    const char* id;
    Use use;
};

// One row per control of the panels, and a few controls used another way too.
const std::vector<BindingCase> k_bindings{
    {"Noise", "Noise_power", Use::Click},
    {"Noise", "noise_source", Use::Choose},
    {"Noise", "Noise_mode", Use::StepRight},
    {"Noise", "Noise_mix", Use::DragUp},
    {"Noise", "Noise_mix", Use::Wheel},
    {"Noise", "noise_threshold", Use::DragUp},
    {"Noise", "noise_release", Use::DragUp},
    {"Noise", "noise_tone", Use::DragUp},
    {"Noise", "Noise_inGain", Use::DragUp},
    {"Noise", "Noise_outGain", Use::DragUp},
    {"Dynamics", "Dynamic_power", Use::Click},
    {"Dynamics", "dynamics_transient_atk", Use::DragUp},
    {"Dynamics", "dynamics_transient_rel", Use::DragUp},
    {"Dynamics", "Dynamic_mix", Use::DragUp},
    {"Dynamics", "dynamics_gate", Use::DragRight},
    {"Dynamics", "dynamics_compression", Use::DragUp},
    {"Dynamics", "dynamics_comp_atk", Use::DragUp},
    {"Dynamics", "dyn_comp_rel", Use::DragUp},
    {"Dynamics", "Dynamic_inGain", Use::DragUp},
    {"Dynamics", "Dynamic_outGain", Use::DragUp},
    {"Reverb", "Reverb_power", Use::Click},
    {"Reverb", "Reverb_mode", Use::StepRight},
    {"Reverb", "reverb_length", Use::DragUp},
    {"Reverb", "reverb_size", Use::DragUp},
    {"Reverb", "reverb_size", Use::Reset},
    {"Reverb", "Reverb_mix", Use::DragUp},
    {"Reverb", "reverb_lo", Use::DragLower},
    {"Reverb", "reverb_hi", Use::DragUpper},
    {"Reverb", "reverb_predelay", Use::DragUp},
    {"Reverb", "reverb_duck", Use::DragUp},
    {"Reverb", "Reverb_inGain", Use::DragUp},
    {"Reverb", "Reverb_outGain", Use::DragUp},
    {"Global", "global_hi_pass", Use::DragLower},
    {"Global", "global_lo_pass", Use::DragUpper},
    {"Global", "tone", Use::DragUp},
    {"Global", "tone", Use::Reset},
    {"Global", "dry", Use::DragUp},
    {"Global", "wet", Use::DragUp},
    {"Global", "macro_0", Use::DragUp},
    {"Global", "macro_1", Use::DragUp},
    {"Global", "macro_2", Use::DragUp},
    {"Global", "macro_3", Use::DragUp},
};

// Carries out one use with mouse events and pumps at the end, so that whatever the control posted
// has arrived before the caller reads the parameters. A failed ASSERT in here returns from this
// function alone; the calling test goes on to its own checks.
void use(juce::Component& c, Use how, PanelsBench& bench)
{
    const auto middle = centre(c);
    switch (how)
    {
        // Screen y grows downwards, so -30 is upwards.
        case Use::DragUp:
            Mouse::drag(c, middle, middle.translated(0.0f, -30.0f));
            break;
        case Use::DragRight:
            Mouse::drag(c, middle, middle.translated(30.0f, 0.0f));
            break;
        case Use::Wheel:
        {
            // The pointer is put over the control first. The wheel event then enters through the
            // window's peer, which wants the position in its own component's coordinates: from the
            // control to the screen, and from there to the peer's component.
            Mouse::move(c, middle);
            auto* peer = c.getPeer();
            juce::MouseWheelDetails details{};
            details.deltaY = 0.25f;
            peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                                   peer->getComponent().getLocalPoint(nullptr, c.localPointToGlobal(middle)),
                                   juce::Time::currentTimeMillis(), details);
            break;
        }
        case Use::Reset:
            Mouse::doubleClick(c, middle);
            break;
        case Use::Click:
            Mouse::click(c, middle);
            break;
        // The list opens asynchronously, so the click is followed by a wait until it is found on
        // the canvas. Index 1 is a change just as long as the second item is not already selected,
        // and the test sets no start value for this use.
        case Use::Choose:
            Mouse::click(c, middle);
            ASSERT_TRUE(UiTesting::pumpUntil([&] { return UiTesting::findOpenMenu(bench.canvas()) != nullptr; }))
                << "the list opens on the editor's canvas";
            UiTesting::saveScreenshot(bench.canvas(), "effect-panel-noise-source-list");
            ASSERT_TRUE(UiTesting::chooseMenuItem(bench.canvas(), 1));
            break;
        case Use::StepRight:
        {
            // The right arrow must be hit itself: the middle of the box is its text, and a click
            // there steps nothing.
            auto& mode = dynamic_cast<FXModeComboBox&>(c);
            Mouse::click(mode, mode.getRightArrowArea().getCentre().toFloat());
            break;
        }
        case Use::DragLower:
        case Use::DragUpper:
        {
            // The drag has to start on the node, wherever its value has put it, so the start comes
            // from the node's current bounds. Each node moves 40 pixels towards the other one,
            // which needs the two to stand apart beforehand.
            auto& range = dynamic_cast<VelmoTwoValueSlider2&>(c);
            const auto node = how == Use::DragLower ? VelmoTwoValueSlider2::Lower : VelmoTwoValueSlider2::Upper;
            const auto from = range.getNode(node).getFloatBounds().getCentre();
            Mouse::drag(range, from, from.translated(how == Use::DragLower ? 40.0f : -40.0f, 0.0f));
            break;
        }
    }
    UiTesting::pump();
}

// Normalised values by id, so one snapshot before and one after show what a gesture did to the
// whole processor. Parameters that are not ranged are left out.
std::map<juce::String, float> allValues(PluginAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}

// Compares exactly, so even a slight side effect on another parameter is reported. The ids come
// out in the map's sorted order. An id missing from the earlier snapshot makes at() throw, so both
// must come from the same processor.
std::vector<juce::String> changedBetween(const std::map<juce::String, float>& before,
                                         const std::map<juce::String, float>& after)
{
    std::vector<juce::String> changed;
    for (const auto& [id, value] : after)
        if (before.at(id) != value)
            changed.push_back(id);
    return changed;
}

TEST(EffectPanels, EachControlChangesJustItsParameterInOneGestureAndShowsTheHost)
{
    PanelsBench bench;
    for (const auto& row : k_bindings)
    {
        SCOPED_TRACE(std::string(row.panel) + " " + row.id);
        auto& parameter = bench.parameter(row.id);
        auto& control = bench.control(row.panel, row.id);
        ASSERT_TRUE(control.isShowing());
        // Half-way, so that it can move, and away from the default, so that a reset moves it; the
        // range's nodes where they are, apart.
        const bool continuous = row.use == Use::DragUp || row.use == Use::DragRight || row.use == Use::Wheel;
        // Clicks, choices and steps move from whatever value stands, so they keep it. This write
        // comes before the snapshot and the counter, so it counts neither as a change nor as a
        // gesture, and the pump lets the control take the new value before the mouse touches it.
        if (continuous || row.use == Use::Reset)
            parameter.setValueNotifyingHost(row.use == Use::Reset ? 0.3f : 0.5f);
        UiTesting::pump();

        const auto before = allValues(bench.processor());
        GestureCounter counter(parameter);
        use(control, row.use, bench);
        const auto after = allValues(bench.processor());
        // Expects a list with exactly this id: an empty list means the control is bound to nothing
        // here, a longer one that it writes to a second parameter too.
        EXPECT_EQ(changedBetween(before, after), std::vector<juce::String>{row.id});
        // A double-click consists of two presses, so the number of gestures is left open and just
        // their balance is checked. The value is compared in the parameter's own units, so the
        // normalised default is converted first.
        if (row.use == Use::Reset)
        {
            EXPECT_FLOAT_EQ(bench.raw(row.id),
                            bench.processor().getParameterManager().getParameter(row.id)->convertFrom0to1(
                                parameter.getDefaultValue()));
            EXPECT_EQ(counter.begins, counter.ends);
        }
        else
        {
            // One gesture opened, a value set within it, and the gesture closed.
            EXPECT_EQ(counter.pattern, "(v)");
        }

        // The host moves it from its own thread: the control shows it a loop turn later.
        // The linked pairs stay apart: lower nodes go low, upper ones high.
        const juce::String id(row.id);
        // The target lies far from the current value, so a control that ignored the host could not
        // pass by chance: a knob at 0.6 is sent to 0, one at 0.5 or below to 1. The range's nodes
        // get 0.2 and 0.8 instead, which also leaves them apart for the rows that follow.
        const bool lower = id == "global_hi_pass" || id == "reverb_lo";
        const bool upper = id == "global_lo_pass" || id == "reverb_hi";
        const float away = lower ? 0.2f : upper ? 0.8f : parameter.getValue() > 0.5f ? 0.0f : 1.0f;
        // There and back through the parameter's units, which snaps the target to a value the
        // parameter can really take.
        const float target = parameter.convertTo0to1(parameter.convertFrom0to1(away));
        // Joined at once, so the parameter already has its new value and what remains to wait for
        // is the hand-over to the message thread.
        std::thread host([&] { parameter.setValueNotifyingHost(target); });
        host.join();
        EXPECT_TRUE(UiTesting::pumpUntil(
            [&] { return std::abs(shownOf(control, row.id, parameter) - parameter.getValue()) < 0.02f; }))
            << "shows " << shownOf(control, row.id, parameter) << " for " << parameter.getValue();
    }
}

// The panels' own lock: one control per effect panel, the global filter's nodes.
TEST(EffectPanels, ControlsLockWhileThePlayingPhraseModulatesThem)
{
    PanelsBench bench;
    auto& processor = bench.processor();
    // Kept for the whole test; it stays valid because the panel's children keep their order.
    const auto reverbMix = PanelsBench::keyOf(*bench.reverb, bench.reverb->getMix());

    // Switches of phrases not playing change nothing.
    for (const auto which : {Switch::NoiseModulation, Switch::DynamicsModulation, Switch::ReverbModulation,
                             Switch::HiCutModulation, Switch::LoCutModulation})
        bench.parameters().setValue(switchId(processor, 2, which), 1.0f, true);
    // These switches of the third phrase, index 2, stay on to the end of the test, so the later
    // comparisons also show that they are ignored while another phrase plays.
    bench.deliver();
    EXPECT_EQ(bench.enablement(), bench.allEnabledBut({}));

    // Phrase B modulates the reverb: once its start is delivered, only reverb Mix locks.
    bench.parameters().setValue(switchId(processor, 1, Switch::ReverbModulation), 1.0f, true);
    // The switch was on before the phrase began, so here it is the start of the phrase that locks
    // the control, not a change of the switch.
    bench.startPhrase(k_phraseB);
    bench.deliver();
    EXPECT_EQ(bench.enablement(), bench.allEnabledBut({reverbMix}));
    bench.screenshot(*bench.reverb, "effect-panel-reverb-locked");
    // The switch stays on; the end of the phrase alone must unlock the control.
    bench.endPhrase(k_phraseB);
    bench.deliver();
    EXPECT_EQ(bench.enablement(), bench.allEnabledBut({}));

    // Phrase A plays: its hi-cut switch locks the global Hi node at once, its others their controls.
    bench.startPhrase(k_phraseA);
    // Phrase A has no switch on yet. The switches of phrases 1 and 2 are still on and must lock
    // nothing now.
    bench.deliver();
    EXPECT_EQ(bench.enablement(), bench.allEnabledBut({}));
    // No deliver() or pump before the check: a switch set on the message thread has to lock within
    // the call itself.
    bench.parameters().setValue("hicut_modulation_0", 1.0f, true);
    EXPECT_EQ(bench.enablement(), bench.allEnabledBut({"global hi"})) << "at once, on the message thread";
    // Switched off again so that the next comparison can expect the Hi node to be free.
    bench.parameters().setValue("hicut_modulation_0", 0.0f, true);
    bench.parameters().setValue(switchId(processor, 0, Switch::LoCutModulation), 1.0f, true);
    bench.parameters().setValue(switchId(processor, 0, Switch::NoiseModulation), 1.0f, true);
    bench.parameters().setValue(switchId(processor, 0, Switch::DynamicsModulation), 1.0f, true);
    // Three locks at once and again without a pump. Reverb Mix stays enabled although phrase B's
    // reverb switch is still on, since phrase A is the one playing.
    EXPECT_EQ(bench.enablement(),
              bench.allEnabledBut({"global lo", PanelsBench::keyOf(*bench.noise, bench.noise->getLevel()),
                                   PanelsBench::keyOf(*bench.dynamics, bench.dynamics->getMix())}));
    bench.screenshot(*bench.noise, "effect-panel-noise-locked");
    bench.screenshot(*bench.dynamics, "effect-panel-dynamics-locked");
    bench.screenshot(*bench.global, "effect-panel-global-locked");

    // A switch a host turns on reaches the listeners in the next block, on the audio thread: the
    // panels hear it there and lock on the message thread.
    std::thread audio(
        [&]
        {
            // The write and the block share one thread, and the join puts both before the next
            // check. As the message loop has not run since, an already disabled Mix would mean
            // that the panel touched its components from the audio thread.
            bench.parameter(switchId(processor, 0, Switch::ReverbModulation)).setValueNotifyingHost(1.0f);
            bench.block();
        });
    audio.join();
    EXPECT_TRUE(bench.reverb->getMix().isEnabled()) << "not before the message loop runs";
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return !bench.reverb->getMix().isEnabled(); }));
    bench.endPhrase(k_phraseA);
    bench.deliver();
    // Four of phrase A's switches are still on, so everything being enabled again comes from the
    // phrase's end.
    EXPECT_EQ(bench.enablement(), bench.allEnabledBut({}));
}

TEST(EffectPanels, AKnobLockedMidDragEndsItsGestureAtMouseUp)
{
    PanelsBench bench;
    auto& processor = bench.processor();
    auto& mix = bench.reverb->getMix();
    GestureCounter counter(bench.parameter("Reverb_mix"));
    // The phrase plays with its reverb switch off, so the knob can still be grabbed.
    bench.startPhrase(k_phraseB);
    bench.deliver();

    const auto from = centre(mix);
    Mouse::move(mix, from);
    Mouse::down(mix, from);
    // A second down at another position is a drag with the button held, and this first movement
    // opens the gesture.
    Mouse::down(mix, from.translated(0.0f, -10.0f));
    EXPECT_EQ(counter.begins, 1);
    bench.parameters().setValue(switchId(processor, 1, Switch::ReverbModulation), 1.0f, true);
    EXPECT_FALSE(mix.isEnabled());
    // The movement and the release now reach a disabled knob. It must not open a second gesture,
    // but it must close the first, or the host would go on believing that the user holds the
    // parameter.
    Mouse::down(mix, from.translated(0.0f, -20.0f));
    Mouse::up(mix, from.translated(0.0f, -20.0f));
    UiTesting::pump();
    EXPECT_EQ(counter.begins, 1);
    EXPECT_EQ(counter.ends, 1) << counter.pattern;
    bench.endPhrase(k_phraseB);
}

// A key through Noise alone; its bypass clicked, the blocks after the fade are those of a
// render with Noise off.
TEST(EffectPanels, BypassTurnsTheEffectOffInOneGestureAndItIsHeardOff)
{
    // Used for both processors, so that Noise_power is the one setting in which they differ.
    // Dynamics and reverb are off so that nothing else colours the sound.
    const auto setUp = [](ProcessorTesting::ProcessorRig& rig, bool noiseOn)
    {
        rig.set("Noise_power", noiseOn ? 1.0f : 0.0f);
        rig.set("Noise_mix", 100.0f);
        rig.set("Dynamic_power", 0.0f);
        rig.set("Reverb_power", 0.0f);
    };
    constexpr int k_fadeSamples = 22050;
    constexpr int k_hitSamples = 22050;
    const std::vector<std::pair<int, juce::MidiMessage>> hit{{0, juce::MidiMessage::noteOn(1, 48, 1.0f)}};

    // The reference is rendered and destroyed before the bench exists. Its render calls have the
    // same lengths in the same order as the bench's below, four blocks, the fade, then the hit;
    // change one side and the other must follow, or the samples no longer line up.
    const auto expected = [&]
    {
        ProcessorTesting::ProcessorRig reference(true);
        setUp(reference, false);
        reference.render(ProcessorTesting::k_block * 4, ProcessorTesting::k_block);
        reference.render(k_fadeSamples, ProcessorTesting::k_block);
        return reference.render(k_hitSamples, ProcessorTesting::k_block, hit);
    }();

    PanelsBench bench(true);
    setUp(bench.rig(), true);
    bench.rig().render(ProcessorTesting::k_block * 4, ProcessorTesting::k_block);
    UiTesting::pump();
    auto& title = bench.noise->getTitle();
    EXPECT_FLOAT_EQ(title.findColour(juce::Label::textColourId).getFloatAlpha(), 1.0f);
    bench.screenshot(*bench.noise, "effect-panel-noise-on");

    GestureCounter counter(bench.parameter("Noise_power"));
    Mouse::click(bench.noise->getBypass(), centre(bench.noise->getBypass()));
    EXPECT_EQ(counter.pattern, "(v)");
    EXPECT_FLOAT_EQ(bench.raw("Noise_power"), 0.0f);
    // The title gets to half opacity over some turns of the message loop, so it is waited for,
    // while the parameter above has to be off as soon as the click returns.
    EXPECT_TRUE(UiTesting::pumpUntil(
        [&] { return std::abs(title.findColour(juce::Label::textColourId).getFloatAlpha() - 0.5f) < 0.01f; }));
    bench.screenshot(*bench.noise, "effect-panel-noise-bypassed");

    // This stretch is thrown away: it holds the fade from on to off, in which the two renders may
    // differ.
    bench.rig().render(k_fadeSamples, ProcessorTesting::k_block);
    const auto played = bench.rig().render(k_hitSamples, ProcessorTesting::k_block, hit);
    // Without this, two silent renders would agree and the comparison would prove nothing.
    ASSERT_GT(expected.getMagnitude(0, 0, k_hitSamples), 0.01f) << "the key sounds";
    // The largest difference of any sample in both channels. The limit of 1.0e-5 is 100 dB below
    // full scale, which leaves room for rounding but not for an audible remainder of the effect.
    float worst = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < k_hitSamples; ++i)
            worst = std::max(worst, std::abs(played.getSample(channel, i) - expected.getSample(channel, i)));
    EXPECT_LT(worst, 1.0e-5f);
}

// What each width shows: the main controls at 264, the expanded ones too at 584, and only the
// frame at 105.
TEST(EffectPanels, EachWidthShowsItsControls)
{
    PanelsBench bench;
    for (auto* panel : bench.effectPanels())
    {
        const auto name = panel->getName();
        SCOPED_TRACE(name);
        const auto visibleInside = [panel]
        {
            // A control counts as shown when it is visible and at least partly inside the panel,
            // so hiding it and moving it out of bounds are both accepted ways to leave it out.
            std::set<juce::Component*> shown;
            for (auto* child : panel->getChildren())
                if (child->isVisible() && child->getBoundsInParent().intersects(panel->getLocalBounds()))
                    shown.insert(child);
            return shown;
        };
        const std::set<juce::Component*> frame{&panel->getDragHandle(), &panel->getExpandButton(), &panel->getTitle(),
                                               &panel->getBypass()};

        // The bench opened the panel, so it is collapsed first. No callback is set yet in this
        // round, so the width is given by hand.
        bench.expand(*panel, false);
        panel->setSize(BaseEditPanel::k_normalWidth, k_panelHeight);
        UiTesting::pump();
        for (auto* control : panel->getMainControls())
            EXPECT_TRUE(control->isVisible() && panel->getLocalBounds().contains(control->getBoundsInParent()));
        for (auto* control : panel->getExpandedControls())
            EXPECT_FALSE(control->isVisible());
        // The button keeps to the right edge: 216 + 32 = 248 leaves 16 pixels of 264. Further
        // down, 532 + 32 = 564 leaves 20 of 584, and 57 + 32 = 89 leaves 16 of 105.
        EXPECT_EQ(panel->getExpandButton().getBounds(), juce::Rectangle<int>(216, 12, 32, 32));
        bench.screenshot(*panel, "effect-panel-" + name.toLowerCase() + "-264");

        // Expanded: the page makes it 584 px when told.
        bool told = false;
        // Stands in for the page: the panel reports its new state, and its owner sets the width.
        // The callback refers to a local of this loop round, so it has to be cleared before the
        // round ends.
        panel->onExpandChanged = [&](BaseEditPanel* which, bool expanded)
        {
            told = which == panel && expanded;
            panel->setSize(expanded ? BaseEditPanel::k_expandedWidth : BaseEditPanel::k_normalWidth, k_panelHeight);
        };
        bench.expand(*panel);
        EXPECT_TRUE(told);
        EXPECT_TRUE(panel->getExpandButton().getToggleState());
        for (auto* control : panel->getExpandedControls())
            EXPECT_TRUE(control->isVisible() && panel->getLocalBounds().contains(control->getBoundsInParent()));
        EXPECT_EQ(panel->getExpandButton().getBounds(), juce::Rectangle<int>(532, 12, 32, 32));
        EXPECT_TRUE(panel->getLocalBounds().contains(panel->getInputFader().getBoundsInParent()));
        EXPECT_TRUE(panel->getLocalBounds().contains(panel->getOutputFader().getBoundsInParent()));
        bench.screenshot(*panel, "effect-panel-" + name.toLowerCase() + "-584");

        // Another panel expands: the page collapses this one and makes it narrow.
        panel->collapse();
        EXPECT_FALSE(panel->isExpanded());
        EXPECT_FALSE(panel->getExpandButton().getToggleState());
        // A panel is narrow by its width, not by being collapsed: collapse() leaves it unexpanded,
        // and this size is what makes isNarrow() true.
        panel->setSize(BaseEditPanel::k_narrowWidth, k_panelHeight);
        UiTesting::pump();
        EXPECT_TRUE(panel->isNarrow());
        // Set equality works both ways: the four frame parts must all show, and no other child
        // may.
        EXPECT_EQ(visibleInside(), frame);
        // Taller than wide, 120 by 24, because the title is turned by a transform; the rounding of
        // its transformed bounds is why this is not an exact comparison.
        EXPECT_TRUE(roughly(panel->getTitle().getBoundsInParent(), {41, 20, 24, 120})) << "reads upwards";
        EXPECT_EQ(panel->getExpandButton().getBounds(), juce::Rectangle<int>(57, 12, 32, 32));
        bench.screenshot(*panel, "effect-panel-" + name.toLowerCase() + "-105");

        // Collapsed everywhere: 264 again, as before.
        panel->setSize(BaseEditPanel::k_normalWidth, k_panelHeight);
        UiTesting::pump();
        EXPECT_FALSE(panel->isNarrow());
        // The rotation has to be undone on the way back from narrow, or the title would stay
        // upright at 264.
        EXPECT_TRUE(panel->getTitle().getTransform().isIdentity());
        for (auto* control : panel->getMainControls())
            EXPECT_TRUE(control->isVisible());
        panel->onExpandChanged = nullptr;
    }
}

TEST(EffectPanels, TheBypassedTitleIsHalfOpaqueWhoeverTurnsTheEffectOff)
{
    PanelsBench bench;
    for (auto* panel : bench.effectPanels())
    {
        // Built from the effect's identifier, as in "Dynamic_power"; the panel's name is the
        // displayed one and would give no parameter id.
        const auto id = panel->getEffectName().toString() + "_power";
        const auto alpha = [panel] { return panel->getTitle().findColour(juce::Label::textColourId).getFloatAlpha(); };
        // The starting opacity follows whatever the power parameter holds at first, so the test
        // does not depend on its default.
        EXPECT_NEAR(alpha(), bench.raw(id) > 0.5f ? 1.0f : 0.5f, 0.01f);
        // Written to the parameter, not clicked, so the title and the bypass button have to follow
        // the parameter itself and not their own mouse handling.
        bench.parameter(id).setValueNotifyingHost(0.0f);
        EXPECT_TRUE(UiTesting::pumpUntil([&] { return std::abs(alpha() - 0.5f) < 0.01f; })) << id;
        EXPECT_FALSE(panel->getBypass().getToggleState());
        if (panel != bench.noise.get())
            bench.screenshot(*panel, "effect-panel-" + panel->getName().toLowerCase() + "-bypassed");
        bench.parameter(id).setValueNotifyingHost(1.0f);
        EXPECT_TRUE(UiTesting::pumpUntil([&] { return alpha() > 0.99f; })) << id;
    }
}

TEST(EffectPanels, HoveringOneFaderHidesTheOthersText)
{
    PanelsBench bench;
    auto& panel = *bench.reverb;
    auto& in = panel.getInputFader();
    auto& out = panel.getOutputFader();
    Mouse::move(in, centre(in));
    EXPECT_TRUE(in.isActive());
    EXPECT_FALSE(out.isActive());
    Mouse::move(out, centre(out));
    EXPECT_FALSE(in.isActive());
    EXPECT_TRUE(out.isActive());
    // A spot on the panel outside both faders: with neither hovered, both show their text again.
    Mouse::move(panel, {100.0f, 20.0f});
    EXPECT_TRUE(in.isActive());
    EXPECT_TRUE(out.isActive());
}

// Phrases start, switch their targets on and off, and end while the panels show: the panels hear
// the switches, and the mixes and cutoffs a phrase's end restores, on the audio thread and only
// hand them over, allocating nothing there.
TEST(EffectPanels, TheAudioThreadAllocatesNothingForThePanels)
{
    PanelsBench bench;
    auto& processor = bench.processor();
    const std::array<Switch, 5> targets{Switch::NoiseModulation, Switch::DynamicsModulation, Switch::ReverbModulation,
                                        Switch::HiCutModulation, Switch::LoCutModulation};
    // The order matches targets entry by entry, which the checks below rely on: HiCut belongs to
    // the upper node and LoCut to the lower. Reorder one list and the other must change with it.
    const auto enabled = [&]
    {
        return std::vector<bool>{bench.noise->getLevel().isEnabled(), bench.dynamics->getMix().isEnabled(),
                                 bench.reverb->getMix().isEnabled(), bench.global->isUpperNodeEnabled(),
                                 bench.global->isLowerNodeEnabled()};
    };
    // Set up ahead of the counted section, so that the test's own buffers need no growth inside
    // it.
    juce::AudioBuffer<float> buffer(2, ProcessorTesting::k_block);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    std::size_t allocations = 0;
    const auto block = [&](std::vector<juce::MidiMessage> events = {})
    {
        midi.clear();
        for (const auto& message : events)
            midi.addEvent(message, 10);
        // On a thread of its own, as a host's audio thread.
        std::thread audio(
            [&]
            {
                // Counts from within the thread, so starting the thread itself is left out. The
                // total is written there but read after the join, so the two threads never use it
                // at once.
                AllocationCounter::start();
                processor.processBlock(buffer, midi);
                allocations += AllocationCounter::stop();
            });
        audio.join();
        // Phrase starts and ends wait for the processor's poll, switches for the hand-over.
        if (events.empty())
            UiTesting::pump();
        else
            bench.deliver();
    };
    // Set the way a host does it, so the change reaches the panels during the next block; a
    // setSwitch() therefore needs a block() before its effect can be checked.
    const auto setSwitch = [&](Switch which, bool on)
    { bench.parameter(switchId(processor, 1, which)).setValueNotifyingHost(on ? 1.0f : 0.0f); };
    // These blocks are counted as well: the total starts at zero before them and is not reset.
    for (int warm = 0; warm < 8; ++warm)
        block();

    for (int round = 0; round < 2; ++round)
    {
        block({juce::MidiMessage::noteOn(1, k_phraseB, 1.0f)});
        // Makes sure that phrase B, index 1, really plays; otherwise no switch would lock anything
        // and the checks below would fail for another reason.
        ASSERT_EQ(processor.getSequencer().getActivePatternIndex(), 1);
        for (std::size_t i = 0; i < targets.size(); ++i)
        {
            setSwitch(targets[i], true);
            block();
            // One entry false and the rest true: for i = 2, the reverb, that is {true, true,
            // false, true, true}. The switch goes off again before the next one goes on, so locks
            // never add up in this loop.
            auto expected = std::vector<bool>(targets.size(), true);
            expected[i] = false;
            EXPECT_EQ(enabled(), expected);
            setSwitch(targets[i], false);
            block();
        }
        // The phrase ends modulating all five.
        for (const auto which : targets)
            setSwitch(which, true);
        block();
        EXPECT_EQ(enabled(), std::vector<bool>(targets.size(), false));
        block({juce::MidiMessage::noteOff(1, k_phraseB)});
        ASSERT_EQ(processor.getSequencer().getActivePatternIndex(), -1);
        // The switches are still on, so the controls are free because the phrase has ended. They
        // are cleared afterwards so that the second round starts as the first did.
        EXPECT_EQ(enabled(), std::vector<bool>(targets.size(), true));
        for (const auto which : targets)
            setSwitch(which, false);
        block();
    }
    EXPECT_EQ(allocations, 0u);
}

// The mode selector on the reverb's mode.
class ModeSelector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Normalised 0 is the first choice. The wait makes sure that the selector has caught up
        // before a test begins to count gestures or steps.
        bench.parameter("Reverb_mode").setValueNotifyingHost(0.0f);
        UiTesting::pumpUntil([this] { return shown() == "Hall"; });
    }

    PanelsBench bench;
    // Must stay declared after bench, since members are initialised in that order and this one
    // refers into the bench's reverb panel.
    FXModeComboBox& mode = *bench.reverb->getModeSelector();

    juce::String shown() { return mode.getShownText(); }
    void clickAt(juce::Point<float> at)
    {
        Mouse::click(mode, at);
        UiTesting::pump();
    }
    void expectNoList()
    {
        // A list would open asynchronously, so the loop runs before looking. The three checks
        // cover the box's own state, the editor's canvas and menus elsewhere; the last one would
        // also close what it finds, so it comes after the others.
        UiTesting::pump();
        EXPECT_FALSE(mode.isPopupActive());
        EXPECT_EQ(UiTesting::findOpenMenu(bench.canvas()), nullptr);
        EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus()) << "no list opened anywhere";
    }
};

TEST_F(ModeSelector, TheArrowsStepThroughTheModesWrappingBothWays)
{
    EXPECT_EQ(mode.getNumItems(), 3);
    EXPECT_EQ(mode.getDotRow().getWidth(), 20);
    EXPECT_EQ(shown(), "Hall");
    const auto right = mode.getRightArrowArea().getCentre().toFloat();
    const auto left = mode.getLeftArrowArea().getCentre().toFloat();
    GestureCounter counter(bench.parameter("Reverb_mode"));
    // Both ends are crossed: right from Spring, the last mode, to Hall, and left from Hall to
    // Spring. Three steps each way end on the mode they began with.
    const std::vector<std::pair<juce::Point<float>, const char*>> steps{
        {right, "Plate"}, {right, "Spring"}, {right, "Hall"}, {left, "Spring"}, {left, "Plate"}, {left, "Hall"}};
    for (const auto& [at, expected] : steps)
    {
        clickAt(at);
        EXPECT_EQ(shown(), expected);
        // The raw value is the index of the choice, so 1 reads "Plate" from the processor's own
        // list. This ties the text on screen to what is stored, not just to the selector's state.
        EXPECT_EQ(bench.processor()
                      .getDspParamSet("Reverb")
                      ->getParam(DspParamSet::Mode)
                      .choices[juce::roundToInt(bench.raw("Reverb_mode"))],
                  expected);
    }
    EXPECT_EQ(counter.pattern, "(v)(v)(v)(v)(v)(v)") << "one gesture per step";
    expectNoList();
    UiTesting::saveScreenshot(mode, "mode-selector-reverb");
}

TEST_F(ModeSelector, TextClicksDisabledClicksAndReturnOpenNothing)
{
    GestureCounter counter(bench.parameter("Reverb_mode"));
    // The text, which the box's label covers.
    clickAt(mode.getTextArea().getCentre().toFloat());
    expectNoList();
    Mouse::drag(mode, mode.getTextArea().getCentre().toFloat(),
                mode.getTextArea().getCentre().toFloat().translated(0, 30));
    expectNoList();

    // The window needs the focus before a component inside it can hold it, and without that the
    // keys below would not reach the selector. The ASSERT keeps the test from passing on keys that
    // went nowhere.
    mode.getPeer()->grabFocus();
    mode.grabKeyboardFocus();
    UiTesting::pump();
    ASSERT_TRUE(mode.hasKeyboardFocus(false));
    for (const auto key : {juce::KeyPress::returnKey, juce::KeyPress::spaceKey})
    {
        mode.getPeer()->handleKeyPress(juce::KeyPress(key));
        expectNoList();
    }
    // Clicks and a drag on the text, return and space have written nothing up to here.
    EXPECT_EQ(counter.pattern, "");
    // The arrow keys step as the arrows do, wrapping round.
    mode.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::leftKey));
    UiTesting::pump();
    EXPECT_EQ(shown(), "Spring");
    mode.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::rightKey));
    UiTesting::pump();
    EXPECT_EQ(shown(), "Hall");
    EXPECT_EQ(counter.pattern, "(v)(v)");
    expectNoList();

    // The counter is not reset, so the two gestures of the arrow keys must remain the only ones
    // after the clicks on both arrows.
    mode.setEnabled(false);
    clickAt(mode.getRightArrowArea().getCentre().toFloat());
    clickAt(mode.getLeftArrowArea().getCentre().toFloat());
    expectNoList();
    EXPECT_EQ(counter.pattern, "(v)(v)") << "nothing more";
    EXPECT_EQ(shown(), "Hall");
    mode.setEnabled(true);
}

TEST_F(ModeSelector, TheHostsModeShowsAndWithNoneSelectedItReadsMode)
{
    auto& parameter = bench.parameter("Reverb_mode");
    // Normalised 1 is the last of the three modes.
    std::thread host([&] { parameter.setValueNotifyingHost(1.0f); });
    host.join();
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return shown() == "Spring"; }));
    // Deselects without a notification, so the parameter keeps its mode and just the box's
    // fallback text is looked at.
    mode.setSelectedItemIndex(-1, juce::dontSendNotification);
    EXPECT_EQ(shown(), "Mode");
}
} // namespace
