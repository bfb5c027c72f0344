// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/ReverbFDN8.h"

#include "Dsp/Algos/StereoBlock.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quarrow
{
namespace
{
using Tolvane::ReverbAlgo::k_pi;
using Tolvane::ReverbAlgo::k_twoPi;

// Milliseconds before scaling: lines 0-7 carry the left side, 8-15 the right.
constexpr std::array<double, 16> k_lineDelays{29.7, 37.1, 41.1, 43.7, 49.1, 53.3, 61.1, 67.7,
                                              31.7, 33.9, 39.1, 47.7, 51.9, 51.1, 57.1, 69.3};
// Applied to the sum of the eight filtered lanes of a side. processSample and mixAndFeed both use
// it, so the level stays the same when processing switches between them.
constexpr double k_outputGain = 0.35;
// Natural log of -60 dB, about -6.9078, so that update needs a single exp per line: 29.7 ms of
// delay under a 1000 ms decay gives exp(-6.9078 * 0.0297), about 0.815.
const double k_logOfThousandth = std::log(0.001);

} // namespace

// Radians per sample: 1 Hz at 44100 Hz gives about 0.000142. Has to run again whenever rateHz or
// sampleRate changes, since Sine::next sees only the step.
void ReverbFDN8::Modulator::updateIncrement() noexcept
{
    sine.phaseIncrement = static_cast<float>(static_cast<double>(rateHz) / sampleRate * k_twoPi);
}

ReverbFDN8::ReverbFDN8()
{
    // Spreads the eight sines evenly over one turn, from 0 to 7 pi / 4. Phase plus offset stays
    // below 11 pi / 4, so taking off a single turn is enough to wrap it.
    for (std::size_t j = 0; j < m_modulators.size(); ++j)
        m_modulators[j].sine.phaseOffset = static_cast<float>(static_cast<double>(j) * k_pi / 4.0);
    setHighCut(1000.0);
    setLowCut(1000.0);
}

void ReverbFDN8::setSize(double percent) noexcept
{
    // 50 % gives 3250 ms. At 0 % update sets the feedback gains to 0 instead of dividing by it.
    m_decayMs = percent / 100.0 * 6500.0;
    m_dirty = true;
}

void ReverbFDN8::setDecay(double percent) noexcept
{
    // An exponential scale: 0 % gives 0.2, 50 % gives 1 and 100 % gives 5. Only the target is set
    // here; update glides towards it, so the read positions do not jump.
    m_sizeFactorTarget = 0.2 * std::pow(25.0, std::min(percent, m_longestDecay) / 100.0);
    m_dirty = true;
}

void ReverbFDN8::setHighCut(double hz) noexcept
{
    m_lowPass.design.designLowPass(hz);
    m_lowPass.applyDesign();
}

void ReverbFDN8::setLowCut(double hz) noexcept
{
    m_highPass.design.designHighPass(hz);
    m_highPass.applyDesign();
}

void ReverbFDN8::setModDepth(double ms) noexcept
{
    // The depth is the largest delay of the swing, not its half width: the modulated time runs
    // between 0 and depthMs.
    for (auto& modulator : m_modulators)
        modulator.depthMs = std::min(ms, m_deepestModulation);
}

void ReverbFDN8::limitSize(double longestPercent, double deepestMs) noexcept
{
    m_longestDecay = longestPercent;
    m_deepestModulation = deepestMs;
    // A target set before this call may lie above the new limit, so it is lowered as well.
    // prepareEffect raises m_dirty, which lets update take the change up.
    m_sizeFactorTarget = std::min(m_sizeFactorTarget, 0.2 * std::pow(25.0, longestPercent / 100.0));
    for (auto& modulator : m_modulators)
    {
        modulator.depthMs = std::min(modulator.depthMs, deepestMs);
        modulator.delay.limitDelay(static_cast<float>(deepestMs));
    }
}

void ReverbFDN8::setModRate(double hz) noexcept
{
    // The phase is left alone, so a new rate bends the sine without a jump in the delay.
    for (auto& modulator : m_modulators)
    {
        modulator.rateHz = static_cast<float>(hz);
        modulator.updateIncrement();
    }
}

// Only the audio history goes. The positions, gains, size glide and modulation phases stay, so the
// network carries on from silence with its present settings.
void ReverbFDN8::clear() noexcept
{
    for (auto& line : m_lines)
        line.clear();
    for (auto& modulator : m_modulators)
        modulator.delay.clear();
    m_lowPass.clear();
    m_highPass.clear();
}

void ReverbFDN8::placeLine(int line) noexcept
{
    const auto i = static_cast<std::size_t>(line);
    Tolvane::ReverbAlgo::placeRead(m_lines[i], m_writeIndex, m_delayMs[i] * 0.001 * m_sampleRate, m_readIndex[i],
                                   m_frac[i]);
    // The ring wraps, so the difference can be negative: writing at 10 and reading at 990 in a
    // ring of 1000 gives -980, which is a delay of 20.
    const int whole = m_writeIndex - m_readIndex[i];
    const int delay = whole < 0 ? whole + m_lines[i].getLength() : whole;
    m_shortestDelay = line == 0 ? delay : std::min(m_shortestDelay, delay);
}

void ReverbFDN8::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    m_sampleRate = spec.sampleRate;
    m_sizeSmoother.setSampleRate(spec.sampleRate);
    // Limited, every line as long as the longest line at the largest scale the smoother can pass
    // through needs, with room for its rounding; one write position serves them all.
    const double longestScale = std::max(1.0, 0.2 * std::pow(25.0, m_longestDecay / 100.0)) * 1.01;
    // A limit of 100 % gives 69.3 * 5.05, about 350 ms. Without a limit the scale is infinite,
    // hence the fixed length.
    const double longestMs = std::isfinite(m_longestDecay)
                                 ? *std::max_element(k_lineDelays.begin(), k_lineDelays.end()) * longestScale
                                 : 1000.0;
    for (auto& line : m_lines)
        line.allocateFor(spec.sampleRate, longestMs, 1000.0);
    // Old positions may lie outside the newly allocated rings. placeLine works from the delays of
    // the last update, which are zero before the first one; m_dirty makes the next sample renew
    // them.
    m_writeIndex = 0;
    for (int line = 0; line < k_lines; ++line)
        placeLine(line);
    m_lowPass.setSampleRate(spec.sampleRate);
    m_highPass.setSampleRate(spec.sampleRate);
    for (auto& modulator : m_modulators)
    {
        // Read and written frame by frame, never run on blocks: no room for one.
        modulator.delay.prepare(spec.sampleRate, 2, 1);
        // The increment is derived from this rate, so it has to be stored first.
        modulator.sampleRate = spec.sampleRate;
        modulator.updateIncrement();
    }
    m_dirty = true;
}

void ReverbFDN8::update() noexcept
{
    // Advances the glide by one step per call, so while m_dirty holds this must run exactly once
    // per sample.
    const double scale = m_sizeSmoother.getNext(m_sizeFactorTarget);
    // The exact comparison is sound because the smoother returns the target itself once its glide
    // stops moving. Until then every sample comes back here.
    m_dirty = scale != m_sizeFactorTarget;
    for (int line = 0; line < k_lines; ++line)
    {
        const auto i = static_cast<std::size_t>(line);
        // Must precede placeLine and the gain, which both use it. Longer lines get smaller gains,
        // so that all of them fade at the same rate.
        m_delayMs[i] = scale * k_lineDelays[i];
        placeLine(line);
        // -60 dB per decayMs of delay.
        m_gains[i] = m_decayMs > 0.0 ? std::exp(k_logOfThousandth * m_delayMs[i] / m_decayMs) : 0.0;
    }
}

void ReverbFDN8::modulate(int j, double& left, double& right) noexcept
{
    auto& modulator = m_modulators[static_cast<std::size_t>(j)];
    // One step of the sine per frame serves both sides, so a line pair shares its delay time.
    const auto m = static_cast<float>(modulator.next());
    modulator.delay.setDelayAll(m);
    // Each side is read before it is written, so this frame's sample is passed to read as an
    // argument.
    const double modL = modulator.delay.read(0, left);
    modulator.delay.write(0, left);
    const double modR = modulator.delay.read(1, right);
    modulator.delay.write(1, right);
    left = modL;
    right = modR;
}

void ReverbFDN8::processSample(double& left, double& right) noexcept
{
    const double inL = left;
    const double inR = right;
    Lanes y;
    // All lines are read before any is written, since each feed depends on every lane of its
    // side's mix.
    for (std::size_t i = 0; i < k_lines; ++i)
        y[i] = m_lines[i].read(m_readIndex[i], m_writeIndex, m_frac[i], i < k_order ? inL : inR);
    for (int j = 0; j < k_order; ++j)
        modulate(j, y[static_cast<std::size_t>(j)], y[static_cast<std::size_t>(j + k_order)]);
    m_lowPass.process(y);
    m_highPass.process(y);

    Row mL;
    Row mR;
    mixLanes(y, mL, mR);

    // Runs after the reads and before the writes: the new gains already shape this frame's feeds,
    // while the new read positions, placed against the present write position, first count for the
    // next frame.
    if (m_dirty)
        update();

    double sumL = 0.0;
    double sumR = 0.0;
    for (std::size_t j = 0; j < k_order; ++j)
    {
        // The input joins after the gain, so the decay setting scales only what circulates. The
        // output is summed from the filtered lanes before mixing, without the input itself.
        m_lines[j].write(m_writeIndex, mL[j] * m_gains[j] + inL);
        m_lines[j + k_order].write(m_writeIndex, mR[j] * m_gains[j + k_order] + inR);
        sumL += y[j];
        sumR += y[j + k_order];
    }
    // prepareEffect gives all lines the same length, so the first one can wrap the positions of
    // all. Moving reads and write together keeps each delay constant.
    m_writeIndex = m_lines.front().advance(m_writeIndex);
    for (auto& index : m_readIndex)
        index = m_lines.front().advance(index);

    left = flushDenormal(k_outputGain * sumL);
    right = flushDenormal(k_outputGain * sumR);
}

void ReverbFDN8::modulationTimes(std::size_t frames) noexcept
{
    // Modulator::Sine::next for all eight sines at once, four to a register, each lane with the
    // very steps of the scalar form; the phases step in locals, which the stores cannot alias.
    constexpr std::size_t quads = k_order / 4;
    __m128 phase[quads];
    __m128 offset[quads];
    __m128 increment[quads];
    __m128d depth[k_order / 2];
    for (std::size_t q = 0; q < quads; ++q)
    {
        const auto& m = m_modulators;
        const std::size_t j = 4 * q;
        // _mm_set_ps takes the highest lane first, so modulator j ends up in lane 0.
        phase[q] = _mm_set_ps(m[j + 3].sine.phase, m[j + 2].sine.phase, m[j + 1].sine.phase, m[j].sine.phase);
        offset[q] = _mm_set_ps(m[j + 3].sine.phaseOffset, m[j + 2].sine.phaseOffset, m[j + 1].sine.phaseOffset,
                               m[j].sine.phaseOffset);
        increment[q] = _mm_set_ps(m[j + 3].sine.phaseIncrement, m[j + 2].sine.phaseIncrement,
                                  m[j + 1].sine.phaseIncrement, m[j].sine.phaseIncrement);
        depth[2 * q] = _mm_set_pd(m[j + 1].depthMs, m[j].depthMs);
        depth[2 * q + 1] = _mm_set_pd(m[j + 3].depthMs, m[j + 2].depthMs);
    }
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d half = _mm_set1_pd(0.5);
    for (std::size_t k = 0; k < frames; ++k)
    {
        for (std::size_t q = 0; q < quads; ++q)
        {
            using namespace Tolvane::ReverbAlgo;
            // The sine is taken before the phase steps, as in the scalar form; the other order
            // would shift every delay by one frame.
            const __m128 sine = fastSin4(wrapPhase4(_mm_add_ps(phase[q], offset[q])));
            phase[q] = wrapPhase4(_mm_add_ps(phase[q], increment[q]));
            // Maps -1 .. 1 to 0 .. depthMs: with a depth of 2 ms, a sine of 0 gives 1 ms. The
            // conversion to double takes only the two lower floats, so the next line moves the
            // upper two down.
            const __m128d low = _mm_mul_pd(_mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(sine), one), half), depth[2 * q]);
            const __m128d high = _mm_mul_pd(_mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(sine, sine)), one), half),
                                            depth[2 * q + 1]);
            _mm_storeu_ps(&m_modulationMs[k][4 * q], _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
        }
    }
    for (std::size_t q = 0; q < quads; ++q)
    {
        // _mm_store_ps requires 16-byte alignment. Handing the phases back lets a following
        // processSample or chunk continue the same sines.
        alignas(16) std::array<float, 4> phases;
        _mm_store_ps(phases.data(), phase[q]);
        for (std::size_t i = 0; i < 4; ++i)
            m_modulators[4 * q + i].sine.phase = phases[i];
    }
}

void ReverbFDN8::mixAndFeed(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                            std::size_t frames) noexcept
{
    // mixLanes and the feeds with mL[j] and mR[j] side by side in the two lanes of a register, so
    // that the transform's butterflies and the feeds serve both sides at once, each lane with the
    // very steps of the scalar forms.
    __m128d gains[k_order];
    for (std::size_t j = 0; j < k_order; ++j)
        gains[j] = _mm_set_pd(m_gains[j + k_order], m_gains[j]);
    const __m128d scale = _mm_set1_pd(k_invSqrt8);
    const __m128d outputGain = _mm_set1_pd(k_outputGain);
    // Only the sign bit is set, so andnot with it yields the absolute value.
    const __m128d floatSign = _mm_set1_pd(-0.0);
    const __m128d smallestFloat = _mm_set1_pd(static_cast<double>(std::numeric_limits<float>::min()));
    const __m128d smallestDouble = _mm_set1_pd(std::numeric_limits<double>::min());
    for (std::size_t k = 0; k < frames; ++k)
    {
        const double* y = m_chunk[k].data();
        __m128d m[k_order];
        __m128d sum = _mm_setzero_pd();
        for (std::size_t c = 0; c < k_order; ++c)
        {
            // (yL[c], yR[c]): the left side in the low lane.
            const __m128d sides = _mm_set_pd(y[c + k_order], y[c]);
            // Odd columns swap sides as in mix, which is how the left and right lines feed each
            // other. The output sum below takes the unswapped pair.
            m[c] = c % 2 == 0 ? sides : _mm_shuffle_pd(sides, sides, 1);
            sum = _mm_add_pd(sum, sides);
        }
        // walshHadamard's butterflies, spelt out so that the values stay in registers.
        const auto butterfly = [&m](std::size_t j, std::size_t h)
        {
            const __m128d a = m[j];
            const __m128d b = m[j + h];
            m[j] = _mm_add_pd(a, b);
            m[j + h] = _mm_sub_pd(a, b);
        };
        // Each list holds the lower partners for strides 1, 2 and then 4: with stride 2, lane 0
        // meets 2, 1 meets 3, 4 meets 6 and 5 meets 7.
        for (const std::size_t j : {0u, 2u, 4u, 6u})
            butterfly(j, 1);
        for (const std::size_t j : {0u, 1u, 4u, 5u})
            butterfly(j, 2);
        for (const std::size_t j : {0u, 1u, 2u, 3u})
            butterfly(j, 4);
        // Both inputs are read before this frame's outputs are stored, because processEffect
        // passes the same buffers for input and output.
        const __m128d in = _mm_set_pd(static_cast<double>(inRight[k]), static_cast<double>(inLeft[k]));
        for (std::size_t j = 0; j < k_order; ++j)
        {
            // flushToFloat: the value in single precision, a subnormal one as 0.
            const __m128d feed = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(m[j], scale), gains[j]), in);
            const __m128 single = _mm_cvtpd_ps(feed);
            const __m128d rounded = _mm_cvtps_pd(single);
            // The mask is all ones where the magnitude is below the smallest normal float, and
            // andnot then turns that lane into 0.
            const __m128d tiny = _mm_cmplt_pd(_mm_andnot_pd(floatSign, rounded), smallestFloat);
            const __m128d flushed = _mm_andnot_pd(tiny, rounded);
            const __m128 pair = _mm_cvtpd_ps(flushed);
            m_feed[j][k] = _mm_cvtss_f32(pair);
            m_feed[j + k_order][k] = _mm_cvtss_f32(_mm_shuffle_ps(pair, pair, 1));
        }
        // flushDenormal of both sums, then single precision.
        const __m128d out = _mm_mul_pd(outputGain, sum);
        const __m128d outFlushed = _mm_andnot_pd(_mm_cmplt_pd(_mm_andnot_pd(floatSign, out), smallestDouble), out);
        const __m128 outPair = _mm_cvtpd_ps(outFlushed);
        outLeft[k] = _mm_cvtss_f32(outPair);
        outRight[k] = _mm_cvtss_f32(_mm_shuffle_ps(outPair, outPair, 1));
    }
}

void ReverbFDN8::processChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                              int count) noexcept
{
    const auto frames = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < k_lines; ++i)
    {
        // One sample more than count is needed, since the last frame also blends with its
        // successor. A fraction of 0.25 takes a quarter of sample k and three quarters of sample k
        // + 1.
        m_lines[i].copyReadSpan(m_readIndex[i], count, m_span.data());
        const double f = m_frac[i];
        for (std::size_t k = 0; k < frames; ++k)
            m_chunk[k][i] = f * static_cast<double>(m_span[k]) + (1.0 - f) * static_cast<double>(m_span[k + 1]);
        m_readIndex[i] = m_lines[i].advanceBy(m_readIndex[i], count);
    }
    modulationTimes(frames);
    // A modulator touches only lanes j and j + 8, so running each over the whole chunk gives the
    // same as going frame by frame. The strides step from one frame's row to the next.
    for (std::size_t j = 0; j < k_order; ++j)
        m_modulators[j].delay.processFrames(&m_modulationMs[0][j], k_order, &m_chunk[0][j], k_lines, k_order, count);
    m_lowPass.processFrames(m_chunk, frames);
    m_highPass.processFrames(m_chunk, frames);
    mixAndFeed(inLeft, inRight, outLeft, outRight, frames);
    // Written only after every line has been read, which holds because count never exceeds the
    // shortest delay. The shared write position moves on after the last line.
    for (std::size_t i = 0; i < k_lines; ++i)
        m_lines[i].writeSpan(m_writeIndex, m_feed[i].data(), count);
    m_writeIndex = m_lines.front().advanceBy(m_writeIndex, count);
}

void ReverbFDN8::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoChunk(
        buffer,
        // A moving delay, or one too short for a chunk: one sample at a time.
        [this](int remaining) {
            // processChunk never calls update, so a running glide has to go through processSample.
            // At 44100 Hz and the smallest scale, the shortest line is about 262 frames, so
            // k_chunkFrames is then the tighter bound.
            return m_dirty ? 0 : std::min({remaining, k_chunkFrames, m_shortestDelay});
        },
        [this](float* left, float* right, int count)
        {
            // A mono block is a pair whose right side is the left one; only the right output is dropped.
            processChunk(left, right != nullptr ? right : left, left, right != nullptr ? right : m_monoRight.data(),
                         count);
        },
        [this](double& left, double& right) { processSample(left, right); });
}
} // namespace Quarrow
