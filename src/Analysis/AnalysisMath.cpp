// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/AnalysisMath.h"

#include "Core/Assert.h"

#include <limits>

namespace ondrel
{
// Turns a size index and an overlap into the sizes of the analysis; the hop, step and bin counts
// all build on the power of two found here.
int getFftSize(int sizeIndex) noexcept
{
    CORE_ASSERT(sizeIndex >= 0 && sizeIndex <= 5);
    return 256 << sizeIndex;
}

int getHopSize(int sizeIndex, float overlap) noexcept
{
    if (!(overlap >= 0.0f && overlap <= 1.0f))
        return 0;
    return static_cast<int>((1.0f - overlap) * static_cast<float>(getFftSize(sizeIndex)));
}

int getStepsPerCycle(float cycleSamples, int sizeIndex, float overlap) noexcept
{
    const float steps = cycleSamples / ((1.0f - overlap) * static_cast<float>(getFftSize(sizeIndex)));
    // An overlap of 1 divides by 0; the negated test also catches NaN, so neither reaches the
    // cast.
    if (!(steps >= 0.0f && steps < static_cast<float>(std::numeric_limits<int>::max())))
        return 0;
    return static_cast<int>(steps);
}

int getNumBins(int sizeIndex) noexcept
{
    return getFftSize(sizeIndex) / 2 + 1;
}
} // namespace ondrel
