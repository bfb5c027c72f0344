// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the editor's small dialogs share: their panel over a background image of twice their size,
// a rule under the title, and the Cancel and Save buttons.
namespace Velmo::UI::Components
{
// The background image stretched over the bounds, the off-white panel on it (11 in, 3 down, 26
// narrower and 48 lower than the bounds, corners 8) and the 1 px rule 43 below the top.
void paintPopupPanel(juce::Graphics& g, juce::Rectangle<int> bounds, const juce::Image& background);

// Where the title goes on a panel of those bounds.
juce::Rectangle<int> popupTitleArea(juce::Rectangle<int> bounds);

// A grey button reading "Cancel", lighter while the pointer is over it or presses it.
class CancelButton : public juce::Button
{
public:
    CancelButton();

    void paintButton(juce::Graphics&, bool isHighlighted, bool isDown) override;
};

// A green button reading "Save", brightened while the pointer is over it.
class SaveButton : public juce::Button
{
public:
    SaveButton();

    void paintButton(juce::Graphics&, bool isHighlighted, bool isDown) override;
};
} // namespace Velmo::UI::Components
