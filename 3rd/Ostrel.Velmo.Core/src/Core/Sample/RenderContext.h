// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Key.h"

#include <cstdint>
#include <optional>

namespace Velmo::Core::Sample
{
// What one render call needs to know of the output and the musical targets.
struct RenderContext
{
    // Only the audio format: preparing samples, waveform displays, previews.
    RenderContext(std::int32_t numChannels, double sampleRate)
        : CurrentNumChannels(numChannels), CurrentSampleRate(sampleRate)
    {
    }

    RenderContext(std::int32_t numChannels, double sampleRate, double position, std::int32_t timeSignatureNumerator,
                  std::int32_t timeSignatureDenominator, double targetBpm, Key targetKey)
        : CurrentNumChannels(numChannels),
          CurrentSampleRate(sampleRate),
          Position(position),
          TimeSignatureNumerator(timeSignatureNumerator),
          TimeSignatureDenominator(timeSignatureDenominator),
          TargetBpm(targetBpm),
          TargetKey(std::move(targetKey))
    {
    }

    std::int32_t CurrentNumChannels;
    double CurrentSampleRate;
    std::optional<double> Position;
    std::optional<std::int32_t> TimeSignatureNumerator;
    std::optional<std::int32_t> TimeSignatureDenominator;
    std::optional<double> TargetBpm;
    std::optional<Key> TargetKey;
    // The host renders offline: the output must not depend on thread timing, and waiting is allowed.
    bool NonRealtime = false;
    // Preparing a voice: the most frames one render call will ask of it. Its buffers hold what
    // calls of that size reach; a call asking for more is served in pieces of that size.
    std::int32_t MaxBlockFrames = 8192;
};
} // namespace Velmo::Core::Sample
