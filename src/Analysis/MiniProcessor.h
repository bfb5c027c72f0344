// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Analysis/KProcessor.h"
#include "Core/FreshPages.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ondrel
{
// The door of the analysis: takes every output block on the audio thread, copies it with the host
// position into a frame ring and leaves all measuring to its own "processing" thread, which feeds
// the engine in chunks of 32 frames.
class MiniProcessor
{
public:
    static constexpr int k_chunkFrames = 32;
    static constexpr std::size_t k_ringFrames = 131072;
    // Frames queued before a block wakes the waiting worker: about 11 ms at 48 kHz.
    static constexpr std::size_t k_wakeFrames = 512;

    struct Frame
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // The host position of a chunk's last frame, the one the worker reads: the ring keeps one per
    // chunk, beside the frames.
    struct Position
    {
        double ppq = 0.0;
        double loopEnd = 0.0;
    };
    static constexpr std::size_t k_ringChunks = k_ringFrames / static_cast<std::size_t>(k_chunkFrames);

    // Starts the worker.
    MiniProcessor();
    // Uses the given engine instead of a new one.
    explicit MiniProcessor(std::shared_ptr<KProcessor> engine);
    // Asks the worker to end and waits until it has; never kills it.
    ~MiniProcessor();

    MiniProcessor(const MiniProcessor&) = delete;
    MiniProcessor& operator=(const MiniProcessor&) = delete;

    // Gives the engine the sample rate and builds it; a build that was refused (a rate the engine
    // cannot measure at) reports false.
    bool prepare(double sampleRate, int blockSize);

    // Audio thread: allocates nothing and never waits. Frames that do not fit the ring are dropped
    // and counted.
    void process(juce::AudioPlayHead* playHead, const juce::AudioBuffer<float>& output,
                 const juce::MidiBuffer& midi) noexcept;

    // Asks the worker to end after the chunk it is on, without waiting for it.
    void requestStop();

    // The worker's side of the position hand-off; the audio thread only ever tries it.
    std::unique_lock<std::mutex> lockPosition();

    // The chunk position: ppq wrapped at a finite, positive loop end, never below 0.
    static double getChunkPosition(double ppq, double loopEnd) noexcept;

    std::shared_ptr<KProcessor> getEngine() const { return m_engine; }
    double getSampleRate() const noexcept { return m_sampleRate.load(); }
    int getBlockSize() const noexcept { return m_blockSize.load(); }
    int getChannelCount() const noexcept { return m_channels.load(); }
    bool hasPosition() const noexcept { return m_hasPosition.load(); }
    std::uint64_t getDroppedFrames() const noexcept { return m_droppedFrames.load(); }
    std::uint64_t getChunksAnalysed() const noexcept { return m_chunksAnalysed.load(); }
    std::size_t getFramesQueued() const noexcept;

private:
    class ProcessingThread : public juce::Thread
    {
    public:
        explicit ProcessingThread(MiniProcessor& owner) : juce::Thread("processing"), m_owner(owner) {}
        void run() override { m_owner.runWorker(*this); }

    private:
        MiniProcessor& m_owner;
    };

    // What the worker needs of the host position besides the frames' own ppq and loop end.
    struct Transport
    {
        bool valid = false;
        float tempo = 0.0f;
        int numerator = 0;
        bool playing = true;
    };

    void runWorker(ProcessingThread& thread);
    void drain(ProcessingThread& thread, bool playing);
    void waitForFrames(ProcessingThread& thread);

    std::atomic<double> m_sampleRate{0.0};
    std::atomic<int> m_blockSize{0};
    std::atomic<int> m_channels{0};
    std::atomic<bool> m_hasPosition{false};
    // Written by the audio thread alone; handed over under the mutex when the worker is not reading.
    Transport m_pendingTransport;
    std::mutex m_positionMutex;
    Transport m_sharedTransport;
    std::shared_ptr<KProcessor> m_engine;
    // Zeros on fresh pages, which take memory as the audio first reaches them.
    Velmo::Core::FreshPages<Frame> m_ring;
    // Slot n holds the position of frame 32 n + 31 of the ring; the worker reads whole chunks.
    Velmo::Core::FreshPages<Position> m_positions;
    // Frames written and read since the start; their difference is what the ring holds.
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_read{0};
    std::atomic<std::uint64_t> m_droppedFrames{0};
    std::atomic<std::uint64_t> m_chunksAnalysed{0};
    std::atomic<bool> m_workerWaiting{false};
    std::unique_ptr<ProcessingThread> m_thread;
};
} // namespace ondrel
