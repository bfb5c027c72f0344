// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace Velmo::Core::Sample
{
// The formats every sample import, decode and drop target accepts: the framework's basic
// formats, plus Windows Media where the platform has no reader of its own.
void registerSampleFormats(juce::AudioFormatManager& manager);
} // namespace Velmo::Core::Sample
