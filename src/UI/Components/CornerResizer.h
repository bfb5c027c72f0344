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
} // namespace Velmo::UI::Components
