// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Smoother.h"
#include "Dsp/Algos/StereoBiquad.h"
#include "Dsp/MixableEffectBase.h"

#include <cmath>

// Short dips to -48 dB: a dip glides down, and only once the gain is back at exactly 1 can the
// next one start.
class DropoutFilter : public MixableEffectBase
{
public:
    DropoutFilter();

    // Starts a dip unless one is under way.
    void trigger() noexcept;
    // The gain of the next sample.
    double nextGain() noexcept;

    bool isDropping() const noexcept { return m_dropping; }
    // No dip is under way and the gain rests at exactly 1, so nextGain returns 1 and changes
    // nothing until the next trigger.
    bool isResting() const noexcept { return !m_dropping && m_gainSmoother.isSettledAt(1.0); }
    double getGain() const noexcept { return m_gainSmoother.getCurrent(); }

    static constexpr double k_glideMs = 1.5;
    static inline const double k_dropGain = static_cast<double>(static_cast<float>(std::pow(10.0, -2.4)));

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    bool m_dropping = false;
    double m_target = 1.0;
    Tolvane::Smoothing::SmootherGeneric<double> m_gainSmoother{0.0, k_glideMs};
};

// A worn speaker: random crackle, occasional dropouts and a band that narrows with age.
class AgeFilter : public MixableEffectBase
{
public:
    AgeFilter();

    // Fraction 0..1; below 0.6 there is neither crackle nor dropout, only the band limits. The
    // owner sets the mix.
    void setAge(double fraction);
    // Tests only: a seed of their own instead of the instrument's, from now and at every prepare.
    void setRandomSeed(juce::int64 seed);

    void processSample(double& left, double& right) noexcept;

    double getAmount() const noexcept { return m_amount; }
    double getCrackleThreshold() const noexcept { return m_crackleThreshold; }
    double getDropoutThreshold() const noexcept { return m_dropoutThreshold; }
    const DropoutFilter& getDropout() const noexcept { return m_dropout; }
    const StereoBiquad& getHighPass() const noexcept { return m_highPass; }
    const StereoBiquad& getLowPass() const noexcept { return m_lowPass; }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    double m_amount = 0.0;
    double m_crackleThreshold = 1.0;
    double m_dropoutThreshold = 1.0;
    DropoutFilter m_dropout;
    StereoBiquad m_highPass;
    StereoBiquad m_lowPass;
    juce::Random m_random;
    // The same in every instance unless a test sets one: an offline render repeats to the byte.
    juce::int64 m_seed = 0x5eed;
};
