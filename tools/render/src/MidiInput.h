// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Velmo::Render
{
// Tempo changes of a MIDI file in seconds, ticks and quarter notes.
class TempoMap
{
public:
    TempoMap() = default;
    TempoMap(const juce::MidiMessageSequence& tempos, double ticksPerQuarter,
             juce::AudioPlayHead::TimeSignature timeSignature);

    double secondsAt(double tick) const;
    juce::AudioPlayHead::PositionInfo positionAt(double seconds, std::int64_t samples) const;

private:
    struct Segment
    {
        double Tick;
        double Seconds;
        double Ppq;
        double Bpm;
    };
    std::vector<Segment> m_segments{{0.0, 0.0, 0.0, 120.0}};
    double m_ticksPerQuarter = 960.0;
    juce::AudioPlayHead::TimeSignature m_timeSignature{4, 4};
};

// A MIDI file as the render plays it: every track's events in time order, in seconds, and the
// file's tempo map and time signature.
struct RenderMidi
{
    std::vector<juce::MidiMessage> Events;
    TempoMap Tempo;
    double EndSeconds = 0.0;
};

// The file checked against the limits before the framework's reader sees more than its size,
// and read in time linear in its events; else why not, in words that follow the file's name.
std::optional<RenderMidi> readMidiForRender(const std::filesystem::path& path, std::string& why);
} // namespace Velmo::Render
