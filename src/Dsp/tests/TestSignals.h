// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace DspTesting
{
// The rate most tests run at.
inline constexpr double k_testRate = 48000.0;
// The rates hosts run at, from the lowest to the highest the effects meet.
inline constexpr double k_hostRates[] = {32000.0, 44100.0, 48000.0, 96000.0, 192000.0};

inline double fromDecibels(double db)
{
    return std::pow(10.0, db / 20.0);
}

inline int samplesOf(double seconds, double rate)
{
    return static_cast<int>(seconds * rate);
}

// A fixed pseudo-random sequence in -0.5..0.5; each offset gives another one.
inline float hashedNoise(int n, std::uint32_t offset)
{
    const auto x = static_cast<std::uint32_t>(n) * 2654435761u + offset;
    return static_cast<float>((x >> 8) & 0xffff) / 65536.0f - 0.5f;
}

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

using BlockProcess = std::function<void(juce::AudioBuffer<float>& block)>;

// Runs a generator through a block processor in blocks of blockSize on numChannels channels;
// the same input on every channel. Returns the first channel's output.
inline std::vector<float> runBlocks(const BlockProcess& process, const std::function<float(int n)>& input,
                                    int numSamples, int numChannels = 2, int blockSize = 256)
{
    std::vector<float> output(static_cast<size_t>(numSamples));
    juce::AudioBuffer<float> block(numChannels, blockSize);
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int length = std::min(blockSize, numSamples - start);
        block.setSize(numChannels, length, false, false, true);
        for (int i = 0; i < length; ++i)
            for (int channel = 0; channel < numChannels; ++channel)
                block.setSample(channel, i, input(start + i));
        process(block);
        for (int i = 0; i < length; ++i)
            output[static_cast<size_t>(start + i)] = block.getSample(0, i);
    }
    return output;
}

// Runs two block processors over the same input(n, channel) in whole blocks of blockSize, with
// beforeBlock(start) ahead of each, and names the first output sample whose bits differ, or
// gives an empty string.
inline std::string firstDifferentBits(const BlockProcess& first, const BlockProcess& second,
                                      const std::function<float(int n, int channel)>& input,
                                      const std::function<void(int start)>& beforeBlock, int numSamples,
                                      int numChannels, int blockSize)
{
    juce::AudioBuffer<float> firstBlock(numChannels, blockSize);
    juce::AudioBuffer<float> secondBlock(numChannels, blockSize);
    for (int start = 0; start + blockSize <= numSamples; start += blockSize)
    {
        beforeBlock(start);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = input(start + i, channel);
                firstBlock.setSample(channel, i, x);
                secondBlock.setSample(channel, i, x);
            }
        first(firstBlock);
        second(secondBlock);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (std::bit_cast<std::uint32_t>(firstBlock.getSample(channel, i)) !=
                    std::bit_cast<std::uint32_t>(secondBlock.getSample(channel, i)))
                    return "sample " + std::to_string(start + i) + ", channel " + std::to_string(channel) + ": " +
                           std::to_string(firstBlock.getSample(channel, i)) + " against " +
                           std::to_string(secondBlock.getSample(channel, i));
    }
    return {};
}

// Steady-state gain of a block processor for a sine: the amplitude of the sine component
// fitted over half a second after a second of settling.
inline double measureBlockSineGain(const BlockProcess& process, double frequency, double sampleRate,
                                   double amplitude = 0.5, int numChannels = 2)
{
    const int settle = static_cast<int>(sampleRate);
    const int measure = static_cast<int>(sampleRate / 2);
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const auto output = runBlocks(
        process, [&](int n) { return static_cast<float>(amplitude * std::sin(w * n)); }, settle + measure, numChannels);
    double sine = 0.0;
    double cosine = 0.0;
    double sineNorm = 0.0;
    double cosineNorm = 0.0;
    for (int n = settle; n < settle + measure; ++n)
    {
        const double s = std::sin(w * n);
        const double c = std::cos(w * n);
        sine += static_cast<double>(output[static_cast<size_t>(n)]) * s;
        cosine += static_cast<double>(output[static_cast<size_t>(n)]) * c;
        sineNorm += s * s;
        cosineNorm += c * c;
    }
    return std::hypot(sine / sineNorm, cosine / cosineNorm) / amplitude;
}
} // namespace DspTesting
