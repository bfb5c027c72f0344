// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoSpeaker.h"

#include "Dsp/Algos/Biquad.h"

#include <algorithm>
#include <cmath>

// Runs a block in place through four stages, response mixer, microphone mixer, ageing and tilt,
// either on the whole signal or on the band above a crossover while the lows pass around them. The
// setters replace non-finite percentages and frequencies with defaults and clamp the percentages.
// prepareEffect sizes the band buffer and fits the crossover to the sample rate, so it has to come
// before processInternal.
VelmoSpeaker::VelmoSpeaker()
{
    // Without responses until a type is set, which is also what type 3 means.
    m_irMixer.setEnabled(false);
}

void VelmoSpeaker::setType(int type)
{
    m_type = type >= 0 && type < k_noResponses ? type : k_noResponses;
    m_irMixer.setEnabled(m_type != k_noResponses);
    if (m_type != k_noResponses)
        m_irMixer.loadType(m_type);
    // The ageing amount depends on the type, so the stored percentage is applied again.
    setAge(m_age);
}

void VelmoSpeaker::setMicBlend(float percent)
{
    m_irMixer.setBlend(std::isfinite(percent) ? std::clamp(static_cast<double>(percent) / 100.0, 0.0, 1.0) : 0.0);
}

void VelmoSpeaker::setRoom(float percent)
{
    m_micMixer.setRoom(std::isfinite(percent) ? std::clamp(static_cast<double>(percent), 0.0, 100.0) : 0.0);
}

void VelmoSpeaker::setAge(float percent)
{
    m_age = std::isfinite(percent) ? std::clamp(percent, 0.0f, 100.0f) : 0.0f;
    // Type 0 uses the full range and the others stop at 0.7: an age of 50 gives 0.5 for type 0 and
    // 0.35 for the rest.
    const float v = m_type == 0 ? m_age / 100.0f : m_age * 0.7f / 100.0f;
    m_ageFilter.setAge(static_cast<double>(v));
    // The power raises the mix early: 0.5 gives about 81 percent and 0.35 about 73, while 0 stays
    // 0.
    m_ageFilter.setMix(std::pow(static_cast<double>(v), 0.3) * 100.0);
}

void VelmoSpeaker::setTone(float percent)
{
    m_tone.setTilt(std::isfinite(percent) ? std::clamp(static_cast<double>(percent), -100.0, 100.0) : 0.0);
}

void VelmoSpeaker::setCrossover(float hz)
{
    // 20 Hz lies below the split limit, so a non-finite frequency turns the split off.
    m_crossoverHz = std::isfinite(hz) ? hz : 20.0f;
    applyCrossover();
}

void VelmoSpeaker::applyCrossover()
{
    // Like every other corner, kept below Nyquist; below the split it is not used.
    if (m_crossoverHz > k_noSplitHz)
        m_crossover.setCutoffFrequency(
            static_cast<float>(clampCornerBelowNyquist(static_cast<double>(m_crossoverHz), getSampleRate())));
}

void VelmoSpeaker::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    VelmoDspBase::prepareEffect(spec);
    const auto channels = static_cast<int>(spec.numChannels);
    const auto blockSize = static_cast<int>(spec.maximumBlockSize);
    m_irMixer.prepare(spec.sampleRate, channels, blockSize);
    m_micMixer.prepare(spec.sampleRate, channels, blockSize);
    m_ageFilter.prepare(spec.sampleRate, channels, blockSize);
    m_tone.prepare(spec.sampleRate, channels, blockSize);
    m_crossover.prepare(spec);
    // The corner's limit follows the sample rate, so a frequency set earlier is limited again
    // here.
    applyCrossover();
    m_bandCopy.setSize(channels, blockSize);
}

void VelmoSpeaker::runStages(juce::AudioBuffer<float>& buffer)
{
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    m_irMixer.process(channels, numChannels, numSamples);
    m_micMixer.process(channels, numChannels, numSamples);
    m_ageFilter.process(channels, numChannels, numSamples);
    m_tone.process(channels, numChannels, numSamples);
}

void VelmoSpeaker::processInternal(juce::AudioBuffer<float>& buffer)
{
    if (m_crossoverHz <= k_noSplitHz)
    {
        runStages(buffer);
        return;
    }

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // Reuses the memory sized in prepareEffect as long as the block fits in it.
    m_bandCopy.setSize(numChannels, numSamples, false, false, true);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = buffer.getWritePointer(channel);
        float* high = m_bandCopy.getWritePointer(channel);
        for (int i = 0; i < numSamples; ++i)
            m_crossover.processSample(channel, samples[i], samples[i], high[i]);
    }
    // The lows below the crossover bypass the simulation.
    runStages(m_bandCopy);
    // By now buffer holds just the lows, so adding the processed highs rejoins the bands.
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.addFrom(channel, 0, m_bandCopy, channel, 0, numSamples);
}
