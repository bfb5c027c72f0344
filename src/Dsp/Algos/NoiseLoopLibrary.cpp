// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/NoiseLoopLibrary.h"

#include "Core/FreedMemory.h"
#include "Resources/EmbeddedResources.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <soxr.h>

#include <cmath>

namespace
{
// Enough of either end around the recording for the converter's filter to settle.
constexpr double k_wrapSeconds = 0.1;

// Decodes embedded noise recordings, converts them to the rates players run at and shares each
// finished copy among its users. A client's get and release only change atomics and wake the
// worker thread, which makes or frees the loops. m_requests carries a loop from Idle through Asked
// and Making back to Idle, or through Releasing. m_held owns a loop while m_ready publishes its
// raw pointer, so ownership is set first and given up last. Where both are needed, m_workerMutex
// is taken before m_clientsMutex.
juce::AudioBuffer<float> decode(int index, double& sampleRate)
{
    const auto& resource = Velmo::Resources::noiseLoop(index);
    juce::FlacAudioFormat format;
    // The stream reads the resource's bytes in place instead of copying them, so they must outlive
    // the reader.
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(resource.data(), resource.size(), false), true));
    // The buffer counts frames in int, so a longer recording is refused like an unreadable one,
    // with an empty buffer and sampleRate left as it was.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 ||
        reader->lengthInSamples > std::numeric_limits<int>::max())
        return {};
    const auto frames = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), frames);
    if (!reader->read(&audio, 0, frames, 0, true, true))
        return {};
    sampleRate = reader->sampleRate;
    audio.applyGain(juce::Decibels::decibelsToGain(static_cast<float>(NoiseLoop::k_gainDb)));
    return audio;
}

// One shot over the recording with its own end before it and its own start after it, cut
// back to one turn: the converted loop joins as seamlessly as the recording does, instead of
// fading in and out of the silence a one-shot conversion assumes beyond its ends.
juce::AudioBuffer<float> convert(const NoiseLoop& source, double sampleRate)
{
    const auto& recording = source.getAudio();
    const int channels = recording.getNumChannels();
    const int frames = recording.getNumSamples();
    const double ratio = sampleRate / source.getSampleRate();
    // A recording shorter than the wrap time is padded with one whole turn at most. At 44.1 kHz
    // the pad is 4410 frames, which become 4800 at 48 kHz.
    const int pad = std::min(frames, static_cast<int>(std::ceil(source.getSampleRate() * k_wrapSeconds)));
    const auto loopFrames = static_cast<std::size_t>(std::llround(frames * ratio));
    const auto padFrames = static_cast<std::size_t>(std::llround(pad * ratio));
    if (channels == 0 || frames == 0 || loopFrames == 0)
        return {};

    // The input runs through the recording's last pad frames, all of it, then its first pad
    // frames; the output's first padFrames are the lead-in and are thrown away.
    const auto padLength = static_cast<std::size_t>(pad);
    const auto recordingLength = static_cast<std::size_t>(frames);
    const auto inFrames = recordingLength + 2 * padLength;
    // Maps an input position to a frame of the recording and the number of frames that follow it
    // without a jump. With 100 frames and a pad of 10, position 3 gives frame 93 with 7 left,
    // position 10 gives frame 0 with 100 left, and position 112 gives frame 2 with 8 left.
    const auto inputAt = [&](std::size_t position)
    {
        if (position < padLength)
            return std::pair{recordingLength - padLength + position, padLength - position};
        if (position < padLength + recordingLength)
            return std::pair{position - padLength, padLength + recordingLength - position};
        return std::pair{position - padLength - recordingLength, inFrames - position};
    };
    // At least one frame long, even where padFrames rounds to 0.
    juce::AudioBuffer<float> leadIn(channels, static_cast<int>(std::max<std::size_t>(padFrames, 1)));
    juce::AudioBuffer<float> loop(channels, static_cast<int>(loopFrames));
    const auto outFrames = padFrames + loopFrames;

    // The split format takes one pointer per channel, which is how the audio buffers store their
    // samples.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    const std::unique_ptr<soxr, void (*)(soxr_t)> converter(soxr_create(source.getSampleRate(), sampleRate,
                                                                        static_cast<unsigned>(channels), &error, &io,
                                                                        &quality, &runtime),
                                                            soxr_delete);
    if (converter == nullptr || error != nullptr)
        return {};

    // Fed in pieces: handed everything at once, the converter's own buffer moves the unread
    // remainder again and again.
    constexpr std::size_t piece = 16384;
    std::vector<const float*> inputs(static_cast<std::size_t>(channels));
    std::vector<float*> outputs(static_cast<std::size_t>(channels));
    std::size_t read = 0;
    std::size_t written = 0;
    // Ends once the output is full, even if part of the trailing pad is still unread.
    while (written < outFrames)
    {
        const auto [from, available] = read < inFrames ? inputAt(read) : std::pair<std::size_t, std::size_t>{0, 0};
        const std::size_t length = std::min(piece, available);
        const bool inLeadIn = written < padFrames;
        // Stops a call at the end of the lead-in, so that its output does not run over from one
        // buffer into the other.
        const std::size_t room = inLeadIn ? padFrames - written : outFrames - written;
        for (int channel = 0; channel < channels; ++channel)
        {
            inputs[static_cast<std::size_t>(channel)] = recording.getReadPointer(channel) + from;
            outputs[static_cast<std::size_t>(channel)] = inLeadIn ? leadIn.getWritePointer(channel) + written
                                                                  : loop.getWritePointer(channel) + written - padFrames;
        }
        std::size_t used = 0;
        std::size_t made = 0;
        // No input left asks the converter for what it still holds.
        error = soxr_process(converter.get(), length > 0 ? inputs.data() : nullptr, length, &used, outputs.data(), room,
                             &made);
        if (error != nullptr)
            return {};
        // The converter may take less than it was offered; the next round continues from what it
        // really used.
        read += used;
        written += made;
        // Without input or output there is no more progress to come, and the loop would spin
        // forever.
        if (length == 0 && made == 0)
            return {};
    }
    return loop;
}

// Whole thousandths of a hertz make a key that compares exactly: 44100.0 and 44100.0001 both give
// 44100000.
std::int64_t rateKey(double sampleRate)
{
    return std::llround(sampleRate * 1000.0);
}
} // namespace

NoiseLoop::NoiseLoop(juce::AudioBuffer<float> audio, double sampleRate)
    : m_audio(std::move(audio)), m_sampleRate(sampleRate)
{
    // The destructor subtracts the size it finds then, so the audio must keep its dimensions for
    // the total to balance.
    s_bytesAlive += getSizeInBytes();
}

NoiseLoop::~NoiseLoop()
{
    s_bytesAlive -= getSizeInBytes();
}

std::size_t NoiseLoop::getSizeInBytes() const noexcept
{
    return static_cast<std::size_t>(m_audio.getNumChannels()) * static_cast<std::size_t>(m_audio.getNumSamples()) *
           sizeof(float);
}

NoiseLoopLibrary& NoiseLoopLibrary::getInstance()
{
    static NoiseLoopLibrary library;
    return library;
}

NoiseLoopLibrary::~NoiseLoopLibrary()
{
    const std::scoped_lock lock(m_workerMutex);
    if (m_worker.joinable())
    {
        // Set before the wake-up, so that the worker sees it when its wait ends.
        m_stopWorker = true;
        wake();
        m_worker.join();
    }
}

// The map's lock covers the lookup only. The slow work happens under the slot's own mutex, so it
// does not hold up callers for other slots.
std::shared_ptr<NoiseLoopLibrary::Slot> NoiseLoopLibrary::slotFor(int index, double sampleRate)
{
    const std::scoped_lock lock(m_slotsMutex);
    auto& slot = m_slots[{index, rateKey(sampleRate)}];
    if (slot == nullptr)
        slot = std::make_shared<Slot>();
    return slot;
}

// Does not return null: a bad index, a bad rate or a failed decode or conversion gives a loop
// without frames, which callers have to check for. The negated comparison also catches NaN.
std::shared_ptr<const NoiseLoop> NoiseLoopLibrary::acquire(int index, double sampleRate)
{
    if (index < 0 || index >= NoiseLoopClient::k_numLoops || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return std::make_shared<const NoiseLoop>(juce::AudioBuffer<float>{}, sampleRate);

    const auto slot = slotFor(index, sampleRate);
    // Held while making, so a second caller for the same copy waits for it instead of making
    // another; callers for other copies go ahead.
    const std::scoped_lock lock(slot->mutex);
    // The slot does not own its loop, so a copy dies with its last user and is made again on the
    // next request.
    if (auto loop = slot->loop.lock())
        return loop;
    auto loop = make(index, sampleRate);
    slot->loop = loop;
    return loop;
}

// Runs with the slot's mutex held by acquire.
std::shared_ptr<const NoiseLoop> NoiseLoopLibrary::make(int index, double sampleRate)
{
    double sourceRate = 0.0;
    // The recording's own rate is known once it has been decoded; all of them are 44.1 kHz.
    constexpr double recordingRate = 44100.0;
    if (rateKey(sampleRate) == rateKey(recordingRate))
    {
        ++m_numDecodes;
        auto audio = decode(index, sourceRate);
        // A recording at another rate would play at the wrong pitch under this key, so it is
        // replaced by an empty loop.
        if (audio.getNumSamples() > 0 && rateKey(sourceRate) != rateKey(recordingRate))
            return std::make_shared<const NoiseLoop>(juce::AudioBuffer<float>{}, sampleRate);
        return std::make_shared<const NoiseLoop>(std::move(audio), sampleRate);
    }

    // Takes a second slot's mutex while the first is held. This cannot deadlock, because the
    // branch for the recording's rate takes no further slot.
    const auto source = acquire(index, recordingRate);
    if (source->getNumFrames() == 0)
        return std::make_shared<const NoiseLoop>(juce::AudioBuffer<float>{}, sampleRate);
    ++m_numConversions;
    return std::make_shared<const NoiseLoop>(convert(*source, sampleRate), sampleRate);
}

int NoiseLoopLibrary::getNumCopies() const
{
    const std::scoped_lock lock(m_slotsMutex);
    int count = 0;
    // A slot stays in the map after its loop has gone, so the living loops are counted, not the
    // entries.
    for (const auto& [key, slot] : m_slots)
        count += slot->loop.expired() ? 0 : 1;
    return count;
}

int NoiseLoopLibrary::getNumCopies(int index, double sampleRate) const
{
    const std::scoped_lock lock(m_slotsMutex);
    const auto found = m_slots.find({index, rateKey(sampleRate)});
    return found != m_slots.end() && !found->second->loop.expired() ? 1 : 0;
}

// Holding the worker mutex throughout keeps a starting worker from overlapping with the one that
// detach is stopping.
void NoiseLoopLibrary::attach(NoiseLoopClient& client)
{
    const std::scoped_lock workerLock(m_workerMutex);
    {
        const std::scoped_lock lock(m_clientsMutex);
        // An address can be reused by a later client, so serveOneRequest recognises a client by
        // this number.
        client.m_id = m_nextClientId++;
        m_clients.push_back(&client);
    }
    if (!m_worker.joinable())
    {
        // Still true from the last stop, which would end the new thread at its first wake-up.
        m_stopWorker = false;
        m_worker = std::thread([this] { runWorker(); });
    }
}

void NoiseLoopLibrary::detach(NoiseLoopClient& client)
{
    const std::scoped_lock workerLock(m_workerMutex);
    // Declared outside the inner block, so that the loops are freed after the clients' lock is
    // released.
    std::array<std::shared_ptr<const NoiseLoop>, NoiseLoopClient::k_numLoops> released;
    bool last = false;
    {
        const std::scoped_lock lock(m_clientsMutex);
        // The worker uses client pointers only under this lock, so from here on it cannot reach
        // the client.
        std::erase(m_clients, &client);
        released = std::move(client.m_held);
        last = m_clients.empty();
    }
    // A worker with nothing to serve is not kept waiting in the background.
    if (last && m_worker.joinable())
    {
        m_stopWorker = true;
        wake();
        // Joined without the clients' lock, which the worker may need in order to finish its
        // current request.
        m_worker.join();
        // Wake-ups nobody consumed.
        while (m_wake.try_acquire())
        {
        }
    }
}

void NoiseLoopLibrary::runWorker()
{
    juce::Thread::setCurrentThreadName("Noise Loop Converter");
    for (;;)
    {
        m_wake.acquire();
        if (m_stopWorker)
            return;
        // Releases go first, so that memory is given back before new copies are made.
        serveReleases();
        // One wake-up serves requests until none is left, so a later one may find nothing to do.
        // The stop flag is checked between requests, and a join waits for at most the one in
        // progress.
        while (!m_stopWorker && serveOneRequest())
        {
        }
    }
}

void NoiseLoopLibrary::serveReleases()
{
    std::vector<std::shared_ptr<const NoiseLoop>> released;
    {
        const std::scoped_lock lock(m_clientsMutex);
        for (auto* client : m_clients)
            for (int i = 0; i < NoiseLoopClient::k_numLoops; ++i)
            {
                const auto slot = static_cast<std::size_t>(i);
                int releasing = NoiseLoopClient::Releasing;
                // Only a loop that is no longer published gives up its owning reference. The
                // exchange fails if prepare has taken the release back in the meantime.
                if (client->m_requests[slot].compare_exchange_strong(releasing, NoiseLoopClient::Idle) &&
                    client->m_ready[slot].load() == nullptr && client->m_held[slot] != nullptr)
                    released.push_back(std::move(client->m_held[slot]));
            }
    }
    // Copies nobody else holds go here, with the lock released, and their pages to the system.
    if (!released.empty())
    {
        released.clear();
        Velmo::Core::returnFreedMemory();
    }
}

// Claims a request under the lock, makes the loop without it, then takes the lock again to
// deliver. Returns false when nobody has asked.
bool NoiseLoopLibrary::serveOneRequest()
{
    std::uint64_t clientId = 0;
    std::uint64_t generation = 0;
    double sampleRate = 0.0;
    int index = -1;
    {
        const std::scoped_lock lock(m_clientsMutex);
        for (auto* client : m_clients)
        {
            for (int i = 0; i < NoiseLoopClient::k_numLoops && index < 0; ++i)
            {
                int asked = NoiseLoopClient::Asked;
                // Moving to Making claims the request and keeps get from asking for the same loop
                // again.
                if (client->m_requests[static_cast<std::size_t>(i)].compare_exchange_strong(asked,
                                                                                            NoiseLoopClient::Making))
                    index = i;
            }
            if (index >= 0)
            {
                clientId = client->m_id;
                // Remembered to tell at delivery whether the client has changed its rate in the
                // meantime.
                generation = client->m_generation;
                sampleRate = client->m_sampleRate.load();
                break;
            }
        }
    }
    if (index < 0)
        return false;

    // No client lock is held here, so attaching, detaching and preparing need not wait for a
    // conversion.
    auto loop = acquire(index, sampleRate);

    const std::scoped_lock lock(m_clientsMutex);
    // The client may have gone or changed its rate since, so it is looked up again. On a mismatch
    // nothing is stored, and prepare has already reset the request of a client that changed its
    // rate.
    for (auto* client : m_clients)
        if (client->m_id == clientId && client->m_generation == generation)
        {
            const auto i = static_cast<std::size_t>(index);
            // Ownership comes before publication, and Idle comes last: an earlier Idle would let
            // get ask again for a loop that is about to arrive.
            client->m_held[i] = loop;
            client->m_ready[i].store(loop.get(), std::memory_order_release);
            client->m_requests[i].store(NoiseLoopClient::Idle);
            break;
        }
    // A copy its player no longer wants at this rate goes with the lock released here, on
    // this thread.
    loop.reset();
    return true;
}

NoiseLoopClient::NoiseLoopClient(NoiseLoopLibrary& library) : m_library(library)
{
    m_library.attach(*this);
}

// Once detach returns, the worker no longer holds a pointer to this client.
NoiseLoopClient::~NoiseLoopClient()
{
    m_library.detach(*this);
}

// Makes the loop on the calling thread, so it may block for a whole decode and conversion. A
// change of rate drops the held loops, so nobody may still be reading a pointer from peek or get.
// An index out of range only applies the rate.
void NoiseLoopClient::prepare(double sampleRate, int index)
{
    std::array<std::shared_ptr<const NoiseLoop>, k_numLoops> released;
    {
        const std::scoped_lock lock(m_library.m_clientsMutex);
        if (sampleRate != m_sampleRate.load())
        {
            released = std::move(m_held);
            m_held = {};
            for (auto& ready : m_ready)
                ready.store(nullptr);
            for (auto& request : m_requests)
                request.store(Idle);
            m_sampleRate = sampleRate;
            // Makes the worker discard a loop it is still making for the old rate.
            ++m_generation;
        }
    }
    // Frees the old copies outside the lock and before the new one is made, so both need not be in
    // memory together.
    released = {};
    if (index < 0 || index >= k_numLoops)
        return;

    auto loop = m_library.acquire(index, sampleRate);
    const std::scoped_lock lock(m_library.m_clientsMutex);
    const auto i = static_cast<std::size_t>(index);
    // A loop whose release is on its way to the worker is taken back.
    int releasing = Releasing;
    m_requests[i].compare_exchange_strong(releasing, Idle);
    // A release taken back leaves the loop held but unpublished, so either pointer being null
    // calls for publishing again.
    if (m_held[i] == nullptr || m_ready[i].load() == nullptr)
    {
        m_held[i] = std::move(loop);
        m_ready[i].store(m_held[i].get(), std::memory_order_release);
    }
}

// Unlike get, does not ask for a missing loop.
const NoiseLoop* NoiseLoopClient::peek(int index) const noexcept
{
    if (index < 0 || index >= k_numLoops)
        return nullptr;
    return m_ready[static_cast<std::size_t>(index)].load(std::memory_order_acquire);
}

// The caller must have finished with the loop's pointer. False means the loop is still asked for
// or being made and the call has to be repeated; true means the release is on its way or the index
// is out of range. The worker does the freeing, not this thread.
bool NoiseLoopClient::release(int index) noexcept
{
    if (index < 0 || index >= k_numLoops)
        return true;
    const auto i = static_cast<std::size_t>(index);
    const int request = m_requests[i].load();
    if (request != Idle)
        return request == Releasing;
    // Only this thread leaves Idle, so the request is still Idle here.
    m_ready[i].store(nullptr, std::memory_order_release);
    // Set after the pointer is cleared, because serveReleases frees only unpublished loops.
    m_requests[i].store(Releasing);
    m_library.wake();
    return true;
}

// Returns null until the worker has delivered, so the caller tries again later.
const NoiseLoop* NoiseLoopClient::get(int index) noexcept
{
    if (index < 0 || index >= k_numLoops)
        return nullptr;
    const auto i = static_cast<std::size_t>(index);
    if (const auto* loop = m_ready[i].load(std::memory_order_acquire))
        return loop;
    int idle = Idle;
    // The exchange succeeds only from Idle, so repeated calls wake the worker once per request.
    // While a release is pending nothing is asked; a call after it has been served does so.
    if (m_sampleRate.load() > 0.0 && m_requests[i].compare_exchange_strong(idle, Asked))
        m_library.wake();
    return nullptr;
}
