// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Signals and audio files made at test time, written to memory by the same libraries that read them.

#include "Core/Exception.h"
#include "Core/Content/AudioEntryReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Velmo::Testing
{
using Bytes = std::vector<std::uint8_t>;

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

inline Bytes writeWithFormat(juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double sampleRate,
                             int bitsPerSample, int qualityIndex = 0)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream(block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            stream, sampleRate, static_cast<unsigned int>(audio.getNumChannels()), bitsPerSample, {}, qualityIndex));
        if (writer == nullptr)
        {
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
    void add(const std::string& name, Bytes bytes) { m_entries[name] = std::move(bytes); }

    Bytes openEntry(const std::string& entryName) override
    {
        const auto found = m_entries.find(entryName);
        if (found == m_entries.end())
            throw Core::Exception() << "No entry " << entryName;
        return found->second;
    }

private:
    std::map<std::string, Bytes> m_entries;
};
} // namespace Velmo::Testing
