// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/MessageThreadHandOff.h"

#include <algorithm>
#include <vector>

// A message-thread timer reads one flag. Posting a message instead (an asynchronous updater)
// is no safe hand-over: the framework's queue frees its storage whenever it drains, so the next
// post from another thread allocates, under the queue's lock.
class MessageThreadHandOff::Hub : private juce::Timer
{
public:
    ~Hub() override { stopTimer(); }

    void add(MessageThreadHandOff* handOff)
    {
        m_members.push_back(handOff);
        if (!isTimerRunning())
            startTimer(MessageThreadHandOff::k_pollMs);
    }

    void remove(MessageThreadHandOff* handOff)
    {
        // Work may delete hand-offs (a section rebuilding its rows) while the members are walked.
        std::replace(m_members.begin(), m_members.end(), handOff, static_cast<MessageThreadHandOff*>(nullptr));
        if (!m_running)
            std::erase(m_members, nullptr);
    }

    void post() noexcept { m_pending.store(true); }

private:
    void timerCallback() override
    {
        if (!m_pending.exchange(false))
            return;
        m_running = true;
        // Members added meanwhile have posted nothing yet; they are walked too, harmlessly.
        for (std::size_t i = 0; i < m_members.size(); ++i)
            if (auto* member = m_members[i])
                member->runPending();
        m_running = false;
        std::erase(m_members, nullptr);
    }

    std::vector<MessageThreadHandOff*> m_members;
    bool m_running = false;
    std::atomic<bool> m_pending{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

MessageThreadHandOff::MessageThreadHandOff(std::function<void(unsigned)> work) : m_work(std::move(work))
{
    m_hub->add(this);
}

MessageThreadHandOff::~MessageThreadHandOff()
{
    m_hub->remove(this);
}

void MessageThreadHandOff::post(unsigned flags) noexcept
{
    m_flags.fetch_or(flags);
    m_hub->post();
}

void MessageThreadHandOff::runPending()
{
    if (const auto flags = m_flags.exchange(0); flags != 0)
        m_work(flags);
}
