// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Analysis/KProcessor.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace AnalysisTesting
{
inline std::vector<float> sine(std::size_t length, double frequency, double sampleRate, double amplitude = 1.0)
{
    std::vector<float> samples(length);
    for (std::size_t n = 0; n < length; ++n)
        samples[n] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / sampleRate));
    return samples;
}

inline std::vector<float> constant(std::size_t length, float value)
{
    return std::vector<float>(length, value);
}

// A sawtooth of the given period: rising (or falling) ramps from -0.5 to 0.5.
inline std::vector<float> ramp(std::size_t length, std::size_t period, bool rising)
{
    std::vector<float> samples(length);
    for (std::size_t n = 0; n < length; ++n)
    {
        const float x = static_cast<float>(n % period) / static_cast<float>(period) - 0.5f;
        samples[n] = rising ? x : -x;
    }
    return samples;
}

inline std::vector<float> noise(std::size_t length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-0.5f, 0.5f);
    std::vector<float> samples(length);
    for (float& sample : samples)
        sample = distribution(generator);
    return samples;
}

inline std::vector<float> negated(std::vector<float> samples)
{
    for (float& sample : samples)
        sample = -sample;
    return samples;
}

// Feeds the engine in chunks of 32 as the front end's worker does.
inline void feed(ondrel::KProcessor& engine, std::span<const float> left, std::span<const float> right)
{
    for (std::size_t start = 0; start + 32 <= left.size(); start += 32)
        engine.process(left.subspan(start, 32), right.subspan(start, 32), 2);
}

// An engine built at the rate with the FFT size index and window given.
inline void prepareEngine(ondrel::KProcessor& engine, float sampleRate, ondrel::FtSize size = ondrel::FtSize::Points256,
                          ondrel::Window window = ondrel::Window::Blackman)
{
    engine.setParameter(ondrel::ProcessorParameters::FftSizeId, size);
    engine.setParameter(ondrel::ProcessorParameters::WindowId, window);
    engine.setParameter(ondrel::ProcessorParameters::SampleRateId, sampleRate);
    float cycle = 0.0f;
    engine.prepare(cycle);
}
} // namespace AnalysisTesting

#include <juce_audio_basics/juce_audio_basics.h>

namespace AnalysisTesting
{
// A host position that a test sets; getPosition gives nothing when there is none.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        return position;
    }

    bool hasPosition = true;
    PositionInfo position;
};
} // namespace AnalysisTesting

#include <chrono>
#include <thread>

namespace AnalysisTesting
{
// Polls until the condition holds; false if it never does within a generous bound (the worker
// runs on its own thread, so tests wait for what it does rather than for a time).
template <typename Condition>
bool eventually(Condition&& condition)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

inline juce::AudioBuffer<float> block(int channels, int samples, float value = 0.25f)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), channel == 0 ? value : -value, samples);
    return buffer;
}
} // namespace AnalysisTesting

#include "Analysis/MiniProcessor.h"

#include <future>

namespace AnalysisTesting
{
// Holds the worker's side of the front end's position hand-off on a thread of its own, as the
// worker does while it reads the position, until destroyed.
class PositionHolder
{
public:
    explicit PositionHolder(ondrel::MiniProcessor& front)
        : m_thread(
              [this, &front]
              {
                  const auto lock = front.lockPosition();
                  m_held.set_value();
                  m_release.get_future().wait();
              })
    {
        m_held.get_future().wait();
    }

    ~PositionHolder()
    {
        m_release.set_value();
        m_thread.join();
    }

    PositionHolder(const PositionHolder&) = delete;
    PositionHolder& operator=(const PositionHolder&) = delete;

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
    std::thread m_thread;
};
} // namespace AnalysisTesting
