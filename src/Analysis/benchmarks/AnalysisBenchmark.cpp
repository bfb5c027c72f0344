// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the analysis: the audio thread's share per block beside a bare copy of the block, and
// the worker's CPU per second of audio beside bare windowed FFTs. Run by hand; prints one line
// per figure, and the memory the front end holds.
#include "ResidentMemory.h"
#include "ThreadCpuTime.h"
#include "Analysis/KProcessor.h"
#include "Analysis/MiniProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The mean without the slowest 2 %: a pre-empted block says nothing of the code.
double mean(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    values.resize(values.size() - values.size() / 50);
    double sum = 0.0;
    for (const double value : values)
        sum += value;
    return sum / static_cast<double>(values.size());
}

class HostPosition : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

constexpr int k_blockFrames = 128;
// Blocks per timed batch: well inside the ring, which the worker empties between batches.
constexpr int k_batchBlocks = 512;
constexpr int k_batches = 40;

void benchmarkAudioThread()
{
    juce::AudioBuffer<float> block(2, k_blockFrames);
    for (int i = 0; i < k_blockFrames; ++i)
    {
        block.setSample(0, i, std::sin(0.05f * static_cast<float>(i)));
        block.setSample(1, i, std::cos(0.05f * static_cast<float>(i)));
    }
    const juce::MidiBuffer midi;
    HostPosition host;
    host.position.setBpm(120.0);
    host.position.setPpqPosition(1.0);
    host.position.setIsPlaying(true);

    // The bare copy into the same layout: the frames, and the position of each chunk's last one.
    std::vector<ondrel::MiniProcessor::Frame> frames(ondrel::MiniProcessor::k_ringFrames);
    std::vector<ondrel::MiniProcessor::Position> positions(ondrel::MiniProcessor::k_ringChunks);
    std::vector<double> copyTimes;
    std::size_t index = 0;
    const auto copyBlock = [&](std::size_t& at)
    {
        const auto position = host.getPosition();
        const double ppq = position->getPpqPosition().orFallback(0.0);
        const float* left = block.getReadPointer(0);
        const float* right = block.getReadPointer(1);
        constexpr auto chunk = static_cast<std::size_t>(ondrel::MiniProcessor::k_chunkFrames);
        for (int i = 0; i < k_blockFrames; ++i)
        {
            frames[at] = {left[i], right[i]};
            if (at % chunk == chunk - 1)
                positions[at / chunk] = {ppq, std::numeric_limits<double>::infinity()};
            at = (at + 1) & (frames.size() - 1);
        }
    };
    for (int batch = 0; batch < k_batches; ++batch)
    {
        const auto start = Clock::now();
        for (int b = 0; b < k_batchBlocks; ++b)
            copyBlock(index);
        copyTimes.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / k_batchBlocks);
    }

    ondrel::MiniProcessor front;
    front.prepare(48000.0, k_blockFrames);
    std::vector<double> processTimes;
    for (int batch = 0; batch < k_batches; ++batch)
    {
        while (front.getFramesQueued() >= static_cast<std::size_t>(ondrel::MiniProcessor::k_chunkFrames))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = Clock::now();
        for (int b = 0; b < k_batchBlocks; ++b)
            front.process(&host, block, midi);
        processTimes.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / k_batchBlocks);
    }
    // One block at a time, as a host delivers them, with the worker idle between its passes: a
    // block wakes it once enough frames have gathered, so the cost per block is the mean over a run.
    // A host's audio thread runs at a real-time priority, so that waking the worker does not hand
    // it the processor; do likewise where the system allows it.
    sched_param realtime{};
    realtime.sched_priority = 10;
    const bool isRealtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) == 0;
    std::vector<double> pacedTimes;
    std::vector<double> wakingTimes;
    std::vector<double> coldCopyTimes;
    for (int b = 0; b < 2000; ++b)
    {
        while (front.getFramesQueued() >= ondrel::MiniProcessor::k_wakeFrames)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        const bool wakes = front.getFramesQueued() + k_blockFrames >= ondrel::MiniProcessor::k_wakeFrames;
        const auto start = Clock::now();
        front.process(&host, block, midi);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        pacedTimes.push_back(ns);
        if (wakes)
            wakingTimes.push_back(ns);
        // The bare copy in the same state: after a pause, caches and clock as cold.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        const auto copyStart = Clock::now();
        copyBlock(index);
        coldCopyTimes.push_back(std::chrono::duration<double, std::nano>(Clock::now() - copyStart).count());
    }
    const double copy = median(copyTimes);
    const double process = median(processTimes);
    const double paced = mean(pacedTimes);
    const double waking = median(wakingTimes);
    const double coldCopy = mean(coldCopyTimes);
    std::printf("audio thread, 128-frame stereo block at 48 kHz: bare copy %.0f ns; process back to back %.0f ns "
                "(ratio %.2f); after a pause: bare copy %.0f ns, process %.0f ns per block with the idle worker "
                "woken every %zu frames (ratio %.2f, the waking block %.0f ns, audio thread %s); dropped frames "
                "%llu\n",
                copy, process, process / copy, coldCopy, paced, ondrel::MiniProcessor::k_wakeFrames, paced / coldCopy,
                waking, isRealtime ? "real-time" : "not real-time",
                static_cast<unsigned long long>(front.getDroppedFrames()));
    std::printf("(sink %f)\n", static_cast<double>(frames[index].left));
}

// The resident memory the front end takes at 48 kHz: once built, then after 4 s of stereo blocks of
// 512 frames (longer than its ring), with the worker draining them as a host's would be.
void benchmarkMemory()
{
    using Velmo::Testing::mebibytes;
    using Velmo::Testing::residentBytes;
    constexpr int blockFrames = 512;
    juce::AudioBuffer<float> block(2, blockFrames);
    for (int i = 0; i < blockFrames; ++i)
    {
        block.setSample(0, i, std::sin(0.05f * static_cast<float>(i)));
        block.setSample(1, i, std::cos(0.03f * static_cast<float>(i)));
    }
    const juce::MidiBuffer midi;
    HostPosition host;
    host.position.setBpm(120.0);
    host.position.setPpqPosition(1.0);
    host.position.setIsPlaying(true);

    const auto start = static_cast<double>(residentBytes());
    auto front = std::make_unique<ondrel::MiniProcessor>();
    front->prepare(48000.0, blockFrames);
    const auto built = static_cast<double>(residentBytes());
    const auto settle = [&front]
    {
        while (front->getFramesQueued() >= static_cast<std::size_t>(ondrel::MiniProcessor::k_chunkFrames))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (int b = 0; b < 4 * 48000 / blockFrames; ++b)
    {
        front->process(&host, block, midi);
        settle();
    }
    const auto ran = static_cast<double>(residentBytes());
    std::printf("front end, resident memory at 48 kHz: %.2f MiB once built, %.2f MiB after 4 s of audio "
                "(%llu chunks analysed)\n",
                mebibytes(static_cast<std::size_t>(std::max(0.0, built - start))),
                mebibytes(static_cast<std::size_t>(std::max(0.0, ran - start))),
                static_cast<unsigned long long>(front->getChunksAnalysed()));
}

void benchmarkWorker()
{
    constexpr int k_rate = 48000;
    std::vector<float> left(k_rate);
    std::vector<float> right(k_rate);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
        right[i] = 0.5f * std::sin(0.021f * static_cast<float>(i));
    }

    ondrel::KProcessor engine;
    engine.setParameter(ondrel::ProcessorParameters::FftSizeId, ondrel::FtSize::Points256);
    engine.setParameter(ondrel::ProcessorParameters::SampleRateId, static_cast<float>(k_rate));
    float cycle = 0.0f;
    engine.prepare(cycle);
    std::vector<double> engineTimes;
    for (int run = 0; run < 7; ++run)
    {
        const double start = Velmo::Testing::threadCpuSeconds();
        for (std::size_t i = 0; i + 32 <= left.size(); i += 32)
            engine.process(std::span<const float>(left).subspan(i, 32), std::span<const float>(right).subspan(i, 32),
                           2);
        engineTimes.push_back(Velmo::Testing::threadCpuSeconds() - start);
    }

    juce::dsp::FFT fft(8);
    juce::dsp::WindowingFunction<float> window(256, juce::dsp::WindowingFunction<float>::blackman, false);
    std::vector<float> frame(512);
    float sink = 0.0f;
    std::vector<double> fftTimes;
    for (int run = 0; run < 7; ++run)
    {
        const double start = Velmo::Testing::threadCpuSeconds();
        for (int f = 0; f < 1500; ++f)
        {
            const auto offset = static_cast<std::size_t>(f * 32);
            std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(offset), 256, frame.begin());
            std::fill(frame.begin() + 256, frame.end(), 0.0f);
            window.multiplyWithWindowingTable(frame.data(), 256);
            fft.performFrequencyOnlyForwardTransform(frame.data(), true);
            sink += frame[10];
        }
        fftTimes.push_back(Velmo::Testing::threadCpuSeconds() - start);
    }
    const double engineMs = median(engineTimes) * 1000.0;
    const double fftMs = median(fftTimes) * 1000.0;
    std::printf("worker, CPU per second of 48 kHz stereo (256 points, hop 32, Blackman): engine %.2f ms, "
                "1500 bare windowed FFTs %.2f ms, ratio %.2f (sink %f)\n",
                engineMs, fftMs, engineMs / fftMs, static_cast<double>(sink));
}
} // namespace

int main()
{
    // First, while the process has freed nothing it could hand back.
    benchmarkMemory();
    benchmarkAudioThread();
    benchmarkWorker();
    return 0;
}
