// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ondrel
{
// The analysis front end as the processor sees it. The analysis itself arrives later; until then
// it takes the finished blocks and does nothing with them.
class MiniProcessor
{
public:
    MiniProcessor() = default;

    MiniProcessor(const MiniProcessor&) = delete;
    MiniProcessor& operator=(const MiniProcessor&) = delete;

    void prepare(double sampleRate, int blockSize)
    {
        m_sampleRate = sampleRate;
        m_blockSize = blockSize;
    }

    void process(juce::AudioPlayHead*, const juce::AudioBuffer<float>&, const juce::MidiBuffer&) {}

    double getSampleRate() const noexcept { return m_sampleRate; }
    int getBlockSize() const noexcept { return m_blockSize; }

private:
    double m_sampleRate = 0.0;
    int m_blockSize = 0;
};
} // namespace ondrel
