// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Smoother.h"
#include "Dsp/Algos/HoldFollower.h"

#include <limits>

namespace Tolvane::Gate
{
// Stereo gate with hysteresis, range, hold and an inverted mode.
class GateStereo final
{
public:
    virtual ~GateStereo() = default;

    virtual void detectorHook(double& /*left*/, double& /*right*/) {}
    virtual void outputHook(double& /*left*/, double& /*right*/) {}

    // The rate for the envelope and both smoothers; clears the hold.
    void prepare(double sampleRate);
    void process(double& left, double& right) noexcept;
    // process over count pairs in place, stage by stage: the hooks see every pair in order but
    // the detector steps of a run of pairs come before their outputs.
    void processBlock(double* left, double* right, int count) noexcept;

    void setThreshold(double thresholdDb) noexcept { threshold = thresholdDb; }
    void setMix(double amount) noexcept { mix = amount; }
    void setRange(double newRangeDb) noexcept { rangeDb = newRangeDb; }
    void setHysteresis(double newHysteresisDb) noexcept { hysteresisDb = newHysteresisDb; }
    void setInvert(bool shouldInvert) noexcept { invert = shouldInvert; }
    void setAttack(double ms) noexcept { envelope.setAttack(ms); }
    void setRelease(double ms) noexcept { envelope.setRelease(ms); }
    void setHold(double ms) noexcept { envelope.setHold(ms); }

    double getGainDb() const noexcept { return gainDb; }
    bool isOpen() const noexcept { return open; }

    double threshold = 0.0;
    double gainDb = 0.0;
    double mix = 1.0;
    double rangeDb = -96.0;
    double hysteresisDb = 0.0;
    bool invert = false;
    bool open = false;
    HoldFollower envelope{};
    Smoothing::SmootherGeneric<double> thresholdSmoother{0.0, 20.0};
    Smoothing::SmootherGeneric<double> mixSmoother{0.0, 20.0};

private:
    // The detector, the hysteresis and the envelope for one pair: the gain in dB.
    double detect(double left, double right, double smoothedThreshold) noexcept;

    double m_openThresholdDb = std::numeric_limits<double>::quiet_NaN();
    double m_hysteresisDb = 0.0;
    double m_openLevel = 0.0;
    double m_closeLevel = 0.0;
};
} // namespace Tolvane::Gate
