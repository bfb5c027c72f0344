// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmo::Core::Sample
{
namespace
{
// Real input on either side of the wanted span, wider than the converter's filter.
constexpr int k_marginFrames = 512;
} // namespace

// A ratio of zero, below zero, infinite or NaN leaves m_converter null, which isValid reports and
// render answers with silence. A channel count below one is raised to one, since the converter
// needs at least one.
Resampler::Resampler(double ratio, int numChannels)
    : m_ratio(ratio), m_numChannels(std::max(1, numChannels)), m_converter(nullptr, soxr_delete)
{
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return;
    // Split float format: samples are passed as one pointer per channel, which is how AudioBuffer
    // stores them.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    // The ratio is passed as the input rate against an output rate of 1, so each output frame
    // advances `ratio` input frames.
    soxr_t converter = soxr_create(ratio, 1.0, static_cast<unsigned>(m_numChannels), &error, &io, &quality, &runtime);
    if (error == nullptr)
        m_converter.reset(converter);
    else if (converter != nullptr)
        soxr_delete(converter);
}

Resampler::~Resampler() = default;

bool Resampler::render(const juce::AudioBuffer<float>& source, double from, juce::AudioBuffer<float>& output, int count)
{
    const int channels = std::min({m_numChannels, source.getNumChannels(), output.getNumChannels()});
    count = std::clamp(count, 0, output.getNumSamples());
    // Cleared before the checks below, so every early return leaves silence.
    for (int channel = 0; channel < channels; ++channel)
        output.clear(channel, 0, count);
    if (!isValid() || count == 0 || channels < 1 || !std::isfinite(from))
        return isValid();
    // Each call is a new signal: without this, filter history and the ended input of the previous
    // call would carry over.
    if (soxr_clear(m_converter.get()) != nullptr)
        return false;

    // The converter's output starts with its input's first frame: that frame lies a margin ahead
    // of `from`, and the output up to `from` is dropped.
    const auto first = static_cast<std::int64_t>(std::floor(from)) - k_marginFrames;
    // With ratio 2, from 100 and count 10, first is -412, skip is 512 / 2 = 256, wanted is 266 and
    // inputFrames is 532 + 1024 = 1556. Rounding skip causes the half-frame tolerance: from 100.5
    // gives 256.25, so 256.
    const auto skip = static_cast<int>(std::lround((from - static_cast<double>(first)) / m_ratio));
    const int wanted = skip + count;
    const int inputFrames = static_cast<int>(std::ceil(wanted * m_ratio)) + 2 * k_marginFrames;
    m_input.setSize(channels, inputFrames, false, false, true);
    m_input.clear();
    // Only the part inside source is copied; the rest stays cleared. In the example above, source
    // frame 0 lands at index 412.
    const auto overlapFrom = std::max<std::int64_t>(first, 0);
    const auto overlapTo = std::min<std::int64_t>(first + inputFrames, source.getNumSamples());
    for (int channel = 0; channel < channels && overlapTo > overlapFrom; ++channel)
        m_input.copyFrom(channel, static_cast<int>(overlapFrom - first), source, channel, static_cast<int>(overlapFrom),
                         static_cast<int>(overlapTo - overlapFrom));
    m_output.setSize(channels, wanted, false, false, true);
    m_output.clear();

    std::vector<const float*> inputs(static_cast<std::size_t>(channels));
    std::vector<float*> outputs(static_cast<std::size_t>(channels));
    std::size_t read = 0;
    std::size_t written = 0;
    const auto inputLength = static_cast<std::size_t>(inputFrames);
    const auto outputLength = static_cast<std::size_t>(wanted);
    while (written < outputLength)
    {
        const bool more = read < inputLength;
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto index = static_cast<std::size_t>(channel);
            inputs[index] = m_input.getReadPointer(channel) + read;
            outputs[index] = m_output.getWritePointer(channel) + written;
        }
        std::size_t used = 0;
        std::size_t made = 0;
        // No input left asks the converter for what it still holds.
        if (soxr_process(m_converter.get(), more ? inputs.data() : nullptr, more ? inputLength - read : 0, &used,
                         outputs.data(), outputLength - written, &made) != nullptr)
            return false;
        read += used;
        written += made;
        // A flush that yields nothing means the converter is empty; the frames not written stay
        // silent.
        if (!more && made == 0)
            break;
    }
    for (int channel = 0; channel < channels; ++channel)
        output.copyFrom(channel, 0, m_output, channel, skip, count);
    return true;
}
} // namespace Velmo::Core::Sample
