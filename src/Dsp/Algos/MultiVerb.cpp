// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/MultiVerb.h"

#include <algorithm>

// Passes a block through three reverbs in a row, each working in place on the output of the one
// before. The constructor fixes the hall's and the plate's character, and setType chooses which
// member is enabled.
MultiVerb::MultiVerb()
{
    m_hall.setLength(50.0);
    m_hall.setHighCut(7500.0);
    m_hall.setLowCut(20.0);
    m_hall.setModulation(2.5f, 0.25f);

    m_plate.setDecay(50.0);
    m_plate.setHighCut(5000.0);
    m_plate.setLowCut(80.0);
    m_plate.setModDepth(5.0);
    m_plate.setModRate(0.25);
}

// A value outside the enum disables all three members.
void MultiVerb::setType(int type)
{
    m_type = type;
    m_hall.setEnabled(type == Hall);
    m_plate.setEnabled(type == Plate);
    m_spring.setEnabled(type == Spring);
}

void MultiVerb::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    // Prepared for two channels whatever the spec says, since processEffect hands on two at most.
    for (MixableEffectBase* member :
         {static_cast<MixableEffectBase*>(&m_hall), static_cast<MixableEffectBase*>(&m_plate),
          static_cast<MixableEffectBase*>(&m_spring)})
        member->prepare(spec.sampleRate, 2, k_maxBlockSize);
}

void MultiVerb::processEffect(juce::AudioBuffer<float>& buffer)
{
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = std::min(buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    m_hall.process(channels, numChannels, numSamples);
    m_plate.process(channels, numChannels, numSamples);
    m_spring.process(channels, numChannels, numSamples);
}
