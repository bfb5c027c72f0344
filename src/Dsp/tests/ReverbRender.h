// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Effects/VelmoReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// Renders and measures of the reverb tests.
namespace DspTesting
{
// The reverb types in the order of their setting.
inline const char* const k_reverbTypeNames[] = {"hall", "plate", "spring"};

struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;

    std::size_t size() const { return left.size(); }
};

struct ReverbSettings
{
    int type = 0;
    float size = 50.0f;
    float length = 50.0f;
    float preDelayMs = 0.0f;
    float lowCut = 20.0f;
    float highCut = 20000.0f;
    float duck = 0.0f;
};

inline void applySettings(VelmoReverb& reverb, const ReverbSettings& settings)
{
    reverb.setType(settings.type);
    reverb.setSize(settings.size);
    reverb.setLength(settings.length);
    reverb.setPreDelay(settings.preDelayMs);
    reverb.setLowCut(settings.lowCut);
    reverb.setHighCut(settings.highCut);
    reverb.setDuck(settings.duck);
}

// A prepared reverb with the settings applied and its glides and crossfades run out on silence.
inline std::unique_ptr<VelmoReverb> makeSettledReverb(const ReverbSettings& settings, double sampleRate,
                                                      int blockSize = 512)
{
    auto reverb = std::make_unique<VelmoReverb>();
    reverb->prepare(sampleRate, 2, blockSize);
    applySettings(*reverb, settings);
    juce::AudioBuffer<float> silence(2, blockSize);
    for (int done = 0; done < static_cast<int>(sampleRate * 0.5); done += blockSize)
    {
        silence.clear();
        reverb->process(silence.getArrayOfWritePointers(), 2, blockSize);
    }
    return reverb;
}

// Runs input through the effect in blocks and returns its output.
inline StereoSignal render(MixableEffectBase& effect, const StereoSignal& input, int blockSize = 512)
{
    StereoSignal output = input;
    for (std::size_t start = 0; start < output.size(); start += static_cast<std::size_t>(blockSize))
    {
        const auto count = std::min(static_cast<std::size_t>(blockSize), output.size() - start);
        float* channels[] = {output.left.data() + start, output.right.data() + start};
        effect.process(channels, 2, static_cast<int>(count));
    }
    return output;
}

inline StereoSignal impulse(std::size_t length, float left = 1.0f, float right = 1.0f)
{
    StereoSignal signal{std::vector<float>(std::max<std::size_t>(length, 1), 0.0f),
                        std::vector<float>(std::max<std::size_t>(length, 1), 0.0f)};
    signal.left.front() = left;
    signal.right.front() = right;
    return signal;
}

inline StereoSignal impulseResponse(const ReverbSettings& settings, double sampleRate, double seconds)
{
    auto reverb = makeSettledReverb(settings, sampleRate);
    return render(*reverb, impulse(static_cast<std::size_t>(seconds * sampleRate)));
}

// Broadband reverberation time from the Schroeder backward integral of both sides' energy:
// twice the time from -5 to -35 dB, or from any other start 30 dB wide.
inline double schroederT30(const StereoSignal& response, double sampleRate, double startDb = -5.0)
{
    std::vector<double> remaining(response.size() + 1, 0.0);
    for (std::size_t n = response.size(); n-- > 0;)
    {
        const double l = response.left[n];
        const double r = response.right[n];
        remaining[n] = remaining[n + 1] + l * l + r * r;
    }
    const double total = remaining.front();
    const auto crossing = [&](double db)
    {
        const double level = total * std::pow(10.0, db / 10.0);
        for (std::size_t n = 0; n < response.size(); ++n)
            if (remaining[n] <= level)
                return static_cast<double>(n);
        return static_cast<double>(response.size());
    };
    return 2.0 * (crossing(startDb - 30.0) - crossing(startDb)) / sampleRate;
}

// The index of the first sample of either side whose magnitude is above the threshold.
inline std::size_t firstArrival(const StereoSignal& signal, float threshold = 0.0f)
{
    for (std::size_t n = 0; n < signal.size(); ++n)
        if (std::abs(signal.left[n]) > threshold || std::abs(signal.right[n]) > threshold)
            return n;
    return signal.size();
}

// From a sample to the end.
inline double peakOf(const StereoSignal& signal, std::size_t from = 0)
{
    double peak = 0.0;
    for (std::size_t n = from; n < signal.size(); ++n)
        peak = std::max(
            {peak, std::abs(static_cast<double>(signal.left[n])), std::abs(static_cast<double>(signal.right[n]))});
    return peak;
}

inline double rmsOf(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += static_cast<double>(samples[n]) * static_cast<double>(samples[n]);
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
}

// The largest normalised cross-correlation of left and right over [from, to) at lags up to
// maxLag samples either way.
inline double maxCrossCorrelation(const StereoSignal& signal, std::size_t from, std::size_t to, int maxLag)
{
    double best = 0.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        double energyL = 0.0;
        double energyR = 0.0;
        for (std::size_t n = from; n < to; ++n)
        {
            const auto m = static_cast<std::size_t>(static_cast<long>(n) + lag);
            const double l = signal.left[n];
            const double r = signal.right[m];
            sum += l * r;
            energyL += l * l;
            energyR += r * r;
        }
        best = std::max(best, std::abs(sum) / std::sqrt(energyL * energyR));
    }
    return best;
}
} // namespace DspTesting
