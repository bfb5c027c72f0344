// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/FastMath.h"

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

    void setFeedback(double feedback) noexcept { m_feedback = feedback; }

    virtual void process(double& sample) noexcept
    {
        const double x = sample;
        Lane lane{*this, m_writeIndex, m_readIndex};
        sample = m_frac * lane.older() + (1.0 - m_frac) * lane.newer(x);
        lane.write(flushDenormal(sample * m_feedback + x));
        m_writeIndex = lane.writeIndex;
        m_readIndex = next(m_readIndex);
    }

private:
    // One line's positions in registers for a run.
    struct Lane
    {
        DelayNormal& line;
        int writeIndex;
        int readIndex;

        void seek(int whole) noexcept
        {
            readIndex = writeIndex - whole;
            if (readIndex < 0)
                readIndex += line.m_length;
        }
        double older() const noexcept
        {
            return line.m_buffer[static_cast<size_t>(readIndex == 0 ? line.m_length - 1 : readIndex - 1)];
        }
        double newer(double x) const noexcept
        {
            return readIndex == writeIndex ? x : line.m_buffer[static_cast<size_t>(readIndex)];
        }
        void write(double value) noexcept
        {
            line.m_buffer[static_cast<size_t>(writeIndex)] = value;
            writeIndex = line.next(writeIndex);
        }
        // The state process leaves behind after a step at this read position.
        void finish(double delayMs, double frac) noexcept
        {
            line.m_delayMs = delayMs;
            line.m_writeIndex = writeIndex;
            line.m_readIndex = line.next(readIndex);
            line.m_frac = frac;
        }
    };

public:
    // Two lines side by side for a run, one per lane of a pair: step(x, delaysMs) gives what
    // setDelay and process would give each line its sample; store() hands the positions back.
    // The arithmetic runs in the lanes; the reads and writes stay per line.
    class Pair
    {
    public:
        Pair(DelayNormal& first, DelayNormal& second) noexcept
            : m_first{first, first.m_writeIndex, first.m_readIndex},
              m_second{second, second.m_writeIndex, second.m_readIndex},
              m_prepared(first.m_length >= 2 && second.m_length >= 2),
              m_sampleRate{first.m_sampleRate, second.m_sampleRate},
              m_maxDelay{static_cast<double>(first.m_length - 2), static_cast<double>(second.m_length - 2)},
              m_feedback{first.m_feedback, second.m_feedback},
              m_frac{first.m_frac, second.m_frac},
              m_delayMs{first.m_delayMs, second.m_delayMs}
        {
        }

        DoublePair step(DoublePair x, DoublePair delaysMs) noexcept
        {
            if (!m_prepared)
            {
                double left = x[0];
                double right = x[1];
                m_first.line.setDelay(delaysMs[0]);
                m_first.line.process(left);
                m_second.line.setDelay(delaysMs[1]);
                m_second.line.process(right);
                return DoublePair{left, right};
            }
            // updateReadPosition and process of each line, lane by lane.
            using IntPair = int __attribute__((vector_size(8)));
            const DoublePair zero{0.0, 0.0};
            DoublePair delaySamples = delaysMs * 0.001 * m_sampleRate;
            delaySamples = delaySamples < zero ? zero : (m_maxDelay < delaySamples ? m_maxDelay : delaySamples);
            const IntPair whole = __builtin_convertvector(delaySamples, IntPair);
            m_frac = delaySamples - __builtin_convertvector(whole, DoublePair);
            m_delayMs = delaysMs;
            m_first.seek(whole[0]);
            m_second.seek(whole[1]);
            const DoublePair delayed = m_frac * DoublePair{m_first.older(), m_second.older()} +
                                       (1.0 - m_frac) * DoublePair{m_first.newer(x[0]), m_second.newer(x[1])};
            const DoublePair fed = flushDenormal(delayed * m_feedback + x);
            m_first.write(fed[0]);
            m_second.write(fed[1]);
            m_stepped = true;
            return delayed;
        }

        void store() noexcept
        {
            if (!m_prepared || !m_stepped)
                return;
            m_first.finish(m_delayMs[0], m_frac[0]);
            m_second.finish(m_delayMs[1], m_frac[1]);
        }

    private:
        Lane m_first;
        Lane m_second;
        bool m_prepared;
        bool m_stepped = false;
        DoublePair m_sampleRate;
        DoublePair m_maxDelay;
        DoublePair m_feedback;
        DoublePair m_frac;
        DoublePair m_delayMs;
    };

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

    int next(int index) const noexcept { return index + 1 == m_length ? 0 : index + 1; }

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
