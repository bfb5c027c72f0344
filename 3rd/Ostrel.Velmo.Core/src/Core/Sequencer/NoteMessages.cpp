// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/NoteMessages.h"

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sequencer
{
namespace
{
// Turns step settings into MIDI bytes and back. writeNoteEvents puts a note-on into the buffer and
// then one seven-byte message per override, built by encodeStepParamSysEx; parseStepParamSysEx
// reverses that for a receiver, and toOverrideValue converts the integer to the voice's unit. Both
// directions clamp through getStepParamRange, so a parameter's limits live in one place. No state
// is kept between calls. The offset shifts a signed value into 0 to 16383, which two 7-bit bytes
// can hold.
constexpr int k_valueOffset = 1 << 13;
constexpr int k_valueMin = -k_valueOffset;
constexpr int k_valueMax = k_valueOffset - 1;

bool isKnownParameter(int parameter)
{
    return parameter >= 0 && parameter <= 3;
}
} // namespace

// Each range must stay within -8192 to 8191: the encoder does not reapply the 14-bit limits after
// clamping to it.
StepParamRange getStepParamRange(StepParam parameter)
{
    switch (parameter)
    {
        case StepParam::Attack:
            return {0, 1000};
        case StepParam::Release:
            return {0, 6000};
        case StepParam::Pitch:
            return {-2400, 2400};
        case StepParam::Volume:
            return {-1000, 240};
    }
    return {0, 0};
}

float StepParamMessage::toOverrideValue() const
{
    switch (Parameter)
    {
        case StepParam::Attack:
        case StepParam::Release:
            return static_cast<float>(Value) * 0.001f;
        // Hundredths of a semitone, so -1200 becomes -12.
        case StepParam::Pitch:
            return static_cast<float>(Value) * 0.01f;
        case StepParam::Volume:
            return static_cast<float>(Value) * 0.1f;
    }
    return 0.0f;
}

int roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Converting a double outside the int range is undefined behaviour, so the limits are applied
    // before the cast.
    const double clamped = std::clamp(value, -2147483648.0, 2147483647.0);
    // std::round moves halves away from zero, so ties take another path: 2.5 is halved to 1.25,
    // rounded to 1 and doubled to 2, while 3.5 goes through 1.75 and 2 to 4.
    const bool isTie = std::abs(clamped - std::trunc(clamped)) == 0.5;
    return static_cast<int>(isTie ? 2.0 * std::round(clamped / 2.0) : std::round(clamped));
}

std::array<std::uint8_t, k_stepParamSysExSize> encodeStepParamSysEx(int note, int parameter, int value)
{
    // An unknown parameter number has no range of its own and gets just the 14-bit limits, which
    // keep the shifted value from going negative or spilling out of the two data bytes.
    int clamped = std::clamp(value, k_valueMin, k_valueMax);
    if (isKnownParameter(parameter))
    {
        const auto range = getStepParamRange(static_cast<StepParam>(parameter));
        clamped = std::clamp(value, range.Min, range.Max);
    }
    // A pitch of -1200 becomes 6992, sent as 54 and 80, since 54 * 128 + 80 = 6992.
    const int offsetValue = clamped + k_valueOffset;
    return {0xF0,
            k_stepParamSysExId,
            static_cast<std::uint8_t>(note & 0x7F),
            static_cast<std::uint8_t>(parameter & 0x7F),
            static_cast<std::uint8_t>((offsetValue >> 7) & 0x7F),
            static_cast<std::uint8_t>(offsetValue & 0x7F),
            0xF7};
}

juce::MidiMessage buildStepParamSysEx(int note, int parameter, int value)
{
    // Seven bytes fit the message's own storage: nothing is allocated.
    const auto bytes = encodeStepParamSysEx(note, parameter, value);
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()), 0.0);
}

std::optional<StepParamMessage> parseStepParamSysEx(const std::uint8_t* data, int numBytes)
{
    // The null and length tests come first because the later ones index up to byte 6.
    if (data == nullptr || numBytes != k_stepParamSysExSize || data[0] != 0xF0 || data[1] != k_stepParamSysExId ||
        data[6] != 0xF7)
        return std::nullopt;
    for (int index = 2; index < 6; ++index)
        if (data[index] >= 0x80)
            return std::nullopt;
    // Checked before the cast below, so the enum holds one of its four named values.
    if (!isKnownParameter(data[3]))
        return std::nullopt;

    const auto parameter = static_cast<StepParam>(data[3]);
    const int raw = ((data[4] << 7) | data[5]) - k_valueOffset;
    const auto range = getStepParamRange(parameter);
    // Two data bytes can carry more than a parameter allows: an attack of 5000 arrives intact and
    // is cut to 1000 here.
    return StepParamMessage{data[2], parameter, std::clamp(raw, range.Min, range.Max)};
}

std::optional<StepParamMessage> parseStepParamSysEx(const juce::MidiMessage& message)
{
    return parseStepParamSysEx(message.getRawData(), message.getRawDataSize());
}

// The lower clamp turns 0, negative and NaN velocities into 1, NaN because roundHalfEven maps it
// to 0. A velocity of 0.5 gives 63.5, a tie that goes to the even 64.
std::uint8_t noteOnVelocityByte(float velocity)
{
    return static_cast<std::uint8_t>(std::clamp(roundHalfEven(static_cast<double>(velocity) * 127.0), 1, 127));
}

void writeNoteEvents(int note, juce::MidiBuffer& midi, float velocity, std::optional<float> attackMs,
                     std::optional<float> pitchCents, std::optional<float> releaseMs, std::optional<float> volumeDb,
                     int samplePosition)
{
    // Events at one sample keep the order in which they are added, so the note-on must go in
    // before the parameters that belong to it.
    midi.addEvent(juce::MidiMessage::noteOn(k_laneMidiChannel, note, noteOnVelocityByte(velocity)), samplePosition);
    const auto addParam = [&](StepParam parameter, double value)
    {
        const auto bytes = encodeStepParamSysEx(note, static_cast<int>(parameter), roundHalfEven(value));
        midi.addEvent(bytes.data(), static_cast<int>(bytes.size()), samplePosition);
    };
    // The test is on the unrounded time: 0.3 ms passes it and is sent as 0.
    if (attackMs && *attackMs > 0.0f)
        addParam(StepParam::Attack, static_cast<double>(*attackMs));
    if (releaseMs && *releaseMs > 0.0f)
        addParam(StepParam::Release, static_cast<double>(*releaseMs));
    // Zero is a real override here, so presence alone decides.
    if (pitchCents)
        addParam(StepParam::Pitch, static_cast<double>(*pitchCents));
    if (volumeDb)
        addParam(StepParam::Volume, static_cast<double>(*volumeDb) * 10.0);
}

void writeNoteOff(int note, juce::MidiBuffer& midi, int samplePosition)
{
    // The cast selects JUCE's byte overload of noteOff; the other one takes a float velocity.
    midi.addEvent(juce::MidiMessage::noteOff(k_laneMidiChannel, note, static_cast<std::uint8_t>(127)), samplePosition);
}
} // namespace Velmo::Core::Sequencer
