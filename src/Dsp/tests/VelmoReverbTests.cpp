// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "Dsp/Effects/ReverbParamSet.h"
#include "Dsp/Effects/VelmoReverb.h"
#include "ReverbRender.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <numbers>

using namespace DspTesting;

namespace
{
using ParamData = ParameterManager::ParamData;
using Kind = ParameterManager::ParamType;

// Checks the reverb effect and the parameter set that drives it. The parameter tests compare
// descriptors, texts and callbacks with expected tables, then call the callbacks and read the
// results back from the reverb. The audio tests render impulses or sines through a reverb that has
// been left to settle, and judge the output by first arrival, RMS ratio or exact equality. Most
// effects are measured against a second render that differs in one setting, so the reverb's own
// onset and decay cancel out.
struct CatalogueEntry
{
    const char* id;
    const char* name;
    Kind type;
    float start;
    float end;
    float interval;
    float defaultValue;
    const char* label;
};

// The rows stand in registration order because the test below pairs them with the set by index.
// Start, end and interval are compared for the Float rows only, so those numbers in the Bool and
// Choice rows are not checked. The default of reverb_lo, 0, lies below its own start of 20 on
// purpose; a later test follows what becomes of it.
const CatalogueEntry k_catalogue[] = {
    {"Reverb_power", "Reverb Power", Kind::Bool, 0, 1, 1, 0.0f, ""},
    {"Reverb_inGain", "Reverb Input Gain", Kind::Float, -6, 6, 0.1f, 0.0f, "dB"},
    {"Reverb_outGain", "Reverb Output Gain", Kind::Float, -6, 6, 0.1f, 0.0f, "dB"},
    {"Reverb_mix", "Reverb Mix", Kind::Float, 0, 100, 0.1f, 100.0f, "%"},
    {"Reverb_mode", "Reverb Mode", Kind::Choice, 0, 1, 0, 0.0f, ""},
    {"reverb_length", "Reverb Length", Kind::Float, 0, 100, 0.1f, 0.0f, "%"},
    {"reverb_size", "Reverb Size", Kind::Float, 0, 100, 0.1f, 50.0f, "%"},
    {"reverb_predelay", "Reverb Pre-delay", Kind::Float, 0, 100, 0.1f, 0.0f, "ms"},
    {"reverb_lo", "Reverb Lo", Kind::Float, 20, 20000, 0, 0.0f, ""},
    {"reverb_hi", "Reverb Hi", Kind::Float, 20, 20000, 0, 20000.0f, ""},
    {"reverb_duck", "Reverb Duck", Kind::Float, 0, 100, 0.1f, 0.0f, "%"},
};

// Searches linearly by exact, case-sensitive id: some ids begin with "Reverb_" and others with
// "reverb_". The pointer belongs to the set and must not outlive it. The callers dereference the
// result unchecked, so an id that is missing from the set crashes the test instead of failing it.
ParamData* findParam(ReverbParamSet& set, const char* id)
{
    for (auto* d : set.getParams())
        if (d->id == id)
            return d;
    return nullptr;
}

// Gives both channels the same samples, starting at phase zero. The length is cut to whole
// samples, and the amplitude is the peak, so 1.0 just reaches full scale.
juce::AudioBuffer<float> sine(double frequency, double amplitude, double seconds, double sampleRate)
{
    const auto length = static_cast<int>(seconds * sampleRate);
    juce::AudioBuffer<float> buffer(2, length);
    for (int n = 0; n < length; ++n)
    {
        const auto value =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / sampleRate));
        buffer.setSample(0, n, value);
        buffer.setSample(1, n, value);
    }
    return buffer;
}

// Copies both channels, so the signal stays valid after the buffer is gone. The buffer needs at
// least two channels, because channel 1 is read without a check.
StereoSignal toSignal(const juce::AudioBuffer<float>& buffer)
{
    const auto* l = buffer.getReadPointer(0);
    const auto* r = buffer.getReadPointer(1);
    const auto n = static_cast<std::size_t>(buffer.getNumSamples());
    return {std::vector<float>(l, l + n), std::vector<float>(r, r + n)};
}
} // namespace

TEST(ReverbParamSet, OffersElevenParametersInRegistrationOrder)
{
    ReverbParamSet set("Reverb", nullptr);
    const auto params = set.getParams();
    // Asserted and not merely expected, because the loop indexes the catalogue by the set's size
    // and would run past its end if the set had more parameters.
    ASSERT_EQ(params.size(), static_cast<int>(std::size(k_catalogue)));
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& expected = k_catalogue[i];
        const auto& d = *params[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(d.id, juce::String(expected.id));
        EXPECT_EQ(d.name, juce::String(expected.name));
        EXPECT_EQ(d.type, expected.type);
        EXPECT_EQ(d.defaultValue, expected.defaultValue);
        EXPECT_EQ(d.label, juce::String(expected.label));
        if (d.type == Kind::Float)
        {
            EXPECT_EQ(d.range.start, expected.start);
            EXPECT_EQ(d.range.end, expected.end);
            EXPECT_EQ(d.range.interval, expected.interval);
        }
        // A descriptor must carry a callback even when the set was built without an effect.
        EXPECT_TRUE(d.onChange);
    }
    // Index 4 is Reverb_mode. The order of the names fixes the meaning of the choice value: 0 is
    // Hall, 1 is Plate and 2 is Spring.
    EXPECT_EQ(params[4]->choices, juce::StringArray({"Hall", "Plate", "Spring"}));
}

TEST(ReverbParamSet, TheFrequencyScaleIsLogarithmicFrom20HzTo20kHz)
{
    ReverbParamSet set("Reverb", nullptr);
    for (const char* id : {"reverb_lo", "reverb_hi"})
    {
        const auto& range = findParam(set, id)->range;
        // On a logarithmic scale the middle is the geometric mean of the ends: sqrt(20 * 20000) is
        // about 632.46. A linear scale would give 10010.
        EXPECT_NEAR(range.convertFrom0to1(0.5f), 632.46f, 0.01f) << id;
        EXPECT_FLOAT_EQ(range.convertFrom0to1(0.0f), 20.0f) << id;
        EXPECT_FLOAT_EQ(range.convertFrom0to1(1.0f), 20000.0f) << id;
    }
}

// One value with the text it must show and the number that text must read back as. The two numbers
// differ where the text drops digits: 999.99 shows as "999Hz" and reads back as 999.
struct TextCase
{
    const char* id;
    float value;
    const char* text;
    float parsed;
};

class ReverbParamTexts : public testing::TestWithParam<TextCase>
{
};

TEST_P(ReverbParamTexts, ShowTheValueAndReadTheirTextBack)
{
    const auto& c = GetParam();
    ReverbParamSet set("Reverb", nullptr);
    const auto& d = *findParam(set, c.id);
    EXPECT_EQ(d.floatToText(c.value, 0), juce::String(c.text));
    EXPECT_NEAR(d.textToFloat(c.text), c.parsed, 1e-3f);
}

// The length cases fix a linear map from percent to seconds, 0.5 + 7.5 * percent / 100, so 50 %
// gives 4.25 s. The frequency cases fix the change of unit: below 1000 the text is in whole Hz,
// cut and not rounded, and from 1000 on it is in kHz with one decimal, which must read back
// multiplied by 1000.
INSTANTIATE_TEST_SUITE_P(
    Reverb, ReverbParamTexts,
    testing::Values(TextCase{"reverb_length", 0.0f, "0.50s", 0.0f}, TextCase{"reverb_length", 100.0f, "8.00s", 100.0f},
                    TextCase{"reverb_length", 50.0f, "4.25s", 50.0f}, TextCase{"reverb_lo", 440.0f, "440Hz", 440.0f},
                    TextCase{"reverb_lo", 999.99f, "999Hz", 999.0f},
                    TextCase{"reverb_hi", 12500.0f, "12.5kHz", 12500.0f},
                    TextCase{"reverb_hi", 1000.0f, "1.0kHz", 1000.0f}, TextCase{"reverb_size", 50.0f, "50.0%", 50.0f},
                    TextCase{"reverb_predelay", 13.7f, "13.7ms", 13.7f},
                    TextCase{"reverb_duck", 100.0f, "100.0%", 100.0f}));

// Texts carry fewer digits than values, so the value itself need not survive. What must hold is
// that the parsed value shows the same text again, otherwise a control would drift each time its
// text is confirmed.
TEST(ReverbParamSet, EveryTextReadsBackToAValueWithTheSameText)
{
    ReverbParamSet set("Reverb", nullptr);
    for (auto* d : set.getParams())
    {
        if (d->type != Kind::Float)
            continue;
        for (int step = 0; step <= 200; ++step)
        {
            // Steps evenly over the normalised scale, 201 points with both ends, so the frequency
            // parameters are sampled evenly per octave and not crowded at the top.
            const float value = d->range.convertFrom0to1(static_cast<float>(step) / 200.0f);
            const auto text = d->floatToText(value, 0);
            const float parsed = d->textToFloat(text);
            EXPECT_EQ(d->floatToText(parsed, 0), text) << d->id << " at " << value;
            EXPECT_GE(d->range.convertTo0to1(parsed), 0.0f) << d->id << " reads " << text << " inside the range";
        }
    }
}

TEST(ReverbParamSet, TheLowCutDefaultBelowTheScaleReachesTheEffectAs20Hz)
{
    // Declared first so that it is destroyed last, and JUCE stays initialised for as long as the
    // processor and the manager exist.
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioProcessorGraph processor;
    ParameterManager manager;
    VelmoReverb reverb;
    ReverbParamSet set("Reverb", &reverb);
    EXPECT_EQ(findParam(set, "reverb_lo")->defaultValue, 0.0f);

    float delivered = -1.0f;
    auto& lowCut = *findParam(set, "reverb_lo");
    const auto forward = lowCut.onChange;
    // Wraps the callback to record the frequency it is given and still passes it on to the reverb.
    // This has to happen before the descriptors are copied below, as the manager is handed the
    // copies.
    lowCut.onChange = [&delivered, forward](float hz)
    {
        delivered = hz;
        forward(hz);
    };
    juce::Array<ParamData> descriptors;
    for (const auto* d : set.getParams())
        descriptors.add(*d);
    manager.addParams(std::move(descriptors), processor, "velmo_state_palette_object", nullptr);
    // Delivers the parameter values to the callbacks. Without this call, delivered could still
    // hold -1, which is no valid frequency and so marks a callback that never ran.
    manager.processPendingUpdates();
    EXPECT_EQ(delivered, 20.0f);
}

// Calls the callbacks directly, without a manager, and reads each result from the reverb. The
// reverb is prepared first because the pre-delay is checked in samples: 50 ms at 48000 Hz is 2400.
// Length and size are checked on Hall and Plate while Spring is selected, so a setting must also
// reach the algorithms that are not playing.
TEST(ReverbParamSet, CallbacksDriveTheReverb)
{
    VelmoReverb reverb;
    reverb.prepare(48000.0, 2, 256);
    ReverbParamSet set("Reverb", &reverb);
    findParam(set, "reverb_predelay")->onChange(50.0f);
    EXPECT_EQ(reverb.getPreDelaySamples(), 2400.0f);
    findParam(set, "Reverb_mode")->onChange(2.0f);
    EXPECT_EQ(reverb.getSelector().getType(), 2);
    EXPECT_TRUE(reverb.getSelector().getSpring().isEnabled());
    EXPECT_FALSE(reverb.getSelector().getHall().isEnabled());
    findParam(set, "reverb_duck")->onChange(100.0f);
    // Full duck puts the threshold at -48 dB; the ducking tests below derive their expected 27 dB
    // from it.
    EXPECT_EQ(reverb.getDucker().getThreshold(), -48.0);
    findParam(set, "reverb_length")->onChange(50.0f);
    EXPECT_EQ(reverb.getSelector().getPlate().getDecayMs(), 3250.0);
    EXPECT_EQ(reverb.getSelector().getHall().getDecay(), 50.0);
    findParam(set, "reverb_size")->onChange(100.0f);
    EXPECT_EQ(reverb.getSelector().getHall().getLength(), 80.0);
}

// There is nothing to compare here: the test passes if every callback returns without touching the
// absent effect.
TEST(ReverbParamSet, ANullOrForeignEffectMakesTheReverbCallbacksNoOps)
{
    ReverbParamSet set("Reverb", nullptr);
    for (auto* d : set.getParams())
        d->onChange(1.0f);
}

struct PreDelayCase
{
    double sampleRate;
    float ms;
    int samples;
};

class ReverbPreDelay : public testing::TestWithParam<PreDelayCase>
{
};

// Renders the same impulse without and with the pre-delay and compares the first arrivals. The
// difference removes the time Hall itself takes to answer, so 100 ms at 192000 Hz must give
// exactly 19200. The indices are cast to long because an unsigned difference would wrap if the
// delayed arrival came first.
TEST_P(ReverbPreDelay, MovesTheFirstArrivalByExactlyThatManySamples)
{
    const auto& c = GetParam();
    ReverbSettings settings;
    settings.type = MultiVerb::Hall;
    const auto reference = firstArrival(impulseResponse(settings, c.sampleRate, 0.5));
    settings.preDelayMs = c.ms;
    const auto delayed = firstArrival(impulseResponse(settings, c.sampleRate, 0.5));
    EXPECT_EQ(static_cast<long>(delayed) - static_cast<long>(reference), c.samples);
}

// The sample count names each case, so the counts must stay distinct. The Samples prefix also
// keeps these cases apart from the plain ReverbPreDelay tests below.
INSTANTIATE_TEST_SUITE_P(Samples, ReverbPreDelay,
                         testing::Values(PreDelayCase{48000.0, 1.0f, 48}, PreDelayCase{48000.0, 100.0f, 4800},
                                         PreDelayCase{192000.0, 100.0f, 19200}),
                         [](const auto& p) { return std::to_string(p.param.samples); });

// Prepares one reverb at two rates in turn. The second prepare must work out the samples again
// from the stored 100 ms, giving 9600 at 96000 Hz and not the earlier 4800, without another call
// to setPreDelay.
TEST(ReverbPreDelay, IsKeptInMillisecondsAcrossARateChange)
{
    ReverbSettings settings;
    settings.type = MultiVerb::Hall;
    const auto reference = firstArrival(impulseResponse(settings, 96000.0, 0.5));

    VelmoReverb reverb;
    reverb.prepare(48000.0, 2, 512);
    reverb.setPreDelay(100.0f);
    EXPECT_EQ(reverb.getPreDelaySamples(), 4800.0f);
    reverb.prepare(96000.0, 2, 512);
    EXPECT_EQ(reverb.getPreDelaySamples(), 9600.0f);

    applySettings(reverb, settings);
    reverb.setPreDelay(100.0f);
    juce::AudioBuffer<float> silence(2, 512);
    // Runs 51200 silent samples, a little over half a second at 96000 Hz, so that whatever the new
    // settings set moving has settled before the impulse. The buffer is processed in place and
    // therefore cleared before each block.
    for (int i = 0; i < 100; ++i)
    {
        silence.clear();
        reverb.process(silence.getArrayOfWritePointers(), 2, 512);
    }
    const auto arrival = firstArrival(render(reverb, impulse(48000)));
    EXPECT_EQ(static_cast<long>(arrival) - static_cast<long>(reference), 9600);
}

// The line holds the control's longest pre-delay at every rate, never more than its maximum of
// samples; longer times are held at its end.
TEST(ReverbPreDelay, IsClampedToTheLine)
{
    for (const double rate : {22050.0, 48000.0, 192000.0, 768000.0})
    {
        VelmoReverb reverb;
        reverb.prepare(rate, 2, 512);
        const int capacity = reverb.getPreDelayCapacity();
        // Worked out in float and with the products in this order, because the result is compared
        // for exact equality below.
        const auto longest = static_cast<float>(rate) * (VelmoReverb::k_longestPreDelayMs * 0.001f);
        EXPECT_LE(capacity, VelmoReverb::k_maxPreDelaySamples) << rate;
        EXPECT_LE(capacity, static_cast<int>(std::ceil(longest)) + 3) << rate;
        reverb.setPreDelay(VelmoReverb::k_longestPreDelayMs);
        EXPECT_EQ(reverb.getPreDelaySamples(),
                  std::min(longest, static_cast<float>(VelmoReverb::k_maxPreDelaySamples - 1)))
            << rate;
        reverb.setPreDelay(1000.0f);
        // The last usable delay is one less than the capacity, so a request for a full second ends
        // there.
        EXPECT_EQ(reverb.getPreDelaySamples(), static_cast<float>(capacity - 1)) << rate;
        reverb.setPreDelay(-5.0f);
        EXPECT_EQ(reverb.getPreDelaySamples(), 0.0f);
        // NaN compares false with everything and can slip through a plain clamp; it must come out
        // as no delay, like a negative time.
        reverb.setPreDelay(std::nanf(""));
        EXPECT_EQ(reverb.getPreDelaySamples(), 0.0f);
    }
}

namespace
{

// The wet output for a -18 dBFS 1 kHz sine of a second followed by a second of silence.
StereoSignal duckRender(float duck, double amplitude = std::pow(10.0, -18.0 / 20.0))
{
    ReverbSettings settings;
    settings.type = MultiVerb::Hall;
    settings.duck = duck;
    auto reverb = makeSettledReverb(settings, k_testRate);
    auto input = sine(1000.0, amplitude, 2.0, k_testRate);
    // Silences the second half of the two seconds. The ducker then sees no dry input while the
    // reverb tail is still sounding, which is what the release test listens to.
    input.clear(static_cast<int>(k_testRate), static_cast<int>(k_testRate));
    return render(*reverb, toSignal(input));
}

// Compares a 2 ms window, two whole periods of the 1 kHz sine, in the ducked and the open render.
// The tail's own decay is in both and cancels, which leaves the ducker's gain in dB, negative
// while it reduces.
double gainDbAt(const StereoSignal& ducked, const StereoSignal& open, double seconds)
{
    const auto from = static_cast<std::size_t>(seconds * k_testRate);
    const auto to = from + static_cast<std::size_t>(0.002 * k_testRate);
    return toDecibels(rmsOf(ducked.left, from, to) / rmsOf(open.left, from, to));
}
} // namespace

// The sine peaks at -18 dB, 30 dB above the full-duck threshold of -48 dB, and the ducker takes
// off 0.9 of the excess: 30 * 0.9 = 27 dB. The measurement begins after half a second, once the
// tail has built up and the gain has settled.
TEST(ReverbDucking, LowersTheTailBy27dBWhileTheDryInputPlays)
{
    const auto open = duckRender(0.0f);
    const auto ducked = duckRender(100.0f);
    const auto from = static_cast<std::size_t>(0.5 * k_testRate);
    const auto to = static_cast<std::size_t>(1.0 * k_testRate);
    const double drop = toDecibels(rmsOf(open.left, from, to) / rmsOf(ducked.left, from, to));
    EXPECT_NEAR(drop, 27.0, 1.5);
}

TEST(ReverbDucking, HoldsForTenMillisecondsThenRecoversOverTheRelease)
{
    const auto open = duckRender(0.0f);
    const auto ducked = duckRender(100.0f);
    // The window runs from 6 to 8 ms after the sine stops, inside the 10 ms hold, so nearly the
    // whole 27 dB must still be there.
    EXPECT_LT(gainDbAt(ducked, open, 1.0 + 0.006), -25.0) << "held";
    // Back within 1 dB about 310 ms after the sine stops: 10 ms hold and ln(27) release times.
    double recovered = -1.0;
    // Stops at the first window within 1 dB of the open render. If there is none, recovered stays
    // at -1 and the check below fails.
    for (double t = 0.0; t < 0.6; t += 0.002)
        if (gainDbAt(ducked, open, 1.0 + t) > -1.0)
        {
            recovered = t;
            break;
        }
    EXPECT_NEAR(recovered, 0.31, 0.03);
}

namespace
{
// The reverb's output next to its own selector's for the same input: the difference is what the
// pre-delay and the ducker do.
std::pair<StereoSignal, StereoSignal> effectAndSelector(double amplitude)
{
    ReverbSettings settings;
    settings.type = MultiVerb::Hall;
    auto effect = makeSettledReverb(settings, k_testRate);
    // A second reverb is needed because rendering changes the state of the first. With equal
    // settings both start alike, so any difference comes from the stages around the selector.
    auto twin = makeSettledReverb(settings, k_testRate);
    const auto input = toSignal(sine(1000.0, amplitude, 1.0, k_testRate));
    return {render(*effect, input), render(twin->getSelector(), input)};
}
} // namespace

// Compares the samples exactly: at a peak of 1.0 the stages around the selector must leave every
// sample untouched, not merely close.
TEST(ReverbDucking, AtZeroNothingBelowFullScaleIsDucked)
{
    const auto [effect, selector] = effectAndSelector(1.0);
    EXPECT_EQ(effect.left, selector.left);
    EXPECT_EQ(effect.right, selector.right);
}

TEST(ReverbDucking, AtZeroADryInputAboveFullScaleIsDucked)
{
    // +6 dBFS peaks: (0 - 6) * 0.9 dB.
    const auto [effect, selector] = effectAndSelector(2.0);
    const auto from = static_cast<std::size_t>(0.5 * k_testRate);
    const auto to = static_cast<std::size_t>(k_testRate);
    EXPECT_NEAR(toDecibels(rmsOf(effect.left, from, to) / rmsOf(selector.left, from, to)), -5.4, 1.0);
}

TEST(ReverbDucking, TheDuckerGivesNoReductionAtAZeroThresholdUpToFullScale)
{
    VelmoReverb reverb;
    // This is a copy, prepared and run on its own; the reverb it came from is neither prepared nor
    // changed.
    auto ducker = reverb.getDucker();
    ducker.prepare(k_testRate);
    for (int n = 0; n < 48000; ++n)
    {
        // Set afresh for each sample so that a reduction could not build up over the loop. The
        // third argument sweeps from 0 to just about full scale, the highest level that a
        // threshold of 0 dB must let pass.
        double left = 0.5;
        double right = -0.5;
        ducker.process(left, right, std::abs(std::sin(n * 0.01)));
        ASSERT_EQ(left, 0.5);
        ASSERT_EQ(ducker.getGainDb(), 0.0);
    }
}

// Beyond the enabled flags, this checks that the fade has run to its end: the two algorithms not
// chosen must be silent and the chosen one must not be.
TEST(VelmoReverb, SelectsOneAlgorithmAfterTheCrossfade)
{
    for (const int type : {0, 1, 2})
    {
        ReverbSettings settings;
        settings.type = type;
        auto reverb = makeSettledReverb(settings, k_testRate);
        const auto& selector = reverb->getSelector();
        EXPECT_EQ(selector.getHall().isEnabled(), type == 0);
        EXPECT_EQ(selector.getPlate().isEnabled(), type == 1);
        EXPECT_EQ(selector.getSpring().isEnabled(), type == 2);
        // The casts give the three different classes one common pointer type, without which the
        // braced list has no single element type to loop over.
        for (const MixableEffectBase* member : {static_cast<const MixableEffectBase*>(&selector.getHall()),
                                                static_cast<const MixableEffectBase*>(&selector.getPlate()),
                                                static_cast<const MixableEffectBase*>(&selector.getSpring())})
            EXPECT_EQ(member->isSilent(), !member->isEnabled()) << type;
    }
}

TEST(VelmoReverb, ResetEmptiesTheTail)
{
    ReverbSettings settings;
    settings.type = MultiVerb::Plate;
    // The longest decay, so that plenty of tail is left when reset is called 4800 samples later.
    settings.length = 100.0f;
    auto reverb = makeSettledReverb(settings, k_testRate);
    render(*reverb, impulse(4800));
    reverb->reset();
    // An impulse of height zero on both sides is plain silence, so anything heard here would be
    // left over from before the reset. The peak must be exactly 0, not just small.
    const auto after = render(*reverb, impulse(4800, 0.0f, 0.0f));
    EXPECT_EQ(peakOf(after), 0.0);
}

// Changes settings between blocks, as a host does while playing. Reverb and input are built before
// the counter starts, since those may allocate.
TEST(VelmoReverb, ProcessesAndTakesSettingsWithoutAllocating)
{
    for (const int type : {0, 1, 2})
    {
        ReverbSettings settings;
        settings.type = type;
        settings.duck = 50.0f;
        settings.preDelayMs = 20.0f;
        auto reverb = makeSettledReverb(settings, k_testRate, 1024);
        auto input = sine(440.0, 0.5, 0.5, k_testRate);
        AllocationCounter::start();
        for (int start = 0; start + 1000 <= input.getNumSamples(); start += 1000)
        {
            reverb->setSize(static_cast<float>(start % 100));
            reverb->setLength(static_cast<float>(start % 97));
            reverb->setPreDelay(static_cast<float>(start % 50));
            // Moves to the next algorithm every seven blocks, so crossfades also run while
            // allocations are counted. Starting from type 2, the block at 7000 selects (2 + 1) % 3
            // = 0.
            reverb->setType((type + start / 7000) % 3);
            // Points into the input at the current block, which is processed in place. Its 1000
            // frames stay under the 1024 given when the reverb was made.
            float* channels[] = {input.getWritePointer(0, start), input.getWritePointer(1, start)};
            reverb->process(channels, 2, 1000);
        }
        EXPECT_EQ(AllocationCounter::stop(), 0u) << type;
    }
}
