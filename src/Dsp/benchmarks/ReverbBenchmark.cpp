// SPDX-License-Identifier: GPL-3.0-or-later
// Cost per stereo frame of the three reverbs alone, of the Reverb effect running each, and of the
// framework's reverb, at 48 kHz in blocks of 128; and the memory the Reverb effect holds. Prints
// figures; asserts nothing.

#include "ResidentMemory.h"
#include "ThreadCpuTime.h"
#include "Dsp/Algos/BPBReverb.h"
#include "Dsp/Algos/HallVerb.h"
#include "Dsp/Algos/ReverbFDN8.h"
#include "Dsp/Effects/VelmoReverb.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 128;
constexpr int k_seconds = 4;
constexpr int k_blocks = k_seconds * static_cast<int>(k_rate) / k_block;
// Every subject runs once per round, so a busy spell of the machine hits all of them alike.
constexpr int k_rounds = 15;

// Decaying noise bursts twice a second, so the tails are never silent.
juce::AudioBuffer<float> makeMaterial()
{
    juce::AudioBuffer<float> audio(2, static_cast<int>(k_rate));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const float envelope = std::exp(-20.0f * static_cast<float>(i % 24000) / static_cast<float>(k_rate));
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample(channel, i, 0.25f * envelope * noise(random));
    }
    return audio;
}

using Run = std::function<void(juce::AudioBuffer<float>&)>;

// One round, in nanoseconds per stereo frame.
double measureOnce(const juce::AudioBuffer<float>& material, const Run& run)
{
    juce::AudioBuffer<float> block(2, k_block);
    const double start = Velmo::Testing::threadCpuSeconds();
    for (int b = 0; b < k_blocks; ++b)
    {
        const int offset = (b * k_block) % (material.getNumSamples() - k_block);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, material, channel, offset, k_block);
        run(block);
    }
    return (Velmo::Testing::threadCpuSeconds() - start) * 1e9 / (static_cast<double>(k_blocks) * k_block);
}

// The best round of each subject.
std::vector<double> measure(const juce::AudioBuffer<float>& material, const std::vector<Run>& runs)
{
    std::vector<double> best(runs.size(), 1e30);
    for (int round = 0; round < k_rounds; ++round)
        for (std::size_t i = 0; i < runs.size(); ++i)
            best[i] = std::min(best[i], measureOnce(material, runs[i]));
    return best;
}

template <typename Effect>
Run mixable(Effect& effect)
{
    effect.prepare(k_rate, 2, k_block);
    return [&effect](juce::AudioBuffer<float>& block)
    { effect.process(block.getArrayOfWritePointers(), 2, block.getNumSamples()); };
}

// The bytes the three algorithms' lines hold, touched or not.
std::size_t lineBytes(const VelmoReverb& reverb)
{
    std::size_t values = 0;
    const auto count = [&values](const char*, float) { ++values; };
    reverb.getSelector().getHall().visitBuffers(count);
    reverb.getSelector().getPlate().visitBuffers(count);
    reverb.getSelector().getSpring().visitBuffers(count);
    return values * sizeof(float);
}

// The Reverb effect's memory at 48 kHz: what its lines hold, and the resident memory it takes
// once prepared, before it runs (as the defaults leave it: at mix 0 it is never run), then after
// 4 s of each type in turn.
void reportMemory(const juce::AudioBuffer<float>& material)
{
    using Velmo::Testing::mebibytes;
    using Velmo::Testing::residentBytes;
    const auto start = static_cast<double>(residentBytes());
    auto reverb = std::make_unique<VelmoReverb>();
    reverb->prepare(k_rate, 2, k_block);
    const auto prepared = static_cast<double>(residentBytes());
    reverb->setMix(100.0);
    juce::AudioBuffer<float> block(2, k_block);
    for (int type = 0; type < 3; ++type)
    {
        reverb->setType(type);
        for (int b = 0; b < k_blocks; ++b)
        {
            const int offset = (b * k_block) % (material.getNumSamples() - k_block);
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom(channel, 0, material, channel, offset, k_block);
            reverb->process(block.getArrayOfWritePointers(), 2, k_block);
        }
    }
    const auto ran = static_cast<double>(residentBytes());
    std::printf("Reverb effect at %.0f Hz: lines %.2f MiB; resident %.2f MiB prepared, %.2f MiB after "
                "%d s of hall, plate and spring each\n",
                k_rate, mebibytes(lineBytes(*reverb)),
                mebibytes(static_cast<std::size_t>(std::max(0.0, prepared - start))),
                mebibytes(static_cast<std::size_t>(std::max(0.0, ran - start))), k_seconds);
}

void report(const char* name, double ns, double reference, const char* against)
{
    std::printf("%-28s %8.1f ns/frame  %5.2fx %s\n", name, ns, ns / reference, against);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto material = makeMaterial();
    // First, while the process has freed nothing it could hand back.
    reportMemory(material);

    juce::dsp::Reverb library;
    library.prepare({k_rate, static_cast<juce::uint32>(k_block), 2});
    std::vector<Run> runs{[&library](juce::AudioBuffer<float>& block)
                          {
                              juce::dsp::AudioBlock<float> audio(block);
                              library.process(juce::dsp::ProcessContextReplacing<float>(audio));
                          }};

    // The algorithms as the effect sets them up with size 50, length 50 and open cuts; then the
    // effect itself running each.
    VelmoReverb algorithms[3];
    VelmoReverb effects[3];
    for (int type = 0; type < 3; ++type)
        for (auto* reverb : {&algorithms[type], &effects[type]})
        {
            if (reverb == &effects[type])
                reverb->prepare(k_rate, 2, k_block);
            reverb->setType(type);
            reverb->setSize(50.0f);
            reverb->setLength(50.0f);
            reverb->setLowCut(20.0f);
            reverb->setHighCut(20000.0f);
        }
    runs.push_back(mixable(algorithms[0].getSelector().getHall()));
    runs.push_back(mixable(algorithms[1].getSelector().getPlate()));
    runs.push_back(mixable(algorithms[2].getSelector().getSpring()));
    for (auto& reverb : effects)
        runs.push_back([&reverb](juce::AudioBuffer<float>& block)
                       { reverb.process(block.getArrayOfWritePointers(), 2, block.getNumSamples()); });

    const auto ns = measure(material, runs);
    const double libraryNs = ns[0];
    const double algorithmNs[3] = {ns[1], ns[2], ns[3]};
    const double effectNs[3] = {ns[4], ns[5], ns[6]};

    std::printf("Reverbs at %.0f Hz in blocks of %d, best of %d rounds of %d s each\n", k_rate, k_block, k_rounds,
                k_seconds);
    std::printf("%-28s %8.1f ns/frame\n", "juce::dsp::Reverb", libraryNs);
    report("hall (goal 3x)", algorithmNs[0], libraryNs, "library");
    report("plate (goal 3x)", algorithmNs[1], libraryNs, "library");
    report("spring (goal 6x)", algorithmNs[2], libraryNs, "library");
    const char* const names[] = {"Reverb effect, hall", "Reverb effect, plate", "Reverb effect, spring"};
    for (int type = 0; type < 3; ++type)
        report(names[type], effectNs[type], algorithmNs[type], "its algorithm (goal 1.2x)");
    return 0;
}
