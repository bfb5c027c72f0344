// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Velmo::UI::Layout
{
// A selection kept in the state tree, 0 to highest. Saved states and shared presets may hold
// anything there, and a restore reaches the editor before the processor has clamped it: read as
// the processor clamps.
inline int readSelection(const juce::ValueTree& state, const juce::Identifier& property, int highest)
{
    const auto* value = state.getPropertyPointer(property);
    if (value == nullptr || !(value->isInt() || value->isInt64() || value->isDouble() || value->isBool()))
        return 0;
    return juce::jlimit(0, highest, static_cast<int>(*value));
}
} // namespace Velmo::UI::Layout
