// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

struct soxr;

namespace Velmo::Core::Sample
{
// Band-limited resampling by a fixed ratio of audio held in memory (libsoxr, very high quality,
// linear phase), off the audio thread. Output frame j sounds the input at `from + j * ratio`, to
// within half an output frame: played back at the input's rate, the result is `ratio` times
// higher and shorter.
class Resampler
{
public:
    Resampler(double ratio, int numChannels);
    ~Resampler();

    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool isValid() const { return m_converter != nullptr; }

    // Fills the first `count` frames of every channel of output (at least that long, with at most
    // numChannels channels) from the same channels of source; silence lies beyond source's ends.
    // False when the converter fails; output then holds silence.
    bool render(const juce::AudioBuffer<float>& source, double from, juce::AudioBuffer<float>& output, int count);

private:
    double m_ratio;
    int m_numChannels;
    std::unique_ptr<soxr, void (*)(soxr*)> m_converter;
    juce::AudioBuffer<float> m_input;
    juce::AudioBuffer<float> m_output;
};
} // namespace Velmo::Core::Sample
