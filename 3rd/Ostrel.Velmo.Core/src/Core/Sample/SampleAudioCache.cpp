// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/SampleAudioCache.h"

#include "Core/Sample/SpreadChannels.h"

#include <cmath>
#include <limits>

namespace Velmo::Core::Sample
{
namespace
{
// Holds audio in one list, newest at the front, with at most one entry per owner and a running
// byte total that equals the sum of the entries' sizes. Storing puts an entry at the front and
// evicts from the back while the total exceeds the limit. Lookups scan the list by owner and then
// compare formats, so an owner whose audio has another format counts as a miss. Removed nodes are
// mostly spliced into a local list, so their audio is released after the mutex.
bool sameFormat(const SampleAudioCache::Entry& entry, int numChannels, double sampleRate)
{
    return entry.numChannels == numChannels &&
           std::abs(entry.sampleRate - sampleRate) < std::numeric_limits<double>::epsilon();
}
} // namespace

std::size_t SampleAudioCache::bytesOf(const juce::AudioBuffer<float>& audio)
{
    return heldAudioBytes({&audio});
}

// The caller must already hold m_mutex, which is not recursive, and must keep holding it while it
// uses the iterator.
std::list<SampleAudioCache::Kept>::iterator SampleAudioCache::findLocked(std::uint64_t owner)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->owner == owner)
            return it;
    return m_entries.end();
}

std::list<SampleAudioCache::Kept>::const_iterator SampleAudioCache::findLocked(std::uint64_t owner) const
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->owner == owner)
            return it;
    return m_entries.end();
}

void SampleAudioCache::keep(std::uint64_t owner, Entry entry)
{
    // Empty audio leaves what the owner already had in place.
    if (entry.audio == nullptr)
        return;
    const std::size_t bytes = bytesOf(*entry.audio);
    // Freed outside the lock.
    std::list<Kept> dropped;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = findLocked(owner); found != m_entries.end())
        {
            m_bytes -= found->bytes;
            dropped.splice(dropped.end(), m_entries, found);
        }
        // The old entry is gone by now, so audio over the limit leaves its owner with nothing.
        if (bytes > m_limitBytes)
            return;
        m_entries.push_front({owner, std::move(entry), bytes});
        m_bytes += bytes;
        // With a limit of 8 and sizes 3 (new), 5 and 2, the total of 10 drops the 2 and stops at
        // 8. The new entry survives, since it fits the limit alone.
        while (m_bytes > m_limitBytes && !m_entries.empty())
        {
            m_bytes -= m_entries.back().bytes;
            dropped.splice(dropped.end(), m_entries, std::prev(m_entries.end()));
        }
    }
}

std::optional<SampleAudioCache::Entry> SampleAudioCache::take(std::uint64_t owner, int numChannels, double sampleRate)
{
    const std::lock_guard lock(m_mutex);
    const auto found = findLocked(owner);
    // A format mismatch leaves the entry cached.
    if (found == m_entries.end() || !sameFormat(found->entry, numChannels, sampleRate))
        return std::nullopt;
    Entry entry = std::move(found->entry);
    m_bytes -= found->bytes;
    m_entries.erase(found);
    return entry;
}

std::optional<SampleAudioCache::Entry> SampleAudioCache::find(std::uint64_t owner, int numChannels,
                                                              double sampleRate) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = findLocked(owner);
    if (found == m_entries.end() || !sameFormat(found->entry, numChannels, sampleRate))
        return std::nullopt;
    // The copy shares the audio through its shared_ptr, and the entry keeps its place in the
    // eviction order.
    return found->entry;
}

void SampleAudioCache::forget(std::uint64_t owner)
{
    // Declared before the lock, so it is destroyed after the unlock.
    std::list<Kept> dropped;
    const std::lock_guard lock(m_mutex);
    if (const auto found = findLocked(owner); found != m_entries.end())
    {
        m_bytes -= found->bytes;
        dropped.splice(dropped.end(), m_entries, found);
    }
}

void SampleAudioCache::setLimit(std::size_t limitBytes)
{
    std::list<Kept> dropped;
    const std::lock_guard lock(m_mutex);
    m_limitBytes = limitBytes;
    while (m_bytes > m_limitBytes && !m_entries.empty())
    {
        m_bytes -= m_entries.back().bytes;
        dropped.splice(dropped.end(), m_entries, std::prev(m_entries.end()));
    }
}

std::size_t SampleAudioCache::getLimit() const
{
    const std::lock_guard lock(m_mutex);
    return m_limitBytes;
}

std::size_t SampleAudioCache::getBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t SampleAudioCache::getNumEntries() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}
} // namespace Velmo::Core::Sample
