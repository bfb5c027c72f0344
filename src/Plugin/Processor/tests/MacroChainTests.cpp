// SPDX-License-Identifier: GPL-3.0-or-later
// The macro chain: its six modules as built, what each macro moves, its transparency at 0 at every
// host rate, its rebuild on a new rate, and its audio-thread calls.
#include "AllocationCounter.h"
#include "Dsp/Effects/VelmoBitCrusher.h"
#include "Dsp/Effects/VelmoDelay.h"
#include "Dsp/Effects/VelmoFilter.h"
#include "Dsp/Effects/VelmoReverb.h"
#include "Dsp/Effects/VelmoSaturation.h"
#include "Dsp/Effects/VelmoSpeaker.h"
#include "Plugin/Processor/MacroDspHandler.h"
#include "ProcessorRig.h"
#include "RobustnessHarness.h"
#include "SpurMeasurement.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

using Velmo::Core::Macro::k_numMacros;
using Velmo::Core::Macro::MacroDspHandler;

namespace
{
const std::vector<double> k_rates = {44100.0, 48000.0, 96000.0, 192000.0};
// One whole note at the delay's tempo without a host, 120 bpm.
constexpr double k_wholeNoteMs = 2000.0;

MacroDspHandler::MacroValues allAt(float value)
{
    MacroDspHandler::MacroValues values{};
    values.fill(value);
    return values;
}

// A missing module ends the test with an exception rather than a crash.
VelmoDspBase& moduleAt(const MacroDspHandler& handler, std::size_t index)
{
    auto* module = handler.getModule(index);
    if (module == nullptr)
        throw std::out_of_range("no module " + std::to_string(index));
    return *module;
}

struct MacroChainRig
{
    explicit MacroChainRig(double rate, const MacroDspHandler::MacroValues& values = {}, int block = 128)
    {
        handler.registerChainCallbacks();
        handler.setUpMacroEffects({rate, static_cast<juce::uint32>(block), 2}, values);
    }

    template <typename Module>
    Module& module(std::size_t index) const
    {
        return dynamic_cast<Module&>(moduleAt(handler, index));
    }
    VelmoBitCrusher& crusher() const { return module<VelmoBitCrusher>(0); }
    VelmoFilter& filter() const { return module<VelmoFilter>(1); }
    VelmoDelay& delay() const { return module<VelmoDelay>(5); }
    float cutoff() const { return filter().frequencyAt(filter().getBasePosition()); }

    MacroDspHandler handler;
};
} // namespace

TEST(MacroChain, BuildsTheSixModulesInOrderWithEveryMacroAtZero)
{
    const std::vector<std::string> names{"Bitcrusher", "Filter", "Speaker", "Saturation", "Reverb", "Delay"};
    for (const double rate : k_rates)
    {
        SCOPED_TRACE(rate);
        const MacroChainRig chain(rate);
        ASSERT_EQ(chain.handler.getNumModules(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(moduleAt(chain.handler, i).getName().toStdString(), names[i]);

        EXPECT_NEAR(chain.cutoff(), 20000.0f, 1.0f);
        for (const std::size_t silent : {2u, 4u, 5u})
            EXPECT_EQ(moduleAt(chain.handler, silent).getMix(), 0.0) << names[silent];
        for (const std::size_t full : {0u, 1u, 3u})
            EXPECT_EQ(moduleAt(chain.handler, full).getMix(), 100.0) << names[full];
        // The crusher holds nothing back at the host rate.
        EXPECT_EQ(chain.crusher().getTargetRate(0), rate);
        EXPECT_EQ(chain.crusher().getHoldLength(0), 1.0);
        EXPECT_EQ(chain.crusher().getSteps(0), 65536.0);
        // Division 14, a dotted half note.
        EXPECT_NEAR(chain.delay().getTargetTimeMs(true), 0.75 * k_wholeNoteMs, 0.01);
        EXPECT_NEAR(chain.delay().getTargetTimeMs(false), 0.75 * k_wholeNoteMs, 0.01);
        EXPECT_NEAR(chain.delay().getFeedback(), 0.297f, 1.0e-6f);
    }
}

TEST(MacroChain, MultiDelayPicksTheNearestDivision)
{
    struct Case
    {
        float value;
        int division;
        float feedback;
    };
    // 45 gives 9.5 and 55 gives 8.5: halves round away from zero.
    const std::vector<Case> cases{
        {0.0f, 14, 0.297f}, {45.0f, 10, 0.43335f}, {50.0f, 9, 0.4485f}, {55.0f, 9, 0.46365f}, {100.0f, 4, 0.6f}};
    MacroChainRig chain(48000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        chain.handler.setMacroValue(Velmo::Core::Macro::MultiDelay, c.value);
        const double expected = VelmoDelay::divisionLength(c.division) * k_wholeNoteMs;
        EXPECT_NEAR(chain.delay().getTargetTimeMs(true), expected, 0.01);
        EXPECT_NEAR(chain.delay().getTargetTimeMs(false), expected, 0.01);
        EXPECT_NEAR(chain.delay().getMix(), static_cast<double>(c.value) / 100.0 * 40.0, 1.0e-4);
        EXPECT_NEAR(chain.delay().getFeedback(), c.feedback, 1.0e-5f);
    }
}

TEST(MacroChain, LoFiRunsFromTheHostRateDownToItsLowestRate)
{
    struct Case
    {
        double rate;
        float value;
        double targetRate;
        float cutoff;
        double steps;
    };
    // At 44.1 kHz the half-way point is 44100 * (6800 / 44100)^0.5; at other rates it moves with
    // the top of the range, and 100 reaches 6800 Hz everywhere.
    const std::vector<Case> cases{
        {44100.0, 50.0f, 17317.0, 7616.0f, std::pow(2.0, 16.0 - std::pow(0.225, 0.3) * 15.0)},
        {96000.0, 50.0f, std::sqrt(96000.0 * 6800.0), 7616.0f, std::pow(2.0, 16.0 - std::pow(0.225, 0.3) * 15.0)},
        {44100.0, 100.0f, 6800.0, 2900.0f, std::pow(2.0, 16.0 - std::pow(0.45, 0.3) * 15.0)},
        {192000.0, 100.0f, 6800.0, 2900.0f, std::pow(2.0, 16.0 - std::pow(0.45, 0.3) * 15.0)},
        {192000.0, 0.0f, 192000.0, 20000.0f, 65536.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.value));
        MacroChainRig chain(c.rate);
        chain.handler.setMacroValue(Velmo::Core::Macro::LoFi, c.value);
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_NEAR(chain.crusher().getTargetRate(channel), c.targetRate, 1.0);
            EXPECT_NEAR(chain.crusher().getHoldLength(channel), c.rate / c.targetRate, 1.0e-3);
            EXPECT_NEAR(chain.crusher().getSteps(channel), c.steps, c.steps * 1.0e-4);
        }
        EXPECT_NEAR(chain.cutoff(), c.cutoff, 1.0f);
        EXPECT_NEAR(moduleAt(chain.handler, 2).getMix(), static_cast<double>(c.value), 1.0e-4);
    }
}

TEST(MacroChain, SlapDelayAndDriveMoveTheirModules)
{
    MacroChainRig chain(48000.0);
    auto& saturation = chain.module<VelmoSaturation>(3);
    chain.handler.setMacroValue(Velmo::Core::Macro::SlapDelay, 50.0f);
    EXPECT_NEAR(moduleAt(chain.handler, 4).getMix(), 7.8, 1.0e-5);
    chain.handler.setMacroValue(Velmo::Core::Macro::Drive, 100.0f);
    EXPECT_NEAR(saturation.getDrive(), 0.8f, 1.0e-6f);
    // Values from outside stop at the ends of the control.
    chain.handler.setMacroValue(Velmo::Core::Macro::Drive, 250.0f);
    EXPECT_NEAR(saturation.getDrive(), 0.8f, 1.0e-6f);
    chain.handler.setMacroValue(Velmo::Core::Macro::SlapDelay, std::nanf(""));
    EXPECT_EQ(moduleAt(chain.handler, 4).getMix(), 0.0);
}

// Holding at a fixed 44.1 kHz put images of a 5 kHz tone 30 dB below it at 96 and 192 kHz.
TEST(MacroChain, AtZeroAddsNoComponentsAtAnyRate)
{
    for (const double rate : k_rates)
    {
        SCOPED_TRACE(rate);
        MacroChainRig chain(rate);
        const double w = 2.0 * std::numbers::pi * 5000.0 / rate;
        const auto output = DspTesting::runBlocks(
            [&chain](juce::AudioBuffer<float>& block)
            { chain.handler.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples()); },
            [w](int n) { return static_cast<float>(0.5 * std::sin(w * n)); }, 65536 + static_cast<int>(rate / 2.0));
        const auto reading = DspTesting::readSpurs(output, 5000.0, rate);
        EXPECT_LT(reading.strongestSpurDb, -80.0) << "at " << reading.spurFrequency << " Hz";
    }
}

TEST(MacroChain, ASecondPrepareAtAnotherRateRebuildsAndKeepsTheMacros)
{
    ProcessorTesting::ProcessorRig rig(false);
    rig.set("macro_0", 50.0f);
    rig.set("macro_2", 45.0f);
    rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block);
    auto& handler = rig.processor().getMacroHandler();
    EXPECT_NEAR(dynamic_cast<VelmoBitCrusher&>(moduleAt(handler, 0)).getTargetRate(0), std::sqrt(48000.0 * 6800.0),
                1.0);

    rig.prepare(96000.0, 256);
    ASSERT_EQ(handler.getNumModules(), 6u);
    for (std::size_t i = 0; i < handler.getNumModules(); ++i)
        EXPECT_EQ(moduleAt(handler, i).getSampleRate(), 96000.0) << i;
    const auto& crusher = dynamic_cast<VelmoBitCrusher&>(moduleAt(handler, 0));
    const auto& filter = dynamic_cast<VelmoFilter&>(moduleAt(handler, 1));
    const auto& delay = dynamic_cast<VelmoDelay&>(moduleAt(handler, 5));
    EXPECT_NEAR(crusher.getTargetRate(0), std::sqrt(96000.0 * 6800.0), 1.0);
    EXPECT_NEAR(filter.frequencyAt(filter.getBasePosition()), 7616.0f, 1.0f);
    EXPECT_NEAR(delay.getTargetTimeMs(true), VelmoDelay::divisionLength(10) * k_wholeNoteMs, 0.01);
    EXPECT_NEAR(delay.getMix(), 18.0, 1.0e-4);
}

TEST(MacroChain, AudioThreadCallsAllocateNothing)
{
    MacroChainRig chain(48000.0);
    juce::AudioBuffer<float> block(2, 128);
    juce::Random random(7);
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm(97.0);
    position.setIsPlaying(true);
    AllocationCounter::Scope counting;
    for (const float value : {0.0f, 37.5f, 50.0f, 100.0f, 45.0f, 55.0f, 0.0f})
    {
        for (int id = 0; id < k_numMacros; ++id)
            chain.handler.setMacroValue(id, value);
        chain.handler.setPositionInfo(position);
        for (int b = 0; b < 40; ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample(channel, i, random.nextFloat() - 0.5f);
            chain.handler.process(block.getArrayOfWritePointers(), 2, block.getNumSamples());
        }
        chain.handler.resetModules();
    }
    // Into a rest and out of it again, by a hit and by a macro move.
    int restingBlocks = 0;
    for (int round = 0; round < 2; ++round)
    {
        for (int b = 0; b < 48000 * 4 / 128; ++b)
        {
            block.clear();
            chain.handler.process(block.getArrayOfWritePointers(), 2, block.getNumSamples());
            restingBlocks += chain.handler.isResting() ? 1 : 0;
        }
        if (round == 0)
            block.setSample(0, 77, 0.5f);
        else
            chain.handler.setMacroValue(Velmo::Core::Macro::Drive, 20.0f);
        chain.handler.process(block.getArrayOfWritePointers(), 2, block.getNumSamples());
        EXPECT_FALSE(chain.handler.isResting());
    }
    EXPECT_EQ(counting.getCount(), 0u);
    EXPECT_GT(restingBlocks, 0);
}

namespace
{
class ChainSubject : public DspTesting::RobustnessSubject
{
public:
    ChainSubject() { m_handler.registerChainCallbacks(); }

    void prepare(double sampleRate, int maxBlockSize) override
    {
        m_handler.setUpMacroEffects({sampleRate, static_cast<juce::uint32>(maxBlockSize), 2}, allAt(0.0f));
    }
    void apply(DspTesting::Setting setting) override
    {
        for (int id = 0; id < k_numMacros; ++id)
            m_handler.setMacroValue(id, DspTesting::pick(setting, 0.0f, 50.0f, 100.0f));
    }
    void process(juce::AudioBuffer<float>& block) override
    {
        m_handler.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    }
    void visitState(const DspTesting::StateVisitor& visit) const override
    {
        if (const auto* filter = dynamic_cast<const VelmoFilter*>(m_handler.getModule(1)))
            visit("filter envelope", filter->getEnvelopePosition());
        if (const auto* crusher = dynamic_cast<const VelmoBitCrusher*>(m_handler.getModule(0)))
            visit("crusher hold", crusher->getHoldLength(0));
    }

private:
    MacroDspHandler m_handler;
};
} // namespace

TEST(MacroChain, StaysCleanWithEveryMacroAtZeroHalfAndFull)
{
    DspTesting::RobustnessCase robustnessCase;
    robustnessCase.name = "macro chain";
    robustnessCase.make = [] { return std::make_unique<ChainSubject>(); };
    robustnessCase.peakBound = 4.0;
    robustnessCase.singleSampleSeconds = 0.25;
    DspTesting::RobustnessOptions options;
    options.seconds = 1.0;
    const auto failures = DspTesting::runRobustness(robustnessCase, options);
    for (std::size_t i = 0; i < failures.size() && i < 10; ++i)
        ADD_FAILURE() << failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed runs";
}

namespace
{
constexpr double k_restRate = 48000.0;
constexpr auto k_restLevel = MacroDspHandler::k_restLevel;

int restSeconds(double seconds)
{
    return static_cast<int>(seconds * k_restRate);
}

// A drum-like hit at each start: two partials that die away within about 50 ms.
float restHits(const std::vector<int>& starts, int n)
{
    double sum = 0.0;
    for (const int start : starts)
    {
        if (n < start || n >= start + restSeconds(0.1))
            continue;
        const double t = (n - start) / k_restRate;
        sum += 0.5 * std::exp(-t / 0.012) *
               (std::sin(2.0 * std::numbers::pi * 180.0 * t) + 0.5 * std::sin(2.0 * std::numbers::pi * 2300.0 * t));
    }
    return static_cast<float>(sum);
}

struct RestRender
{
    std::vector<float> output;
    // Blocks after which the chain was resting.
    int restingBlocks = 0;
};

using RestBlockHook = std::function<void(MacroDspHandler& handler, int sample)>;

// The chain in blocks of blockSize, or with inSeries its six modules called one after the other,
// which never rests. The hook runs before each block, with the block's first sample.
RestRender restRender(const MacroDspHandler::MacroValues& values, int blockSize, const std::vector<int>& hits,
                      int numSamples, bool inSeries = false, const RestBlockHook& hook = {})
{
    MacroChainRig chain(k_restRate, values, blockSize);
    chain.module<VelmoSpeaker>(2).setRandomSeed(1);
    RestRender render;
    int sample = 0;
    render.output = DspTesting::runBlocks(
        [&](juce::AudioBuffer<float>& block)
        {
            if (hook)
                hook(chain.handler, sample);
            sample += block.getNumSamples();
            if (!inSeries)
            {
                chain.handler.process(block.getArrayOfWritePointers(), 2, block.getNumSamples());
                render.restingBlocks += chain.handler.isResting() ? 1 : 0;
                return;
            }
            for (std::size_t i = 0; i < chain.handler.getNumModules(); ++i)
                moduleAt(chain.handler, i).process(block.getArrayOfWritePointers(), 2, block.getNumSamples());
        },
        [&hits](int n) { return restHits(hits, n); }, numSamples, 2, blockSize);
    return render;
}

struct RestCase
{
    const char* name;
    MacroDspHandler::MacroValues values;
};

const std::vector<RestCase> k_restCases{
    {"every macro at 0", allAt(0.0f)},
    {"every macro at 50", allAt(50.0f)},
    {"every macro at 100", allAt(100.0f)},
    // Echoes a second apart: the output is quiet between them for almost as long.
    {"Multi Delay at 10", {0.0f, 0.0f, 10.0f, 0.0f}},
};
} // namespace

TEST(MacroChainRest, RestsAndWakesOnTheSameSampleWhateverTheBlockSize)
{
    // The second hit lands inside a block at every size but 1.
    const std::vector<int> hits{0, restSeconds(13.0) + 37};
    const int length = restSeconds(14.0);
    for (const auto& c : k_restCases)
    {
        SCOPED_TRACE(c.name);
        const auto reference = restRender(c.values, 128, hits, length);
        EXPECT_GT(reference.restingBlocks, 0);
        float secondHit = 0.0f;
        for (int n = hits[1]; n < hits[1] + restSeconds(0.1); ++n)
            secondHit = std::max(secondHit, std::abs(reference.output[static_cast<std::size_t>(n)]));
        EXPECT_GT(secondHit, 0.1f);
        for (const int blockSize : {1, 64, 1000})
        {
            SCOPED_TRACE(blockSize);
            const auto render = restRender(c.values, blockSize, hits, length);
            EXPECT_GT(render.restingBlocks, 0);
            int firstDifference = -1;
            for (std::size_t n = 0; n < render.output.size() && firstDifference < 0; ++n)
                if (render.output[n] != reference.output[n])
                    firstDifference = static_cast<int>(n);
            EXPECT_EQ(firstDifference, -1);
        }
    }
}

// Moves during a rest reach the modules: a delay brought back plays the echoes it held, and a hit
// after "Lo-Fi" and "Drive" moved sounds as it would in a chain that never rested.
TEST(MacroChainRest, MacroMovesDuringARestAreHeard)
{
    struct Case
    {
        const char* name;
        std::vector<int> hits;
        RestBlockHook hook;
    };
    const int restingFrom = restSeconds(6.0);
    const std::vector<Case> cases{
        {"delay held, then brought back",
         {0},
         [restingFrom](MacroDspHandler& handler, int sample)
         {
             if (sample == 0)
                 handler.setMacroValue(Velmo::Core::Macro::MultiDelay, 100.0f);
             else if (sample == 128 * 10)
                 handler.setMacroValue(Velmo::Core::Macro::MultiDelay, 0.0f);
             else if (sample == restingFrom)
                 handler.setMacroValue(Velmo::Core::Macro::MultiDelay, 100.0f);
         }},
        {"Lo-Fi and Drive moved before a hit",
         {0, restingFrom + restSeconds(0.5) + 11},
         [restingFrom](MacroDspHandler& handler, int sample)
         {
             if (sample != restingFrom)
                 return;
             handler.setMacroValue(Velmo::Core::Macro::LoFi, 100.0f);
             handler.setMacroValue(Velmo::Core::Macro::Drive, 100.0f);
         }},
    };
    const int length = restSeconds(8.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int restingAtTheMove = 0;
        const auto rested = restRender(allAt(0.0f), 128, c.hits, length, false,
                                       [&](MacroDspHandler& handler, int sample)
                                       {
                                           if (sample == restingFrom)
                                               restingAtTheMove = handler.isResting() ? 1 : 0;
                                           c.hook(handler, sample);
                                       });
        const auto inSeries = restRender(allAt(0.0f), 128, c.hits, length, true, c.hook);
        EXPECT_EQ(restingAtTheMove, 1);
        float heard = 0.0f;
        float difference = 0.0f;
        for (int n = restingFrom; n < length; ++n)
        {
            const float expected = inSeries.output[static_cast<std::size_t>(n)];
            heard = std::max(heard, std::abs(expected));
            difference = std::max(difference, std::abs(rested.output[static_cast<std::size_t>(n)] - expected));
        }
        EXPECT_GT(heard, 0.01f);
        // What the rest left out was below the rest level and stays there.
        EXPECT_LT(difference, 10.0f * k_restLevel);
    }
}

// Against the modules called in series, which never rest. Every sample of the tail above the
// rest level comes out unchanged, and the rest gives zeros only where the tail is below it.
// Waking starts from the state the rest kept, while the chain that never rested has run its
// silent tail on. Without free-running parts that is the same state to the sample. The crusher's
// hold below the host rate, the reverb's LFOs and the worn speaker's random draws run on through
// silence, so there the hit meets them at another phase: the same sound, energy within 0.5 dB.
TEST(MacroChainRest, AgainstAChainThatNeverRests)
{
    struct Case
    {
        const char* name;
        MacroDspHandler::MacroValues values;
        bool freeRunning;
    };
    const std::vector<Case> cases{
        {"every macro at 0", allAt(0.0f), false},
        // Echoes a second apart: the output is quiet between them for almost as long.
        {"Multi Delay at 10", {0.0f, 0.0f, 10.0f, 0.0f}, false},
        {"Multi Delay at 100", {0.0f, 0.0f, 100.0f, 0.0f}, false},
        {"Drive at 100", {0.0f, 0.0f, 0.0f, 100.0f}, false},
        {"Lo-Fi at 50", {50.0f, 0.0f, 0.0f, 0.0f}, true},
        {"Slap Delay at 100", {0.0f, 100.0f, 0.0f, 0.0f}, true},
        {"every macro at 50", allAt(50.0f), true},
        {"every macro at 100", allAt(100.0f), true},
    };
    const std::vector<int> hits{0, restSeconds(13.0) + 37};
    const int length = restSeconds(14.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto rested = restRender(c.values, 128, hits, length);
        const auto inSeries = restRender(c.values, 128, hits, length, true);
        EXPECT_GT(rested.restingBlocks, 0);

        int lastLoud = 0;
        int longestGap = 0;
        int cuts = 0;
        for (int n = 0; n < hits[1]; ++n)
        {
            const float expected = inSeries.output[static_cast<std::size_t>(n)];
            const float actual = rested.output[static_cast<std::size_t>(n)];
            if (std::abs(expected) > k_restLevel)
            {
                longestGap = std::max(longestGap, n - lastLoud);
                lastLoud = n;
                cuts += actual != expected ? 1 : 0;
            }
            else if (actual != expected)
            {
                cuts += actual != 0.0f ? 1 : 0;
            }
        }
        EXPECT_EQ(cuts, 0);
        if (c.values[Velmo::Core::Macro::MultiDelay] == 10.0f)
        {
            // The echoes really come with long quiet gaps and last for seconds.
            EXPECT_GT(longestGap, restSeconds(0.8));
            EXPECT_GT(lastLoud, restSeconds(5.0));
        }

        float difference = 0.0f;
        double energy = 0.0;
        double expectedEnergy = 0.0;
        for (int n = hits[1]; n < length; ++n)
        {
            const auto actual = static_cast<double>(rested.output[static_cast<std::size_t>(n)]);
            const auto expected = static_cast<double>(inSeries.output[static_cast<std::size_t>(n)]);
            difference = std::max(difference, static_cast<float>(std::abs(actual - expected)));
            energy += actual * actual;
            expectedEnergy += expected * expected;
        }
        EXPECT_GT(expectedEnergy, 1.0);
        if (c.freeRunning)
            EXPECT_NEAR(10.0 * std::log10(energy / expectedEnergy), 0.0, 0.5);
        else
            EXPECT_LE(difference, k_restLevel);
    }
}

// A resting chain wakes on the first sample above the rest level on either channel, NaN and
// infinity among them; a sample at the level or below, a denormal and a signed zero leave it
// resting. Each case hides the sample at several places in a long block.
TEST(MacroChainRest, WakesOnlyOnASampleAboveTheLevel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        bool wakes;
    };
    const Case cases[] = {{nan, true},
                          {-nan, true},
                          {infinity, true},
                          {-infinity, true},
                          {2.0f * k_restLevel, true},
                          {-std::nextafter(k_restLevel, 1.0f), true},
                          {k_restLevel, false},
                          {-k_restLevel, false},
                          {std::numeric_limits<float>::denorm_min(), false},
                          {-0.0f, false}};
    constexpr int k_block = 1000;
    for (const auto& c : cases)
        for (const int channel : {0, 1})
            for (const int at : {0, 3, 517, k_block - 1})
            {
                MacroChainRig chain(k_restRate, {}, k_block);
                juce::AudioBuffer<float> block(2, k_block);
                for (int i = 0; i < restSeconds(6.0) / k_block && !chain.handler.isResting(); ++i)
                {
                    block.clear();
                    chain.handler.process(block.getArrayOfWritePointers(), 2, k_block);
                }
                ASSERT_TRUE(chain.handler.isResting());
                block.clear();
                block.setSample(channel, at, c.value);
                chain.handler.process(block.getArrayOfWritePointers(), 2, k_block);
                EXPECT_EQ(!chain.handler.isResting(), c.wakes) << c.value << " on channel " << channel << " at " << at;
                for (int i = 0; i < at; ++i)
                    ASSERT_EQ(block.getSample(0, i) == 0.0f && block.getSample(1, i) == 0.0f, true) << i;
            }
}

// A resting chain handed a block of +0 without its samples ends as the one that looked at them:
// the same output to the bit after the next hit, at every macro position. Awake it declines.
TEST(MacroChainRest, PassingSilenceIsProcessingIt)
{
    const std::vector<int> hits{0, restSeconds(13.0) + 37};
    const int length = restSeconds(14.0);
    for (const auto& c : k_restCases)
    {
        SCOPED_TRACE(c.name);
        const auto processed = restRender(c.values, 128, hits, length);
        MacroChainRig chain(k_restRate, c.values, 128);
        chain.module<VelmoSpeaker>(2).setRandomSeed(1);
        int passed = 0;
        int declinedAwake = 0;
        const auto output = DspTesting::runBlocks(
            [&](juce::AudioBuffer<float>& block)
            {
                bool zeros = true;
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        zeros = zeros && std::bit_cast<std::uint32_t>(block.getSample(channel, i)) == 0;
                const bool resting = chain.handler.isResting();
                if (zeros && chain.handler.passSilence(block.getNumSamples()))
                {
                    ++passed;
                    return;
                }
                declinedAwake += zeros && !resting ? 1 : 0;
                chain.handler.process(block.getArrayOfWritePointers(), 2, block.getNumSamples());
            },
            [&hits](int n) { return restHits(hits, n); }, length, 2, 128);
        EXPECT_GT(passed, 0);
        EXPECT_GT(declinedAwake, 0);
        EXPECT_TRUE(output == processed.output);
    }
}

namespace
{
// Two channels of their own: noise under a slow swell and a hit every 50 ms, never quiet for long.
float busySignal(int channel, int n, double rate)
{
    const double t = n / rate;
    const double swell = 0.3 + 0.2 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
    const double hit = std::exp(-std::fmod(t, 0.05) / 0.004);
    return static_cast<float>(swell * static_cast<double>(DspTesting::hashedNoise(n, channel == 0 ? 17u : 91u)) *
                              (0.2 + hit));
}

// Every sample of both channels after the block process, as bits.
std::vector<std::uint32_t> renderBits(const std::function<void(juce::AudioBuffer<float>&)>& process, double rate,
                                      int numSamples, int blockSize = 128)
{
    std::vector<std::uint32_t> bits;
    juce::AudioBuffer<float> block(2, blockSize);
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int count = std::min(blockSize, numSamples - start);
        block.setSize(2, count, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < count; ++i)
                block.setSample(channel, i, busySignal(channel, start + i, rate));
        process(block);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < count; ++i)
                bits.push_back(std::bit_cast<std::uint32_t>(block.getSample(channel, i)));
    }
    return bits;
}

std::vector<std::uint32_t> inputBits(double rate, int numSamples)
{
    return renderBits([](juce::AudioBuffer<float>&) {}, rate, numSamples);
}
} // namespace

// With every macro at 0 the speaker, the reverb and the delay sit at mix 0 with their wet level
// faded out and pass every sample unchanged, bit for bit, at every rate; the handler leaves them
// out and still gives what the six give in series. The crusher, the filter and the saturation
// change the signal and stay in.
TEST(MacroChain, AtZeroLeavesOutExactlyTheModulesThatPassEverySample)
{
    const std::vector<bool> passes{false, false, true, false, true, true};
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        const int length = static_cast<int>(rate);
        const auto input = inputBits(rate, length);
        for (std::size_t index = 0; index < passes.size(); ++index)
        {
            SCOPED_TRACE(index);
            MacroChainRig chain(rate);
            auto& module = moduleAt(chain.handler, index);
            EXPECT_EQ(module.isSilent(), passes[index]);
            const auto output =
                renderBits([&module](juce::AudioBuffer<float>& block)
                           { module.process(block.getArrayOfWritePointers(), 2, block.getNumSamples()); },
                           rate, length);
            EXPECT_EQ(output == input, passes[index]);
        }

        MacroChainRig handler(rate);
        MacroChainRig inSeries(rate);
        const auto handled =
            renderBits([&handler](juce::AudioBuffer<float>& block)
                       { handler.handler.process(block.getArrayOfWritePointers(), 2, block.getNumSamples()); },
                       rate, length);
        const auto series = renderBits(
            [&inSeries](juce::AudioBuffer<float>& block)
            {
                for (std::size_t i = 0; i < inSeries.handler.getNumModules(); ++i)
                    moduleAt(inSeries.handler, i).process(block.getArrayOfWritePointers(), 2, block.getNumSamples());
            },
            rate, length);
        EXPECT_FALSE(handler.handler.isResting());
        EXPECT_TRUE(handled == series);
    }
}
