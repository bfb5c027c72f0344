// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Biquad.h"

#include "Dsp/Algos/Denormals.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace
{
// Turns a corner, q and gain in dB into normalised second-order coefficients, and evaluates the
// response they give. BiquadFilter::update runs the stored settings through designBiquad and
// copies the result to both channels, whose histories keep running. Coefficients default to zero,
// so a channel stays silent until the first update.
constexpr double k_twoPi = 6.28318530718;

// The argument is an inverse bandwidth in octaves and must be above zero, since alpha divides by
// the result: 1 (one octave) gives about 1.414, 0.5 (two octaves) about 0.667.
double bandwidthToQ(double q)
{
    const auto ln2 = static_cast<double>(std::numbers::ln2_v<float>);
    return 1.0 / (2.0 * std::sinh(ln2 / 2.0 * (1.0 / q)));
}
} // namespace

// Only the top is bounded: at 44100 Hz anything above 21609 Hz becomes 21609.
double clampCornerBelowNyquist(double frequency, double sampleRate) noexcept
{
    const double limit = sampleRate * k_maxCornerToSampleRate;
    return frequency > limit ? limit : frequency;
}

BiquadCoefficients designBiquad(BiquadType type, double frequency, double q, double gainDb, double sampleRate)
{
    const double w0 = clampCornerBelowNyquist(frequency, sampleRate) * k_twoPi / sampleRate;
    const double cosW0 = std::cos(w0);
    const double sinW0 = std::sin(w0);
    const bool shelf = type == BiquadType::LowShelf || type == BiquadType::HighShelf;
    const double mappedQ = shelf ? (q - 0.2) / 11.8 * 1.2 + 0.3 : q;
    const double alpha = sinW0 / (2.0 * bandwidthToQ(mappedQ));
    // Square root of the linear gain, as peak and shelves reach A * A: 12 dB gives A = 1.995 and a
    // gain of 3.98. The pass shapes ignore it.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double r = 2.0 * std::sqrt(A) * alpha;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    switch (type)
    {
        case BiquadType::Peak:
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cosW0;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha / A;
            break;
        case BiquadType::LowShelf:
            b0 = A * ((A + 1.0) - (A - 1.0) * cosW0 + r);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW0);
            b2 = A * ((A + 1.0) - (A - 1.0) * cosW0 - r);
            a0 = (A + 1.0) + (A - 1.0) * cosW0 + r;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW0);
            a2 = (A + 1.0) + (A - 1.0) * cosW0 - r;
            break;
        case BiquadType::HighShelf:
            b0 = A * ((A + 1.0) + (A - 1.0) * cosW0 + r);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0);
            b2 = A * ((A + 1.0) + (A - 1.0) * cosW0 - r);
            a0 = (A + 1.0) - (A - 1.0) * cosW0 + r;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW0);
            a2 = (A + 1.0) - (A - 1.0) * cosW0 - r;
            break;
        case BiquadType::LowPass:
            b0 = (1.0 - cosW0) / 2.0;
            b1 = 1.0 - cosW0;
            b2 = b0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha;
            break;
        case BiquadType::HighPass:
            b0 = (1.0 + cosW0) / 2.0;
            b1 = -(1.0 + cosW0);
            b2 = b0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW0;
            a2 = 1.0 - alpha;
            break;
        default:
            // Unknown shapes pass the signal unchanged.
            break;
    }

    // Must follow the field order of BiquadCoefficients, a before b. An unknown shape leaves a0 =
    // b0 = 1 and the rest 0, hence output equals input.
    return {a0, a1 / a0, a2 / a0, b0 / a0, b1 / a0, b2 / a0};
}

double biquadMagnitude(const BiquadCoefficients& c, double frequency, double sampleRate)
{
    // The denominator below starts at 1 because a1 and a2 are already divided by a0.
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

void BiquadHistory::clearHistory() noexcept
{
    x1 = x2 = y1 = y2 = 0.0;
}

// Also drops the settings and zeroes the coefficients, so update() must follow before sound
// passes.
void BiquadFilter::init() noexcept
{
    *this = BiquadFilter{};
}

void BiquadFilter::update()
{
    const auto designed = design();
    for (auto& channel : channels)
        channel.coefficients = designed;
}
