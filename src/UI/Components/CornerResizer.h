// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Components
{
// The editor window's corner grip, drawn as the framework draws its own.
class CornerResizer : public juce::ResizableCornerComponent
{
public:
    CornerResizer(juce::Component* target, juce::ComponentBoundsConstrainer* limits)
        : juce::ResizableCornerComponent(target, limits)
    {
    }
};

// The grip's drawing again, for a canvas that covers it: an OpenGL frame hides whatever its
// window's other components paint below it. It takes no clicks, so the grip still gets them,
// and it follows the grip's hover and drag.
class CornerGripView : public juce::Component
{
public:
    explicit CornerGripView(juce::Component& grip) : m_grip(grip)
    {
        setInterceptsMouseClicks(false, false);
        setAlwaysOnTop(true);
        m_grip.addMouseListener(this, false);
    }

    ~CornerGripView() override { m_grip.removeMouseListener(this); }

    // The grip's own area, in the canvas's scaled coordinates, may fall between whole pixels:
    // the drawing goes exactly there, in the grip's own size.
    void paint(juce::Graphics& g) override
    {
        if (m_grip.getWidth() <= 0 || m_grip.getHeight() <= 0)
            return;
        const auto area = getLocalArea(&m_grip, m_grip.getLocalBounds().toFloat());
        g.addTransform(juce::AffineTransform::scale(area.getWidth() / static_cast<float>(m_grip.getWidth()),
                                                    area.getHeight() / static_cast<float>(m_grip.getHeight()))
                           .translated(area.getX(), area.getY()));
        getLookAndFeel().drawCornerResizer(g, m_grip.getWidth(), m_grip.getHeight(), m_grip.isMouseOverOrDragging(),
                                           m_grip.isMouseButtonDown());
    }

    // As the grip's listener: the view itself takes no mouse.
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }
    void mouseDown(const juce::MouseEvent&) override { repaint(); }
    void mouseUp(const juce::MouseEvent&) override { repaint(); }

private:
    juce::Component& m_grip;
};
} // namespace Velmo::UI::Components
