// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Sliders.h"
#include "Dsp/DspParamSet.h"
#include "UiTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using namespace Velmo::UI::Components;
using UiTesting::Mouse;
using UiTesting::TestWindow;
using SampleParam = SampleParamSet::Parameter;

// Checks what the program's sliders show in each situation: name, value or nothing at rest, under
// the pointer, while dragged, inactive or disabled. Most tests build a slider on a real parameter,
// put it in a window, send it pointer events and compare its shown text or arrow area, with a
// picture saved along the way. The fixture's helpers lead to parameters inside the rig's
// processor, which outlives the sliders because those are local to each test. A separate suite
// covers the icon type that ends the process.
class SliderTest : public UiTesting::ProcessorFixture
{
protected:
    // Taken from set 0, the same parameter the tests look up by the id "volume_0".
    const ParamData* volume() { return &m_rig.processor().getSampleParamSet(0).getParam(SampleParam::Volume); }
    const ParamData* steps() { return &m_rig.processor().getParamSet(0).getParam(SequencerParamSet::Params::Steps); }
    ParamData* inGain() { return &m_rig.processor().getDspParamSet("Noise")->getParam(DspParamSet::InputGain); }
};

TEST_F(SliderTest, KnobShowsItsNameAtRestAndItsValueWhileHoveredOrDragged)
{
    VelmoRotarySlider2 knob("Level", volume(), manager(), false);
    knob.setSize(70, 70);
    TestWindow window(knob);
    EXPECT_EQ(knob.getShownText(), "Level");
    UiTesting::saveScreenshot(knob, "knob-rest");

    ASSERT_TRUE(TestWindow::hover(knob));
    // Compared with the parameter's own text, so the test holds whatever the default value and its
    // formatting are.
    EXPECT_EQ(knob.getShownText(), parameter("volume_0").getCurrentValueAsText());
    UiTesting::saveScreenshot(knob, "knob-hover");

    // Released far outside the knob: the name again.
    const auto c = knob.getLocalBounds().getCentre().toFloat();
    Mouse::down(knob, c);
    // A second press at another point, with no release between, acts as the drag: the pointer
    // moves 40 px up with the button held.
    Mouse::down(knob, c.translated(0.0f, -40.0f));
    EXPECT_EQ(knob.getShownText(), parameter("volume_0").getCurrentValueAsText()) << "dragging";
    UiTesting::saveScreenshot(knob, "knob-dragged");
    // The pointer leaves the 70 px knob before the button is released. Released inside, the knob
    // would still be hovered and go on showing its value.
    Mouse::down(knob, {300.0f, 200.0f});
    Mouse::up(knob, {300.0f, 200.0f});
    EXPECT_EQ(knob.getShownText(), "Level");
}

TEST_F(SliderTest, KnobStylesAndFacesReachTheLookAndFeel)
{
    for (const bool alternate : {false, true})
        for (const int style : {0, 1, 2})
        {
            VelmoRotarySlider2 knob("Pitch", volume(), manager(), alternate);
            knob.setKnobStyle(style);
            knob.setSize(70, 80);
            // Seen through the interface the look-and-feel uses to ask a slider for its style and
            // face.
            const Velmo::UI::Style::KnobLook& look = knob;
            EXPECT_EQ(look.getKnobStyle(), style);
            EXPECT_EQ(look.isAlternateFace(), alternate);
            const auto layout = knob.getLookAndFeel().getSliderLayout(knob);
            // Styles 0 and 1 have a fixed height of 41 px whatever the size of the knob. Style 2
            // follows the component's height and is left out here.
            if (style != 2)
            {
                EXPECT_EQ(layout.sliderBounds.getHeight(), 41);
            }
            UiTesting::saveScreenshot(knob, "knob-style" + juce::String(style) + (alternate ? "-alternate" : ""));
        }
    VelmoRotarySlider2 disabled("Pan", volume(), manager(), false);
    disabled.setSize(70, 70);
    disabled.setEnabled(false);
    // The framework keeps a component's alpha in eight bits, so a half comes back as 128 / 255,
    // about 0.502. Hence the tolerance.
    EXPECT_NEAR(disabled.getAlpha(), 0.5f, 0.01f);
    UiTesting::saveScreenshot(disabled, "knob-disabled");
    disabled.setEnabled(true);
    EXPECT_FLOAT_EQ(disabled.getAlpha(), 1.0f);
}

TEST_F(SliderTest, MacroKnobShowsNothingAtRestItsNameHoveredItsValuePressed)
{
    VelmoIconSlider macro(0, "Lo-Fi");
    // The knob is not given a parameter itself; the attachment ties it to one and supplies its
    // range and value text. Declared after the knob, it is destroyed first, as it refers to it.
    FrameworkSliderAttachment attachment(*manager().getValueTreeState(), "macro_0", macro);
    macro.setSize(80, 80);
    TestWindow window(macro);
    EXPECT_EQ(macro.getShownText(), "");
    UiTesting::saveScreenshot(macro, "macro-rest");
    ASSERT_TRUE(TestWindow::hover(macro));
    EXPECT_EQ(macro.getShownText(), "Lo-Fi");
    UiTesting::saveScreenshot(macro, "macro-hover");
    const auto c = macro.getLocalBounds().getCentre().toFloat();
    Mouse::down(macro, c);
    Mouse::down(macro, c.translated(0.0f, -60.0f));
    EXPECT_EQ(macro.getShownText(), parameter("macro_0").getCurrentValueAsText());
    UiTesting::saveScreenshot(macro, "macro-pressed");
    Mouse::up(macro, c.translated(0.0f, -60.0f));

    // Types 4 to 7 are the large ones. They are built without a parameter, since only style and
    // icon matter.
    for (int type = 4; type < 8; ++type)
    {
        VelmoIconSlider large(type, "Macro");
        EXPECT_TRUE(large.isLargeStyle());
        EXPECT_TRUE(large.getIcon().isValid());
        large.setSize(120, 140);
        UiTesting::saveScreenshot(large, "macro-large-" + juce::String(type));
    }
}

TEST(SliderDeathTest, AnIconTypeOutsideZeroToSevenEndsTheProcess)
{
    // The constructor runs in a child process, so its end does not take the test program along,
    // and the message is matched against the child's error output. 8 and -1 are the nearest values
    // outside the range.
    EXPECT_DEATH(VelmoIconSlider(8, "Macro"), "Invalid icon type in VelmoSlider");
    EXPECT_DEATH(VelmoIconSlider(-1, "Macro"), "Invalid icon type in VelmoSlider");
}

TEST_F(SliderTest, InactiveFaderShowsNoTextEvenWhileDragged)
{
    VelmoLinearSlider fader("In", inGain(), &manager());
    fader.setSize(40, 200);
    TestWindow window(fader);
    EXPECT_EQ(fader.getShownText(), "In");
    UiTesting::saveScreenshot(fader, "fader-rest");
    fader.setActive(false);
    // Halfway across the 40 px width and well inside the height, so the press lands on the fader's
    // track.
    const juce::Point<float> track(20.0f, 85.0f);
    Mouse::move(fader, track);
    Mouse::down(fader, track);
    // Being inactive wins over both hover and drag, either of which would otherwise bring up a
    // text.
    EXPECT_EQ(fader.getShownText(), "");
    UiTesting::saveScreenshot(fader, "fader-inactive-dragged");
    Mouse::up(fader, track);
    fader.setActive(true);
    Mouse::move(fader, track);
    // The pointer is still over the fader, so once it is active again the value shows instead of
    // the name.
    EXPECT_EQ(fader.getShownText(), fader.getTextFromValue(fader.getValue()));
    UiTesting::saveScreenshot(fader, "fader-hover");

    VelmoHorizontalSlider gate("Gate", inGain(), &manager());
    gate.setSize(200, 30);
    UiTesting::saveScreenshot(gate, "horizontal-fader");
}

TEST_F(SliderTest, TextSliderDrawsArrowsOnlyWhileHoveredAndEnabled)
{
    VelmoTextSlider2 text("Steps", steps(), &manager());
    text.setSize(60, 24);
    TestWindow window(text);
    EXPECT_EQ(text.getShownText(), "32");
    EXPECT_TRUE(text.getArrowsArea().isEmpty());
    UiTesting::saveScreenshot(text, "text-slider-rest");
    ASSERT_TRUE(TestWindow::hover(text));
    // A 20 px square at the right edge, centred in height: x = 60 - 20 = 40, y = (24 - 20) / 2 =
    // 2.
    EXPECT_EQ(text.getArrowsArea(), juce::Rectangle<int>(40, 2, 20, 20));
    UiTesting::saveScreenshot(text, "text-slider-hover");
    text.setSize(16, 24);
    EXPECT_EQ(text.getArrowsArea().getWidth(), 16) << "narrower than the arrows: stretched over the width";
    // The pointer has not left, so the area becomes empty because of the disabling alone.
    text.setEnabled(false);
    EXPECT_TRUE(text.getArrowsArea().isEmpty());
    // Back to the first size, so that the disabled picture can be laid beside the rest one.
    text.setSize(60, 24);
    UiTesting::saveScreenshot(text, "text-slider-disabled");
}
} // namespace
