// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/ZeroedArray.h"

#include <algorithm>
#include <cmath>

namespace Tolvane::Algos
{
// One channel of juce::dsp::DelayLine<float, Thiran>: the same positions, clamps and first-order
// Thiran interpolation in the same operations, so every sample it gives has the framework line's
// bits. Its zeros are the system's untouched pages, so a long line that never runs takes no
// memory, and emptying one never written touches none of it.
class ThiranLine
{
public:
    // Room for delays up to maxDelay samples; the content goes.
    void setMaximumDelayInSamples(int maxDelay)
    {
        m_totalSize = std::max(4, maxDelay + 1);
        m_buffer.assign(static_cast<std::size_t>(m_totalSize));
        reset();
    }
    int getMaximumDelayInSamples() const noexcept { return m_totalSize - 1; }

    void reset() noexcept
    {
        m_writePos = 0;
        m_readPos = 0;
        m_previous = 0.0f;
        m_buffer.zero();
    }

    void setDelay(float delay) noexcept
    {
        m_delay = std::clamp(delay, 0.0f, static_cast<float>(getMaximumDelayInSamples()));
        m_delayInt = static_cast<int>(std::floor(m_delay));
        m_delayFrac = m_delay - static_cast<float>(m_delayInt);
        if (m_delayFrac < 0.618f && m_delayInt >= 1)
        {
            m_delayFrac++;
            m_delayInt--;
        }
        m_alpha = (1.0f - m_delayFrac) / (1.0f + m_delayFrac);
    }
    float getDelay() const noexcept { return m_delay; }

    void pushSample(float sample) noexcept
    {
        m_buffer[static_cast<std::size_t>(m_writePos)] = sample;
        m_buffer.noteWritten();
        m_writePos = (m_writePos + m_totalSize - 1) % m_totalSize;
    }

    // A negative delay keeps the one set.
    float popSample(float delay) noexcept
    {
        if (delay >= 0.0f)
            setDelay(delay);
        int index1 = m_readPos + m_delayInt;
        int index2 = index1 + 1;
        if (index2 >= m_totalSize)
        {
            index1 %= m_totalSize;
            index2 %= m_totalSize;
        }
        const float value1 = m_buffer[static_cast<std::size_t>(index1)];
        const float value2 = m_buffer[static_cast<std::size_t>(index2)];
        const float output = m_delayFrac == 0.0f ? value1 : value2 + m_alpha * (value1 - m_previous);
        m_previous = output;
        m_readPos = (m_readPos + m_totalSize - 1) % m_totalSize;
        return output;
    }

    // The bytes the line holds, touched or not.
    std::size_t getBytes() const noexcept { return m_buffer.bytes(); }

private:
    ZeroedArray<float> m_buffer;
    int m_totalSize = 4;
    int m_writePos = 0;
    int m_readPos = 0;
    float m_previous = 0.0f;
    float m_delay = 0.0f;
    float m_delayFrac = 0.0f;
    int m_delayInt = 0;
    float m_alpha = 0.0f;
};
} // namespace Tolvane::Algos
