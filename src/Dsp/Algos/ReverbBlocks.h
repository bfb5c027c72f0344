// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/BiquadPair.h"
#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/FastMath.h"
#include "Dsp/Algos/OnePoleFilter.h"
#include "Dsp/Algos/ZeroedArray.h"
#include "Dsp/MixableEffectBase.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

// The delay lines, all-passes and modulators the reverbs are assembled from. Their owners drive
// them sample by sample or, where a block's reads can be placed ahead, chunk by chunk, some two
// to a register (the Pair forms, each lane with the steps of its own block); every buffer is
// allocated in prepare.

// A parabola through the sine's zeros and peak, for the per-sample LFOs; x in [-pi, pi).
inline float fastSin(float x) noexcept
{
    const float s = std::abs(x);
    const float v = (1.312236f * s - 0.417698f * s * s) * 0.96525097f;
    return x < 0.0f ? -v : v;
}

namespace Tolvane::ReverbAlgo
{
inline constexpr double k_twoPi = 6.28318530718;
inline constexpr double k_pi = 3.14159265359;

// fastSin on four lanes, each with the very steps of the scalar form.
inline __m128 fastSin4(__m128 x) noexcept
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 s = _mm_andnot_ps(sign, x);
    const __m128 v = _mm_mul_ps(
        _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.312236f), s), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.417698f), s), s)),
        _mm_set1_ps(0.96525097f));
    return _mm_xor_ps(v, _mm_and_ps(_mm_cmplt_ps(x, _mm_setzero_ps()), sign));
}

// A turn off the lanes at or above pi, as the LFOs wrap their phases.
inline __m128 wrapPhase4(__m128 x) noexcept
{
    const __m128 over = _mm_cmpge_ps(x, _mm_set1_ps(static_cast<float>(k_pi)));
    return _mm_or_ps(_mm_and_ps(over, _mm_sub_ps(x, _mm_set1_ps(static_cast<float>(k_twoPi)))), _mm_andnot_ps(over, x));
}

// Interleaved float ring of whole frames: every channel of a frame sits side by side, so a
// channel's stride never carries it into its neighbour's slots after a wrap. Its zeros take no
// memory until written, and emptying a ring never written touches none of them.
template <int Channels>
class InterleavedRing
{
public:
    static constexpr int k_channels = Channels;

    void allocate(double sampleRate, double maxMs) { allocateFrames(static_cast<int>(sampleRate * maxMs / 1000.0)); }

    // As allocate, but only as long as delays up to longestMs need when that is shorter: the delay,
    // the older neighbour and a frame to spare.
    void allocateFor(double sampleRate, double longestMs, double maxMs)
    {
        const auto full = static_cast<int>(sampleRate * maxMs / 1000.0);
        const int needed = static_cast<int>(std::ceil(sampleRate * longestMs / 1000.0)) + 3;
        allocateFrames(longestMs >= 0.0 && needed < full ? needed : full);
    }

    void allocateFrames(int frames)
    {
        m_frames = std::max(2, frames);
        m_length = m_frames * Channels;
        m_buffer.assign(static_cast<std::size_t>(m_length));
    }

    void clear() noexcept { m_buffer.zero(); }

    // Delays are kept inside the ring, one frame short of it for the older neighbour.
    double clampDelay(double samples) const noexcept
    {
        return std::clamp(samples, 0.0, static_cast<double>(std::max(0, m_frames - 2)));
    }

    int readIndexFor(int writeIndex, int wholeDelay) const noexcept
    {
        const int index = writeIndex - wholeDelay * Channels;
        return index < 0 ? index + m_length : index;
    }

    int advance(int index) const noexcept
    {
        index += Channels;
        return index >= m_length ? index - m_length : index;
    }

    // frac * the frame before + (1 - frac) * the read slot; the current input stands in for the
    // read slot at zero delay.
    template <typename Frac>
    double read(int readIndex, int writeIndex, Frac frac, double current) const noexcept
    {
        const double newer = readIndex == writeIndex ? current : static_cast<double>(at(readIndex));
        const double f = static_cast<double>(frac);
        return f * static_cast<double>(at(olderIndex(readIndex))) + (1.0 - f) * newer;
    }

    // The frame before a read slot.
    int olderIndex(int readIndex) const noexcept
    {
        return readIndex - Channels < 0 ? readIndex - Channels + m_length : readIndex - Channels;
    }

    void write(int index, double value) noexcept
    {
        m_buffer[static_cast<std::size_t>(index)] = flushToFloat(value);
        m_buffer.noteWritten();
    }

    // What count reads from readIndex on take, one channel's slots in a row: out[k] is the frame
    // before read k and out[k + 1] its read slot. The ring must not be written in between.
    void copyReadSpan(int readIndex, int count, float* out) const noexcept
    {
        static_assert(Channels == 1, "spans are single-channel");
        const int first = readIndex == 0 ? m_length - 1 : readIndex - 1;
        copyOut(first, count + 1, out);
    }

    // count values already flushed to float, written from index on.
    void writeSpan(int index, const float* values, int count) noexcept
    {
        static_assert(Channels == 1, "spans are single-channel");
        const int head = std::min(count, m_length - index);
        std::copy(values, values + head, m_buffer.begin() + index);
        std::copy(values + head, values + count, m_buffer.begin());
        m_buffer.noteWritten();
    }

    int advanceBy(int index, int frames) const noexcept
    {
        index += frames * Channels;
        return index >= m_length ? index - m_length : index;
    }

    float at(int index) const noexcept { return m_buffer[static_cast<std::size_t>(index)]; }
    // For block forms that read and write a frame's slots at once.
    float* slots() noexcept
    {
        m_buffer.noteWritten();
        return m_buffer.data();
    }
    int getFrames() const noexcept { return m_frames; }
    int getLength() const noexcept { return m_length; }
    std::span<const float> getBuffer() const noexcept { return m_buffer.values(); }
    // The bytes the ring holds, touched or not.
    std::size_t getBytes() const noexcept { return m_buffer.bytes(); }

private:
    void copyOut(int index, int count, float* out) const noexcept
    {
        const int head = std::min(count, m_length - index);
        std::copy(m_buffer.begin() + index, m_buffer.begin() + index + head, out);
        std::copy(m_buffer.begin(), m_buffer.begin() + (count - head), out + head);
    }

    Tolvane::Algos::ZeroedArray<float> m_buffer;
    int m_frames = 0;
    int m_length = 0;
};

// One channel's read position for a delay in samples: the whole part as an index, the rest as
// the fraction.
template <int Channels, typename Frac>
void placeRead(const InterleavedRing<Channels>& ring, int writeIndex, double delaySamples, int& readIndex,
               Frac& frac) noexcept
{
    const double clamped = ring.clampDelay(delaySamples);
    const int whole = static_cast<int>(clamped);
    readIndex = ring.readIndexFor(writeIndex, whole);
    frac = static_cast<Frac>(clamped - whole);
}

// What placeRead makes of a delay with single-precision fraction, before the write index is known.
struct ReadPlacement
{
    int whole = 0;
    float frac = 0.0f;
};

// Where a single-channel ring is read and written in a frame.
struct RingPosition
{
    int read = 0;
    int write = 0;
};

// InterleavedRing::read on two rings, one per lane: each lane gives what read gives its ring.
inline Tolvane::Algos::DoublePair readPair(const InterleavedRing<1>& first, RingPosition atFirst,
                                           const InterleavedRing<1>& second, RingPosition atSecond,
                                           Tolvane::Algos::DoublePair frac, Tolvane::Algos::DoublePair current) noexcept
{
    using Tolvane::Algos::DoublePair;
    const DoublePair older{static_cast<double>(first.at(first.olderIndex(atFirst.read))),
                           static_cast<double>(second.at(second.olderIndex(atSecond.read)))};
    const DoublePair newer{atFirst.read == atFirst.write ? current[0] : static_cast<double>(first.at(atFirst.read)),
                           atSecond.read == atSecond.write ? current[1]
                                                           : static_cast<double>(second.at(atSecond.read))};
    return frac * older + (1.0 - frac) * newer;
}

// Both indices one frame on.
inline RingPosition advanced(const InterleavedRing<1>& ring, RingPosition at) noexcept
{
    return {ring.advance(at.read), ring.advance(at.write)};
}

// Channels float lines of up to maxMs, each in a ring of its own with one read position. A channel's
// frames lie side by side, so a span of its reads or writes runs as one plain loop.
template <int maxMs, int Channels>
class LineBank
{
public:
    static constexpr auto k_channels = static_cast<std::size_t>(Channels);
    // The longest span readSpan and writeSpan take at once.
    static constexpr int k_maxSpan = 256;

    void allocate(double sampleRate)
    {
        std::array<double, k_channels> full;
        full.fill(0.0);
        allocate(sampleRate, full);
    }

    // Each line only as long as its longest delay in samples needs, if that is above 0 and below
    // maxMs: a short ring keeps the frames it cycles through in the cache. Longer delays are held
    // at the ring's end.
    void allocate(double sampleRate, const std::array<double, k_channels>& longestDelays)
    {
        const auto full = static_cast<int>(sampleRate * maxMs / 1000.0);
        for (std::size_t c = 0; c < k_channels; ++c)
        {
            const double longest = longestDelays[c];
            // The delay itself, the older neighbour and a frame to spare.
            const int needed = static_cast<int>(std::ceil(longest)) + 3;
            m_rings[c].allocateFrames(longest > 0.0 && needed < full ? needed : full);
        }
        m_writeIndex.fill(0);
        m_readIndex.fill(0);
        m_frac.fill(0.0f);
    }

    void clear() noexcept
    {
        for (auto& ring : m_rings)
            ring.clear();
    }

    void place(int channel, double delaySamples) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        placeRead(m_rings[c], m_writeIndex[c], delaySamples, m_readIndex[c], m_frac[c]);
    }

    double read(int channel, double current) const noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        return m_rings[c].read(m_readIndex[c], m_writeIndex[c], m_frac[c], current);
    }

    void write(int channel, double value) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        m_rings[c].write(m_writeIndex[c], value);
    }

    void advanceWrites() noexcept
    {
        for (std::size_t c = 0; c < k_channels; ++c)
            m_writeIndex[c] = m_rings[c].advance(m_writeIndex[c]);
    }

    void advanceReads() noexcept
    {
        for (std::size_t c = 0; c < k_channels; ++c)
            m_readIndex[c] = m_rings[c].advance(m_readIndex[c]);
    }

    void advanceChannel(int channel) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        m_writeIndex[c] = m_rings[c].advance(m_writeIndex[c]);
        m_readIndex[c] = m_rings[c].advance(m_readIndex[c]);
    }

    // The whole frames between the channel's write and read slots.
    int wholeDelay(int channel) const noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        const int distance = m_writeIndex[c] - m_readIndex[c];
        return distance < 0 ? distance + m_rings[c].getLength() : distance;
    }

    // What read gives at each of the next count frames, into out[k]. count is at most k_maxSpan
    // and the channel's whole delay, so none of those frames is written before it is read; the
    // indices stay.
    void readSpan(int channel, int count, double* out) const noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        std::array<float, static_cast<std::size_t>(k_maxSpan) + 1> held;
        m_rings[c].copyReadSpan(m_readIndex[c], count, held.data());
        const auto f = static_cast<double>(m_frac[c]);
        const double keep = 1.0 - f;
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
            out[k] = f * static_cast<double>(held[k]) + keep * static_cast<double>(held[k + 1]);
    }

    // What the channel's next count reads take, as InterleavedRing::copyReadSpan gives them, with
    // the fraction of the frame before that each read weighs.
    float copyReadSpan(int channel, int count, float* out) const noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        m_rings[c].copyReadSpan(m_readIndex[c], count, out);
        return m_frac[c];
    }

    // write on each of count values, at most k_maxSpan, in turn, each followed by both advances.
    void writeSpan(int channel, const float* values, int count) noexcept
    {
        std::array<float, static_cast<std::size_t>(k_maxSpan)> flushed;
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
            flushed[k] = std::abs(values[k]) < std::numeric_limits<float>::min() ? 0.0f : values[k];
        writeFlushedSpan(channel, flushed.data(), count);
    }

    // writeSpan of values already flushed.
    void writeFlushedSpan(int channel, const float* values, int count) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        auto& ring = m_rings[c];
        ring.writeSpan(m_writeIndex[c], values, count);
        m_writeIndex[c] = ring.advanceBy(m_writeIndex[c], count);
        m_readIndex[c] = ring.advanceBy(m_readIndex[c], count);
    }

    // count frames of one channel in turn, each with its read placed as place places it, at
    // placementAt(k) (a ReadPlacement): step(value, delayed) turns the frame's value into its output
    // and gives what write writes, then both positions advance.
    template <typename PlacementAt, typename Step>
    void processPlacedSpan(int channel, float* values, int count, PlacementAt&& placementAt, Step&& step) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        auto& ring = m_rings[c];
        int writeIndex = m_writeIndex[c];
        int readIndex = m_readIndex[c];
        float frac = m_frac[c];
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
        {
            const ReadPlacement placement = placementAt(k);
            readIndex = ring.readIndexFor(writeIndex, placement.whole);
            frac = placement.frac;
            const double delayed = ring.read(readIndex, writeIndex, frac, static_cast<double>(values[k]));
            ring.write(writeIndex, step(values[k], delayed));
            writeIndex = ring.advance(writeIndex);
        }
        // Only the last frame's read is left to move on; the others were placed afresh.
        if (count > 0)
            readIndex = ring.advance(readIndex);
        m_writeIndex[c] = writeIndex;
        m_readIndex[c] = readIndex;
        m_frac[c] = frac;
    }

    // The longest delay place keeps: every line of the bank is as long.
    // Each line's ring may hold a length of its own.
    double longestDelay(int channel) const noexcept
    {
        return m_rings[static_cast<std::size_t>(channel)].clampDelay(std::numeric_limits<double>::max());
    }

    template <typename Visit>
    void visitValues(Visit&& visit) const
    {
        for (const auto& ring : m_rings)
            for (const float value : ring.getBuffer())
                visit(value);
    }

private:
    std::array<InterleavedRing<1>, k_channels> m_rings;
    std::array<int, k_channels> m_writeIndex{};
    std::array<int, k_channels> m_readIndex{};
    std::array<float, k_channels> m_frac{};
};

// Lanes of one-pole filters of one kind stored side by side, so that a step over all of them
// runs as one loop; each lane is designed and steps exactly as an OnePoleFilter.
template <int Lanes>
struct OnePoleBank
{
    static constexpr auto k_lanes = static_cast<std::size_t>(Lanes);

    std::array<double, k_lanes> b0{};
    std::array<double, k_lanes> b1{};
    std::array<double, k_lanes> a1{};
    std::array<double, k_lanes> x1{};
    std::array<double, k_lanes> y1{};
    OnePoleFilter design;

    // All lanes take the design's coefficients; the states stay.
    void applyDesign() noexcept
    {
        b0.fill(design.b0);
        b1.fill(design.b1);
        a1.fill(design.a1);
    }

    void setSampleRate(double sampleRate) noexcept
    {
        design.setSampleRate(sampleRate);
        applyDesign();
        clear();
    }

    void clear() noexcept
    {
        x1.fill(0.0);
        y1.fill(0.0);
    }

    void process(std::array<double, k_lanes>& values) noexcept { step(values, x1, y1); }

    // process on each of count frames in turn, two lanes to a register: each lane takes the very
    // steps of process. The states step as copies, which the stores to the frames cannot alias.
    template <std::size_t Frames>
    void processFrames(std::array<std::array<double, k_lanes>, Frames>& frames, std::size_t count) noexcept
    {
        static_assert(k_lanes % 2 == 0, "lanes go two to a register");
        constexpr std::size_t pairs = k_lanes / 2;
        __m128d c0[pairs];
        __m128d c1[pairs];
        __m128d ca[pairs];
        __m128d xs[pairs];
        __m128d ys[pairs];
        for (std::size_t p = 0; p < pairs; ++p)
        {
            c0[p] = _mm_loadu_pd(&b0[2 * p]);
            c1[p] = _mm_loadu_pd(&b1[2 * p]);
            ca[p] = _mm_loadu_pd(&a1[2 * p]);
            xs[p] = _mm_loadu_pd(&x1[2 * p]);
            ys[p] = _mm_loadu_pd(&y1[2 * p]);
        }
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d smallest = _mm_set1_pd(std::numeric_limits<double>::min());
        for (std::size_t k = 0; k < count; ++k)
        {
            double* values = frames[k].data();
            for (std::size_t p = 0; p < pairs; ++p)
            {
                const __m128d x = _mm_loadu_pd(values + 2 * p);
                const __m128d y =
                    _mm_sub_pd(_mm_add_pd(_mm_mul_pd(c0[p], x), _mm_mul_pd(c1[p], xs[p])), _mm_mul_pd(ca[p], ys[p]));
                const __m128d flushed = _mm_andnot_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, y), smallest), y);
                xs[p] = x;
                ys[p] = flushed;
                _mm_storeu_pd(values + 2 * p, flushed);
            }
        }
        for (std::size_t p = 0; p < pairs; ++p)
        {
            _mm_storeu_pd(&x1[2 * p], xs[p]);
            _mm_storeu_pd(&y1[2 * p], ys[p]);
        }
    }

private:
    void step(std::array<double, k_lanes>& values, std::array<double, k_lanes>& xs,
              std::array<double, k_lanes>& ys) const noexcept
    {
        for (std::size_t i = 0; i < k_lanes; ++i)
        {
            const double x = values[i];
            const double y = b0[i] * x + b1[i] * xs[i] - a1[i] * ys[i];
            const double flushed = std::abs(y) < std::numeric_limits<double>::min() ? 0.0 : y;
            xs[i] = x;
            ys[i] = flushed;
            values[i] = flushed;
        }
    }
};

// One float line of maxMs with one read position: what the comb and the all-pass share.
template <int maxMs>
class SingleLine
{
public:
    void prepare(double sampleRate)
    {
        m_sampleRate = sampleRate;
        m_ring.allocateFor(sampleRate, m_longestMs, maxMs);
        m_writeIndex = 0;
        updateReadPosition();
    }

    // From the next prepare on, a line only as long as delays up to longestMs need; longer ones are
    // held at its end.
    void limitLength(double longestMs) noexcept { m_longestMs = longestMs; }

    void setDelay(double ms) noexcept
    {
        m_delayMs = ms;
        updateReadPosition();
    }

    double read(double current) const noexcept { return m_ring.read(m_readIndex, m_writeIndex, m_frac, current); }

    void writeAndAdvance(double value) noexcept
    {
        m_ring.write(m_writeIndex, value);
        m_writeIndex = m_ring.advance(m_writeIndex);
        m_readIndex = m_ring.advance(m_readIndex);
    }

    // Two lines stepped together over a run of frames, read and writeAndAdvance on the first in
    // lane 0 and on the second in lane 1; their positions stay in registers until store.
    class Pair
    {
    public:
        Pair(SingleLine& first, SingleLine& second) noexcept
            : m_first(first),
              m_second(second),
              m_at{first.m_readIndex, first.m_writeIndex},
              m_otherAt{second.m_readIndex, second.m_writeIndex},
              m_frac{first.m_frac, second.m_frac}
        {
        }

        Tolvane::Algos::DoublePair read(Tolvane::Algos::DoublePair current) const noexcept
        {
            return readPair(m_first.m_ring, m_at, m_second.m_ring, m_otherAt, m_frac, current);
        }

        void writeAndAdvance(Tolvane::Algos::DoublePair value) noexcept
        {
            m_first.m_ring.write(m_at.write, value[0]);
            m_second.m_ring.write(m_otherAt.write, value[1]);
            m_at = advanced(m_first.m_ring, m_at);
            m_otherAt = advanced(m_second.m_ring, m_otherAt);
        }

        void store() const noexcept
        {
            m_first.m_readIndex = m_at.read;
            m_first.m_writeIndex = m_at.write;
            m_second.m_readIndex = m_otherAt.read;
            m_second.m_writeIndex = m_otherAt.write;
        }

    private:
        SingleLine& m_first;
        SingleLine& m_second;
        RingPosition m_at;
        RingPosition m_otherAt;
        Tolvane::Algos::DoublePair m_frac;
    };

    void clear() noexcept { m_ring.clear(); }

    double getDelayMs() const noexcept { return m_delayMs; }
    const InterleavedRing<1>& getRing() const noexcept { return m_ring; }

private:
    void updateReadPosition() noexcept
    {
        if (m_ring.getLength() > 0)
            placeRead(m_ring, m_writeIndex, m_delayMs * 0.001 * m_sampleRate, m_readIndex, m_frac);
    }

    InterleavedRing<1> m_ring;
    int m_writeIndex = 0;
    int m_readIndex = 0;
    double m_sampleRate = 44100.0;
    double m_delayMs = 0.0;
    double m_frac = 0.0;
    double m_longestMs = maxMs;
};

// Feedback comb on one float line of maxMs; the owner sets feedback from the decay it keeps.
template <int maxMs>
class Comb
{
public:
    virtual ~Comb() = default;

    virtual void prepare(double sampleRate) { m_line.prepare(sampleRate); }

    virtual void process(double& sample) noexcept
    {
        const double x = sample;
        const double delayed = m_line.read(x);
        double value = delayed;
        damp(value);
        m_line.writeAndAdvance(flushDenormal(value) * m_feedback + x);
        sample = delayed;
    }

    virtual void clear() noexcept { m_line.clear(); }
    virtual void damp(double&) noexcept {}

    void setDelay(double ms) noexcept { m_line.setDelay(ms); }
    // See SingleLine::limitLength.
    void limitDelay(double longestMs) noexcept { m_line.limitLength(longestMs); }
    void setFeedback(double feedback) noexcept { m_feedback = feedback; }
    // Kept for the owner, which derives the feedback from it.
    void setDecay(double ms) noexcept { m_decayMs = ms; }

    double getDelayMs() const noexcept { return m_line.getDelayMs(); }
    double getDecayMs() const noexcept { return m_decayMs; }
    double getFeedback() const noexcept { return m_feedback; }
    const InterleavedRing<1>& getRing() const noexcept { return m_line.getRing(); }

protected:
    SingleLine<maxMs> m_line;
    double m_feedback = 0.0;
    double m_decayMs = 0.0;
};
} // namespace Tolvane::ReverbAlgo

namespace Tolvane::Algos
{
// A comb whose recirculating signal passes a high-pass and a low-pass.
template <int maxMs>
class CombDamp final : public ReverbAlgo::Comb<maxMs>
{
public:
    CombDamp()
    {
        m_highPass.designHighPass(1000.0);
        m_lowPass.designLowPass(1000.0);
    }

    void prepare(double sampleRate) override
    {
        ReverbAlgo::Comb<maxMs>::prepare(sampleRate);
        m_highPass.setSampleRate(sampleRate);
        m_lowPass.setSampleRate(sampleRate);
    }

    void process(double& sample) noexcept override
    {
        const double x = sample;
        const double delayed = this->m_line.read(x);
        double value = delayed;
        damp(value);
        this->m_line.writeAndAdvance(flushDenormal(value) * this->m_feedback + x);
        sample = delayed;
    }

    void clear() noexcept override
    {
        ReverbAlgo::Comb<maxMs>::clear();
        m_highPass.x1 = m_highPass.y1 = 0.0;
        m_lowPass.x1 = m_lowPass.y1 = 0.0;
    }

    void damp(double& value) noexcept override { value = m_lowPass.process(m_highPass.process(value)); }

    // process on this comb in lane 0 and on other in lane 1 of count frames in turn, from in to out.
    void processPair(CombDamp& other, const Tolvane::Algos::DoublePair* in, Tolvane::Algos::DoublePair* out,
                     std::size_t count) noexcept
    {
        using Tolvane::Algos::DoublePair;
        typename ReverbAlgo::SingleLine<maxMs>::Pair lines(this->m_line, other.m_line);
        Tolvane::Algos::OnePolePair highPass(m_highPass, other.m_highPass);
        Tolvane::Algos::OnePolePair lowPass(m_lowPass, other.m_lowPass);
        const DoublePair feedback{this->m_feedback, other.m_feedback};
        for (std::size_t k = 0; k < count; ++k)
        {
            const DoublePair x = in[k];
            const DoublePair delayed = lines.read(x);
            // The low-pass flushes already, so process's flush of its output changes nothing.
            const DoublePair value = lowPass.process(highPass.process(delayed));
            lines.writeAndAdvance(value * feedback + x);
            out[k] = delayed;
        }
        lines.store();
        highPass.store(m_highPass, other.m_highPass);
        lowPass.store(m_lowPass, other.m_lowPass);
    }

    OnePoleFilter& getHighPass() noexcept { return m_highPass; }
    OnePoleFilter& getLowPass() noexcept { return m_lowPass; }
    const OnePoleFilter& getHighPass() const noexcept { return m_highPass; }
    const OnePoleFilter& getLowPass() const noexcept { return m_lowPass; }

private:
    OnePoleFilter m_highPass;
    OnePoleFilter m_lowPass;
};
} // namespace Tolvane::Algos

// A delay whose time follows a sine between 0 and depthMs, without feedback.
struct ModulatedDelay
{
    static constexpr double k_maxMs = 100.0;

    double depthMs = 0.0;
    // The ring holds delays up to this from the next prepare on; longer reads are held at its end.
    double longestMs = k_maxMs;
    Tolvane::ReverbAlgo::InterleavedRing<1> ring;
    int writeIndex = 0;
    int readIndex = 0;
    double sampleRate = 44100.0;
    float samplesPerMs = 44.1f;
    float currentDelayMs = 0.0f;
    float frac = 0.0f;
    double lfoSampleRate = 44100.0;
    double rateHz = 1.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    double twoPi = Tolvane::ReverbAlgo::k_twoPi;

    void prepare(double newSampleRate)
    {
        sampleRate = newSampleRate;
        lfoSampleRate = newSampleRate;
        samplesPerMs = static_cast<float>(sampleRate * 0.001);
        ring.allocateFor(sampleRate, longestMs, k_maxMs);
        writeIndex = 0;
        Tolvane::ReverbAlgo::placeRead(ring, writeIndex, static_cast<double>(currentDelayMs * samplesPerMs), readIndex,
                                       frac);
        setRate(rateHz);
    }

    void setRate(double hz) noexcept
    {
        rateHz = hz;
        phaseIncrement = rateHz / lfoSampleRate * twoPi;
    }

    void clear() noexcept { ring.clear(); }

    // The fields a frame moves, kept in registers over a run of frames.
    struct Motion
    {
        double phase;
        int writeIndex;
        int readIndex;
        float frac;
        float currentDelayMs;
    };

    Motion motion() const noexcept { return {phase, writeIndex, readIndex, frac, currentDelayMs}; }

    void setMotion(const Motion& m) noexcept
    {
        phase = m.phase;
        writeIndex = m.writeIndex;
        readIndex = m.readIndex;
        frac = m.frac;
        currentDelayMs = m.currentDelayMs;
    }

    // Steps the sine and places a frame's read in m, then moves m's indices on; the frame reads
    // and writes at the positions returned.
    Tolvane::ReverbAlgo::RingPosition advance(Motion& m) const noexcept
    {
        const float s = fastSin(static_cast<float>(m.phase));
        m.phase += phaseIncrement;
        if (m.phase >= Tolvane::ReverbAlgo::k_pi)
            m.phase -= twoPi;
        m.currentDelayMs = static_cast<float>((static_cast<double>(s) + 1.0) * 0.5 * depthMs);
        Tolvane::ReverbAlgo::placeRead(ring, m.writeIndex, static_cast<double>(m.currentDelayMs * samplesPerMs),
                                       m.readIndex, m.frac);
        const Tolvane::ReverbAlgo::RingPosition at{m.readIndex, m.writeIndex};
        m.writeIndex = ring.advance(m.writeIndex);
        m.readIndex = ring.advance(m.readIndex);
        return at;
    }

    double process(double x) noexcept
    {
        Motion m = motion();
        const Tolvane::ReverbAlgo::RingPosition at = advance(m);
        setMotion(m);
        const double delayed = ring.read(at.read, at.write, frac, x);
        ring.write(at.write, x);
        return delayed;
    }

    // The same sine, rate, depth and write position, with rings as long: both place every read alike.
    bool movesAlike(const ModulatedDelay& other) const noexcept
    {
        return depthMs == other.depthMs && samplesPerMs == other.samplesPerMs && phase == other.phase &&
               phaseIncrement == other.phaseIncrement && twoPi == other.twoPi && writeIndex == other.writeIndex &&
               ring.getLength() == other.ring.getLength();
    }

    // Two delays stepped together over a run of frames, process on the first in lane 0 and on the
    // second in lane 1, their motions in registers until store. Alike, for delays that move alike,
    // the first's motion serves both.
    template <bool Alike>
    class Pair
    {
    public:
        Pair(ModulatedDelay& first, ModulatedDelay& second) noexcept
            : m_first(first), m_second(second), m_motion(first.motion()), m_otherMotion(second.motion())
        {
        }

        Tolvane::Algos::DoublePair process(Tolvane::Algos::DoublePair x) noexcept
        {
            const Tolvane::ReverbAlgo::RingPosition at = m_first.advance(m_motion);
            Tolvane::ReverbAlgo::RingPosition otherAt = at;
            if constexpr (!Alike)
                otherAt = m_second.advance(m_otherMotion);
            const Motion& other = Alike ? m_motion : m_otherMotion;
            const auto delayed = Tolvane::ReverbAlgo::readPair(
                m_first.ring, at, m_second.ring, otherAt,
                Tolvane::Algos::DoublePair{static_cast<double>(m_motion.frac), static_cast<double>(other.frac)}, x);
            m_first.ring.write(at.write, x[0]);
            m_second.ring.write(otherAt.write, x[1]);
            return delayed;
        }

        void store() const noexcept
        {
            m_first.setMotion(m_motion);
            m_second.setMotion(Alike ? m_motion : m_otherMotion);
        }

    private:
        ModulatedDelay& m_first;
        ModulatedDelay& m_second;
        Motion m_motion;
        Motion m_otherMotion;
    };
};

namespace Tolvane::ReverbAlgo
{
// Feed-forward/feedback all-pass on a float line of maxMs; its recirculating value passes damp.
template <int maxMs>
class AllPass
{
public:
    virtual ~AllPass() = default;

    virtual void prepare(double sampleRate) { m_line.prepare(sampleRate); }
    virtual void clear() noexcept { m_line.clear(); }
    virtual void damp(double&) noexcept {}

    double process(double x) noexcept
    {
        const double c = m_line.read(x) - m_gain * x;
        double v = c;
        damp(v);
        m_line.writeAndAdvance(v * m_gain + x);
        return c;
    }

    void setDelay(double ms) noexcept { m_line.setDelay(ms); }
    void setGain(double gain) noexcept { m_gain = gain; }
    double getGain() const noexcept { return m_gain; }
    double getDelayMs() const noexcept { return m_line.getDelayMs(); }
    const InterleavedRing<1>& getRing() const noexcept { return m_line.getRing(); }

protected:
    SingleLine<maxMs> m_line;
    double m_gain = 0.6;
};

// The all-pass with a low-pass and a slowly modulated delay in its loop.
template <int maxMs>
class AllPassDampDetuned final : public AllPass<maxMs>
{
public:
    AllPassDampDetuned() { m_lowPass.designLowPass(1000.0); }

    void prepare(double sampleRate) override
    {
        AllPass<maxMs>::prepare(sampleRate);
        m_lowPass.setSampleRate(sampleRate);
        m_modulation.prepare(sampleRate);
    }

    void clear() noexcept override
    {
        AllPass<maxMs>::clear();
        m_lowPass.x1 = m_lowPass.y1 = 0.0;
        m_modulation.clear();
    }

    void damp(double& value) noexcept override { value = m_modulation.process(m_lowPass.process(value)); }

    // process on this all-pass in lane 0 and on other in lane 1 of count frames in turn, in place.
    // While their modulations move alike, as when both were set up alike, their reads are placed once.
    void processPair(AllPassDampDetuned& other, Tolvane::Algos::DoublePair* frames, std::size_t count) noexcept
    {
        if (m_modulation.movesAlike(other.m_modulation))
            processPairWith<true>(other, frames, count);
        else
            processPairWith<false>(other, frames, count);
    }

    OnePoleFilter& getLowPass() noexcept { return m_lowPass; }
    const OnePoleFilter& getLowPass() const noexcept { return m_lowPass; }
    ModulatedDelay& getModulation() noexcept { return m_modulation; }
    const ModulatedDelay& getModulation() const noexcept { return m_modulation; }

private:
    template <bool Alike>
    void processPairWith(AllPassDampDetuned& other, Tolvane::Algos::DoublePair* frames, std::size_t count) noexcept
    {
        using Tolvane::Algos::DoublePair;
        typename SingleLine<maxMs>::Pair lines(this->m_line, other.m_line);
        ModulatedDelay::Pair<Alike> modulations(m_modulation, other.m_modulation);
        Tolvane::Algos::OnePolePair lowPass(m_lowPass, other.m_lowPass);
        const DoublePair gain{this->m_gain, other.m_gain};
        for (std::size_t k = 0; k < count; ++k)
        {
            const DoublePair x = frames[k];
            const DoublePair c = lines.read(x) - gain * x;
            const DoublePair v = modulations.process(lowPass.process(c));
            lines.writeAndAdvance(v * gain + x);
            frames[k] = c;
        }
        lines.store();
        modulations.store();
        lowPass.store(m_lowPass, other.m_lowPass);
    }

    OnePoleFilter m_lowPass;
    ModulatedDelay m_modulation;
};

// An interleaved multi-channel delay that its owner reads and writes channel by channel; its
// block processing is left unused.
template <int maxMs, int Channels>
class DelayMultiChan : public MixableEffectBase
{
public:
    DelayMultiChan()
    {
        for (int c = 0; c < Channels; ++c)
            m_writeIndex[static_cast<std::size_t>(c)] = c;
        m_readIndex = m_writeIndex;
    }

    void setDelay(int channel, float ms) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        m_delayMs[c] = ms;
        placeRead(m_ring, m_writeIndex[c], static_cast<double>(ms * m_samplesPerMs), m_readIndex[c], m_frac[c]);
    }

    // From the next prepare on, a ring only as long as delays up to longestMs need; longer ones are
    // held at its end.
    void limitDelay(float longestMs) noexcept { m_longestMs = longestMs; }

    // One time for every channel, placed once.
    void setDelayAll(float ms) noexcept
    {
        const double delay = m_ring.clampDelay(static_cast<double>(ms * m_samplesPerMs));
        const int whole = static_cast<int>(delay);
        const auto frac = static_cast<float>(delay - whole);
        for (std::size_t c = 0; c < static_cast<std::size_t>(Channels); ++c)
        {
            m_delayMs[c] = ms;
            m_readIndex[c] = m_ring.readIndexFor(m_writeIndex[c], whole);
            m_frac[c] = frac;
        }
    }

    double read(int channel, double current) const noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        return m_ring.read(m_readIndex[c], m_writeIndex[c], m_frac[c], current);
    }

    // Writes at the channel's write index and moves both of its indices on by one frame.
    void write(int channel, double value) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        m_ring.write(m_writeIndex[c], value);
        m_writeIndex[c] = m_ring.advance(m_writeIndex[c]);
        m_readIndex[c] = m_ring.advance(m_readIndex[c]);
    }

    // Frame by frame: setDelayAll (ms[k * msStride]), then read and write every channel in turn.
    // Frame k of channel c is values[k * frameStride + c * channelStride], replaced by what was read.
    void processFrames(const float* ms, std::size_t msStride, double* values, std::size_t frameStride,
                       std::size_t channelStride, int count) noexcept
    {
        if (count <= 0)
            return;
        if constexpr (Channels == 2)
        {
            processFramePairs(ms, msStride, values, frameStride, channelStride, count);
            return;
        }
        // Channel c's slots are always channel 0's plus c: the indices are worked out once a frame.
        forEachFrame(ms, msStride, values, frameStride, count,
                     [this, channelStride](const FrameRead& read, double* frame, int writeIndex)
                     {
                         const auto f = static_cast<double>(read.frac);
                         for (int c = 0; c < Channels; ++c)
                         {
                             double& value = frame[static_cast<std::size_t>(c) * channelStride];
                             const double newer =
                                 read.whole == 0 ? value : static_cast<double>(m_ring.at(read.index + c));
                             const double delayed =
                                 f * static_cast<double>(m_ring.at(read.older + c)) + (1.0 - f) * newer;
                             m_ring.write(writeIndex + c, value);
                             value = delayed;
                         }
                     });
    }

    void clear() noexcept { m_ring.clear(); }

    float getDelayMs(int channel) const noexcept { return m_delayMs[static_cast<std::size_t>(channel)]; }
    float getSamplesPerMs() const noexcept { return m_samplesPerMs; }
    const InterleavedRing<Channels>& getRing() const noexcept { return m_ring; }

private:
    // processFrames for a pair: both channels' slots of a frame sit side by side, so they are read,
    // interpolated and written as the two lanes of a register, each lane with the steps of one
    // channel. Reading both before writing both changes nothing: a frame's write slot is neither
    // channel's older slot, and at a whole delay of 0 the read slot is not read at all.
    void processFramePairs(const float* ms, std::size_t msStride, double* values, std::size_t frameStride,
                           std::size_t channelStride, int count) noexcept
    {
        float* ring = m_ring.slots();
        const auto pairAt = [ring](int index)
        { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ring + index)))); };
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d smallestFloat = _mm_set1_pd(static_cast<double>(std::numeric_limits<float>::min()));
        forEachFrame(ms, msStride, values, frameStride, count,
                     [&](const FrameRead& read, double* frame, int writeIndex)
                     {
                         const auto f = static_cast<double>(read.frac);
                         const __m128d value = _mm_set_pd(frame[channelStride], frame[0]);
                         const __m128d newer = read.whole == 0 ? value : pairAt(read.index);
                         const __m128d delayed = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(f), pairAt(read.older)),
                                                            _mm_mul_pd(_mm_set1_pd(1.0 - f), newer));
                         // write: flushToFloat on both.
                         const __m128d rounded = _mm_cvtps_pd(_mm_cvtpd_ps(value));
                         const __m128d written =
                             _mm_andnot_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, rounded), smallestFloat), rounded);
                         _mm_storel_epi64(reinterpret_cast<__m128i*>(ring + writeIndex),
                                          _mm_castps_si128(_mm_cvtpd_ps(written)));
                         _mm_storel_pd(frame, delayed);
                         _mm_storeh_pd(frame + channelStride, delayed);
                     });
    }

    // The frames in turn, each with where it reads; then the channels' delays and positions.
    template <typename Step>
    void forEachFrame(const float* ms, std::size_t msStride, double* values, std::size_t frameStride, int count,
                      Step&& step) noexcept
    {
        // The ring's sizes in locals: the steps' stores could otherwise alias them.
        const Sizes sizes{m_ring.getLength(), m_ring.clampDelay(std::numeric_limits<double>::max()), m_samplesPerMs};
        int writeIndex = m_writeIndex[0];
        FrameRead read;
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
        {
            read = readFor(sizes, ms[k * msStride], writeIndex);
            step(read, values + k * frameStride, writeIndex);
            writeIndex += Channels;
            writeIndex = writeIndex >= sizes.length ? writeIndex - sizes.length : writeIndex;
        }
        finishFrames(ms[static_cast<std::size_t>(count - 1) * msStride], writeIndex, read);
    }

    // Where a frame at a delay of ms reads channel 0: its whole part, the fraction, the read slot
    // and the frame before it.
    struct FrameRead
    {
        int whole = 0;
        float frac = 0.0f;
        int index = 0;
        int older = 0;
    };

    struct Sizes
    {
        int length;
        double longestDelay;
        float samplesPerMs;
    };

    // The ring's readIndexFor and clampDelay on the sizes given.
    static FrameRead readFor(const Sizes& sizes, float ms, int writeIndex) noexcept
    {
        const double delay = std::clamp(static_cast<double>(ms * sizes.samplesPerMs), 0.0, sizes.longestDelay);
        FrameRead read;
        read.whole = static_cast<int>(delay);
        read.frac = static_cast<float>(delay - read.whole);
        const int index = writeIndex - read.whole * Channels;
        read.index = index < 0 ? index + sizes.length : index;
        read.older = read.index - Channels < 0 ? read.index - Channels + sizes.length : read.index - Channels;
        return read;
    }

    // The channels' delays and positions after a run of frames that ended with last.
    void finishFrames(float lastMs, int writeIndex, const FrameRead& last) noexcept
    {
        for (int c = 0; c < Channels; ++c)
        {
            const auto i = static_cast<std::size_t>(c);
            m_delayMs[i] = lastMs;
            m_frac[i] = last.frac;
            m_writeIndex[i] = writeIndex + c;
            m_readIndex[i] = m_ring.readIndexFor(writeIndex, last.whole) + c;
        }
    }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override
    {
        m_sampleRate = static_cast<float>(spec.sampleRate);
        m_samplesPerMs = static_cast<float>(spec.sampleRate * 0.001);
        m_ring.allocateFor(spec.sampleRate, static_cast<double>(m_longestMs), maxMs);
        for (int c = 0; c < Channels; ++c)
        {
            m_writeIndex[static_cast<std::size_t>(c)] = c;
            setDelay(c, m_delayMs[static_cast<std::size_t>(c)]);
        }
    }

    void processEffect(juce::AudioBuffer<float>&) override {}

private:
    InterleavedRing<Channels> m_ring;
    std::array<int, static_cast<std::size_t>(Channels)> m_writeIndex{};
    std::array<int, static_cast<std::size_t>(Channels)> m_readIndex{};
    std::array<float, static_cast<std::size_t>(Channels)> m_delayMs{};
    std::array<float, static_cast<std::size_t>(Channels)> m_frac{};
    float m_sampleRate = 44100.0f;
    float m_samplesPerMs = 44.1f;
    float m_longestMs = static_cast<float>(maxMs);
};

// A bank of sines with their own frequencies and phase offsets, stepped together.
template <int Channels>
struct SineMultiChan
{
    float sampleRate = 44100.0f;
    std::array<float, static_cast<std::size_t>(Channels)> frequencyHz = filled(1.0f);
    std::array<float, static_cast<std::size_t>(Channels)> phaseOffset{};
    std::array<float, static_cast<std::size_t>(Channels)> phase{};
    std::array<float, static_cast<std::size_t>(Channels)> phaseIncrement{};
    std::array<float, static_cast<std::size_t>(Channels)> output{};

    void updateIncrements() noexcept
    {
        for (std::size_t c = 0; c < Channels; ++c)
            phaseIncrement[c] =
                static_cast<float>(static_cast<double>(frequencyHz[c]) / static_cast<double>(sampleRate) * k_twoPi);
    }

    // The phases of count steps without the outputs, which step works out again before they
    // are used.
    void advance(int count) noexcept
    {
        using Lanes = juce::dsp::SIMDRegister<float>;
        constexpr std::size_t width = Lanes::size();
        constexpr auto pi = static_cast<float>(k_pi);
        constexpr auto twoPi = static_cast<float>(k_twoPi);
        constexpr auto channels = static_cast<std::size_t>(Channels);
        if constexpr (channels % width == 0)
        {
            // Several channels a step; subtracting 0 where no wrap is due leaves a phase as it is.
            constexpr std::size_t groups = channels / width;
            alignas(Lanes::SIMDRegisterSize) std::array<float, channels> values;
            std::array<Lanes, groups> at;
            std::array<Lanes, groups> increment;
            for (std::size_t g = 0; g < groups; ++g)
            {
                std::copy_n(phaseIncrement.begin() + static_cast<std::ptrdiff_t>(g * width), width,
                            values.begin() + static_cast<std::ptrdiff_t>(g * width));
                increment[g] = Lanes::fromRawArray(&values[g * width]);
                std::copy_n(phase.begin() + static_cast<std::ptrdiff_t>(g * width), width,
                            values.begin() + static_cast<std::ptrdiff_t>(g * width));
                at[g] = Lanes::fromRawArray(&values[g * width]);
            }
            const auto limit = Lanes::expand(pi);
            const auto turn = Lanes::expand(twoPi);
            for (int k = 0; k < count; ++k)
                for (std::size_t g = 0; g < groups; ++g)
                {
                    const auto next = at[g] + increment[g];
                    at[g] = next - (turn & Lanes::greaterThanOrEqual(next, limit));
                }
            for (std::size_t g = 0; g < groups; ++g)
                at[g].copyToRawArray(&values[g * width]);
            phase = values;
        }
        else
        {
            for (std::size_t c = 0; c < Channels; ++c)
                for (int k = 0; k < count; ++k)
                {
                    const float next = phase[c] + phaseIncrement[c];
                    phase[c] = next >= pi ? next - twoPi : next;
                }
        }
    }

    void step() noexcept
    {
        constexpr auto pi = static_cast<float>(k_pi);
        constexpr auto twoPi = static_cast<float>(k_twoPi);
        for (std::size_t c = 0; c < Channels; ++c)
        {
            float at = phase[c] + phaseOffset[c];
            if (at >= pi)
                at -= twoPi;
            output[c] = fastSin(at);
            phase[c] += phaseIncrement[c];
            if (phase[c] >= pi)
                phase[c] -= twoPi;
        }
    }

private:
    static constexpr std::array<float, static_cast<std::size_t>(Channels)> filled(float value)
    {
        std::array<float, static_cast<std::size_t>(Channels)> values{};
        values.fill(value);
        return values;
    }
};
} // namespace Tolvane::ReverbAlgo

namespace Quarrow
{
// Sides x stages x all-passes per side and stage modulated all-pass channels, each on a line of
// its own, driven channel by channel by the hall; its block processing is left unused.
template <int maxMs, int Sides, int Stages, int PerStage>
class AllPass3DetunedMultiStage : public MixableEffectBase
{
public:
    static constexpr int k_channels = Sides * Stages * PerStage;
    using Lines = Tolvane::ReverbAlgo::LineBank<maxMs, k_channels>;

    AllPass3DetunedMultiStage() { m_gain.fill(0.6f); }

    void updateReadPositions() noexcept
    {
        // Unmodulated, a placed read only moves on with the writes, which advanceRead does.
        if (m_readsPlaced)
            return;
        for (std::size_t c = 0; c < k_channels; ++c)
            m_lines.place(static_cast<int>(c), floored(readDelay(c)));
        m_readsPlaced = unmodulated();
    }

    // Where each channel reads in a frame, as updateReadPositions places it.
    using ReadPlacements = std::array<Tolvane::ReverbAlgo::ReadPlacement, static_cast<std::size_t>(k_channels)>;

    // lfo.step and updateReadPositions for each of count frames, with each frame's reads kept in
    // placements[k] instead of placed; processModulatedSpan places them.
    template <std::size_t Frames>
    void stepReadPlacements(std::array<ReadPlacements, Frames>& placements, int count) noexcept
    {
        const auto frames = static_cast<std::size_t>(count);
        constexpr auto channels = static_cast<std::size_t>(k_channels);
        std::array<double, channels> longest;
        for (std::size_t c = 0; c < channels; ++c)
            longest[c] = m_lines.longestDelay(static_cast<int>(c));
        if constexpr (channels % 4 == 0)
        {
            // Four channels a step, each lane with the very steps of lfo.step, readDelay and place.
            constexpr std::size_t quads = channels / 4;
            __m128 phase[quads];
            __m128 offset[quads];
            __m128 increment[quads];
            __m128 depth[quads];
            __m128 base[quads];
            __m128 sine[quads];
            for (std::size_t q = 0; q < quads; ++q)
            {
                phase[q] = _mm_loadu_ps(&lfo.phase[4 * q]);
                offset[q] = _mm_loadu_ps(&lfo.phaseOffset[4 * q]);
                increment[q] = _mm_loadu_ps(&lfo.phaseIncrement[4 * q]);
                depth[q] = _mm_loadu_ps(&m_depthMs[4 * q]);
                base[q] = _mm_loadu_ps(&m_baseDelayMs[4 * q]);
                sine[q] = _mm_loadu_ps(&lfo.output[4 * q]);
            }
            const __m128 samplesPerMs = _mm_set1_ps(m_samplesPerMs);
            __m128d longestLow[quads];
            __m128d longestHigh[quads];
            for (std::size_t q = 0; q < quads; ++q)
            {
                longestLow[q] = _mm_set_pd(longest[4 * q + 1], longest[4 * q]);
                longestHigh[q] = _mm_set_pd(longest[4 * q + 3], longest[4 * q + 2]);
            }
            // floored, then each ring's clamp from above, in double as place has it: max and min
            // pick as std::max(0.0, delay) and std::clamp do, a NaN delay giving 0 too.
            const auto clamped = [](__m128d delay, __m128d longestDelay)
            { return _mm_min_pd(_mm_max_pd(delay, _mm_setzero_pd()), longestDelay); };
            for (std::size_t k = 0; k < frames; ++k)
                for (std::size_t q = 0; q < quads; ++q)
                {
                    using namespace Tolvane::ReverbAlgo;
                    sine[q] = fastSin4(wrapPhase4(_mm_add_ps(phase[q], offset[q])));
                    phase[q] = wrapPhase4(_mm_add_ps(phase[q], increment[q]));
                    const __m128 delay = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(sine[q], depth[q]), base[q]), samplesPerMs);
                    const __m128d low = clamped(_mm_cvtps_pd(delay), longestLow[q]);
                    const __m128d high = clamped(_mm_cvtps_pd(_mm_movehl_ps(delay, delay)), longestHigh[q]);
                    const __m128i wholeLow = _mm_cvttpd_epi32(low);
                    const __m128i wholeHigh = _mm_cvttpd_epi32(high);
                    const __m128 fracLow = _mm_cvtpd_ps(_mm_sub_pd(low, _mm_cvtepi32_pd(wholeLow)));
                    const __m128 fracHigh = _mm_cvtpd_ps(_mm_sub_pd(high, _mm_cvtepi32_pd(wholeHigh)));
                    // Whole and fraction side by side, channel by channel.
                    auto* out = reinterpret_cast<__m128i*>(&placements[k][4 * q]);
                    _mm_storeu_si128(out, _mm_unpacklo_epi32(wholeLow, _mm_castps_si128(fracLow)));
                    _mm_storeu_si128(out + 1, _mm_unpacklo_epi32(wholeHigh, _mm_castps_si128(fracHigh)));
                }
            for (std::size_t q = 0; q < quads; ++q)
            {
                _mm_storeu_ps(&lfo.phase[4 * q], phase[q]);
                _mm_storeu_ps(&lfo.output[4 * q], sine[q]);
            }
        }
        else
        {
            for (std::size_t k = 0; k < frames; ++k)
            {
                lfo.step();
                for (std::size_t c = 0; c < channels; ++c)
                {
                    const double delay = std::clamp(floored(readDelay(c)), 0.0, longest[c]);
                    const int whole = static_cast<int>(delay);
                    placements[k][c] = {whole, static_cast<float>(delay - whole)};
                }
            }
        }
        m_readsPlaced = unmodulated();
    }

    // processChannel on each of count values of one channel in turn, each frame's read placed at
    // placements[k], and the positions moved on after each as advanceRead and advanceWrite would.
    // Any delay goes, as frame by frame.
    template <std::size_t Frames>
    void processModulatedSpan(int channel, float* values, int count,
                              const std::array<ReadPlacements, Frames>& placements) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        const float gain = m_gain[c];
        m_lines.processPlacedSpan(
            channel, values, count, [&placements, c](std::size_t k) { return placements[k][c]; },
            [gain](float& value, double delayed)
            {
                const auto d = static_cast<float>(delayed);
                const float w = value - gain * d;
                value = d + gain * w;
                return static_cast<double>(w);
            });
    }

    float processChannel(int channel, float x) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        const auto d = static_cast<float>(m_lines.read(channel, static_cast<double>(x)));
        const float w = x - m_gain[c] * d;
        m_lines.write(channel, static_cast<double>(w));
        return d + m_gain[c] * w;
    }

    // processChannel on each of count values through the given channels one after another, every
    // channel's read and write moved on after each value as advanceRead and advanceWrite would.
    // Only while the reads stay placed, and for count at most k_maxSpan and every channel's whole
    // delay: no read then takes what the span writes, so the reads are copied out first.
    template <std::size_t N>
    void processSeriesSpan(const std::array<int, N>& channels, float* values, int count) noexcept
    {
        constexpr auto span = static_cast<std::size_t>(Lines::k_maxSpan);
        std::array<std::array<float, span + 1>, N> held;
        std::array<std::array<float, span>, N> written;
        std::array<double, N> frac;
        std::array<double, N> keep;
        std::array<float, N> gain;
        for (std::size_t i = 0; i < N; ++i)
        {
            frac[i] = static_cast<double>(m_lines.copyReadSpan(channels[i], count, held[i].data()));
            keep[i] = 1.0 - frac[i];
            gain[i] = m_gain[static_cast<std::size_t>(channels[i])];
        }
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
        {
            float x = values[k];
            for (std::size_t i = 0; i < N; ++i)
            {
                const auto d = static_cast<float>(frac[i] * static_cast<double>(held[i][k]) +
                                                  keep[i] * static_cast<double>(held[i][k + 1]));
                const float w = x - gain[i] * d;
                written[i][k] = std::abs(w) < std::numeric_limits<float>::min() ? 0.0f : w;
                x = d + gain[i] * w;
            }
            values[k] = x;
        }
        for (std::size_t i = 0; i < N; ++i)
            m_lines.writeFlushedSpan(channels[i], written[i].data(), count);
    }

    // The whole frames between the channel's write and its placed read.
    int wholeDelay(int channel) const noexcept { return m_lines.wholeDelay(channel); }

    // Unmodulated, so the read positions only move on with the writes.
    bool readsPlaced() const noexcept { return m_readsPlaced; }

    void advanceWrite() noexcept { m_lines.advanceWrites(); }
    void advanceRead() noexcept { m_lines.advanceReads(); }

    void clear() noexcept { m_lines.clear(); }

    void setGain(int channel, float gain) noexcept { m_gain[static_cast<std::size_t>(channel)] = gain; }
    void setBaseDelay(int channel, float ms) noexcept
    {
        m_baseDelayMs[static_cast<std::size_t>(channel)] = ms;
        m_readsPlaced = false;
    }
    void setDepth(int channel, float ms) noexcept
    {
        m_depthMs[static_cast<std::size_t>(channel)] = ms;
        m_readsPlaced = false;
    }
    float getBaseDelay(int channel) const noexcept { return m_baseDelayMs[static_cast<std::size_t>(channel)]; }
    float getDepth(int channel) const noexcept { return m_depthMs[static_cast<std::size_t>(channel)]; }
    const Lines& getLines() const noexcept { return m_lines; }
    // The longest read delay each channel will take, in ms, for its line's length from the next
    // prepare on; 0 keeps the full maxMs.
    void setLongestDelays(const std::array<double, static_cast<std::size_t>(k_channels)>& ms) noexcept
    {
        m_longestDelayMs = ms;
    }

    Tolvane::ReverbAlgo::SineMultiChan<k_channels> lfo;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override
    {
        m_sampleRate = static_cast<float>(spec.sampleRate);
        m_samplesPerMs = static_cast<float>(spec.sampleRate * 0.001);
        auto longest = m_longestDelayMs;
        for (auto& delay : longest)
            delay *= spec.sampleRate * 0.001;
        m_lines.allocate(spec.sampleRate, longest);
        lfo.sampleRate = m_sampleRate;
        lfo.updateIncrements();
        m_readsPlaced = false;
    }

    void processEffect(juce::AudioBuffer<float>&) override {}

private:
    float readDelay(std::size_t c) const noexcept
    {
        return (lfo.output[c] * m_depthMs[c] + m_baseDelayMs[c]) * m_samplesPerMs;
    }

    static double floored(float delay) noexcept { return std::max(0.0, static_cast<double>(delay)); }

    bool unmodulated() const noexcept
    {
        return std::all_of(m_depthMs.begin(), m_depthMs.end(), [](float depth) { return depth == 0.0f; });
    }

    bool m_readsPlaced = false;
    Lines m_lines;
    std::array<float, static_cast<std::size_t>(k_channels)> m_gain{};
    std::array<float, static_cast<std::size_t>(k_channels)> m_baseDelayMs{};
    std::array<float, static_cast<std::size_t>(k_channels)> m_depthMs{};
    std::array<double, static_cast<std::size_t>(k_channels)> m_longestDelayMs{};
    float m_sampleRate = 44100.0f;
    float m_samplesPerMs = 44.1f;
};
} // namespace Quarrow
