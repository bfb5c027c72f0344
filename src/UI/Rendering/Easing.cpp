// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/Easing.h"

#include <cmath>
#include <numbers>

namespace Velmo::UI::Rendering
{
// Maps progress t to eased progress with one closed formula per curve and no stored state. t is
// not clamped, and curves 4 and 5 dip below 0 and pass 1 on their way.
float ease(int easing, float t)
{
    switch (easing)
    {
        case 1:
            return t * t * t;
        case 2:
        {
            const auto rest = 1.0f - t;
            return 1.0f - rest * rest * rest;
        }
        case 3:
        {
            // Both halves meet at t = 0.5: the first tends to 4 * 0.125 = 0.5, the second starts
            // at 1 - 1 / 2.
            if (t < 0.5f)
                return 4.0f * t * t * t;
            const auto rest = 2.0f - 2.0f * t;
            return 1.0f - rest * rest * rest / 2.0f;
        }
        case 4:
        {
            // The formula misses the ends slightly, giving about 0.00008 at t = 0, so they are
            // returned exactly.
            if (t == 0.0f || t == 1.0f)
                return t;
            const auto c = 2.0f * std::numbers::pi_v<float> / 4.5f;
            const auto wave = std::sin((20.0f * t - 11.125f) * c);
            if (t < 0.5f)
                return -std::exp2(20.0f * t - 10.0f) * wave / 2.0f;
            return std::exp2(-20.0f * t + 10.0f) * wave / 2.0f + 1.0f;
        }
        case 5:
        {
            const auto c2 = 1.70158f * 1.525f;
            if (t < 0.5f)
                return (2.0f * t) * (2.0f * t) * ((c2 + 1.0f) * 2.0f * t - c2) / 2.0f;
            // u runs from -1 to 0 here, which takes the result from 0.5 to exactly 1.
            const auto u = 2.0f * t - 2.0f;
            return (u * u * ((c2 + 1.0f) * u + c2) + 2.0f) / 2.0f;
        }
        default:
            return t;
    }
}
} // namespace Velmo::UI::Rendering
