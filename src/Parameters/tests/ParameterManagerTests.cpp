// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "ManagerFixture.h"
#include "Parameters/ParameterManager.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace ParameterTests;
using ParamData = ParameterManager::ParamData;

namespace
{
// These tests pin down the manager's contract for registration, change delivery, saved state and
// bad input. A change with notification calls the listeners at once on the calling thread and
// marks the parameter as pending; the next block on the audio thread then calls its onChange once
// with the latest value. A silent change alters only the value and what is saved. Most tests run
// one block first and discard the recorded calls, because the first block reports every parameter.
// States are accepted whole or refused before anything is replaced, though single values that are
// not finite are skipped.
TEST_F(ParameterManagerTest, RegistersInOrderWithEmptyLabelsAndTheStateType)
{
    // The ids are neither in alphabetical order nor free of spaces, so sorting or trimming them
    // would show.
    registerParams({makeFloat("b", 0, 100, 50, "%"), makeBool("a", true), makeChoice("c 1", {"x", "y"}, 1)});

    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), 3);
    // The processor's list holds the general parameter type, which has no id, hence the casts.
    EXPECT_EQ(dynamic_cast<juce::RangedAudioParameter*>(parameters[0])->paramID, "b");
    EXPECT_EQ(dynamic_cast<juce::RangedAudioParameter*>(parameters[1])->paramID, "a");
    EXPECT_EQ(dynamic_cast<juce::RangedAudioParameter*>(parameters[2])->paramID, "c 1");
    EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(parameters[1]), nullptr);
    EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(parameters[2]), nullptr);
    // The "%" given at registration is not passed on as the platform's label.
    EXPECT_EQ(parameters[0]->getLabel(), juce::String());
    EXPECT_EQ(manager.getValueTreeState()->state.getType().toString(), k_stateType);
    EXPECT_FLOAT_EQ(manager.getRawValue("b"), 50.0f);
    EXPECT_FLOAT_EQ(manager.getRawValue("a"), 1.0f);
    // The raw value of a choice is its index, so 1 stands for "y".
    EXPECT_FLOAT_EQ(manager.getRawValue("c 1"), 1.0f);
}

// The engine starts without any values, so the first block hands it every parameter, changed or
// not.
TEST_F(ParameterManagerTest, FirstBlockCallsEveryOnChangeOnceInRegistrationOrder)
{
    registerParams(
        {makeFloat("z"), makeFloat("y", 0, 10, 3), makeBool("x", true), makeChoice("w", {"a", "b", "c"}, 2)});
    // This change is pending when the first block runs. It must merge with the initial report,
    // giving one call with 7 and not a second one beside the default 3.
    manager.setValue("y", 7.0f, true);

    audio.block(manager);

    const auto calls = takeOnChangeCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].id, "z");
    EXPECT_EQ(calls[1].id, "y");
    EXPECT_EQ(calls[2].id, "x");
    EXPECT_EQ(calls[3].id, "w");
    EXPECT_FLOAT_EQ(calls[1].value, 7.0f) << "the current value, not the default";
    EXPECT_FLOAT_EQ(calls[2].value, 1.0f);
    EXPECT_FLOAT_EQ(calls[3].value, 2.0f);

    // The initial report happens once; a block with nothing pending calls nothing.
    audio.block(manager);
    EXPECT_TRUE(takeOnChangeCalls().empty());
}

// A state restored before the first block must replace the defaults in the initial report, so the
// engine never hears the default first.
TEST_F(ParameterManagerTest, RestoredValuesReachTheFirstBlock)
{
    registerParams({makeFloat("a"), makeFloat("b")});
    manager.setValue("b", 0.75f, true);
    const auto state = savedState();

    TestProcessor otherProcessor;
    ParameterManager other;
    std::vector<float> received;
    auto d = makeFloat("a");
    auto e = makeFloat("b");
    e.onChange = [&](float value) { received.push_back(value); };
    other.addParams({d, e}, otherProcessor, k_stateType, nullptr);
    other.setState(state.getData(), static_cast<int>(state.getSize()));

    audio.block(other);
    // The matcher wants exactly one element: a call with the default before 0.75, or a repeat
    // after it, would fail.
    EXPECT_THAT(received, ::testing::ElementsAre(0.75f));
}

// Listeners hear each change, while onChange hears only the last value before a block.
TEST_F(ParameterManagerTest, ThreeChangesBetweenBlocksReachOnChangeOnceWithTheLatestValue)
{
    registerParams({makeFloat("a"), makeFloat("b")});
    // Uses up the initial report, so that the calls counted later come from the edits alone.
    audio.block(manager);
    takeOnChangeCalls();

    RecordingListener listener;
    manager.addListener("a", &listener);
    manager.setValue("a", 0.1f, true);
    manager.setValue("a", 0.2f, true);
    manager.setValue("a", 0.3f, true);

    // One call per setValue, made before it returns and on the thread that called it.
    ASSERT_EQ(listener.calls.size(), 3u);
    for (const auto& call : listener.calls)
        EXPECT_EQ(call.thread, mainThread);
    EXPECT_FLOAT_EQ(listener.calls[0].value, 0.1f);
    EXPECT_FLOAT_EQ(listener.calls[2].value, 0.3f);

    audio.block(manager);

    // The id waited once in the queue, so the audio thread replays it once, with the latest value.
    ASSERT_EQ(listener.calls.size(), 4u);
    EXPECT_EQ(listener.calls[3].thread, audio.id());
    EXPECT_FLOAT_EQ(listener.calls[3].value, 0.3f);

    const auto calls = takeOnChangeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, "a");
    EXPECT_FLOAT_EQ(calls[0].value, 0.3f);
    manager.removeListener("a", &listener);
}

// An onChange may set another parameter from the audio thread. That change is not handled in the
// same block, which keeps a chain of such changes from extending the block that started it.
TEST_F(ParameterManagerTest, AChangeMadeInsideOnChangeWaitsForTheNextBlock)
{
    RecordingListener listener;
    auto source = makeFloat("source");
    source.onChange = [this](float value)
    {
        // This onChange records its own call, as the later checks expect to find "source" among
        // the recorded calls.
        onChangeCalls.push_back({"source", value});
        if (value > 0.5f)
            manager.setValue("target", 0.9f, true);
    };
    registerParams({source, makeFloat("target")});
    audio.block(manager);
    takeOnChangeCalls();
    manager.addListener("target", &listener);

    manager.setValue("source", 0.8f, true);
    audio.block(manager);

    ASSERT_EQ(listener.calls.size(), 1u) << "the target's listeners run at once";
    EXPECT_EQ(listener.calls[0].thread, audio.id());
    EXPECT_FLOAT_EQ(listener.calls[0].value, 0.9f);
    auto calls = takeOnChangeCalls();
    // Only the source is reported in this block, although the target already has its new value.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, "source");

    audio.block(manager);
    calls = takeOnChangeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, "target");
    EXPECT_FLOAT_EQ(calls[0].value, 0.9f);
    manager.removeListener("target", &listener);
}

// Removing a listener from inside its own callback must not disturb the round that is under way.
// Adding one twice or adding null has no effect.
TEST_F(ParameterManagerTest, AListenerRemovingItselfSkipsNoOther)
{
    registerParams({makeFloat("a")});
    // The one that leaves is registered between the other two, so a skipped neighbour on either
    // side would show in the counts.
    RecordingListener first, leaving, last;
    leaving.onCall = [&] { manager.removeListener("a", &leaving); };
    manager.addListener("a", &first);
    manager.addListener("a", &leaving);
    manager.addListener("a", &last);
    manager.addListener("a", &last); // once only
    manager.addListener("a", nullptr);

    // No block runs in this test, so every count comes straight from setValue. A single call for
    // "last" also shows that its second registration was ignored.
    manager.setValue("a", 0.4f, true);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(leaving.calls.size(), 1u);
    EXPECT_EQ(last.calls.size(), 1u);

    manager.setValue("a", 0.6f, true);
    EXPECT_EQ(first.calls.size(), 2u);
    EXPECT_EQ(leaving.calls.size(), 1u);
    EXPECT_EQ(last.calls.size(), 2u);

    manager.removeListener("a", &first);
    manager.removeListener("a", &last);
}

// The calling order is part of the contract: the listener added last is called first.
TEST_F(ParameterManagerTest, ListenersAreCalledFromTheLatestToTheFirst)
{
    registerParams({makeFloat("a")});
    std::vector<int> order;
    RecordingListener one, two, three;
    one.onCall = [&] { order.push_back(1); };
    two.onCall = [&] { order.push_back(2); };
    three.onCall = [&] { order.push_back(3); };
    for (auto* l : {&one, &two, &three})
        manager.addListener("a", l);

    manager.setValue("a", 0.5f, true);
    EXPECT_THAT(order, ::testing::ElementsAre(3, 2, 1));

    for (auto* l : {&one, &two, &three})
        manager.removeListener("a", l);
}

// Far more changes than a fixed queue of 2047 ids held: two full state restores and a round of
// edits between two blocks. Every parameter must still end up in the engine with its value.
TEST_F(ParameterManagerTest, NoChangeIsLostWhateverHappensBetweenBlocks)
{
    // Chosen above 2047, so that even one change per parameter would overflow a queue of that
    // size.
    constexpr int count = 2100;
    // None of the values set below is negative, so -1 marks a parameter whose onChange never ran.
    std::vector<float> engine(count, -1.0f);
    std::vector<int> callsPerId(count, 0);
    juce::Array<ParamData> list;
    for (int i = 0; i < count; ++i)
    {
        auto d = makeFloat("p" + juce::String(i));
        // The index is captured by value because the loop variable is gone when the callback runs;
        // the vectors are shared by reference.
        d.onChange = [&, i](float value)
        {
            engine[static_cast<size_t>(i)] = value;
            ++callsPerId[static_cast<size_t>(i)];
        };
        list.add(d);
    }
    registerParams(std::move(list));
    audio.block(manager);

    for (int i = 0; i < count; ++i)
        manager.setValue("p" + juce::String(i), 0.25f, true);
    const auto quarter = savedState();
    for (int i = 0; i < count; ++i)
        manager.setValue("p" + juce::String(i), 0.75f, true);
    const auto threeQuarters = savedState();
    // Empties the pending changes from building the two states, leaving every parameter at 0.75.
    audio.block(manager);

    std::fill(callsPerId.begin(), callsPerId.end(), 0);
    // Each restore changes all 2100 parameters and the loop after them another 1050, which makes
    // 5250 changes before a single block.
    manager.setState(quarter.getData(), static_cast<int>(quarter.getSize()));
    manager.setState(threeQuarters.getData(), static_cast<int>(threeQuarters.getSize()));
    for (int i = 0; i < count; i += 2)
        manager.setValue("p" + juce::String(i), 0.5f, true);
    audio.block(manager);

    for (int i = 0; i < count; ++i)
    {
        const auto id = "p" + juce::String(i);
        ASSERT_FLOAT_EQ(engine[static_cast<size_t>(i)], manager.getRawValue(id)) << id;
        // Even ids end at 0.5. Odd ones went from 0.75 to 0.25 and back, so they hold the value
        // the engine already had.
        ASSERT_FLOAT_EQ(engine[static_cast<size_t>(i)], i % 2 == 0 ? 0.5f : 0.75f) << id;
        // Exactly one call each: repeated changes merge, and a parameter that returned to its old
        // value is still reported.
        ASSERT_EQ(callsPerId[static_cast<size_t>(i)], 1) << id;
    }
}

// An allocation can block the audio thread for an unknown time, so a block must make none, even
// with links, listeners and chained changes at work.
TEST_F(ParameterManagerTest, TheBlockStartAllocatesNothing)
{
    constexpr int count = 300;
    juce::Array<ParamData> list;
    for (int i = 0; i < count; ++i)
        list.add(i % 3 == 0 ? makeBool("p" + juce::String(i)) : makeFloat("p" + juce::String(i)));
    // The id is built once and kept in the capture. Making a String from a literal inside the
    // callback would allocate on the audio thread and spoil the count.
    auto chained = makeFloat("chained");
    chained.onChange = [this, target = juce::String("p1")](float value) { manager.setValue(target, value, true); };
    list.add(chained);
    // Both linked ids are floats, since only every third index, starting from 0, is a bool.
    manager.addParamLink({"p2", "p4", {}, ParameterManager::ParamLink::KeepOrder, 1, 0.1f});
    registerParams(std::move(list));

    RecordingListener listener;
    manager.addListener("p4", &listener);
    manager.addListener("p1", &listener);

    size_t firstBlock = 0;
    // The first block is measured on its own because it does the most work: it reports all 301
    // parameters.
    audio.run(
        [&]
        {
            AllocationCounter::start();
            manager.processPendingUpdates();
            firstBlock = AllocationCounter::stop();
        });
    EXPECT_EQ(firstBlock, 0u);

    for (int i = 0; i < count; ++i)
        manager.setValueNormalised("p" + juce::String(i), 0.5f, true);
    // Leaves the link no room: 0.95 + 0.1 exceeds 1, so p4 must stop at 1.0.
    manager.setValue("p2", 0.95f, true);
    manager.setValue("chained", 0.3f, true);
    takeOnChangeCalls();

    size_t laterBlocks = 0;
    audio.run(
        [&]
        {
            AllocationCounter::start();
            // Two blocks are needed. The first runs the chained onChange, which sets p1, and the
            // second delivers that change.
            manager.processPendingUpdates();
            manager.processPendingUpdates();
            laterBlocks = AllocationCounter::stop();
        });
    EXPECT_EQ(laterBlocks, 0u);
    EXPECT_NEAR(manager.getRawValue("p4"), 1.0f, 1.0e-6f) << "the link ran in that block";
    // p1 was set to 0.5 by the loop; 0.3 shows that the chained onChange wrote it afterwards.
    EXPECT_FLOAT_EQ(manager.getRawValue("p1"), 0.3f);

    manager.removeListener("p4", &listener);
    manager.removeListener("p1", &listener);
}

// The platform's float parameters report silent changes too; the manager's do not, like every
// other kind.
TEST_F(ParameterManagerTest, ASilentChangeTellsNobody)
{
    registerParams({makeFloat("f", 0, 10), makeBool("b"), makeChoice("c", {"x", "y", "z"})});
    audio.block(manager);
    takeOnChangeCalls();

    RecordingListener listener;
    for (const auto* id : {"f", "b", "c"})
        manager.addListener(id, &listener);

    // One parameter of each kind, because each kind has its own platform class and must stay
    // silent in the same way.
    manager.setValue("f", 4.0f, false);
    manager.setValue("b", 1.0f, false);
    manager.setValueNormalised("c", 1.0f, false);
    audio.block(manager);

    // Checked after a block, so this also rules out a change that was merely left pending.
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_TRUE(takeOnChangeCalls().empty());
    EXPECT_FLOAT_EQ(manager.getRawValue("f"), 4.0f);
    EXPECT_FLOAT_EQ(manager.getRawValue("b"), 1.0f);
    // The normalised 1.0 selects the last of three choices, index 2.
    EXPECT_FLOAT_EQ(manager.getRawValue("c"), 2.0f);

    for (const auto* id : {"f", "b", "c"})
        manager.removeListener(id, &listener);
}

// A silent change must not leave the manager believing that the old value is still in place.
TEST_F(ParameterManagerTest, AfterASilentChangeTheOldValueCanBeSetAndRestoredAgain)
{
    registerParams({makeFloat("f", 0, 10, 2)});
    const auto before = savedState();
    audio.block(manager);
    takeOnChangeCalls();

    manager.setValue("f", 6.0f, false);
    // The last announced value was 2 and so is this one. Comparing against it would drop the
    // change, although the current value is 6.
    manager.setValue("f", 2.0f, true);
    audio.block(manager);
    auto calls = takeOnChangeCalls();
    ASSERT_EQ(calls.size(), 1u) << "the change back is a change";
    EXPECT_FLOAT_EQ(calls[0].value, 2.0f);

    // The same trap for a restore: the state holds 2, the last announced value, while the
    // parameter silently moved to 6.
    manager.setValue("f", 6.0f, false);
    manager.setState(before.getData(), static_cast<int>(before.getSize()));
    EXPECT_FLOAT_EQ(manager.getRawValue("f"), 2.0f);
}

// Saving must read the parameters' current values, not just the changes that were announced.
TEST_F(ParameterManagerTest, TheStateHoldsSilentChanges)
{
    registerParams({makeFloat("f", 0, 10)});
    manager.setValue("f", 4.0f, false);
    const auto state = savedState();

    // Moves the value away from the saved 4, so that finding 4 again can only come from the state.
    manager.setValue("f", 9.0f, true);
    manager.setState(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_FLOAT_EQ(manager.getRawValue("f"), 4.0f);
}

// Fixes the saved layout, which existing saved states depend on: a root of the manager's type and
// one PARAM child per parameter with the properties "id" and "value".
TEST_F(ParameterManagerTest, StateIsTheTreeWithOneParamChildPerParameter)
{
    registerParams({makeFloat("level", -10, 10, 0, "dB"), makeBool("mute_2 13", true)});
    manager.setValue("level", -3.5f, true);
    const auto block = savedState();

    const auto tree = juce::ValueTree::readFromData(block.getData(), block.getSize());
    ASSERT_TRUE(tree.isValid());
    EXPECT_EQ(tree.getType().toString(), k_stateType);
    const auto level = tree.getChildWithProperty("id", "level");
    ASSERT_TRUE(level.hasType("PARAM"));
    // The plain value is stored, not the normalised one, which would be (-3.5 + 10) / 20 = 0.325.
    EXPECT_FLOAT_EQ(static_cast<float>(level.getProperty("value")), -3.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(tree.getChildWithProperty("id", "mute_2 13").getProperty("value")), 1.0f);
    EXPECT_FALSE(tree.hasProperty("_delta")) << "keep-order links store no delta";
}

// The platform would reset a parameter missing from the state to its default.
TEST_F(ParameterManagerTest, RestoringKeepsParametersTheStateLacks)
{
    registerParams({makeFloat("kept", 0, 10, 1), makeFloat("restored", 0, 10)});
    audio.block(manager);
    const auto partial = stateWith(k_stateType, {{"restored", 8.0f}});

    // Moves "kept" away from its default of 1; otherwise a reset to the default could not be told
    // from keeping the value.
    manager.setValue("kept", 3.0f, true);
    audio.block(manager);
    takeOnChangeCalls();
    manager.setState(partial.getData(), static_cast<int>(partial.getSize()));
    EXPECT_FLOAT_EQ(manager.getRawValue("kept"), 3.0f);
    EXPECT_FLOAT_EQ(manager.getRawValue("restored"), 8.0f);

    audio.block(manager);
    const auto calls = takeOnChangeCalls();
    ASSERT_EQ(calls.size(), 1u) << "only the restored parameter changed";
    EXPECT_EQ(calls[0].id, "restored");

    // The restored tree had no entry for "kept", yet the next save must contain it again with its
    // current value.
    juce::MemoryBlock saved;
    manager.writeState(saved);
    const auto tree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    EXPECT_FLOAT_EQ(static_cast<float>(tree.getChildWithProperty("id", "kept").getProperty("value")), 3.0f);
}

// A saved state is outside input: a value that is not a finite number must not reach the engine.
TEST_F(ParameterManagerTest, NonFiniteRestoredValuesKeepTheCurrentValue)
{
    // The defaults 2 and 1 are the values that must survive. "fine" sits in the same states to
    // show that one bad value does not cost the others their restore.
    registerParams({makeFloat("float", 0, 10, 2), makeChoice("choice", {"a", "b", "c"}, 1), makeFloat("fine", 0, 10)});
    audio.block(manager);
    takeOnChangeCalls();

    // NaN needs its own check because every ordered comparison with it is false, so an ordinary
    // clamp lets it through. The infinities would be clamped to an end of the range instead of
    // leaving the value alone.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        const auto state = stateWith(k_stateType, {{"float", bad}, {"choice", bad}, {"fine", 4.0f}});
        manager.setState(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_FLOAT_EQ(manager.getRawValue("float"), 2.0f);
        EXPECT_FLOAT_EQ(manager.getRawValue("choice"), 1.0f);
        EXPECT_FLOAT_EQ(manager.getRawValue("fine"), 4.0f);

        audio.block(manager);
        // Looks at what the engine receives, not only at what the manager reports.
        for (const auto& call : takeOnChangeCalls())
            EXPECT_TRUE(std::isfinite(call.value)) << call.id;
    }
}

// The platform's reader believes every count a state declares; a few bytes must not make it
// recurse off the stack, loop for minutes or allocate gigabytes.
TEST_F(ParameterManagerTest, DamagedStatesAreRefusedBeforeTheyAreRead)
{
    registerParams({makeFloat("a", 0, 10)});
    manager.setValue("a", 3.0f, true);

    // Builds a state that starts with the right type name, so that it passes as the manager's own
    // and fails only on what the body writes. After the name, the format expects a property count,
    // the properties, a child count and the children.
    const auto stateOf = [](const std::function<void(juce::MemoryOutputStream&)>& body)
    {
        juce::MemoryOutputStream out;
        out.writeString(k_stateType);
        body(out);
        return out.getMemoryBlock();
    };
    constexpr int huge = 0x7fffffff;

    // Each with the words that say what is wrong with it.
    const std::pair<juce::MemoryBlock, std::string> damaged[] = {
        {stateOf(
             [](auto& out)
             {
                 // Every level declares no properties and one child, at five bytes a level. A
                 // reader that calls itself for each child would go 300000 calls deep.
                 out.writeCompressedInt(0);
                 out.writeCompressedInt(1);
                 for (int depth = 0; depth < 300000; ++depth)
                 {
                     out.writeString("c");
                     out.writeCompressedInt(0);
                     out.writeCompressedInt(1);
                 }
                 // The innermost tree closes the chain correctly, so the depth is the only thing
                 // wrong with this state.
                 out.writeString("c");
                 out.writeCompressedInt(0);
                 out.writeCompressedInt(0);
             }),
         "nests trees deeper than 64 levels"},
        {stateOf([](auto& out) { out.writeCompressedInt(huge); }), "declares a count of 2147483647 at byte "},
        {stateOf(
             [](auto& out)
             {
                 // No properties, then a huge count of children.
                 out.writeCompressedInt(0);
                 out.writeCompressedInt(huge);
             }),
         "declares a count of 2147483647 at byte "},
        {stateOf(
             [](auto& out)
             {
                 // The value itself claims a small size; the huge count belongs to the elements
                 // inside it, so nested counts need the same check.
                 out.writeCompressedInt(1);
                 out.writeString("array");
                 out.writeCompressedInt(5);
                 out.writeByte(7);
                 out.writeCompressedInt(huge);
             }),
         "declares a count of 2147483647 at byte "},
        {stateOf(
             [](auto& out)
             {
                 out.writeCompressedInt(1);
                 out.writeString("binary");
                 // Here it is the size of the value that is huge, which a reader might allocate
                 // before finding that the data has ended.
                 out.writeCompressedInt(huge);
                 out.writeByte(8);
             }),
         "declares a count of 2147483647 at byte "},
        {stateOf([](auto& out) { out.writeByte(static_cast<char>(0x81)); }), "holds a negative count at byte "},
        {stateOf([](auto& out) { out.writeByte(0x09); }), "holds a damaged count at byte "},
        {stateOf(
             [](auto& out)
             {
                 out.writeCompressedInt(1);
                 // Writes four letters without the closing zero, so the data ends before the name
                 // does.
                 out.write("name", 4);
             }),
         "ends inside a name at byte "},
        {stateOf(
             [](auto& out)
             {
                 out.writeCompressedInt(1);
                 // A lone closing zero is a name of no characters.
                 out.writeByte(0);
             }),
         "holds an empty name at byte "},
        {stateOf(
             [](auto& out)
             {
                 out.writeCompressedInt(1);
                 out.writeString("number");
                 out.writeCompressedInt(1);
                 out.writeByte(4);
                 out.writeByte(1);
                 out.writeByte(2);
             }),
         "ends inside a value at byte "},
        {stateOf([](auto& out) { out.writeCompressedInt(0); }), "ends after "},
    };
    std::vector<std::pair<juce::MemoryBlock, std::string>> all(std::begin(damaged), std::end(damaged));
    // Names that are no UTF-8 text: a lone lead byte, a stray continuation byte, an overlong
    // form, a surrogate, a code above U+10FFFF; as a tree's type and as a property's name.
    for (const char* name : {"8\xf0", "8\xc3",
                             "a\x80"
                             "b",
                             "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"})
    {
        all.emplace_back(stateOf(
                             [name](auto& out)
                             {
                                 out.writeCompressedInt(0);
                                 out.writeCompressedInt(1);
                                 // The closing zero is written too, so the name is properly ended
                                 // and only its bytes are at fault.
                                 out.write(name, std::strlen(name) + 1);
                                 out.writeCompressedInt(0);
                                 out.writeCompressedInt(0);
                             }),
                         "holds a name that is no UTF-8 text at byte ");
        all.emplace_back(stateOf(
                             [name](auto& out)
                             {
                                 out.writeCompressedInt(1);
                                 // The same bytes as a property's name, since types and property
                                 // names are read at different places.
                                 out.write(name, std::strlen(name) + 1);
                                 out.writeCompressedInt(2);
                                 out.writeByte(2);
                                 out.writeCompressedInt(0);
                             }),
                         "holds a name that is no UTF-8 text at byte ");
    }
    for (const auto& [state, words] : all)
    {
        std::string why;
        EXPECT_FALSE(manager.setState(state.getData(), static_cast<int>(state.getSize()), &why));
        // Only the beginning is compared, because several messages go on with a byte position that
        // differs from state to state.
        EXPECT_EQ(why.substr(0, words.size()), words) << why;
        // A refusal must leave both the values and the live tree as they were.
        EXPECT_FLOAT_EQ(manager.getRawValue("a"), 3.0f);
        EXPECT_EQ(manager.getValueTreeState()->state.getType().toString(), k_stateType);
    }

    // A sound state with every kind of value and some nesting still restores.
    auto tree = juce::ValueTree::readFromData(savedState().getData(), savedState().getSize());
    tree.getChildWithProperty("id", "a").setProperty("value", 7.0f, nullptr);
    juce::ValueTree nested("nested");
    // Mixes the kinds of value an array can hold, including a 64-bit number too large for 32 bits
    // and an empty value, so that the checks do not refuse legitimate data.
    juce::Array<juce::var> list{1, juce::int64(1) << 40, 2.5, true, "text", juce::var()};
    nested.setProperty("list", list, nullptr);
    // Names of any language are names.
    nested.setProperty(juce::Identifier(juce::String::fromUTF8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa5\x81")), 1,
                       nullptr);
    nested.setProperty("bytes", juce::var(juce::MemoryBlock("abc", 3)), nullptr);
    nested.appendChild(juce::ValueTree("inner").setProperty("flag", false, nullptr), nullptr);
    tree.appendChild(nested, nullptr);
    juce::MemoryOutputStream sound;
    tree.writeToStream(sound);
    EXPECT_TRUE(manager.setState(sound.getData(), static_cast<int>(sound.getDataSize())));
    EXPECT_FLOAT_EQ(manager.getRawValue("a"), 7.0f);
    // Subtrees that belong to no parameter are kept in the live tree and not dropped on restore.
    EXPECT_TRUE(manager.getValueTreeState()->state.getChildWithName("nested").getChildWithName("inner").isValid());
}

// A refused name never reaches the process's pool of names, where it would stand in for the
// valid name it decodes like, and every tree written later with that name would be damaged.
TEST_F(ParameterManagerTest, ARefusedNameLeavesLaterSavesWhole)
{
    registerParams({makeFloat("a", 0, 10)});
    // The name must not be used elsewhere in the process: were it already in the pool, the refused
    // variant could not take its place and the test would prove nothing.
    const juce::String unusedName("name_of_this_test_only_8");
    juce::MemoryOutputStream hostile;
    hostile.writeString(k_stateType);
    hostile.writeCompressedInt(0);
    hostile.writeCompressedInt(1);
    // The valid name followed by a lone lead byte, which is the variant that must never be pooled.
    const std::string lone = unusedName.toStdString() + "\xf0";
    hostile.write(lone.c_str(), lone.size() + 1);
    hostile.writeCompressedInt(0);
    hostile.writeCompressedInt(0);
    EXPECT_FALSE(manager.setState(hostile.getData(), static_cast<int>(hostile.getDataSize())));

    juce::MemoryOutputStream later;
    // The name is first turned into an Identifier here, after the refusal, so it would pick up a
    // pooled variant if there were one.
    juce::ValueTree(juce::Identifier(unusedName)).writeToStream(later);
    const auto* written = static_cast<const char*>(later.getData());
    // Makes sure that the name and its closing zero lie within the written data before they are
    // read.
    ASSERT_GT(later.getDataSize(), static_cast<std::size_t>(unusedName.length()));
    // The byte after the name must be the closing zero; with the refused variant pooled, it would
    // be 0xf0. The name is plain ASCII, so its length in characters equals its length in bytes.
    EXPECT_EQ(std::string(written, static_cast<std::size_t>(unusedName.length()) + 1),
              unusedName.toStdString() + std::string(1, '\0'));
}

// Random bytes, no data at all and a sound tree of another type are all refused, and the reason is
// optional for the caller.
TEST_F(ParameterManagerTest, DataThatIsNotOurStateReplacesNothing)
{
    registerParams({makeFloat("a", 0, 10)});
    manager.setValue("a", 3.0f, true);
    // Marks the live tree itself. Values alone could look unchanged even if the tree had been
    // replaced by another.
    manager.getValueTreeState()->state.setProperty("kept", 1, nullptr);

    const char garbage[] = "\x01\x02 definitely not a value tree";
    EXPECT_FALSE(manager.setState(garbage, static_cast<int>(sizeof(garbage))));
    EXPECT_FALSE(manager.setState(nullptr, 0));

    // This state is well formed and even holds a parameter with a matching id, so only its type
    // tells it apart.
    const auto foreign = stateWith("some_other_plugin", {{"a", 9.0f}});
    std::string why;
    EXPECT_FALSE(manager.setState(foreign.getData(), static_cast<int>(foreign.getSize()), &why));
    EXPECT_EQ(why, "is a tree of type \"some_other_plugin\", not \"" + k_stateType.toStdString() + "\"");
    EXPECT_FALSE(manager.setState(nullptr, 0, &why));
    EXPECT_EQ(why, "is empty");

    EXPECT_FLOAT_EQ(manager.getRawValue("a"), 3.0f);
    EXPECT_EQ(manager.getValueTreeState()->state.getType().toString(), k_stateType);
    EXPECT_TRUE(manager.getValueTreeState()->state.hasProperty("kept"));
}

// Reading an unknown id yields a harmless default, while adding or removing a listener throws,
// because a listener that is silently not attached would go unnoticed.
TEST_F(ParameterManagerTest, UnknownIds)
{
    registerParams({makeFloat("a")});
    RecordingListener listener;

    EXPECT_EQ(manager.getRawValue("nope"), 0.0f);
    EXPECT_EQ(manager.getParameter("nope"), nullptr);
    try
    {
        manager.addListener("nope", &listener);
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        // The exact text is checked. That of a plain std::map lookup depends on the standard
        // library, so it could not be relied on here.
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    EXPECT_THROW(manager.removeListener("nope", &listener), std::out_of_range);
    // The trailing space makes this a different id; nothing is trimmed.
    EXPECT_THROW(manager.addListener("a ", &listener), std::out_of_range) << "ids are used exactly";
}

TEST_F(ParameterManagerTest, IntParametersKeepThePlatformsTexts)
{
    ParamData count;
    count.type = ParameterManager::ParamType::Int;
    count.id = "count";
    count.range = {-2.0f, 10.0f};
    // 3.7 becomes 3 and not 4, because the fraction is cut off and not rounded.
    count.defaultValue = 3.7f;
    registerParams({count});

    auto* parameter = dynamic_cast<juce::AudioParameterInt*>(manager.getParameter("count"));
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->getRange(), juce::Range<int>(-2, 10));
    EXPECT_EQ(parameter->get(), 3) << "the default is truncated";
    // The text is the bare number, with no decimals or unit.
    EXPECT_EQ(manager.getParameter("count")->getText(manager.getNormalisedValue("count"), 0), juce::String("3"));
}

// Unlike reading, setting an unknown id stops the program through an assertion. Callers must make
// sure that the id is registered.
TEST_F(ParameterManagerTest, SettingAnUnregisteredIdIsABrokenInvariant)
{
    // In this style the death test starts the test program anew for the child process, instead of
    // only forking one that may already have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    registerParams({makeFloat("a")});
    EXPECT_DEATH(manager.setValue("b", 1.0f, true), "Assertion `entry != nullptr` failed");
}

TEST_F(ParameterManagerTest, ResetAndGesturesGoThroughToTheHost)
{
    // Counts what reaches the host side of the processor, which is separate from the manager's own
    // listeners.
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
        int changes = 0, begins = 0, ends = 0;
    } host;

    registerParams({makeFloat("a", 0, 10, 5)});
    processor.addListener(&host);

    manager.beginChangeGesture("a");
    manager.setValue("a", 1.0f, true);
    // Silent towards the host as well: it changes the value but adds nothing to the count.
    manager.setValue("a", 2.0f, false);
    manager.endChangeGesture("a");
    manager.resetToDefault("a");

    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    // One change comes from the notified setValue and one from the reset, which goes from 2 to the
    // default 5.
    EXPECT_EQ(host.changes, 2);
    EXPECT_FLOAT_EQ(manager.getRawValue("a"), 5.0f);
    EXPECT_FLOAT_EQ(manager.getNormalisedValue("a"), 0.5f);
    // The listener is local to this test and is destroyed before the fixture's processor, so it
    // has to be removed here.
    processor.removeListener(&host);
}
} // namespace
