// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/AudioRingBuffer.h"

#include <algorithm>

namespace Velmo::Core::Sample
{
// Passes audio through a circular store, where each transfer is at most two straight pieces: up to
// the end of the storage, then on from index 0. Equal positions mean empty, so one slot stays
// unused to tell a full ring from an empty one. setSize has to come first, since a ring of size 0
// has no free room and every write to it returns 0.
void AudioRingBuffer::setSize(int numChannels, int size)
{
    if (numChannels != m_numChannels || size != m_size)
    {
        m_numChannels = numChannels;
        m_size = size;
        m_storage.setSize(numChannels, size);
    }
    // The storage is left as it is: a read gets only what was written, so a voice never touches
    // the pages its notes never reach.
    m_writePosition = 0;
    m_readPosition = 0;
}

int AudioRingBuffer::write(const juce::AudioBuffer<float>& source, int startSample, int count)
{
    if (source.getNumChannels() != m_numChannels || source.getNumSamples() < startSample + count || count <= 0)
        return 0;
    // writeSilence clips to the free room by itself, so the count goes over unclipped.
    if (source.hasBeenCleared())
        return writeSilence(count);

    count = std::min(count, getFreeSpace());
    // With a size of 960 and the write position at 900, 100 samples split into 60 at the end and
    // 40 at index 0; the position then moves to 1000 - 960 = 40.
    const int first = std::min(count, m_size - m_writePosition);
    for (int channel = 0; channel < m_numChannels; ++channel)
    {
        m_storage.copyFrom(channel, m_writePosition, source, channel, startSample, first);
        if (count > first)
            m_storage.copyFrom(channel, 0, source, channel, startSample + first, count - first);
    }
    m_writePosition = advanced(m_writePosition, count);
    return count;
}

int AudioRingBuffer::writeSilence(int count)
{
    count = std::min(count, getFreeSpace());
    if (count <= 0)
        return 0;
    const int first = std::min(count, m_size - m_writePosition);
    for (int channel = 0; channel < m_numChannels; ++channel)
    {
        // The slots may still hold audio from an earlier pass, so silence has to be written as
        // zeros, not just skipped over.
        m_storage.clear(channel, m_writePosition, first);
        if (count > first)
            m_storage.clear(channel, 0, count - first);
    }
    m_writePosition = advanced(m_writePosition, count);
    return count;
}

int AudioRingBuffer::read(juce::AudioBuffer<float>& destination, int startSample, int count)
{
    if (destination.getNumChannels() != m_numChannels || destination.getNumSamples() < startSample + count)
        return 0;
    count = std::min(count, getNumAvailable());
    if (count <= 0)
        return 0;
    const int first = std::min(count, m_size - m_readPosition);
    for (int channel = 0; channel < m_numChannels; ++channel)
    {
        destination.copyFrom(channel, startSample, m_storage, channel, m_readPosition, first);
        if (count > first)
            destination.copyFrom(channel, startSample + first, m_storage, channel, 0, count - first);
    }
    m_readPosition = advanced(m_readPosition, count);
    return count;
}

void AudioRingBuffer::resetWithSilence(int count)
{
    m_readPosition = 0;
    m_writePosition = 0;
    // A count of 0 returns early there and leaves the ring empty.
    writeSilence(count);
}
} // namespace Velmo::Core::Sample
