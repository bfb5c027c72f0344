// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/SampleRenderer.h"

#include "Core/Assert.h"
#include "Core/Sample/Sample.h"
#include "Core/Sample/SpreadChannels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace Velmo::Core::Sample
{
namespace
{
bool isUsableTempo(const std::optional<double>& bpm)
{
    return bpm && std::isfinite(*bpm) && *bpm > 0.0;
}

int millisecondsToSamples(float milliseconds, double sampleRate)
{
    return static_cast<int>(static_cast<double>(milliseconds) * 0.001 * sampleRate);
}

// Successive renderers take successive multiples of the golden ratio, modulo 1: however many
// there are, their leads stay spread over the whole span.
std::atomic<std::uint32_t> g_renderersMade{0};

float nextStaggerPhase()
{
    const double multiple = 0.6180339887498949 * static_cast<double>(g_renderersMade.fetch_add(1));
    return static_cast<float>(multiple - std::floor(multiple));
}

// Never waits: null while the sample's pre-processing runs.
const juce::AudioBuffer<float>* currentData(const Sample& sample) noexcept
{
    const PreProcessor* processed = sample.getPreProcessedDataIfReady();
    return processed == nullptr ? nullptr : processed->getData();
}
} // namespace

SampleRenderer::SampleRenderer(Sample& sample, const TemporaryProperties& properties,
                               std::shared_ptr<CopyMaker> copyMaker)
    : m_sample(sample),
      m_properties(properties),
      m_copyMaker(std::move(copyMaker)),
      m_percussiveKey(C, MajorScale),
      m_staggerPhase(nextStaggerPhase())
{
    m_playHeads.reserve(k_maxPlayHeads);
    resetPlayHeads();
    m_worker = std::make_unique<std::thread>(&SampleRenderer::workerLoop, this);
}

SampleRenderer::~SampleRenderer()
{
    m_stop.store(true);
    wakeWorker();
    m_worker->join();
}

void SampleRenderer::wakeWorker()
{
    m_workerSignal.fetch_add(1, std::memory_order_release);
    m_workerSignal.notify_one();
}

void SampleRenderer::markBlockEnd() noexcept
{
    m_blockEnded = true;
    if (m_wakeCountdown > 0 && --m_wakeCountdown == 0)
        wakeWorker();
}

// Engines and the standby come first: a copy takes longest and notes play on without it.
void SampleRenderer::workerLoop()
{
    for (;;)
    {
        const std::uint32_t seen = m_workerSignal.load(std::memory_order_acquire);
        if (m_stop.load())
            return;
        if (buildEnginesIfRequested() || readyStandbyIfPending() || renderCopyIfRequested())
            continue;
        m_workerIdleAt.store(seen);
        m_workerSignal.wait(seen);
    }
}

bool SampleRenderer::buildEnginesIfRequested()
{
    int build = BuildRequested;
    if (!m_engineState.compare_exchange_strong(build, Building))
        return false;
    buildEngines();
    m_engineState.store(Built, std::memory_order_release);
    m_engineState.notify_all();
    return true;
}

bool SampleRenderer::readyStandbyIfPending()
{
    int expected = ResetPending;
    if (!m_standbyState.compare_exchange_strong(expected, Resetting))
        return false;
    if (m_standbyStretcher != nullptr)
    {
        PreRoll& next = *m_standbyPreRoll;
        next.ready = false;
        m_standbyStretcher->reset();
        if (next.recordedFrames > 0)
        {
            // Primed at the note's own factors, as one started on the spot is.
            m_standbyStretcher->prime(next.stretch, next.pitch, next.envelopeFactor);
            preRoll(*m_standbyStretcher, next);
        }
        else
        {
            m_standbyStretcher->prime(m_primeStretch.load(), m_primePitch.load(), m_primeEnvelope.load());
        }
    }
    m_standbyState.store(Clean);
    m_standbyState.notify_all();
    return true;
}

// On the worker. Busy is raised before the cancel flag is read, and stopCopyWork raises the flag
// before it reads busy: one of the two always sees the other.
bool SampleRenderer::renderCopyIfRequested()
{
    m_copyBusy.store(true);
    const std::uint32_t wanted = m_copyRequests.load(std::memory_order_acquire);
    const bool due = !m_cancelCopy.load() && m_source != nullptr && wanted != m_copiesDone.load() &&
                     m_pendingCopyState.load(std::memory_order_acquire) == SlotFree;
    // The voice's engines and standby go on being readied while the copy is made, and while it
    // waits its turn on a copy maker.
    const auto keepGoing = [this]
    {
        buildEnginesIfRequested();
        readyStandbyIfPending();
        return !m_stop.load() && !m_cancelCopy.load();
    };
    if (due)
    {
        const StretchFactors factors{m_copyStretch.load(), m_copyPitch.load(), m_copyEnvelope.load()};
        if (m_pendingCopy == nullptr)
            m_pendingCopy = std::make_unique<StretchedCopy>();
        const int engineChannels = m_sourceEngineChannels.load();
        bool made = false;
        bool ran = true;
        if (m_copyMaker != nullptr)
        {
            // On the maker's thread the copy only asks whether it is still wanted.
            const std::function<void()> work = [&]
            {
                made = m_pendingCopy->render(*m_source, m_sampleRate, factors, engineChannels,
                                             [this] { return !m_stop.load() && !m_cancelCopy.load(); });
            };
            ran = m_copyMaker->run(work, keepGoing);
        }
        else
        {
            made = m_pendingCopy->render(*m_source, m_sampleRate, factors, engineChannels, keepGoing);
        }
        if (ran && !m_cancelCopy.load())
        {
            if (made)
                m_pendingCopyState.store(SlotReady, std::memory_order_release);
            m_copiesDone.store(wanted, std::memory_order_release);
            m_copiesDone.notify_all();
        }
    }
    else if (!m_cancelCopy.load())
    {
        freeIdleCopy();
    }
    m_copyBusy.store(false);
    m_copyBusy.notify_all();
    return due;
}

// A copy the audio thread has let go of, once nothing more is asked for: memory stays in
// proportion to one copy per voice. On the worker, while busy with copies. The slot is read only
// once it is free: while it is ready the audio thread may be swapping it.
void SampleRenderer::freeIdleCopy()
{
    if (m_pendingCopyState.load(std::memory_order_acquire) == SlotFree && m_pendingCopy != nullptr &&
        m_copiesDone.load() == m_copyRequests.load())
        m_pendingCopy.reset();
}

// Off the audio thread, on a renderer that is not playing.
void SampleRenderer::stopCopyWork()
{
    m_cancelCopy.store(true);
    wakeWorker();
    while (m_copyBusy.load())
        m_copyBusy.wait(true);
    m_copy.reset();
    m_pendingCopy.reset();
    m_pendingCopyState.store(SlotFree);
    m_copyRequests.store(0);
    m_copiesDone.store(0);
    m_copyRequested = false;
    const PreProcessor* processed = m_sample.getPreProcessedDataIfReady();
    m_source = processed != nullptr ? processed->shareData() : nullptr;
    m_sourceEngineChannels.store(m_source != nullptr ? engineChannelsFor(*m_source) : 0);
    m_cancelCopy.store(false);
}

void SampleRenderer::requestCopy(const StretchFactors& factors)
{
    if (m_copyRequested && factors == m_requestedCopy)
        return;
    m_copyRequested = true;
    m_requestedCopy = factors;
    m_copyStretch.store(factors.stretch);
    m_copyPitch.store(factors.pitch);
    m_copyEnvelope.store(factors.envelopeFactor);
    m_copyRequests.fetch_add(1, std::memory_order_release);
    wakeWorker();
}

// At a note's start only: the note before may still have played the old copy.
void SampleRenderer::takeReadyCopy()
{
    if (m_pendingCopyState.load(std::memory_order_acquire) != SlotReady)
        return;
    std::swap(m_copy, m_pendingCopy);
    m_pendingCopyState.store(SlotFree, std::memory_order_release);
    wakeWorker();
}

// Offline, before a note looks at its copy: every copy asked for so far is made and taken, so that
// what the note finds (the last one asked for) never depends on the worker's timing. A copy that
// cannot be made (too long) ends the wait all the same.
void SampleRenderer::waitForCopies()
{
    for (;;)
    {
        takeReadyCopy();
        const std::uint32_t done = m_copiesDone.load(std::memory_order_acquire);
        if (done == m_copyRequests.load())
        {
            takeReadyCopy();
            return;
        }
        m_copiesDone.wait(done, std::memory_order_acquire);
    }
}

bool SampleRenderer::copyMatches(const StretchFactors& factors) const
{
    return m_copy != nullptr && m_copy->isValid() && m_copy->getFactors() == factors;
}

int SampleRenderer::engineChannelsFor(const juce::AudioBuffer<float>& data)
{
    // A mono sample's channels are one and the same (see spreadChannels).
    for (int channel = 1; channel < data.getNumChannels(); ++channel)
        if (data.getReadPointer(channel) != data.getReadPointer(0) &&
            !std::equal(data.getReadPointer(0), data.getReadPointer(0) + data.getNumSamples(),
                        data.getReadPointer(channel)))
            return data.getNumChannels();
    return 1;
}

// Feeds the recorded input as the first engine calls of a note would, until a share of aligned
// output is ready; what does not fit stays in the engine for the note's next calls.
void SampleRenderer::preRoll(TimeStretcher& stretcher, PreRoll& preRoll)
{
    const auto numChannels = static_cast<std::size_t>(preRoll.input.getNumChannels());
    std::vector<const float*> input(numChannels);
    std::vector<float*> output(numChannels);
    float pitch = preRoll.pitch;
    stretcher.setStretchAndPitch(preRoll.stretch, pitch);
    stretcher.setEnvelopeFactor(preRoll.envelopeFactor);
    int fed = 0;
    int written = 0;
    while (fed < preRoll.recordedFrames && written < k_preRollOutputFrames)
    {
        const int count = std::min(stretcher.getFramesNeeded(), preRoll.recordedFrames - fed);
        for (std::size_t channel = 0; channel < numChannels; ++channel)
        {
            input[channel] = preRoll.input.getReadPointer(static_cast<int>(channel), fed);
            output[channel] = preRoll.output.getWritePointer(static_cast<int>(channel), written);
        }
        written += stretcher.process(input.data(), count, output.data(), k_preRollOutputFrames - written);
        fed += count;
    }
    preRoll.inputFrames = fed;
    preRoll.outputFrames = written;
    preRoll.ready = fed > 0;
}

// On the worker: both instances, primed at the factors of the note that asked for them. A sample
// whose channels are all alike gets one-channel engines. The worker never reads the sample itself:
// another voice of it may prepare it again meanwhile.
void SampleRenderer::buildEngines()
{
    const bool mono = m_numChannels > 1 && m_sourceEngineChannels.load() == 1;
    for (auto* slot : {&m_builtStretcher, &m_builtStandbyStretcher})
    {
        *slot = std::make_unique<TimeStretcher>(m_numChannels, m_sampleRate, k_minimumCombinedFactor,
                                                TimeStretcher::Engine::FinerShortWindow, mono ? 1 : m_numChannels);
        (*slot)->prime(m_primeStretch.load(), m_primePitch.load(), m_primeEnvelope.load());
    }
    for (auto* slot : {&m_builtPreRoll, &m_builtStandbyPreRoll})
    {
        *slot = std::make_unique<PreRoll>();
        (*slot)->input.setSize(m_numChannels, k_preRollInputFrames);
        (*slot)->output.setSize(m_numChannels, k_preRollOutputFrames);
    }
    m_builtInputQueue.setSize(m_numChannels, k_inputQueueLength);
    m_builtOutputQueue.setSize(m_numChannels, k_outputQueueLength);
    m_builtStretchOutput.setSize(m_numChannels, k_outputQueueLength);
    const int engineRead = std::max(TimeStretcher::k_maxProcessFrames, m_maxChunk);
    m_builtDelayLine.setSize(m_numChannels, lookAheadCapacity() + engineRead + 1);
    m_builtEngineInput.setSize(m_numChannels, engineRead);
    m_builtReadBuffer.setSize(m_numChannels, TimeStretcher::k_maxProcessFrames);
}

// What a queue holds, in order, into an empty one of more room.
void SampleRenderer::moveQueued(AudioRingBuffer& from, AudioRingBuffer& to, juce::AudioBuffer<float>& scratch)
{
    for (int count = from.read(scratch, 0, std::min(from.getNumAvailable(), scratch.getNumSamples())); count > 0;
         count = from.read(scratch, 0, std::min(from.getNumAvailable(), scratch.getNumSamples())))
        to.write(scratch, 0, count);
}

// On the audio thread, when the factors first leave 1: asks the worker for the instances and takes
// them once built. Offline the result must not depend on the worker's timing, so it waits for them.
bool SampleRenderer::takeEngines(float stretch, float pitch, float envelopeFactor, bool wait)
{
    int state = m_engineState.load(std::memory_order_acquire);
    if (state == NotBuilt)
    {
        m_primeStretch.store(stretch);
        m_primePitch.store(pitch);
        m_primeEnvelope.store(envelopeFactor);
        m_engineState.store(BuildRequested, std::memory_order_release);
        wakeWorker();
        state = BuildRequested;
    }
    while (wait && state != Built && state != InUse)
    {
        m_engineState.wait(state, std::memory_order_acquire);
        state = m_engineState.load(std::memory_order_acquire);
    }
    if (state != Built)
        return false;
    // Moves only: the worker's allocations become the voice's. What the bypass queued, and the
    // look-ahead, carry over.
    std::swap(m_readBuffer, m_builtReadBuffer);
    moveQueued(m_delayLine, m_builtDelayLine, m_readBuffer);
    moveQueued(m_inputQueue, m_builtInputQueue, m_readBuffer);
    moveQueued(m_outputQueue, m_builtOutputQueue, m_readBuffer);
    std::swap(m_delayLine, m_builtDelayLine);
    std::swap(m_inputQueue, m_builtInputQueue);
    std::swap(m_outputQueue, m_builtOutputQueue);
    std::swap(m_engineInput, m_builtEngineInput);
    std::swap(m_stretchOutput, m_builtStretchOutput);
    std::swap(m_stretcher, m_builtStretcher);
    std::swap(m_standbyStretcher, m_builtStandbyStretcher);
    std::swap(m_preRoll, m_builtPreRoll);
    std::swap(m_standbyPreRoll, m_builtStandbyPreRoll);
    m_standbyState.store(Clean);
    m_engineState.store(InUse);
    m_needsCleanEngine = false;
    return true;
}

// Off the audio thread, on a renderer that is not playing: the instances go, to be built again at
// the new format when a note needs them.
void SampleRenderer::releaseEngines()
{
    for (;;)
    {
        int state = m_engineState.load();
        if (state == BuildRequested && m_engineState.compare_exchange_weak(state, NotBuilt))
            break;
        if (state != BuildRequested && state != Building)
            break;
        std::this_thread::yield();
    }
    // The worker may be busy with the standby: wait for it here, never on the audio thread.
    for (;;)
    {
        int expected = m_standbyState.load();
        if (expected != Resetting && m_standbyState.compare_exchange_weak(expected, Claimed))
            break;
        std::this_thread::yield();
    }
    for (auto* slot : {&m_stretcher, &m_standbyStretcher, &m_builtStretcher, &m_builtStandbyStretcher})
        slot->reset();
    for (auto* slot : {&m_preRoll, &m_standbyPreRoll, &m_builtPreRoll, &m_builtStandbyPreRoll})
        slot->reset();
    m_builtInputQueue.setSize(0, 0);
    m_builtOutputQueue.setSize(0, 0);
    m_builtStretchOutput.setSize(0, 0);
    m_builtDelayLine.setSize(0, 0);
    m_builtEngineInput.setSize(0, 0);
    m_builtReadBuffer.setSize(0, 0);
    m_engineState.store(NotBuilt);
    m_standbyState.store(Clean);
}

int SampleRenderer::lookAheadCapacity() const
{
    return millisecondsToSamples(k_shortFadeMs + k_shortFadeMs, m_sampleRate);
}

void SampleRenderer::prepare(const RenderContext& context)
{
    const bool rateChanged =
        std::abs(context.CurrentSampleRate - m_sampleRate) > std::numeric_limits<double>::epsilon();
    const int maxChunk = std::clamp(context.MaxBlockFrames, 1, k_maxRenderFrames);
    if (rateChanged || context.CurrentNumChannels != m_numChannels || maxChunk != m_maxChunk)
    {
        // The worker reads the format: it lets go of what it builds first.
        stopCopyWork();
        releaseEngines();
        m_sampleRate = context.CurrentSampleRate;
        m_numChannels = context.CurrentNumChannels;
        m_maxChunk = maxChunk;
        m_engineFrame = millisecondsToSamples(k_maxEngineFrameMs / 2.0f, m_sampleRate);
        followEngineFrame(0);
        // Sized for the bypass, whose reads are at most one render call's frames or the
        // look-ahead; an engine comes with a look-ahead, queues and scratch of its own. The
        // look-ahead holds the most one read passes through it.
        const int read = std::max(m_maxChunk, lookAheadCapacity());
        m_delayLine.setSize(m_numChannels, lookAheadCapacity() + m_maxChunk + 1);
        // The queues hold at most one read and the look-ahead's tail.
        m_inputQueue.setSize(m_numChannels, 2 * read + 1);
        m_outputQueue.setSize(m_numChannels, 2 * read + 1);
        m_stretchOutput.setSize(0, 0);
        m_engineInput.setSize(m_numChannels, m_maxChunk);
        m_readBuffer.setSize(m_numChannels, read);
        m_chunkPointers.assign(static_cast<std::size_t>(m_numChannels), nullptr);
        m_handoverHeads.reserve(k_maxPlayHeads);
    }
    else if (m_source == nullptr)
    {
        stopCopyWork();
    }
    resetPlayHeads();
}

// The engine's frame is the most one fetch brings; smaller fetches (the rest of a frame) pass, and
// the estimate sinks slowly when the factors make frames shorter.
void SampleRenderer::followEngineFrame(int processed)
{
    const int longest = millisecondsToSamples(k_maxEngineFrameMs, m_sampleRate);
    m_engineFrame = std::min(std::max(processed, m_engineFrame - m_engineFrame / 16), longest);
    m_engineLead = static_cast<int>(m_staggerPhase * static_cast<float>(m_engineFrame));
}

void SampleRenderer::swapInCleanStretcher(bool waitForWorker)
{
    m_preRoll->recording = false;
    if (m_wakeCountdown > 0)
    {
        m_wakeCountdown = 0;
        wakeWorker();
    }
    for (int state = m_standbyState.load(); waitForWorker && (state == ResetPending || state == Resetting);
         state = m_standbyState.load())
        m_standbyState.wait(state);
    int expected = Clean;
    if (m_standbyState.compare_exchange_strong(expected, Claimed))
    {
        std::swap(m_stretcher, m_standbyStretcher);
        std::swap(m_preRoll, m_standbyPreRoll);
    }
    else if (expected = ResetPending; m_standbyState.compare_exchange_strong(expected, Claimed))
    {
        // The worker has not got to it yet: reset the incoming instance here.
        std::swap(m_stretcher, m_standbyStretcher);
        std::swap(m_preRoll, m_standbyPreRoll);
        m_stretcher->reset();
        m_preRoll->ready = false;
    }
    else
    {
        // The worker is resetting the standby: leave it and reset the active instance here.
        m_stretcher->reset();
        m_preRoll->ready = false;
        return;
    }
    m_primeStretch.store(m_stretch);
    m_primePitch.store(m_pitch);
    m_primeEnvelope.store(m_envelopeFactor);
    m_standbyState.store(ResetPending);
    // Offline the next note waits for the worker anyway. In real time the worker is woken a few
    // blocks on, at this voice's own phase: fourteen voices struck together would otherwise wake
    // fourteen workers in the note-on block, which then compete with it for the caches and cores.
    if (waitForWorker)
        wakeWorker();
    else
        m_wakeCountdown = 1 + static_cast<int>(m_staggerPhase * static_cast<float>(k_wakeSpreadBlocks));
}

void SampleRenderer::claimCleanEngine(bool waitForWorker)
{
    if (m_needsCleanEngine && m_stretcher != nullptr)
        swapInCleanStretcher(waitForWorker);
    m_needsCleanEngine = false;
}

// The play heads move onto the copy, scaled with it.
void SampleRenderer::enterCopy(int trimStart, int trimEnd, int fadeLength)
{
    m_copyMode = true;
    m_copyScale = m_copy->getScale();
    const int copyLength = m_copy->getAudio().getNumSamples();
    const auto scaled = [this](int samples) { return static_cast<int>(std::llround(samples * m_copyScale)); };
    for (auto& head : m_playHeads)
    {
        head = head.rescaled(copyLength, scaled(trimStart), scaled(trimEnd), m_copyScale);
        head.setFadeLength(scaled(fadeLength));
    }
}

// The dip's silence falls where the current play head stands now (the look-ahead holds the frames
// before it): that is where the sample's own play heads take over.
void SampleRenderer::beginLeavingCopy(int trimStart, int trimEnd, int fadeLength)
{
    m_handoverHeads.clear();
    for (const auto& head : m_playHeads)
    {
        m_handoverHeads.push_back(head.rescaled(m_sourceLength, trimStart, trimEnd, 1.0 / m_copyScale));
        m_handoverHeads.back().setFadeLength(fadeLength);
    }
    const int dip = millisecondsToSamples(k_shortFadeMs * 2.0f, m_sampleRate);
    m_switchDip = {dip, 0};
    m_bypassHandover = std::max(1, dip / 2);
    m_leavingCopy = true;
}

// At the dip's silence. The look-ahead still holds copy frames: it is filled again from the
// sample, so that the engine (or the plain sample) continues exactly where the copy stood.
void SampleRenderer::leaveCopy(const juce::AudioBuffer<float>& data, bool toEngine, bool waitForWorker)
{
    const double scale = m_copyScale;
    if (m_handoverHeads.size() == m_playHeads.size())
    {
        std::swap(m_playHeads, m_handoverHeads);
    }
    else
    {
        // A modifier came or went during the dip: the heads as they stand, a look-ahead later.
        const auto toSource = [scale](int samples) { return static_cast<int>(std::llround(samples / scale)); };
        for (auto& head : m_playHeads)
            head = head.rescaled(data.getNumSamples(), toSource(head.getTrimStart()), toSource(head.getTrimEnd()),
                                 1.0 / scale);
    }
    m_handoverHeads.clear();
    m_copyMode = false;
    m_leavingCopy = false;
    m_copyScale = 1.0;
    if (toEngine)
    {
        claimCleanEngine(waitForWorker);
        m_bypass = false;
        m_engineUsed = true;
    }

    const int lookAhead = m_delayLine.getNumAvailable();
    m_delayLine.resetWithSilence(0);
    const int refilled = readFromPlayHeads(lookAhead, data);
    m_delayLine.write(m_readBuffer, 0, refilled);
    if (m_playHeads.back().getRemainingSamples() == 0)
        finishInput(0);
}

// The frame the current play head reads next reaches the engine behind the look-ahead and the
// input queue; the map says where the engine puts it. There the copy takes over with these heads.
// When that is too close to fade the engine out in time, a later block tries again.
void SampleRenderer::beginHandback()
{
    const std::int64_t input = m_engineFed + m_inputQueue.getNumAvailable() + m_delayLine.getNumAvailable();
    const auto at = static_cast<std::int64_t>(std::llround(m_engineMap.outputOf(static_cast<double>(input))));
    if (at - millisecondsToSamples(k_shortFadeMs, m_sampleRate) < m_outputRead)
        return;
    m_handoverHeads.assign(m_playHeads.begin(), m_playHeads.end());
    m_handbackAt = at;
    m_handbackInput = input;
}

// At the hand-back frame, where the engine has faded out: the copy fades in from the heads the
// engine was given then, and the engine's queued input and output go. The instance is reset
// before it plays again.
void SampleRenderer::handBackToCopy(int trimStart, int trimEnd, int fadeLength)
{
    // The display's position goes on from the frame handed back.
    m_bypassInputFrames += m_handbackInput - (m_stretcher != nullptr ? m_stretcher->getInputPosition() : 0);
    if (m_handoverHeads.size() == m_playHeads.size())
        std::swap(m_playHeads, m_handoverHeads);
    m_handoverHeads.clear();
    m_handbackAt = -1;
    enterCopy(trimStart, trimEnd, fadeLength);

    m_bypass = true;
    m_bypassStarted = true;
    m_bypassHandover = 0;
    m_state = StreamState::Start;
    m_stepsTotal = 0;
    m_stepsPending = 0;
    m_lastOutputCount = 0;
    m_outputSkip = 0;
    m_needsCleanEngine = true;
    if (m_preRoll != nullptr)
        m_preRoll->recording = false;
    m_inputQueue.resetWithSilence(0);
    m_outputQueue.resetWithSilence(0);

    const int lookAhead = millisecondsToSamples(k_shortFadeMs, m_sampleRate);
    m_delayLine.resetWithSilence(0);
    const int refilled = readFromPlayHeads(lookAhead, m_copy->getAudio());
    m_delayLine.write(m_readBuffer, 0, refilled);
    const int dip = millisecondsToSamples(k_shortFadeMs * 2.0f, m_sampleRate);
    m_switchDip = {dip, dip / 2};
    if (m_playHeads.back().getRemainingSamples() == 0)
        finishInput(0);
}

// The engine spreads a note's attack over its frames, back into the look-ahead's silence: a note
// that starts on the engine stays silent until the look-ahead. Where that cut sound off, the note
// opens over the region's shortest fade, as a plain note does, so that the cut makes no step.
// The frames are the next ones read, from m_outputRead on.
void SampleRenderer::openEngineStart(juce::AudioBuffer<float>& output, int numFrames)
{
    if (!m_openingEngineStart)
        return;
    const int lookAhead = getLookAheadFrames();
    const int ramp = std::max(1, millisecondsToSamples(VoiceSettings::k_minimumFadeMs, m_sampleRate));
    for (int i = 0; i < numFrames; ++i)
    {
        const std::int64_t frame = m_outputRead + i;
        if (frame >= lookAhead + ramp || (frame > lookAhead && !m_cutBeforeLookAhead))
        {
            m_openingEngineStart = false;
            return;
        }
        const float gain = frame <= lookAhead ? 0.0f : static_cast<float>(frame - lookAhead) / static_cast<float>(ramp);
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
        {
            float& sample = output.getWritePointer(channel)[i];
            m_cutBeforeLookAhead = m_cutBeforeLookAhead || (frame <= lookAhead && sample != 0.0f);
            sample = gain == 0.0f ? 0.0f : sample * gain;
        }
    }
}

// Up to numFrames of output. Handing back, the engine fades out over the frames before the
// hand-back frame, and from that frame on the copy fills the block.
int SampleRenderer::readOutput(juce::AudioBuffer<float>& output, int numFrames, int trimStart, int trimEnd,
                               int fadeLength)
{
    const int available = std::min(m_outputQueue.getNumAvailable(), numFrames);
    if (m_handbackAt < 0)
    {
        if (available == 0)
            return 0;
        output.setSize(m_numChannels, available, false, false, true);
        const int read = m_outputQueue.read(output, 0, available);
        openEngineStart(output, read);
        m_outputRead += read;
        return available;
    }

    const int fade = std::max(1, millisecondsToSamples(k_shortFadeMs, m_sampleRate));
    const auto engineFrames = static_cast<int>(
        std::clamp<std::int64_t>(m_handbackAt - m_outputRead, 0, static_cast<std::int64_t>(available)));
    output.setSize(m_numChannels, numFrames, false, false, true);
    m_outputQueue.read(output, 0, engineFrames);
    openEngineStart(output, engineFrames);
    for (int i = 0; i < engineFrames; ++i)
    {
        const std::int64_t before = m_handbackAt - (m_outputRead + i);
        if (before >= fade)
            continue;
        const double shape = static_cast<double>(before) / fade;
        const auto gain = static_cast<float>(shape * shape);
        for (int channel = 0; channel < m_numChannels; ++channel)
            output.getWritePointer(channel)[i] *= gain;
    }
    m_outputRead += engineFrames;
    int written = engineFrames;
    if (m_outputRead == m_handbackAt)
    {
        handBackToCopy(trimStart, trimEnd, fadeLength);
        const juce::AudioBuffer<float>& copy = m_copy->getAudio();
        while (m_outputQueue.getNumAvailable() < numFrames - written)
        {
            const int fed = feed(numFrames - written - m_outputQueue.getNumAvailable(), copy, &m_outputQueue);
            if (fed == 0)
                break;
            m_copyInputFrames += fed;
        }
        const int rest =
            m_outputQueue.read(output, written, std::min(m_outputQueue.getNumAvailable(), numFrames - written));
        m_outputRead += rest;
        written += rest;
    }
    output.setSize(m_numChannels, written, true, false, true);
    return written;
}

void SampleRenderer::resetPlayHeads()
{
    const juce::AudioBuffer<float>* data = currentData(m_sample);
    if (data == nullptr || data->getNumSamples() < 1)
        return;

    CORE_ASSERT(m_properties.Start >= 0.0f);
    CORE_ASSERT(m_properties.End <= 1.0f);
    const int length = data->getNumSamples();
    m_playHeads.clear();
    m_playHeads.emplace_back(length, static_cast<int>(static_cast<float>(length) * m_properties.Start),
                             static_cast<int>(static_cast<float>(length) * m_properties.End), m_properties.Forward,
                             m_properties.Loop && !m_properties.Oneshot, m_properties.Pendulum);

    // The instance the last note played needs a reset before the next engine note; a note that
    // plays its copy or no engine at all leaves it as it is.
    m_needsCleanEngine = m_needsCleanEngine || m_engineUsed;
    m_engineUsed = false;
    m_copyMode = false;
    m_leavingCopy = false;
    m_copyScale = 1.0;
    m_copyInputFrames = 0;
    m_handbackAt = -1;
    m_handoverHeads.clear();
    m_engineMap = {};
    m_engineFed = 0;
    m_outputRead = 0;
    m_openingEngineStart = false;
    // A dip the last note was in the middle of would swallow this one's attack.
    m_switchDip = {};

    m_state = StreamState::Start;
    m_lastOutputCount = 0;
    m_restarted = true;
    m_blockEnded = false;
    m_startedFromPreRoll = false;
    m_offsetStart = false;
    m_stepsTotal = 0;
    m_stepsPending = 0;
    m_bypass = true;
    m_bypassStarted = false;
    m_bypassHandover = 0;
    m_bypassInputFrames = 0;
    m_outputSkip = 0;
    if (m_numChannels > 0)
    {
        m_inputQueue.resetWithSilence(0);
        m_outputQueue.resetWithSilence(0);
        m_delayLine.resetWithSilence(millisecondsToSamples(k_shortFadeMs, m_sampleRate) % m_delayLine.getSize());
    }
    m_position = 0;
}

SampleRenderer::SongFrame SampleRenderer::songFrame(const TemporaryProperties& properties,
                                                    const RenderContext& context) const
{
    const SampleInfo& info = m_sample.getInfo();
    const std::optional<double> sampleBpm = isUsableTempo(info.bpm) ? info.bpm : std::nullopt;
    const double hostBpm = isUsableTempo(context.TargetBpm) ? *context.TargetBpm : 120.0;
    const double targetBpm = properties.Warp || !sampleBpm ? hostBpm : *sampleBpm;
    const Key& targetKey = info.percussive.value_or(false) ? m_percussiveKey : *context.TargetKey;
    return {sampleBpm.value_or(targetBpm), targetBpm, info.key ? &*info.key : &targetKey, &targetKey};
}

// The engine's factors for a play head at these ratios.
StretchFactors SampleRenderer::stretchFactors(const TemporaryProperties& properties, const SongFrame& song,
                                              double headTimeRatio, double headPitchScale)
{
    const Factors factors =
        computeFactors(properties, song.sourceBpm, song.targetBpm, *song.sourceKey, *song.targetKey);
    CORE_ASSERT(factors.timeRatio > 0.0 && factors.pitchRatio > 0.0);
    StretchFactors result;
    result.stretch = static_cast<float>(headTimeRatio * factors.timeRatio) * properties.Speed.value_or(1.0f);
    result.pitch = static_cast<float>(headPitchScale * factors.pitchRatio);
    if (result.pitch * result.stretch < k_minimumCombinedFactor)
        result.pitch = k_minimumCombinedFactor / result.stretch;
    result.envelopeFactor = std::pow(2.0f, -properties.Formant / 12.0f);
    return result;
}

void SampleRenderer::anticipate(const RenderContext& context, std::uint32_t contextGeneration) noexcept
{
    if (!m_copiesEnabled || !context.TargetBpm || !context.TargetKey || m_numChannels == 0)
        return;
    const FactorInputs inputs{contextGeneration,         m_properties.PitchOffset,          m_properties.Fine,
                              m_properties.Formant,      m_properties.Speed.value_or(1.0f), m_properties.Warp,
                              m_properties.PitchSyncTime};
    if (!(inputs == m_anticipated))
    {
        m_anticipated = inputs;
        m_anticipatedLooks = 1;
        return;
    }
    if (m_anticipatedLooks >= k_anticipationLooks || ++m_anticipatedLooks < k_anticipationLooks)
        return;
    // A note starts without a pitch step, whatever the last one left.
    TemporaryProperties next = m_properties;
    next.PitchOverride.reset();
    const StretchFactors factors = stretchFactors(next, songFrame(next, context), 1.0, 1.0);
    if (!factors.isUnity() && !copyMatches(factors))
        requestCopy(factors);
}

int SampleRenderer::foldKeyDistance(int distance)
{
    if (distance > 6)
        return distance - 12;
    if (distance < -6)
        return distance + 12;
    return distance;
}

SampleRenderer::Factors SampleRenderer::computeFactors(const TemporaryProperties& properties, double sourceBpm,
                                                       double targetBpm, const Key& sourceKey, const Key& targetKey)
{
    const double semitones = static_cast<double>(properties.Fine) + static_cast<double>(properties.PitchOffset) +
                             static_cast<double>(properties.PitchOverride.value_or(0.0f));
    const int keyShift = foldKeyDistance(keyDistance(targetKey, sourceKey));
    const double pitchRatio = std::pow(2.0, (keyShift + semitones) / 12.0);
    double timeRatio = properties.Warp ? sourceBpm / targetBpm : 1.0;
    // Without warp a transposition changes the length too, as on tape.
    if (properties.PitchSyncTime)
        timeRatio /= pitchRatio;
    return {timeRatio, pitchRatio};
}

void SampleRenderer::pushPlayHead()
{
    // Never grows beyond what prepare reserved.
    if (m_playHeads.size() >= k_maxPlayHeads)
        return;
    m_playHeads.push_back(m_playHeads.back());
    startSwitchDip();
}

// Hides a switch of play heads. Before the note has read anything there is nothing to hide: the
// look-ahead holds silence, and a dip would only swallow the attack behind it.
void SampleRenderer::startSwitchDip()
{
    if (m_bypassStarted || m_state != StreamState::Start)
        m_switchDip = {millisecondsToSamples(k_shortFadeMs * 2.0f, m_sampleRate), 0};
}

template <typename Test>
void SampleRenderer::removePlayHead(Test test)
{
    CORE_ASSERT(m_playHeads.size() > 1);
    startSwitchDip();
    const auto it = std::find_if(m_playHeads.begin(), m_playHeads.end(), test);
    CORE_ASSERT(it != m_playHeads.end());
    m_playHeads.erase(it);
    for (auto& head : m_playHeads)
        test(head);
    CORE_ASSERT(!m_playHeads.empty());
}

// A held modifier plays through a marked copy of the current play head; on release the first
// marked one goes and the marks of the rest are undone.
template <typename IsMarked, typename Mark, typename Unmark>
void SampleRenderer::followModifier(bool held, IsMarked isMarked, Mark mark, Unmark unmark)
{
    if (held && !isMarked(m_playHeads.back()))
    {
        pushPlayHead();
        mark(m_playHeads.back());
    }
    else if (!held && isMarked(m_playHeads.back()) && m_playHeads.size() > 1)
    {
        removePlayHead(
            [&](SamplePlayHead& head)
            {
                if (!isMarked(head))
                    return false;
                unmark(head);
                return true;
            });
    }
}

void SampleRenderer::handleStretchModifierIfPresent(const ModifierState& modifiers)
{
    const bool halfSpeed = isHeld(modifiers, Modifier::HalfSpeed);
    const bool doubleSpeed = isHeld(modifiers, Modifier::DoubleSpeed);
    const bool octaveDown = isHeld(modifiers, Modifier::OctaveDown);
    const bool octaveUp = isHeld(modifiers, Modifier::OctaveUp);
    const bool anyHeld = halfSpeed || doubleSpeed || octaveDown || octaveUp;

    followModifier(
        anyHeld, [](const SamplePlayHead& head) { return head.isStretchApplied(); },
        [](SamplePlayHead& head) { head.markStretch(); }, [](SamplePlayHead& head) { head.clearStretch(); });

    auto& current = m_playHeads.back();
    current.setTimeRatio(halfSpeed ? 2.0 : (doubleSpeed ? 0.5 : 1.0));
    current.setPitchScale(octaveUp ? 2.0 : (octaveDown ? 0.5 : 1.0));
}

void SampleRenderer::handleInverseModifierIfPresent(const ModifierState& modifiers)
{
    followModifier(
        isHeld(modifiers, Modifier::Reverse), [](const SamplePlayHead& head) { return head.isInverseApplied(); },
        [](SamplePlayHead& head) { head.applyInverse(); }, [](SamplePlayHead& head) { head.revertInverse(); });
}

int SampleRenderer::getLookAheadFrames() const
{
    return millisecondsToSamples(k_shortFadeMs, m_sampleRate);
}

float SampleRenderer::getProgress() const
{
    return m_playHeads.empty() ? 0.0f : m_playHeads.back().getNormalisedPosition();
}

bool SampleRenderer::isFinished() const
{
    return m_playHeads.empty() || (m_playHeads.back().isFinished() && m_inputQueue.getNumAvailable() == 0);
}

bool SampleRenderer::isPlaying() const
{
    if (m_playHeads.empty())
        return false;
    // The input queue still holds the look-ahead's faded tail when the region's end has been read.
    return !(m_playHeads.back().isFinished() && m_inputQueue.getNumAvailable() == 0 &&
             m_outputQueue.getNumAvailable() == 0 && m_stepsPending == 0);
}

std::size_t SampleRenderer::getBufferBytes() const
{
    const auto frames = [](int channels, int length)
    { return static_cast<std::size_t>(std::max(channels, 0)) * static_cast<std::size_t>(std::max(length, 0)); };
    std::size_t total = frames(m_delayLine.getNumChannels(), m_delayLine.getSize()) +
                        frames(m_inputQueue.getNumChannels(), m_inputQueue.getSize()) +
                        frames(m_outputQueue.getNumChannels(), m_outputQueue.getSize()) +
                        frames(m_stretchOutput.getNumChannels(), m_stretchOutput.getNumSamples()) +
                        frames(m_engineInput.getNumChannels(), m_engineInput.getNumSamples()) +
                        frames(m_readBuffer.getNumChannels(), m_readBuffer.getNumSamples());
    for (const auto* preRoll : {m_preRoll.get(), m_standbyPreRoll.get()})
        if (preRoll != nullptr)
            total += frames(preRoll->input.getNumChannels(), preRoll->input.getNumSamples()) +
                     frames(preRoll->output.getNumChannels(), preRoll->output.getNumSamples());
    return total * sizeof(float);
}

std::size_t SampleRenderer::getStretchedCopyBytes() const
{
    return m_copy != nullptr ? heldAudioBytes({&m_copy->getAudio()}) : 0;
}

int SampleRenderer::outputCapacity() const
{
    return std::min(m_stretchOutput.getNumSamples(), m_outputQueue.getFreeSpace());
}

void SampleRenderer::writeToOutputQueue(int numFrames)
{
    writeEngineOutput(m_stretchOutput, numFrames);
}

void SampleRenderer::writeEngineOutput(const juce::AudioBuffer<float>& source, int numFrames)
{
    const int skipped = std::clamp(m_outputSkip, 0, std::max(0, numFrames));
    m_outputSkip -= skipped;
    if (numFrames > skipped)
        m_outputQueue.write(source, skipped, numFrames - skipped);
}

void SampleRenderer::setEngineFactors()
{
    float pitch = m_pitch;
    CORE_CHECK(m_stretcher->setStretchAndPitch(m_stretch, pitch) == 0);
    CORE_CHECK(m_stretcher->setEnvelopeFactor(m_envelopeFactor) == 0);
    followEngineRatio();
}

// The ratio the engine runs at, clamped as it clamps it.
double SampleRenderer::engineStretch() const
{
    float stretch = m_stretch, pitch = m_pitch;
    TimeStretcher::clampFactors(stretch, pitch, k_minimumCombinedFactor);
    return static_cast<double>(stretch);
}

// A stream's input frame 0 comes out at outputFrame, at the engine's ratio.
void SampleRenderer::mapEngineStream(double outputFrame)
{
    m_engineMap = {outputFrame, 0.0, engineStretch()};
}

// A new ratio applies to what the engine has not made yet: the map turns at the output made so far.
void SampleRenderer::followEngineRatio()
{
    const double stretch = engineStretch();
    if (stretch == m_engineMap.stretch)
        return;
    const auto made = static_cast<double>(m_outputRead + m_outputQueue.getNumAvailable());
    m_engineMap.input += (made - m_engineMap.output) / m_engineMap.stretch;
    m_engineMap.output = made;
    m_engineMap.stretch = stretch;
}

// In the engine's own call sizes, as the note's first calls would be when fed one by one.
void SampleRenderer::processInChunks(int numFrames, float* const* stretchOutput)
{
    for (int offset = 0; offset < numFrames;)
    {
        const int count = std::min(m_stretcher->getFramesNeeded(), numFrames - offset);
        for (int channel = 0; channel < m_numChannels; ++channel)
            m_chunkPointers[static_cast<std::size_t>(channel)] = m_engineInput.getReadPointer(channel, offset);
        writeToOutputQueue(m_stretcher->process(m_chunkPointers.data(), count, stretchOutput, outputCapacity()));
        offset += count;
    }
}

bool SampleRenderer::preRollMatches(int fed) const
{
    const PreRoll& preRoll = *m_preRoll;
    if (fed != preRoll.inputFrames || preRoll.input.getNumChannels() != m_engineInput.getNumChannels())
        return false;
    for (int channel = 0; channel < m_engineInput.getNumChannels(); ++channel)
    {
        const float* input = m_engineInput.getReadPointer(channel);
        if (!std::equal(input, input + fed, preRoll.input.getReadPointer(channel)))
            return false;
    }
    return true;
}

void SampleRenderer::recordInput(int fed)
{
    PreRoll& preRoll = *m_preRoll;
    if (!preRoll.recording)
        return;
    const int count = std::min(fed, k_preRollInputFrames - preRoll.recordedFrames);
    for (int channel = 0; channel < m_numChannels; ++channel)
        juce::FloatVectorOperations::copy(preRoll.input.getWritePointer(channel, preRoll.recordedFrames),
                                          m_engineInput.getReadPointer(channel), count);
    preRoll.recordedFrames += count;
    if (preRoll.recordedFrames == k_preRollInputFrames)
        preRoll.recording = false;
}

// The note's first engine call. A pre-rolled instance is only read when the note feeds exactly
// the input it was pre-rolled with, at the same factors; otherwise it is reset and fed here.
int SampleRenderer::startStream(const juce::AudioBuffer<float>& data, float* const* stretchOutput)
{
    PreRoll& preRoll = *m_preRoll;
    const bool preRolled = preRoll.ready;
    const bool factorsMatch = preRolled && !m_bypassStarted && preRoll.stretch == m_stretch &&
                              preRoll.pitch == m_pitch && preRoll.envelopeFactor == m_envelopeFactor;
    if (preRolled && !factorsMatch)
        m_stretcher->reset();
    preRoll.ready = false;

    m_engineFed = 0;
    mapEngineStream(static_cast<double>(m_outputRead + m_outputQueue.getNumAvailable()));
    const int fed = feed(factorsMatch ? preRoll.inputFrames : m_stretcher->getFramesNeeded(), data);
    const bool matches = factorsMatch && preRollMatches(fed);
    if (factorsMatch && !matches)
        m_stretcher->reset();

    // Notes that start anywhere but at the region's start, or that just missed a pre-roll, are
    // unlikely to match one: their instance is only primed next time, as resetting a pre-rolled
    // one here costs the engine's start and, under a pitch shift, an allocation in its resampler.
    preRoll.recording = !m_bypassStarted && !m_offsetStart && (matches || !preRolled);
    preRoll.recordedFrames = 0;
    preRoll.stretch = m_stretch;
    preRoll.pitch = m_pitch;
    preRoll.envelopeFactor = m_envelopeFactor;
    recordInput(fed);
    if (fed == 0)
        return 0;

    // The look-ahead is silence ahead of the engine, which stretches it with the note: what it
    // adds or takes away moves the note's start back to the look-ahead.
    if (!m_bypassStarted)
    {
        const int lookAhead = millisecondsToSamples(k_shortFadeMs, m_sampleRate);
        const int shift = lookAhead - static_cast<int>(std::lround(lookAhead * static_cast<double>(m_stretch)));
        if (shift > 0)
            m_outputQueue.writeSilence(shift);
        m_outputSkip = std::max(0, -shift);
        m_engineMap.output += shift;
        m_openingEngineStart = true;
        m_cutBeforeLookAhead = false;
    }

    m_startedFromPreRoll = matches;
    setEngineFactors();
    if (matches)
        writeEngineOutput(preRoll.output, preRoll.outputFrames);
    else
        processInChunks(fed, stretchOutput);
    return fed;
}

void SampleRenderer::runSteps(int count)
{
    for (int step = 0; step < count; ++step)
        m_stretcher->processStep();
}

// In the scale the play head walks: a stretched copy's release lasts what the engine makes of it.
void SampleRenderer::applyOneshotRelease(int numFrames, double startSamples, const SamplePlayHead& head,
                                         int sourceLength)
{
    const double scale = m_copyMode ? m_copyScale : 1.0;
    const double releaseSeconds = m_properties.ReleaseOverride.value_or(m_properties.Release);
    const auto release = static_cast<int>(std::lround(releaseSeconds * m_sampleRate * scale));
    const int sourceRegion = static_cast<int>(static_cast<float>(sourceLength) * m_properties.End) -
                             static_cast<int>(static_cast<float>(sourceLength) * m_properties.Start);
    const int region = sourceRegion > 0 ? head.getTrimLength() : 0;
    if (region <= 0 || numFrames <= 0)
        return;
    const double fadeStart = static_cast<double>(region - std::min(region, release)) / region;
    if (std::abs(fadeStart - 1.0) <= static_cast<double>(FLT_EPSILON))
        return;

    // From whole sample positions, so that the fade does not depend on how the region is read in pieces.
    const double played = m_properties.Forward ? startSamples : head.getTrimLength() - startSamples;
    const double direction = head.isForward() == m_properties.Forward ? 1.0 : -1.0;
    // Short of the fade the gain is exactly 1: only the frames from a little before it are scaled.
    const double toFade = fadeStart * region - played;
    const int first = direction > 0.0 ? std::clamp(static_cast<int>(std::floor(toFade)) - 1, 0, numFrames) : 0;
    const int last = direction > 0.0 ? numFrames : std::clamp(static_cast<int>(std::ceil(-toFade)) + 2, 0, numFrames);
    for (int i = first; i < last; ++i)
    {
        const double x = (played + direction * i) / region;
        const auto gain = static_cast<float>(1.0 - (std::clamp(x, fadeStart, 1.0) - fadeStart) / (1.0 - fadeStart));
        for (int channel = 0; channel < m_readBuffer.getNumChannels(); ++channel)
            m_readBuffer.getWritePointer(channel)[i] *= gain;
    }
}

void SampleRenderer::applySwitchDip(int numFrames)
{
    const double length = m_switchDip.length;
    for (int i = 0; i < numFrames && m_switchDip.counter <= m_switchDip.length && m_switchDip.length > 0; ++i)
    {
        const double shape = 2.0 * m_switchDip.counter / length - 1.0;
        const auto gain = static_cast<float>(shape * shape);
        for (int channel = 0; channel < m_readBuffer.getNumChannels(); ++channel)
            m_readBuffer.getWritePointer(channel)[i] *= gain;
        ++m_switchDip.counter;
    }
}

void SampleRenderer::applyTrimFader(int numFrames)
{
    auto& fader = m_trimFader;
    for (int i = 0; i < numFrames; ++i)
    {
        if (fader.mode == TrimFader::Idle)
            return;
        if (fader.mode == TrimFader::FadingIn)
        {
            fader.gain = std::min(1.0f, fader.gain + fader.inStep);
            if (fader.gain >= 1.0f)
            {
                fader.mode = TrimFader::Idle;
                return;
            }
        }
        else if (fader.mode == TrimFader::FadingOut)
        {
            fader.gain = std::max(0.0f, fader.gain - fader.outStep);
            if (fader.gain <= 0.0f)
                fader.mode = TrimFader::Silent;
        }
        for (int channel = 0; channel < m_readBuffer.getNumChannels(); ++channel)
            m_readBuffer.getWritePointer(channel)[i] *= fader.gain;
    }
}

void SampleRenderer::finishInput(int numFrames)
{
    // The look-ahead still holds the end of the region: fade it out, then silence to empty the engine.
    // The play head shrank the read buffer to its last chunk; its storage holds the whole look-ahead.
    const int held = std::min(m_delayLine.getNumAvailable(), TimeStretcher::k_maxProcessFrames);
    m_readBuffer.setSize(m_numChannels, held, false, false, true);
    const int count = m_delayLine.read(m_readBuffer, 0, held);
    for (int channel = 0; channel < m_readBuffer.getNumChannels(); ++channel)
        m_readBuffer.applyGainRamp(channel, 0, count, 1.0f, 0.0f);
    m_inputQueue.write(m_readBuffer, 0, count);
    // Without the engine the voice ends with the tail, whatever the block size; the engine needs
    // silence to push its last output through.
    if (m_bypass)
        return;
    const int block = std::max(numFrames, count);
    m_inputQueue.writeSilence(block - count);
    m_inputQueue.writeSilence(4 * block);
}

// Up to numFrames from the current play head into the read buffer, the others moving along;
// returns how many.
int SampleRenderer::readFromPlayHeads(int numFrames, const juce::AudioBuffer<float>& data)
{
    SamplePlayHead& current = m_playHeads.back();
    const int count = std::min(numFrames, current.getRemainingSamples());
    if (count <= 0 || current.isFinished())
        return 0;
    const double startSamples = current.getPlayedSamples();
    current.read(m_readBuffer, data, count);
    if (m_properties.Oneshot)
        applyOneshotRelease(count, startSamples, current, m_sourceLength);
    const double otherAdvance = count * current.getTimeRatio();
    current.advance(count);
    for (std::size_t i = 0; i + 1 < m_playHeads.size(); ++i)
        m_playHeads[i].advance(otherAdvance);
    return count;
}

int SampleRenderer::feed(int numFrames, const juce::AudioBuffer<float>& data, AudioRingBuffer* direct)
{
    numFrames = std::clamp(numFrames, 0, TimeStretcher::k_maxProcessFrames);
    int numRead = 0;
    int delivered = 0;
    while (numRead < numFrames && !m_playHeads.back().isFinished())
    {
        const int count = readFromPlayHeads(numFrames - numRead, data);
        if (count <= 0)
            break;

        // 5 ms later audio comes out, so that dips centre on the switch they hide.
        m_delayLine.write(m_readBuffer, 0, count);
        m_delayLine.read(m_readBuffer, 0, count);
        applySwitchDip(count);
        applyTrimFader(count);

        const std::optional<float>& gainDecibels = m_sample.getInfo().gain;
        const float gain = gainDecibels ? std::pow(10.0f, *gainDecibels * 0.05f) : 1.0f;
        if (gain == 0.0f)
            m_readBuffer.clear(0, count);
        else if (gain != 1.0f)
            m_readBuffer.applyGain(0, count, gain);

        // Straight on when nothing older waits in the input queue (the look-ahead's tail at the end).
        if (direct != nullptr && m_inputQueue.getNumAvailable() == 0)
        {
            direct->write(m_readBuffer, 0, count);
            delivered += count;
        }
        else
        {
            m_inputQueue.write(m_readBuffer, 0, count);
        }
        numRead += count;

        if (m_playHeads.back().getRemainingSamples() == 0)
        {
            finishInput(numFrames);
            break;
        }
    }

    m_engineInput.setSize(m_numChannels, std::max(numFrames, 1), false, false, true);
    if (direct == nullptr)
    {
        const int taken = m_inputQueue.read(m_engineInput, 0, std::min(m_inputQueue.getNumAvailable(), numFrames));
        m_engineFed += taken;
        return taken;
    }
    const int rest =
        m_inputQueue.read(m_engineInput, 0, std::min(m_inputQueue.getNumAvailable(), numFrames - delivered));
    direct->write(m_engineInput, 0, rest);
    return delivered + rest;
}

int SampleRenderer::render(juce::AudioBuffer<float>& output, int numSamples, const RenderContext& context,
                           const ModifierState& modifiers) noexcept
{
    const juce::AudioBuffer<float>* data = currentData(m_sample);
    CORE_ASSERT(data != nullptr);
    CORE_ASSERT(data->getNumChannels() > 0);
    CORE_ASSERT(data->getNumSamples() > 0);
    CORE_ASSERT(!m_playHeads.empty());
    CORE_ASSERT(data->getNumChannels() == m_numChannels);

    const int n = std::clamp(numSamples, 0, m_maxChunk);
    if (n == 0)
        return 0;
    float* const* stretchOutput = m_stretchOutput.getArrayOfWritePointers();

    // Ending: drain what is left. A hand-back under way still comes: the copy plays the rest.
    if (isFinished() && m_handbackAt < 0)
    {
        while (!m_bypass && m_outputQueue.getNumAvailable() < n)
        {
            const int flushed = m_stretcher->flush(stretchOutput, outputCapacity());
            if (flushed < 1)
                break;
            writeToOutputQueue(flushed);
        }
        if (m_outputQueue.getNumAvailable() > 0)
        {
            output.setSize(m_numChannels, n, false, false, true);
            output.clear();
            const int read = m_outputQueue.read(output, 0, std::min(m_outputQueue.getNumAvailable(), n));
            openEngineStart(output, read);
            m_outputRead += read;
            return n;
        }
    }

    if (!context.TargetBpm)
        CORE_FATAL("Target BPM must be provided for playback rendering");
    if (!context.TargetKey)
        CORE_FATAL("Target key must be provided for playback rendering");

    const SongFrame song = songFrame(m_properties, context);
    const double sourceBpm = song.sourceBpm;

    // Region, fades and the trim fader, in the scale of the audio the play heads walk: the sample's
    // own, or its stretched copy's.
    const int length = data->getNumSamples();
    m_sourceLength = length;
    const int fadeLength = millisecondsToSamples(VoiceSettings::effectiveFadeMs(m_properties.FadeMs), m_sampleRate);
    const int trimStart = static_cast<int>(static_cast<float>(length) * m_properties.Start);
    const int trimEnd = static_cast<int>(static_cast<float>(length) * m_properties.End);
    const auto inPlayedScale = [this](int samples)
    { return m_copyMode ? static_cast<int>(std::llround(samples * m_copyScale)) : samples; };
    bool trimChanged = false;
    for (auto& head : m_playHeads)
    {
        head.setFadeLength(inPlayedScale(fadeLength));
        trimChanged = head.setTrim(inPlayedScale(trimStart), inPlayedScale(trimEnd)) || trimChanged;
    }
    if (trimChanged)
    {
        m_trimFader.mode = TrimFader::FadingOut;
        m_trimFader.outStep =
            1.0f / static_cast<float>(std::max(1, millisecondsToSamples(k_shortFadeMs, m_sampleRate)));
    }
    else if (m_trimFader.mode != TrimFader::FadingOut)
    {
        // A fade-out runs to silence first: the region's jump reaches the fader through the
        // look-ahead exactly when it ends, however short the blocks.
        m_trimFader.mode = m_trimFader.gain < 1.0f ? TrimFader::FadingIn : TrimFader::Idle;
        m_trimFader.inStep = 1.0f / static_cast<float>(std::max(1, millisecondsToSamples(k_longFadeMs, m_sampleRate)));
    }

    // Relative start: resume where the song's position says this note would be.
    if (m_startOffset > 0)
    {
        const int region = trimEnd - trimStart;
        if (region > 0)
        {
            // Wrapped in double: the other voice's tempo comes from its bank and may be huge.
            const double wrapped = std::fmod(static_cast<double>(m_startOffset) * m_startOffsetBpm / sourceBpm,
                                             static_cast<double>(region));
            const int offset = std::isfinite(wrapped) ? static_cast<int>(std::lround(wrapped)) % region : 0;
            for (auto& head : m_playHeads)
                head.advance(inPlayedScale(offset));
            m_offsetStart = offset > 0;
        }
        m_startOffset = 0;
    }

    handleStretchModifierIfPresent(modifiers);
    handleInverseModifierIfPresent(modifiers);
    const SamplePlayHead& current = m_playHeads.back();
    CORE_ASSERT(current.getTimeRatio() > 0.0 && current.getPitchScale() > 0.0);
    const StretchFactors playing = stretchFactors(m_properties, song, current.getTimeRatio(), current.getPitchScale());
    m_stretch = playing.stretch;
    m_pitch = playing.pitch;
    m_envelopeFactor = playing.envelopeFactor;
    m_lastStretch = m_stretch;
    m_lastPitch = m_pitch;
    // Only input fed at the note's starting factors is worth pre-rolling.
    if (m_preRoll != nullptr && m_preRoll->recording &&
        (m_preRoll->stretch != m_stretch || m_preRoll->pitch != m_pitch ||
         m_preRoll->envelopeFactor != m_envelopeFactor))
        m_preRoll->recording = false;

    const StretchFactors wanted = currentFactors();
    const bool unity = wanted.isUnity();
    const bool sameAsBefore = !m_haveLastFactors || wanted == m_lastFactors;
    m_lastFactors = wanted;
    m_haveLastFactors = true;

    // A note's start: its copy when one is made at its factors. The factors a key plays at while
    // nothing moves them (no modifier, no pitch step, no pitch lane or tempo change since the last
    // block it played) are worth a copy; offline the note waits for it.
    const bool steady = sameAsBefore && current.getTimeRatio() == 1.0 && current.getPitchScale() == 1.0 &&
                        m_properties.PitchOverride.value_or(0.0f) == 0.0f;
    // A note whose factors just moved asks for no copy, but takes one made ahead for them
    // (anticipate): offline it waits for that too.
    if (m_bypass && !m_bypassStarted && !m_copyMode && !unity && m_copiesEnabled)
    {
        if (context.NonRealtime)
            waitForCopies();
        else
            takeReadyCopy();
        if (steady && !copyMatches(wanted))
        {
            requestCopy(wanted);
            if (context.NonRealtime)
                waitForCopies();
        }
        if (copyMatches(wanted))
            enterCopy(trimStart, trimEnd, fadeLength);
    }

    // Leaving the bypass: straight away before any output, else at the silence of a dip. A copy
    // whose factors no longer hold hands over the same way, to the engine or to the plain sample.
    const bool copyHolds = m_copyMode && (m_leavingCopy || wanted == m_copy->getFactors());
    const bool needsEngine = !unity && (!m_copyMode || !copyHolds);
    if (needsEngine && m_stretcher == nullptr && takeEngines(m_stretch, m_pitch, m_envelopeFactor, context.NonRealtime))
        stretchOutput = m_stretchOutput.getArrayOfWritePointers();
    if (m_copyMode && !copyHolds && (unity || m_stretcher != nullptr) && m_bypassHandover == 0)
        beginLeavingCopy(trimStart, trimEnd, fadeLength);
    if (m_bypass && !m_copyMode && !unity && m_stretcher != nullptr && m_bypassHandover == 0)
    {
        if (!m_bypassStarted)
        {
            claimCleanEngine(context.NonRealtime);
            m_bypass = false;
            m_engineUsed = true;
        }
        else
        {
            const int dip = millisecondsToSamples(k_shortFadeMs * 2.0f, m_sampleRate);
            m_switchDip = {dip, 0};
            m_bypassHandover = std::max(1, dip / 2);
        }
    }

    // Back from the engine to the copy once the factors are those of the copy last asked for: a
    // copy the engine took over from, or the one a note that started on the engine asked for.
    // Offline the note waits for it, so that where it hands back never depends on the worker.
    const int fade = millisecondsToSamples(k_shortFadeMs, m_sampleRate);
    const bool backToCopy = !m_bypass && m_state != StreamState::Start && m_copiesEnabled && !unity && steady &&
                            m_copyRequested && m_requestedCopy == wanted && !m_playHeads.back().isFinished();
    if (m_handbackAt >= 0 && !backToCopy && m_outputRead < m_handbackAt - fade)
        m_handbackAt = -1;
    if (backToCopy && m_handbackAt < 0)
    {
        if (context.NonRealtime)
            waitForCopies();
        else
            takeReadyCopy();
        if (copyMatches(wanted))
            beginHandback();
    }

    // Spread the engine's pending work over the blocks its last output covers.
    if (!m_bypass && m_stepsTotal > 0 && m_lastOutputCount > 0)
    {
        const int steps = std::min(m_stepsTotal * n / m_lastOutputCount, m_stepsPending);
        runSteps(steps);
        m_stepsPending -= steps;
    }

    // Once the stream runs, the engine keeps this voice's lead of output in hand, so that its
    // frames fall in other blocks than those of voices that started with it. Offline there is no
    // load to spread, and no lead: where a factor change meets the stream would otherwise depend
    // on the order the voices were made in.
    const int lead = m_bypass || m_state == StreamState::Start || context.NonRealtime ? 0 : m_engineLead;
    const int wantedFrames = n + lead;
    const float* const* engineInput = m_engineInput.getArrayOfReadPointers();
    bool force = m_restarted && m_blockEnded;
    for (;;)
    {
        if (m_outputQueue.getNumAvailable() >= wantedFrames && !force)
            break;
        force = false;
        if (m_restarted && m_blockEnded)
            m_restarted = false;

        const int remaining = m_inputQueue.getNumAvailable() + m_playHeads.back().getRemainingSamples();
        if (remaining == 0)
            break;
        CORE_CHECK(remaining > 0);

        if (m_bypass)
        {
            const juce::AudioBuffer<float>& played = m_copyMode ? m_copy->getAudio() : *data;
            const int fed = feed(m_bypassHandover > 0 ? std::min(n, m_bypassHandover) : n, played, &m_outputQueue);
            if (fed == 0)
                break;
            m_bypassStarted = true;
            (m_copyMode ? m_copyInputFrames : m_bypassInputFrames) += fed;
            if (m_bypassHandover > 0)
            {
                m_bypassHandover -= fed;
                if (m_bypassHandover <= 0)
                {
                    m_bypassHandover = 0;
                    if (m_leavingCopy)
                    {
                        leaveCopy(*data, !unity, context.NonRealtime);
                    }
                    else
                    {
                        claimCleanEngine(context.NonRealtime);
                        m_bypass = false;
                        m_engineUsed = true;
                    }
                }
            }
            continue;
        }

        if (m_state == StreamState::Start)
        {
            if (startStream(*data, stretchOutput) == 0)
                break;
            m_lastOutputCount = m_outputQueue.getNumAvailable();
            m_state = StreamState::PreProcess;
            force = m_lastOutputCount < n;
        }
        else if (m_state == StreamState::PreProcess)
        {
            const int fed = feed(m_stretcher->getFramesNeeded(), *data);
            recordInput(fed);
            CORE_CHECK(m_stretcher->preProcess(engineInput, fed) == 0);
            m_stepsTotal = m_stepsPending = m_stretcher->getStepsNeeded();
            m_state = StreamState::Fetch;
        }
        else
        {
            runSteps(m_stepsPending);
            m_stepsPending = 0;
            const int processed = m_stretcher->getProcessedData(stretchOutput, outputCapacity());
            CORE_CHECK(processed >= 0);
            m_stepsTotal = m_stepsPending = m_stretcher->getStepsNeeded();
            writeToOutputQueue(processed);
            m_lastOutputCount = m_outputQueue.getNumAvailable();
            followEngineFrame(processed);
            setEngineFactors();
            m_state = StreamState::PreProcess;
            force = true;
        }
    }

    if (isFinished() && !m_bypass && m_outputQueue.getNumAvailable() < n)
    {
        runSteps(m_stepsPending);
        m_stepsPending = 0;
        const int processed = m_stretcher->getProcessedData(stretchOutput, outputCapacity());
        CORE_CHECK(processed >= 0);
        writeToOutputQueue(processed);
        while (m_outputQueue.getNumAvailable() < n)
        {
            const int flushed = m_stretcher->flush(stretchOutput, outputCapacity());
            if (flushed < 1)
                break;
            writeToOutputQueue(flushed);
        }
    }

    const int count = readOutput(output, n, trimStart, trimEnd, fadeLength);
    if (count == 0)
        return 0;

    // The source position the listener hears, for the editor's display.
    if (trimStart != trimEnd)
    {
        const std::int64_t engineConsumed = m_engineUsed ? m_stretcher->getInputPosition() : 0;
        const std::int64_t consumed = engineConsumed + m_bypassInputFrames +
                                      static_cast<std::int64_t>(static_cast<double>(m_copyInputFrames) / m_copyScale);
        const auto queued = static_cast<std::int64_t>(static_cast<float>(m_outputQueue.getNumAvailable()) / m_stretch);
        m_position = (consumed + trimStart - queued) % (trimStart - trimEnd);
    }

    if (m_properties.VolumeOverride)
    {
        const float volume = *m_properties.VolumeOverride;
        if (volume <= -100.0f)
            output.clear();
        else
            output.applyGain(std::pow(10.0f, volume * 0.05f));
    }
    return count;
}
} // namespace Velmo::Core::Sample
