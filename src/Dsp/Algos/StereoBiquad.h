// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/BiquadPair.h"

#include <array>
#include <cstddef>
#include <utility>

// A stereo second-order filter with one coefficient set for both sides: the DC blockers, tone
// filters and band limits inside the effects.
struct StereoBiquad : BiquadSettings
{
    std::array<BiquadHistory, 2> history{};
    BiquadCoefficients coefficients{};

    void init() noexcept;
    // Redesigns from the settings; the history stays, so a moving cut-off does not reset.
    void update();
    // The owners' prepare: the host rate, a cleared history, a fresh design.
    void prepare(double newSampleRate);
    void clearHistory() noexcept;
    // Inline: the effects run several per sample pair.
    void processStereo(double& left, double& right) noexcept
    {
        left = history[0].process(coefficients, left);
        right = history[1].process(coefficients, right);
    }
};

namespace StereoBiquadDetail
{
// Each filter's two sides as the two lanes of one pair.
template <std::size_t N, std::size_t... F>
std::array<Tolvane::Algos::BiquadPair, N> lanePairs(const std::array<StereoBiquad*, N>& filters,
                                                    std::index_sequence<F...>) noexcept
{
    return {Tolvane::Algos::BiquadPair(filters[F]->coefficients, filters[F]->coefficients, filters[F]->history[0],
                                       filters[F]->history[1])...};
}
} // namespace StereoBiquadDetail

// Runs filters one after another over every frame of a block, the two sides in the two lanes of one
// register: each side gets exactly what processStereo gives frame by frame, in half the instructions.
// right may be null for a mono block, a pair whose right side is the left one.
template <std::size_t N>
void processStereoBlock(const std::array<StereoBiquad*, N>& filters, float* left, float* right, int numSamples) noexcept
{
    auto pairs = StereoBiquadDetail::lanePairs(filters, std::make_index_sequence<N>{});
    for (int n = 0; n < numSamples; ++n)
    {
        const auto l = static_cast<double>(left[n]);
        Tolvane::Algos::DoublePair frame{l, right != nullptr ? static_cast<double>(right[n]) : l};
        for (auto& pair : pairs)
            frame = pair.process(frame);
        left[n] = static_cast<float>(frame[0]);
        if (right != nullptr)
            right[n] = static_cast<float>(frame[1]);
    }
    for (std::size_t f = 0; f < N; ++f)
        pairs[f].store(filters[f]->history[0], filters[f]->history[1]);
}
