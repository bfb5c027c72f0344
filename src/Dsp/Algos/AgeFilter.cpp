// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/AgeFilter.h"

#include "Dsp/Algos/StereoBlock.h"

#include <cmath>
#include <cstdint>

namespace
{
// The seed juce::Random holds after count more draws from seed: its linear congruential step
// taken count times at once.
juce::int64 ageSeedAfterDraws(juce::int64 seed, std::uint64_t count) noexcept
{
    constexpr std::uint64_t mask = 0xffffffffffffULL;
    std::uint64_t multiplier = 0x5deece66dULL;
    std::uint64_t increment = 11;
    std::uint64_t totalMultiplier = 1;
    std::uint64_t totalIncrement = 0;
    // Walks the binary digits of count: multiplier and increment hold the step taken 1, 2, 4 and
    // so on times, and the totals gather those whose digit is set. For count 5 (binary 101) the
    // single and the fourfold step are combined; for 0 the seed only gets masked.
    for (; count > 0; count >>= 1)
    {
        if ((count & 1) != 0)
        {
            totalMultiplier *= multiplier;
            totalIncrement = totalIncrement * multiplier + increment;
        }
        // Taking x to m * x + c twice gives m * m * x + c * (m + 1), so the increment must be
        // updated before the multiplier is squared.
        increment *= multiplier + 1;
        multiplier *= multiplier;
    }
    // Unsigned products wrap at 64 bits, which leaves the low 48 right, so one mask at the end is
    // enough.
    return static_cast<juce::int64>((totalMultiplier * static_cast<std::uint64_t>(seed) + totalIncrement) & mask);
}
} // namespace

DropoutFilter::DropoutFilter() = default;

void DropoutFilter::trigger() noexcept
{
    if (m_dropping)
        return;
    m_dropping = true;
    m_target = k_dropGain;
}

double DropoutFilter::nextGain() noexcept
{
    const double gain = m_gainSmoother.getNext(m_target);
    // The way back up starts when the smoother lands exactly on the drop gain; the sample that
    // lands there still gets that gain.
    if (m_target < 1.0 && gain == m_target)
        m_target = 1.0;
    if (gain == 1.0)
        m_dropping = false;
    return gain;
}

void DropoutFilter::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    m_gainSmoother.setSampleRate(spec.sampleRate);
}

void DropoutFilter::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoPair(buffer,
                      [this](double& left, double& right)
                      {
                          const double gain = nextGain();
                          left *= gain;
                          right *= gain;
                      });
}

AgeFilter::AgeFilter()
{
    m_highPass.type = BiquadType::HighPass;
    m_lowPass.type = BiquadType::LowPass;
    m_highPass.update();
    m_lowPass.update();
}

void AgeFilter::setAge(double fraction)
{
    m_amount = fraction;
    // 0 at age 0.6 and 1 at age 1, where the crackle threshold is about 0.316 and the dropout
    // threshold about 0.00004, roughly two hits a second at 48 kHz. Below 0.6 it is negative,
    // which puts both thresholds out of a draw's reach.
    const double overThreshold = (fraction - 0.6) / 0.4;
    m_crackleThreshold = (std::pow(10.0, -0.5) - 1.0) * overThreshold + 1.0;
    m_dropoutThreshold = std::pow(10.0, -4.4) * overThreshold;
    m_lowPass.frequency = 20000.0 - 17000.0 * fraction;
    m_highPass.frequency = 280.0 * fraction + 20.0;
    m_lowPass.update();
    m_highPass.update();
}

void AgeFilter::setRandomSeed(juce::int64 seed)
{
    m_seed = seed;
    m_random.setSeed(seed);
}

void AgeFilter::processSample(double& left, double& right) noexcept
{
    // Both draws are taken whether used or not, since the skip in processEffect counts two per
    // sample.
    const double d = m_random.nextDouble();
    const double g = m_random.nextDouble();
    if (g > m_crackleThreshold)
        right *= g;
    if (d > m_crackleThreshold)
        left *= d;
    if (d < m_dropoutThreshold)
        m_dropout.trigger();

    const double gain = m_dropout.nextGain();
    left *= gain;
    right *= gain;
    m_lowPass.processStereo(left, right);
    m_highPass.processStereo(left, right);
}

void AgeFilter::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    m_highPass.prepare(spec.sampleRate);
    m_lowPass.prepare(spec.sampleRate);
    m_random.setSeed(m_seed);
    m_dropout.prepare(spec.sampleRate, static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
}

void AgeFilter::processEffect(juce::AudioBuffer<float>& buffer)
{
    // No draw can crackle (each is below 1) or start a dip (each is at least 0), and no dip is
    // under way: only the band limits act, and the draws are skipped over in one step.
    if (m_crackleThreshold >= 1.0 && m_dropoutThreshold <= 0.0 && m_dropout.isResting())
    {
        // 512 frames move the seed 1024 steps, so crackle that sets in later hears the same draws
        // as if processSample had run throughout.
        m_random.setSeed(ageSeedAfterDraws(m_random.getSeed(), 2 * static_cast<std::uint64_t>(buffer.getNumSamples())));
        filterStereoPairs<2>(buffer, {&m_lowPass, &m_highPass});
        return;
    }
    forEachStereoPair(buffer, [this](double& left, double& right) { processSample(left, right); });
}
