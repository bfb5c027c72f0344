// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The size of sample step a looped recording makes almost everywhere, its 99.9th percentile:
// what a step across its loop point may not exceed.
namespace LoopSteps
{
inline float ordinaryStep(const float* x, int frames)
{
    std::vector<float> steps;
    steps.reserve(static_cast<std::size_t>(frames));
    for (int i = 1; i < frames; ++i)
        steps.push_back(std::abs(x[i] - x[i - 1]));
    auto percentile = steps.begin() + static_cast<long>(steps.size() * 999 / 1000);
    std::nth_element(steps.begin(), percentile, steps.end());
    return *percentile;
}
} // namespace LoopSteps
