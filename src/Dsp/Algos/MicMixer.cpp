// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/MicMixer.h"

#include <cmath>

namespace
{
// Runs the input through two reverbs side by side and replaces the block with their weighted sum.
// setRoom derives both gains and both rooms' settings from one percentage, by way of h, which is
// half of it. For each block wakeRoom decides whether a room runs, is cleared first or is skipped.
// The mix is then made in one pass if both gains rest, otherwise through processRoom and two
// scratch buffers.
double roomALength(double h)
{
    return h / 3.0;
}

double roomBLength(double h)
{
    return h * 0.25 + 25.0;
}
} // namespace

MicMixer::MicMixer()
{
    // setRoom's h runs up to 50; room B starts out at h = 100. Neither room is modulated.
    m_roomA.limitSize(roomALength(50.0), 0.0f);
    // The limits come to 50 / 3 = 16.7 for room A and 100 * 0.25 + 25 = 50 for room B.
    m_roomB.limitSize(roomBLength(100.0), 0.0f);
    setUpRoomA(0.0);
    setUpRoomB(100.0);
}

void MicMixer::setRoom(double percent)
{
    // Must be set before setUpRoomB, which scales room B's gain by it. At 100 percent it is 0.8
    // and room A keeps a gain of 0.2; at 0 percent room B's gain is 0 and the room is skipped.
    m_roomAmount = percent * 0.8 / 100.0;
    const double h = percent * 0.5;
    m_gainA.setTargetValue(static_cast<float>((1.0 - m_roomAmount) * k_levelA));
    setUpRoomA(h);
    setUpRoomB(h);
}

void MicMixer::setUpRoomA(double h)
{
    m_roomA.setLength(roomALength(h));
    m_roomA.setDecay(h / 25.0 * 0.6);
    m_roomA.setHighCut(20000.0 / std::pow(10.0, h / 100.0));
    // h = 50 gives 0.5^0.3 * 0.5 = 0.41, a mix of 41 percent; h = 0 gives mix 0.
    m_roomAMix = std::pow(h / 100.0, 0.3) * 0.5;
    m_roomA.setMix(m_roomAMix * 100.0);
}

void MicMixer::setUpRoomB(double h)
{
    // The exponent works in decibels: h = 50 is 3.25 dB, a factor of about 1.45.
    m_roomGain = std::pow(10.0f, static_cast<float>(h / 100.0 * 6.5) / 20.0f);
    m_gainB.setTargetValue(static_cast<float>(static_cast<double>(m_roomGain) * k_levelB * m_roomAmount));
    m_roomB.setLength(roomBLength(h));
    m_roomB.setDecay(h / 5.9 + 3.2);
    m_roomB.setHighCut(20000.0 / std::pow(50.0, h / 100.0));
}

void MicMixer::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    const auto channels = static_cast<int>(spec.numChannels);
    const auto blockSize = static_cast<int>(spec.maximumBlockSize);
    m_roomA.prepare(spec.sampleRate, channels, blockSize);
    m_roomB.prepare(spec.sampleRate, channels, blockSize);
    m_bufferA.setSize(channels, blockSize);
    m_bufferB.setSize(channels, blockSize);
    for (auto* gain : {&m_gainA, &m_gainB})
    {
        // Zero steps mean no ramp, so later gain targets take effect at once.
        gain->reset(0);
        gain->setCurrentAndTargetValue(gain->getTargetValue());
    }
    m_roomAIdle = m_roomBIdle = false;
}

bool MicMixer::wakeRoom(Room& room, bool& idle, const Ramp& gain) noexcept
{
    if (gain.getTargetValue() == 0.0f && !gain.isSmoothing())
    {
        idle = true;
        return false;
    }
    // The ring still holds sound from before the pause, which would otherwise be heard when the
    // room returns.
    if (idle && !room.isSilent())
    {
        room.clear();
        idle = false;
    }
    // A room at mix 0 passes its input untouched and its ring stands still meanwhile.
    if (room.isSilent())
        idle = true;
    return true;
}

void MicMixer::processRoom(Room& room, bool& idle, Ramp& gain, juce::AudioBuffer<float>& input,
                           juce::AudioBuffer<float>& output)
{
    const int numChannels = input.getNumChannels();
    const int numSamples = input.getNumSamples();
    output.setSize(numChannels, numSamples, false, false, true);
    if (!wakeRoom(room, idle, gain))
    {
        output.clear();
        return;
    }
    for (int channel = 0; channel < numChannels; ++channel)
        output.copyFrom(channel, 0, input, channel, 0, numSamples);
    room.process(output.getArrayOfWritePointers(), numChannels, numSamples);
    gain.applyGain(output, numSamples);
}

void MicMixer::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (m_onePass && restsAtScalingGain(m_gainA) && restsAtScalingGain(m_gainB))
    {
        // Both rooms heard at resting gains: room B takes a copy of the input and room A the input
        // itself, then the gains and the sum of the general form below go in one pass.
        wakeRoom(m_roomA, m_roomAIdle, m_gainA);
        wakeRoom(m_roomB, m_roomBIdle, m_gainB);
        m_bufferB.setSize(numChannels, numSamples, false, false, true);
        // Room B's copy must be taken before room A overwrites the buffer in place.
        for (int channel = 0; channel < numChannels; ++channel)
            m_bufferB.copyFrom(channel, 0, buffer, channel, 0, numSamples);
        m_roomA.process(buffer.getArrayOfWritePointers(), numChannels, numSamples);
        m_roomB.process(m_bufferB.getArrayOfWritePointers(), numChannels, numSamples);
        const float gainA = m_gainA.getTargetValue();
        const float gainB = m_gainB.getTargetValue();
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const float* b = m_bufferB.getReadPointer(channel);
            float* out = buffer.getWritePointer(channel);
            for (int i = 0; i < numSamples; ++i)
                out[i] = b[i] * gainB + out[i] * gainA;
        }
        return;
    }

    // Both rooms read the same input, so the buffer is overwritten only after the second has run.
    processRoom(m_roomA, m_roomAIdle, m_gainA, buffer, m_bufferA);
    processRoom(m_roomB, m_roomBIdle, m_gainB, buffer, m_bufferB);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        buffer.copyFrom(channel, 0, m_bufferB, channel, 0, numSamples);
        buffer.addFrom(channel, 0, m_bufferA, channel, 0, numSamples);
    }
}
