// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/FastMath.h"

#include <cstddef>

namespace Tolvane::Algos
{
// Direct form I channels stepped side by side, one per lane of a pair or a quad, each with its
// own design. A block loads the histories, steps, and stores them back; every lane gives exactly
// the value BiquadHistory::process gives its channel (the same operations in the same order, and
// the same flush of subnormal outputs), as BiquadPair does.
template <typename Lanes>
class BiquadLanes
{
public:
    static constexpr std::size_t k_lanes = sizeof(Lanes) / sizeof(double);

    BiquadLanes() = default;

    // Lane by lane: the designs and the histories of each channel, in lane order.
    void load(std::size_t lane, const BiquadCoefficients& c, const BiquadHistory& h) noexcept
    {
        m_b0[lane] = c.b0;
        m_b1[lane] = c.b1;
        m_b2[lane] = c.b2;
        m_a1[lane] = c.a1;
        m_a2[lane] = c.a2;
        m_x1[lane] = h.x1;
        m_x2[lane] = h.x2;
        m_y1[lane] = h.y1;
        m_y2[lane] = h.y2;
    }

    void store(std::size_t lane, BiquadHistory& h) const noexcept
    {
        h.x1 = m_x1[lane];
        h.x2 = m_x2[lane];
        h.y1 = m_y1[lane];
        h.y2 = m_y2[lane];
    }

    // In place: x becomes the output.
    [[gnu::always_inline]] void filter(Lanes& x) noexcept
    {
        Lanes y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        flushDenormalsInPlace(y);
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        x = y;
    }

    // filter on the lanes where step is set (all bits) alone; the others keep their histories,
    // and what x holds in them is left undefined.
    template <typename Mask>
    [[gnu::always_inline]] void filterWhere(Lanes& x, const Mask& step) noexcept
    {
        Lanes y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        flushDenormalsInPlace(y);
        m_x2 = step ? m_x1 : m_x2;
        m_x1 = step ? x : m_x1;
        m_y2 = step ? m_y1 : m_y2;
        m_y1 = step ? y : m_y1;
        x = y;
    }

private:
    Lanes m_b0{};
    Lanes m_b1{};
    Lanes m_a1{};
    Lanes m_a2{};
    Lanes m_b2{};
    Lanes m_x1{};
    Lanes m_x2{};
    Lanes m_y1{};
    Lanes m_y2{};
};

using BiquadQuad = BiquadLanes<DoubleQuad>;

// Two biquads in series on both sides of a stereo run, in the lanes of one quad: the first stage's
// left and right in lanes 0 and 1, the second's in lanes 2 and 3. The second stage runs one frame
// behind the first, so that each step takes both, and their two recursions overlap instead of one
// waiting on the other. in(i) gives frame i as a pair; out(i, y) takes the second stage's output of
// frame i. Every lane gives exactly the values of its channel's own steps.
template <typename In, typename Out>
[[gnu::always_inline]] inline void filterInSeries(BiquadQuad& filters, int count, In&& in, Out&& out) noexcept
{
    if (count <= 0)
        return;
    using Bits = FastMathDetail::BitsQuad;
    constexpr std::int64_t k_on = -1;
    const Bits firstOnly = {static_cast<std::uint64_t>(k_on), static_cast<std::uint64_t>(k_on), 0, 0};
    const Bits secondOnly = {0, 0, static_cast<std::uint64_t>(k_on), static_cast<std::uint64_t>(k_on)};
    DoubleQuad x;
    joinPairs(in(0), DoublePair{}, x);
    filters.filterWhere(x, firstOnly != 0);
    DoublePair first = lowPair(x);
    for (int i = 1; i < count; ++i)
    {
        joinPairs(in(i), first, x);
        filters.filter(x);
        first = lowPair(x);
        out(i - 1, highPair(x));
    }
    joinPairs(DoublePair{}, first, x);
    filters.filterWhere(x, secondOnly != 0);
    out(count - 1, highPair(x));
}
} // namespace Tolvane::Algos
