// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A drum groove on the fourteen white keys, as a MIDI file: sixteenth hats, kick, a backbeat with
// ghost notes, percussion on top, a fill in every fourth bar and a crash on every fourth bar's
// downbeat, all at full velocity where the hits fall together.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <filesystem>
#include <string>

namespace ProcessorTesting
{
inline bool writeDrumGroove(const std::filesystem::path& path, int bars, double bpm = 120.0)
{
    constexpr int k_ticksPerQuarter = 960;
    constexpr int k_sixteenth = k_ticksPerQuarter / 4;
    // Key, then one character per sixteenth of a bar: 'X' full, 'x' strong, 'o' ghost, '.' rest.
    struct Lane
    {
        int note;
        const char* pattern;
    };
    static constexpr std::array<Lane, 10> k_lanes{{{48, "X.....X.X...x..."},
                                                   {50, "....X..o.o..X..o"},
                                                   {52, "............X..."},
                                                   {53, "XxXxXxXxXxXxXxXx"},
                                                   {55, "..............X."},
                                                   {62, "...o......o....."},
                                                   {64, "x.x.x.x.x.x.x.x."},
                                                   {65, "X.......X......."},
                                                   {67, "..x..x....x..x.."},
                                                   {69, ".......x.......x"}}};
    static constexpr std::array<Lane, 3> k_fill{
        {{60, "........X.x....."}, {59, "..........X.x..."}, {57, "............X.XX"}}};
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(static_cast<int>(60.0e6 / bpm)), 0.0);
    track.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0.0);
    const auto add = [&track](int note, char symbol, double tick)
    {
        const float velocity = symbol == 'X' ? 1.0f : symbol == 'x' ? 0.75f : 0.35f;
        track.addEvent(juce::MidiMessage::noteOn(1, note, velocity), tick);
        track.addEvent(juce::MidiMessage::noteOff(1, note), tick + k_sixteenth / 2);
    };
    for (int bar = 0; bar < bars; ++bar)
    {
        const double barTick = bar * 16.0 * k_sixteenth;
        const bool fillBar = bar % 4 == 3;
        for (const auto& lane : k_lanes)
            for (int s = 0; s < 16; ++s)
                if (lane.pattern[s] != '.' && !(fillBar && s >= 8 && lane.note != 53))
                    add(lane.note, lane.pattern[s], barTick + s * k_sixteenth);
        if (fillBar)
            for (const auto& lane : k_fill)
                for (int s = 0; s < 16; ++s)
                    if (lane.pattern[s] != '.')
                        add(lane.note, lane.pattern[s], barTick + s * k_sixteenth);
        if (bar % 4 == 0)
            add(71, 'X', barTick);
    }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(k_ticksPerQuarter);
    file.addTrack(track);
    juce::FileOutputStream output(juce::File(juce::String(path.string())));
    if (!output.openedOk())
        return false;
    output.setPosition(0);
    output.truncate();
    return file.writeTo(output);
}
} // namespace ProcessorTesting
