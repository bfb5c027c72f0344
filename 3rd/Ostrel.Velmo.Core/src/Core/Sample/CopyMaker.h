// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Velmo::Core::Sample
{
// One thread that makes the stretched copies of every voice that shares it, one copy at a time.
// The engine working offline holds several MiB of filters and buffers until its copy is done, and
// the fourteen keys of a new preset ask for theirs at once: made together, on each voice's worker,
// they would hold fourteen times that, and each worker's thread would keep what it freed for
// itself afterwards. Made here, the process holds one copy's working memory at a time, on one
// thread that reuses it.
//
// Threads: run on any thread but this one's; the work on this one.
class CopyMaker
{
public:
    CopyMaker();
    // Joins the thread; nobody may be in run.
    ~CopyMaker();

    CopyMaker(const CopyMaker&) = delete;
    CopyMaker& operator=(const CopyMaker&) = delete;

    // Runs the work on the maker's thread, after the work of those who asked before, and returns
    // once it has run: true. Meanwhile calls keepWaiting on the caller's thread every few
    // milliseconds; once it says false, work that has not started is dropped (false), and work
    // that has started is waited for (it is to end soon by itself: the caller's flags stop it).
    bool run(const std::function<void()>& work, const std::function<bool()>& keepWaiting);

    // Testing: how many works have run.
    std::uint64_t getWorksRun() const;
    // No work runs or waits.
    bool isIdle() const;

private:
    struct Request
    {
        const std::function<void()>* work = nullptr;
        bool started = false;
        bool done = false;
    };

    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Request*> m_queue;
    std::uint64_t m_worksRun = 0;
    bool m_working = false;
    bool m_stop = false;
    std::thread m_thread;
};
} // namespace Velmo::Core::Sample
