// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/FastMath.h"

#include <cstddef>
#include <utility>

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

    // A quad's lanes 0 and 1 as one pair of channels and lanes 2 and 3 as another, and back.
    template <typename Pair>
    [[gnu::always_inline]] void split(BiquadLanes<Pair>& low, BiquadLanes<Pair>& high) const noexcept
    {
        for (std::size_t lane = 0; lane < 2; ++lane)
            for (auto [half, offset] : {std::pair{&low, std::size_t{0}}, std::pair{&high, std::size_t{2}}})
            {
                half->m_b0[lane] = m_b0[offset + lane];
                half->m_b1[lane] = m_b1[offset + lane];
                half->m_b2[lane] = m_b2[offset + lane];
                half->m_a1[lane] = m_a1[offset + lane];
                half->m_a2[lane] = m_a2[offset + lane];
                half->m_x1[lane] = m_x1[offset + lane];
                half->m_x2[lane] = m_x2[offset + lane];
                half->m_y1[lane] = m_y1[offset + lane];
                half->m_y2[lane] = m_y2[offset + lane];
            }
    }

    template <typename Pair>
    [[gnu::always_inline]] void joinHistories(const BiquadLanes<Pair>& low, const BiquadLanes<Pair>& high) noexcept
    {
        for (std::size_t lane = 0; lane < 2; ++lane)
            for (auto [half, offset] : {std::pair{&low, std::size_t{0}}, std::pair{&high, std::size_t{2}}})
            {
                m_x1[offset + lane] = half->m_x1[lane];
                m_x2[offset + lane] = half->m_x2[lane];
                m_y1[offset + lane] = half->m_y1[lane];
                m_y2[offset + lane] = half->m_y2[lane];
            }
    }

private:
    template <typename>
    friend class BiquadLanes;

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

// Two biquads in series on both sides of a stereo run, held in the lanes of one quad: the first
// stage's left and right in lanes 0 and 1, the second's in lanes 2 and 3. Each stage steps in a
// pair of its own, both in one frame's step, so that each recursion waits only on its own
// output (in one quad, the second stage a frame behind, each step would wait on the first
// stage's whole step). in(i) gives frame i as a pair; out(i, y) takes the second stage's output
// of frame i. Every lane gives exactly the values of its channel's own steps.
template <typename In, typename Out>
[[gnu::always_inline]] inline void filterInSeries(BiquadQuad& filters, int count, In&& in, Out&& out) noexcept
{
    if (count <= 0)
        return;
    BiquadLanes<DoublePair> first;
    BiquadLanes<DoublePair> second;
    filters.split(first, second);
    for (int i = 0; i < count; ++i)
    {
        DoublePair y = in(i);
        first.filter(y);
        second.filter(y);
        out(i, y);
    }
    filters.joinHistories(first, second);
}

} // namespace Tolvane::Algos
