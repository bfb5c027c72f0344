#pragma once

// Metadata-only stand-in for the bank's samples: the decoding sample replaces this header whole.

#include "Core/Key.h"
#include "Core/Sampler/AudioEntryReader.h"
#include "Core/Sampler/SampleEntry.h"

#include <memory>
#include <optional>

namespace Velmo::Core::Sample
{
struct SampleInfo
{
    std::optional<double> bpm;
    std::optional<Key> key;
    std::optional<float> gain;
    std::optional<bool> percussive;
};

class Sample
{
public:
    Sample(Sampler::SampleEntry entry, std::shared_ptr<Sampler::AudioEntryReader> reader)
        : m_entry(std::move(entry)), m_reader(std::move(reader))
    {
        m_info.bpm = m_entry.Bpm;
        if (m_entry.Key)
            m_info.key = Key::fromNames(*m_entry.Key);
        m_info.gain = m_entry.Gain;
        m_info.percussive = m_entry.Percussive;
    }

    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    const Sampler::SampleEntry& getEntry() const { return m_entry; }
    const SampleInfo& getInfo() const { return m_info; }

private:
    Sampler::SampleEntry m_entry;
    SampleInfo m_info;
    std::shared_ptr<Sampler::AudioEntryReader> m_reader;
};
} // namespace Velmo::Core::Sample
