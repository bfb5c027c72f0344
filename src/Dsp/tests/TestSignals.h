// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <functional>
#include <numbers>

namespace DspTesting
{
inline double toDecibels(double gain)
{
    return 20.0 * std::log10(gain);
}

// Steady-state gain of a per-sample filter for a sine: the peak after a long settling time,
// over the input's peak.
inline double measureSineGain(const std::function<double(double)>& filter, double frequency, double sampleRate)
{
    const int settle = static_cast<int>(sampleRate);
    const int measure = static_cast<int>(sampleRate / 2);
    double peak = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double x = std::sin(2.0 * std::numbers::pi * frequency * n / sampleRate);
        const double y = filter(x);
        if (n >= settle)
            peak = std::max(peak, std::abs(y));
    }
    return peak;
}
} // namespace DspTesting
