// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tolvane::Algos
{
// Feedback comb on a double-precision line of maxMs milliseconds; its output is the delayed
// value, read with a linear fraction. Final, so that the per-sample calls inline.
template <int maxMs>
class DelayNormal final
{
public:
    virtual ~DelayNormal() = default;

    // Allocates the zeroed line; the only place that allocates.
    virtual void prepare(double sampleRate)
    {
        m_sampleRate = sampleRate;
        m_length = std::max(2, static_cast<int>(sampleRate * maxMs / 1000.0));
        m_buffer.assign(static_cast<size_t>(m_length), 0.0);
        m_writeIndex = 0;
        updateReadPosition();
    }

    // Times are kept inside the line, so the read never leaves it.
    void setDelay(double ms) noexcept
    {
        m_delayMs = ms;
        updateReadPosition();
    }

    // The delay of a line of the same length and write position: its read position is taken over
    // rather than worked out again.
    void setDelayLike(const DelayNormal& other) noexcept
    {
        if (other.m_length != m_length || other.m_writeIndex != m_writeIndex || other.m_sampleRate != m_sampleRate)
        {
            setDelay(other.m_delayMs);
            return;
        }
        m_delayMs = other.m_delayMs;
        m_readIndex = other.m_readIndex;
        m_frac = other.m_frac;
    }

    void setFeedback(double feedback) noexcept { m_feedback = feedback; }

    virtual void process(double& sample) noexcept
    {
        const double x = sample;
        const int older = m_readIndex == 0 ? m_length - 1 : m_readIndex - 1;
        const double newer = m_readIndex == m_writeIndex ? x : m_buffer[static_cast<size_t>(m_readIndex)];
        const double delayed = m_frac * m_buffer[static_cast<size_t>(older)] + (1.0 - m_frac) * newer;
        m_buffer[static_cast<size_t>(m_writeIndex)] = flushDenormal(delayed * m_feedback + x);
        m_writeIndex = m_writeIndex + 1 == m_length ? 0 : m_writeIndex + 1;
        m_readIndex = m_readIndex + 1 == m_length ? 0 : m_readIndex + 1;
        sample = delayed;
    }

    void clear() noexcept { std::fill(m_buffer.begin(), m_buffer.end(), 0.0); }

    double getDelayMs() const noexcept { return m_delayMs; }
    double getFeedback() const noexcept { return m_feedback; }
    int getLength() const noexcept { return m_length; }
    const std::vector<double>& getBuffer() const noexcept { return m_buffer; }

private:
    void updateReadPosition() noexcept
    {
        if (m_length < 2)
            return;
        const double maxDelay = static_cast<double>(m_length - 2);
        const double delaySamples = std::clamp(m_delayMs * 0.001 * m_sampleRate, 0.0, maxDelay);
        const int whole = static_cast<int>(delaySamples);
        m_readIndex = m_writeIndex - whole;
        if (m_readIndex < 0)
            m_readIndex += m_length;
        m_frac = delaySamples - whole;
    }

    std::vector<double> m_buffer;
    int m_length = 0;
    int m_writeIndex = 0;
    int m_readIndex = 0;
    double m_sampleRate = 44100.0;
    double m_delayMs = 0.0;
    double m_frac = 0.0;
    double m_feedback = 0.0;
};
} // namespace Tolvane::Algos
