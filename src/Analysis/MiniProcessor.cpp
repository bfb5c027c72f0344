// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/MiniProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace ondrel
{
namespace
{
// The worker's idle poll when no block wakes it, and its pause after a failed build.
constexpr int k_waitMs = 15;
// The frame counters run on without wrapping and only their low bits index the ring, so the size
// must be a power of two: frame 131075 lands in slot 3.
constexpr std::size_t k_ringMask = MiniProcessor::k_ringFrames - 1;
static_assert((MiniProcessor::k_ringFrames & k_ringMask) == 0, "the ring's index wraps by masking");
// OR-ing a frame number with 31 gives the last frame of its chunk. A block of 64 frames written
// from frame 40 starts at 40 | 31 = 63 and goes on to 95; 127 lies beyond its end at 104.
constexpr auto k_chunkMask = static_cast<std::uint64_t>(MiniProcessor::k_chunkFrames - 1);
static_assert((MiniProcessor::k_chunkFrames & (MiniProcessor::k_chunkFrames - 1)) == 0 &&
                  MiniProcessor::k_ringFrames % MiniProcessor::k_chunkFrames == 0,
              "chunks tile the ring");

// The position slot of a frame that ends a chunk.
std::size_t positionSlot(std::uint64_t frame) noexcept
{
    // Frame 63 gives slot 1, and frame 131103 wraps to 31 and gives slot 0.
    return static_cast<std::size_t>(frame & k_ringMask) / static_cast<std::size_t>(MiniProcessor::k_chunkFrames);
}
} // namespace

MiniProcessor::MiniProcessor() : MiniProcessor(std::make_shared<KProcessor>()) {}

// A null engine is replaced by a new one, so m_engine is set from here on. The worker starts last,
// once the ring and the positions it reads exist.
MiniProcessor::MiniProcessor(std::shared_ptr<KProcessor> engine)
    : m_engine(engine != nullptr ? std::move(engine) : std::make_shared<KProcessor>()),
      m_ring(k_ringFrames),
      m_positions(k_ringChunks),
      m_thread(std::make_unique<ProcessingThread>(*this))
{
    // Set before the thread starts, so the worker's first build already sees this size.
    m_engine->setParameter(ProcessorParameters::FftSizeId, FtSize::Points256);
    m_thread->startThread(juce::Thread::Priority::high);
}

// The worker uses this object's members through a reference, so they may not go before it has
// ended; -1 waits without a time limit.
MiniProcessor::~MiniProcessor()
{
    requestStop();
    // The worker may hold the engine lock; it checks for the end between chunks, so waiting is short.
    m_thread->waitForThreadToExit(-1);
}

// The flag is set before the wake, so a worker roused from its wait finds it and leaves at once
// instead of sleeping out the poll.
void MiniProcessor::requestStop()
{
    m_thread->signalThreadShouldExit();
    m_thread->notify();
}

// Builds on the caller's thread, while the worker may ask for a build as well; the engine's own
// lock keeps the two apart.
bool MiniProcessor::prepare(double sampleRate, int blockSize)
{
    m_sampleRate.store(sampleRate);
    m_blockSize.store(blockSize);
    const auto rate = static_cast<float>(sampleRate);
    // Written as a negation so that NaN is refused together with infinite, zero and negative
    // rates.
    if (!(std::isfinite(rate) && rate > 0.0f))
        return false;
    m_engine->setParameter(ProcessorParameters::SampleRateId, rate);
    float cycleSamples = 0.0f;
    return m_engine->prepare(cycleSamples);
}

std::unique_lock<std::mutex> MiniProcessor::lockPosition()
{
    return std::unique_lock<std::mutex>(m_positionMutex);
}

// The acquire on m_written pairs with the release in process(), so a worker that counts a frame
// also sees its samples and its chunk's position.
std::size_t MiniProcessor::getFramesQueued() const noexcept
{
    return static_cast<std::size_t>(m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
}

// With a loop end of 16, a ppq of 18.5 becomes 2.5 and 16 becomes 0. An infinite loop end means no
// wrap. fmod keeps the sign of ppq, so the clamp to 0 has to come last.
double MiniProcessor::getChunkPosition(double ppq, double loopEnd) noexcept
{
    if (!std::isfinite(ppq))
        return 0.0;
    if (std::isfinite(loopEnd) && loopEnd > 0.0)
        ppq = std::fmod(ppq, loopEnd);
    return std::max(ppq, 0.0);
}

// The only writer of m_written and of the ring. Each chunk that ends inside the block gets the ppq
// of the block's start, so a chunk spread over two blocks takes the position of the one that
// completes it.
void MiniProcessor::process(juce::AudioPlayHead* playHead, const juce::AudioBuffer<float>& output,
                            const juce::MidiBuffer&) noexcept
{
    m_channels.store(2);
    const int samples = output.getNumSamples();
    if (samples <= 0)
        return;

    double ppq = 0.0;
    double loopEnd = std::numeric_limits<double>::infinity();
    Transport transport;
    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            ppq = position->getPpqPosition().orFallback(0.0);
            const auto loop = position->getLoopPoints();
            if (position->getIsLooping() && loop.hasValue())
                loopEnd = loop->ppqEnd;
            transport.valid = true;
            transport.tempo = static_cast<float>(position->getBpm().orFallback(0.0));
            const auto signature = position->getTimeSignature();
            // A tempo or numerator of 0 stands for one the host did not give; runWorker passes on
            // only positive values, so the engine keeps what it had.
            transport.numerator = signature.hasValue() ? signature->numerator : 0;
            transport.playing = position->getIsPlaying();
        }
    }
    m_hasPosition.store(transport.valid);
    // Never wait for the worker: when it is reading, the position goes over with a later block.
    m_pendingTransport = transport;
    if (m_positionMutex.try_lock())
    {
        m_sharedTransport = m_pendingTransport;
        m_positionMutex.unlock();
    }

    const int channels = output.getNumChannels();
    const float* left = channels > 0 ? output.getReadPointer(0) : nullptr;
    // Mono output feeds both sides from the same channel. Without channels the frames are written
    // as silence, so the analysis still moves on.
    const float* right = channels > 1 ? output.getReadPointer(1) : left;

    const std::uint64_t written = m_written.load(std::memory_order_relaxed);
    // Pairs with the release in drain(): a slot counts as free only after the worker has copied
    // it. m_written needs no such order, as this thread alone changes it.
    const std::uint64_t read = m_read.load(std::memory_order_acquire);
    const auto room = k_ringFrames - static_cast<std::size_t>(written - read);
    const std::size_t count = std::min(static_cast<std::size_t>(samples), room);
    if (count < static_cast<std::size_t>(samples))
        m_droppedFrames.fetch_add(static_cast<std::size_t>(samples) - count, std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i)
    {
        Frame& frame = m_ring[static_cast<std::size_t>(written + i) & k_ringMask];
        frame.left = left != nullptr ? left[i] : 0.0f;
        frame.right = right != nullptr ? right[i] : 0.0f;
    }
    // Chunks start at multiples of 32 frames, so the frames that end one are those at 31 modulo 32.
    for (std::uint64_t end = written | k_chunkMask; end < written + count; end += k_chunkMask + 1)
        m_positions[positionSlot(end)] = {ppq, loopEnd};
    // Must follow the frames and positions above, since the release is what makes them visible to
    // the worker.
    m_written.store(written + count, std::memory_order_release);
    // A wake costs several copies of a block, so the waiting worker is woken only once enough frames
    // have gathered; each pass drains every whole chunk, and its poll takes any rest.
    if (count > 0 && written + count - read >= k_wakeFrames && m_workerWaiting.load())
        m_thread->notify();
}

void MiniProcessor::runWorker(ProcessingThread& thread)
{
    // Handed to the build so that a stop request can end a long one early.
    const std::function<bool()> shouldStop = [&thread] { return thread.threadShouldExit(); };
    while (!thread.threadShouldExit())
    {
        if (m_channels.load() < 1 || getFramesQueued() < static_cast<std::size_t>(k_chunkFrames))
        {
            waitForFrames(thread);
            continue;
        }
        {
            const juce::ScopedNoDenormals noDenormals;
            float cycleSamples = 0.0f;
            if (!m_engine->prepare(cycleSamples, shouldStop))
            {
                // The queued frames stay in the ring and the build is tried again on a later pass;
                // the pause keeps a refused build from spinning.
                thread.wait(k_waitMs);
                continue;
            }
            Transport transport;
            {
                // Held for the copy alone, so that the audio thread's try_lock rarely fails.
                const auto lock = lockPosition();
                transport = m_sharedTransport;
            }
            const float tempo = transport.valid ? transport.tempo : 0.0f;
            const int numerator = transport.valid ? transport.numerator : 0;
            if (tempo > 0.0f && std::isfinite(tempo))
                m_engine->setParameter(ProcessorParameters::TempoId, tempo);
            if (numerator > 0)
                m_engine->setParameter(ProcessorParameters::NumeratorId, numerator);
            // Without a host position the audio counts as playing.
            drain(thread, transport.valid ? transport.playing : true);
        }
        waitForFrames(thread);
    }
}

// The wait is bounded, so blocks too small to reach k_wakeFrames are still picked up by the next
// poll.
void MiniProcessor::waitForFrames(ProcessingThread& thread)
{
    // Announce the wait before looking at the ring once more: either the audio thread sees the
    // flag and wakes us, or we see its frames and go on.
    m_workerWaiting.store(true);
    if (getFramesQueued() < static_cast<std::size_t>(k_chunkFrames) || m_channels.load() < 1)
        thread.wait(k_waitMs);
    m_workerWaiting.store(false);
}

// Takes whole chunks only; a rest of up to 31 frames stays queued until later blocks fill it up.
void MiniProcessor::drain(ProcessingThread& thread, bool playing)
{
    std::array<float, k_chunkFrames> left{};
    std::array<float, k_chunkFrames> right{};
    while (!thread.threadShouldExit() && getFramesQueued() >= static_cast<std::size_t>(k_chunkFrames))
    {
        const std::uint64_t read = m_read.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const Frame& frame = m_ring[static_cast<std::size_t>(read + i) & k_ringMask];
            left[i] = frame.left;
            right[i] = frame.right;
        }
        // m_read moves in steps of 32 from 0, so this frame ends a chunk and its position slot has
        // been filled.
        const Position& last = m_positions[positionSlot(read + left.size() - 1)];
        const double position = getChunkPosition(last.ppq, last.loopEnd);
        // Gives the slots back to the audio thread, which may overwrite them at once. The samples
        // and the position, read through a reference into the ring, must be copied out before
        // this.
        m_read.store(read + left.size(), std::memory_order_release);

        m_engine->setPosition(static_cast<float>(position));
        m_engine->setPlaying(playing);
        m_engine->process(left, right, m_channels.load());
        m_chunksAnalysed.fetch_add(1);
    }
}
} // namespace ondrel
