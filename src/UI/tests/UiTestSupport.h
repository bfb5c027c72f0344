// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Widgets on a virtual display: a processor whose parameters they bind to, the real mouse moved
// through the framework's main mouse source, and screenshots written for a person to look at.

#include "Parameters/MessageThreadHandOff.h"
#include "ProcessorRig.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/VelmoLnF.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace UiTesting
{
// Runs the message loop until condition holds or about two seconds of turns have passed.
template <typename Condition>
bool pumpUntil(Condition condition)
{
    for (int turn = 0; turn < 200 && !condition(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return condition();
}

// One turn of the message loop, long enough for the shared timer that runs hand-offs from other
// threads: a probe posted first runs in a tick that also runs every hand-off posted before it.
inline void pump()
{
    std::atomic<bool> handedOver{false};
    MessageThreadHandOff probe([&handedOver](unsigned) { handedOver = true; });
    probe.post(1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    pumpUntil([&] { return handedOver.load(); });
}

// A window on the display that holds the widget under test at (20, 20).
class TestWindow
{
public:
    explicit TestWindow(juce::Component& content, int width = 400, int height = 300,
                        juce::Point<int> position = {100, 100})
    {
        m_host.setSize(width, height);
        m_host.setOpaque(true);
        m_host.addAndMakeVisible(content);
        content.setTopLeftPosition(20, 20);
        m_host.setTopLeftPosition(position);
        m_host.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        m_host.setVisible(true);
        pumpUntil([this] { return m_host.isShowing(); });
    }

    ~TestWindow()
    {
        moveMouseAway(&m_host);
        m_host.removeFromDesktop();
    }

    juce::Component& host() { return m_host; }

    // Moves the pointer over the centre of c: the real one, and the same move told to the window
    // at once, as the display reports it (its own report of a warp can come late or, for a
    // window mapped after the move, never).
    static bool hover(juce::Component& c)
    {
        movePointer(c, c.getScreenBounds().getCentre().toFloat());
        return pumpUntil([&c] { return underMouse() == &c; });
    }

    // Moves the pointer off c's window.
    static void moveMouseAway(juce::Component* c = nullptr)
    {
        if (c != nullptr && c->getPeer() != nullptr)
            movePointer(*c, {1500.0f, 1100.0f});
        else
            juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({1500.0f, 1100.0f});
        pumpUntil([c] { return c == nullptr || underMouse() != c; });
    }

    // A press of the left button at the centre of c, told to the window as the display would.
    static void press(juce::Component& c, bool down)
    {
        auto* peer = c.getPeer();
        const auto position = peer->getComponent().getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position,
                               down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
        pump();
    }

private:
    // What the framework's events last put under the pointer (isMouseOver asks the display).
    static juce::Component* underMouse()
    {
        return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    }

    static void movePointer(juce::Component& c, juce::Point<float> screenPosition)
    {
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(screenPosition);
        auto* peer = c.getPeer();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                               peer->getComponent().getLocalPoint(nullptr, screenPosition), juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
    }

    class Host : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
    };

    Host m_host;
};

// The pointer as the display reports it to a window: presses, drags and releases at points of a
// component (its local coordinates), with keys held. The real pointer is not moved, so no late
// report of the display's can end a drag half-way. Every action starts well after the last one,
// so that two actions never count as one double-click.
class Mouse
{
public:
    static void move(juce::Component& c, juce::Point<float> at, juce::ModifierKeys keys = {}) { send(c, at, keys); }

    static void down(juce::Component& c, juce::Point<float> at, juce::ModifierKeys keys = {}, bool right = false)
    {
        send(c, at,
             keys.withFlags(right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));
    }

    static void up(juce::Component& c, juce::Point<float> at, juce::ModifierKeys keys = {})
    {
        send(c, at, keys);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }

    static void click(juce::Component& c, juce::Point<float> at, juce::ModifierKeys keys = {}, bool right = false)
    {
        pause();
        move(c, at, keys);
        down(c, at, keys, right);
        up(c, at, keys);
    }

    // A click whose press comes sinceLastPressMs after the last press, as a person clicking
    // quickly from one control to the next; on another point, so no double-click.
    static void quickClick(juce::Component& c, juce::Point<float> at, int sinceLastPressMs)
    {
        clock() = lastPress() + sinceLastPressMs - 40;
        move(c, at);
        down(c, at);
        up(c, at);
    }

    static void doubleClick(juce::Component& c, juce::Point<float> at)
    {
        pause();
        move(c, at);
        for (int i = 0; i < 2; ++i)
        {
            down(c, at);
            up(c, at);
        }
    }

    // A press at from, steps moves on the way to to, and the release there; between each move
    // betweenSteps runs (an audio block, a check).
    static void drag(juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys keys = {},
                     int steps = 10, const std::function<void()>& betweenSteps = {})
    {
        pause();
        move(c, from, keys);
        down(c, from, keys);
        for (int i = 1; i <= steps; ++i)
        {
            const auto t = static_cast<float>(i) / static_cast<float>(steps);
            down(c, from + (to - from) * t, keys);
            if (betweenSteps)
                betweenSteps();
        }
        up(c, to, keys);
    }

private:
    static juce::int64& clock()
    {
        static juce::int64 time = juce::Time::currentTimeMillis();
        return time;
    }

    static juce::int64& lastPress()
    {
        static juce::int64 time = 0;
        return time;
    }

    static void pause() { clock() = std::max(clock(), juce::Time::currentTimeMillis()) + 2000; }

    static void send(juce::Component& c, juce::Point<float> at, juce::ModifierKeys keysAndButtons)
    {
        auto* peer = c.getPeer();
        ASSERT_NE(peer, nullptr) << "the component is on no window";
        clock() += 20;
        if (keysAndButtons.isAnyMouseButtonDown())
            lastPress() = clock();
        juce::ModifierKeys::currentModifiers = keysAndButtons;
        const auto screen = c.localPointToGlobal(at);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                               peer->getComponent().getLocalPoint(nullptr, screen), keysAndButtons,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock());
    }
};

inline std::filesystem::path screenshotFolder()
{
    return VELMO_UI_SCREENSHOT_DIR;
}

inline void saveImage(const juce::Image& image, const juce::String& name)
{
    std::filesystem::create_directories(screenshotFolder());
    const juce::File file((screenshotFolder() / (name + ".png").toStdString()).string());
    file.deleteFile();
    {
        juce::FileOutputStream stream(file);
        ASSERT_TRUE(stream.openedOk()) << file.getFullPathName();
        juce::PNGImageFormat().writeImageToStream(image, stream);
    }
    EXPECT_GT(file.getSize(), 0) << "missing screenshot " << file.getFullPathName();
}

// Writes the component as it looks now, over white, to "<name>.png" in the screenshot folder and
// expects the file to be there.
inline void saveScreenshot(juce::Component& c, const juce::String& name)
{
    juce::Image image(juce::Image::ARGB, std::max(c.getWidth(), 1), std::max(c.getHeight(), 1), true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        g.drawImageAt(c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f), 0, 0);
    }
    saveImage(image, name);
}

// The pop-up menu open on parent (a canvas, a dialog), or null.
inline juce::Component* findOpenMenu(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == "menu" && child->isVisible())
            return child;
    return nullptr;
}

// Chooses item index (0 the first) of the menu open on parent as assistive technology would,
// which needs no pointer timing; false when no menu is open there or it has no such item.
inline bool chooseMenuItem(juce::Component& parent, int index)
{
    auto* menu = findOpenMenu(parent);
    if (menu == nullptr || index >= menu->getNumChildComponents())
        return false;
    auto* handler = menu->getChildComponent(index)->getAccessibilityHandler();
    if (handler == nullptr)
        return false;
    const bool pressed = handler->getActions().invoke(juce::AccessibilityActionType::press);
    pumpUntil([&parent] { return findOpenMenu(parent) == nullptr; });
    pump();
    return pressed;
}

// The main editor's stand-in for the sections under test: the component pop-up menus open on
// (the editor canvas's ID), with the program's look, which counts the alerts it sounds, and the
// canvas's size and scale.
class AlertCountingLnf : public Velmo::UI::Style::VelmoLnF
{
public:
    void playAlertSound() override { ++alerts; }
    int alerts = 0;
};

class EditorCanvas : public juce::Component
{
public:
    explicit EditorCanvas(int width = 1224, int height = 800, juce::Colour background = juce::Colours::white)
        : m_background(background)
    {
        setComponentID(Velmo::UI::Style::k_editorComponentId);
        setLookAndFeel(&lnf);
        setSize(width, height);
    }
    ~EditorCanvas() override { setLookAndFeel(nullptr); }

    void setScale(float scale) { setTransform(juce::AffineTransform::scale(scale)); }
    void paint(juce::Graphics& g) override { g.fillAll(m_background); }

    AlertCountingLnf lnf;

private:
    juce::Colour m_background;
};

// One processor for all the widgets of a test, its parameters as the host sees them.
class ProcessorFixture : public ::testing::Test
{
protected:
    ProcessorTesting::ProcessorRig m_rig{false};

    ParameterManager& manager() { return m_rig.processor().getParameterManager(); }
    juce::RangedAudioParameter& parameter(const juce::String& id) { return *manager().getParameter(id); }
};

// Counts the change gestures a host sees on one parameter, and keeps their order: "(" a begin,
// ")" an end and "v" one or more value changes in a row, so that "(v)" is one gesture around the
// changes and "()()(v)" what a double-click makes.
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter(juce::AudioProcessorParameter& parameter) : m_parameter(parameter)
    {
        m_parameter.addListener(this);
    }
    ~GestureCounter() override { m_parameter.removeListener(this); }

    int begins = 0;
    int ends = 0;
    int changes = 0;
    std::string pattern;

private:
    void parameterValueChanged(int, float) override
    {
        ++changes;
        if (pattern.empty() || pattern.back() != 'v')
            pattern += 'v';
    }
    void parameterGestureChanged(int, bool starting) override
    {
        ++(starting ? begins : ends);
        pattern += starting ? '(' : ')';
    }

    juce::AudioProcessorParameter& m_parameter;
};
} // namespace UiTesting
