// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace DspTesting
{
struct SpurReading
{
    double fundamentalDb = 0.0;
    // The strongest component that is not a harmonic of the fundamental, in dB relative to it.
    double strongestSpurDb = -300.0;
    double spurFrequency = 0.0;
    // The power of all of them together, in dB relative to the fundamental's.
    double totalSpurDb = -300.0;
};

// A windowed spectrum of the last 65536 samples (Blackman-Harris, sidelobes near -92 dB). Bins
// within 8 of a harmonic (and below 20 Hz, where the window's DC leakage sits) are not spurs.
inline SpurReading readSpurs(const std::vector<float>& signal, double fundamental, double sampleRate,
                             double highestFrequency = 0.0)
{
    constexpr int order = 16;
    constexpr int size = 1 << order;
    std::vector<float> data(2 * size, 0.0f);
    std::copy(signal.end() - size, signal.end(), data.begin());
    juce::dsp::WindowingFunction<float> window(static_cast<size_t>(size),
                                               juce::dsp::WindowingFunction<float>::blackmanHarris, false);
    window.multiplyWithWindowingTable(data.data(), static_cast<size_t>(size));
    juce::dsp::FFT fft(order);
    fft.performFrequencyOnlyForwardTransform(data.data(), true);

    const double binWidth = sampleRate / size;
    const double top = highestFrequency > 0.0 ? highestFrequency : sampleRate / 2.0;
    const auto levelAt = [&](int bin) { return 20.0 * std::log10(std::max(1.0e-30, double(data[size_t(bin)]))); };
    const int fundamentalBin = static_cast<int>(std::lround(fundamental / binWidth));
    double fundamentalDb = -300.0;
    double fundamentalPower = 0.0;
    for (int bin = fundamentalBin - 8; bin <= fundamentalBin + 8; ++bin)
    {
        fundamentalDb = std::max(fundamentalDb, levelAt(bin));
        fundamentalPower += std::pow(static_cast<double>(data[static_cast<size_t>(bin)]), 2.0);
    }
    double spurPower = 0.0;

    SpurReading reading;
    reading.fundamentalDb = fundamentalDb;
    for (int bin = static_cast<int>(20.0 / binWidth); bin < size / 2 && bin * binWidth <= top; ++bin)
    {
        const double frequency = bin * binWidth;
        const double harmonic = std::round(frequency / fundamental);
        if (harmonic >= 1.0 && std::abs(frequency - harmonic * fundamental) <= 8.0 * binWidth)
            continue;
        spurPower += std::pow(static_cast<double>(data[static_cast<size_t>(bin)]), 2.0);
        const double level = levelAt(bin) - fundamentalDb;
        if (level > reading.strongestSpurDb)
        {
            reading.strongestSpurDb = level;
            reading.spurFrequency = frequency;
        }
    }
    reading.totalSpurDb = 10.0 * std::log10(std::max(1.0e-300, spurPower / fundamentalPower));
    return reading;
}
} // namespace DspTesting
