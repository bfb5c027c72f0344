// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/FastMath.h"

namespace Tolvane::Algos
{
// Two direct form I channels stepped side by side, one per lane of a register, each with its own
// design. A block loads the histories, steps, and stores them back; every lane gives exactly the
// value BiquadHistory::process gives its channel (the same operations in the same order, and the
// same flush of subnormal outputs).
class BiquadPair
{
public:
    BiquadPair(const BiquadCoefficients& left, const BiquadCoefficients& right, const BiquadHistory& leftHistory,
               const BiquadHistory& rightHistory) noexcept
        : m_b0{left.b0, right.b0},
          m_b1{left.b1, right.b1},
          m_b2{left.b2, right.b2},
          m_a1{left.a1, right.a1},
          m_a2{left.a2, right.a2},
          m_x1{leftHistory.x1, rightHistory.x1},
          m_x2{leftHistory.x2, rightHistory.x2},
          m_y1{leftHistory.y1, rightHistory.y1},
          m_y2{leftHistory.y2, rightHistory.y2}
    {
    }

    // Forced: the effects step several per sample inside loops the compiler would otherwise find too large.
    [[gnu::always_inline]] DoublePair process(DoublePair x) noexcept
    {
        const DoublePair y = flushDenormals(m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2);
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        return y;
    }

    void store(BiquadHistory& left, BiquadHistory& right) const noexcept
    {
        left.x1 = m_x1[0];
        left.x2 = m_x2[0];
        left.y1 = m_y1[0];
        left.y2 = m_y2[0];
        right.x1 = m_x1[1];
        right.x2 = m_x2[1];
        right.y1 = m_y1[1];
        right.y2 = m_y2[1];
    }

private:
    DoublePair m_b0;
    DoublePair m_b1;
    DoublePair m_b2;
    DoublePair m_a1;
    DoublePair m_a2;
    DoublePair m_x1;
    DoublePair m_x2;
    DoublePair m_y1;
    DoublePair m_y2;
};

} // namespace Tolvane::Algos
