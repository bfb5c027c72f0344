// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/DspParamSet.h"

#include "Dsp/VelmoDspBase.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using ParamData = ParameterManager::ParamData;
using Kind = ParameterManager::ParamType;

// Stands in for a real effect and records the type passed to setType(). The on/off state, mix and
// gains that the tests read back come from VelmoDspBase.
class ModeEffect : public VelmoDspBase
{
public:
    juce::String getName() const override { return "Reverb"; }
    void setType(int type) override { lastType = type; }

    // Starts outside the valid mode indices, so a test can tell setType(0) from no call at all.
    int lastType = -1;

protected:
    void processInternal(juce::AudioBuffer<float>&) override {}
};

// A set with the modes a derived set would give.
class ModedParamSet : public DspParamSet
{
public:
    ModedParamSet(const juce::String& name, VelmoDspBase* effect) : DspParamSet(name, effect)
    {
        // The position in this list is the mode's index: Hall is 0, Plate is 1 and Spring is 2.
        // The text conversions and the mode callback below rely on that order.
        setModeChoices({"Hall", "Plate", "Spring"});
    }
};

// Keeps the order of the array, so comparing the result checks the registration order as well as
// the ids.
juce::StringArray idsOf(const juce::Array<ParamData*>& params)
{
    juce::StringArray ids;
    for (const auto* d : params)
        ids.add(d->id);
    return ids;
}

// One row of expectations for a parameter. The range and text fields are compared for Float rows
// alone; the Bool and Choice rows fill them with zeros and empty text.
struct DescriptorCase
{
    DspParamSet::Parameter parameter;
    Kind type;
    const char* name;
    const char* id;
    float start;
    float end;
    float interval;
    float defaultValue;
    const char* label;
    // Checked in both directions against text, by exact comparison. The values used (0, -4.5 and
    // 100) are exact in a float, so the round trip loses nothing.
    float textValue;
    const char* text;
};

class DspParamSetDescriptors : public testing::TestWithParam<DescriptorCase>
{
};
} // namespace

TEST_P(DspParamSetDescriptors, AreNamedAfterTheEffect)
{
    const auto& c = GetParam();
    // The effect may be null here because the test reads descriptors and calls no onChange.
    DspParamSet set("Reverb", nullptr);
    const auto& d = set.getParam(c.parameter);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.name, juce::String(c.name));
    EXPECT_EQ(d.id, juce::String(c.id));
    EXPECT_EQ(d.defaultValue, c.defaultValue);
    EXPECT_EQ(d.label, juce::String(c.label));
    if (c.type == Kind::Float)
    {
        EXPECT_EQ(d.range.start, c.start);
        EXPECT_EQ(d.range.end, c.end);
        EXPECT_EQ(d.range.interval, c.interval);
        EXPECT_EQ(d.range.skew, 1.0f);
        // Stops the test here if no converter is set, since the next line calls it.
        ASSERT_TRUE(d.floatToText);
        EXPECT_EQ(d.floatToText(c.textValue, 0), juce::String(c.text));
        // The text carries its unit, so the parser has to cope with it: "-4.5dB" must give -4.5.
        EXPECT_EQ(d.textToFloat(c.text), c.textValue);
    }
}

INSTANTIATE_TEST_SUITE_P(Reverb, DspParamSetDescriptors,
                         testing::Values(DescriptorCase{DspParamSet::InputGain, Kind::Float, "Reverb Input Gain",
                                                        "Reverb_inGain", -6.0f, 6.0f, 0.1f, 0.0f, "dB", 0.0f, "0.0dB"},
                                         DescriptorCase{DspParamSet::OutputGain, Kind::Float, "Reverb Output Gain",
                                                        "Reverb_outGain", -6.0f, 6.0f, 0.1f, 0.0f, "dB", -4.5f,
                                                        "-4.5dB"},
                                         DescriptorCase{DspParamSet::Power, Kind::Bool, "Reverb Power", "Reverb_power",
                                                        0, 0, 0, 0.0f, "", 0, ""},
                                         DescriptorCase{DspParamSet::Mix, Kind::Float, "Reverb Mix", "Reverb_mix", 0.0f,
                                                        100.0f, 0.1f, 100.0f, "%", 100.0f, "100.0%"},
                                         DescriptorCase{DspParamSet::Mode, Kind::Choice, "Reverb Mode", "Reverb_mode",
                                                        0, 0, 0, 0.0f, "", 0, ""}));

TEST(DspParamSet, WithoutModesOffersFourParametersInRegistrationOrder)
{
    // The plain base class sets no mode choices, so the mode parameter must be absent from the
    // list.
    DspParamSet set("Dynamic", nullptr);
    EXPECT_EQ(idsOf(set.getParams()),
              juce::StringArray({"Dynamic_power", "Dynamic_inGain", "Dynamic_outGain", "Dynamic_mix"}));
}

TEST(DspParamSet, WithModesOffersTheModeLastWithItsChoiceTexts)
{
    ModedParamSet set("Reverb", nullptr);
    const auto params = set.getParams();
    EXPECT_EQ(idsOf(params),
              juce::StringArray({"Reverb_power", "Reverb_inGain", "Reverb_outGain", "Reverb_mix", "Reverb_mode"}));
    // getLast() yields the mode because the comparison above has fixed it as the fifth entry.
    const auto& mode = *params.getLast();
    EXPECT_EQ(mode.intToText(2, 0), juce::String("Spring"));
    EXPECT_EQ(mode.textToInt("Plate"), 1);
}

TEST(DspParamSet, ANullEffectMakesEveryCallbackANoOp)
{
    ModedParamSet set("Reverb", nullptr);
    // The moded set is used so that the loop reaches the mode callback too, five callbacks in all.
    for (auto* d : set.getParams())
    {
        ASSERT_TRUE(d->onChange) << d->id;
        d->onChange(1.0f);
    }
}

TEST(DspParamSet, CallbacksDriveTheEffect)
{
    ModeEffect effect;
    ModedParamSet set("Reverb", &effect);

    // The effect starts switched on, so a false result shows that the callback really ran. The
    // switch point lies strictly above 0.5.
    set.getParam(DspParamSet::Power).onChange(0.5f);
    EXPECT_FALSE(effect.isEnabled()) << "0.5 counts as off";
    set.getParam(DspParamSet::Power).onChange(0.51f);
    EXPECT_TRUE(effect.isEnabled());

    // 42.5 is exact in both float and double, so the widened value can be compared without a
    // tolerance.
    set.getParam(DspParamSet::Mix).onChange(42.5f);
    EXPECT_EQ(effect.getMix(), 42.5);

    // The float is cut to an integer, not rounded: 2.9 selects mode 2, the last one, where
    // rounding would give 3.
    set.getParam(DspParamSet::Mode).onChange(2.9f);
    EXPECT_EQ(effect.lastType, 2);

    // Decibels become a linear factor by 10^(dB / 20): -6 dB gives 0.501187 and 6 dB gives
    // 1.995262.
    set.getParam(DspParamSet::InputGain).onChange(-6.0f);
    EXPECT_NEAR(effect.getInputGainLinear(), 0.501187f, 1e-6f);
    set.getParam(DspParamSet::OutputGain).onChange(6.0f);
    EXPECT_NEAR(effect.getOutputGainLinear(), 1.995262f, 1e-6f);
}

TEST(DspParamSet, RegisteredDefaultsSwitchTheEffectOffAtTheFirstBlock)
{
    // Declared first so that JUCE is set up before the processor and manager exist, and is shut
    // down after they are destroyed.
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioProcessorGraph processor;
    ParameterManager manager;
    ModeEffect effect;
    // Differs from the parameter's default of 100, so the later check can see that the default
    // replaced it.
    effect.setMix(30.0);
    ModedParamSet set("Reverb", &effect);

    // The manager takes descriptors by value, while getParams() hands out pointers, so each one is
    // copied before the array is moved in.
    juce::Array<ParamData> descriptors;
    for (const auto* d : set.getParams())
        descriptors.add(*d);
    manager.addParams(std::move(descriptors), processor, "velmo_state_palette_object", nullptr);

    // Registration alone must not reach the effect. The defaults arrive with
    // processPendingUpdates(), where power's default of 0 is not above 0.5 and switches the effect
    // off.
    ASSERT_TRUE(effect.isEnabled());
    manager.processPendingUpdates();
    EXPECT_FALSE(effect.isEnabled());
    EXPECT_EQ(effect.getMix(), 100.0);
    // The mode's default of 0 has replaced the initial -1, so setType() was called even though
    // nobody changed the mode.
    EXPECT_EQ(effect.lastType, 0);

    manager.setValue("Reverb_power", 1.0f, true);
    manager.processPendingUpdates();
    EXPECT_TRUE(effect.isEnabled());
    // The registered parameter formats its value with the descriptor's own converter, so the
    // default of 100 shows one decimal and the unit.
    EXPECT_EQ(manager.getParameter("Reverb_mix")->getCurrentValueAsText(), juce::String("100.0%"));
}
