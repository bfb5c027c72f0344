// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/Curve.h"

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sequencer
{
// The exponent grows as 2 to the power of ten times the distance from 0.5, so tension 0.5 gives
// exponent 1, a straight line. From 0 to 1 at proportion 0.5, tension 0.6 squares the proportion
// and gives 0.25, while 0.4 mirrors that shape and gives 0.75.
double curveValue(double start, double end, double proportion, double tension)
{
    const double c = std::clamp(proportion, 0.0, 1.0);
    if (tension > 0.5)
        return start + (end - start) * std::pow(c, std::pow(2.0, (tension - 0.5) * 10.0));
    return start + (end - start) * (1.0 - std::pow(1.0 - c, std::pow(2.0, (0.5 - tension) * 10.0)));
}

CurveNodes sanitiseCurveNodes(const CurveNodes& nodes)
{
    CurveNodes result = nodes;
    for (auto& node : result)
    {
        // This test has to come before the clamps and the sort: std::clamp lets NaN through, and a
        // NaN position would break the ordering. Infinite values are dropped too, not clamped to
        // an end.
        if (!std::isfinite(node.x) || !std::isfinite(node.y) || !std::isfinite(node.tension))
            node = CurveNode{};
        node.x = std::clamp(node.x, 0.0f, 1.0f);
        node.y = std::clamp(node.y, 0.0f, 1.0f);
        node.tension = std::clamp(node.tension, 0.0f, 1.0f);
    }
    // An insertion sort: stable and, unlike std::stable_sort, free of allocation on the audio thread.
    const auto before = [](const CurveNode& a, const CurveNode& b)
    { return a.active != b.active ? a.active : a.x < b.x; };
    for (std::size_t index = 1; index < result.size(); ++index)
    {
        const CurveNode node = result[index];
        std::size_t slot = index;
        while (slot > 0 && before(node, result[slot - 1]))
        {
            result[slot] = result[slot - 1];
            --slot;
        }
        result[slot] = node;
    }
    return result;
}

// The walk stops at the first inactive node, so active nodes must come first. Left of the first
// node the proportion clamps to 0 and its y is held.
double evaluateCurve(const CurveNodes& nodes, double x)
{
    x = std::clamp(x, 0.0, 1.0);
    for (std::size_t index = 0; index + 1 < nodes.size(); ++index)
    {
        const auto& left = nodes[index];
        const auto& right = nodes[index + 1];
        if (!right.active)
            return static_cast<double>(left.y);
        if (x > static_cast<double>(right.x))
            continue;
        const double span = static_cast<double>(right.x) - static_cast<double>(left.x);
        // Only the first pair can arrive here with no width, since a later one is passed over by
        // the test above.
        const double proportion =
            span > 0.0 ? (x - static_cast<double>(left.x)) / span : (x < static_cast<double>(left.x) ? 0.0 : 1.0);
        return curveValue(left.y, right.y, proportion, left.tension);
    }
    return static_cast<double>(nodes.back().y);
}
} // namespace Velmo::Core::Sequencer
