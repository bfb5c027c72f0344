// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/FastMath.h"

// First-order low- or high-pass, designed so that its corner lies exactly at -3 dB.
struct OnePoleFilter
{
    enum class Kind
    {
        LowPass,
        HighPass
    };

    double sampleRate = 44100.0;
    double cutoff = 1000.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double a1 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    Kind kind = Kind::LowPass;

    void designLowPass(double cutoffHz) noexcept;
    void designHighPass(double cutoffHz) noexcept;
    // Redesigns the current kind for the new rate and clears the state.
    void setSampleRate(double newSampleRate) noexcept;
    // Inline: the reverbs run dozens of these per sample.
    double process(double x) noexcept
    {
        const double y = flushDenormal(b0 * x + b1 * x1 - a1 * y1);
        x1 = x;
        y1 = y;
        return y;
    }
};

namespace Tolvane::Algos
{
// Two filters stepped side by side, one per lane of a pair. A block loads the states, steps, and
// stores them back; every lane gives exactly the value OnePoleFilter::process gives its filter.
class OnePolePair
{
public:
    OnePolePair(const OnePoleFilter& left, const OnePoleFilter& right) noexcept
        : m_b0{left.b0, right.b0},
          m_b1{left.b1, right.b1},
          m_a1{left.a1, right.a1},
          m_x1{left.x1, right.x1},
          m_y1{left.y1, right.y1}
    {
    }

    DoublePair process(DoublePair x) noexcept
    {
        const DoublePair y = flushDenormals(m_b0 * x + m_b1 * m_x1 - m_a1 * m_y1);
        m_x1 = x;
        m_y1 = y;
        return y;
    }

    void store(OnePoleFilter& left, OnePoleFilter& right) const noexcept
    {
        left.x1 = m_x1[0];
        left.y1 = m_y1[0];
        right.x1 = m_x1[1];
        right.y1 = m_y1[1];
    }

private:
    DoublePair m_b0;
    DoublePair m_b1;
    DoublePair m_a1;
    DoublePair m_x1;
    DoublePair m_y1;
};
} // namespace Tolvane::Algos
