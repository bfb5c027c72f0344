// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sample/Sample.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Velmo::UI::Components
{
class SampleAnalyser;

// The extent of one channel over each pixel column of a waveform: (min, max) of the frames the
// column takes, scaled by 0.75, one pair per column plus one that stays zero.
struct WaveformColumns
{
    int width = 0;
    int numChannels = 0;
    std::array<std::vector<std::pair<float, float>>, 2> channels;

    // Column c of W takes the frames floor(c n / W) up to floor((c + 1) n / W), at least one, so
    // that any length spans all W columns. Nothing for a width of zero or no frames.
    static WaveformColumns build(const juce::AudioBuffer<float>& audio, int width);
};

// What the sample display shows of one sample: its audio normalised to a peak of 1, its rate and
// tempo, its transients, and its waveform at the width asked for.
struct SampleAnalysis
{
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double sampleRate = 44100.0;
    std::optional<double> bpm;
    std::vector<float> transients;
    WaveformColumns waveform;

    int getNumFrames() const { return audio != nullptr ? audio->getNumSamples() : 0; }
};

// Reads, analyses and draws samples for the sample displays on one thread of its own, the newest
// request first: a display built for a key a moment ago no longer matters once the next key is
// chosen. A request cancelled before or while it runs is dropped, and its result is never read.
//
// Threads: requests, cancellation and results on the message thread; the work on the worker's
// thread, which touches no component. One worker serves every display of the process while any
// holds it (a juce::SharedResourcePointer).
class SampleAnalysisWorker : private juce::Thread
{
public:
    class Request
    {
    public:
        // Message thread: the result is dropped, the work stopped where it can stop.
        void cancel() { m_cancelled.store(true); }
        bool isCancelled() const { return m_cancelled.load(); }
        // The waveform is built for the width set last before the worker reaches it.
        void setWidth(int width) { m_width.store(width); }

        bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
        // Only once finished.
        const SampleAnalysis& getResult() const { return m_result; }

    private:
        friend class SampleAnalysisWorker;

        std::shared_ptr<Core::Sample::Sample> m_sample;
        SampleAnalysis m_result;
        std::atomic<int> m_width{0};
        std::atomic<bool> m_cancelled{false};
        std::atomic<bool> m_finished{false};
    };
    using RequestPtr = std::shared_ptr<Request>;

    SampleAnalysisWorker();
    ~SampleAnalysisWorker() override;

    // The sample read (the audio as stored, at its own rate), normalised and analysed.
    RequestPtr analyse(std::shared_ptr<Core::Sample::Sample> sample, int width);
    // A waveform of audio already analysed, at another width; rate, tempo and transients carry over.
    RequestPtr redraw(const SampleAnalysis& analysed, int width);

    // Until nothing waits or runs, at most timeoutMs; for tests and measurements.
    bool waitUntilIdle(int timeoutMs);

    // What a request for the sample does, on the calling thread: measurements compare it with
    // the worker.
    static SampleAnalysis analyseNow(std::shared_ptr<Core::Sample::Sample> sample, int width);

private:
    RequestPtr submit(RequestPtr request);
    void run() override;
    RequestPtr takeNewest();
    static void carryOut(Request& request, SampleAnalyser& analyser);

    juce::CriticalSection m_lock;
    std::vector<RequestPtr> m_waiting;
    bool m_busy = false;
    juce::WaitableEvent m_wake;
    juce::WaitableEvent m_idle;
    std::unique_ptr<SampleAnalyser> m_analyser;
};
} // namespace Velmo::UI::Components
