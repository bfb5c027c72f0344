// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/SpreadChannels.h"

#include <algorithm>
#include <map>

namespace Velmo::Core::Sample
{
namespace
{
// The audio and the view over it, freed together.
struct SpreadAudio
{
    // Declared before the view, so it is destroyed after it and the samples outlast the pointers
    // to them.
    std::shared_ptr<const juce::AudioBuffer<float>> held;
    juce::AudioBuffer<float> view;
};
} // namespace

void referToSpread(juce::AudioBuffer<float>& view, const juce::AudioBuffer<float>& held, int numChannels)
{
    const int heldChannels = held.getNumChannels();
    // With no channel held there is no first one to fall back on, so the view is emptied instead
    // of keeping what it pointed at before.
    if (heldChannels < 1 || numChannels < 1)
    {
        view = juce::AudioBuffer<float>();
        return;
    }
    std::vector<float*> channels(static_cast<std::size_t>(numChannels));
    // Two held channels asked for as four give 0, 1, 0, 0; asked for as one, just 0.
    for (int channel = 0; channel < numChannels; ++channel)
        // Only ever read through the view: the samples stay const.
        channels[static_cast<std::size_t>(channel)] =
            const_cast<float*>(held.getReadPointer(channel < heldChannels ? channel : 0));
    // The view copies the pointer list, so the local vector may go, but not the samples.
    view.setDataToReferTo(channels.data(), numChannels, held.getNumSamples());
}

std::shared_ptr<const juce::AudioBuffer<float>> spreadChannels(std::shared_ptr<const juce::AudioBuffer<float>> audio,
                                                               int numChannels)
{
    if (audio == nullptr || audio->getNumChannels() < 1 || audio->getNumChannels() >= numChannels)
        return audio;
    auto spread = std::make_shared<SpreadAudio>();
    spread->held = std::move(audio);
    referToSpread(spread->view, *spread->held, numChannels);
    // Shares ownership of the whole SpreadAudio while pointing at its view, so the last release
    // frees both.
    return std::shared_ptr<const juce::AudioBuffer<float>>(spread, &spread->view);
}

std::size_t heldAudioBytes(const std::vector<const juce::AudioBuffer<float>*>& buffers)
{
    // Each channel's samples by where they start, at the longest any buffer reads them.
    std::map<const float*, int> channels;
    for (const auto* buffer : buffers)
        if (buffer != nullptr)
            for (int channel = 0; channel < buffer->getNumChannels(); ++channel)
            {
                // A new start address begins at length 0; a mono sample spread to stereo meets the
                // same entry twice, so 1000 frames count as 1000 samples, not 2000.
                int& length = channels[buffer->getReadPointer(channel)];
                length = std::max(length, buffer->getNumSamples());
            }
    std::size_t samples = 0;
    for (const auto& [start, length] : channels)
        samples += static_cast<std::size_t>(std::max(0, length));
    return samples * sizeof(float);
}
} // namespace Velmo::Core::Sample
