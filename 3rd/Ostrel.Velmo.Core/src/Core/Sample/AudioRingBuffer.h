// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Velmo::Core::Sample
{
// A small multichannel FIFO for one reader and one writer on the same thread. It holds at most
// size - 1 samples; writes never go beyond the free room.
class AudioRingBuffer
{
public:
    // Reallocates only when the shape changes; always empties the buffer.
    void setSize(int numChannels, int size);

    // Returns the number written: 0 when the channel counts differ or the source is too short,
    // otherwise count clipped to the free room.
    int write(const juce::AudioBuffer<float>& source, int startSample, int count);
    int writeSilence(int count);

    // Returns the number read, at most what is available; 0 when the destination does not fit.
    int read(juce::AudioBuffer<float>& destination, int startSample, int count);

    // Empties the buffer, then lets `count` samples of silence wait ahead of the next write.
    void resetWithSilence(int count);

    // Both positions stay inside [0, size).
    int getNumAvailable() const
    {
        const int held = m_writePosition - m_readPosition;
        return held < 0 ? held + m_size : held;
    }
    int getFreeSpace() const { return m_size > 0 ? m_size - 1 - getNumAvailable() : 0; }
    int getNumChannels() const { return m_numChannels; }
    int getSize() const { return m_size; }

private:
    int advanced(int position, int count) const
    {
        const int moved = position + count;
        return moved >= m_size ? moved - m_size : moved;
    }

    int m_numChannels = 0;
    int m_size = 0;
    int m_writePosition = 0;
    int m_readPosition = 0;
    juce::AudioBuffer<float> m_storage;
};
} // namespace Velmo::Core::Sample
