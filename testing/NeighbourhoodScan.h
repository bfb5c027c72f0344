// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace Velmo::Testing
{
// The plain way to pick peaks from a detection curve, which the sliding maximum replaces: every
// value at or above 0.1 looks at all of its neighbours (from width before it to 2 width after that
// start) and is picked, as a position from 0 to 1, when none of them is greater; the next width
// values are then passed over.
inline std::vector<float> scanEveryNeighbourhood(std::span<const float> d, int width)
{
    std::vector<float> picks;
    const int n = static_cast<int>(d.size());
    for (int i = 0; i < n; ++i)
    {
        if (!(d[static_cast<std::size_t>(i)] >= 0.1f))
            continue;
        const int s = std::max(0, i - width);
        const int e = std::min(s + 2 * width, n - 1);
        bool greater = false;
        for (int j = s; j <= e && !greater; ++j)
            greater = d[static_cast<std::size_t>(j)] > d[static_cast<std::size_t>(i)];
        if (greater)
            continue;
        picks.push_back(n > 1 ? std::clamp(static_cast<float>(static_cast<double>(i) / (n - 1)), 0.0f, 1.0f) : 0.0f);
        i += width;
    }
    return picks;
}
} // namespace Velmo::Testing
