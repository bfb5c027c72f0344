// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoNoise.h"

VelmoNoise::VelmoNoise(NoiseLoopLibrary& library) : m_player(library) {}

void VelmoNoise::setType(int type)
{
    // The choices list the following mode before the ducked one.
    constexpr int playerModes[] = {NoiseLoopProcessor::Constant, NoiseLoopProcessor::Dynamic,
                                   NoiseLoopProcessor::Ducked};
    if (type >= 0 && type < 3)
        m_player.setMode(playerModes[type]);
}

void VelmoNoise::setPositionInfo(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    m_player.setPositionInfo(position);
}

void VelmoNoise::setSource(int index) noexcept
{
    if (index < 0 || index >= NoiseLoopProcessor::k_numSources)
        return;
    m_source = index;
    m_player.setSource(index);
}

void VelmoNoise::setNoiseGain(float gainDb) noexcept
{
    m_gainDb = gainDb;
    m_player.setGainDb(gainDb);
}

void VelmoNoise::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    VelmoDspBase::prepareEffect(spec);
    // The wet level stands at its target here: silent means switched off or at mix 0.
    m_player.setLayerSilent(isSilent());
    m_player.prepare(spec.sampleRate, static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
}

void VelmoNoise::processInternal(juce::AudioBuffer<float>& buffer)
{
    m_player.process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}
