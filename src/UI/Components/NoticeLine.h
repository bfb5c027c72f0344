// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Components
{
// One line of text over the editor's canvas: what was just refused and why, for a few seconds,
// or a standing notice (the kits the instrument could not find) while there is no refusal to
// show. Drawn with the program's palette and fonts on a plain rounded band that fits the text,
// centred in the line's bounds; a click on the band puts the line away. Everywhere else the
// line lets the pointer through to what lies below it.
//
// Threads: message thread.
class NoticeLine : public juce::Component, public juce::Timer
{
public:
    // How long a refusal stays, long enough to read a line twice.
    static constexpr int k_refusalMilliseconds = 6000;
    static constexpr int k_height = 22;

    NoticeLine();

    // Replaces whatever shows with the text, until k_refusalMilliseconds have passed or the band
    // is clicked; then the standing notice, if any, comes back.
    void showRefusal(const juce::String& text);
    // Shown whenever no refusal is; empty for none.
    void setStandingNotice(const juce::String& text);

    bool isShowingRefusal() const { return m_refusal.isNotEmpty(); }
    // What the line reads now, empty while it is hidden.
    juce::String getShownText() const;
    const juce::String& getStandingNotice() const { return m_standing; }
    // Where the band is drawn, in the line's coordinates.
    juce::Rectangle<int> getBandArea() const;

    static juce::Font font();
    static juce::Colour textColour();
    static juce::Colour bandColour();

    void paint(juce::Graphics&) override;
    bool hitTest(int x, int y) override;
    void mouseUp(const juce::MouseEvent&) override;
    // The refusal's time is up; public so that a test ends it without waiting.
    void timerCallback() override;

private:
    void update();

    juce::String m_refusal;
    juce::String m_standing;
    bool m_standingDismissed = false;
};
} // namespace Velmo::UI::Components
