// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every bound that outside input is held to, in one place. Each is chosen with room above what
// the factory content and the instrument itself produce, so that no real bank meets it, and low
// enough that a hostile file is refused before it costs memory or time.

#include <cstddef>
#include <cstdint>

namespace Velmo::Core::InputLimits
{
// ---- Bank documents, kit archives and the audio they bring --------------------------------------

// A bank document's bytes ("SampleBank.json" or ".yaml" inside a kit, a ".json" bank, "user.json").
// The largest factory document, the default kit's 112 samples, is 26 KB.
inline constexpr std::size_t k_maxDocumentBytes = 1u << 20;

// Samples one document lists. The default kit and the user bank hold at most 112; nine times that
// leaves room for a hand-made bank while every sample still costs its bank something.
inline constexpr std::size_t k_maxSamplesPerBank = 1024;

// JSON values of a document (every member value and array element) and, alike, YAML nodes once
// aliases are expanded. A sample is at most ten values, so a bank of the most samples fits; the
// default kit's document has 779.
inline constexpr std::size_t k_maxDocumentValues = 1u << 14;

// Nesting of a document. Factory documents are at most five levels deep; copying and validating
// recurse.
inline constexpr int k_maxDocumentDepth = 64;

// Entries in a kit archive: the document and one audio file a sample, twice over.
inline constexpr std::size_t k_maxArchiveEntries = 2 * k_maxSamplesPerBank + 2;

// A kit archive's directory of entries, read whole when the kit opens: a thousand bytes an entry.
// The default kit's 113 entries take 9 KB.
inline constexpr std::size_t k_maxArchiveDirectoryBytes = k_maxArchiveEntries * 1024;

// The bytes of one audio file: a kit entry, a file beside a ".json" bank or one the user drops.
// Thirty seconds of stereo 32-bit float at 192 kHz is 46 MB; the largest factory file is 0.9 MB.
inline constexpr std::int64_t k_maxAudioFileBytes = std::int64_t{64} << 20;

// The bytes of all entries of a kit archive together, as its directory declares them: what opening
// the kit may come to cost at most. The largest factory kit, the default kit, holds 18 MB.
inline constexpr std::int64_t k_maxKitBytes = std::int64_t{512} << 20;

// Audio that any sample may last, factory or user's own.
inline constexpr float k_maxAudioSeconds = 30.0f;

// Channels a file may declare. The decoder keeps the first two; the framework's WAV and AIFF
// readers stop making progress at about 2,880 channels.
inline constexpr int k_maxAudioChannels = 64;

// Sample rates in Hz: the common studio rates run from 8 kHz to 384 kHz.
inline constexpr double k_minAudioSampleRate = 1000.0;
inline constexpr double k_maxAudioSampleRate = 384000.0;

// A sample's gain in dB: the key's volume reaches from -120 dB (silence) to +12 dB, as does the
// user sample's level (-12 to +12 dB); a document's gain is held to that range.
inline constexpr float k_minSampleGainDecibels = -120.0f;
inline constexpr float k_maxSampleGainDecibels = 12.0f;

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
