// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

// One embedded noise recording at one sample rate, 3 dB up on the recording, joining its end
// to its start as seamlessly as the recording does. Never changes once made, so every player
// in the process can read the same copy.
class NoiseLoop
{
public:
    NoiseLoop(juce::AudioBuffer<float> audio, double sampleRate);
    ~NoiseLoop();

    NoiseLoop(const NoiseLoop&) = delete;
    NoiseLoop& operator=(const NoiseLoop&) = delete;

    const juce::AudioBuffer<float>& getAudio() const noexcept { return m_audio; }
    int getNumFrames() const noexcept { return m_audio.getNumSamples(); }
    int getNumChannels() const noexcept { return m_audio.getNumChannels(); }
    double getSampleRate() const noexcept { return m_sampleRate; }
    std::size_t getSizeInBytes() const noexcept;

    // Bytes of every copy alive in the process.
    static std::size_t getBytesAlive() noexcept { return s_bytesAlive.load(); }

    static constexpr double k_gainDb = 3.0;

private:
    juce::AudioBuffer<float> m_audio;
    double m_sampleRate;

    static inline std::atomic<std::size_t> s_bytesAlive{0};
};

class NoiseLoopClient;

// The process's one place for noise loops: a copy per recording and rate, made only when
// asked for and kept only while someone holds it, so every player at one rate shares it. Its
// worker thread makes the copies that players ask for from the audio thread.
class NoiseLoopLibrary
{
public:
    static NoiseLoopLibrary& getInstance();

    NoiseLoopLibrary() = default;
    ~NoiseLoopLibrary();

    NoiseLoopLibrary(const NoiseLoopLibrary&) = delete;
    NoiseLoopLibrary& operator=(const NoiseLoopLibrary&) = delete;

    // The recording at the rate, decoded or converted when no copy is alive; waits while
    // another thread makes the same copy. Never to be called on the audio thread. Bad data
    // or a rate of 0 or less gives an empty loop.
    std::shared_ptr<const NoiseLoop> acquire(int index, double sampleRate);

    // How many decodes and rate conversions the process has run.
    int getNumDecodes() const noexcept { return m_numDecodes.load(); }
    int getNumConversions() const noexcept { return m_numConversions.load(); }
    // Copies alive: all of them, or those of one recording and rate.
    int getNumCopies() const;
    int getNumCopies(int index, double sampleRate) const;

private:
    friend class NoiseLoopClient;

    struct Slot
    {
        std::mutex mutex;
        std::weak_ptr<const NoiseLoop> loop;
    };
    using Key = std::pair<int, std::int64_t>;

    std::shared_ptr<const NoiseLoop> make(int index, double sampleRate);
    std::shared_ptr<Slot> slotFor(int index, double sampleRate);

    void attach(NoiseLoopClient& client);
    void detach(NoiseLoopClient& client);
    void wake() noexcept { m_wake.release(); }
    void runWorker();
    bool serveOneRequest();
    void serveReleases();

    mutable std::mutex m_slotsMutex;
    std::map<Key, std::shared_ptr<Slot>> m_slots;
    std::atomic<int> m_numDecodes{0};
    std::atomic<int> m_numConversions{0};

    // Guards the clients and everything of theirs the worker touches; the audio thread never
    // takes it.
    std::mutex m_clientsMutex;
    std::vector<NoiseLoopClient*> m_clients;
    std::uint64_t m_nextClientId = 1;

    std::mutex m_workerMutex;
    std::thread m_worker;
    std::counting_semaphore<> m_wake{0};
    std::atomic<bool> m_stopWorker{false};
};

// One player's loops at its rate. The player's audio thread reads them without locks; asking
// for one that is not there yet only posts a request to the library's worker.
class NoiseLoopClient
{
public:
    static constexpr int k_numLoops = 15;

    explicit NoiseLoopClient(NoiseLoopLibrary& library = NoiseLoopLibrary::getInstance());
    ~NoiseLoopClient();

    NoiseLoopClient(const NoiseLoopClient&) = delete;
    NoiseLoopClient& operator=(const NoiseLoopClient&) = delete;

    // Off the audio thread, while it does not run: a new rate drops the loops of the old one;
    // the given loop is made ready before this returns.
    void prepare(double sampleRate, int index);

    // Audio thread: the loop when ready, else null, and the worker is asked for it.
    const NoiseLoop* get(int index) noexcept;
    // Null while not ready; posts nothing.
    const NoiseLoop* peek(int index) const noexcept;
    // Audio thread, once nothing reads that loop any more: it is no longer ready, and the worker
    // lets go of it (freeing it there when nobody else holds it); a later get asks for it again.
    // False while a request for it is on its way: nothing is let go then.
    bool release(int index) noexcept;

    double getSampleRate() const noexcept { return m_sampleRate.load(); }

private:
    friend class NoiseLoopLibrary;

    enum Request : int
    {
        Idle = 0,
        Asked,
        Making,
        Releasing
    };

    NoiseLoopLibrary& m_library;
    std::uint64_t m_id = 0;
    std::atomic<double> m_sampleRate{0.0};
    static_assert(std::atomic<double>::is_always_lock_free);
    std::uint64_t m_generation = 0;
    std::array<std::atomic<const NoiseLoop*>, k_numLoops> m_ready{};
    std::array<std::atomic<int>, k_numLoops> m_requests{};
    // What keeps the ready loops alive; changed only under the library's client lock.
    std::array<std::shared_ptr<const NoiseLoop>, k_numLoops> m_held;
};
