// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/FastMath.h"

#include <cstddef>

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
// Filters stepped side by side, one per lane of a pair or a quad. A block loads the states,
// steps, and stores them back; every lane gives exactly the value OnePoleFilter::process gives
// its filter.
template <typename Lanes>
class OnePoleLanes
{
public:
    static constexpr std::size_t k_lanes = sizeof(Lanes) / sizeof(double);

    OnePoleLanes() = default;

    template <typename... Filters>
    explicit OnePoleLanes(const Filters&... filters) noexcept
        : m_b0{filters.b0...}, m_b1{filters.b1...}, m_a1{filters.a1...}, m_x1{filters.x1...}, m_y1{filters.y1...}
    {
        static_assert(sizeof...(Filters) == k_lanes);
    }

    Lanes process(Lanes x) noexcept
    {
        static_assert(k_lanes == 2, "a quad never passes by value: filter it in place");
        filter(x);
        return x;
    }

    // In place: a quad never passes by value, which code built for wide registers and code built
    // for narrow ones would pass differently.
    [[gnu::always_inline]] void filter(Lanes& x) noexcept
    {
        Lanes y = m_b0 * x + m_b1 * m_x1 - m_a1 * m_y1;
        flushDenormalsInPlace(y);
        m_x1 = x;
        m_y1 = y;
        x = y;
    }

    template <typename... Filters>
    void store(Filters&... filters) const noexcept
    {
        static_assert(sizeof...(Filters) == k_lanes);
        std::size_t lane = 0;
        ((filters.x1 = m_x1[lane], filters.y1 = m_y1[lane], ++lane), ...);
    }

private:
    Lanes m_b0{};
    Lanes m_b1{};
    Lanes m_a1{};
    Lanes m_x1{};
    Lanes m_y1{};
};

using OnePolePair = OnePoleLanes<DoublePair>;
using OnePoleQuad = OnePoleLanes<DoubleQuad>;
} // namespace Tolvane::Algos
