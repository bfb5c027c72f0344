// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the effects' benchmarks and the macro chain's share: the material, the timing of a process
// over it per stereo frame, and the rows they print.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>

namespace EffectTiming
{
using Clock = std::chrono::steady_clock;

inline constexpr double k_rate = 48000.0;
inline constexpr int k_block = 128;

// VELMO_BENCH_SECONDS and VELMO_BENCH_RUNS shorten a run, for callgrind; ten seconds, best of three unless set.
inline int fromEnvironment(const char* name, double fallback, double scale)
{
    const char* value = std::getenv(name);
    const double parsed = value != nullptr ? std::atof(value) : 0.0;
    return std::max(1, static_cast<int>((parsed > 0.0 ? parsed : fallback) * scale));
}

inline const int k_frames = fromEnvironment("VELMO_BENCH_SECONDS", 10.0, k_rate);
inline const int k_runs = fromEnvironment("VELMO_BENCH_RUNS", 3.0, 1.0);

// Ten seconds of a stereo chord with a decaying hit every half second, around -12 dBFS.
inline juce::AudioBuffer<float> makeMaterial()
{
    juce::AudioBuffer<float> audio(2, k_frames);
    juce::Random random(7);
    for (int i = 0; i < k_frames; ++i)
    {
        const double t = i / k_rate;
        const double hit = std::exp(-30.0 * std::fmod(t, 0.5));
        for (int channel = 0; channel < 2; ++channel)
        {
            const double tone = std::sin(2.0 * std::numbers::pi * 110.0 * t + channel) +
                                0.5 * std::sin(2.0 * std::numbers::pi * 330.0 * t) +
                                0.25 * std::sin(2.0 * std::numbers::pi * 1760.0 * t);
            const double noise = static_cast<double>(random.nextFloat()) * 2.0 - 1.0;
            audio.setSample(channel, i, static_cast<float>(0.15 * tone * (0.3 + hit) + 0.05 * noise * hit));
        }
    }
    return audio;
}

using Process = std::function<void(float* const* channels, int numSamples)>;

// Nanoseconds per stereo frame, the best of a few runs over the material in blocks of blockSize.
inline double measure(const juce::AudioBuffer<float>& material, const Process& process, int blockSize = k_block)
{
    juce::AudioBuffer<float> work(2, k_frames);
    double best = 1.0e30;
    for (int run = 0; run < k_runs; ++run)
    {
        work.makeCopyOf(material);
        const juce::ScopedNoDenormals noDenormals;
        const auto start = Clock::now();
        for (int offset = 0; offset < k_frames; offset += blockSize)
        {
            float* channels[] = {work.getWritePointer(0) + offset, work.getWritePointer(1) + offset};
            process(channels, std::min(blockSize, k_frames - offset));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, seconds * 1.0e9 / k_frames);
    }
    return best;
}

template <typename Effect>
Process effectProcess(Effect& effect)
{
    return [&effect](float* const* channels, int numSamples) { effect.process(channels, 2, numSamples); };
}

// A goal of 0 prints the ratio alone: the stages alone are shown for comparison, with no target.
inline void printLine(const char* name, double ns, double referenceNs, double goal)
{
    const double ratio = ns / referenceNs;
    if (goal <= 0.0)
    {
        std::printf("  %-52s %8.2f ns/frame  %6.2fx the reference\n", name, ns, ratio);
        return;
    }
    std::printf("  %-52s %8.2f ns/frame  %6.2fx the reference (goal %.2fx: %s)\n", name, ns, ratio, goal,
                ratio <= goal ? "met" : "missed");
}

inline void printReference(const char* name, double ns)
{
    std::printf("  %-52s %8.2f ns/frame\n", name, ns);
}

inline juce::dsp::ProcessSpec spec(int numChannels)
{
    return {k_rate, static_cast<juce::uint32>(k_block), static_cast<juce::uint32>(numChannels)};
}
} // namespace EffectTiming
