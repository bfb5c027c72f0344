// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/NoteMessages.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Velmo::Core::Sequencer;

namespace
{
// Returns copies, in buffer order: by position, and for equal positions in the order they were
// added.
std::vector<juce::MidiMessage> readBack(const juce::MidiBuffer& midi)
{
    std::vector<juce::MidiMessage> messages;
    for (const auto metadata : midi)
        messages.push_back(metadata.getMessage());
    return messages;
}

// Splits the value, shifted by 0x8000, into two full 8-bit bytes and tells whether either is 0xF7,
// the byte that ends a SysEx message. For 247 the shifted value is 0x80F7, so the low byte
// matches.
bool oldEncodingHasF7(int value)
{
    const auto offsetValue = static_cast<unsigned>(value + 0x8000) & 0xFFFFu;
    return (offsetValue >> 8) == 0xF7u || (offsetValue & 0xFFu) == 0xF7u;
}
} // namespace

TEST(StepParamMessage, EveryValueOfEveryParameterSurvivesTheMidiBuffer)
{
    int valuesThatUsedToBeCut = 0;
    for (int parameter = 0; parameter < 4; ++parameter)
    {
        const auto range = getStepParamRange(static_cast<StepParam>(parameter));
        // Both ends are included, so the limits themselves are tested.
        for (int value = range.Min; value <= range.Max; ++value)
        {
            // A new buffer for each value, so the single message read back is surely the one just
            // written.
            juce::MidiBuffer midi;
            midi.addEvent(buildStepParamSysEx(60, parameter, value), 17);
            const auto messages = readBack(midi);
            ASSERT_EQ(messages.size(), 1u);
            // A 0xF7 among the data bytes would end the message early, and the length would drop
            // below 7.
            ASSERT_EQ(messages[0].getRawDataSize(), 7) << "parameter " << parameter << " value " << value;
            const auto parsed = parseStepParamSysEx(messages[0]);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->Note, 60);
            EXPECT_EQ(static_cast<int>(parsed->Parameter), parameter);
            ASSERT_EQ(parsed->Value, value);
            valuesThatUsedToBeCut += oldEncodingHasF7(value) ? 1 : 0;
        }
    }
    // Attack 247 ms among them: its old low byte was 0xF7.
    EXPECT_TRUE(oldEncodingHasF7(247));
    // With parameter ranges 0 to 1000, 0 to 6000, -2400 to 2400 and -1000 to 240, the low byte is
    // 0xF7 for 3 + 23 + 19 + 4 = 49 values. The check proves that the loop passes through the
    // critical ones.
    EXPECT_GT(valuesThatUsedToBeCut, 40);
}

// The value is shifted by 8192 and split into two groups of seven bits, high group first. 247
// becomes 8439 = 65 * 128 + 119, sent as 0x41 and 0x77, so neither byte can be mistaken for a
// status byte.
TEST(StepParamMessage, OnlyTheFramingBytesHaveTheirTopBitSet)
{
    for (int value : {-2400, -1200, -1, 0, 1, 247, 999, 1000})
    {
        const auto message = buildStepParamSysEx(71, 2, value);
        const auto* data = message.getRawData();
        ASSERT_EQ(message.getRawDataSize(), 7);
        EXPECT_EQ(data[0], 0xF0);
        EXPECT_EQ(data[1], 0x77);
        EXPECT_EQ(data[2], 71);
        EXPECT_EQ(data[3], 2);
        EXPECT_LT(data[4], 0x80);
        EXPECT_LT(data[5], 0x80);
        EXPECT_EQ(data[6], 0xF7);
    }
}

TEST(StepParamMessage, ValuesFromOutsideAreClampedToTheirParameter)
{
    struct Case
    {
        int parameter;
        int sent;
        int received;
    };
    const Case cases[] = {{0, -5, 0},        {0, 5000, 1000}, {1, 8000, 6000}, {1, -1, 0},
                          {2, -8192, -2400}, {2, 8191, 2400}, {3, 8191, 240},  {3, -8192, -1000}};
    for (const auto& c : cases)
    {
        // Packed by hand because the builder clamps before sending; only raw bytes can bring an
        // out-of-range value to the parser. 8000 becomes 16192, or 0x7E and 0x40, and is read back
        // as 6000. -8192 and 8191 are the ends of what 14 bits can hold.
        const int raw = c.sent + 8192;
        const std::uint8_t bytes[] = {0xF0,
                                      0x77,
                                      50,
                                      static_cast<std::uint8_t>(c.parameter),
                                      static_cast<std::uint8_t>((raw >> 7) & 0x7F),
                                      static_cast<std::uint8_t>(raw & 0x7F),
                                      0xF7};
        const auto parsed = parseStepParamSysEx(bytes, 7);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->Value, c.received) << "parameter " << c.parameter << " sent " << c.sent;
        // The builder clamps the same way.
        EXPECT_EQ(parseStepParamSysEx(buildStepParamSysEx(50, c.parameter, c.sent))->Value, c.received);
    }
}

// Each bad message differs from the good one in a single respect, so a rejection can have only
// that cause.
TEST(StepParamMessage, MalformedMessagesAreIgnored)
{
    const std::uint8_t good[] = {0xF0, 0x77, 50, 1, 0x40, 0x00, 0xF7};
    ASSERT_TRUE(parseStepParamSysEx(good, 7).has_value());

    // One byte short, so the terminator lies outside the given length.
    EXPECT_FALSE(parseStepParamSysEx(good, 6).has_value());
    const std::uint8_t wrongId[] = {0xF0, 0x7D, 50, 1, 0x40, 0x00, 0xF7};
    EXPECT_FALSE(parseStepParamSysEx(wrongId, 7).has_value());
    const std::uint8_t unknownParameter[] = {0xF0, 0x77, 50, 4, 0x40, 0x00, 0xF7};
    EXPECT_FALSE(parseStepParamSysEx(unknownParameter, 7).has_value());
    const std::uint8_t eightBitData[] = {0xF0, 0x77, 50, 1, 0x80, 0x00, 0xF7};
    EXPECT_FALSE(parseStepParamSysEx(eightBitData, 7).has_value());
    const std::uint8_t unterminated[] = {0xF0, 0x77, 50, 1, 0x40, 0x00, 0x00};
    EXPECT_FALSE(parseStepParamSysEx(unterminated, 7).has_value());
    // The pointer has to be tested before any byte is read, since the length alone looks right.
    EXPECT_FALSE(parseStepParamSysEx(nullptr, 7).has_value());
}

TEST(StepParamMessage, OverrideValuesInTheVoicesUnits)
{
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces. Times go from milliseconds to seconds, pitch from cents to semitones and volume from
    // tenths to whole units.
    EXPECT_FLOAT_EQ((StepParamMessage{60, StepParam::Attack, 247}.toOverrideValue()), 0.247f);
    EXPECT_FLOAT_EQ((StepParamMessage{60, StepParam::Release, 600}.toOverrideValue()), 0.6f);
    EXPECT_FLOAT_EQ(parseStepParamSysEx(buildStepParamSysEx(60, 2, -1200))->toOverrideValue(), -12.0f);
    EXPECT_FLOAT_EQ(parseStepParamSysEx(buildStepParamSysEx(60, 3, 30))->toOverrideValue(), 3.0f);
}

// Halves go to the even neighbour, so 2.5 drops to 2 while 3.5 climbs to 4. Plain rounding away
// from zero would fail on 2.5 and -2.5.
TEST(NoteMessages, RoundingIsToNearestWithHalvesToEven)
{
    const std::pair<double, int> cases[] = {{2.5, 2},   {3.5, 4},   {-2.5, -2}, {-3.5, -4},
                                            {12.4, 12}, {12.6, 13}, {-0.4, 0}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(roundHalfEven(value), expected) << value;
}

// A note-on with velocity 0 counts as a note-off in MIDI, so the lower limit is 1. In between the
// value is scaled by 127: 0.5 gives 63.5, which rounds to the even 64.
TEST(NoteMessages, ASoundingStepNeverSendsVelocityZero)
{
    const std::pair<float, int> cases[] = {{0.0f, 1},   {0.003f, 1}, {0.2f, 25}, {0.5f, 64},
                                           {1.0f, 127}, {1.5f, 127}, {-1.0f, 1}};
    for (const auto& [velocity, expected] : cases)
        EXPECT_EQ(noteOnVelocityByte(velocity), expected) << velocity;
}

TEST(NoteMessages, NoteOnComesFirstThenItsParametersAtTheSamePosition)
{
    juce::MidiBuffer midi;
    writeNoteEvents(55, midi, 0.0f, 0.0f, -1200.0f, 0.0f, 0.0f, 40);
    // The arguments run velocity, attack, pitch, release, volume, but the messages go out as
    // attack, release, pitch, volume. Pitch 12.5 is rounded to the even 12.
    writeNoteEvents(57, midi, 1.0f, 247.0f, 12.5f, 300.4f, 3.0f, 90);
    // Shares position 90 with the second note and was added last, so it must be read back last.
    writeNoteOff(55, midi, 90);

    const auto messages = readBack(midi);
    // Three messages for the first note, five for the second and one note-off.
    ASSERT_EQ(messages.size(), 9u);
    EXPECT_TRUE(messages[0].isNoteOn());
    EXPECT_EQ(messages[0].getChannel(), 15);
    // JUCE counts channels from 1 while the status byte counts from 0, so channel 15 shows as 0xE.
    EXPECT_EQ(messages[0].getRawData()[0], 0x9E);
    EXPECT_EQ(messages[0].getVelocity(), 1);
    // Attack and release 0: only pitch and volume follow.
    EXPECT_EQ(parseStepParamSysEx(messages[1])->Parameter, StepParam::Pitch);
    EXPECT_EQ(parseStepParamSysEx(messages[1])->Value, -1200);
    EXPECT_EQ(parseStepParamSysEx(messages[2])->Parameter, StepParam::Volume);
    EXPECT_EQ(parseStepParamSysEx(messages[2])->Value, 0);

    EXPECT_TRUE(messages[3].isNoteOn());
    const StepParam order[] = {StepParam::Attack, StepParam::Release, StepParam::Pitch, StepParam::Volume};
    const int values[] = {247, 300, 12, 30};
    for (int index = 0; index < 4; ++index)
    {
        const auto parsed = parseStepParamSysEx(messages[static_cast<std::size_t>(4 + index)]);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->Note, 57);
        EXPECT_EQ(parsed->Parameter, order[index]);
        EXPECT_EQ(parsed->Value, values[index]);
    }
    EXPECT_TRUE(messages[8].isNoteOff());
    EXPECT_EQ(messages[8].getRawData()[0], 0x8E);
    EXPECT_EQ(messages[8].getVelocity(), 127);
}
