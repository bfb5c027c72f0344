// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Effects/NoiseParamSet.h"
#include "Dsp/Effects/VelmoNoise.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace DspTesting
{
// How the effect stands as it is prepared.
struct NoiseStart
{
    bool switchedOn = true;
    bool nonRealtime = false;
    float mix = 100.0f;
};

// A Noise effect switched on with every control at its default, then the given source and
// mode choice, prepared at a rate.
struct NoiseRig
{
    static constexpr int k_block = 128;

    NoiseRig(NoiseLoopLibrary& library, double rate, int source = 0, int modeChoice = 0, int numChannels = 2,
             NoiseStart start = {})
        : sampleRate(rate), channels(numChannels), effect(library)
    {
        for (auto* d : params.getParams())
            d->onChange(d->defaultValue);
        effect.setEnabled(start.switchedOn);
        effect.setNonRealtime(start.nonRealtime);
        params.getParam(DspParamSet::Mix).onChange(start.mix);
        params.getControl(NoiseParamSet::Source).onChange(static_cast<float>(source));
        params.getParam(DspParamSet::Mode).onChange(static_cast<float>(modeChoice));
        effect.prepare(sampleRate, channels, k_block);
    }

    void set(NoiseParamSet::Control control, float value) { params.getControl(control).onChange(value); }

    void setPlaying(bool playing)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying(playing);
        effect.setPositionInfo(position);
    }

    // The noise the effect adds on the left channel to an input given per sample.
    std::vector<float> addedNoise(int frames, const std::function<float(int)>& input = {})
    {
        std::vector<float> added;
        added.reserve(static_cast<size_t>(frames));
        juce::AudioBuffer<float> block(channels, k_block);
        for (int start = 0; start < frames; start += k_block)
        {
            const int length = std::min(k_block, frames - start);
            for (int i = 0; i < length; ++i)
                for (int channel = 0; channel < channels; ++channel)
                    block.setSample(channel, i, input ? input(done + start + i) : 0.0f);
            effect.process(block.getArrayOfWritePointers(), channels, length);
            for (int i = 0; i < length; ++i)
                added.push_back(block.getSample(0, i) - (input ? input(done + start + i) : 0.0f));
        }
        done += frames;
        return added;
    }

    // Processes silent blocks until the selected source sounds, or a generous time has passed.
    bool waitForSource()
    {
        for (int tries = 0; tries < 4000 && effect.getPlayer().isWaitingForSource(); ++tries)
        {
            addedNoise(k_block);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !effect.getPlayer().isWaitingForSource();
    }

    double sampleRate;
    int channels;
    int done = 0;
    VelmoNoise effect;
    NoiseParamSet params{"Noise", &effect};
};
} // namespace DspTesting
