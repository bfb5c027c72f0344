// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "Dsp/Algos/FastMath.h"
#include "Dsp/Algos/IntegerPower.h"
#include "Dsp/Algos/SaturatorBase.h"
#include "Dsp/Algos/Smoother.h"
#include "Dsp/Algos/StereoBiquad.h"
#include "Dsp/Algos/VolumeStereo.h"
#include "Dsp/Algos/WideLanes.h"
#include "Dsp/MixableEffectBase.h"

#include <array>
#include <vector>

// The four distortion stages of the saturation. Each pre-amplifies by its drive, shapes, makes
// up the level, removes DC and ends with its own output gain; the owner sets the drive.
namespace Tolvane::Algos
{
// A distortion stage: stereo, per sample pair, with the output gain stepped inline.
class DistortionStage : public MixableEffectBase
{
public:
    const VolumeStereo& getVolume() const noexcept { return m_volume; }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;
    virtual void prepareStage(double sampleRate) = 0;
    virtual void processPair(double& left, double& right) noexcept = 0;

    VolumeStereo m_volume;
};

// High-pass, the tanh saturator, make-up gain and a high shelf.
class Tape : public DistortionStage
{
public:
    using Saturator = SaturatorBase<48, -20, 5, 5, 300>;

    Tape();
    void setDrive(double percent);

    const Saturator& getSaturator() const noexcept { return m_saturator; }
    const StereoBiquad& getHighPass() const noexcept { return m_highPass; }
    const StereoBiquad& getHighShelf() const noexcept { return m_highShelf; }

protected:
    void prepareStage(double sampleRate) override;
    void processPair(double& left, double& right) noexcept override;

private:
    Saturator m_saturator;
    StereoBiquad m_highPass;
    StereoBiquad m_highShelf;
};

// An asymmetric soft knee into a hard-limited curve, applied as a followed gain, then the DC
// blocker and a drive-dependent tone low-pass.
class Tube : public DistortionStage
{
public:
    Tube();
    void setDrive(double percent);
    // 0..100 %: the level followers' release, 0 to 5 ms.
    void setRelease(double percent) noexcept;
    // Off, a resting block at wet 0 still takes the curve it mixes in at 0; for tests that compare.
    void setShortcutsEnabled(bool enabled) noexcept { m_shortcutsEnabled = enabled; }
    // Off, a dry resting block steps its filters two lanes at a time where the processor has wide
    // registers too; for tests that compare.
    void setWideLanes(bool wide) noexcept { m_wideLanes = wide && wideLanesAvailable(); }
    bool usesWideLanes() const noexcept { return m_wideLanes; }

    // The knee before the curve: unchanged below 0.285, slope 5/12 above 2.715. On a double or
    // on each lane of a pair, without branches.
    template <typename T>
    static T inputCurve(T z) noexcept;
    // Linear, a short rise from 1 - 1/51 and flat at 2; tanh below 0, whose exponential expOf
    // gives as expBounded does.
    template <typename Exp>
    static float curve(float v, Exp&& expOf) noexcept;
    static float curve(float v) noexcept;
    static constexpr float k_curveSlope = 51.0f / 50.0f;

    double getDriveTarget() const noexcept { return m_driveTarget; }
    double getWetTarget() const noexcept { return m_wetTarget; }
    const StereoBiquad& getTone() const noexcept { return m_tone; }
    const StereoBiquad& getDcBlocker() const noexcept { return m_dcBlocker; }
    const EnvelopeFollower& getLevelFollower(int side) const noexcept
    {
        return m_levelFollowers[static_cast<size_t>(side)];
    }

    static constexpr double k_lowestCutoff = 13000.0;
    static constexpr double k_highestCutoff = 20000.0;

protected:
    void prepareStage(double sampleRate) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;
    void processPair(double& left, double& right) noexcept override;

private:
    // After the knee u and its low-pass: the curve applied as a followed gain, and the wet mix.
    // instant: the side's follower hands its input straight back.
    double shapeSide(double x, double u, double low, int side, double wet, float makeUp, double trim,
                     bool instant) noexcept;
    // The gain the side's follower makes of the level the curve takes off v to give shaped.
    double followedGain(double v, double shaped, int side, bool instant) noexcept;
    // The steps followedGain takes of an instant follower, for a block that needs no gain.
    void keepFollowerUp(double v, double shaped, int side) noexcept;
    void keepFollowerCalm(int side) noexcept;
    // A resting block in passes over both sides in the lanes of a pair: the knee, its low-pass
    // and the shaping into the scratch, then the DC blocker and the tone.
    template <bool InstantLeft, bool InstantRight>
    void processResting(float* left, float* right, int numSamples) noexcept;
    // A resting block whose wet mix rests at 0 with instant followers, in one pass: the curve's
    // gain is mixed in at 0, so only the followers' upkeep is taken, and the knee's low-pass and
    // the DC blocker step in the lanes of one quad, the blocker a frame behind, with the tone
    // beside them, so that the three recursions overlap. The samples of processResting.
    [[gnu::always_inline]] inline void processDryRestingIn(float* left, float* right, int numSamples) noexcept;
    void processDryResting(float* left, float* right, int numSamples) noexcept;
    VELMO_WIDE_TARGET void processDryRestingWide(float* left, float* right, int numSamples) noexcept;
    bool hasInstantFollower(int side) const noexcept;
    bool canSkipCurve() const noexcept;
    bool isSettled() const noexcept;
    void updateDriveGains(double drive) noexcept;

    double m_driveTarget = 0.0;
    double m_wetTarget = 0.0;
    SmootherGeneric<double> m_driveSmoother{0.0, 20.0};
    SmootherGeneric<double> m_wetSmoother{0.0, 20.0};
    std::array<SmoothedValue, 2> m_outputTrim{};
    std::array<MonoBiquad, 2> m_lowPasses{};
    std::array<EnvelopeFollower, 2> m_levelFollowers{};
    StereoBiquad m_dcBlocker;
    StereoBiquad m_tone;
    double m_lastDrive = -1.0;
    float m_driveGain = 1.0f;
    float m_makeUp = 1.0f;
    bool m_shortcutsEnabled = true;
    bool m_wideLanes = wideLanesAvailable();
    // Both sides of a resting block: their curve inputs, then shaped, on their way to the DC
    // blocker; and the exponentials of their tangents.
    std::vector<DoublePair> m_shaped;
    std::vector<DoublePair> m_exponentials;
};

// A biased cubic clipper whose bias follows the level, then the DC blocker.
class FuzzPedal : public DistortionStage
{
public:
    FuzzPedal();
    void setDrive(double percent) noexcept;

    double getDriveTarget() const noexcept { return m_driveTarget; }
    const StereoBiquad& getDcBlocker() const noexcept { return m_dcBlocker; }
    const EnvelopeFollower& getEnvelope(int side) const noexcept { return m_envelopes[static_cast<size_t>(side)]; }

    static constexpr double k_bias = -0.65;

protected:
    void prepareStage(double sampleRate) override;
    void processPair(double& left, double& right) noexcept override;

private:
    double shapeSide(double x, int side) noexcept;

    double m_driveTarget = 0.0;
    SmootherGeneric<double> m_driveSmoother{0.0, 20.0};
    std::array<EnvelopeFollower, 2> m_ratioFollowers{};
    std::array<EnvelopeFollower, 2> m_envelopes{};
    StereoBiquad m_dcBlocker;
    double m_lastDrive = -1.0;
    float m_driveGain = 1.0f;
    double m_makeUp = 1.0;
    double m_wet = 0.0;
};

// Soft clipping, then full-wave rectification that lets transients through unrectified.
class Rectify : public DistortionStage
{
public:
    using Saturator = SaturatorBase<32, -16, 5, 5, 0>;

    Rectify();
    void setDrive(double percent);

    // The rectification of one sample with transient amount t: |s| at t = 0, s at t = 1.
    static double rectify(double s, double transient, EnvelopeFollower& signFollower) noexcept;

    const Saturator& getSaturator() const noexcept { return m_saturator; }
    const StereoBiquad& getDcBlocker() const noexcept { return m_dcBlocker; }
    const TransientDetector& getDetector(int side) const noexcept { return m_detectors[static_cast<size_t>(side)]; }

protected:
    void prepareStage(double sampleRate) override;
    void processPair(double& left, double& right) noexcept override;

private:
    std::array<TransientDetector, 2> m_detectors{};
    Saturator m_saturator;
    std::array<EnvelopeFollower, 2> m_signFollowers{};
    StereoBiquad m_dcBlocker;
};

// Inline, even where the compiler would call them: the block loops take both per sample and side.
template <typename T>
[[gnu::always_inline]] inline T Tube::inputCurve(T z) noexcept
{
    const T over = z - 0.285;
    const T knee = z - over * over * 0.5833333333333333 / 4.86;
    const T above = (z - 1.5) * 0.4166666666666667 + 1.5;
    return z < 0.285 ? z : (z > 2.715 ? above : knee);
}

template <typename Exp>
[[gnu::always_inline]] inline float Tube::curve(float v, Exp&& expOf) noexcept
{
    constexpr float slope = k_curveSlope;
    constexpr float knee = 1.0f - 1.0f / 51.0f;
    if (v > 2.0f - 1.0f / 51.0f)
        return 2.0f;
    if (v >= knee)
    {
        const float i = v - knee;
        return 1.0f + slope * (i - integerPower<51>(i) / 51.0f);
    }
    if (v >= 0.0f)
        return slope * v;
    return tanhFloat(slope * v, expOf);
}

[[gnu::always_inline]] inline float Tube::curve(float v) noexcept
{
    return curve(v, [](double y) { return FastMathDetail::expBounded(y); });
}

// ramp(b, k): 0 dB up to 70 % drive, rising linearly to k dB at 100 %.
double driveRampDb(double amount, double topDb) noexcept;
} // namespace Tolvane::Algos
