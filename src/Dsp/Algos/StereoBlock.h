// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/StereoBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>

// Runs a stereo step over every sample pair of a block in double precision. A mono block is
// a pair whose right side is the left one; channels beyond two are left alone.
template <typename Step>
void forEachStereoPair(juce::AudioBuffer<float>& buffer, Step&& step)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        double l = left[i];
        double r = right != nullptr ? right[i] : left[i];
        step(l, r);
        left[i] = static_cast<float>(l);
        if (right != nullptr)
            right[i] = static_cast<float>(r);
    }
}

// processStereoBlock over a block's sides as forEachStereoPair takes them.
template <std::size_t N>
void filterStereoPairs(juce::AudioBuffer<float>& buffer, const std::array<StereoBiquad*, N>& filters) noexcept
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    processStereoBlock(filters, buffer.getWritePointer(0), numChannels > 1 ? buffer.getWritePointer(1) : nullptr,
                       buffer.getNumSamples());
}
