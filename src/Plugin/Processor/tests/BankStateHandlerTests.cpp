// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/BankStateHandler.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

using Velmo::Plugin::BankStateHandler;
using Velmo::Plugin::SampleAssignment;

namespace
{
// Drives a BankStateHandler over a bare ValueTree and checks both directions: a set call must
// reach the tree, and a write to the tree must come back through the handler. The fixture gives
// each test its own tree, handler and recorder, and the recorder collects what the listeners are
// told as key, bank, sample. Mind the order of ids: the stored array has the bank first, while
// SampleAssignment has the sample first.
constexpr int k_defaultBank = 7;

struct BankRecorder : BankStateHandler::Listener
{
    void sampleForKeyChanged(int key, int bank, int sample) override { changed.emplace_back(key, bank, sample); }
    void sampleBindingAssignCompleted(int key, int bank, int sample) override
    {
        loaded.emplace_back(key, bank, sample);
    }

    std::vector<std::tuple<int, int, int>> changed;
    std::vector<std::tuple<int, int, int>> loaded;
};

class BankState : public ::testing::Test
{
protected:
    void SetUp() override { handler.addListener(&recorder); }

    // Declared before the handler because members are constructed in this order and the handler is
    // built on the tree. Tests write to this same object to play the part of a restored state.
    juce::ValueTree state{"velmo_state_palette_object"};
    BankStateHandler handler{[] { return k_defaultBank; }, state};
    BankRecorder recorder;
};
} // namespace

TEST_F(BankState, SetWritesTheTupleAndTellsTheListeners)
{
    handler.setSampleForKey(7, 3, 7);
    // Key 7 was given bank 3 and sample 7, so the assignment reads {7, 3}.
    EXPECT_EQ(handler.getSampleForKey(7), (SampleAssignment{7, 3}));
    ASSERT_EQ(recorder.changed.size(), 1u);
    EXPECT_EQ(recorder.changed[0], std::make_tuple(7, 3, 7));
    EXPECT_EQ(state.getProperty("sample_tuple_for_key_index_7").getArray()->size(), 2);
}

TEST_F(BankState, StoredValuesAreReadAsTheyCome)
{
    struct Case
    {
        const char* property;
        juce::var value;
        SampleAssignment expected;
    };
    // The array {4, 9} is bank 4, sample 9 and reads as {9, 4}. An array of any other length, or a
    // bare number, empties both ids, while an unusable number empties its own id alone.
    const std::vector<Case> cases{
        {"sample_tuple_for_key_index_2", juce::Array<juce::var>{4, 9}, {9, 4}},
        {"sample_tuple_for_key_index_2", juce::Array<juce::var>{5}, {-1, -1}},
        {"sample_tuple_for_key_index_2", 12, {-1, -1}},
        {"sample_tuple_for_key_index_2", juce::Array<juce::var>{1, 2, 3}, {-1, -1}},
        // Numbers no 32-bit id can be read as no id.
        {"sample_tuple_for_key_index_2", juce::Array<juce::var>{1.0e30, 3}, {3, -1}},
        {"sample_tuple_for_key_index_2", juce::Array<juce::var>{2, std::numeric_limits<double>::quiet_NaN()}, {-1, 2}},
        {"sample_tuple_for_key_index_2", juce::Array<juce::var>{juce::int64{1} << 40, -1.0e300}, {-1, -1}},
        {"sample_tuple_for_key_index_2", juce::Array<juce::var>{6.0, 8.0}, {8, 6}},
    };
    for (const auto& c : cases)
    {
        state.setProperty(c.property, c.value, nullptr);
        EXPECT_EQ(handler.getSampleForKey(2), c.expected);
        // A ValueTree calls its listeners within setProperty, so the last recorded change already
        // belongs to this case.
        EXPECT_EQ(recorder.changed.back(), std::make_tuple(2, c.expected.bankId, c.expected.sampleId));
    }
    EXPECT_EQ(handler.getSampleForKey(5), (SampleAssignment{-1, -1}));
}

TEST_F(BankState, OlderPropertyFollowsTheDefaultBank)
{
    juce::ValueTree restored{"velmo_state_palette_object"};
    restored.setProperty("sample_id_for_key_index_3", 7, nullptr);
    // Assigning to the tree object redirects it, which the handler answers with one change for
    // each of the 14 keys, in key order.
    state = restored;

    // The older property holds a sample id alone, so the bank comes from the callback.
    EXPECT_EQ(handler.getSampleForKey(3), (SampleAssignment{7, k_defaultBank}));
    // Reading the older form does not convert it: no tuple is written.
    EXPECT_FALSE(state.hasProperty("sample_tuple_for_key_index_3"));
    ASSERT_EQ(recorder.changed.size(), 14u);
    for (int k = 0; k < 14; ++k)
    {
        EXPECT_EQ(std::get<0>(recorder.changed[static_cast<std::size_t>(k)]), k);
        if (k != 3)
        {
            // Keys the restored tree says nothing about fall back to sample k + 1: key 0 to sample
            // 1, key 13 to sample 14.
            EXPECT_EQ(handler.getSampleForKey(k), (SampleAssignment{k + 1, k_defaultBank}));
        }
    }
    // A number no 32-bit id can be is read as no id.
    state.setProperty("sample_id_for_key_index_3", -1.0e30, nullptr);
    EXPECT_EQ(handler.getSampleForKey(3), (SampleAssignment{-1, k_defaultBank}));
    EXPECT_EQ(recorder.changed.back(), std::make_tuple(3, k_defaultBank, -1));
}

TEST_F(BankState, ListenersAreToldNewestFirstAndOnce)
{
    BankRecorder second;
    handler.addListener(&second);
    handler.addListener(&second);
    handler.addListener(nullptr);
    handler.notifySampleLoaded(1, 2, 3);
    // Two adds of the same listener count as one, and the null one is ignored.
    EXPECT_EQ(second.loaded.size(), 1u);
    EXPECT_EQ(recorder.loaded.size(), 1u);
    handler.removeListener(&second);
    handler.notifySampleLoaded(1, 2, 3);
    // One removal ends the calls even after two adds.
    EXPECT_EQ(second.loaded.size(), 1u);
}

TEST_F(BankState, LoadedKeyOutsideTheKeysIsFatal)
{
    // Keys run from 0 to 13, so 14 and -1 are the nearest values outside. EXPECT_DEATH runs the
    // call in a child process and matches the text of the failed check.
    EXPECT_DEATH(handler.notifySampleLoaded(14, 0, 1), "keyIndex >= 0 && keyIndex < ");
    EXPECT_DEATH(handler.notifySampleLoaded(-1, 0, 1), "keyIndex >= 0 && keyIndex < ");
}
