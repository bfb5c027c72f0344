// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bitset>
#include <cstddef>

namespace Velmo::Core::Sample
{
// The performance modifier keys held while a voice renders.
enum class Modifier : std::size_t
{
    HalfSpeed = 0,
    DoubleSpeed = 1,
    OctaveDown = 2,
    OctaveUp = 3,
    Reverse = 4,
};

using ModifierState = std::bitset<5>;

inline bool isHeld(const ModifierState& state, Modifier modifier)
{
    return state.test(static_cast<std::size_t>(modifier));
}
} // namespace Velmo::Core::Sample
