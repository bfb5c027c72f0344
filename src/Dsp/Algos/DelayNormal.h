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

    // Two lines side by side for a run, one per lane of a pair, each sample with its own delay in
    // ms: sink(i, delayed) takes what setDelay and process would give each line at sample i. The
    // arithmetic runs in the lanes; the reads and writes stay per line.
    template <typename Sink>
    static void processPairBlock(DelayNormal& first, DelayNormal& second, const DoublePair* inputs,
                                 const DoublePair* delaysMs, int numSamples, Sink&& sink) noexcept
    {
        if (numSamples <= 0)
            return;
        if (first.m_length < 2 || second.m_length < 2)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                double left = inputs[i][0];
                double right = inputs[i][1];
                first.setDelay(delaysMs[i][0]);
                first.process(left);
                second.setDelay(delaysMs[i][1]);
                second.process(right);
                sink(i, DoublePair{left, right});
            }
            return;
        }
        using IntPair = int __attribute__((vector_size(8)));
        const DoublePair sampleRate{first.m_sampleRate, second.m_sampleRate};
        const DoublePair maxDelay{static_cast<double>(first.m_length - 2), static_cast<double>(second.m_length - 2)};
        const DoublePair feedback{first.m_feedback, second.m_feedback};
        const DoublePair zero{0.0, 0.0};
        Lane a{first, first.m_writeIndex, 0};
        Lane b{second, second.m_writeIndex, 0};
        DoublePair frac{};
        for (int i = 0; i < numSamples; ++i)
        {
            // readPosition and step of each line, lane by lane.
            DoublePair delaySamples = delaysMs[i] * 0.001 * sampleRate;
            delaySamples = delaySamples < zero ? zero : (maxDelay < delaySamples ? maxDelay : delaySamples);
            const IntPair whole = __builtin_convertvector(delaySamples, IntPair);
            frac = delaySamples - __builtin_convertvector(whole, DoublePair);
            const DoublePair x = inputs[i];
            a.seek(whole[0]);
            b.seek(whole[1]);
            const DoublePair delayed =
                frac * DoublePair{a.older(), b.older()} + (1.0 - frac) * DoublePair{a.newer(x[0]), b.newer(x[1])};
            const DoublePair fed = flushDenormal(delayed * feedback + x);
            a.write(fed[0]);
            b.write(fed[1]);
            sink(i, delayed);
        }
        a.finish(delaysMs[numSamples - 1][0], frac[0]);
        b.finish(delaysMs[numSamples - 1][1], frac[1]);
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

    int next(int index) const noexcept { return index + 1 == m_length ? 0 : index + 1; }

    // One line's positions in registers for processPairBlock.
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
        void finish(double delayMs, double frac) noexcept
        {
            line.m_delayMs = delayMs;
            line.m_writeIndex = writeIndex;
            line.m_readIndex = line.next(readIndex);
            line.m_frac = frac;
        }
    };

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
