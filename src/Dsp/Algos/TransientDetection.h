// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <span>
#include <vector>

namespace Tolvane::Algos
{
// Finds the attacks of a mono signal: the positive spectral flux between 40 Hz and 10 kHz of
// 1024-point frames every 10 ms, smoothed forwards and backwards by a 50 Hz low-pass (so that the
// peaks stay where the onsets are), normalised to its largest value after the first 101 frames and
// picked where it reaches 0.1 with nothing higher within 50 ms. Positions are fractions 0..1 of the
// signal, in increasing order; a lone attack is reported at 0, the start of the sample.
//
// Nothing is reported for silence, for signals of 101 frames or fewer (nothing to normalise by),
// for rates below 100 Hz (no 10 ms hop) and for rates whose frames have no bin between the two
// limits. The buffers grow to the longest signal seen and are kept, so one detector serves many.
class OnsetDetector
{
public:
    static constexpr int k_fftOrder = 10;
    static constexpr int k_fftSize = 1 << k_fftOrder;
    static constexpr float k_threshold = 0.1f;
    // Frames whose smoothed flux only takes part in picking: the filter's start-up lies there.
    static constexpr int k_unnormalisedFrames = 101;

    OnsetDetector();

    // cancelled, when given, is read once per hop: set, the call stops and reports nothing.
    std::vector<float> detect(std::span<const float> mono, double sampleRate,
                              const std::atomic<bool>* cancelled = nullptr);

    // The normalised detection function of the last call that reported (one value per frame).
    std::span<const float> getDetectionFunction() const { return {m_detection.data(), m_detectionLength}; }

private:
    bool computeFlux(std::span<const float> mono, double sampleRate, const std::atomic<bool>* cancelled);

    juce::dsp::FFT m_fft;
    juce::dsp::WindowingFunction<float> m_window;
    std::vector<float> m_frame;
    std::vector<float> m_previous;
    std::vector<float> m_detection;
    std::vector<int> m_queue;
    std::size_t m_detectionLength = 0;
};

// The peak picking on its own: frame i counts when its value reaches the threshold and no value
// of the frames max(0, i - width) to min(that + 2 width, n - 1) is greater; the width frames after
// a pick are passed over. Positions are i / (n - 1), so a peak at the last frame gives 1. Linear in
// the length: the window's maximum is kept as it slides.
std::vector<float> pickTransientPeaks(std::span<const float> detection, int width,
                                      float threshold = OnsetDetector::k_threshold);
} // namespace Tolvane::Algos
