// SPDX-License-Identifier: GPL-3.0-or-later
// While another thread holds a lock of the side that prepares audio, or waits for the allocator in
// the middle of changing the sampler, an audio block still finishes: flags and latches say when
// the other thread is inside, a watchdog fails a block that would wait for it.

#include "../LockProbes.h"
#include "AllocationCounter.h"
#include "SamplerRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace Velmo::Testing;
using Velmo::Testing::LockAccess;
using Velmo::Testing::signalled;
using Velmo::Testing::Watchdog;

namespace
{
constexpr int k_blockLength = 2048;

std::vector<SampleSpec> twoSamples()
{
    return {{1, constant(0.25f, 4800), std::nullopt}, {2, constant(0.25f, 4800), std::nullopt}};
}

// Another thread's wait, entered and released by the test.
struct Hold
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    void enterAndWait()
    {
        entered.set_value();
        released.wait();
    }
};

// Waits inside the bank manager's notice, under the manager's lock.
class WaitingBankListener : public Velmo::Core::Sampler::SampleBankManagerListener
{
public:
    explicit WaitingBankListener(Hold& hold) : m_hold(hold) {}
    void sampleBankLoaded(SampleBankManager&, std::int32_t) override { m_hold.enterAndWait(); }

private:
    Hold& m_hold;
};
} // namespace

TEST(SamplerLocks, ABlockFinishesWhileAnotherThreadHoldsTheLockOfASamplesAudioJob)
{
    using LockOf = std::function<std::unique_lock<std::mutex>(Sample::Sample&)>;
    struct Case
    {
        const char* lock;
        LockOf hold;
    };
    const Case cases[] = {
        // The voice's audio is adapted and its decoding gone: another decoding of the same sample.
        {"the sample loader's",
         [](Sample::Sample& sample)
         {
             sample.loadOriginalData();
             return LockAccess::holdWaitLock(*sample.getOriginalData());
         }},
        {"the pre-processor's",
         [](Sample::Sample& sample) { return LockAccess::holdWaitLock(*sample.waitForPreProcessedData()); }},
        {"the sample's audio", [](Sample::Sample& sample) { return LockAccess::holdAudioLock(sample); }},
    };
    for (const auto& c : cases)
    {
        SamplerRig rig(twoSamples());
        const auto voice = rig.assign(48, 1);
        ASSERT_NE(voice, nullptr);
        auto lock = c.hold(*voice->getSample());

        juce::AudioBuffer<float> out;
        Watchdog block([&] { out = rig.play({noteOn(0, 48)}, k_blockLength, k_blockLength); });
        EXPECT_TRUE(block.finished()) << c.lock;
        lock.unlock();
        EXPECT_TRUE(block.finished()) << c.lock;
        EXPECT_GT(peak(out, 0, k_lookAhead, k_blockLength), 0.1f) << c.lock;
    }
}

TEST(SamplerLocks, ABlockFinishesWhileABankLoadHoldsTheBankManagersLock)
{
    SamplerRig rig(twoSamples());
    rig.assign(48, 1);
    Hold hold;
    // After the sampler: its own notice has come and gone under the same lock.
    WaitingBankListener listener(hold);
    rig.manager().addListener(&listener);

    Velmo::Testing::TemporaryFolder folder;
    const auto path = writeBank(folder.path(), {{1, constant(0.1f, 480), std::nullopt}});
    const int index = rig.manager().allocateBankIndex();
    std::thread loader([&] { rig.manager().loadSampleBank(index, path); });
    auto entered = hold.entered.get_future();
    EXPECT_TRUE(signalled(entered));
    // An assignment meanwhile waits for the manager, and must not hold the sampler's lock then.
    std::thread assigner([&] { rig.sampler().assignSample(50, rig.bank(), 2); });

    juce::AudioBuffer<float> out;
    {
        Watchdog block([&] { out = rig.play({noteOn(0, 48)}, k_blockLength, k_blockLength); });
        EXPECT_TRUE(block.finished());
        hold.release.set_value();
    }
    loader.join();
    assigner.join();
    rig.manager().removeListener(&listener);
    EXPECT_GT(peak(out, 0, k_lookAhead, k_blockLength), 0.1f);
}

// Under the sampler's lock other threads only move things into fixed storage: whatever they
// allocate comes after it, so an allocator that keeps them waiting never keeps the audio waiting.
TEST(SamplerLocks, ABlockFinishesWhileAThreadChangingTheSamplerWaitsForTheAllocator)
{
    using Change = std::function<void(SamplerRig&)>;
    struct Case
    {
        const char* change;
        Change run;
    };
    const Case cases[] = {
        {"preparing for a new rate", [](SamplerRig& rig) { rig.sampler().prepare(2, 44100.0); }},
        {"assigning another sample", [](SamplerRig& rig) { rig.sampler().assignSample(48, rig.bank(), 2); }},
        {"unassigning", [](SamplerRig& rig) { rig.sampler().unassignSample(48); }},
    };
    for (const auto& c : cases)
    {
        SamplerRig rig(twoSamples());
        rig.assign(48, 1);
        rig.assign(50, 2);

        Hold hold;
        bool canStall = true;
        std::thread changer(
            [&]
            {
                canStall = AllocationCounter::stallNextAllocation(
                    [](void* context) { static_cast<Hold*>(context)->enterAndWait(); }, &hold);
                if (!canStall)
                    hold.entered.set_value();
                c.run(rig);
            });
        auto entered = hold.entered.get_future();
        EXPECT_TRUE(signalled(entered)) << c.change;
        if (!canStall)
        {
            hold.release.set_value();
            changer.join();
            GTEST_SKIP() << "the allocation functions are not replaced in this build";
        }

        {
            Watchdog block([&] { rig.play({noteOn(0, 50)}, k_blockLength, k_blockLength); });
            EXPECT_TRUE(block.finished()) << c.change;
            hold.release.set_value();
        }
        changer.join();
        rig.sampler().waitForPendingPreparations();
    }
}
