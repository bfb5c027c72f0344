// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// For tests that hold a lock of the threads which prepare audio and show that an audio block still
// finishes: the lock itself, and a watchdog for the block.

#include "Core/Sample/Sample.h"

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace Velmo::Testing
{
struct LockAccess
{
    // The lock that waiters for the job take.
    static std::unique_lock<std::mutex> holdWaitLock(const Core::Sample::AudioJobResult& job)
    {
        return std::unique_lock(job.m_waitMutex);
    }

    // The lock around a sample's audio, which its preparation, its voices' construction and
    // destruction and readAudio take.
    static std::unique_lock<std::mutex> holdAudioLock(const Core::Sample::Sample& sample)
    {
        return std::unique_lock(sample.m_audioMutex);
    }
};

// Runs work on a thread of its own. A bound far beyond any block turns a block stuck behind a held
// lock into a failure instead of a hung test; it measures nothing. The destructor joins, so release
// whatever holds the work up first.
class Watchdog
{
public:
    static constexpr std::chrono::seconds k_bound{30};

    explicit Watchdog(std::function<void()> work)
    {
        std::packaged_task<void()> task(std::move(work));
        m_done = task.get_future();
        m_thread = std::thread(std::move(task));
    }

    ~Watchdog()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // True once the work has ended; false when it has not within the bound.
    bool finished() { return m_done.wait_for(k_bound) == std::future_status::ready; }

private:
    std::future<void> m_done;
    std::thread m_thread;
};

// Waits within the watchdog's bound for a signal from another thread.
inline bool signalled(std::future<void>& signal)
{
    return signal.wait_for(Watchdog::k_bound) == std::future_status::ready;
}
} // namespace Velmo::Testing
