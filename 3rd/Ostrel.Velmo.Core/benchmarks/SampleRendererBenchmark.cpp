// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the sample renderer against the bare time-stretching engine, and the blocks that follow
// every key starting a note at once. Prints figures; asserts nothing.

#include "CopyBenchmark.h"
#include "GrooveBenchmark.h"
#include "ThreadCpuTime.h"
#include "Core/Sample/Sample.h"
#include "Core/Sample/SampleRenderer.h"
#include "Core/Sample/TimeStretcher.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <rubberband/RubberBandStretcher.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Velmo::Core;
using Velmo::Core::Sample::ModifierState;
using Velmo::Core::Sample::RenderContext;
using Velmo::Core::Sample::SampleRenderer;
using Velmo::Core::Sample::TemporaryProperties;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 128;
constexpr int k_maxBlock = 256;
constexpr int k_voices = 14;
constexpr int k_seconds = 10;
constexpr int k_frames = k_seconds * static_cast<int>(k_rate);

class MemoryReader : public Sampler::AudioEntryReader
{
public:
    explicit MemoryReader(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::vector<std::uint8_t> openEntry(const std::string&) override { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Ten seconds of a chord with a decaying hit every half second; the stereo channels differ.
juce::AudioBuffer<float> makeMaterial(int numChannels)
{
    juce::AudioBuffer<float> audio(numChannels, k_frames);
    for (int i = 0; i < k_frames; ++i)
    {
        const double t = i / k_rate;
        const double hit = std::exp(-30.0 * std::fmod(t, 0.5));
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const double tone = std::sin(6.283185307179586 * 220.0 * t + channel) +
                                0.5 * std::sin(6.283185307179586 * 330.0 * t) +
                                0.25 * std::sin(6.283185307179586 * 1760.0 * t);
            audio.setSample(channel, i, static_cast<float>(0.2 * tone * (0.3 + hit)));
        }
    }
    return audio;
}

std::vector<std::uint8_t> toWav(const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new juce::MemoryOutputStream(block, false), k_rate,
                                   static_cast<unsigned int>(audio.getNumChannels()), 24, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }
    const auto* data = static_cast<const std::uint8_t*>(block.getData());
    return {data, data + block.getSize()};
}

struct Case
{
    const char* name;
    std::optional<double> sampleBpm;
    float pitch;
    double stretch;    // what the renderer gives the engine
    double pitchRatio; // likewise
    bool formant = false;
    // Notes play a copy stretched ahead of time, as they do once the worker has made it.
    bool copy = false;
};

struct Voice
{
    Voice(const std::vector<std::uint8_t>& wav, const Case& c)
    {
        Sampler::SampleEntry entry;
        entry.Id = 0;
        entry.Audio = "material.wav";
        entry.Bpm = c.sampleBpm;
        sample = std::make_unique<Velmo::Core::Sample::Sample>(entry, std::make_shared<MemoryReader>(wav));
        sample->preProcess(RenderContext(2, k_rate));
        properties.PitchOffset = c.pitch;
        renderer = std::make_unique<SampleRenderer>(*sample, properties);
        renderer->setStretchedCopiesEnabled(c.copy);
        renderer->prepare(RenderContext(2, k_rate));
        // A first block offline: the engine (or copy) a stretched voice needs is then in place.
        auto context = RenderContext(2, k_rate, 0.0, 4, 4, 120.0, Key(C, MajorScale));
        context.NonRealtime = true;
        juce::AudioBuffer<float> chunk(2, k_block);
        renderer->render(chunk, k_block, context, modifiers);
        renderer->resetPlayHeads();
    }

    // Renders one block; returns the frames delivered.
    int renderBlock(juce::AudioBuffer<float>& chunk, int block, const RenderContext& context)
    {
        int got = 0;
        while (got < block)
        {
            const int count = renderer->render(chunk, block - got, context, modifiers);
            if (count == 0)
                break;
            got += count;
        }
        renderer->markBlockEnd();
        return got;
    }

    std::unique_ptr<Velmo::Core::Sample::Sample> sample;
    TemporaryProperties properties;
    std::unique_ptr<SampleRenderer> renderer;
    ModifierState modifiers;
};

RenderContext songContext()
{
    return RenderContext(2, k_rate, 0.0, 4, 4, 120.0, Key(C, MajorScale));
}

// CPU time of the calling thread: the workers readying standby instances and other processes do
// not count.
double threadMilliseconds()
{
    return Velmo::Testing::threadCpuSeconds() * 1000.0;
}

double rendererNanosecondsPerFrame(const std::vector<std::uint8_t>& wav, const Case& c)
{
    Voice voice(wav, c);
    juce::AudioBuffer<float> chunk(2, k_block);
    const auto context = songContext();
    const double start = threadMilliseconds();
    int frames = 0;
    while (frames < k_frames)
    {
        const int got = voice.renderBlock(chunk, k_block, context);
        frames += got;
        if (got == 0)
            voice.renderer->resetPlayHeads();
    }
    return (threadMilliseconds() - start) * 1.0e6 / frames;
}

// The bare engine with the adapter's options, fed the same material, until it has produced
// as much output. A mono sample gets a one-channel engine, as in the adapter.
double bareEngineNanosecondsPerFrame(const juce::AudioBuffer<float>& audio, const Case& c,
                                     RubberBand::RubberBandStretcher::Options engine)
{
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher::Options options =
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever |
        RubberBandStretcher::OptionTransientsMixed | RubberBandStretcher::OptionPitchHighConsistency | engine;
    // The adapter only analyses formants when it has to move them.
    options |= c.formant ? RubberBandStretcher::OptionFormantPreserved : RubberBandStretcher::OptionFormantShifted;
    const int channels = audio.getNumChannels();
    RubberBandStretcher stretcher(static_cast<std::size_t>(k_rate), static_cast<std::size_t>(channels), options,
                                  c.stretch, c.pitchRatio);
    stretcher.setMaxProcessSize(8192);
    std::vector<std::vector<float>> outputStorage(static_cast<std::size_t>(channels), std::vector<float>(16384));
    std::vector<float*> outputs;
    for (auto& channel : outputStorage)
        outputs.push_back(channel.data());
    std::vector<const float*> inputs(static_cast<std::size_t>(channels));
    const double start = threadMilliseconds();
    int produced = 0, position = 0;
    while (produced < k_frames)
    {
        for (int channel = 0; channel < channels; ++channel)
            inputs[static_cast<std::size_t>(channel)] = audio.getReadPointer(channel, position);
        stretcher.process(inputs.data(), k_block, false);
        position = (position + k_block) % (k_frames - k_block);
        while (stretcher.available() > 0)
            produced += static_cast<int>(
                stretcher.retrieve(outputs.data(), static_cast<std::size_t>(std::min(stretcher.available(), 16384))));
    }
    return (threadMilliseconds() - start) * 1.0e6 / produced;
}

struct BlockCosts
{
    double noteOn = 0.0;           // the worst block the notes start in
    double worst = 0.0;            // the worst block from the note-on on
    double medianRoundWorst = 0.0; // the median of each round's worst: the outliers of a busy machine aside
    double worstWall = 0.0;        // the worst block in wall time, where the workers compete for the cores
    double steadyP99 = 0.0;        // the 99th percentile of the blocks once the workers are done
    double average = 0.0;          // a block of 14 voices in steady state
    int preRolledStarts = 0;       // note-ons that met output their worker had readied
    int notes = 0;
};

// 14 voices start a note in the same block, then play on, for several rounds: the cost of each
// block for all 14, as the rendering thread's CPU time unless said otherwise.
BlockCosts blockCosts(const std::vector<std::uint8_t>& wav, const Case& c, int blockSize)
{
    std::vector<std::unique_ptr<Voice>> voices;
    for (int key = 0; key < k_voices; ++key)
        voices.push_back(std::make_unique<Voice>(wav, c));
    juce::AudioBuffer<float> chunk(2, blockSize);
    const auto context = songContext();
    // Settle: every voice has played, its instances have met the factors and are clean again.
    for (int block = 0; block < 400; ++block)
        for (auto& voice : voices)
            voice->renderBlock(chunk, blockSize, context);
    for (auto& voice : voices)
        voice->renderer->resetPlayHeads();
    for (int block = 0; block < 400; ++block)
        for (auto& voice : voices)
            voice->renderBlock(chunk, blockSize, context);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    constexpr int k_rounds = 9;
    // About 0.67 s per round, whatever the block size.
    const int blocksPerRound = 250 * k_block / blockSize;
    const int steadyFrom = 50 * k_block / blockSize;
    BlockCosts costs;
    std::vector<double> roundWorst;
    std::vector<double> steady;
    double steadyTotal = 0.0;
    for (int round = 0; round < k_rounds; ++round)
    {
        double worstOfRound = 0.0;
        for (int block = 0; block < blocksPerRound; ++block)
        {
            const auto start = Clock::now();
            const double cpuStart = threadMilliseconds();
            for (auto& voice : voices)
            {
                if (block == 0)
                    voice->renderer->resetPlayHeads();
                voice->renderBlock(chunk, blockSize, context);
                if (block == 0)
                {
                    costs.preRolledStarts += voice->renderer->isStartedFromPreRoll() ? 1 : 0;
                    ++costs.notes;
                }
            }
            const double cpu = threadMilliseconds() - cpuStart;
            const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (block == 0)
                costs.noteOn = std::max(costs.noteOn, cpu);
            worstOfRound = std::max(worstOfRound, cpu);
            costs.worstWall = std::max(costs.worstWall, wall);
            if (block >= steadyFrom)
            {
                steadyTotal += cpu;
                steady.push_back(cpu);
            }
        }
        roundWorst.push_back(worstOfRound);
        // Let the workers ready the standby instances, as the time between notes would.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::sort(roundWorst.begin(), roundWorst.end());
    costs.worst = roundWorst.back();
    costs.medianRoundWorst = roundWorst[roundWorst.size() / 2];
    std::sort(steady.begin(), steady.end());
    costs.steadyP99 = steady[steady.size() * 99 / 100];
    costs.average = steadyTotal / static_cast<double>(k_rounds * (blocksPerRound - steadyFrom));
    return costs;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "copies")
    {
        runCopyBenchmark(argv[2]);
        return 0;
    }
    const bool grooveOnly = argc > 2 && std::string(argv[1]) == "groove";
    if (argc > 1)
    {
        runGrooveBenchmark(argv[grooveOnly ? 2 : 1], grooveOnly && argc > 3 ? argv[3] : "");
        if (grooveOnly)
            return 0;
        std::printf("\n");
    }
    const double seven = std::pow(2.0, 7.0 / 12.0);
    const Case cases[] = {
        {"no stretch (bypass)", std::nullopt, 0.0f, 1.0, 1.0},
        {"tempo warp 100 -> 120 bpm", 100.0, 0.0f, 100.0 / 120.0, 1.0},
        {"+7 semitones", std::nullopt, 7.0f, 1.0, seven},
    };
    // The same notes from their copies; per voice against the same bare engine.
    const Case copyCases[] = {
        {"warp 100 -> 120 bpm, copy", 100.0, 0.0f, 100.0 / 120.0, 1.0, false, true},
        {"+7 semitones, copy", std::nullopt, 7.0f, 1.0, seven, false, true},
    };

    for (const int channels : {1, 2})
    {
        const char* layout = channels == 1 ? "mono" : "stereo";
        const auto material = makeMaterial(channels);
        const auto wav = toWav(material);
        std::printf("Sample renderer, %s sample, stereo out at 48 kHz, %d s in %d-frame blocks (thread CPU ns per "
                    "output frame)\n",
                    layout, k_seconds, k_block);
        std::printf("%-28s %12s %14s %8s %16s\n", "case", "renderer", "bare engine", "ratio", "bare faster (R2)");
        std::vector<double> bareCosts;
        for (const auto& c : cases)
        {
            const double renderer = rendererNanosecondsPerFrame(wav, c);
            const double bare = bareEngineNanosecondsPerFrame(material, c,
                                                              RubberBand::RubberBandStretcher::OptionEngineFiner |
                                                                  RubberBand::RubberBandStretcher::OptionWindowShort);
            const double faster =
                bareEngineNanosecondsPerFrame(material, c, RubberBand::RubberBandStretcher::OptionEngineFaster);
            bareCosts.push_back(bare);
            std::printf("%-28s %12.1f %14.1f %8.2f %16.1f\n", c.name, renderer, bare, renderer / bare, faster);
        }

        for (const int blockSize : {k_block, k_maxBlock})
        {
            std::printf("\n%s: %d-frame blocks of %d renderers that start a note in the same block (budget %.2f ms),\n"
                        "thread CPU unless marked wall; per voice = the steady average of one voice over the bare "
                        "engine\n",
                        layout, blockSize, k_voices, 1000.0 * blockSize / k_rate);
            std::printf("%-28s %10s %10s %12s %10s %12s %10s %9s %10s\n", "case", "note-on", "worst", "median worst",
                        "worst wall", "steady p99", "average", "per voice", "pre-rolled");
            for (std::size_t i = 0; i < std::size(cases) + std::size(copyCases); ++i)
            {
                const bool copy = i >= std::size(cases);
                const auto& c = copy ? copyCases[i - std::size(cases)] : cases[i];
                const double bare = bareCosts[copy ? i - std::size(cases) + 1 : i];
                const BlockCosts costs = blockCosts(wav, c, blockSize);
                const double perVoiceNs = costs.average * 1.0e6 / (k_voices * blockSize);
                std::printf("%-28s %7.3f ms %7.3f ms %9.3f ms %7.3f ms %9.3f ms %7.3f ms %8.2fx %5d/%-4d\n", c.name,
                            costs.noteOn, costs.worst, costs.medianRoundWorst, costs.worstWall, costs.steadyP99,
                            costs.average, perVoiceNs / bare, costs.preRolledStarts, costs.notes);
            }
        }
        std::printf("\n");
    }
    return 0;
}
