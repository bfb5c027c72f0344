// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/WavSampleSound.h"

#include <algorithm>
#include <cmath>

// Adds a shared noise loop to a block, run by run, up to the end of the loop or of the block.
// processEffect cuts the runs and handles the wrap, and addRun mixes one and moves the position
// on. The loop is only pointed to, so it must outlive its use here or be replaced through setLoop
// first.
WavSampleSound::WavSampleSound(bool loop) : m_looping(loop) {}

void WavSampleSound::setLoop(const NoiseLoop* loop) noexcept
{
    if (loop == m_loop)
        return;
    // The old loop may be gone already (a new rate's prepare lets go of it), so its length is
    // what this sound remembers of it.
    m_loop = loop;
    // The remembered length and the position stay, so the next loop with content can still be
    // scaled from them.
    if (loop == nullptr || loop->getNumFrames() == 0)
        return;
    const auto frames = static_cast<std::int64_t>(loop->getNumFrames());
    // Multiplied before dividing, to keep the fraction: 22050 of 44100 frames becomes 24000 of
    // 48000.
    if (m_loopFrames > 0 && frames != m_loopFrames)
        m_position = m_position * frames / m_loopFrames;
    m_loopFrames = frames;
}

void WavSampleSound::setGainDb(float gainDb) noexcept
{
    m_gain.setTargetValue(gainDb <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain(gainDb, -100.0f));
}

void WavSampleSound::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    // 480 steps at 48 kHz. The reset also ends a running glide at its target.
    m_gain.reset(static_cast<int>(std::floor(spec.sampleRate * k_gainRampSeconds)));
}

void WavSampleSound::processEffect(juce::AudioBuffer<float>& buffer)
{
    // A fade to zero is played out first. After that the position stands still, so the sound later
    // resumes where it fell silent.
    if (!m_playing || m_loop == nullptr || m_loop->getNumFrames() == 0 ||
        (m_gain.getTargetValue() == 0.0f && !m_gain.isSmoothing()))
        return;

    const auto frames = static_cast<std::int64_t>(m_loop->getNumFrames());
    const int numSamples = buffer.getNumSamples();
    int done = 0;
    while (done < numSamples && m_playing)
    {
        if (m_position >= frames)
        {
            // The loops join their ends as they are, so a looping sound simply starts again.
            m_playing = m_looping;
            // A sound that does not loop is rewound too, so switching it on again plays it from
            // the start.
            m_position = 0;
            continue;
        }
        // With 200 frames left and a block of 512, one run takes 200 and the next 312 from the
        // loop's start.
        const int length = static_cast<int>(std::min<std::int64_t>(numSamples - done, frames - m_position));
        addRun(buffer, done, length);
        done += length;
    }
}

void WavSampleSound::addRun(juce::AudioBuffer<float>& buffer, int start, int length) noexcept
{
    const auto& loop = m_loop->getAudio();
    const int loopChannels = loop.getNumChannels();
    const int numChannels = buffer.getNumChannels();
    const auto from = static_cast<int>(m_position);
    if (!m_gain.isSmoothing())
    {
        const float g = m_gain.getCurrentValue();
        // Channels the loop lacks read its last one, so a mono loop sounds on both sides.
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::addWithMultiply(buffer.getWritePointer(channel, start),
                                                         loop.getReadPointer(std::min(channel, loopChannels - 1), from),
                                                         g, length);
    }
    else
    {
        for (int i = 0; i < length; ++i)
        {
            // One gain step per frame, shared by the channels. If the glide ends within the run,
            // the target is returned from there on.
            const float g = m_gain.getNextValue();
            for (int channel = 0; channel < numChannels; ++channel)
                buffer.getWritePointer(channel)[start + i] +=
                    g * loop.getSample(std::min(channel, loopChannels - 1), from + i);
        }
    }
    m_position += length;
}
