// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the insert effects, with stand-ins of the three names that each leave their own
// mark, so that the order they ran in can be read off the output.

#include "Plugin/Processor/InsertChain.h"

#include "Dsp/VelmoDspBase.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using Velmo::Plugin::InsertChain;

namespace
{
// Drives an insert chain with three mono effects whose arithmetic records the order they ran in,
// and checks how a new order is requested, faded in and settled. A test requests an order, then
// runs blocks: each block goes through the effects by position, and only afterwards is the pending
// order applied, so a change needs several blocks to complete. Results are read from the names by
// position, the enabled flags and the last output sample. The parsing of order values is tested on
// its own, without a chain.
constexpr double k_rate = 48000.0;
constexpr int k_chainBlock = 256;

// Output = input * 10 + mark: three of them in a row leave their marks as the digits of the result.
class StandIn : public VelmoDspBase
{
public:
    StandIn(juce::String name, float mark) : m_name(std::move(name)), m_mark(mark) { setRampTime(0.01); }
    juce::String getName() const override { return m_name; }

protected:
    // The steps don't commute: marks 1, 2, 3 on a zero input give 1, then 12, then 123, while the
    // order 3, 1, 2 gives 312.
    void processInternal(juce::AudioBuffer<float>& buffer) override
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(channel, i, buffer.getSample(channel, i) * 10.0f + m_mark);
    }

private:
    juce::String m_name;
    float m_mark;
};

class Chain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::vector<float> marks{1.0f, 2.0f, 3.0f};
        for (int slot = 0; slot < 3; ++slot)
        {
            auto effect = std::make_unique<StandIn>(InsertChain::getDefaultNames()[static_cast<std::size_t>(slot)],
                                                    marks[static_cast<std::size_t>(slot)]);
            // Prepared before the move below, which leaves this pointer empty.
            effect->prepare(k_rate, 1, k_chainBlock);
            chain.setEffect(slot, std::move(effect));
        }
    }

    // One block of zeros through the slots in order; the last sample shows the order.
    float runBlock(const std::vector<bool>& poweredSlots = {true, true, true})
    {
        juce::AudioBuffer<float> buffer(1, k_chainBlock);
        buffer.clear();
        for (int position = 0; position < 3; ++position)
            chain.getEffectAt(position)->process(buffer.getArrayOfWritePointers(), 1, k_chainBlock);
        const auto powered = poweredSlots;
        // The predicate is asked by slot, the fixed index into the default names, not by the
        // position an effect currently plays at.
        chain.applyPendingOrder([powered](int slot) { return powered[static_cast<std::size_t>(slot)]; });
        // The last sample leaves any ramp inside the block the most time to finish.
        return buffer.getSample(0, k_chainBlock - 1);
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (int position = 0; position < 3; ++position)
            result.push_back(chain.getEffectAt(position)->getName().toStdString());
        return result;
    }

    InsertChain chain;
};

juce::var order(std::initializer_list<juce::var> names)
{
    return juce::Array<juce::var>(names);
}
} // namespace

TEST_F(Chain, DefaultOrderRunsNoiseDynamicReverb)
{
    EXPECT_FLOAT_EQ(runBlock(), 123.0f);
    EXPECT_EQ(names(), (std::vector<std::string>{"Noise", "Dynamic", "Reverb"}));
}

TEST_F(Chain, EveryMovingEffectFadesOutBeforeTheSwap)
{
    chain.requestOrder(order({"Reverb", "Noise", "Dynamic"}));
    runBlock();
    EXPECT_TRUE(chain.isChangingOrder());
    // The requested order puts a different effect at each position, so none may stay enabled.
    for (int position = 0; position < 3; ++position)
        EXPECT_FALSE(chain.getEffectAt(position)->isEnabled());

    // The limit of eight blocks turns a change that never ends into a failure instead of a hang.
    for (int i = 0; i < 8 && chain.isChangingOrder(); ++i)
        runBlock();
    ASSERT_FALSE(chain.isChangingOrder());
    EXPECT_EQ(names(), (std::vector<std::string>{"Reverb", "Noise", "Dynamic"}));
    // The swap is done but the effects may still be fading in, and the exact value below needs all
    // three at full level.
    for (int i = 0; i < 8; ++i)
        runBlock();
    EXPECT_FLOAT_EQ(runBlock(), 312.0f);
}

TEST_F(Chain, AnEffectThatKeepsItsPlacePlaysOn)
{
    chain.requestOrder(order({"Noise", "Reverb", "Dynamic"}));
    runBlock();
    EXPECT_TRUE(chain.getEffectAt(0)->isEnabled());
    EXPECT_FALSE(chain.getEffectAt(1)->isEnabled());
    EXPECT_FALSE(chain.getEffectAt(2)->isEnabled());
    for (int i = 0; i < 8 && chain.isChangingOrder(); ++i)
    {
        runBlock();
        EXPECT_TRUE(chain.getEffectAt(0)->isEnabled());
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"Noise", "Reverb", "Dynamic"}));
}

TEST_F(Chain, PowerDecidesWhatComesBack)
{
    // Slot 1, "Dynamic", is powered off and moves to position 0. It must stay disabled there,
    // while "Noise" comes back at position 1: power follows the effect, not the place.
    chain.requestOrder(order({"Dynamic", "Noise", "Reverb"}));
    for (int i = 0; i < 10; ++i)
        runBlock({true, false, true});
    EXPECT_EQ(names(), (std::vector<std::string>{"Dynamic", "Noise", "Reverb"}));
    EXPECT_FALSE(chain.getEffectAt(0)->isEnabled());
    EXPECT_TRUE(chain.getEffectAt(1)->isEnabled());
}

// Whatever the value, all three effects stay, each once.
TEST(ChainOrder, AnyValueBecomesAnOrderOfAllThree)
{
    struct Case
    {
        juce::var value;
        InsertChain::Arrangement expected;
    };
    // Expected values are slots listed by position. Unknown names and repeats are dropped and
    // missing slots follow in default order: "Delay", "Dynamic", "Chorus" keeps only slot 1, then
    // adds 0 and 2.
    const std::vector<Case> cases{
        {order({"Reverb", "Noise", "Dynamic"}), {2, 0, 1}},
        {order({"Noise", "Reverb", "Dynamic"}), {0, 2, 1}},
        {order({"Reverb"}), {2, 0, 1}},
        {order({"Reverb", "Reverb", "Noise"}), {2, 0, 1}},
        {order({"Delay", "Dynamic", "Chorus"}), {1, 0, 2}},
        {order({"Dynamic", "Reverb", "Noise", "Noise", "Dynamic"}), {1, 2, 0}},
        {order({}), {0, 1, 2}},
        {order({1, 2.5, juce::var()}), {0, 1, 2}},
        {juce::var("Reverb"), {0, 1, 2}},
        {juce::var(), {0, 1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InsertChain::arrangementFromValue(c.value), c.expected) << juce::JSON::toString(c.value);
}

TEST_F(Chain, ManyOrdersEndOnTheLast)
{
    const std::vector<juce::var> orders{order({"Reverb", "Noise", "Dynamic"}), order({"Dynamic", "Reverb", "Noise"}),
                                        order({"Noise", "Dynamic", "Reverb"}), order({"Dynamic", "Noise", "Reverb"}),
                                        order({"Reverb", "Dynamic", "Noise"})};
    for (int i = 0; i < 30; ++i)
    {
        chain.requestOrder(orders[static_cast<std::size_t>(i) % orders.size()]);
        // Only every third request is followed by a block, so orders are replaced both before a
        // block has run and while an earlier change is under way. The last block here runs at 27,
        // leaving requests 28 and 29 for the loop below.
        if (i % 3 == 0)
            runBlock();
    }
    for (int i = 0; i < 20; ++i)
        runBlock();
    EXPECT_FALSE(chain.isChangingOrder());
    // 29 % 5 == 4.
    EXPECT_EQ(names(), (std::vector<std::string>{"Reverb", "Dynamic", "Noise"}));
    EXPECT_FLOAT_EQ(runBlock(), 321.0f);
}
