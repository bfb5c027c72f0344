// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "Parameters/ParameterManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace ParameterTests;
using ParamData = ParameterManager::ParamData;
using ParamLink = ParameterManager::ParamLink;

namespace
{
// These tests check how a link between two parameters moves, limits or copies the partner when one
// side changes. A test adds the link first and then the parameters, sets the start values, makes a
// change and lets the audio thread run a block before it reads both sides. A change made with
// notification off the audio thread waits for that block, while one made on the audio thread
// drives the link at once. The parameterised suite covers the modes over both routes. The single
// tests after it cover units, snapping, listeners, saved state and the meta flag.
constexpr float k_tolerance = 1.0e-5f;

struct Move
{
    const char* id;
    float value; // normalised
    // Both sides are checked after each move, because a link can also pull back the very parameter
    // that was moved.
    float expectedA;
    float expectedB;
};

// One link setup with a sequence of moves. The moves build on each other: each starts from the
// values the previous one left, so their order matters.
struct LinkCase
{
    const char* what;
    int mode;
    // The least distance B must keep above A under KeepOrder. The cases for the other modes pass
    // 0.
    float gap;
    // When false, the link is registered with an empty lock id and is in force from the start.
    bool withLock;
    float startA, startB;
    // Turns the lock on after the start values are in place, so that Offset and Mirror take their
    // distance or sum from those values.
    bool lockOn;
    std::vector<Move> moves;
};

// Where each move comes from: the editor's string API on the message thread, replayed at the next
// block, or the platform parameter itself on the audio thread (a host's automation, an onChange),
// which drives the links at once.
enum class Route
{
    ByIdOffTheAudioThread,
    ByParameterOnTheAudioThread
};

// Runs every LinkCase over both routes. Members are destroyed in reverse order, so the audio
// thread goes first, then the manager, then the processor its parameters were added to.
class LinkModes : public ::testing::TestWithParam<std::tuple<LinkCase, Route>>
{
protected:
    // The move and the block after it; the allocations the audio thread made for them.
    size_t apply(const Move& m)
    {
        // On this route the change is made on the test's own thread and the link follows in the
        // block. Nothing is counted here, so the zero only satisfies the caller's check.
        if (std::get<Route>(GetParam()) == Route::ByIdOffTheAudioThread)
        {
            manager.setValueNormalised(m.id, m.value, true);
            audio.block(manager);
            return 0;
        }

        // The lookup by id happens before the counter starts and outside the audio thread, so only
        // the change and the block are measured.
        auto* parameter = manager.getParameter(m.id);
        size_t allocations = 0;
        audio.run(
            [&]
            {
                // The counter spans both calls because the link already runs inside
                // setValueNotifyingHost, before the pending updates are processed.
                AllocationCounter::start();
                parameter->setValueNotifyingHost(m.value);
                manager.processPendingUpdates();
                allocations = AllocationCounter::stop();
            });
        return allocations;
    }

    TestProcessor processor;
    ParameterManager manager;
    AudioThread audio;
};

// Plays the moves of one case and compares A and B after each. The start is chosen so that the
// first move, not the setup, is what triggers the link.
TEST_P(LinkModes, MoveOrLimitThePartner)
{
    const auto& c = std::get<LinkCase>(GetParam());
    manager.addParamLink({"A", "B", c.withLock ? "lock" : "", c.mode, ParamLink::normalisedUnits, c.gap});
    // The lock is registered even for cases that do not use it. It is a float and not a bool so
    // that a case can place it at 0.5 and 0.51, on either side of the switching point.
    manager.addParams({makeFloat("A"), makeFloat("B"), makeFloat("lock")}, processor, k_stateType, nullptr);
    audio.block(manager);

    // With a lock the start is set while the link is off; without one it is set silently, so
    // that a start that breaks the link's rule stays as it is.
    const bool notify = c.withLock;
    manager.setValueNormalised("A", c.startA, notify);
    manager.setValueNormalised("B", c.startB, notify);
    audio.block(manager);
    if (c.lockOn)
    {
        // The expected values in this move are placeholders that nobody reads; only the allocation
        // count is checked.
        EXPECT_EQ(apply({"lock", 1.0f, 0.0f, 0.0f}), 0u);
    }

    for (const auto& move : c.moves)
    {
        EXPECT_EQ(apply(move), 0u) << c.what << ": the link step allocated, " << move.id << " to " << move.value;
        EXPECT_NEAR(manager.getNormalisedValue("A"), move.expectedA, k_tolerance)
            << c.what << ": A after " << move.id << " to " << move.value;
        EXPECT_NEAR(manager.getNormalisedValue("B"), move.expectedB, k_tolerance)
            << c.what << ": B after " << move.id << " to " << move.value;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkModes,
    ::testing::Combine(::testing::Values(LinkCase{"keep order pushes B up, then stops A below the top",
                                                  ParamLink::KeepOrder,
                                                  0.1f,
                                                  false,
                                                  0.5f,
                                                  0.55f,
                                                  false,
                                                  {{"A", 0.6f, 0.6f, 0.7f}, {"A", 0.95f, 0.9f, 1.0f}}},
                                         LinkCase{"keep order pushes A down, then stops B above the bottom",
                                                  ParamLink::KeepOrder,
                                                  0.1f,
                                                  false,
                                                  0.5f,
                                                  0.7f,
                                                  false,
                                                  {{"B", 0.55f, 0.45f, 0.55f}, {"B", 0.05f, 0.0f, 0.1f}}},
                                         LinkCase{"a sample region: start and end may meet",
                                                  ParamLink::KeepOrder,
                                                  0.0f,
                                                  false,
                                                  0.0f,
                                                  1.0f,
                                                  false,
                                                  {{"A", 0.4f, 0.4f, 1.0f},
                                                   {"B", 0.6f, 0.4f, 0.6f},
                                                   {"A", 0.8f, 0.8f, 0.8f},
                                                   {"B", 0.2f, 0.2f, 0.2f},
                                                   {"B", 0.0f, 0.0f, 0.0f}}},
                                         LinkCase{"copy follows its lock",
                                                  ParamLink::Copy,
                                                  0.0f,
                                                  true,
                                                  0.2f,
                                                  0.5f,
                                                  false,
                                                  {{"A", 0.3f, 0.3f, 0.5f},
                                                   {"lock", 1.0f, 0.3f, 0.3f},
                                                   {"A", 0.6f, 0.6f, 0.6f},
                                                   {"B", 0.1f, 0.1f, 0.1f},
                                                   {"lock", 0.0f, 0.1f, 0.1f},
                                                   {"A", 0.9f, 0.9f, 0.1f}}},
                                         LinkCase{"offset keeps the distance the lock found",
                                                  ParamLink::Offset,
                                                  0.0f,
                                                  true,
                                                  0.2f,
                                                  0.5f,
                                                  true,
                                                  {{"A", 0.4f, 0.4f, 0.7f}, {"B", 0.3f, 0.0f, 0.3f}}},
                                         LinkCase{"mirror moves the partner the other way",
                                                  ParamLink::Mirror,
                                                  0.0f,
                                                  true,
                                                  0.2f,
                                                  0.5f,
                                                  true,
                                                  {{"A", 0.3f, 0.3f, 0.4f}, {"B", 0.6f, 0.1f, 0.6f}}},
                                         LinkCase{"a lock at one half is off",
                                                  ParamLink::KeepOrder,
                                                  0.1f,
                                                  true,
                                                  0.2f,
                                                  0.5f,
                                                  false,
                                                  {{"lock", 0.5f, 0.2f, 0.5f},
                                                   {"A", 0.9f, 0.9f, 0.5f},
                                                   {"lock", 0.51f, 0.9f, 0.5f},
                                                   {"A", 0.95f, 0.9f, 1.0f}}}),
                       ::testing::Values(Route::ByIdOffTheAudioThread, Route::ByParameterOnTheAudioThread)));

// A fresh manager for tests that need their own ranges, ids or listeners and so do not fit the
// table of cases.
class ParameterLinksTest : public ::testing::Test
{
protected:
    TestProcessor processor;
    ParameterManager manager;
    AudioThread audio;
};

// The gap of 0.01 is measured between normalised positions, not in hertz. Moving the first filter
// to 0.6 therefore puts the second at 0.61, although the two ranges are built with different
// limits.
TEST_F(ParameterLinksTest, GlobalFiltersKeepTheirGapOnTheFrequencyScale)
{
    auto hiPass = makeFloat("global_hi_pass");
    hiPass.range = ParamData::generateFrequencyRange(20, 20000, 0, 0.99f);
    auto loPass = makeFloat("global_lo_pass");
    loPass.range = ParamData::generateFrequencyRange(20, 20000, 0.01f, 1);
    manager.addParamLink({"global_hi_pass", "global_lo_pass", {}, ParamLink::KeepOrder, 1, 0.01f});
    manager.addParams({hiPass, loPass}, processor, k_stateType, nullptr);

    // The start is only 0.005 apart, less than the gap, and is set silently so that the link does
    // not correct it before the move under test.
    manager.setValueNormalised("global_hi_pass", 0.3f, false);
    manager.setValueNormalised("global_lo_pass", 0.305f, false);
    audio.block(manager);

    manager.setValueNormalised("global_hi_pass", 0.6f, true);
    audio.block(manager);
    EXPECT_NEAR(manager.getNormalisedValue("global_lo_pass"), 0.61f, 1.0e-4f);
    EXPECT_NEAR(manager.getNormalisedValue("global_hi_pass"), 0.6f, 1.0e-4f);
}

// In plain units the gap is added to the real value and the result then goes through the partner's
// own range, including its interval and its upper end.
TEST_F(ParameterLinksTest, PlainUnitsUseTheRangesAndSnap)
{
    auto a = makeFloat("A", 0, 100);
    auto b = makeFloat("B", 0, 100);
    b.range.interval = 5.0f;
    manager.addParamLink({"A", "B", {}, ParamLink::KeepOrder, ParamLink::plainUnits, 12.0f});
    manager.addParams({a, b}, processor, k_stateType, nullptr);
    manager.setValue("A", 10.0f, false);
    manager.setValue("B", 50.0f, false);
    audio.block(manager);

    // 41 + 12 = 53, which the interval of 5 rounds to 55. The distance becomes 14, still no less
    // than the gap.
    manager.setValue("A", 41.0f, true);
    audio.block(manager);
    EXPECT_FLOAT_EQ(manager.getRawValue("B"), 55.0f) << "53 snaps to the partner's interval";

    // 95 + 12 = 107 lies beyond the range, so B stops at 100 and A is pulled back to 100 - 12 =
    // 88.
    manager.setValue("A", 95.0f, true);
    audio.block(manager);
    EXPECT_FLOAT_EQ(manager.getRawValue("B"), 100.0f);
    EXPECT_FLOAT_EQ(manager.getRawValue("A"), 88.0f);
}

// The link writes B, and that write must not count as a move of B that drives A in turn.
TEST_F(ParameterLinksTest, ThePartnersOwnChangeDoesNotApplyTheLinkAgain)
{
    manager.addParamLink({"A", "B", "lock", ParamLink::Mirror, 1, 0.0f});
    manager.addParams({makeFloat("A"), makeFloat("B"), makeBool("lock")}, processor, k_stateType, nullptr);
    // The lock is still off, so both values can be set with notification without moving each
    // other. Turning it on afterwards fixes the mirrored sum at 0.7.
    manager.setValueNormalised("A", 0.2f, true);
    manager.setValueNormalised("B", 0.5f, true);
    audio.block(manager);
    manager.setValue("lock", 1.0f, true);
    audio.block(manager);

    RecordingListener onB;
    manager.addListener("B", &onB);
    manager.setValueNormalised("A", 0.3f, true);
    audio.block(manager);

    // One call, on the audio thread, shows that B moved once and only in the block, not while A
    // was being set on the test's thread.
    ASSERT_EQ(onB.calls.size(), 1u);
    EXPECT_EQ(onB.calls[0].thread, audio.id());
    EXPECT_NEAR(manager.getNormalisedValue("A"), 0.3f, k_tolerance);
    EXPECT_NEAR(manager.getNormalisedValue("B"), 0.4f, k_tolerance);
    manager.removeListener("B", &onB);
}

// A restored state is taken as it was saved, even where its values break the link's rule.
TEST_F(ParameterLinksTest, RestoringAStateNeverMovesPartners)
{
    manager.addParamLink({"reverb_lo", "reverb_hi", {}, ParamLink::KeepOrder, 1, 0.1f});
    manager.addParams({makeFloat("reverb_lo"), makeFloat("reverb_hi")}, processor, k_stateType, nullptr);
    // The saved pair is 0.05 apart under a gap of 0.1. If restoring drove the link, one side would
    // be moved, for example the upper one to 0.6.
    manager.setValueNormalised("reverb_lo", 0.5f, false);
    manager.setValueNormalised("reverb_hi", 0.55f, false);
    juce::MemoryBlock saved;
    manager.writeState(saved);

    // Both values are moved away from the saved ones first, so that the restore really changes
    // both parameters.
    manager.setValueNormalised("reverb_lo", 0.1f, true);
    manager.setValueNormalised("reverb_hi", 0.3f, true);
    audio.block(manager);

    manager.setState(saved.getData(), static_cast<int>(saved.getSize()));
    audio.block(manager);
    EXPECT_NEAR(manager.getNormalisedValue("reverb_lo"), 0.5f, k_tolerance);
    EXPECT_NEAR(manager.getNormalisedValue("reverb_hi"), 0.55f, k_tolerance);

    // A change after the restore drives the link again.
    manager.setValueNormalised("reverb_lo", 0.6f, true);
    audio.block(manager);
    EXPECT_NEAR(manager.getNormalisedValue("reverb_hi"), 0.7f, k_tolerance);
}

// The distance an Offset lock found must survive a save and a restore into another manager.
TEST_F(ParameterLinksTest, AStoredDeltaIsSavedAndRestored)
{
    const auto registerLinked = [](ParameterManager& m, juce::AudioProcessor& p)
    {
        m.addParamLink({"A", "B", "offset_lock", ParamLink::Offset, 1, 0.0f});
        m.addParams({makeFloat("A"), makeFloat("B"), makeBool("offset_lock")}, p, k_stateType, nullptr);
    };
    registerLinked(manager, processor);
    manager.setValueNormalised("A", 0.2f, true);
    manager.setValueNormalised("B", 0.5f, true);
    audio.block(manager);
    manager.setValue("offset_lock", 1.0f, true);
    audio.block(manager);

    juce::MemoryBlock saved;
    manager.writeState(saved);
    const auto tree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    // The delta is A minus B, 0.2 - 0.5 = -0.3, stored on the root of the saved tree under the
    // lock's id followed by "_delta".
    EXPECT_NEAR(static_cast<float>(tree.getProperty("offset_lock_delta")), -0.3f, k_tolerance);
    EXPECT_FALSE(manager.getValueTreeState()->state.hasProperty("offset_lock_delta"))
        << "the audio thread does not write the live tree";

    TestProcessor otherProcessor;
    ParameterManager other;
    registerLinked(other, otherProcessor);
    other.setState(saved.getData(), static_cast<int>(saved.getSize()));
    // The block consumes the restored changes first, so that the next change of A is the only one
    // the link has to answer.
    audio.block(other);
    other.setValueNormalised("A", 0.4f, true);
    audio.block(other);
    // With the delta of -0.3, A at 0.4 gives B = 0.4 + 0.3 = 0.7.
    EXPECT_NEAR(other.getNormalisedValue("B"), 0.7f, k_tolerance);
}

// A host is told through the meta flag that changing a parameter may change others. The lock needs
// it too, since turning on a Copy lock moves B.
TEST_F(ParameterLinksTest, LinkedParametersAreMetaParameters)
{
    manager.addParamLink({"A", "B", "lock", ParamLink::Copy, 1, 0.0f});
    manager.addParams({makeFloat("A"), makeFloat("B"), makeBool("lock"), makeFloat("free")}, processor, k_stateType,
                      nullptr);

    for (const auto* id : {"A", "B", "lock"})
        EXPECT_TRUE(manager.getParameter(id)->isMetaParameter()) << id;
    EXPECT_FALSE(manager.getParameter("free")->isMetaParameter());
}
} // namespace
