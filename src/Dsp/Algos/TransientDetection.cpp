// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/TransientDetection.h"

#include "Dsp/Algos/Biquad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tolvane::Algos
{
namespace
{
// Turns a mono signal into onset positions in stages that hand m_detection on. computeFlux fills
// it with the mean rise of the spectrum, one value per sample. detect then smooths it in both
// directions and divides it by its largest value, and pickPeaks walks the result with a sliding
// maximum. A cancelled or unmeasurable signal gives an empty list. The working buffers belong to
// the detector, so two detect calls must not run on one detector at once.
constexpr double k_lowestHz = 40.0;
constexpr double k_highestHz = 10000.0;
constexpr double k_smoothingHz = 50.0;
constexpr double k_smoothingQ = 0.5;
constexpr double k_neighbourhoodMs = 50.0;
// A first frame's flux stands against this floor rather than against nothing.
const float k_magnitudeFloor = static_cast<float>(std::pow(10.0, -4.5));

// The positions of the picks; queue holds window candidates, as many as there are frames.
std::vector<float> pickPeaks(std::span<const float> d, int width, float threshold, std::vector<int>& queue)
{
    std::vector<float> picks;
    const auto n = static_cast<std::int64_t>(d.size());
    if (n == 0)
        return picks;
    // A negative width counts as 0, which makes every frame at or above the threshold a pick.
    const std::int64_t w = std::max(width, 0);
    // At least 1, so that a single frame divides by 1 and lands at position 0.
    const auto last = static_cast<double>(std::max<std::int64_t>(n - 1, 1));
    queue.resize(static_cast<std::size_t>(n));
    // Indexes of the window whose values fall from the front: the front is the window's maximum.
    std::size_t head = 0;
    std::size_t tail = 0;
    std::int64_t next = 0;
    for (std::int64_t i = 0; i < n; ++i)
    {
        const float value = d[static_cast<std::size_t>(i)];
        // Written as a negation so that a NaN is passed over too.
        if (!(value >= threshold))
            continue;
        // Near the start the window keeps its full length instead of being centred: with w = 3,
        // frame 1 looks at 0..6 and frame 10 at 7..13.
        const std::int64_t start = std::max<std::int64_t>(0, i - w);
        const std::int64_t end = std::min(start + 2 * w, n - 1);
        // The window's end never moves back, so each frame enters the queue at most once. That
        // keeps the walk linear and tail within the n slots. Frames skipped by the threshold are
        // caught up on here.
        for (; next <= end; ++next)
        {
            const float incoming = d[static_cast<std::size_t>(next)];
            // A candidate no larger than the incoming value can never be the maximum again, as it
            // also leaves the window sooner.
            while (tail > head && d[static_cast<std::size_t>(queue[tail - 1])] <= incoming)
                --tail;
            queue[tail++] = static_cast<int>(next);
        }
        // This stops before the queue runs empty: the newest frame entered is always still queued,
        // and it is never before start.
        while (queue[head] < start)
            ++head;
        // Only a greater value rejects the frame. Equal ones do not, so the first frame of a
        // plateau is the one picked.
        if (d[static_cast<std::size_t>(queue[head])] > value)
            continue;
        picks.push_back(static_cast<float>(std::clamp(static_cast<double>(i) / last, 0.0, 1.0)));
        // The loop's own increment comes on top: with w = 2, a pick at 10 makes 13 the next
        // candidate.
        i += w;
    }
    return picks;
}

// One sweep of the smoothing filter over the function, forwards or backwards; the largest output
// past the unnormalised frames.
float smooth(std::vector<float>& d, std::size_t n, const BiquadCoefficients& c, bool backwards)
{
    // Each sweep starts from a fresh history, so nothing carries over from the other direction or
    // an earlier signal.
    BiquadHistory history;
    float largest = 0.0f;
    for (std::size_t k = 0; k < n; ++k)
    {
        const std::size_t j = backwards ? n - 1 - k : k;
        const auto y = static_cast<float>(history.process(c, static_cast<double>(d[j])));
        d[j] = y;
        // The test is on the position and not on the step, so both directions leave out the same
        // opening frames.
        if (j >= static_cast<std::size_t>(OnsetDetector::k_unnormalisedFrames) && y > largest)
            largest = y;
    }
    return largest;
}
} // namespace

OnsetDetector::OnsetDetector()
    : m_fft(k_fftOrder),
      m_window(static_cast<std::size_t>(k_fftSize), juce::dsp::WindowingFunction<float>::hamming, true),
      m_frame(2 * static_cast<std::size_t>(k_fftSize))
{
}

bool OnsetDetector::computeFlux(std::span<const float> mono, double sampleRate, const std::atomic<bool>* cancelled)
{
    const auto n = mono.size();
    // At 44.1 kHz a bin is about 43.07 Hz wide, which gives lowBin 1 and highBin 232. highBin
    // itself is excluded, so 231 bins are compared.
    const double binWidth = sampleRate * 0.5 / (k_fftSize / 2);
    // At least 1, which keeps the constant offset in bin 0 out of the flux.
    const int lowBin = std::max(1, static_cast<int>(k_lowestHz / binWidth));
    // The transform has no bin above half its size.
    const int highBin = std::min(static_cast<int>(std::floor(k_highestHz / binWidth)), k_fftSize / 2 + 1);
    // Whole samples only: 441 at 44.1 kHz, and 220 at 22.05 kHz.
    const auto hop = static_cast<std::size_t>(static_cast<int>(sampleRate) / 100);
    if (hop == 0 || highBin <= lowBin)
        return false;

    const auto numBins = static_cast<std::size_t>(highBin - lowBin);
    m_previous.assign(numBins, k_magnitudeFloor);
    for (std::size_t m = 0; m < n; m += hop)
    {
        if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
            return false;
        const auto count = std::min(static_cast<std::size_t>(k_fftSize), n - m);
        std::copy_n(mono.begin() + static_cast<std::ptrdiff_t>(m), count, m_frame.begin());
        // Pads the short frames at the signal's end, and clears the second half of the buffer,
        // which the transform uses as working room.
        std::fill(m_frame.begin() + static_cast<std::ptrdiff_t>(count), m_frame.end(), 0.0f);
        m_window.multiplyWithWindowingTable(m_frame.data(), static_cast<std::size_t>(k_fftSize));
        m_fft.performFrequencyOnlyForwardTransform(m_frame.data(), true);

        double flux = 0.0;
        for (std::size_t k = 0; k < numBins; ++k)
        {
            const float magnitude = m_frame[k + static_cast<std::size_t>(lowBin)];
            // Only rises count, so a bin that fades cannot cancel an attack in another one.
            flux += static_cast<double>(std::max(0.0f, magnitude - m_previous[k]));
            m_previous[k] = magnitude;
        }
        const auto onset = static_cast<float>(flux / static_cast<double>(numBins));
        // The value is held over the whole hop, cut at the signal's end. This gives the function
        // the signal's own rate, which the smoothing filter and the width in detect are computed
        // for.
        std::fill(m_detection.begin() + static_cast<std::ptrdiff_t>(m),
                  m_detection.begin() + static_cast<std::ptrdiff_t>(std::min(m + hop, n)), onset);
    }
    return true;
}

std::vector<float> OnsetDetector::detect(std::span<const float> mono, double sampleRate,
                                         const std::atomic<bool>* cancelled)
{
    // (int) of the rate must hold; below 100 Hz the hop would be none.
    if (mono.empty() || !(sampleRate >= 100.0 && sampleRate < 1.0e9))
        return {};
    const auto n = mono.size();
    // Only ever grows, so the vector may be longer than this signal. Everything below has to go by
    // n and not by its size.
    if (m_detection.size() < n)
        m_detection.resize(n);
    // Emptied before the buffer is overwritten, so a call that stops below leaves no half-made
    // function to read.
    m_detectionLength = 0;
    if (!computeFlux(mono, sampleRate, cancelled))
        return {};

    const auto c = designBiquad(BiquadType::LowPass, k_smoothingHz, k_smoothingQ, 0.0, sampleRate);
    smooth(m_detection, n, c, false);
    // A sweep does not read the flag itself, so it is read once more between the two.
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
        return {};
    const float largest = smooth(m_detection, n, c, true);
    // Silence, or nothing past the filter's start-up: there is nothing to measure against.
    if (!(largest > 0.0f) || !std::isfinite(largest))
        return {};
    // The opening frames are scaled as well and may end above 1, since they had no part in the
    // largest value.
    for (std::size_t j = 0; j < n; ++j)
        m_detection[j] /= largest;
    // Must be set before the picking, which reads the function through getDetectionFunction.
    m_detectionLength = n;

    // 2400 samples at 48 kHz.
    const int width = static_cast<int>(sampleRate * 0.001 * k_neighbourhoodMs);
    auto picks = pickPeaks(getDetectionFunction(), width, k_threshold, m_queue);
    if (picks.size() == 1)
        picks.front() = 0.0f;
    return picks;
}

std::vector<float> pickTransientPeaks(std::span<const float> detection, int width, float threshold)
{
    std::vector<int> queue;
    return pickPeaks(detection, width, threshold, queue);
}
} // namespace Tolvane::Algos
