// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Analysis/AnalysisMath.h"
#include "Analysis/Model.h"
#include "Analysis/SampleRing.h"
#include "Core/FreshPages.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace ondrel
{
// One-pole attack/release follower; a time of 0 follows at once.
class Ballistics
{
public:
    // The initialiser list of every owner must supply all three arguments, since there is no
    // default constructor.
    Ballistics(float sampleRate, float attackMs, float releaseMs);

    void setAttack(float ms);
    void setRelease(float ms);
    float process(float input) noexcept;

    float getState() const noexcept { return m_state; }

private:
    float coefficientFor(float ms) const noexcept;

    float m_attackCoefficient = 1.0f;
    float m_releaseCoefficient = 1.0f;
    float m_state = 0.0f;
    float m_sampleRate;
    float m_attackMs;
    float m_releaseMs;
};

// Runs a peak follower and an RMS follower side by side over one history, and writes the result
// into a Metering the caller owns.
class LevelAnalyser
{
public:
    // The engine passes one cycle in samples, truncated to a whole number and at least 1.
    LevelAnalyser(std::size_t historyLength, float sampleRate);

    void setPeakAttack(float ms);
    void setPeakRelease(float ms);
    void setRmsAttack(float ms);
    void setRmsRelease(float ms);

    // The engine calls this once per prepared chunk, with lookBack 0.
    void process(Metering& model, std::span<const float> samples, float lookBack);

private:
    Ballistics m_peak;
    Ballistics m_rms;
    // On fresh pages, taken as the levels reach them.
    Velmo::Core::FreshPages<MeteringValue> m_history;
    std::size_t m_writePosition = 0;
};

class PhaseAnalyser
{
public:
    explicit PhaseAnalyser(float sampleRate);

    // Both spans must have the same length; KProcessor::process drops a chunk whose sides differ
    // before it gets here.
    void process(PhaseCorrelation& model, std::span<const float> left, std::span<const float> right);

private:
    Ballistics m_follower;
    // The braces start all 32 values from their defaults.
    std::array<PhaseCorrelationValue, 32> m_values{};
};

// The settings of the spectrum's level, gate and hold; the engine passes all 0.
struct SpectrumSettings
{
    float decay = 0.0f;
    float gateThresholdDb = 0.0f;
    float gateAttack = 0.0f;
    float gateRelease = 0.0f;
    float holdTime = 0.0f;
    float columnAttack = 0.0f;
    float columnRelease = 0.0f;
};

class FftAnalyser
{
public:
    // Allocates everything it needs, the transform and the window included.
    FftAnalyser(float cycleSamples, float sampleRate, int sizeIndex, Window window, float overlap);

    // Spans are [left, right, mix]; returns the input samples moved past.
    int process(Spectrogram& spectrogram, Spectrum& spectrum, std::span<const std::span<const float>, 3> spans,
                const SpectrumSettings& settings);
    // KProcessor::resetModels calls this and WaveformAnalyser::reset under one lock, so no chunk
    // can run between the two.
    void reset();

    int getSize() const noexcept { return m_size; }
    int getHop() const noexcept { return m_hop; }

private:
    void updateSpectrum(Spectrum& spectrum, const SpectrumSettings& settings);

    float m_cycleSamples;
    float m_sampleRate;
    int m_sizeIndex;
    Window m_window;
    float m_overlap;
    // Members are initialised in declaration order, so m_size and m_hop must stay above any buffer
    // whose initialiser reads them.
    int m_size;
    int m_hop;
    SampleRing m_input;
    std::vector<float> m_frame;
    std::vector<float> m_magnitudes;
    std::vector<float> m_previousColumn;
    std::vector<SpectrumValue> m_spectrum;
    std::vector<float> m_holdTimers;
    // JUCE takes the order, not the size: 512 points means order 9.
    juce::dsp::FFT m_fft;
    std::unique_ptr<juce::dsp::WindowingFunction<float>> m_windowing;
    float m_magnitudeScale;
};

// Built with the same sample rate, size index and overlap as FftAnalyser, so that both move
// through the input in the same steps.
class WaveformAnalyser
{
public:
    WaveformAnalyser(float sampleRate, int sizeIndex, float overlap);

    // Pass as consumed the count FftAnalyser::process returned for this same chunk, which means
    // the FFT has to run first.
    void process(Waveform& model, std::span<const float> samples, int consumed);
    void reset();

private:
    float m_sampleRate;
    int m_sizeIndex;
    float m_overlap;
    float m_smoothedColour = 0.0f;
    int m_leftOver = 0;
    std::vector<WaveformBin> m_bins;
    SampleRing m_input;
    std::vector<float> m_scratch;
    float m_release;
};
} // namespace ondrel
