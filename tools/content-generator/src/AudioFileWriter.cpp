// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioFileWriter.h"

#include <stdexcept>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace Velmo::Content
{
void writeFlac(const std::filesystem::path& path, const Buffer& buffer, double rate, int bitsPerSample)
{
    std::filesystem::create_directories(path.parent_path());
    // FileOutputStream opens an existing file at its end, so without this a second run would
    // append to the old audio.
    std::filesystem::remove(path);
    const juce::File file(juce::String(path.string()));
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        throw std::runtime_error("Cannot write " + path.string());

    juce::FlacAudioFormat format;
    // The highest compression level: the files are written once and embedded.
    const int quality = format.getQualityOptions().size() - 1;
    // If no writer can be made, stream still owns the file and closes it during the throw. That is
    // why the release waits until after the null check.
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        stream.get(), rate, static_cast<unsigned int>(buffer.getNumChannels()), bitsPerSample, {}, quality));
    if (writer == nullptr)
        throw std::runtime_error("No FLAC writer for " + path.string());
    stream.release(); // the writer owns it now

    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    // At 16 bits this is 32768 and the shift is 16. A sample of 0.5 becomes 16384, and 1.0 is
    // clipped to 32767, as the positive side has one step less.
    const double fullScale = std::ldexp(1.0, bitsPerSample - 1);
    const int shift = 32 - bitsPerSample;
    constexpr int k_block = 4096;
    std::vector<std::vector<int>> blocks(static_cast<size_t>(channels), std::vector<int>(k_block));
    // The extra entry stays null, since JUCE's write expects the channel list to end with a null
    // pointer.
    std::vector<const int*> pointers(static_cast<size_t>(channels) + 1, nullptr);
    for (int start = 0; start < frames; start += k_block)
    {
        // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
        const int count = std::min(k_block, frames - start);
        for (int channel = 0; channel < channels; ++channel)
        {
            const float* in = buffer.getReadPointer(channel, start);
            auto& out = blocks[static_cast<size_t>(channel)];
            for (int i = 0; i < count; ++i)
            {
                const double value =
                    std::clamp(std::round(static_cast<double>(in[i]) * fullScale), -fullScale, fullScale - 1.0);
                // The writer takes samples left-aligned in 32 bits.
                out[static_cast<size_t>(i)] =
                    static_cast<int>(static_cast<unsigned int>(static_cast<int>(value)) << shift);
            }
            pointers[static_cast<size_t>(channel)] = out.data();
        }
        if (!writer->write(pointers.data(), count))
            throw std::runtime_error("Failed to write " + path.string());
    }
    // Destroying the writer finishes the stream and closes the file before the function returns.
    writer.reset();
}
} // namespace Velmo::Content
