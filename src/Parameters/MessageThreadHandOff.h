// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

// Work that notifications heard on other threads (a host's restore thread, the audio thread's
// replay of parameter changes and its own modulation of them) leave for the message thread. The
// flags of every post gather in one atomic, which a timer of the message thread shared by all
// hand-offs reads every few milliseconds: a post is two atomic writes, with no lock and no
// allocation, however many components hear one burst of notifications.
//
// Threads: construction, destruction and the work on the message thread; post on any thread.
class MessageThreadHandOff
{
public:
    // How often the message thread looks for posts.
    static constexpr int k_pollMs = 10;

    // work runs on the message thread with the flags posted since it last ran.
    explicit MessageThreadHandOff(std::function<void(unsigned flags)> work);
    ~MessageThreadHandOff();

    MessageThreadHandOff(const MessageThreadHandOff&) = delete;
    MessageThreadHandOff& operator=(const MessageThreadHandOff&) = delete;

    static bool onMessageThread() { return juce::MessageManager::existsAndIsCurrentThread(); }

    // Any thread; never blocks or allocates.
    void post(unsigned flags) noexcept;
    // Drops what was posted and has not run: the work was done at once instead.
    void cancel() noexcept { m_flags.store(0); }

    bool isPending() const { return m_flags.load() != 0; }

    // The shared timer, one per process while any hand-off lives.
    class Hub;

private:
    friend class Hub;
    void runPending();

    std::function<void(unsigned)> m_work;
    std::atomic<unsigned> m_flags{0};
    juce::SharedResourcePointer<Hub> m_hub;
};
