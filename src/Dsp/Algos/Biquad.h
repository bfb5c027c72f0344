// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"

#include <array>

// Filter shapes understood by designBiquad, numbered as stored settings number them.
enum class BiquadType
{
    Peak = 0,
    LowShelf = 1,
    HighShelf = 2,
    LowPass = 3,
    HighPass = 4,
};

// a0 as designed, the other five already divided by it.
struct BiquadCoefficients
{
    double a0 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
};

// Corners are kept below this fraction of the sample rate: at or above Nyquist the design
// turns unstable.
inline constexpr double k_maxCornerToSampleRate = 0.49;

double clampCornerBelowNyquist(double frequency, double sampleRate) noexcept;

// Second-order design of the five classic shapes. q reads as the inverse of a bandwidth in
// octaves; shelves first map q from 0.2..12 onto 0.3..1.5.
BiquadCoefficients designBiquad(BiquadType type, double frequency, double q, double gainDb, double sampleRate);

// Gain of the designed filter at a frequency, for displays and checks.
double biquadMagnitude(const BiquadCoefficients& coefficients, double frequency, double sampleRate);

// The last two inputs and outputs of one direct form I channel.
struct BiquadHistory
{
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    // One step of the filter with the given design; a subnormal output is flushed to 0. Inline:
    // every effect runs several of these per sample.
    double process(const BiquadCoefficients& c, double x) noexcept
    {
        const double y = flushDenormal(c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void clearHistory() noexcept;
};

// One channel of a direct form I filter with its own design.
struct BiquadChannel : BiquadHistory
{
    BiquadCoefficients coefficients;

    void processSample(double& sample) noexcept { sample = process(coefficients, sample); }
};

// The settings a filter owner writes before it redesigns.
struct BiquadSettings
{
    double sampleRate = 44100.0;
    double frequency = 1000.0;
    double q = 0.5;
    double gainDb = 0.0;
    BiquadType type = BiquadType::LowPass;

    BiquadCoefficients design() const { return designBiquad(type, frequency, q, gainDb, sampleRate); }
};

// Stereo filter that keeps its settings; update() redesigns without touching the histories,
// so a change of settings does not click.
struct BiquadFilter : BiquadSettings
{
    std::array<BiquadChannel, 2> channels{};

    void init() noexcept;
    void update();
};

// One filter for one channel, where each channel carries its own settings.
struct MonoBiquad : BiquadSettings
{
    BiquadChannel channel{};

    void update() { channel.coefficients = design(); }
};
