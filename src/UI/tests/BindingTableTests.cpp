// SPDX-License-Identifier: GPL-3.0-or-later
// Every widget that edits a host parameter, on the processor's real parameters: a user action,
// the value it reaches, the gestures the host sees around the change, and a change made on
// another thread showing in the widget after one message-loop turn.
#include "UI/Components/Combos.h"
#include "Dsp/DspParamSet.h"
#include "UI/Components/ModeButtons.h"
#include "UI/Components/OutputMeter.h"
#include "UI/Components/SegmentedSelectors.h"
#include "UI/Components/TwoValueSlider.h"
#include "UI/Components/Sliders.h"
#include "UiTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace
{
using namespace Velmo::UI::Components;
using UiTesting::Mouse;
using UiTesting::TestWindow;
using SampleParam = SampleParamSet::Parameter;
using Processor = Velmo::Plugin::PluginAudioProcessor;

// Drives real widgets against the processor's parameters, one table row at a time. A row builds
// its widget through make, imitates the user through act, and reads back what is displayed through
// shown. The single test at the end sets the start value, performs the action, compares the
// parameter, the gesture pattern and the display, then changes the parameter from a second thread
// and compares again. The rows share one processor, so each depends on its own start value rather
// than on what the row before it left behind.
struct Row
{
    const char* what;
    // Must name the same parameter that make binds the widget to: the start value, the gesture
    // count and both comparisons go through this id, so a mismatch would watch a parameter the
    // widget never touches.
    const char* id;
    // The normalised value the parameter starts from.
    float start;
    std::function<std::unique_ptr<juce::Component>(Processor&)> make;
    // The pixel positions used in act are relative to this size, so changing one means working out
    // the other again.
    juce::Rectangle<int> bounds;
    std::function<void(juce::Component&)> act;
    float expectedNormalised;
    // Applies only to the value the action reaches. The comparison between widget and parameter
    // uses a fixed 0.001.
    float tolerance;
    // Compared character for character with the pattern the gesture counter records, so an extra
    // empty gesture fails the row even when the value is right.
    std::string expectedGestures;
    // The value the widget shows: plain, or normalised where normalisedShown says so.
    std::function<float(juce::Component&)> shown;
    // A plain value set from another thread.
    float elsewhere;
    // Set for the range slider, whose node gives a position along the track; a plain value such as
    // 1000 could not be compared with that.
    bool normalisedShown = false;
};

// A slider bound through the framework's attachment by its owner, as the macro strip does.
class OwnedIconSlider : public juce::Component
{
public:
    OwnedIconSlider(ParameterManager& manager, const juce::String& id)
        : m_attachment(*manager.getValueTreeState(), id, m_slider)
    {
        addAndMakeVisible(m_slider);
    }
    void resized() override { m_slider.setBounds(getLocalBounds()); }
    VelmoIconSlider& slider() { return m_slider; }

private:
    // Declared before the attachment that is built on it: members are constructed in this order
    // and destroyed in reverse, so the slider exists for the attachment's whole life.
    VelmoIconSlider m_slider{0, "Lo-Fi"};
    FrameworkSliderAttachment m_attachment;
};

// A mode button with its switch, in a section that hears the selected mode.
class ModeRow : public juce::Component, public EditModeSelector
{
public:
    ModeRow(ParameterManager& manager, const ParameterManager::ParamData* param)
        : m_button("Noise", 3, param, &manager, true)
    {
        addAndMakeVisible(m_button);
    }
    void resized() override { m_button.setBounds(getLocalBounds()); }
    void setEditMode(int modeIndex) override { selected = modeIndex; }
    VelmoThreeStateButton& button() { return m_button; }
    int selected = -1;

private:
    VelmoThreeStateButton m_button;
};

// Turns the toggle into 1 or 0 so that it compares with the raw value of an on/off parameter. The
// reference cast throws if a row pairs this reader with another widget.
float switchState(juce::Component& c)
{
    return dynamic_cast<ModeRow&>(c).button().getToggleState() ? 1.0f : 0.0f;
}

// Finds the slider whether the row's widget wraps one or is one itself, which lets the macro knob
// share the readers and drags of the plain sliders.
juce::Slider& sliderOf(juce::Component& c)
{
    if (auto* owned = dynamic_cast<OwnedIconSlider*>(&c))
        return owned->slider();
    // A reference cast, so a widget that is neither case throws std::bad_cast here instead of
    // handing back a null pointer.
    return dynamic_cast<juce::Slider&>(c);
}

float sliderValue(juce::Component& c)
{
    return static_cast<float>(sliderOf(c).getValue());
}

// The index counts from zero, as the raw value of a choice parameter does: the fourth item reads
// as 3.
float comboIndex(juce::Component& c)
{
    return static_cast<float>(dynamic_cast<juce::ComboBox&>(c).getSelectedItemIndex());
}

// The handle holds a normalised position, so it is passed through the parameter's own range to
// give the plain value that the test compares with.
float meterVolume(juce::Component& c)
{
    auto& meter = dynamic_cast<OutputMeterSlider&>(c);
    return meter.getManager()->getParameter("output_vol")->convertFrom0to1(meter.getHandleValue());
}

float lowerNode(juce::Component& c)
{
    auto& slider = dynamic_cast<VelmoTwoValueSlider2&>(c);
    return slider.getNodePosition(VelmoTwoValueSlider2::Lower);
}

juce::Point<float> centre(juce::Component& c)
{
    return c.getLocalBounds().getCentre().toFloat();
}

// Drags from the middle of the slider by the given distance. Screen y grows downwards, hence the
// minus sign.
void dragUp(juce::Component& c, float pixels)
{
    // For a wrapped slider the events have to go to the inner slider, and the centre is then taken
    // in that slider's own coordinates.
    auto& target = &sliderOf(c) == &c ? c : static_cast<juce::Component&>(sliderOf(c));
    Mouse::drag(target, centre(target), centre(target).translated(0.0f, -pixels));
}

void select(juce::Component& c, int index)
{
    // As the popup's choice does: the combo tells its listeners on the next loop turn.
    dynamic_cast<juce::ComboBox&>(c).setSelectedItemIndex(index);
}

// Rows are filled by position in the order of Row's members, so a member added in the middle
// shifts the values after it. In each row, elsewhere has to differ from the value the action
// leaves, otherwise the check made before the message loop runs fails.
std::vector<Row> bindingRows()
{
    const auto volume = [](Processor& p)
    {
        return std::make_unique<VelmoRotarySlider2>("Volume", &p.getSampleParamSet(0).getParam(SampleParam::Volume),
                                                    p.getParameterManager(), false);
    };
    // The rows capture this helper by copy because they are used after this function has returned.
    const auto playback = [](Processor& p) { return &p.getSampleParamSet(0).getParam(SampleParam::Playback); };
    // For the rows that return to the default, where no pixel rounding enters.
    const float exact = 0.0005f;
    return {
        {"knob: a 125 px upward drag moves half the range",
         "volume_0",
         0.25f,
         volume,
         {0, 0, 70, 70},
         [](juce::Component& c) { dragUp(c, 125.0f); },
         0.75f,
         0.002f,
         "(v)",
         sliderValue,
         -30.0f},
        {"knob: a double-click gives 0 dB",
         "volume_0",
         0.2f,
         volume,
         {0, 0, 70, 70},
         [](juce::Component& c) { Mouse::doubleClick(c, centre(c)); },
         -1.0f,
         exact,
         "()()(v)",
         sliderValue,
         -6.0f},
        {"knob: an Alt-click gives 0 dB",
         "volume_0",
         0.2f,
         volume,
         {0, 0, 70, 70},
         [](juce::Component& c) { Mouse::click(c, centre(c), juce::ModifierKeys::altModifier); },
         -1.0f,
         exact,
         "(v)",
         sliderValue,
         -6.0f},
        {"fader: a press jumps to the pointer",
         "Noise_inGain",
         0.1f,
         [](Processor& p)
         {
             return std::make_unique<VelmoLinearSlider>(
                 "In", &p.getDspParamSet("Noise")->getParam(DspParamSet::InputGain), &p.getParameterManager());
         },
         // The track of a 200 px fader spans y 10 to 160: its middle is y 85.
         {0, 0, 40, 200},
         [](juce::Component& c) {
             Mouse::click(c, {20.0f, 85.0f});
         },
         0.5f,
         0.01f,
         "(v)",
         sliderValue,
         3.0f},
        {"text slider: 250 px are the whole range, from where it started",
         "steps_0",
         0.0f,
         [](Processor& p)
         {
             // Half the range falls between two of the 31 steps: 15.5 becomes 15 or 16, each 0.5 /
             // 31, about 0.016, away from 0.5. The tolerance is that half step plus 0.001.
             return std::make_unique<VelmoTextSlider2>(
                 "Steps", &p.getParamSet(0).getParam(SequencerParamSet::Params::Steps), &p.getParameterManager());
         },
         {0, 0, 60, 24},
         [](juce::Component& c) { dragUp(c, 125.0f); },
         0.5f,
         0.5f / 31.0f + 0.001f,
         "(v)",
         sliderValue,
         9.0f},
        {"macro knob: a 125 px upward drag moves half the range",
         "macro_0",
         0.0f,
         [](Processor& p) { return std::make_unique<OwnedIconSlider>(p.getParameterManager(), "macro_0"); },
         {0, 0, 80, 80},
         [](juce::Component& c) { dragUp(c, 125.0f); },
         0.5f,
         0.002f,
         "(v)",
         sliderValue,
         0.3f},
        {"playback combo: the fourth item",
         "playback_0",
         0.0f,
         [playback](Processor& p)
         { return std::make_unique<VelmoPlaybackCombo>("Playback", playback(p), &p.getParameterManager()); },
         {0, 0, 140, 30},
         [](juce::Component& c) { select(c, 3); },
         1.0f,
         0.0f,
         "(v)",
         comboIndex,
         1.0f},
        {"combo: the third item",
         "playback_0",
         0.0f,
         [playback](Processor& p)
         { return std::make_unique<VelmoCombo>("Playback", playback(p), &p.getParameterManager()); },
         {0, 0, 140, 30},
         [](juce::Component& c) { select(c, 2); },
         2.0f / 3.0f,
         0.0001f,
         "(v)",
         comboIndex,
         1.0f},
        {"parameter selector: the first grid",
         "grid_0",
         0.6f,
         [](Processor& p)
         {
             return std::make_unique<VelmoSelectorCombo>(&p.getSampleParamSet(0).getParam(SampleParam::Grid),
                                                         p.getParameterManager());
         },
         {0, 0, 100, 26},
         [](juce::Component& c) { select(c, 0); },
         0.0f,
         0.0001f,
         "(v)",
         comboIndex,
         5.0f},
        {"segments: a click on the third choke group",
         "choke_0",
         0.0f,
         [](Processor& p)
         {
             return std::make_unique<VelmoHorizontalCombo>(
                 "Choke", &p.getSampleParamSet(0).getParam(SampleParam::Choke), &p.getParameterManager(), 0);
         },
         {0, 0, 120, 40},
         [](juce::Component& c) {
             // The third of five choices has index 2, and 2 / 4 gives the expected 0.5.
             Mouse::click(c, {59.5f, 20.0f});
         },
         0.5f,
         0.0001f,
         "(v)",
         comboIndex,
         4.0f},
        {"segments: a click on the second speed",
         "speed_0",
         0.0f,
         [](Processor& p)
         {
             return std::make_unique<VelmoHorizontalCombo>(
                 "Speed", &p.getSampleParamSet(0).getParam(SampleParam::Speed), &p.getParameterManager(), 1);
         },
         {0, 0, 200, 40},
         [](juce::Component& c) {
             // The second of three choices: index 1 of 0 to 2, again 0.5.
             Mouse::click(c, {100.0f, 20.0f});
         },
         0.5f,
         0.0001f,
         "(v)",
         comboIndex,
         2.0f},
        {"arrows: a click on the second",
         "directionSample_0",
         0.0f,
         [](Processor& p)
         {
             return std::make_unique<VelmoVerticalCombo>(
                 "Direction", &p.getSampleParamSet(0).getParam(SampleParam::Direction), &p.getParameterManager());
         },
         {0, 0, 20, 62},
         [](juce::Component& c) {
             // Below the middle of the 62 px height, so it lands on the lower arrow. With two
             // choices, the second is 1.0.
             Mouse::click(c, {10.0f, 49.0f});
         },
         1.0f,
         0.0001f,
         "(v)",
         comboIndex,
         0.0f},
        {"range slider: the lower node dragged by a third of the track",
         "global_hi_pass",
         0.2f,
         [](Processor& p)
         {
             // One widget edits two parameters, but only the high-pass one is followed here,
             // through the lower node.
             return std::make_unique<VelmoTwoValueSlider2>("Global Filter", &p.getGlobalHiPassParam(),
                                                           &p.getGlobalLoPassParam(), &p.getParameterManager());
         },
         // The track runs from x 70 to 230; the lower node starts at 0.2 of it, x 102.
         {0, 0, 300, 60},
         [](juce::Component& c) {
             // The drag covers 48 px of the 160 px track, which is 0.3, and takes the node from
             // 0.2 to 0.5.
             Mouse::drag(c, {102.0f, 30.0f}, {150.0f, 30.0f});
         },
         0.5f,
         0.001f,
         "(v)",
         lowerNode,
         1000.0f,
         true},
        {"mode button: a click on its switch square",
         "noise_modulation_0",
         0.0f,
         [](Processor& p)
         {
             return std::make_unique<ModeRow>(p.getParameterManager(),
                                              &p.getParamSet(0).getParam(SequencerParamSet::Params::NoiseModulation));
         },
         {0, 0, 120, 30},
         [](juce::Component& c) {
             Mouse::click(c, {15.0f, 15.0f});
         },
         1.0f,
         0.0f,
         "(v)",
         switchState,
         0.0f},
        {"output meter: a drag over half the bar",
         "output_vol",
         0.2f,
         [](Processor& p)
         { return std::make_unique<OutputMeterSlider>(&p, &p.getOutputVolumeParam(), &p.getParameterManager()); },
         {0, 0, 120, 40},
         [](juce::Component& c) {
             // The 39 px drag is expected to add 0.5 to the starting 0.2. The movement counts, not
             // the place where the press lands.
             Mouse::drag(c, {40.0f, 12.0f}, {79.0f, 12.0f});
         },
         0.7f,
         0.005f,
         "(v)",
         meterVolume,
         -20.0f},
    };
}

class BindingTable : public UiTesting::ProcessorFixture
{
protected:
    // The parameter's side of the comparison, in the same unit as the row's shown function
    // returns.
    float shownValue(const Row& row)
    {
        return row.normalisedShown ? manager().getNormalisedValue(row.id) : manager().getRawValue(row.id);
    }
};

TEST_F(BindingTable, UserActionsReachTheHostInOneGestureAndChangesElsewhereComeBack)
{
    for (const auto& row : bindingRows())
    {
        SCOPED_TRACE(row.what);
        // Done before the widget exists, so the widget has to pick the value up when it is bound,
        // and before the gesture counter exists, so this change is not counted. Several rows reuse
        // volume_0 and playback_0 and need this reset.
        manager().setValueNormalised(row.id, row.start, true);
        auto widget = row.make(m_rig.processor());
        widget->setBounds(row.bounds);
        // Declared after the widget and therefore destroyed first, while the component it shows is
        // still alive.
        TestWindow window(*widget);
        UiTesting::pump();

        {
            // The inner scope limits the count to the user's action; the write from the other
            // thread comes after it.
            UiTesting::GestureCounter host(parameter(row.id));
            row.act(*widget);
            // Combos tell their listeners asynchronously, so without this turn the parameter would
            // still hold its start value.
            UiTesting::pump();
            // A negative expectation stands for the parameter's default.
            const auto expected =
                row.expectedNormalised >= 0.0f ? row.expectedNormalised : parameter(row.id).getDefaultValue();
            EXPECT_NEAR(manager().getNormalisedValue(row.id), expected, row.tolerance);
            EXPECT_EQ(host.pattern, row.expectedGestures);
            // Compared with the value the parameter really reached, not with the expected one, so
            // a generous drag tolerance does not loosen this check.
            EXPECT_NEAR(row.shown(*widget), shownValue(row), 0.001f) << "the widget shows the value";
        }

        // Joining at once means the write is complete before the value is read below, while the
        // message loop has not yet run.
        std::thread other([&] { manager().setValue(row.id, row.elsewhere, true); });
        other.join();
        const auto value = shownValue(row);
        // Shows that the widget was not changed directly from the other thread. Without it, the
        // last check could pass with no message ever delivered. A failure here ends the whole
        // test, so the remaining rows are not run.
        ASSERT_GT(std::abs(row.shown(*widget) - value), 0.001f) << "the change has not reached the message thread yet";
        UiTesting::pump();
        EXPECT_NEAR(row.shown(*widget), value, 0.001f) << "after one loop turn";
    }
}
} // namespace
