// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the Dynamic and Noise inserts against the framework's own blocks in the same run,
// and the noise player's set-up time and memory. Prints figures; asserts nothing.

#include "ThreadCpuTime.h"
#include "Dsp/Algos/ToneFilter.h"
#include "Dsp/Effects/VelmoDynamic.h"
#include "Dsp/Effects/VelmoNoise.h"

#include <juce_dsp/juce_dsp.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 128;
// 480000 frames, which is exactly 3750 blocks of 128. onePass skips a partial last block yet
// divides by k_frames, so its figure is exact only while the block size divides this count.
constexpr int k_frames = 10 * static_cast<int>(k_rate);
constexpr int k_repeats = 7;

// Ten seconds of stereo hits: decaying noise bursts every 250 ms over a quiet bed.
juce::AudioBuffer<float> makeMaterial()
{
    juce::AudioBuffer<float> audio(2, k_frames);
    // The fixed seed gives the same samples on every run, so figures from separate runs describe
    // the same work.
    juce::Random random(11);
    for (int i = 0; i < k_frames; ++i)
    {
        const double t = i / k_rate;
        // Falls from 1 to exp(-6.25), about 0.002, before the next hit. The peak level thus swings
        // from 0.71 to about 0.011, roughly -3 to -39 dBFS, which gives level-driven processors
        // something to react to.
        const double hit = std::exp(-25.0 * std::fmod(t, 0.25));
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample(channel, i, static_cast<float>((0.7 * hit + 0.01) * (random.nextDouble() * 2.0 - 1.0)));
    }
    return audio;
}

// One pass of a block step over the material, in ns per stereo frame.
double onePass(const juce::AudioBuffer<float>& material, const std::function<void()>& reset,
               const std::function<void(juce::AudioBuffer<float>&)>& processBlock)
{
    juce::AudioBuffer<float> block(2, k_block);
    // Runs before the first clock reading, so building and preparing the subject is not part of
    // the figure.
    reset();
    double elapsed = 0.0;
    for (int start = 0; start + k_block <= k_frames; start += k_block)
    {
        // The block is filled afresh each time because processBlock overwrites it in place; the
        // copy stays outside the timed stretch.
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, material, channel, start, k_block);
        // Timed per block, so each block's figure also carries the cost of reading the clock.
        // Subject and baseline pay it equally.
        const double began = Velmo::Testing::threadCpuSeconds();
        processBlock(block);
        elapsed += Velmo::Testing::threadCpuSeconds() - began;
    }
    return elapsed * 1e9 / k_frames;
}

// A processor under test as two callables. onePass calls reset once and then processBlock for 3750
// blocks, so reset must leave the processor prepared and in its starting state. The lambdas below
// capture locals by reference, so those locals must outlive the Subject.
struct Subject
{
    std::function<void()> reset;
    std::function<void(juce::AudioBuffer<float>&)> processBlock;
};

// Best pass of each, the subject's and the baseline's passes taking turns so that a change
// in the machine's load reaches both.
std::pair<double, double> bestOfTurns(const juce::AudioBuffer<float>& material, const Subject& subject,
                                      const Subject& baseline)
{
    // Larger than any real pass, so the first measurement replaces it.
    double best = 1e30;
    double bestBaseline = 1e30;
    for (int repeat = 0; repeat < k_repeats; ++repeat)
    {
        // The minimum is kept rather than the mean, since disturbances from the rest of the
        // machine add time and do not remove it.
        best = std::min(best, onePass(material, subject.reset, subject.processBlock));
        bestBaseline = std::min(bestBaseline, onePass(material, baseline.reset, baseline.processBlock));
    }
    return {best, bestBaseline};
}

std::size_t heapBytes()
{
    // glibc counts blocks it serves through mmap in hblkhd, not in uordblks. Large buffers usually
    // go that way, so both are needed to see them.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The ratio is the subject's time over the baseline's, and a ratio equal to the goal still counts
// as met: 3.0 ns against 2.0 ns is 1.50x and meets a goal of 1.5.
void reportRatio(const char* name, double ns, double baselineNs, double goal)
{
    std::printf("%-34s %8.2f ns/frame  baseline %8.2f ns/frame  ratio %5.2fx  (goal %.1fx: %s)\n", name, ns, baselineNs,
                ns / baselineNs, goal, ns / baselineNs <= goal ? "met" : "missed");
}

void benchmarkDynamic(const juce::AudioBuffer<float>& material)
{
    // Rebuilt by reset for each pass, so no state is carried over from the pass before. Both
    // lambdas reach the current instance through this one pointer.
    std::unique_ptr<VelmoDynamic> dynamic;
    const Subject subject{[&]
                          {
                              dynamic = std::make_unique<VelmoDynamic>();
                              dynamic->setAttackAmount(50.0);
                              dynamic->setSustainAmount(50.0);
                              dynamic->setCompression(50.0);
                              dynamic->setGate(25.0);
                              dynamic->prepare(k_rate, 2, k_block);
                          },
                          [&](juce::AudioBuffer<float>& block)
                          { dynamic->process(block.getArrayOfWritePointers(), 2, k_block); }};

    // The baseline's two processors live across passes. Calling prepare() on them again in reset
    // also clears their envelopes, so they need no rebuilding.
    juce::dsp::NoiseGate<float> gate;
    juce::dsp::Compressor<float> compressor;
    const Subject baseline{[&]
                           {
                               const juce::dsp::ProcessSpec spec{k_rate, static_cast<juce::uint32>(k_block), 2};
                               gate.setThreshold(-72.0f);
                               gate.setRatio(10.0f);
                               gate.setAttack(0.3f);
                               gate.setRelease(200.0f);
                               gate.prepare(spec);
                               compressor.setThreshold(-12.0f);
                               compressor.setRatio(3.5f);
                               compressor.setAttack(10.0f);
                               compressor.setRelease(100.0f);
                               compressor.prepare(spec);
                           },
                           [&](juce::AudioBuffer<float>& block)
                           {
                               juce::dsp::AudioBlock<float> audio(block);
                               // Input and output are the same block, so the compressor works on
                               // what the gate has just written.
                               const juce::dsp::ProcessContextReplacing<float> context(audio);
                               gate.process(context);
                               compressor.process(context);
                           }};
    const auto [ns, baselineNs] = bestOfTurns(material, subject, baseline);
    reportRatio("Dynamic 50/50/50/25", ns, baselineNs, 1.5);
}

juce::AudioPlayHead::PositionInfo playing()
{
    // Only the playing flag is set; the optional fields, such as tempo and time, stay empty.
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying(true);
    return position;
}

void benchmarkNoise(const juce::AudioBuffer<float>& material)
{
    constexpr int source = 14;
    // Held for the whole benchmark because the baseline reads the loop's samples directly in every
    // block.
    const auto loop = NoiseLoopLibrary::getInstance().acquire(source, k_rate);

    // The baseline is the plain form of the job: add the loop to the block, then run one tilt
    // filter over the sum. It has no ducking or level following.
    Tolvane::Algos::ToneFilter tone;
    int position = 0;
    const Subject baseline{[&]
                           {
                               tone.setTilt(30.0);
                               tone.prepare(k_rate, 2, k_block);
                               position = 0;
                           },
                           [&](juce::AudioBuffer<float>& block)
                           {
                               // Jumps back to the start when less than a whole block is left, so
                               // the read never crosses the end and a short remainder is skipped.
                               // With 1000 frames the last block starts at 768, since 896 + 128 is
                               // 1024. The loop must hold at least k_block frames.
                               if (position + k_block > loop->getNumFrames())
                                   position = 0;
                               for (int channel = 0; channel < 2; ++channel)
                                   juce::FloatVectorOperations::add(block.getWritePointer(channel),
                                                                    loop->getAudio().getReadPointer(channel, position),
                                                                    k_block);
                               tone.process(block.getArrayOfWritePointers(), 2, k_block);
                               position += k_block;
                           }};

    const struct
    {
        const char* name;
        // The argument for setType, which differs from the number in the label: the row for mode 1
        // passes 2 and the row for mode 2 passes 1.
        int choice;
        double goal;
    } modes[] = {
        {"Noise mode 0 (constant)", 0, 2.0}, {"Noise mode 1 (ducked)", 2, 3.0}, {"Noise mode 2 (dynamic)", 1, 2.0}};
    // The baseline is measured again for each mode, in turns with it, so each ratio compares
    // passes made close together in time.
    for (const auto& mode : modes)
    {
        std::unique_ptr<VelmoNoise> noise;
        const Subject subject{[&]
                              {
                                  noise = std::make_unique<VelmoNoise>();
                                  noise->setSource(source);
                                  noise->setType(mode.choice);
                                  noise->setTone(30.0);
                                  noise->setPositionInfo(playing());
                                  noise->prepare(k_rate, 2, k_block);
                              },
                              [&](juce::AudioBuffer<float>& block)
                              { noise->process(block.getArrayOfWritePointers(), 2, k_block); }};
        const auto [ns, baselineNs] = bestOfTurns(material, subject, baseline);
        reportRatio(mode.name, ns, baselineNs, mode.goal);
    }
}

// The cost of setting up one noise player. Sizes are in units of a million bytes, not MiB.
struct SetUp
{
    double ms;
    // CPU time of the calling thread alone. Where ms is clearly larger, the thread was waiting,
    // for example on another thread or on the disk.
    double cpuMs;
    double heapMb;
    // The growth in bytes held by loops, reported next to heapMb so that loop data can be told
    // from the player's other memory.
    double loopMb;
};

// The caller owns the new player through the reference, so it is still alive when the memory is
// read at the end and when a second player is measured after it.
SetUp prepareOne(std::unique_ptr<VelmoNoise>& noise, NoiseLoopLibrary& library, int source, double rate)
{
    const auto heapBefore = heapBytes();
    const auto loopsBefore = NoiseLoop::getBytesAlive();
    const auto began = Clock::now();
    const double cpuBegan = Velmo::Testing::threadCpuSeconds();
    noise = std::make_unique<VelmoNoise>(library);
    noise->setSource(source);
    noise->prepare(rate, 2, k_block);
    const double cpuMs = (Velmo::Testing::threadCpuSeconds() - cpuBegan) * 1e3;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    return {ms, cpuMs, static_cast<double>(heapBytes() - heapBefore) / 1e6,
            static_cast<double>(NoiseLoop::getBytesAlive() - loopsBefore) / 1e6};
}

void benchmarkNoiseSetUp()
{
    // Campfire and Nature Rain: two of the longest loops.
    constexpr int first = 3;
    constexpr int later = 9;
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        // A new library for each rate, so the first prepare cannot find a loop left from the
        // previous rate. It is declared before the players that are built on it and is therefore
        // destroyed after them.
        NoiseLoopLibrary library;
        std::unique_ptr<VelmoNoise> one;
        std::unique_ptr<VelmoNoise> two;
        const auto a = prepareOne(one, library, first, rate);
        // Same source and rate as the first player, which is still alive. The goal demands that
        // loop memory grows by exactly 0 here, meaning the second player shares the loop already
        // loaded.
        const auto b = prepareOne(two, library, first, rate);
        std::printf("Noise set-up at %6.0f Hz: first prepare %7.1f ms (%7.1f ms CPU), %6.2f MB heap (%6.2f MB loop); "
                    "second %6.3f ms, %6.3f MB of its own (goal 5 ms, 1 MB: %s)\n",
                    rate, a.ms, a.cpuMs, a.heapMb, a.loopMb, b.ms, b.heapMb,
                    b.ms < 5.0 && b.heapMb < 1.0 && b.loopMb == 0.0 ? "met" : "missed");

        // Selected on the audio thread; blocks keep coming at the real-time pace meanwhile.
        juce::AudioBuffer<float> block(2, k_block);
        // 2.67 ms at 48 kHz but 0.67 ms at 192 kHz, as the block stays at 128 frames.
        const auto blockTime = std::chrono::duration<double>(k_block / rate);
        const auto began = Clock::now();
        two->setSource(later);
        // The state is looked at once per block, so the time measured is rounded up by as much as
        // one block and its sleep.
        while (two->getPlayer().isWaitingForSource())
        {
            block.clear();
            two->process(block.getArrayOfWritePointers(), 2, k_block);
            std::this_thread::sleep_for(blockTime);
        }
        const double ready = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        // The 35 ms is fixed text in the message; the loop above does not measure it.
        std::printf("Noise at %6.0f Hz: from selecting a new source until it starts to fade in %7.1f ms "
                    "(full level 35 ms later)\n",
                    rate, ready);
    }
}
} // namespace

// Arguments name the parts to run ("dynamic", "noise", "setup"); none runs them all.
int main(int argc, char** argv)
{
    // True for every part when no argument is given, otherwise only on an exact match. An unknown
    // name is ignored, so passing nothing else runs no part.
    const auto wanted = [argc, argv](const char* part)
    {
        return argc < 2 ||
               std::any_of(argv + 1, argv + argc, [part](const char* arg) { return std::strcmp(arg, part) == 0; });
    };
    const auto material = makeMaterial();
    std::printf("Per stereo frame at 48 kHz in %d-frame blocks, thread CPU time, best of %d passes over 10 s:\n",
                k_block, k_repeats);
    if (wanted("dynamic"))
        benchmarkDynamic(material);
    if (wanted("noise"))
        benchmarkNoise(material);
    if (wanted("setup"))
        benchmarkNoiseSetUp();
    return 0;
}
