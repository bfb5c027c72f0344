// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How much outside input may claim, in one place: files and values from outside are checked
// against these where they come in, before a library reads them, and refused in words above them.

#include <cstddef>

namespace Velmo::Core::InputLimits
{
// ---- MIDI and the render tool -----------------------------------------------------------------

// A two-minute groove is a few kilobytes and an hour of dense drumming well under one megabyte;
// the framework holds about 60 bytes per event it reads, so the file's size bounds its memory.
inline constexpr std::size_t k_maxMidiFileBytes = 8 * 1024 * 1024;
inline constexpr std::size_t k_maxMidiEvents = 1'000'000;
// Events that come closer together than this are counted together: a reset of sixteen channels
// with their controllers is some two hundred events at one instant.
inline constexpr double k_midiDensityWindowSeconds = 0.01;
inline constexpr std::size_t k_maxMidiEventsPerWindow = 1024;
// The render hands the processor at most this many events in one block, cutting the block short
// where more would come: the framework's MIDI buffer inserts each event by a walk from its start.
inline constexpr std::size_t k_maxEventsPerRenderBlock = k_maxMidiEventsPerWindow;
// The MIDI's length with the tail: an hour is 1.4 GB of 32-bit stereo at 48 kHz.
inline constexpr double k_maxRenderSeconds = 3600.0;
// The rates the effects are built and tested for.
inline constexpr int k_minRenderRate = 32000;
inline constexpr int k_maxRenderRate = 192000;
inline constexpr int k_maxRenderBlockFrames = 8192;

// ---- States, presets and preferences ----------------------------------------------------------

// The instrument's own saved state, every step of every phrase included, is about half a
// megabyte; a state file (a preset, a --state of the render tool) is read only up to this size.
inline constexpr std::size_t k_maxStateFileBytes = 16 * 1024 * 1024;
// The preferences hold a few properties and the names of the favourites.
inline constexpr std::size_t k_maxPreferencesFileBytes = 1024 * 1024;
} // namespace Velmo::Core::InputLimits
