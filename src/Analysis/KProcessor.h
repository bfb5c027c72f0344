// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Analysis/AnalysisMath.h"
#include "Analysis/Model.h"
#include "Analysis/ProcessorParameters.h"

#include <functional>
#include <memory>
#include <span>

namespace ondrel
{
// The analysis engine: builds analysers and result models from its parameters and feeds every
// stereo chunk through them. All its work is serialised behind one lock.
class KProcessor
{
public:
    // The parameter slots of the three analyser and model sets: left, right and the mix.
    static constexpr int k_mixSlot = 2;
    // Builds beyond these are refused, so that no parameter can ask for gigabytes.
    static constexpr float k_maxCycleSamples = 16777216.0f;
    static constexpr float k_maxSampleRate = 1536000.0f;

    KProcessor();
    ~KProcessor();

    KProcessor(const KProcessor&) = delete;
    KProcessor& operator=(const KProcessor&) = delete;

    // Stores a value the parameter accepts and differs from the stored one; only parameters the
    // build reads make the engine unprepared. False when nothing changed.
    bool setParameter(int id, const ProcessorParameters::Value& value);
    template <typename T>
    T getParameter(int id) const
    {
        return getParameters().get<T>(id);
    }
    ProcessorParameters getParameters() const;

    // The cycle length in seconds.
    float getCycleLength() const;

    // Builds when needed. False when the build was refused (a size of 0 or beyond the limits),
    // failed to allocate, or was abandoned because shouldStop said so; the engine then stays
    // unprepared and the caller may try again.
    bool prepare(float& cycleSamples, const std::function<bool()>& shouldStop = {});

    void process(std::span<const float> left, std::span<const float> right, int channels);

    void setPosition(float position);
    bool setPlaying(bool playing);
    void resetModels();
    bool hasData() const noexcept;
    bool isPrepared() const noexcept;
    // How many builds have succeeded.
    int getBuildCount() const noexcept;

    // The models of the latest build (null before it); a reader may keep one past the next build.
    std::shared_ptr<Metering> getMetering(int slot = k_mixSlot) const;
    std::shared_ptr<PhaseCorrelation> getPhaseCorrelation() const;
    std::shared_ptr<Spectrum> getSpectrum() const;
    std::shared_ptr<Spectrogram> getSpectrogram() const;
    std::shared_ptr<Waveform> getWaveform(int slot = k_mixSlot) const;
    // The FFT's size and hop of the latest build (0 before it).
    int getFftSize() const;
    int getHopSize() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
} // namespace ondrel
