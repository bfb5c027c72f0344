// SPDX-License-Identifier: GPL-3.0-or-later
// Each widget in its states, written as PNGs for a person to look at. Only the files are checked.
#include "UI/Components/Buttons.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/VelmoLnF.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace Velmo::UI::Components;
using UiTesting::TestWindow;

// Takes buttons and standard framework controls through their visual states and saves a picture at
// each stop. A table pairs a file name stem with a factory and a size, and one routine leads each
// entry through the same fixed sequence of pointer moves and toggles, each step building on the
// state the one before it left. The close button and a panel of framework controls under the
// program's look have tests of their own. A picture that looks wrong fails nothing here, so a
// change in drawing shows up only when someone opens the images.
struct Widget
{
    const char* name;
    // A factory rather than a finished button, so that a button exists only while its own pictures
    // are taken.
    std::function<std::unique_ptr<juce::Button>()> make;
    int width, height;
};

// Rest, hover, on, on with hover, pressed and disabled.
void shootStates(const Widget& widget)
{
    // Declared before the window, so the window is destroyed first, while the button it was given
    // still exists.
    auto button = widget.make();
    button->setSize(widget.width, widget.height);
    TestWindow window(*button);
    const juce::String name(widget.name);
    TestWindow::moveMouseAway(button.get());
    UiTesting::saveScreenshot(*button, name + "-rest");
    TestWindow::hover(*button);
    UiTesting::saveScreenshot(*button, name + "-hover");
    // The pointer still rests on the button from the hover shot, so the hovered picture of the on
    // state comes first and the plain one after moving away. No notification is sent, as only the
    // look matters.
    button->setToggleState(true, juce::dontSendNotification);
    UiTesting::saveScreenshot(*button, name + "-on-hover");
    TestWindow::moveMouseAway(button.get());
    UiTesting::saveScreenshot(*button, name + "-on");
    // Switched off before pressing, so that the pressed picture shows an off button and can be
    // compared with the rest one.
    button->setToggleState(false, juce::dontSendNotification);
    TestWindow::hover(*button);
    TestWindow::press(*button, true);
    UiTesting::saveScreenshot(*button, name + "-pressed");
    TestWindow::press(*button, false);
    // Releasing over the button can count as a click and flip the toggle. Setting it off again
    // makes the disabled picture start from off whichever way the button reacts.
    button->setToggleState(false, juce::dontSendNotification);
    TestWindow::moveMouseAway(button.get());
    button->setEnabled(false);
    UiTesting::saveScreenshot(*button, name + "-disabled");
}

TEST(Screenshots, Buttons)
{
    // The name is the stem of six files: "icon-banks" gives icon-banks-rest, -hover, -on-hover,
    // -on, -pressed and -disabled. A new entry needs a stem of its own, or its pictures share
    // names with another's.
    const Widget widgets[] = {
        {"icon-banks", [] { return std::make_unique<VelmoIconButton>(0); }, 40, 36},
        {"icon-randomise", [] { return std::make_unique<VelmoIconButton>(1); }, 40, 40},
        {"icon-effects", [] { return std::make_unique<VelmoIconButton>(2); }, 56, 56},
        {"icon-expand", [] { return std::make_unique<VelmoIconButton>(6); }, 32, 32},
        {"icon-drag", [] { return std::make_unique<VelmoIconButton>(12); }, 20, 20},
        {"icon-row", [] { return std::make_unique<VelmoIconButton>(14); }, 24, 24},
        {"icon-sample-edit", [] { return std::make_unique<VelmoIconButton>(15); }, 24, 24},
        {"icon2-power", [] { return std::make_unique<VelmoIconButton2>(5, nullptr, nullptr, false); }, 24, 24},
        {"icon2-loop", [] { return std::make_unique<VelmoIconButton2>(10, nullptr, nullptr, true); }, 30, 30},
        {"icon2-pendulum", [] { return std::make_unique<VelmoIconButton2>(14, nullptr, nullptr, true); }, 30, 30},
        {"icon2-lock", [] { return std::make_unique<VelmoIconButton2>(15, nullptr, nullptr, false); }, 20, 20},
        {"squared-solo", [] { return std::make_unique<VelmoSquaredButton>(0, juce::String(), nullptr); }, 38, 38},
        {"squared-mute", [] { return std::make_unique<VelmoSquaredButton>(1, juce::String(), nullptr); }, 38, 38},
        {"squared-randomise", [] { return std::make_unique<VelmoSquaredButton>(2, juce::String(), nullptr); }, 38, 38},
        {"squared-copy", [] { return std::make_unique<VelmoSquaredButton>(4, juce::String(), nullptr); }, 38, 38},
        {"squared-paste", [] { return std::make_unique<VelmoSquaredButton>(5, juce::String(), nullptr); }, 38, 38},
        {"two-state", [] { return std::make_unique<VelmoTwoStateButton>("Latch", nullptr, nullptr); }, 110, 38},
        {"fullscreen", [] { return std::make_unique<VelmoFullscreenButton>("Expand"); }, 120, 38},
        {"switch", [] { return std::make_unique<VelmoTwoStateSwitch>("Switch", nullptr, nullptr); }, 32, 50},
        {"velocity", [] { return std::make_unique<VelmoVelocityToggleButton>(nullptr, juce::String()); }, 24, 24},
        {"octave-plus", [] { return std::make_unique<OctaveButton>(Velmo::UI::Style::k_iconPlus); }, 22, 22},
        {"octave-minus", [] { return std::make_unique<OctaveButton>(Velmo::UI::Style::k_iconMinus); }, 22, 22},
        {"tab", [] { return std::make_unique<TabButton>("SAMPLE"); }, 90, 30},
    };
    for (const auto& widget : widgets)
        shootStates(widget);
}

TEST(Screenshots, CloseButton)
{
    VelmoCloseButton close;
    close.setSize(24, 24);
    TestWindow window(close);
    // Taken before any pointer event is sent, so unlike the table's buttons this one is not moved
    // away from first.
    UiTesting::saveScreenshot(close, "close-rest");
    TestWindow::hover(close);
    UiTesting::saveScreenshot(close, "close-hover");
}

TEST(Screenshots, StandardControlsInTheProgramsLook)
{
    // Declared before the panel, so that it outlives it. The controls set no look of their own and
    // take this one from the panel, their parent.
    Velmo::UI::Style::VelmoLnF lnf;
    juce::Component panel;
    panel.setLookAndFeel(&lnf);
    panel.setSize(360, 260);
    juce::Slider knob(juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setBounds(10, 10, 80, 80);
    // A slider's default range is 0 to 10, so this is 3, while the values 6 and 4 below put the
    // other two at 60 and 40 percent of their tracks.
    knob.setValue(0.3 * knob.getMaximum());
    juce::Slider horizontal(juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    horizontal.setBounds(100, 10, 240, 40);
    horizontal.setValue(6.0);
    juce::Slider vertical(juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    vertical.setBounds(10, 100, 50, 150);
    vertical.setValue(4.0);
    juce::ComboBox combo;
    // Ids count up from 1, so selecting id 2 below shows "Latch".
    combo.addItemList({"Hold", "Latch", "Relative", "Oneshot"}, 1);
    combo.setSelectedId(2);
    combo.setBounds(100, 60, 160, 30);
    juce::Viewport viewport;
    juce::Component tall;
    tall.setSize(150, 600);
    // False leaves ownership here: the viewport must not delete a component that lives on the
    // stack. At 600 px against a height of 130 it overflows, which brings up the vertical scroll
    // bar.
    viewport.setViewedComponent(&tall, false);
    viewport.setBounds(100, 110, 170, 130);
    for (auto* c : std::initializer_list<juce::Component*>{&knob, &horizontal, &vertical, &combo, &viewport})
        panel.addAndMakeVisible(c);
    TestWindow window(panel, 420, 320);
    UiTesting::saveScreenshot(panel, "lnf-controls");
    combo.showPopup();
    UiTesting::pumpUntil([&] { return combo.isPopupActive(); });
    // An active popup is not yet a drawn one; this further turn of the message loop lets the list
    // appear before the picture is taken.
    UiTesting::pump();
    UiTesting::saveScreenshot(window.host(), "lnf-combo-open");
    combo.hidePopup();
    // Lets the list finish closing before the look it draws with is taken off the panel.
    UiTesting::pump();
    panel.setLookAndFeel(nullptr);
}
} // namespace
