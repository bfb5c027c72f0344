// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/StereoBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>

// Walks the first two channels of a block as a stereo pair, chunk by chunk. nextChunk(remaining)
// says how many frames the next chunk takes, at most remaining; chunk(left, right, count) takes
// them in place, with right null in a mono block, whose pair's right side is the left one. A
// chunk of 0 sends one frame through frame(left, right) in double precision instead.
template <typename NextChunk, typename Chunk, typename Frame>
void forEachStereoChunk(juce::AudioBuffer<float>& buffer, NextChunk&& nextChunk, Chunk&& chunk, Frame&& frame)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    const int numSamples = buffer.getNumSamples();
    for (int done = 0; done < numSamples;)
    {
        const int count = nextChunk(numSamples - done);
        if (count > 0)
        {
            chunk(left + done, right != nullptr ? right + done : nullptr, count);
            done += count;
            continue;
        }
        double l = left[done];
        double r = right != nullptr ? right[done] : left[done];
        frame(l, r);
        left[done] = static_cast<float>(l);
        if (right != nullptr)
            right[done] = static_cast<float>(r);
        ++done;
    }
}

// Runs a stereo step over every sample pair of a block in double precision. A mono block is
// a pair whose right side is the left one; channels beyond two are left alone.
template <typename Step>
void forEachStereoPair(juce::AudioBuffer<float>& buffer, Step&& step)
{
    forEachStereoChunk(
        buffer, [](int) { return 0; }, [](float*, float*, int) {}, step);
}

// processStereoBlock over a block's sides as forEachStereoPair takes them, in one chunk.
template <std::size_t N>
void filterStereoPairs(juce::AudioBuffer<float>& buffer, const std::array<StereoBiquad*, N>& filters) noexcept
{
    forEachStereoChunk(
        buffer, [](int remaining) { return remaining; },
        [&filters](float* left, float* right, int count) { processStereoBlock(filters, left, right, count); },
        [](double&, double&) {});
}
