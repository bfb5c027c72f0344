// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/VolumeStereo.h"

namespace Tolvane::Algos
{
// Multiplies every channel by one gain that glides towards its target, at the sample rate given to
// the smoother here.
void VolumeStereo::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    m_smoother.setSampleRate(spec.sampleRate);
}

void VolumeStereo::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Taken once per frame: inside the channel loop, the channels would get different gains
        // and the glide would run faster.
        const double gain = getNextGain();
        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][i] = static_cast<float>(static_cast<double>(channels[channel][i]) * gain);
    }
}
} // namespace Tolvane::Algos
