// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The framework's WAV and AIFF readers believe their headers: a chunk size beyond the file is
// allocated, thousands of channels make the reading loop stand still, a missing sample size
// divides by zero. Audio is therefore looked at here before a reader is made for it, and what a
// reader reports is checked before anything is allocated for the audio.

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <string>

namespace Velmo::Core::Sample
{
// Why the framework's readers must not be given this audio, in words ("its \"bext\" chunk declares
// 4294967280 bytes, but only 4 follow"), or nothing when they may. Reads the chunk lists of WAV
// (RIFF, RF64) and AIFF (AIFF, AIFC) files and the metadata blocks of FLAC files from the
// stream's current position, which it restores; other content passes, to be judged by its reader.
std::optional<std::string> findAudioHeaderFault(juce::InputStream& stream);

// Why a reader's view of its audio must not be read: channel count, sample rate or length outside
// the limits, or a duration beyond maxSeconds at the file's own rate.
std::optional<std::string> findReaderFault(const juce::AudioFormatReader& reader, float maxSeconds);
} // namespace Velmo::Core::Sample
