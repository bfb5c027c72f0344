// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <optional>

namespace Velmo::Core::Sequencer
{
// The sequencer reaches the sampler only through the block's MIDI buffer: lane notes on this
// channel, each followed by one short system-exclusive message per step parameter it overrides.
constexpr int k_laneMidiChannel = 15;
constexpr std::uint8_t k_stepParamSysExId = 0x77;
constexpr int k_stepParamSysExSize = 7;

enum class StepParam : int
{
    Attack = 0,  // milliseconds
    Release = 1, // milliseconds
    Pitch = 2,   // cents
    Volume = 3,  // tenths of a dB
};

// The integer range a parameter's value may take; decoded values are clamped into it because
// the same messages can arrive from the host's MIDI.
struct StepParamRange
{
    int Min;
    int Max;
};
StepParamRange getStepParamRange(StepParam parameter);

struct StepParamMessage
{
    int Note;
    StepParam Parameter;
    int Value;

    // The value in the unit the voice's override takes: seconds, seconds, semitones, dB.
    float toOverrideValue() const;
};

// F0 77 note param hi lo F7, where hi and lo are the two 7-bit halves of (value + 8192). Every
// byte between the framing bytes stays below 0x80, so a buffer that ends a system-exclusive
// message at its first F7 always keeps all seven. Values are clamped to the parameter's range.
juce::MidiMessage buildStepParamSysEx(int note, int parameter, int value);
// The same seven bytes, for writing into a buffer without building a message.
std::array<std::uint8_t, k_stepParamSysExSize> encodeStepParamSysEx(int note, int parameter, int value);

// Empty unless the bytes are a well-formed step message with a known parameter number.
std::optional<StepParamMessage> parseStepParamSysEx(const std::uint8_t* data, int numBytes);
std::optional<StepParamMessage> parseStepParamSysEx(const juce::MidiMessage& message);

// A sounding step never sends velocity 0, which a receiver would take for a note-off.
std::uint8_t noteOnVelocityByte(float velocity);

// Rounds to nearest, halves to even, as every value on the wire is rounded.
int roundHalfEven(double value);

// The note-on of one lane at samplePosition, then its parameter messages: attack and release only
// when above 0, pitch and volume whenever given.
void writeNoteEvents(int note, juce::MidiBuffer& midi, float velocity, std::optional<float> attackMs,
                     std::optional<float> pitchCents, std::optional<float> releaseMs, std::optional<float> volumeDb,
                     int samplePosition);

void writeNoteOff(int note, juce::MidiBuffer& midi, int samplePosition);
} // namespace Velmo::Core::Sequencer
