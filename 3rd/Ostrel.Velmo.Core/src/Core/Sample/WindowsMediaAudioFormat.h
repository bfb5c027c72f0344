// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace Velmo::Core::Sample
{
// Reads Windows Media audio (an ASF container holding one of the WMA codecs) through FFmpeg,
// for platforms whose framework has no reader of its own for it. Reading only.
class WindowsMediaAudioFormat : public juce::AudioFormat
{
public:
    static constexpr const char* k_formatName = "Windows Media";
    static constexpr const char* k_extension = ".wma";

    WindowsMediaAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace Velmo::Core::Sample
