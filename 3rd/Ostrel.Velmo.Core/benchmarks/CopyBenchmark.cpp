// SPDX-License-Identifier: GPL-3.0-or-later
// Renders stretched copies of real drum samples as a voice's worker does, and times each beside
// one plain offline engine stream over the same sample at the same factors: the least a copy can
// cost. Prints figures; asserts nothing.

#include "CopyBenchmark.h"

#include "Kits.h"
#include "ThreadCpuTime.h"
#include "Core/Sample/StretchedCopy.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Velmo::Core::Sample::StretchedCopy;
using Velmo::Core::Sample::StretchFactors;

// Each render runs this often; the fastest run counts, so that a busy machine adds less.
constexpr int k_copyRuns = 3;

// One decoded sample held in memory, so that decoding and synthesis stay outside the timed work.
// The rate is the sample's own, in Hz, and both the copy and the plain stream are given it.
struct NamedAudio
{
    std::string name;
    juce::AudioBuffer<float> audio;
    double rate;
};

// Gives an empty list when the document is absent, does not parse or has no samples. An entry
// whose audio cannot be opened or has no frames is skipped, so the list can be shorter than the
// bank.
std::vector<NamedAudio> readGrooveSamples(const std::filesystem::path& folder)
{
    std::vector<NamedAudio> samples;
    std::ifstream in(folder / "SampleBank.json");
    // With exceptions turned off, a parse error comes back as a discarded value; a stream that
    // failed to open ends the same way.
    const auto document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.contains("samples"))
        return samples;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& entry : document.at("samples"))
    {
        const auto name = entry.at("audio").get<std::string>();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File((folder / name).string())));
        if (reader == nullptr || reader->lengthInSamples <= 0)
            continue;
        juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels),
                                       static_cast<int>(reader->lengthInSamples));
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
        samples.push_back({name, std::move(audio), reader->sampleRate});
    }
    return samples;
}

std::vector<NamedAudio> defaultKitSamples()
{
    std::vector<NamedAudio> samples;
    for (const auto& sample : Velmo::Content::factoryKits().front().samples)
        samples.push_back({sample.name, Velmo::Content::renderKitSample(sample), Velmo::Content::k_kitSampleRate});
    return samples;
}

// Reads the calling thread's CPU clock, so waiting and other processes do not count, and neither
// would work handed to another thread. Runs of 0.012, 0.010 and 0.011 s give 10 ms.
template <typename Work>
double fastestMilliseconds(const Work& work)
{
    double fastest = 1e30;
    for (int run = 0; run < k_copyRuns; ++run)
    {
        const double start = Velmo::Testing::threadCpuSeconds();
        work();
        fastest = std::min(fastest, Velmo::Testing::threadCpuSeconds() - start);
    }
    return fastest * 1000.0;
}

// One offline stream over the whole sample with the copy's engine options, drained into scratch.
void plainStream(const NamedAudio& sample, const StretchFactors& factors)
{
    using RubberBand::RubberBandStretcher;
    constexpr int chunk = 1024;
    const int channels = sample.audio.getNumChannels();
    const int length = sample.audio.getNumSamples();
    RubberBandStretcher engine(static_cast<std::size_t>(sample.rate), static_cast<std::size_t>(channels),
                               RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner |
                                   RubberBandStretcher::OptionThreadingNever |
                                   RubberBandStretcher::OptionTransientsMixed |
                                   RubberBandStretcher::OptionFormantShifted,
                               static_cast<double>(factors.stretch), static_cast<double>(factors.pitch));
    engine.setMaxProcessSize(chunk);
    engine.setExpectedInputDuration(static_cast<std::size_t>(length));
    // Room for four chunks. Each retrieve is capped at this size and repeated, so a longer run of
    // output still drains completely.
    juce::AudioBuffer<float> output(channels, 4 * chunk);
    std::vector<const float*> inputs(static_cast<std::size_t>(channels));
    // Walks the sample in chunks, once to study and once to process. The final flag must be set on
    // the last chunk alone: 2500 frames make chunks of 1024, 1024 and 452, and only 2048 + 452
    // reaches the length.
    const auto feed = [&](bool study)
    {
        for (int from = 0; from < length; from += chunk)
        {
            const int count = std::min(chunk, length - from);
            for (int channel = 0; channel < channels; ++channel)
                inputs[static_cast<std::size_t>(channel)] = sample.audio.getReadPointer(channel, from);
            if (study)
            {
                engine.study(inputs.data(), static_cast<std::size_t>(count), from + count >= length);
                continue;
            }
            engine.process(inputs.data(), static_cast<std::size_t>(count), from + count >= length);
            // Draining after each chunk keeps finished output from piling up inside the engine.
            while (engine.available() > 0)
                engine.retrieve(output.getArrayOfWritePointers(),
                                static_cast<std::size_t>(std::min(engine.available(), output.getNumSamples())));
        }
    };
    // An offline engine has to study the entire input before it processes any, as it plans the
    // stretch from what it has seen.
    feed(true);
    feed(false);
    while (engine.available() > 0)
        engine.retrieve(output.getArrayOfWritePointers(),
                        static_cast<std::size_t>(std::min(engine.available(), output.getNumSamples())));
}

// Sums over a set of samples: copy and plain are milliseconds of CPU time, seconds is the length
// of the source audio before stretching.
struct Totals
{
    double copy = 0.0;
    double plain = 0.0;
    double seconds = 0.0;
};

Totals timeCopies(const std::vector<NamedAudio>& samples, const StretchFactors& factors, bool perSample)
{
    Totals totals;
    for (const auto& sample : samples)
    {
        StretchedCopy copy;
        // The copy gets the sample's own channel count, as the plain stream does, so the ratio
        // compares work on the same channels.
        const double copyMs = fastestMilliseconds(
            [&] { copy.render(sample.audio, sample.rate, factors, sample.audio.getNumChannels(), {}); });
        const double plainMs = fastestMilliseconds([&] { plainStream(sample, factors); });
        totals.copy += copyMs;
        totals.plain += plainMs;
        totals.seconds += sample.audio.getNumSamples() / sample.rate;
        if (perSample)
            std::printf("  %-24s %8.2f ms %12.2f ms %8.2f\n", sample.name.c_str(), copyMs, plainMs, copyMs / plainMs);
    }
    return totals;
}
} // namespace

void runCopyBenchmark(const std::filesystem::path& grooveFolder)
{
    const auto groove = readGrooveSamples(grooveFolder);
    const auto kit = defaultKitSamples();
    struct Case
    {
        const char* name;
        StretchFactors factors;
    };
    // Stretch is output length over input length: 100 / 120 = 0.833 makes 6 s of audio last 5 s.
    // Seven semitones up is a pitch factor of 2^(7/12), about 1.498.
    const Case cases[] = {
        {"warp 100 -> 120 bpm", {100.0f / 120.0f, 1.0f, 1.0f}},
        {"warp 100 -> 120 bpm and +7", {100.0f / 120.0f, std::pow(2.0f, 7.0f / 12.0f), 1.0f}},
    };
    std::printf("Stretched copies: thread CPU of one render (fastest of %d) beside one plain offline stream of the\n"
                "engine over the same sample\n",
                k_copyRuns);
    for (const Case& c : cases)
    {
        std::printf("\n%s\n  %-24s %11s %15s %8s\n", c.name, "sample", "copy", "plain stream", "ratio");
        const Totals bench = timeCopies(groove, c.factors, true);
        const Totals essentials = timeCopies(kit, c.factors, false);
        // The ratio is taken from the sums, so costly samples weigh more: copies of 30 and 2 ms
        // beside streams of 20 and 1 ms give 32 / 21 = 1.52, not 1.75, the mean of the two ratios.
        std::printf("  %-24s %8.1f ms %12.1f ms %8.3f   (%zu samples, %.1f s of audio)\n", "peer groove, all",
                    bench.copy, bench.plain, bench.copy / bench.plain, groove.size(), bench.seconds);
        std::printf("  %-24s %8.1f ms %12.1f ms %8.3f   (%zu samples, %.1f s of audio)\n", "default kit, all",
                    essentials.copy, essentials.plain, essentials.copy / essentials.plain, kit.size(),
                    essentials.seconds);
    }
}
