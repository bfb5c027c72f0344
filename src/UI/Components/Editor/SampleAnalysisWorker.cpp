// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/SampleAnalysisWorker.h"

#include "Core/Sample/RenderContext.h"
#include "Dsp/Algos/TransientDetection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Velmo::UI::Components
{
// The detector and the mono copy, kept from one sample to the next.
class SampleAnalyser
{
public:
    std::vector<float> transientsOf(const juce::AudioBuffer<float>& audio, double sampleRate,
                                    const std::atomic<bool>& cancelled)
    {
        const auto n = static_cast<std::size_t>(audio.getNumSamples());
        m_mono.resize(n);
        const float* left = audio.getReadPointer(0);
        // A mono sample stands in for both sides, so (x + x) * 0.5 gives x back without a case of
        // its own. Channels past the second are ignored.
        const float* right = audio.getNumChannels() > 1 ? audio.getReadPointer(1) : left;
        for (std::size_t i = 0; i < n; ++i)
            m_mono[i] = (left[i] + right[i]) * 0.5f;
        return m_detector.detect(m_mono, sampleRate, &cancelled);
    }

private:
    Tolvane::Algos::OnsetDetector m_detector;
    std::vector<float> m_mono;
};

WaveformColumns WaveformColumns::build(const juce::AudioBuffer<float>& audio, int width)
{
    WaveformColumns columns;
    const auto n = static_cast<std::int64_t>(audio.getNumSamples());
    if (width <= 0 || n <= 0)
        return columns;
    columns.width = width;
    columns.numChannels = std::min(audio.getNumChannels(), 2);
    const auto w = static_cast<std::int64_t>(width);
    for (int channel = 0; channel < columns.numChannels; ++channel)
    {
        auto& pairs = columns.channels[static_cast<std::size_t>(channel)];
        pairs.assign(static_cast<std::size_t>(width) + 1, {0.0f, 0.0f});
        const float* data = audio.getReadPointer(channel);
        for (std::int64_t c = 0; c < w; ++c)
        {
            // 10 frames over 4 columns split as 0-1, 2-4, 5-6 and 7-9. The product is 64-bit
            // because column times frames can pass the int range: 1000 columns of 5 million frames
            // reach 5e9.
            const auto first = c * n / w;
            const auto end = std::max((c + 1) * n / w, first + 1);
            // Both extents start at zero, so a column always touches the centre line: frames
            // between 0.2 and 0.4 give (0, 0.3), not (0.15, 0.3).
            float low = 0.0f;
            float high = 0.0f;
            for (auto i = first; i < end; ++i)
            {
                const float value = data[i] * 0.75f;
                low = std::min(low, value);
                high = std::max(high, value);
            }
            pairs[static_cast<std::size_t>(c)] = {low, high};
        }
    }
    return columns;
}

SampleAnalysisWorker::SampleAnalysisWorker()
    : juce::Thread("Sample Display Worker"), m_analyser(std::make_unique<SampleAnalyser>())
{
    startThread(juce::Thread::Priority::low);
}

SampleAnalysisWorker::~SampleAnalysisWorker()
{
    {
        // Cancelled as well as removed, because displays may still hold these requests.
        const juce::ScopedLock lock(m_lock);
        for (auto& waiting : m_waiting)
            waiting->cancel();
        m_waiting.clear();
    }
    // The exit flag goes up before the wake: run() sleeps without a timeout, and once woken it
    // must find the flag set or it would go back to sleep.
    signalThreadShouldExit();
    m_wake.signal();
    // A read already under way is the longest wait: the decoder is not interrupted.
    stopThread(10000);
}

SampleAnalysisWorker::RequestPtr SampleAnalysisWorker::analyse(std::shared_ptr<Core::Sample::Sample> sample, int width)
{
    auto request = std::make_shared<Request>();
    request->m_sample = std::move(sample);
    request->setWidth(width);
    return submit(std::move(request));
}

SampleAnalysisWorker::RequestPtr SampleAnalysisWorker::redraw(const SampleAnalysis& analysed, int width)
{
    auto request = std::make_shared<Request>();
    // No m_sample is set, which is how carryOut() knows to skip reading and detection. The audio
    // is shared with the earlier analysis, not copied.
    request->m_result = analysed;
    request->m_result.waveform = {};
    request->setWidth(width);
    return submit(std::move(request));
}

SampleAnalysisWorker::RequestPtr SampleAnalysisWorker::submit(RequestPtr request)
{
    {
        const juce::ScopedLock lock(m_lock);
        // Cancelled requests are cleared out here, so quick key changes do not pile up samples
        // behind a long read.
        std::erase_if(m_waiting, [](const RequestPtr& waiting) { return waiting->isCancelled(); });
        m_waiting.push_back(request);
    }
    m_wake.signal();
    return request;
}

SampleAnalysisWorker::RequestPtr SampleAnalysisWorker::takeNewest()
{
    const juce::ScopedLock lock(m_lock);
    while (!m_waiting.empty())
    {
        auto newest = std::move(m_waiting.back());
        m_waiting.pop_back();
        if (!newest->isCancelled())
        {
            // Set under the same lock as the removal from the list, so waitUntilIdle() cannot
            // catch a moment when the request is neither waiting nor running.
            m_busy = true;
            return newest;
        }
    }
    m_busy = false;
    return nullptr;
}

void SampleAnalysisWorker::run()
{
    while (!threadShouldExit())
    {
        if (auto request = takeNewest())
        {
            carryOut(*request, *m_analyser);
            {
                const juce::ScopedLock lock(m_lock);
                m_busy = false;
            }
            m_idle.signal();
            continue;
        }
        m_idle.signal();
        // A signal sent between the empty takeNewest() and this wait is kept by the event, so the
        // wait returns at once and no request is missed.
        m_wake.wait(-1);
    }
}

SampleAnalysis SampleAnalysisWorker::analyseNow(std::shared_ptr<Core::Sample::Sample> sample, int width)
{
    Request request;
    request.m_sample = std::move(sample);
    request.setWidth(width);
    // An analyser of its own: m_analyser belongs to the worker's thread, and its mono buffer
    // cannot be shared.
    SampleAnalyser analyser;
    carryOut(request, analyser);
    return request.getResult();
}

void SampleAnalysisWorker::carryOut(Request& request, SampleAnalyser& analyser)
{
    auto& result = request.m_result;
    if (request.m_sample != nullptr)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>>();
        Core::Sample::AudioDataInfo info;
        // The audio as the file holds it: the display shows the sample, not the engine's copy.
        const Core::Sample::RenderContext context(2, 44100.0);
        // A failed or empty read leaves result.audio null, which the display takes as no frames.
        // The request is still marked finished below.
        if (request.m_sample->readAudio(*audio, info, context, false, false) && audio->getNumSamples() > 0)
        {
            float peak = 0.0f;
            for (int channel = 0; channel < audio->getNumChannels(); ++channel)
                peak = std::max(peak, audio->getMagnitude(channel, 0, audio->getNumSamples()));
            // One gain for all channels keeps their balance: a peak of 0.5 doubles everything.
            // Silence and a peak that is not finite are left as they are, since dividing by them
            // would spoil the audio.
            if (peak > std::numeric_limits<float>::epsilon() && std::isfinite(peak))
                audio->applyGain(1.0f / peak);
            result.sampleRate = info.sampleRate > 0.0 ? info.sampleRate : 44100.0;
            result.bpm = info.bpm;
            if (!request.isCancelled())
                result.transients = analyser.transientsOf(*audio, result.sampleRate, request.m_cancelled);
            result.audio = std::move(audio);
        }
        // The request may live on in a display, so it lets go of the sample as soon as the audio
        // is out.
        request.m_sample.reset();
    }
    // The width is loaded only now, after the long read, so a resize during it still counts.
    if (!request.isCancelled() && result.audio != nullptr)
        result.waveform = WaveformColumns::build(*result.audio, request.m_width.load());
    // Last of all, cancelled or not: the release store pairs with the acquire load in
    // isFinished(), which makes everything written to m_result visible to the thread that sees
    // true.
    request.m_finished.store(true, std::memory_order_release);
}

bool SampleAnalysisWorker::waitUntilIdle(int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::max(timeoutMs, 0));
    for (;;)
    {
        {
            const juce::ScopedLock lock(m_lock);
            // Cancelled requests do not count as waiting, since takeNewest() will throw them away.
            const bool waiting =
                std::any_of(m_waiting.begin(), m_waiting.end(), [](const RequestPtr& r) { return !r->isCancelled(); });
            if (!waiting && !m_busy)
                return true;
        }
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return false;
        // A wake-up proves nothing by itself, as the signal may be left from earlier work. The
        // loop checks the state again under the lock.
        m_idle.wait(static_cast<int>(deadline - now));
    }
}
} // namespace Velmo::UI::Components
