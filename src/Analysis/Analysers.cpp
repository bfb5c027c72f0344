// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/Analysers.h"

#include "Core/Assert.h"

#include <algorithm>
#include <cmath>

namespace ondrel
{
namespace
{
// ln 0.01: a step is 99 % covered after the given time.
constexpr float k_ln001 = -4.605f;
// Room of the analysers' input rings, in frames of the FFT's size.
constexpr std::size_t k_inputRingFrames = 1000;
// What they take at first, also in frames: fed a chunk at a time they hold little more than a
// frame and a hop, and grow only when fed more at once.
constexpr std::size_t k_inputRingStartFrames = 4;
} // namespace

// A one-pole follower with one coefficient for rising and one for falling input. Both are worked
// out here and again only when their time changes, so process() needs no exponential per sample.
Ballistics::Ballistics(float sampleRate, float attackMs, float releaseMs)
    : m_sampleRate(sampleRate), m_attackMs(attackMs), m_releaseMs(releaseMs)
{
    m_attackCoefficient = coefficientFor(attackMs);
    m_releaseCoefficient = coefficientFor(releaseMs);
}

// The share of the remaining distance covered per sample. 1 ms at 48000 Hz is 48 samples, which
// gives 1 - exp(-4.605 / 48) = 0.0915; after 48 such steps 1 % of the distance is left. A time of
// 0 would divide by zero and instead gives 1, an immediate jump.
float Ballistics::coefficientFor(float ms) const noexcept
{
    if (nearlyEqual(ms, 0.0f))
        return 1.0f;
    return 1.0f - std::exp(k_ln001 / (ms * 0.001f * m_sampleRate));
}

// Changes the speed but not the state, so the follower carries on from its current value without a
// jump.
void Ballistics::setAttack(float ms)
{
    if (ms != m_attackMs)
    {
        m_attackMs = ms;
        m_attackCoefficient = coefficientFor(ms);
    }
}

void Ballistics::setRelease(float ms)
{
    if (ms != m_releaseMs)
    {
        m_releaseMs = ms;
        m_releaseCoefficient = coefficientFor(ms);
    }
}

float Ballistics::process(float input) noexcept
{
    if (input == m_state)
        return input;
    const float coefficient = input > m_state ? m_attackCoefficient : m_releaseCoefficient;
    // With a NaN input both comparisons are false and the state stays as it was, so one bad sample
    // cannot stick in the follower. A coefficient of 1 assigns the input directly, which avoids
    // rounding in the sum.
    if (input > m_state || input < m_state)
        m_state = coefficient == 1.0f ? input : m_state + (input - m_state) * coefficient;
    return m_state;
}

// The history holds at least one entry, because process() takes positions modulo its length and
// subtracts 1 from it.
LevelAnalyser::LevelAnalyser(std::size_t historyLength, float sampleRate)
    : m_peak(sampleRate, 0.5f, 2.0f), m_rms(sampleRate, 1.0f, 1.0f), m_history(std::max<std::size_t>(historyLength, 1))
{
}

// Negative times and NaN fail the comparison and leave the old setting in place.
void LevelAnalyser::setPeakAttack(float ms)
{
    if (ms >= 0.0f)
        m_peak.setAttack(ms);
}

void LevelAnalyser::setPeakRelease(float ms)
{
    if (ms >= 0.0f)
        m_peak.setRelease(ms);
}

// Unlike the peak times, 0 is refused too: the follower would then copy each square, and the root
// would give back the sample's own magnitude instead of an average.
void LevelAnalyser::setRmsAttack(float ms)
{
    if (ms > 0.0f)
        m_rms.setAttack(ms);
}

void LevelAnalyser::setRmsRelease(float ms)
{
    if (ms > 0.0f)
        m_rms.setRelease(ms);
}

// Feeds each sample to both followers, the peak one with its magnitude and the RMS one with its
// square, and keeps the results in a ring that wraps at the history length.
void LevelAnalyser::process(Metering& model, std::span<const float> samples, float lookBack)
{
    const std::size_t length = m_history.size();
    // Each sample's level goes to the model; the entries of one chunk go in (at most) two writes
    // rather than one each, which leaves the model the same.
    std::size_t first = m_writePosition;
    for (const float v : samples)
    {
        const float a = std::fabs(v);
        const std::size_t i = m_writePosition;
        m_writePosition = m_writePosition + 1 == length ? 0 : m_writePosition + 1;
        m_history[i].peak = m_peak.process(a);
        m_history[i].rms = std::sqrt(m_rms.process(a * a));
        if (m_writePosition == 0)
        {
            // Sends the entries up to the ring's end before later samples can overwrite them. With
            // length 8, position 6 and 4 samples, entries 6 and 7 go out here and entries 0 and 1
            // after the loop.
            model.write(std::span<const MeteringValue>(m_history.data(), length).subspan(first));
            first = 0;
        }
    }
    if (m_writePosition > first)
        model.write(std::span<const MeteringValue>(m_history.data() + first, m_writePosition - first));
    if (lookBack >= 0.0f)
    {
        // The write position now points at the oldest entry, so 0 picks the oldest and 1 the
        // newest. The model gets this entry in addition to the chunk's own; a negative lookBack
        // skips it.
        const auto k = static_cast<std::size_t>(std::clamp(lookBack, 0.0f, 1.0f) * static_cast<float>(length - 1));
        model.write(std::span<const MeteringValue>(&m_history[(k + m_writePosition) % length], 1));
    }
}

PhaseAnalyser::PhaseAnalyser(float sampleRate) : m_follower(sampleRate, 1.0f, 1.0f) {}

// Chunks of unequal length are dropped whole. Others are handled in blocks of m_values' size, so a
// chunk may be longer than that buffer.
void PhaseAnalyser::process(PhaseCorrelation& model, std::span<const float> left, std::span<const float> right)
{
    if (left.size() != right.size())
        return;
    for (std::size_t start = 0; start < left.size(); start += m_values.size())
    {
        const std::size_t count = std::min(m_values.size(), left.size() - start);
        for (std::size_t j = 0; j < count; ++j)
        {
            const float l = std::clamp(left[start + j], -1.0f, 1.0f);
            const float r = std::clamp(right[start + j], -1.0f, 1.0f);
            const float angle = fastAtan2(l, r);
            // This equals the sine of twice the angle: about 1 for equal channels, -1 for opposite
            // ones and 0 when just one of them carries signal.
            const float c = fastCos(2.0f * angle - 1.5707964f);
            m_values[j] = {l, r, m_follower.process(c)};
        }
        model.write(std::span<const PhaseCorrelationValue>(m_values.data(), count));
    }
}

// The FFT order is 8 + sizeIndex, so index 0 means 256 points; this has to agree with
// getFftSize(), which sizes the frames. m_frame is twice as long because the transform works in
// place and needs the extra room.
FftAnalyser::FftAnalyser(float cycleSamples, float sampleRate, int sizeIndex, Window window, float overlap)
    : m_cycleSamples(cycleSamples),
      m_sampleRate(sampleRate),
      m_sizeIndex(sizeIndex),
      m_window(window),
      m_overlap(overlap),
      m_size(getFftSize(sizeIndex)),
      m_hop(getHopSize(sizeIndex, overlap)),
      m_input(k_inputRingFrames * static_cast<std::size_t>(m_size),
              k_inputRingStartFrames * static_cast<std::size_t>(m_size)),
      m_frame(2 * static_cast<std::size_t>(m_size)),
      m_magnitudes(static_cast<std::size_t>(getNumBins(sizeIndex))),
      m_previousColumn(m_magnitudes.size()),
      m_spectrum(m_magnitudes.size()),
      m_holdTimers(m_magnitudes.size()),
      m_fft(8 + sizeIndex)
{
    // process() advances by skipping whole hops, so a hop of 0 could leave it looping on the same
    // frame.
    CORE_ASSERT(m_hop >= 1);
    // The weights' sum scales the magnitudes so that a bin-centred full-scale sine reads 1.
    std::vector<float> weights(static_cast<std::size_t>(m_size), 1.0f);
    if (window == Window::Hann || window == Window::Blackman)
    {
        const auto type = window == Window::Hann ? juce::dsp::WindowingFunction<float>::hann
                                                 : juce::dsp::WindowingFunction<float>::blackman;
        // The final false turns off the window's own normalising, as the scale below already makes
        // up for its loss.
        m_windowing =
            std::make_unique<juce::dsp::WindowingFunction<float>>(static_cast<std::size_t>(m_size), type, false);
        m_windowing->multiplyWithWindowingTable(weights.data(), weights.size());
    }
    float sum = 0.0f;
    for (const float w : weights)
        sum += w;
    // Without a window, 256 weights add up to 256. A sine of amplitude 1 gives a bin of 128, and
    // 128 * 2 / 256 = 1.
    m_magnitudeScale = 2.0f / sum;
    reset();
}

void FftAnalyser::reset()
{
    m_input.reset();
    // Zeros stand in for the past, so the first frame already ends with the first hop of real
    // samples. With size 1024 and hop 256, 768 zeros are queued.
    m_input.writeZeros(static_cast<std::size_t>(m_size - m_hop));
}

// Turns the queued samples into columns and returns how many it took off the queue, including the
// zeros put there by reset(). Returns 0 while it waits for more input.
int FftAnalyser::process(Spectrogram& spectrogram, Spectrum& spectrum, std::span<const std::span<const float>, 3> spans,
                         const SpectrumSettings& settings)
{
    const std::span<const float> mix = spans[2].first(std::min(spans[2].size(), spans[0].size()));
    m_input.write(mix);

    const auto size = static_cast<std::size_t>(m_size);
    const auto hop = static_cast<std::size_t>(m_hop);
    // Waits for a hop more than one frame needs, but once started the loop runs until less than a
    // frame is left. With size 1024 and hop 256 it starts at 1280 samples and, if no cycle ends,
    // writes two columns.
    if (m_input.getReadSpace() < size + hop)
        return 0;

    int consumed = 0;
    const std::span<float> frame(m_frame.data(), size);
    while (m_input.getReadSpace() >= size)
    {
        // Clears the second half as well, which still holds what the last transform left and is
        // not covered by the input.
        std::fill(m_frame.begin(), m_frame.end(), 0.0f);
        // Peeks rather than reads, because overlapping frames need most of these samples again;
        // the skips below remove them.
        m_input.peek(frame);
        if (m_windowing != nullptr)
            m_windowing->multiplyWithWindowingTable(m_frame.data(), size);
        m_fft.performFrequencyOnlyForwardTransform(m_frame.data(), true);
        for (std::size_t bin = 0; bin < m_magnitudes.size(); ++bin)
            m_magnitudes[bin] = m_frame[bin] * m_magnitudeScale;

        // Has to run before m_previousColumn is replaced: the spectrum is driven by that column,
        // the smoothed one of the preceding frame.
        updateSpectrum(spectrum, settings);

        // Column smoothing against the previous column; with times of 0 the column stays as computed.
        const float attack = settings.columnAttack > 0.0f ? 1.0f - std::exp(k_ln001 / settings.columnAttack) : 1.0f;
        const float release = settings.columnRelease > 0.0f ? 1.0f - std::exp(k_ln001 / settings.columnRelease) : 1.0f;
        for (std::size_t bin = 0; bin < m_magnitudes.size(); ++bin)
        {
            const float previous = m_previousColumn[bin];
            const float v = m_magnitudes[bin];
            // A time of 4 columns gives 1 - exp(-4.605 / 4) = 0.68 of the distance per column.
            m_magnitudes[bin] = previous + (v - previous) * (v > previous ? attack : release);
        }
        const float written = spectrogram.write(m_magnitudes);
        std::copy(m_magnitudes.begin(), m_magnitudes.end(), m_previousColumn.begin());

        if (written < 1e-6f)
        {
            // Back at the ring's start: drop what whole hops leave of a cycle, to stay on the cycle.
            const float rest = m_cycleSamples - static_cast<float>(m_hop * spectrogram.getStepsPerCycle());
            // A cycle of 48100 samples with 187 steps of 256 leaves 228 to skip. Fractions of a
            // sample are not skipped.
            if (rest >= 1.0f)
                consumed += static_cast<int>(m_input.skip(static_cast<std::size_t>(rest)));
        }
        consumed += static_cast<int>(m_input.skip(hop));
    }
    return consumed;
}

void FftAnalyser::updateSpectrum(Spectrum& spectrum, const SpectrumSettings& settings)
{
    // The decay, gate and hold times count in columns; a time of 0 means no decay, a closed gate and no hold.
    const float decay = settings.decay > 0.0f ? 1.0f - std::exp(k_ln001 / settings.decay) : 0.0f;
    const float gateAttack = settings.gateAttack > 0.0f ? 1.0f - std::exp(k_ln001 / settings.gateAttack) : 0.0f;
    const float gateRelease = settings.gateRelease > 0.0f ? 1.0f - std::exp(k_ln001 / settings.gateRelease) : 0.0f;
    const float threshold = std::pow(10.0f, settings.gateThresholdDb / 20.0f);
    for (std::size_t bin = 0; bin < m_spectrum.size(); ++bin)
    {
        SpectrumValue& value = m_spectrum[bin];
        const float v = m_previousColumn[bin];
        // The level rises at once and only its fall is slowed by the decay.
        if (v >= value.level)
            value.level = v;
        else
            value.level += (v - value.level) * decay;

        if (value.hold <= value.level)
        {
            value.hold = value.level;
            m_holdTimers[bin] = 0.0f;
        }
        else if ((m_holdTimers[bin] += 1.0f) > settings.holdTime)
        {
            // With a hold time of 3 this happens at the fourth column below the held value. The
            // timer is not restarted here, so the hold follows a falling level until the level
            // reaches it again.
            value.hold = value.level;
        }

        // The gate compares the column itself, not the decaying level, so a slow decay does not
        // keep it open. A threshold of -40 dB is a magnitude of 0.01.
        const float target = v >= threshold ? 1.0f : 0.0f;
        value.gate += (target - value.gate) * (target > value.gate ? gateAttack : gateRelease);
        value.gateState = value.gate >= 0.5f ? 1.0f : 0.0f;
    }
    spectrum.write(m_spectrum);
}

WaveformAnalyser::WaveformAnalyser(float sampleRate, int sizeIndex, float overlap)
    : m_sampleRate(sampleRate),
      m_sizeIndex(sizeIndex),
      m_overlap(overlap),
      m_bins(1000),
      m_input(k_inputRingFrames * static_cast<std::size_t>(getFftSize(sizeIndex)),
              k_inputRingStartFrames * static_cast<std::size_t>(getFftSize(sizeIndex))),
      m_scratch(4 * static_cast<std::size_t>(getFftSize(sizeIndex))),
      m_release(1.0f - std::exp(k_ln001 / (sampleRate * 0.03f)))
{
    reset();
}

void WaveformAnalyser::reset()
{
    m_input.reset();
    m_smoothedColour = 0.0f;
    // Counts samples still waiting in the ring, so it has to be cleared together with it.
    m_leftOver = 0;
    m_input.writeZeros(static_cast<std::size_t>(getHopSize(m_sizeIndex, m_overlap)));
}

// Queues the samples even when it draws nothing, then turns up to consumed of them, plus the rest
// of earlier calls, into whole bins.
void WaveformAnalyser::process(Waveform& model, std::span<const float> samples, int consumed)
{
    m_input.write(samples);
    const int s = model.getSamplesPerBin();
    if (s <= 0 || consumed <= 0)
        return;
    int d = std::min(static_cast<int>(m_input.getReadSpace()), consumed);
    if (d == 0)
        return;
    d += m_leftOver;
    // With 100 samples per bin and 250 consumed, 2 bins are drawn and 50 samples stay queued; the
    // next 250 then make 3 bins. When no bin fills, the whole amount carries over.
    m_leftOver = d % s;
    const int bins = d / s;
    const auto n = static_cast<std::size_t>(d - m_leftOver);
    if (bins == 0)
        return;
    if (m_scratch.size() < n)
        m_scratch.resize(n);
    const std::size_t got = m_input.read(std::span<float>(m_scratch.data(), n));
    // A short read leaves zeros rather than stale samples.
    std::fill(m_scratch.begin() + static_cast<std::ptrdiff_t>(got), m_scratch.begin() + static_cast<std::ptrdiff_t>(n),
              0.0f);
    if (m_bins.size() < static_cast<std::size_t>(bins))
        m_bins.resize(static_cast<std::size_t>(bins));

    const auto width = static_cast<std::size_t>(s);
    for (std::size_t b = 0; b < static_cast<std::size_t>(bins); ++b)
    {
        const float* x = m_scratch.data() + b * width;
        // Both start beyond any normal sample value, so the first sample sets them.
        float lo = 1000000.0f;
        float hi = -1000000.0f;
        float previous = 0.0f;
        float l = 0.0f;
        for (std::size_t i = 0; i < width; ++i)
        {
            lo = std::min(lo, x[i]);
            hi = std::max(hi, x[i]);
            // A running average of the steps between samples in which each older step counts half
            // as much, so fast changes near the bin's end weigh most.
            l = i == 0 ? x[i] - previous : 0.5f * (x[i] - previous) + 0.5f * l;
            previous = x[i];
        }
        const float o = std::clamp(2.0f * std::fabs(l), 0.0f, 1.0f);
        // An S-curve that spreads the middle and flattens the ends: 0 gives 0.12, 0.2 gives 0.5
        // and 1 gives nearly 1.
        float t = std::clamp(1.0f / (std::exp(2.0f - 10.0f * o) + 1.0f), 0.0f, 1.0f);
        // Rises are taken at once and falls are smoothed. The state carries over between bins and
        // calls, so the colour does not depend on how the input was split.
        if (t < m_smoothedColour)
            t = m_smoothedColour + (t - m_smoothedColour) * m_release;
        m_smoothedColour = t;
        // The sign carries the direction: negative when the bin ends lower than it starts. Its
        // magnitude is the colour value.
        m_bins[b] = {lo, hi, x[0] > x[width - 1] ? -t : t};
    }
    model.write(std::span<const WaveformBin>(m_bins.data(), static_cast<std::size_t>(bins)));
}
} // namespace ondrel
