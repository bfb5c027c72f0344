// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestAudio.h"

namespace Velmo::Testing
{
// Encodes with FFmpeg's own Windows Media encoder into an ASF file; empty when that fails.
Bytes writeWindowsMedia(const juce::AudioBuffer<float>& audio, int sampleRate);
} // namespace Velmo::Testing
