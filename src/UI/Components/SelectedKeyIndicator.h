// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Components
{
// The dot under the edited key slot (white) or above the edited phrase key: a strip as wide as
// the keyboard, with one small circle in it.
class SelectedKeyIndicator : public juce::Component
{
public:
    explicit SelectedKeyIndicator(bool forWhiteKeys);

    // A key slot 0 to 13, or for the phrase dot a black key index 0 to 9 (the modifier keys 0 to 4
    // show no dot).
    void setSelectedIndex(int index);
    // The slot position the dot sits at, -1 for none.
    int getSelectedPosition() const { return m_position; }
    bool isForWhiteKeys() const { return m_white; }
    // Where the dot is drawn, in the indicator's coordinates; empty when none is.
    juce::Rectangle<float> getDotBounds() const;

    void paint(juce::Graphics&) override;

private:
    int m_position = 1;
    bool m_white;
};
} // namespace Velmo::UI::Components
