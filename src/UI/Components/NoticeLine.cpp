// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/NoticeLine.h"

#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <cmath>

namespace Velmo::UI::Components
{
namespace
{
// Keeps two texts, a timed refusal and a standing notice, and lets the refusal cover the notice.
// The setters, clicks and the timer change that state and then call update(), which sets title and
// visibility and repaints. Drawing and hit testing both rely on getShownText() and getBandArea(),
// so the clickable area matches the band.
constexpr int k_textMargin = 14;
constexpr float k_corner = 6.0f;
} // namespace

NoticeLine::NoticeLine()
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    setInterceptsMouseClicks(true, false);
    setVisible(false);
}

juce::Font NoticeLine::font()
{
    return Style::getFont(Style::Face::InterMedium, 13.0f);
}

juce::Colour NoticeLine::textColour()
{
    return Style::Palette::OFF_WHITE;
}

juce::Colour NoticeLine::bandColour()
{
    return Style::Palette::DARK_SLATE;
}

void NoticeLine::showRefusal(const juce::String& text)
{
    m_refusal = text.isNotEmpty() ? text : juce::String("Refused");
    // Starting a running timer resets it, so a second refusal gets its full time.
    startTimer(k_refusalMilliseconds);
    update();
}

void NoticeLine::setStandingNotice(const juce::String& text)
{
    m_standing = text;
    // A new notice shows even if the previous one was clicked away.
    m_standingDismissed = false;
    update();
}

juce::String NoticeLine::getShownText() const
{
    if (m_refusal.isNotEmpty())
        return m_refusal;
    return m_standingDismissed ? juce::String() : m_standing;
}

void NoticeLine::update()
{
    const auto text = getShownText();
    setTitle(text);
    setVisible(text.isNotEmpty());
    repaint();
}

juce::Rectangle<int> NoticeLine::getBandArea() const
{
    const auto text = getShownText();
    const auto bounds = getLocalBounds();
    // Text 171.3 wide gives 172 + 28 = 200, capped at the line's own width.
    const int wanted = static_cast<int>(std::ceil(font().getStringWidthFloat(text))) + 2 * k_textMargin;
    return bounds.withSizeKeepingCentre(std::min(bounds.getWidth(), wanted), bounds.getHeight());
}

void NoticeLine::paint(juce::Graphics& g)
{
    const auto text = getShownText();
    if (text.isEmpty())
        return;
    const auto band = getBandArea();
    g.setColour(bandColour());
    g.fillRoundedRectangle(band.toFloat(), k_corner);
    g.setColour(textColour());
    g.setFont(font());
    // Too long for the canvas: the end gives way, never the letters' width.
    g.drawFittedText(text, band.reduced(k_textMargin, 0), juce::Justification::centred, 1, 1.0f);
}

bool NoticeLine::hitTest(int x, int y)
{
    return isVisible() && getBandArea().contains(x, y);
}

void NoticeLine::mouseUp(const juce::MouseEvent& e)
{
    if (!getBandArea().contains(e.getPosition()))
        return;
    if (m_refusal.isNotEmpty())
    {
        stopTimer();
        m_refusal.clear();
    }
    else
    {
        // The text is kept, so getStandingNotice() still returns it.
        m_standingDismissed = true;
    }
    update();
}

void NoticeLine::timerCallback()
{
    // JUCE timers repeat until stopped.
    stopTimer();
    m_refusal.clear();
    update();
}
} // namespace Velmo::UI::Components
