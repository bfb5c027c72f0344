// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Smoother.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "Dsp/Algos/HoldFollower.h"

#include <cstddef>
#include <cstdint>

namespace Tolvane::Compression
{
// The feed-forward gain computer with soft knee that the compressor and the ducker share;
// they differ in their detector input and in the envelope that follows the gain change.
template <typename Envelope>
class GainComputerStereo
{
public:
    enum Mode : std::int32_t
    {
        Downward = 0,
        Upward = 1
    };

    virtual ~GainComputerStereo() = default;

    virtual void detectorHook(double& /*left*/, double& /*right*/) {}
    virtual void outputHook(double& /*left*/, double& /*right*/) {}
    virtual void gainHook(double& /*gainDb*/) {}
    virtual void prepare(double sampleRate) = 0;

    void setThreshold(double thresholdDb) noexcept;
    void setKneeFraction(double fraction) noexcept;
    void setRatio(double newRatio) noexcept { ratio = newRatio; }
    void setMix(double amount) noexcept { mix = amount; }
    void setMode(std::int32_t newMode) noexcept { mode = newMode; }
    void setAttack(double ms) noexcept { envelope.setAttack(ms); }
    void setRelease(double ms) noexcept { envelope.setRelease(ms); }

    double getGainDb() const noexcept { return gainDb; }
    double getThreshold() const noexcept { return threshold; }
    double getKneeLow() const noexcept { return kneeLow; }
    double getKneeHigh() const noexcept { return kneeHigh; }

    double ratio = 1.0;
    double threshold = 0.0;
    double gainDb = 0.0;
    double kneeFraction = 0.0;
    double kneeWidth = 0.0;
    double kneeLow = 0.0;
    double kneeHigh = 0.0;
    double mix = 1.0;
    std::int32_t mode = Downward;
    Envelope envelope{};
    Smoothing::SmootherGeneric<double> ratioSmoother{1.0, 20.0};
    Smoothing::SmootherGeneric<double> thresholdSmoother{0.0, 20.0};
    Smoothing::SmootherGeneric<double> mixSmoother{1.0, 20.0};

protected:
    void prepareSmoothers(double sampleRate);
    void computeAndApply(double& left, double& right, double detectorLeft, double detectorRight) noexcept;
    // computeAndApply over count pairs keyed by themselves, stage by stage: the hooks see every
    // pair in order, but the levels of a run of pairs come before their gains. Self is the final
    // class, whose hooks are then called without a virtual call.
    template <typename Self>
    void computeAndApplyBlock(Self& self, double* left, double* right, int count) noexcept;

private:
    double followEnvelope(double amount) noexcept;
    // The static curve and the envelope for a level in dB: the gain in dB.
    double gainFor(double level) noexcept;
    // The static curve alone, then the envelope over it.
    double staticGain(double level) noexcept;
    double curveGain(double level, double smoothedThreshold, double slope) noexcept;
    // staticGain over count levels.
    template <typename Self>
    void staticGains(Self& self, const double* levels, double* gains, std::size_t count) noexcept;
    // The curve alone over count levels, the threshold and the ratio at rest.
    void settledCurveGains(const double* levels, double* gains, std::size_t count) const noexcept;
    double followGain(double gain) noexcept;
    // followGain over count gains in place.
    void followGains(double* gains, std::size_t count) noexcept;
    // followGains for a peak attack-release envelope; Flush as PeakFollowerStep::step has it.
    template <bool Flush>
    void followPeak(double* gains, std::size_t count) noexcept;
};

// Feed-forward stereo compressor.
class CompressorStereo final : public GainComputerStereo<EnvelopeFollower>
{
public:
    void prepare(double sampleRate) override;
    void setTimeConstant(double timeConstant) noexcept { envelope.setTimeConstant(timeConstant); }
    void process(double& left, double& right) noexcept;
    // process over count pairs in place.
    void processBlock(double* left, double* right, int count) noexcept;
};

// The compressor's gain computer keyed by an outside level, with a hold in its envelope.
class DuckerStereo final : public GainComputerStereo<HoldFollower>
{
public:
    void prepare(double sampleRate) override;
    void setHold(double ms) noexcept { envelope.setHold(ms); }
    void process(double& left, double& right, double sideChain) noexcept;
};

extern template class GainComputerStereo<EnvelopeFollower>;
extern template class GainComputerStereo<HoldFollower>;
} // namespace Tolvane::Compression
