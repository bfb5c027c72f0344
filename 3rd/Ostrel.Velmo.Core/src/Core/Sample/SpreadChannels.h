// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace Velmo::Core::Sample
{
// Audio read in more channels than it holds: every channel beyond those held reads the first, with
// no samples copied, so that a mono sample played in stereo holds its samples once and
// plays exactly as its stereo twin with both sides alike. The view keeps the audio alive. Audio of
// numChannels channels or more comes back as it is.
//
// Such a view refers to the audio it spreads: a copy of it made by the framework's copy
// constructor refers to the same samples. Where a copy is written to, makeCopyOf makes one.
std::shared_ptr<const juce::AudioBuffer<float>> spreadChannels(std::shared_ptr<const juce::AudioBuffer<float>> audio,
                                                               int numChannels);

// Points view at held's channels, then each further channel up to numChannels at the first.
// The view is valid as long as held's storage is.
void referToSpread(juce::AudioBuffer<float>& view, const juce::AudioBuffer<float>& held, int numChannels);

// The bytes of audio the buffers hold, each channel's samples counted once however many channels
// and buffers read them.
std::size_t heldAudioBytes(const std::vector<const juce::AudioBuffer<float>*>& buffers);
} // namespace Velmo::Core::Sample
