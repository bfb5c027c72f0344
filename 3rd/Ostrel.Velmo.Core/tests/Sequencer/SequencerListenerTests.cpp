// SPDX-License-Identifier: GPL-3.0-or-later
// Listeners of the audio thread hear phrase starts and ends inside the block; the editor's hear
// them when the message thread delivers, and a delivery that takes its time never holds a block up.

#include "../LockProbes.h"
#include "SequencerRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace Velmo::Core::Sequencer;
using namespace Velmo::Core::Sequencer::Testing;
using Velmo::Testing::signalled;
using Velmo::Testing::Watchdog;
using SequencerEngine = Velmo::Core::Sequencer::Sequencer;

namespace
{
class RecordingListener : public SequencerEngine::Listener
{
public:
    void patternStarted(int patternIndex) override { record("started " + std::to_string(patternIndex)); }
    void patternEnded(int patternIndex) override { record("ended " + std::to_string(patternIndex)); }

    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;

protected:
    virtual void record(std::string call)
    {
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
    }
};

// Waits inside its first notice on the delivering thread, under the lock that delivery holds,
// until released.
class WaitingListener : public RecordingListener
{
public:
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<std::thread::id> deliveringThread;

private:
    void record(std::string call) override
    {
        RecordingListener::record(std::move(call));
        if (m_waited || std::this_thread::get_id() != deliveringThread.load())
            return;
        m_waited = true;
        entered.set_value();
        release.get_future().wait();
    }

    bool m_waited = false;
};

// Two phrases of steps, a listener of the audio thread and one of the editor.
template <typename EditorListener>
struct ListenerRig
{
    ListenerRig()
    {
        for (int step = 0; step < 16; ++step)
        {
            rig.setStep(0, 0, step, SequencerRig::on());
            rig.setStep(1, 1, step, SequencerRig::on());
        }
        rig.sequencer.addListener(&audio);
        rig.sequencer.addEditorListener(&editor);
    }

    ~ListenerRig()
    {
        rig.sequencer.removeListener(&audio);
        rig.sequencer.removeEditorListener(&editor);
    }

    SequencerRig rig;
    RecordingListener audio;
    EditorListener editor;
};
} // namespace

TEST(SequencerListeners, AudioListenersHearInsideTheBlockAndEditorListenersAtDelivery)
{
    ListenerRig<RecordingListener> listeners;
    auto& [rig, audio, editor] = listeners;

    std::thread audioThread([&] { rig.runBlock({SequencerRig::press(0, 10), SequencerRig::press(1, 300)}); });
    const auto audioThreadId = audioThread.get_id();
    audioThread.join();
    const std::vector<std::string> heard{"started 0", "ended 0", "started 1"};
    EXPECT_EQ(audio.calls, heard);
    EXPECT_EQ(audio.threads, std::vector<std::thread::id>(3, audioThreadId));
    EXPECT_TRUE(editor.calls.empty());

    rig.sequencer.deliverEditorNotifications();
    EXPECT_EQ(editor.calls, heard);
    EXPECT_EQ(editor.threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    rig.sequencer.deliverEditorNotifications();
    EXPECT_EQ(editor.calls.size(), 3u);

    // More than the queue holds while nobody delivers: the newest are dropped, the audio listener
    // hears every one.
    rig.sequencer.removeListener(&audio);
    rig.sequencer.addListener(&audio);
    audio.calls.clear();
    editor.calls.clear();
    for (int block = 0; block < SequencerEngine::k_notificationCapacity; ++block)
        rig.runBlock({SequencerRig::press(block % 2, 0)});
    rig.sequencer.deliverEditorNotifications();
    EXPECT_EQ(audio.calls.size(), 2u * SequencerEngine::k_notificationCapacity);
    EXPECT_EQ(editor.calls.size(), static_cast<std::size_t>(SequencerEngine::k_notificationCapacity - 1));
    EXPECT_TRUE(std::equal(editor.calls.begin(), editor.calls.end(), audio.calls.begin()));
}

TEST(SequencerListeners, ABlockFinishesWhileTheMessageThreadHoldsTheListenerLock)
{
    ListenerRig<WaitingListener> listeners;
    auto& [rig, audio, editor] = listeners;
    rig.pressAt(0, 10);

    // The message thread delivers the start and waits inside it, holding the listener list's lock.
    std::thread messageThread(
        [&]
        {
            editor.deliveringThread.store(std::this_thread::get_id());
            rig.sequencer.deliverEditorNotifications();
        });
    auto entered = editor.entered.get_future();
    EXPECT_TRUE(signalled(entered));
    {
        Watchdog block([&] { rig.runBlock({SequencerRig::press(1, 100)}); });
        EXPECT_TRUE(block.finished());
        editor.release.set_value();
    }
    messageThread.join();
    EXPECT_EQ(audio.calls, (std::vector<std::string>{"started 0", "ended 0", "started 1"}));

    rig.sequencer.deliverEditorNotifications();
    EXPECT_EQ(editor.calls, audio.calls);
}
