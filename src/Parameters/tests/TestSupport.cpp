// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "Parameters/MessageThreadHandOff.h"

#include <gtest/gtest.h>

namespace ParameterTests
{
namespace
{
// The message manager lives on the main thread for the whole test run; no display is needed.
class JuceEnvironment final : public ::testing::Environment
{
public:
    // Created when the test run starts, not during static initialisation, so that JUCE takes the
    // thread running the tests as its message thread.
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

// The initialiser registers the environment before main runs. GoogleTest owns the object and
// deletes it, so nothing here may.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
} // namespace

TestProcessor::TestProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

// The thread member is declared last, so the mutex, the condition and the flags exist before
// loop() touches them.
AudioThread::AudioThread() : thread([this] { loop(); }) {}

AudioThread::~AudioThread()
{
    {
        // Setting quit under the mutex keeps the change from slipping between the loop's check and
        // its sleep, where the wake-up would be lost and join would hang.
        const std::lock_guard lock(mutex);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

// Hands over a job and sleeps until loop() sets done. Callers must take turns, as an overlapping
// call could return on the other's done. A job must not call run itself: it would wait for its own
// thread.
void AudioThread::run(std::function<void()> newJob)
{
    std::unique_lock lock(mutex);
    job = std::move(newJob);
    done = false;
    wake.notify_all();
    wake.wait(lock, [this] { return done; });
}

void AudioThread::loop()
{
    std::unique_lock lock(mutex);
    for (;;)
    {
        // The condition is checked before sleeping, so a job stored before the thread got here is
        // still found.
        wake.wait(lock, [this] { return quit || job != nullptr; });
        if (quit)
            return;
        auto current = std::move(job);
        // A moved-from function may still hold something; without this reset the loop could take
        // it for a new job.
        job = nullptr;
        lock.unlock();
        current();
        lock.lock();
        done = true;
        wake.notify_all();
    }
}

void dispatchMessages()
{
    // A marker message posted last: once it has run, everything posted before it has run too.
    std::atomic<bool> delivered{false};
    juce::MessageManager::callAsync([&delivered] { delivered = true; });
    // At most 1000 turns of 5 ms, about five seconds, so a message that never arrives ends in a
    // failure and not in a hang.
    for (int turn = 0; turn < 1000 && !delivered; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    ASSERT_TRUE(delivered.load());
    // What was handed over waits for the hand-offs' next poll.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(3 * MessageThreadHandOff::k_pollMs);
}

juce::MemoryBlock stateWith(const juce::String& type, std::initializer_list<std::pair<const char*, float>> values)
{
    juce::ValueTree tree(type);
    for (const auto& [id, value] : values)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", value, nullptr);
        tree.appendChild(child, nullptr);
    }
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream(block, false);
    tree.writeToStream(stream);
    // The stream grows its block ahead of need; flushing cuts it to the bytes written, which must
    // happen before the block is returned.
    stream.flush();
    return block;
}

ParameterManager::ParamData makeFloat(const juce::String& id, float start, float end, float defaultValue,
                                      const juce::String& label)
{
    ParameterManager::ParamData d;
    d.id = id;
    d.name = id;
    // No step and no skew, so values inside the range stay as they are when snapped.
    d.range = {start, end};
    d.defaultValue = defaultValue;
    d.label = label;
    return d;
}

ParameterManager::ParamData makeBool(const juce::String& id, bool on)
{
    ParameterManager::ParamData d;
    d.type = ParameterManager::ParamType::Bool;
    d.id = id;
    d.name = id;
    d.defaultValue = on ? 1.0f : 0.0f;
    return d;
}

ParameterManager::ParamData makeChoice(const juce::String& id, const juce::StringArray& choices, int defaultIndex)
{
    ParameterManager::ParamData d;
    d.type = ParameterManager::ParamType::Choice;
    d.id = id;
    d.name = id;
    d.choices = choices;
    // The default is the index stored as a float; it isn't checked against the choices.
    d.defaultValue = static_cast<float>(defaultIndex);
    return d;
}
} // namespace ParameterTests
