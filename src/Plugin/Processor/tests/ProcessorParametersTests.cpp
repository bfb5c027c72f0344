// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's host parameters: its own eleven as hosts show them, and the order of every
// block it registers (the blocks' own rows are the parameter library's catalogue).

#include "Parameters/ParamTexts.h"
#include "Dsp/DspParamSet.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <set>

using namespace ProcessorTesting;

namespace
{
struct OwnRow
{
    const char* id;
    const char* name;
    float start;
    float end;
    float defaultValue;
    std::vector<std::pair<float, const char*>> texts;
};

const std::vector<OwnRow> k_globalRows = {
    {"global_lo_pass", "Global Lo Pass", 20, 20000, 20000, {{1000.0f, "1.0kHz"}, {999.99f, "999Hz"}, {440, "440Hz"}}},
    {"global_hi_pass", "Global Hi Pass", 20, 20000, 20, {{1500.0f, "1.5kHz"}, {20.0f, "20Hz"}}},
    {"tone", "Tone", -100, 100, 0, {{50.0f, "50%"}, {-12.4f, "-12%"}}},
    {"dry", "Dry", 0, 100, 50, {{50.0f, "50%"}, {33.3f, "33.3%"}}},
    {"wet", "Wet", 0, 100, 50, {{0.0f, "0%"}, {100.0f, "100%"}}},
    {"output_vol", "Output", -60, 12, 0, {{-59.9f, "-inf"}, {-59.8f, "-59.8dB"}, {-12.0f, "-12.0dB"}}},
    {"velocity_param", "Follow Velocity", 0, 1, 0, {{0.0f, "Velocity Off"}, {1.0f, "Velocity On"}}},
};

const std::vector<OwnRow> k_macroRows = {
    {"macro_0", "Lo-Fi", 0, 100, 0, {{25.0f, "25.0%"}}},
    {"macro_1", "Slap Delay", 0, 100, 0, {{0.0f, "0.0%"}}},
    {"macro_2", "Multi Delay", 0, 100, 0, {{100.0f, "100.0%"}}},
    {"macro_3", "Drive", 0, 100, 0, {{12.3f, "12.3%"}}},
};

juce::RangedAudioParameter& ranged(juce::AudioProcessorParameter* parameter)
{
    return *dynamic_cast<juce::RangedAudioParameter*>(parameter);
}

// The texts are the descriptor's: through the parameter a value takes a round trip in single
// precision first (1000 comes back as 999.99).
void expectOwnRow(const OwnRow& row, juce::RangedAudioParameter& parameter, const ParameterManager::ParamData& d)
{
    SCOPED_TRACE(row.id);
    EXPECT_EQ(parameter.paramID, juce::String(row.id));
    EXPECT_EQ(parameter.getName(1000), juce::String(row.name));
    const auto& range = parameter.getNormalisableRange();
    EXPECT_FLOAT_EQ(range.start, row.start);
    EXPECT_FLOAT_EQ(range.end, row.end);
    EXPECT_NEAR(parameter.convertFrom0to1(parameter.getDefaultValue()), row.defaultValue,
                std::max(1.0e-3f, row.defaultValue * 1.0e-6f));
    EXPECT_EQ(parameter.getLabel(), juce::String());
    for (const auto& [value, text] : row.texts)
    {
        const auto written =
            d.type == ParameterManager::ParamType::Bool ? d.boolToText(value > 0.5f, 0) : d.floatToText(value, 0);
        EXPECT_EQ(written, juce::String(text)) << "value " << value;
        if (d.type == ParameterManager::ParamType::Bool)
        {
            EXPECT_EQ(parameter.getText(value, 0), juce::String(text));
        }
    }
}

class ProcessorParameters : public ::testing::Test
{
protected:
    ProcessorRig rig{false};
};
} // namespace

TEST_F(ProcessorParameters, OwnParametersAndEveryBlockInRegistrationOrder)
{
    auto& processor = rig.processor();
    const auto& registered = processor.getParameters();
    // Noise 10, Reverb 11 and Dynamic 10 come first.
    ASSERT_EQ(registered.size(), 31 + 7 + 14 * 19 + 5 * 150 + 4);

    int index = 0;
    for (const char* effect : {"Noise", "Reverb", "Dynamic"})
    {
        auto* set = processor.getDspParamSet(effect);
        ASSERT_NE(set, nullptr) << effect;
        for (const auto* d : set->getParams())
            EXPECT_EQ(ranged(registered[index++]).paramID, d->id) << effect;
    }
    EXPECT_EQ(index, 31);
    for (std::size_t i = 0; i < k_globalRows.size(); ++i)
        expectOwnRow(k_globalRows[i], ranged(registered[index++]),
                     processor.getGlobalParam(static_cast<PluginAudioProcessor::GlobalParam>(i)));
    for (int key = 0; key < 14; ++key)
        for (int p = 0; p < SampleParamSet::NumParameters; ++p)
            EXPECT_EQ(ranged(registered[index++]).paramID,
                      processor.getSampleParamSet(key).getParam(static_cast<SampleParamSet::Parameter>(p)).id);
    for (int phrase = 0; phrase < 5; ++phrase)
        for (const auto* d : processor.getParamSet(phrase).getAllParams())
            EXPECT_EQ(ranged(registered[index++]).paramID, d->id);
    for (std::size_t i = 0; i < k_macroRows.size(); ++i)
        expectOwnRow(k_macroRows[i], ranged(registered[index++]), processor.getMacroParam(static_cast<int>(i)));

    std::set<juce::String> ids;
    for (auto* parameter : registered)
        EXPECT_TRUE(ids.insert(ranged(parameter).paramID).second);
}

TEST_F(ProcessorParameters, OutputSkewPutsMinusTwelveAtTheMiddle)
{
    auto* output = rig.processor().getParameterManager().getParameter("output_vol");
    ASSERT_NE(output, nullptr);
    EXPECT_NEAR(output->getNormalisableRange().skew, 1.7095115f, 1.0e-6f);
    EXPECT_NEAR(output->convertFrom0to1(0.5f), -12.0f, 0.05f);
}

TEST_F(ProcessorParameters, FrequencyRangesKeepTheirLimits)
{
    auto& manager = rig.processor().getParameterManager();
    auto* lowPass = manager.getParameter("global_lo_pass");
    auto* highPass = manager.getParameter("global_hi_pass");
    EXPECT_NEAR(lowPass->convertFrom0to1(0.5f), 632.5f, 1.0f);
    EXPECT_NEAR(lowPass->getNormalisableRange().snapToLegalValue(20.0f), 21.4f, 0.1f);
    EXPECT_NEAR(highPass->getNormalisableRange().snapToLegalValue(20000.0f), 18665.0f, 5.0f);
}

// Typed frequencies read back what the texts write; text without a finite number keeps the value.
TEST_F(ProcessorParameters, TypedFrequencyTextsInvertTheTexts)
{
    auto& manager = rig.processor().getParameterManager();
    auto* lowPass = manager.getParameter("global_lo_pass");
    manager.setValue("global_lo_pass", 5000.0f, false);

    struct Case
    {
        const char* text;
        float expected;
    };
    for (const Case& c : {Case{"12.5kHz", 12500.0f}, Case{"440Hz", 440.0f}, Case{"1.0kHz", 1000.0f},
                          Case{"2k", 2000.0f}, Case{" 800 ", 800.0f}, Case{"nan", 5000.0f}, Case{"inf", 5000.0f},
                          Case{"-inf", 5000.0f}, Case{"", 5000.0f}, Case{"kHz", 5000.0f}})
    {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(lowPass->convertFrom0to1(lowPass->getValueForText(c.text)), c.expected, c.expected * 1.0e-3f);
    }
    for (float hertz : {20.0f, 440.0f, 999.0f, 1500.0f, 12500.0f, 20000.0f})
    {
        const auto text = ParamTexts::frequencyText(hertz);
        EXPECT_NEAR(ParamTexts::parseFrequency(text).value_or(-1.0f), hertz, 50.0f) << text;
    }
}
