// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/MixableEffectBase.h"

#include <Core/Assert.h>

#include <algorithm>
#include <cmath>

// Wraps an effect with an on/off switch and a dry/wet mix, both expressed as one wet level in
// decibels that ramps to its target. The setters only move that target; the ramp advances in
// computeGains while blocks are processed. process cuts its input into chunks no longer than the
// prepared size, and each chunk either skips the effect, runs it fully wet, or blends it with a
// saved dry copy. prepare has to run before process, as it creates the levels and buffers.
void MixableEffectBase::setMix(double percent)
{
    m_mix = percent;
    retargetWetLevel();
}

void MixableEffectBase::setEnabled(bool on)
{
    // Only a real change moves the flag: switching on arms it, switching off clears it, and
    // repeating the same state leaves it alone.
    if (on != m_enabled)
        m_resetPending = on;
    m_enabled = on;
    retargetWetLevel();
}

void MixableEffectBase::switchOffAtOnce() noexcept
{
    m_enabled = false;
    m_resetPending = false;
    // The target has to move first, because settling jumps to whatever the target is.
    retargetWetLevel();
    settleWetLevel();
}

void MixableEffectBase::prepare(double sampleRate, int numChannels, int maxBlockSize)
{
    CORE_ASSERT(numChannels >= 0 && maxBlockSize > 0);
    m_wetLevel.resize(static_cast<size_t>(numChannels));
    // A switch or mix set before the first prepare had no levels to move yet; they start there.
    retargetWetLevel();
    // Resetting a ramp also puts the level on its target, so playback starts without a fade. At
    // 44100 Hz a ramp of 0.01 s takes 441 steps.
    const int steps = static_cast<int>(std::floor(sampleRate * m_rampSeconds));
    for (auto& level : m_wetLevel)
        level.reset(steps);
    m_sampleRate = sampleRate;
    m_numChannels = numChannels;
    m_maxBlockSize = maxBlockSize;
    m_dryBuffer.setSize(numChannels, maxBlockSize, false, true, false);
    m_dryGains.assign(static_cast<size_t>(maxBlockSize), 0.0f);
    m_wetGains.assign(static_cast<size_t>(maxBlockSize), 0.0f);

    // Comes last, so the effect's own preparation finds the fields and buffers above already set.
    prepareEffect(juce::dsp::ProcessSpec{sampleRate, static_cast<juce::uint32>(maxBlockSize),
                                         static_cast<juce::uint32>(numChannels)});
}

void MixableEffectBase::setRampTime(double seconds)
{
    m_rampSeconds = seconds;
    // The reset ends a ramp in progress by jumping to its target. Before prepare there are no
    // levels, and the stored time is used there.
    const int steps = static_cast<int>(std::floor(m_sampleRate * seconds));
    for (auto& level : m_wetLevel)
        level.reset(steps);
}

bool MixableEffectBase::isSilent() const noexcept
{
    // A level still on its way down to the floor keeps the effect running. Both sides lose their
    // fraction before the comparison.
    return !isActive() && static_cast<int>(getWetLevelDb()) == static_cast<int>(k_silenceDb);
}

float MixableEffectBase::getWetLevelDb() const noexcept
{
    // The first level speaks for all channels, since computeGains copies it to the others.
    return m_wetLevel.empty() ? 0.0f : m_wetLevel.front().getCurrentValue();
}

bool MixableEffectBase::isWetLevelSettled() const noexcept
{
    return m_wetLevel.empty() || !m_wetLevel.front().isSmoothing();
}

void MixableEffectBase::settleWetLevel() noexcept
{
    for (auto& level : m_wetLevel)
        level.setCurrentAndTargetValue(level.getTargetValue());
}

void MixableEffectBase::retargetWetLevel()
{
    // A mix of 50 gives 0.5, about -6.02 dB. Off or a mix of 0 goes straight to the floor, which
    // keeps zero away from the logarithm.
    const double level = (m_enabled ? 1.0 : 0.0) * m_mix / 100.0;
    const float targetDb =
        level > 0.0 ? std::max(static_cast<float>(20.0 * std::log10(level)), k_silenceDb) : k_silenceDb;
    // An unchanged target is skipped, so a running ramp keeps its remaining steps.
    for (auto& wet : m_wetLevel)
        if (wet.getTargetValue() != targetDb)
            wet.setTargetValue(targetDb);
}

void MixableEffectBase::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    CORE_ASSERT(m_maxBlockSize > 0);
    CORE_ASSERT(numChannels <= m_numChannels);
    if (numChannels <= 0 || numSamples <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;
    std::array<float*, 16> offsetChannels{};
    CORE_ASSERT(numChannels <= static_cast<int>(offsetChannels.size()));
    // With a prepared size of 512, 1000 samples run as chunks of 512 and 488.
    for (int start = 0; start < numSamples; start += m_maxBlockSize)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            offsetChannels[static_cast<size_t>(channel)] = channels[channel] + start;
        processChunk(offsetChannels.data(), numChannels, std::min(m_maxBlockSize, numSamples - start));
    }
}

void MixableEffectBase::processChunk(float* const* channels, int numChannels, int numSamples)
{
    // Refers to the caller's memory without copying, so the stages write their result straight
    // into it.
    juce::AudioBuffer<float> buffer(channels, numChannels, numSamples);
    preProcess(buffer);

    if (isSilent())
    {
        if (m_onBypassed && m_resetPending)
        {
            // Runs once per arming; without a callback the flag stays set.
            m_onBypassed();
            m_resetPending = false;
        }
        // Here the dry hook works on the caller's buffer itself, and postProcess is not reached.
        processDry(buffer);
        return;
    }

    const auto& first = m_wetLevel.front();
    const bool fullyWet =
        (m_enabled ? 1.0 : 0.0) * m_mix == 100.0 && first.getCurrentValue() == 0.0f && !first.isSmoothing();

    // Fully wet, no ramp runs and no sample is mixed: the gains would go unread.
    if (fullyWet)
    {
        processEffect(buffer);
        postProcess(buffer);
        return;
    }

    // Its content is overwritten below; keeping it would make the framework reallocate on growth.
    m_dryBuffer.setSize(numChannels, numSamples, false, false, true);
    const bool steady = computeGains(numSamples);

    // The copy has to precede processEffect, which overwrites the input in place.
    for (int channel = 0; channel < numChannels; ++channel)
        m_dryBuffer.copyFrom(channel, 0, buffer, channel, 0, numSamples);
    processEffect(buffer);
    processDry(m_dryBuffer);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* wet = buffer.getWritePointer(channel);
        float* dry = m_dryBuffer.getWritePointer(channel);
        if (steady)
        {
            // One pass with the products and the sum of the three below.
            const float wetGain = m_wetGains.front();
            const float dryGain = m_dryGains.front();
            for (int i = 0; i < numSamples; ++i)
                wet[i] = wet[i] * wetGain + dry[i] * dryGain;
            continue;
        }
        juce::FloatVectorOperations::multiply(wet, m_wetGains.data(), numSamples);
        juce::FloatVectorOperations::multiply(dry, m_dryGains.data(), numSamples);
        juce::FloatVectorOperations::add(wet, dry, numSamples);
    }
    postProcess(buffer);
}

bool MixableEffectBase::computeGains(int numSamples) noexcept
{
    auto& first = m_wetLevel.front();
    bool steady = false;
    for (int i = 0; i < numSamples; ++i)
    {
        const float db = first.getNextValue();
        // The floor maps to exactly 0, leaving only the dry signal. The ramp is linear in decibels
        // but the gains add up to 1: -6.02 dB gives about 0.5 for each.
        const float wet = db > k_silenceDb ? std::pow(10.0f, 0.05f * db) : 0.0f;
        m_wetGains[static_cast<size_t>(i)] = wet;
        m_dryGains[static_cast<size_t>(i)] = 1.0f - wet;
        if (!first.isSmoothing())
        {
            // A level at rest from the first sample on leaves the rest unwritten: it stays unread.
            steady = i == 0;
            if (!steady)
            {
                // If the ramp ends at sample 99 of 256, samples 100 to 255 take its final gains.
                std::fill(m_wetGains.begin() + i + 1, m_wetGains.begin() + numSamples, wet);
                std::fill(m_dryGains.begin() + i + 1, m_dryGains.begin() + numSamples, 1.0f - wet);
            }
            break;
        }
    }
    // Only the first level was stepped; copying it whole keeps the other channels' ramps in the
    // same place.
    for (size_t channel = 1; channel < m_wetLevel.size(); ++channel)
        m_wetLevel[channel] = first;
    return steady;
}

void MixableEffectBase::processDry(juce::AudioBuffer<float>&) {}
void MixableEffectBase::preProcess(juce::AudioBuffer<float>&) {}
void MixableEffectBase::postProcess(juce::AudioBuffer<float>&) {}
