// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Random.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace Velmo::Content
{
using Buffer = juce::AudioBuffer<float>;
using Mono = std::vector<float>;

constexpr double k_twoPi = 2.0 * std::numbers::pi;

inline float decibelsToGain(double decibels)
{
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

// One second-order section over the framework's filter, with the cut-off kept below Nyquist.
class Biquad
{
public:
    static Biquad lowPass(double rate, double frequency, double q = 0.7071);
    static Biquad highPass(double rate, double frequency, double q = 0.7071);
    static Biquad bandPass(double rate, double frequency, double q);
    static Biquad peak(double rate, double frequency, double q, double gainDb);
    static Biquad lowShelf(double rate, double frequency, double gainDb, double q = 0.7071);
    static Biquad highShelf(double rate, double frequency, double gainDb, double q = 0.7071);

    float process(float x) { return m_filter.processSingleSampleRaw(x); }
    void process(float* samples, int count) { m_filter.processSamples(samples, count); }
    void process(Mono& samples) { process(samples.data(), static_cast<int>(samples.size())); }
    void reset() { m_filter.reset(); }

private:
    explicit Biquad(const juce::IIRCoefficients& coefficients);
    juce::IIRFilter m_filter;
};

// The polyBLEP correction of a unit step at phase 0, for an oscillator advancing by increment.
inline double polyBlep(double phase, double increment)
{
    if (phase < increment)
    {
        const double t = phase / increment;
        return t + t - t * t - 1.0;
    }
    if (phase > 1.0 - increment)
    {
        const double t = (phase - 1.0) / increment;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// A band-limited sawtooth whose frequency may change every sample.
class Sawtooth
{
public:
    explicit Sawtooth(double phase) : m_phase(phase) {}
    // increment: frequency / rate
    double next(double increment)
    {
        m_phase += increment;
        if (m_phase >= 1.0)
            m_phase -= 1.0;
        return 2.0 * m_phase - 1.0 - polyBlep(m_phase, increment);
    }

private:
    double m_phase;
};

// A chain of sections run in order.
class FilterChain
{
public:
    FilterChain& add(Biquad section)
    {
        m_sections.push_back(std::move(section));
        return *this;
    }
    float process(float x)
    {
        for (auto& section : m_sections)
            x = section.process(x);
        return x;
    }
    void process(Mono& samples)
    {
        for (auto& section : m_sections)
            section.process(samples);
    }

private:
    std::vector<Biquad> m_sections;
};

// First-order low-pass, for control signals and gentle tilts.
class OnePole
{
public:
    OnePole(double rate, double frequency) { setFrequency(rate, frequency); }
    void setFrequency(double rate, double frequency)
    {
        m_coefficient = static_cast<float>(1.0 - std::exp(-k_twoPi * frequency / rate));
    }
    float process(float x)
    {
        m_state += m_coefficient * (x - m_state);
        return m_state;
    }
    void setState(float state) { m_state = state; }

private:
    float m_coefficient = 1.0f;
    float m_state = 0.0f;
};

// -3 dB per octave from white (Kellet's refined filter).
class PinkNoise
{
public:
    float process(float white)
    {
        m_b[0] = 0.99886f * m_b[0] + white * 0.0555179f;
        m_b[1] = 0.99332f * m_b[1] + white * 0.0750759f;
        m_b[2] = 0.96900f * m_b[2] + white * 0.1538520f;
        m_b[3] = 0.86650f * m_b[3] + white * 0.3104856f;
        m_b[4] = 0.55000f * m_b[4] + white * 0.5329522f;
        m_b[5] = -0.7616f * m_b[5] - white * 0.0168980f;
        const float pink = m_b[0] + m_b[1] + m_b[2] + m_b[3] + m_b[4] + m_b[5] + m_b[6] + white * 0.5362f;
        m_b[6] = white * 0.115926f;
        return pink * 0.11f;
    }

private:
    float m_b[7] = {};
};

// -6 dB per octave: leaky integration of white noise.
class BrownNoise
{
public:
    float process(float white)
    {
        m_state = 0.996f * m_state + 0.06f * white;
        return m_state;
    }

private:
    float m_state = 0.0f;
};

// A smoothly wandering control value in [-1, 1]: noise through two one-pole low-passes.
class Drift
{
public:
    Drift(double rate, double frequency, Random& random)
        : m_first(rate, frequency),
          m_second(rate, frequency),
          m_random(random),
          m_scale(static_cast<float>(std::sqrt(rate / frequency) * 0.9))
    {
    }
    float next()
    {
        const float value = m_second.process(m_first.process(m_random.gaussianFloat())) * m_scale;
        return juce::jlimit(-1.0f, 1.0f, value);
    }

private:
    OnePole m_first;
    OnePole m_second;
    Random& m_random;
    float m_scale;
};

Buffer makeBuffer(int channels, int frames);

// Equal-power crossfade of the tail (the frames past loopFrames) into the head, so that the
// last frame of the loop runs straight on into its first.
Buffer makeSeamlessLoop(const Buffer& source, int loopFrames);

float rootMeanSquare(const Buffer& buffer);
float peakLevel(const Buffer& buffer);

// Scales towards the target RMS level without letting the peak pass the ceiling.
void normalise(Buffer& buffer, double targetRmsDb, double peakCeilingDb);
void normalisePeak(Buffer& buffer, double peakDb);

// Adds a mono signal at a frame offset with equal-power panning (-1 left, +1 right);
// whatever falls past the end wraps to the start when wrap is set.
void addPanned(Buffer& buffer, const Mono& signal, int offset, float gain, float pan, bool wrap = false);

void fadeIn(Buffer& buffer, int frames);
void fadeOut(Buffer& buffer, int frames);
void fadeOut(Mono& signal, int frames);

// Removes DC and sub-audio drift.
void highPass(Buffer& buffer, double rate, double frequency);

// Soft saturation that keeps small signals linear.
inline float softClip(float x)
{
    return std::tanh(x);
}
} // namespace Velmo::Content

#include <juce_dsp/juce_dsp.h>

namespace Velmo::Content
{
// A state-variable filter whose cut-off may move every sample.
class SweepFilter
{
public:
    using Type = juce::dsp::StateVariableTPTFilterType;

    SweepFilter(double rate, Type type, float resonance = 0.7071f) : m_nyquistGuard(static_cast<float>(rate * 0.45))
    {
        m_filter.prepare({rate, 512, 1});
        m_filter.setType(type);
        m_filter.setResonance(resonance);
    }

    float process(float x, float cutoff)
    {
        const float clamped = juce::jlimit(10.0f, m_nyquistGuard, cutoff);
        if (clamped != m_lastCutoff)
        {
            m_filter.setCutoffFrequency(clamped);
            m_lastCutoff = clamped;
        }
        return m_filter.processSample(0, x);
    }

private:
    juce::dsp::StateVariableTPTFilter<float> m_filter;
    float m_nyquistGuard;
    float m_lastCutoff = -1.0f;
};

// One struck mode: a decaying sine.
struct Mode
{
    double frequency;
    double amplitude;
    double decaySeconds;
};

// The sum of the modes, each starting at zero phase so the strike has a clean onset.
Mono renderModes(double rate, const std::vector<Mode>& modes, double lengthSeconds);

// A burst of white noise with an exponential decay after an optional linear attack.
Mono noiseBurst(double rate, Random& random, double lengthSeconds, double decaySeconds, double attackSeconds = 0.0);

// The same burst through a high-pass and a low-pass: a contact (stick, hand, bead) in its band.
Mono bandBurst(double rate, Random& random, double lengthSeconds, double decaySeconds, double lowHz, double highHz,
               double attackSeconds = 0.0);
} // namespace Velmo::Content
