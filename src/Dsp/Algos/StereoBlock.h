// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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
