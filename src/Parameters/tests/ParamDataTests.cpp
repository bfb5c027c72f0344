// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/ParamTexts.h"
#include "Parameters/ParameterManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>

using namespace ParameterTests;
using ParamData = ParameterManager::ParamData;

namespace
{
// Checks parameter descriptors from two sides: the mapping and text functions on their own, and
// the parameters the manager builds from them. Two table-driven suites feed plain case structs
// into one test body each, the first for logarithmic frequency ranges, the second for default
// value texts. Tests that need a real parameter register a descriptor on a fresh processor and
// manager, then fetch the parameter by id. Parameters exchange normalised 0 to 1 values, so the
// tests convert to and from plain values around text calls.
struct FrequencyCase
{
    const char* what;
    float start, end, minimumPosition, maximumPosition;
    enum
    {
        FromPosition,
        ToPosition,
        Snap
    } operation;
    float input;
    float expected;
};

class FrequencyRange : public ::testing::TestWithParam<FrequencyCase>
{
};

TEST_P(FrequencyRange, MapsLogarithmicallyAndSnapsInsideItsPositions)
{
    const auto& c = GetParam();
    const auto range = ParamData::generateFrequencyRange(c.start, c.end, c.minimumPosition, c.maximumPosition);

    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.end, c.end);
    // The curve sits in the range's own conversion functions, so interval and skew keep their
    // neutral values. A plain linear range would put position 0.5 at 10010, not at 632.
    EXPECT_EQ(range.interval, 0.0f);
    EXPECT_EQ(range.skew, 1.0f);

    float result = 0.0f;
    switch (c.operation)
    {
        case FrequencyCase::FromPosition:
            result = range.convertFrom0to1(c.input);
            break;
        case FrequencyCase::ToPosition:
            result = range.convertTo0to1(c.input);
            break;
        case FrequencyCase::Snap:
            result = range.snapToLegalValue(c.input);
            break;
    }
    // The tolerance is relative, 2 Hz at 20000, and the small constant keeps it above zero for the
    // case that expects 0.
    EXPECT_NEAR(result, c.expected, std::abs(c.expected) * 1.0e-4f + 1.0e-6f) << c.what;
}

// Position p stands for start * (end / start)^p: 20 * 1000^0.5 is 632.456. Snap cases clamp that
// position, so an upper limit of 0.99 turns 20000 into 20 * 1000^0.99 = 18665.1, while 1000, at
// position 0.566, passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrequencyRange,
    ::testing::Values(
        FrequencyCase{"midpoint is the geometric mean", 20, 20000, 0, 1, FrequencyCase::FromPosition, 0.5f, 632.456f},
        FrequencyCase{"bottom", 20, 20000, 0, 1, FrequencyCase::FromPosition, 0.0f, 20.0f},
        FrequencyCase{"top", 20, 20000, 0, 1, FrequencyCase::FromPosition, 1.0f, 20000.0f},
        FrequencyCase{"a decade is a third of the scale", 20, 20000, 0, 1, FrequencyCase::ToPosition, 200.0f,
                      1.0f / 3.0f},
        FrequencyCase{"below the range clamps to 0", 20, 20000, 0, 1, FrequencyCase::ToPosition, 10.0f, 0.0f},
        FrequencyCase{"above the range clamps to 1", 20, 20000, 0, 1, FrequencyCase::ToPosition, 30000.0f, 1.0f},
        FrequencyCase{"hi pass cannot reach the top", 20, 20000, 0, 0.99f, FrequencyCase::Snap, 20000.0f, 18665.1f},
        FrequencyCase{"hi pass keeps lower values", 20, 20000, 0, 0.99f, FrequencyCase::Snap, 1000.0f, 1000.0f},
        FrequencyCase{"lo pass cannot reach the bottom", 20, 20000, 0.01f, 1, FrequencyCase::Snap, 20.0f, 21.4306f},
        FrequencyCase{"snap clamps into the range", 20, 20000, 0, 1, FrequencyCase::Snap, 50000.0f, 20000.0f},
        FrequencyCase{"wider macro range", 20, 44100, 0, 1, FrequencyCase::FromPosition, 0.5f, 939.149f}));

struct TextCase
{
    const char* what;
    ParamData descriptor;
    float plainValue;
    const char* expectedText;
};

ParamData withLabel(ParamData d, const char* label)
{
    d.label = label;
    return d;
}

class DefaultTexts : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(DefaultTexts, AreInstalledByTheManager)
{
    const auto& c = GetParam();
    TestProcessor processor;
    ParameterManager manager;
    juce::Array<ParamData> list{c.descriptor};
    manager.addParams(std::move(list), processor, "velmo_state_palette_object", nullptr);

    auto* parameter = manager.getParameter(c.descriptor.id);
    ASSERT_NE(parameter, nullptr);
    // getText expects a normalised value: 12.345 in 0 to 100 goes in as 0.12345 and must come out
    // as 12.3%.
    EXPECT_EQ(parameter->getText(parameter->convertTo0to1(c.plainValue), 0), juce::String(c.expectedText)) << c.what;
    EXPECT_EQ(parameter->getLabel(), juce::String()) << "the unit lives in the value text only";
}

// Choice values are indices, so 2 selects the third text. The -10 to 10 case has its zero at
// normalised 0.5, which would expose a text made from the normalised value.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultTexts,
    ::testing::Values(TextCase{"one decimal, unit directly after", withLabel(makeFloat("a", 0, 100), "%"), 12.345f,
                               "12.3%"},
                      TextCase{"zero with a unit", withLabel(makeFloat("b", -10, 10), "dB"), 0.0f, "0.0dB"},
                      TextCase{"no unit", makeFloat("c", 0, 1), 0.0f, "0.0"},
                      TextCase{"whole value", withLabel(makeFloat("d", 0, 100), "%"), 25.0f, "25.0%"},
                      TextCase{"choice text", makeChoice("e", {"One", "Two", "Three"}), 2.0f, "Three"}));

TEST(DefaultTextParsing, ReadsTheLeadingNumberAndExactChoices)
{
    TestProcessor processor;
    ParameterManager manager;
    juce::Array<ParamData> list{withLabel(makeFloat("float", 0, 100), "%"),
                                makeChoice("choice", {"Off", "On", "Auto"})};
    manager.addParams(std::move(list), processor, "velmo_state_palette_object", nullptr);

    auto* floatParameter = manager.getParameter("float");
    EXPECT_NEAR(floatParameter->convertFrom0to1(floatParameter->getValueForText("25.0%")), 25.0f, 1.0e-4f);

    auto* choice = manager.getParameter("choice");
    EXPECT_EQ(choice->convertFrom0to1(choice->getValueForText("Auto")), 2.0f);
    // Text that matches no choice reads as index 0, the same result as choosing Off, rather than
    // as an error.
    EXPECT_EQ(choice->convertFrom0to1(choice->getValueForText("auto")), 0.0f) << "comparison is case-sensitive";
    EXPECT_EQ(choice->convertFrom0to1(choice->getValueForText("Maybe")), 0.0f);
}

TEST(DefaultTextFunctions, ChoiceTextOutsideTheListIsEmpty)
{
    const auto text = ParamTexts::choiceText({"One", "Two", "Three"});
    // The first argument is the choice index. One index past the end and one below zero check both
    // bounds of the lookup.
    EXPECT_EQ(text(5, 0), juce::String());
    EXPECT_EQ(text(-1, 0), juce::String());
    EXPECT_EQ(text(1, 0), juce::String("Two"));
}

// One reader serves every frequency parameter: the texts it writes, plain numbers and "k" for
// thousands; text without a finite number reads as nothing and falls back.
TEST(DefaultTextFunctions, FrequencyTextsReadBack)
{
    struct Case
    {
        const char* text;
        std::optional<float> expected;
    };
    // A leading dot and surrounding blanks are accepted, so .5k is 500. 1e400 is too large for a
    // floating-point number and reads as nothing, like nan and inf.
    for (const Case& c : {Case{"12.5kHz", 12500.0f}, Case{"440Hz", 440.0f}, Case{"1.0kHz", 1000.0f},
                          Case{"2k", 2000.0f}, Case{" 800 ", 800.0f}, Case{".5k", 500.0f}, Case{"nan", {}},
                          Case{"inf", {}}, Case{"-inf", {}}, Case{"", {}}, Case{"kHz", {}}, Case{"1e400", {}}})
    {
        SCOPED_TRACE(c.text);
        const auto parsed = ParamTexts::parseFrequency(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed)
        {
            EXPECT_NEAR(*parsed, *c.expected, *c.expected * 1.0e-6f);
        }
    }
    // Below 1000 the text drops the fraction instead of rounding: 999.99 gives 999Hz, so 1000Hz
    // does not appear just under the switch to kHz.
    const auto write = ParamTexts::frequency();
    for (const auto& [hertz, text] : {std::pair{999.99f, "999Hz"}, std::pair{1000.0f, "1.0kHz"},
                                      std::pair{12500.0f, "12.5kHz"}, std::pair{20.0f, "20Hz"}})
        EXPECT_EQ(write(hertz, 0), juce::String(text));
    // The fallback is a function, asked for a value when the text cannot be read; 1.5kHz shows
    // that a readable text wins over it.
    const auto read = ParamTexts::frequencyReader([] { return 321.0f; });
    EXPECT_EQ(read("abc"), 321.0f);
    EXPECT_EQ(read("1.5kHz"), 1500.0f);
}

TEST(Descriptor, DefaultRegistersAsAPlainFloatParameter)
{
    ParamData d;
    d.id = "plain";
    TestProcessor processor;
    ParameterManager manager;
    juce::Array<ParamData> list{d};
    manager.addParams(std::move(list), processor, "velmo_state_palette_object", nullptr);

    juce::RangedAudioParameter* parameter = manager.getParameter("plain");
    // Only the id was set, so the properties checked from here on come from the descriptor's
    // defaults. The cast is fatal on failure because the lines below use the pointer.
    ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(parameter), nullptr);
    EXPECT_EQ(parameter->getNormalisableRange().start, 0.0f);
    EXPECT_EQ(parameter->getNormalisableRange().end, 1.0f);
    EXPECT_EQ(parameter->getDefaultValue(), 0.0f);
    EXPECT_TRUE(parameter->isAutomatable());
    EXPECT_FALSE(parameter->isMetaParameter());
    EXPECT_EQ(parameter->getVersionHint(), 1);
    EXPECT_EQ(parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_EQ(parameter->getText(0.0f, 0), juce::String("0.0"));
}

TEST(Descriptor, TheManagerKeepsItsOwnCopy)
{
    TestProcessor processor;
    ParameterManager manager;
    AudioThread audio;
    int registeredCalls = 0;
    int laterCalls = 0;

    auto d = makeFloat("copied");
    d.onChange = [&](float) { ++registeredCalls; };
    juce::Array<ParamData> list{d};
    manager.addParams(std::move(list), processor, "velmo_state_palette_object", nullptr);
    // The list was handed over, so the caller's array ends up empty; d is a separate copy and can
    // still be changed.
    EXPECT_TRUE(list.isEmpty());
    d.onChange = [&](float) { ++laterCalls; };

    // No value was set, yet the first block reports the starting value once, through the function
    // registered with the descriptor and not the one assigned later.
    audio.block(manager);
    EXPECT_EQ(registeredCalls, 1);
    EXPECT_EQ(laterCalls, 0);
}
} // namespace
