// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

namespace Velmo::Core::Sequencer
{
// One point of a modulation curve; the tension shapes the segment to its right (0.5 is straight).
struct CurveNode
{
    bool active = false;
    float x = 1.0f;
    float y = 0.5f;
    float tension = 0.5f;

    bool operator==(const CurveNode& other) const = default;
};

constexpr int k_numCurveNodes = 64;
using CurveNodes = std::array<CurveNode, k_numCurveNodes>;

// One segment from start to end at proportion 0..1.
double curveValue(double start, double end, double proportion, double tension);

// Nodes come from presets and saved state: values that are not numbers make a node inactive, the
// rest are clamped to 0..1, and the active nodes are put first in increasing x.
CurveNodes sanitiseCurveNodes(const CurveNodes& nodes);

// The curve at x (clamped to 0..1) for nodes ordered as above. Nodes sharing a position make a
// jump, and past the last node the curve holds its value.
double evaluateCurve(const CurveNodes& nodes, double x);
} // namespace Velmo::Core::Sequencer
