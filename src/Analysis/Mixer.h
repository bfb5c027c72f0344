// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Analysis/AnalysisMath.h"

#include <span>
#include <vector>

namespace ondrel
{
// Folds a stereo chunk to one channel. A mode outside the enumeration folds nothing.
class Mixer
{
public:
    explicit Mixer(MixMode mode);

    // False (the output unchanged) for spans of unequal length or a mode without a fold.
    bool mix(std::span<const float> left, std::span<const float> right);
    std::span<const float> getOutput() const noexcept { return std::span<const float>(m_output.data(), m_length); }
    MixMode getMode() const noexcept { return m_mode; }

private:
    using Fold = float (*)(float, float);

    MixMode m_mode;
    Fold m_fold = nullptr;
    std::vector<float> m_output;
    std::size_t m_length;
};
} // namespace ondrel
