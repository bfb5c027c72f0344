// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace Velmo::Plugin
{
// The output level's follower: the framework's ballistics filter in its peak mode on one channel,
// inline, so that a block follows its samples without a call per sample. It gives that filter's
// results bit for bit.
class PeakLevelFollower
{
public:
    void prepare(double sampleRate, float attackMs, float releaseMs) noexcept
    {
        const double factor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        const auto coefficient = [factor](float ms)
        { return ms < 1.0e-3f ? 0.0f : static_cast<float>(std::exp(factor / static_cast<double>(ms))); };
        m_attack = coefficient(attackMs);
        m_release = coefficient(releaseMs);
        m_last = 0.0f;
    }

    float processSample(float x) noexcept
    {
        const float input = std::abs(x);
        const float coefficient = input > m_last ? m_attack : m_release;
        m_last = input + coefficient * (m_last - input);
        return m_last;
    }

    void snapToZero() noexcept { JUCE_SNAP_TO_ZERO(m_last); }

private:
    float m_attack = 0.0f;
    float m_release = 0.0f;
    float m_last = 0.0f;
};
} // namespace Velmo::Plugin
