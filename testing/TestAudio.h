// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Signals and audio files made at test time, written to memory by the same libraries that read them.

#include "Core/Exception.h"
#include "Core/Content/AudioEntryReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Velmo::Testing
{
using Bytes = std::vector<std::uint8_t>;

// Each channel starts 0.5 radians after the one before, so that channels can be told apart: at the
// default amplitude channel 0 begins at 0 and channel 1 at about 0.24.
inline juce::AudioBuffer<float> makeSine(int numChannels, int numSamples, double sampleRate, double frequency,
                                         float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(channel, i,
                             amplitude *
                                 static_cast<float>(std::sin(
                                     juce::MathConstants<double>::twoPi * frequency * i / sampleRate + channel * 0.5)));
    return buffer;
}

// The strongest frequency within 10 % of the expected one, from a Hann-windowed DFT of channel 0
// over [start, end).
inline double measureFrequency(const juce::AudioBuffer<float>& buffer, int start, int end, double expected,
                               double sampleRate)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const int n = end - start;
    // An end before start gives an empty window instead of a huge size.
    std::vector<double> windowed(static_cast<std::size_t>(std::max(0, n)));
    // The Hann weight is 0 at the first sample and 1 in the middle, which keeps the cut edges from
    // spreading energy over neighbouring frequencies.
    for (int i = 0; i < n; ++i)
        windowed[static_cast<std::size_t>(i)] =
            static_cast<double>(buffer.getSample(0, start + i)) * (0.5 - 0.5 * std::cos(twoPi * i / n));
    // Not normalised by length: the values are only compared with one another.
    const auto power = [&windowed, sampleRate](double frequency)
    {
        double re = 0.0, im = 0.0;
        const double step = twoPi * frequency / sampleRate;
        for (std::size_t i = 0; i < windowed.size(); ++i)
        {
            re += windowed[i] * std::cos(step * static_cast<double>(i));
            im += windowed[i] * std::sin(step * static_cast<double>(i));
        }
        return re * re + im * im;
    };
    // Power is never negative, so -1 lets the first candidate win even on silence. With no signal
    // all powers tie, and the result settles at about 0.899 of the expected frequency.
    double best = expected, bestPower = -1.0;
    // A coarse pass in steps of a thousandth: for 440 Hz, from 396 to 484 Hz in steps of 0.44 Hz.
    for (double f = expected * 0.9; f <= expected * 1.1; f += expected * 0.001)
    {
        const double p = power(f);
        if (p > bestPower)
        {
            bestPower = p;
            best = f;
        }
    }
    // The bracket reaches one coarse step to either side of the best candidate. Each round drops
    // the third beyond the weaker probe, which relies on a single peak inside; 40 rounds shrink a
    // bracket of 0.88 Hz to about 0.0000001 Hz.
    double low = best - expected * 0.001, high = best + expected * 0.001;
    for (int iteration = 0; iteration < 40; ++iteration)
    {
        const double a = low + (high - low) / 3.0, b = high - (high - low) / 3.0;
        if (power(a) < power(b))
            low = a;
        else
            high = b;
    }
    return 0.5 * (low + high);
}

// Positive when the measured pitch is sharp: 442 against 440 Hz is about 7.9 cents, an octave
// 1200. Both frequencies must be above zero.
inline double cents(double measured, double expected)
{
    return 1200.0 * std::log2(measured / expected);
}

// Returns the encoded file, or empty bytes when the format refuses the rate, channel count or bit
// depth.
inline Bytes writeWithFormat(juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double sampleRate,
                             int bitsPerSample, int qualityIndex = 0)
{
    // The block outlives the inner scope on purpose: destroying the writer there completes the
    // file and releases the stream, and only then does the block hold its final bytes and size.
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream(block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            stream, sampleRate, static_cast<unsigned int>(audio.getNumChannels()), bitsPerSample, {}, qualityIndex));
        if (writer == nullptr)
        {
            // A writer that was created owns the stream; when none was, it is still ours to
            // delete.
            delete stream;
            return {};
        }
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }
    const auto* data = static_cast<const std::uint8_t*>(block.getData());
    return Bytes(data, data + block.getSize());
}

inline Bytes writeWav(const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 16)
{
    juce::WavAudioFormat format;
    return writeWithFormat(format, audio, sampleRate, bitsPerSample);
}

// Serves named entries from memory, as a bank's file reader does from its file.
class MemoryEntryReader : public Core::Sampler::AudioEntryReader
{
public:
    // Adding a name again replaces its bytes. The map has no lock, so entries belong in place
    // before other threads read.
    void add(const std::string& name, Bytes bytes) { m_entries[name] = std::move(bytes); }

    Bytes openEntry(const std::string& entryName) override
    {
        // Counted before the lookup, so a request for a missing entry counts too.
        ++m_opens;
        const auto found = m_entries.find(entryName);
        if (found == m_entries.end())
            throw Core::Exception() << "No entry " << entryName;
        // Hands out a copy, so the same entry can be opened again.
        return found->second;
    }

    // How often an entry was asked for: each decoding asks once.
    int getNumOpens() const { return m_opens.load(); }

private:
    std::map<std::string, Bytes> m_entries;
    // Atomic, so that openings from several threads are all counted.
    std::atomic<int> m_opens{0};
};
} // namespace Velmo::Testing
