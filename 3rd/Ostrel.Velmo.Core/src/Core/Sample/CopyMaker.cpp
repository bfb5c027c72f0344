// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/CopyMaker.h"

#include "Core/FreedMemory.h"

#include <algorithm>
#include <chrono>

namespace Velmo::Core::Sample
{
namespace
{
// How often a caller waiting for its copy looks after its other work.
constexpr std::chrono::milliseconds k_copyWaitPoll{2};
} // namespace

// The thread is the last member declared, so the mutex, the conditions and the flags exist before
// loop first uses them.
CopyMaker::CopyMaker() : m_thread(&CopyMaker::loop, this) {}

CopyMaker::~CopyMaker()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool CopyMaker::run(const std::function<void()>& work, const std::function<bool()>& keepWaiting)
{
    Request request;
    // The queue holds a pointer to this local request, so run may return only once the request is
    // done or taken out of the queue.
    request.work = &work;
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&request);
    m_wake.notify_one();
    bool waiting = true;
    while (!request.done)
    {
        if (waiting)
        {
            // Unlocked, so that the maker can start or finish work while the caller's function
            // runs.
            lock.unlock();
            waiting = keepWaiting();
            lock.lock();
            // loop takes a request off the queue and marks it started under one lock, so an
            // unstarted request is still there to be found.
            if (!waiting && !request.started)
            {
                m_queue.erase(std::find(m_queue.begin(), m_queue.end(), &request));
                return false;
            }
        }
        if (!request.done)
            m_done.wait_for(lock, k_copyWaitPoll);
    }
    return true;
}

std::uint64_t CopyMaker::getWorksRun() const
{
    const std::lock_guard lock(m_mutex);
    return m_worksRun;
}

bool CopyMaker::isIdle() const
{
    const std::lock_guard lock(m_mutex);
    return !m_working && m_queue.empty();
}

void CopyMaker::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        // A stop ends the loop only when the queue is empty: work already queued still runs.
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        Request* request = m_queue.front();
        m_queue.pop_front();
        request->started = true;
        m_working = true;
        lock.unlock();
        (*request->work)();
        // What the engine held while it worked, several MiB, goes back at once.
        returnFreedMemory();
        lock.lock();
        request->done = true;
        m_working = false;
        ++m_worksRun;
        // All callers share this condition, so each one wakes and checks its own request.
        m_done.notify_all();
    }
}
} // namespace Velmo::Core::Sample
