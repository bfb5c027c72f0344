// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/Sampler.h"

#include "Core/FreedMemory.h"

#include <chrono>

namespace Velmo::Core::Sampler
{
namespace
{
// How often a retired voice that someone still holds is looked at again.
constexpr std::chrono::milliseconds k_retiredPollInterval{20};
} // namespace

Sampler::PrepareScheduler::PrepareScheduler(Sampler& owner) : m_owner(owner), m_thread(&PrepareScheduler::run, this) {}

Sampler::PrepareScheduler::~PrepareScheduler()
{
    stop();
}

void Sampler::PrepareScheduler::schedule(int note, int bankIndex, int sampleId, OnDone onDone, std::uint32_t generation)
{
    {
        const std::lock_guard lock(m_queueMutex);
        m_queue.push_back({note, bankIndex, sampleId, std::move(onDone), generation});
    }
    m_condition.notify_one();
}

void Sampler::PrepareScheduler::start()
{
    {
        const std::lock_guard lock(m_queueMutex);
        if (m_started)
            return;
        m_started = true;
    }
    m_condition.notify_one();
}

void Sampler::PrepareScheduler::retire(VoicePtr voice)
{
    if (voice == nullptr)
        return;
    {
        const std::lock_guard lock(m_queueMutex);
        m_retired.push_back(std::move(voice));
    }
    m_condition.notify_one();
}

void Sampler::PrepareScheduler::stop()
{
    {
        const std::lock_guard lock(m_queueMutex);
        m_stop.store(true);
    }
    m_condition.notify_all();
    m_idleCondition.notify_all();
    if (m_thread.joinable())
        m_thread.join();

    std::deque<PrepareJob> dropped;
    std::vector<VoicePtr> retired;
    {
        const std::lock_guard lock(m_queueMutex);
        dropped.swap(m_queue);
        retired.swap(m_retired);
    }
}

void Sampler::PrepareScheduler::waitUntilIdle()
{
    std::unique_lock lock(m_queueMutex);
    m_idleCondition.wait(lock, [this] { return m_stop.load() || !m_started || (m_queue.empty() && !m_busy); });
}

// A retired voice is out of every map and list, so nobody can take a new reference to it: when
// the list holds the last one, nobody uses it any more.
bool Sampler::PrepareScheduler::freeUnusedVoices(std::unique_lock<std::mutex>& lock)
{
    std::vector<VoicePtr> unused;
    for (auto it = m_retired.begin(); it != m_retired.end();)
    {
        if (it->use_count() == 1)
        {
            unused.push_back(std::move(*it));
            it = m_retired.erase(it);
        }
        else
        {
            ++it;
        }
    }
    if (unused.empty())
        return false;
    lock.unlock();
    unused.clear();
    lock.lock();
    return true;
}

void Sampler::PrepareScheduler::run()
{
    std::unique_lock lock(m_queueMutex);
    // Jobs ran or voices went since the allocator last gave memory back.
    bool freed = false;
    for (;;)
    {
        if (m_stop.load())
            return;
        freed = freeUnusedVoices(lock) || freed;
        if (m_stop.load())
            return;

        if (m_started && !m_queue.empty())
        {
            PrepareJob job = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            lock.unlock();
            m_owner.runPrepareJob(job);
            job = {};
            lock.lock();
            m_busy = false;
            freed = true;
            continue;
        }

        m_idleCondition.notify_all();
        if (freed)
        {
            // Once the work of a change is done: the audio of the voices and samples let go.
            freed = false;
            lock.unlock();
            returnFreedMemory();
            lock.lock();
            continue;
        }
        const auto hasWork = [this] { return m_stop.load() || (m_started && !m_queue.empty()); };
        if (m_retired.empty())
            m_condition.wait(lock, [&] { return hasWork() || !m_retired.empty(); });
        else
            m_condition.wait_for(lock, k_retiredPollInterval, hasWork);
    }
}
} // namespace Velmo::Core::Sampler
