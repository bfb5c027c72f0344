// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the render tool's tests share: MIDI files written from a track, and velmo-render run as a
// person runs it, as a process of its own under a deadline that only tells a hang from an end.

#include "ProgramRun.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace RenderTesting
{
// The track as a one-track file of 960 ticks per quarter note.
inline void writeTrack(juce::MidiMessageSequence& track, const std::filesystem::path& path)
{
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(960);
    file.addTrack(track);
    juce::FileOutputStream output(juce::File(juce::String(path.string())));
    output.setPosition(0);
    output.truncate();
    ASSERT_TRUE(file.writeTo(output));
}

// velmo-render with the arguments; optionally in a limited address space, where a huge claim
// believed ends in a failed allocation.
inline Velmo::Testing::ProgramRun runTool(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& folder, bool limitAddressSpace = false)
{
    constexpr std::uint64_t k_limitedAddressSpace = std::uint64_t{600000} * 1024;
    return Velmo::Testing::runProgram(VELMO_RENDER_TOOL, arguments, folder, 240,
                                      limitAddressSpace ? k_limitedAddressSpace : 0);
}
} // namespace RenderTesting
