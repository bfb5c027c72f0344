// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/EnvelopeFollower.h"
#include "Dsp/Algos/IntegerPower.h"
#include "Dsp/Algos/Smoother.h"

#include <Core/Constants.h>

#include <cmath>
#include <cstdint>

namespace Tolvane::Algos
{
// The time constant of the followers that smooth a curve's level reduction.
inline constexpr double k_reductionTimeConstant = -1.00239343;

// A saturator that applies its curve as a gain: it measures how far the curve would lower the
// level of the pair, follows that reduction and applies it to the unshaped signal. With an
// instant follower this is the curve itself. maxPreGainDb is the pre-gain at full drive and
// fullDriveGainDb the make-up gain there; the other arguments are unused.
template <int maxPreGainDb, int fullDriveGainDb, int, int, int>
class SaturatorBase
{
public:
    enum CurveMode : std::int32_t
    {
        Tanh = 0,
        SoftClip = 1
    };

    SaturatorBase()
    {
        follower.timeConstant = k_reductionTimeConstant;
        follower.value = 1.0;
        follower.setRelease(10.0);
    }

    virtual ~SaturatorBase() = default;
    SaturatorBase(const SaturatorBase&) = default;
    SaturatorBase& operator=(const SaturatorBase&) = default;

    virtual double curve(double x) const noexcept
    {
        switch (curveMode)
        {
            case Tanh:
                return std::tanh(x);
            case SoftClip:
                if (x >= 1.0)
                    return 1.0;
                if (x <= -1.0)
                    return -1.0;
                return (x - integerPower<51>(x) / 51.0) * 1.02;
            default:
                return x;
        }
    }

    void prepare(double sampleRate)
    {
        follower.prepare(sampleRate);
        driveSmoother.setSampleRate(sampleRate);
        mixSmoother.setSampleRate(sampleRate);
    }

    // 0..100 %: 0.3 to 5 ms.
    void setRelease(double percent) noexcept { follower.setRelease(percent / 100.0 * 4.7 + 0.3); }

    void process(double& left, double& right) noexcept
    {
        const double drive = driveSmoother.getNext(drivePercent / 100.0);
        const double wet = mixSmoother.getNext(mix);
        if (drive != m_lastDrive)
        {
            m_lastDrive = drive;
            m_preGain = std::pow(10.0, drive * maxPreGainDb / 20.0);
            m_postGain = std::pow(10.0, drive * fullDriveGainDb / 20.0);
        }
        const double level = (std::abs(left) + std::abs(right)) / 2.0 * m_preGain;
        const double shaped = curve(level);
        double reduction = Constants::amplitudeToDecibels(level) - Constants::amplitudeToDecibels(shaped);
        follower.process(reduction);
        const double gain = std::pow(10.0, -reduction / 20.0) * m_preGain * m_postGain * wet;
        left = gain * left + (1.0 - wet) * left;
        right = gain * right + (1.0 - wet) * right;
    }

    double drivePercent = 0.0;
    double mix = 0.0;
    std::int32_t curveMode = Tanh;
    EnvelopeFollower follower;
    SmootherGeneric<double> driveSmoother{0.0, 20.0};
    SmootherGeneric<double> mixSmoother{0.0, 20.0};

private:
    // The gains of the last drive value; the drive changes only while it glides.
    double m_lastDrive = 0.0;
    double m_preGain = 1.0;
    double m_postGain = 1.0;
};
} // namespace Tolvane::Algos
