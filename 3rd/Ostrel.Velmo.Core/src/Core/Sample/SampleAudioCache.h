// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace Velmo::Core::Sample
{
// What travels with a buffer of audio.
struct AudioDataInfo
{
    double sampleRate = 0.0;
    int lengthInSamples = 0;
    int numChannels = 0;
    double bpm = 120.0;
    float gain = 0.0f;
};

// The adapted audio of samples that no voice plays any more, kept for the next voice that asks for
// the same sample in the same format, up to a size: browsing back to a preset finds its sounds
// without decoding them again, and memory stays bounded however long one browses. The entry kept
// longest ago goes first.
//
// Threads: any. Every operation holds the cache's own mutex and calls nothing outside it.
class SampleAudioCache
{
public:
    // The one limit on audio kept beyond what the keys play.
    static constexpr std::size_t k_defaultLimitBytes = std::size_t{8} << 20;

    struct Entry
    {
        // The format it was adapted to.
        int numChannels = 0;
        double sampleRate = 0.0;
        AudioDataInfo info;
        std::shared_ptr<const juce::AudioBuffer<float>> audio;
    };

    explicit SampleAudioCache(std::size_t limitBytes = k_defaultLimitBytes) : m_limitBytes(limitBytes) {}

    // Keeps the owner's audio (replacing what it kept before), then lets the oldest go until the
    // rest fits the limit. An entry larger than the limit is not kept.
    void keep(std::uint64_t owner, Entry entry);
    // The owner's audio in that format, out of the cache; nullopt when it holds none.
    std::optional<Entry> take(std::uint64_t owner, int numChannels, double sampleRate);
    // The owner's audio in that format, left in the cache.
    std::optional<Entry> find(std::uint64_t owner, int numChannels, double sampleRate) const;
    void forget(std::uint64_t owner);

    void setLimit(std::size_t limitBytes);
    std::size_t getLimit() const;
    std::size_t getBytes() const;
    std::size_t getNumEntries() const;

    // The audio's own samples: a mono sample spread to two channels counts once.
    static std::size_t bytesOf(const juce::AudioBuffer<float>& audio);

private:
    struct Kept
    {
        std::uint64_t owner;
        Entry entry;
        std::size_t bytes;
    };

    std::list<Kept>::iterator findLocked(std::uint64_t owner);
    std::list<Kept>::const_iterator findLocked(std::uint64_t owner) const;

    mutable std::mutex m_mutex;
    // Most recently kept first.
    std::list<Kept> m_entries;
    std::size_t m_bytes = 0;
    std::size_t m_limitBytes;
};
} // namespace Velmo::Core::Sample
