// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/HallVerb.h"

#include "Dsp/Algos/StereoBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include <emmintrin.h>

namespace Quarrow
{
namespace
{
// Milliseconds before scaling by the size factor.
constexpr std::array<float, 16> k_allPassDelays{13.3f, 15.1f, 23.1f, 21.9f, 17.7f, 19.9f, 31.3f, 29.1f,
                                                21.9f, 23.7f, 33.1f, 31.7f, 27.1f, 29.9f, 37.3f, 33.7f};
// The even entries are the left lines and the odd ones the right: stage k uses entries 2k and 2k +
// 1. In milliseconds too, so 49.7 runs from 9.94 at a length of 0 percent (factor 0.2) to 248.5 at
// 100 percent (factor 5).
constexpr std::array<float, 8> k_delayLengths{49.7f, 51.3f, 53.3f, 57.3f, 63.3f, 67.3f, 71.3f, 73.7f};
constexpr float k_allPassGain = -0.71f;
} // namespace

template <int Sides, int Stages, int PerStage>
HallVerb<Sides, Stages, PerStage>::HallVerb()
{
    // Four all-passes belong to each stage, so the whole-number c / 4 is the stage: channels 4 to
    // 7 all start at pi / 2.
    for (int c = 0; c < k_allPassChannels; ++c)
    {
        m_allPasses.setGain(c, k_allPassGain);
        // Stages 0 to 3 a quarter turn apart.
        m_allPasses.lfo.phaseOffset[static_cast<std::size_t>(c)] =
            static_cast<float>(c / 4) * static_cast<float>(Tolvane::ReverbAlgo::k_pi / 2.0);
    }
    for (auto& filter : m_lowPass)
        filter.designLowPass(20000.0);
    for (auto& filter : m_highPass)
        filter.designHighPass(20.0);
}

// Only notes the value. The feedback gain also depends on the size factor, so update() works it
// out at the next processSample, which the dirty flag forces by holding chunkLength at 0.
template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setDecay(double percent) noexcept
{
    m_decayPercent = percent;
    m_dirty = true;
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setLength(double percent) noexcept
{
    // The lines are allocated for the longest length at prepareEffect, so a larger request is cut
    // here before it can place a read beyond them.
    percent = std::min(percent, m_longestLength);
    m_lengthPercent = percent;
    auto& ramp = m_lengthRamp;
    const auto target = static_cast<float>(percent);
    // The same target again leaves a running glide alone instead of stretching it by a fresh ramp.
    if (ramp.target != target)
    {
        ramp.target = target;
        if (ramp.rampLength > 0)
        {
            // A new target in mid-glide sets out from the current value and takes the full ramp
            // again, so the length never jumps. From 50 to 100 percent over 1000 frames, the step
            // is 0.05.
            ramp.remaining = ramp.rampLength;
            ramp.step = (target - ramp.current) / static_cast<float>(ramp.rampLength);
        }
        else
        {
            ramp.current = target;
            ramp.remaining = 0;
        }
    }
    m_dirty = true;
}

// The cutoff touches neither delays nor feedback, so the filters change at once and no update is
// asked for.
template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setHighCut(double hz) noexcept
{
    for (auto& filter : m_lowPass)
        filter.designLowPass(hz);
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setLowCut(double hz) noexcept
{
    for (auto& filter : m_highPass)
        filter.designHighPass(hz);
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::setModulation(float depthMs, float rateHz) noexcept
{
    // The all-pass lines have room for the deepest modulation on top of their scaled delay, and no
    // more.
    depthMs = std::min(depthMs, m_deepestModulation);
    for (int c = 0; c < k_allPassChannels; ++c)
        m_allPasses.setDepth(c, depthMs);
    m_allPasses.lfo.frequencyHz.fill(rateHz);
    m_allPasses.lfo.updateIncrements();
}

// Applies the limits to the present settings as well. Raising them later does not bring back a
// length or depth already cut, as only the cut value is kept, and the storage follows them only at
// the next prepareEffect.
template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::limitSize(double longestPercent, float deepestMs) noexcept
{
    m_longestLength = longestPercent;
    m_deepestModulation = deepestMs;
    setLength(m_lengthPercent);
    for (int c = 0; c < k_allPassChannels; ++c)
        m_allPasses.setDepth(c, std::min(m_allPasses.getDepth(c), deepestMs));
}

// Silences the tail, including the last stage's outputs that would feed stage 0 in the next frame.
// The settings and a running length glide stay as they are.
template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::clear() noexcept
{
    m_allPasses.clear();
    m_delays.clear();
    for (auto* filters : {&m_lowPass, &m_highPass})
        for (auto& filter : *filters)
            filter.x1 = filter.y1 = 0.0;
    m_lastLeft = m_lastRight = 0.0;
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    const auto channels = static_cast<int>(spec.numChannels);
    m_samplesPerMs = static_cast<float>(spec.sampleRate * 0.001);
    // Unlimited, every line keeps the full length; limited, the longest delays the size factor and
    // the modulation can reach, with room for a length glide's rounding.
    std::array<double, static_cast<std::size_t>(k_delayChannels)> longestLines{};
    std::array<double, static_cast<std::size_t>(k_allPassChannels)> longestAllPasses{};
    if (std::isfinite(m_longestLength) && std::isfinite(m_deepestModulation))
    {
        // One percent point and another hundredth of slack: for a limit of 100 the factor is 5.215
        // rather than 5, so the 73.7 ms line gets about 384 ms, or 18449 samples at 48 kHz.
        const double sizeFactor = 0.2 * std::pow(25.0, (m_longestLength + 1.0) / 100.0) * 1.01;
        for (std::size_t c = 0; c < longestLines.size(); ++c)
            longestLines[c] = static_cast<double>(k_delayLengths[c]) * sizeFactor * spec.sampleRate * 0.001;
        // These stay in milliseconds, while the delay lines above are given in samples. The depth
        // is added after scaling, as the size factor does not stretch it.
        for (std::size_t c = 0; c < longestAllPasses.size(); ++c)
            longestAllPasses[c] =
                static_cast<double>(k_allPassDelays[c]) * sizeFactor + static_cast<double>(m_deepestModulation);
    }
    m_delays.allocate(spec.sampleRate, longestLines);
    m_allPasses.setLongestDelays(longestAllPasses);
    // Stepped channel by channel here, never run on blocks: no room for one.
    m_allPasses.prepare(spec.sampleRate, channels, 1);
    for (auto* filters : {&m_lowPass, &m_highPass})
        for (auto& filter : *filters)
            filter.setSampleRate(spec.sampleRate);
    m_lengthRamp.rampLength = static_cast<int>(std::floor(spec.sampleRate * k_rampSeconds));
    m_lengthRamp.remaining = 0;
    // A glide under way ends at its target, since its step was worked out for the old ramp length.
    m_lengthRamp.current = m_lengthRamp.target;
    m_lastLeft = m_lastRight = 0.0;
    // The delays in samples depend on the rate, so the first frame must place them anew.
    m_dirty = true;
}

// Moves the length glide on by one frame and derives from it all that depends on the size:
// feedback, all-pass delays and line delays. Runs at most once a frame, from processSample, so the
// ramp counts frames.
template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::update() noexcept
{
    auto& ramp = m_lengthRamp;
    if (ramp.remaining > 0)
    {
        --ramp.remaining;
        // The last step takes the target itself, so rounding gathered over the steps does not
        // remain.
        ramp.current = ramp.remaining == 0 ? ramp.target : ramp.current + ramp.step;
    }
    else
    {
        ramp.current = ramp.target;
    }

    // Exponential in the length: 0 percent gives 0.2, 50 percent gives 1 and 100 percent gives 5.
    m_sizeFactor = static_cast<float>(0.2 * std::pow(25.0, static_cast<double>(ramp.current) / 100.0));
    const double decayMs = m_decayPercent / 100.0 * 6500.0;
    // The gain that falls to 0.001 (-60 dB) over the decay time, counting 200 ms times the size
    // factor for each pass. At size 1 and 50 percent, 3250 ms hold 16.25 passes and the gain is
    // about 0.654. A decay of zero would divide by zero, so it turns the feedback off.
    m_feedback = decayMs > 0.0 ? std::pow(0.001, static_cast<double>(m_sizeFactor) * 200.0 / decayMs) : 0.0;
    // The update ends with the ramp.
    m_dirty = ramp.remaining > 0;

    for (int c = 0; c < k_allPassChannels; ++c)
        m_allPasses.setBaseDelay(c, k_allPassDelays[static_cast<std::size_t>(c)] * m_sizeFactor);
    for (int c = 0; c < k_delayChannels; ++c)
        m_delays.place(
            c, static_cast<double>(k_delayLengths[static_cast<std::size_t>(c)] * m_sizeFactor * m_samplesPerMs));
}

// One frame through the ring of stages, each fed by the dry input and the previous stage's output.
// It is the reference for processChunkIn, which must keep the same order of all-passes, line and
// filters; a change here needs its counterpart there.
template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::processSample(double& left, double& right) noexcept
{
    if (m_dirty)
        update();
    if (lfoHeard())
        m_allPasses.lfo.step();
    m_allPasses.updateReadPositions();

    const double g = m_feedback;
    // Stage 3's outputs of the frame before, taken crosswise: its right side feeds stage 0's left.
    double a = m_lastRight;
    double b = m_lastLeft;
    double sumL = 0.0;
    double sumR = 0.0;
    for (int k = 0; k < Stages; ++k)
    {
        const auto side = [this, k](int channel, double x)
        {
            float v = m_allPasses.processChannel(4 * k + channel, static_cast<float>(x));
            v = m_allPasses.processChannel(4 * k + 2 + channel, v);
            const int line = 2 * k + channel;
            const auto index = static_cast<std::size_t>(line);
            const double delayed = m_delays.read(line, static_cast<double>(v));
            m_delays.write(line, static_cast<double>(v));
            m_delays.advanceChannel(line);
            return m_lowPass[index].process(m_highPass[index].process(delayed));
        };
        const double outL = side(0, left + g * a);
        const double outR = side(1, right + g * b);
        sumL += outL;
        sumR += outR;
        // Stage 2 takes the sides of stage 1 exchanged, as stage 0 takes those of stage 3.
        a = k == 1 ? outR : outL;
        b = k == 1 ? outL : outR;
    }
    // Kept unexchanged; the exchange happens where the next frame picks them up.
    m_lastLeft = a;
    m_lastRight = b;
    left = flushDenormal(sumL * 0.5);
    right = flushDenormal(sumR * 0.5);
    m_allPasses.advanceRead();
    m_allPasses.advanceWrite();
}

// How many frames processChunkIn may take at once; 0 leaves the next frame to processSample, which
// also runs the pending update.
template <int Sides, int Stages, int PerStage>
int HallVerb<Sides, Stages, PerStage>::chunkLength() const noexcept
{
    // A length glide moves every delay from frame to frame.
    if (m_dirty)
        return 0;
    int length = k_chunk;
    // A chunk reads all its line outputs before it writes, so it may not outlast the shortest
    // delay. The all-passes below can bind sooner: at a length of 0 percent and 48 kHz the first
    // holds 13.3 * 0.2 * 48 = 127.7 samples.
    for (int line = 0; line < k_delayChannels; ++line)
        length = std::min(length, m_delays.wholeDelay(line));
    // Placed all-pass reads are taken for the whole chunk at once too; moving ones frame by frame.
    if (m_allPasses.readsPlaced())
        for (int channel = 0; channel < k_allPassChannels; ++channel)
            length = std::min(length, m_allPasses.wholeDelay(channel));
    return length;
}

// Splits the frame loop into passes over the chunk: read and filter every line, mix the stages
// frame by frame, then run the all-passes and write the lines. This works because no line output
// within the chunk depends on an input of the same chunk, which holds only while count is at most
// chunkLength().
template <int Sides, int Stages, int PerStage>
template <typename Lanes>
void HallVerb<Sides, Stages, PerStage>::processChunkIn(float* left, float* right, int count) noexcept
{
    using Tolvane::Algos::DoublePair;
    using Lines = Tolvane::ReverbAlgo::LineBank<250, k_delayChannels>;
    static_assert(k_chunk <= Lines::k_maxSpan);
    constexpr auto stages = static_cast<std::size_t>(Stages);
    const auto frames = static_cast<std::size_t>(count);

    // Every line's output over the chunk is in it already, as each line's delay is at least the chunk.
    std::array<std::array<double, static_cast<std::size_t>(k_chunk)>, static_cast<std::size_t>(k_delayChannels)>
        delayed;
    for (int line = 0; line < k_delayChannels; ++line)
        m_delays.readSpan(line, count, delayed[static_cast<std::size_t>(line)].data());

    // Every line's filters in one loop, Lanes lines a step (a pair holds a stage's two sides, lines
    // 2k and 2k + 1; a quad two stages), so that the recursions of all of them overlap. Stage k's
    // sides lie side by side in out.
    using Filters = Tolvane::Algos::OnePoleLanes<Lanes>;
    constexpr std::size_t lanes = Filters::k_lanes;
    static_assert(lanes == 2 || lanes == 4);
    constexpr std::size_t groups = static_cast<std::size_t>(k_delayChannels) / lanes;
    // Ties references, not copies, so the same helper serves to load the filters and to store
    // their state back.
    const auto lanesOf = [](auto& bank, std::size_t group)
    {
        const std::size_t line = group * lanes;
        if constexpr (lanes == 2)
            return std::tie(bank[line], bank[line + 1]);
        else
            return std::tie(bank[line], bank[line + 1], bank[line + 2], bank[line + 3]);
    };
    std::array<Filters, groups> highPass;
    std::array<Filters, groups> lowPass;
    for (std::size_t group = 0; group < groups; ++group)
    {
        highPass[group] = std::make_from_tuple<Filters>(lanesOf(m_highPass, group));
        lowPass[group] = std::make_from_tuple<Filters>(lanesOf(m_lowPass, group));
    }
    std::array<std::array<Lanes, static_cast<std::size_t>(k_chunk)>, groups> out;
    for (std::size_t n = 0; n < frames; ++n)
        for (std::size_t group = 0; group < groups; ++group)
        {
            Lanes sides;
            std::apply([&sides, n](const auto&... line) { sides = Lanes{line[n]...}; }, lanesOf(delayed, group));
            highPass[group].filter(sides);
            lowPass[group].filter(sides);
            out[group][n] = sides;
        }
    // The loop ran on local copies of the filters; without this the next chunk would start from
    // stale state.
    for (std::size_t group = 0; group < groups; ++group)
    {
        std::apply([&](auto&... filters) { highPass[group].store(filters...); }, lanesOf(m_highPass, group));
        std::apply([&](auto&... filters) { lowPass[group].store(filters...); }, lanesOf(m_lowPass, group));
    }
    const auto stageOut = [&out](std::size_t k, std::size_t n)
    {
        DoublePair sides;
        std::memcpy(&sides, reinterpret_cast<const double*>(&out[2 * k / lanes][n]) + 2 * k % lanes, sizeof sides);
        return sides;
    };

    // Frame by frame, the wet sum, and each stage's input from the dry input and the stage before
    // (stage 0 from stage 3 one frame earlier), each side as processSample works them out.
    const auto exchanged = [](DoublePair pair) { return DoublePair{pair[1], pair[0]}; };
    const DoublePair g{m_feedback, m_feedback};
    std::array<std::array<std::array<float, static_cast<std::size_t>(k_chunk)>, 2>, stages> inputs;
    struct Frame
    {
        std::array<DoublePair, stages> inputs;
        DoublePair wet;
    };
    // Already crosswise, left lane first, as a and b start in processSample.
    DoublePair feed{m_lastRight, m_lastLeft};
    // Carries feed from call to call, so it must run once for each frame and in order. It reads
    // the dry input, so it has to come before the wet output overwrites that frame. Without a
    // right channel the left feeds both sides.
    const auto work = [&](std::size_t n)
    {
        Frame frame;
        const auto dryLeft = static_cast<double>(left[n]);
        const DoublePair dry{dryLeft, right != nullptr ? static_cast<double>(right[n]) : dryLeft};
        DoublePair sum{0.0, 0.0};
        for (std::size_t k = 0; k < stages; ++k)
        {
            frame.inputs[k] = dry + g * feed;
            const DoublePair sides = stageOut(k, n);
            sum += sides;
            // Stage 2 takes the sides of stage 1 exchanged, as stage 0 takes those of stage 3.
            feed = k % 2 == 1 ? exchanged(sides) : sides;
        }
        frame.wet = Tolvane::Algos::flushDenormals(sum * 0.5);
        return frame;
    };
    // Two frames at a time, each pair's floats rounded together and stored side by side: the
    // first frame's left and the second's, then both rights.
    const auto sideBySide = [](DoublePair first, DoublePair second) {
        return _mm_unpacklo_ps(_mm_cvtpd_ps(std::bit_cast<__m128d>(first)),
                               _mm_cvtpd_ps(std::bit_cast<__m128d>(second)));
    };
    const auto storePair = [](float* to, __m128 values, bool high)
    {
        auto* slots = reinterpret_cast<__m64*>(to);
        if (high)
            _mm_storeh_pi(slots, values);
        else
            _mm_storel_pi(slots, values);
    };
    std::size_t n = 0;
    // An odd count leaves one frame for the loop below: with 5 frames, pairs start at 0 and 2, and
    // frame 4 is left.
    for (; n + 1 < frames; n += 2)
    {
        const Frame first = work(n);
        const Frame second = work(n + 1);
        for (std::size_t k = 0; k < stages; ++k)
        {
            const __m128 values = sideBySide(first.inputs[k], second.inputs[k]);
            storePair(inputs[k][0].data() + n, values, false);
            storePair(inputs[k][1].data() + n, values, true);
        }
        const __m128 wet = sideBySide(first.wet, second.wet);
        storePair(left + n, wet, false);
        if (right != nullptr)
            storePair(right + n, wet, true);
    }
    for (; n < frames; ++n)
    {
        const Frame frame = work(n);
        for (std::size_t k = 0; k < stages; ++k)
        {
            inputs[k][0][n] = static_cast<float>(frame.inputs[k][0]);
            inputs[k][1][n] = static_cast<float>(frame.inputs[k][1]);
        }
        left[n] = static_cast<float>(frame.wet[0]);
        if (right != nullptr)
            right[n] = static_cast<float>(frame.wet[1]);
    }
    // The last stage left feed exchanged, so lane 1 is the left side.
    m_lastLeft = feed[1];
    m_lastRight = feed[0];

    // Placed reads only move on with the writes; moving ones are worked out for every frame first.
    const bool modulated = !m_allPasses.readsPlaced();
    if (modulated)
        m_allPasses.stepReadPlacements(m_readPlacements, count);
    else if (lfoHeard())
        m_allPasses.lfo.advance(count);
    // The lines are written only now, after all their outputs for the chunk have been read. Each
    // all-pass takes the whole span in place, the second working on the result of the first.
    for (int k = 0; k < Stages; ++k)
        for (int side = 0; side < 2; ++side)
        {
            float* values = inputs[static_cast<std::size_t>(k)][static_cast<std::size_t>(side)].data();
            const std::array<int, 2> allPasses{4 * k + side, 4 * k + 2 + side};
            if (modulated)
                for (const int allPass : allPasses)
                    m_allPasses.processModulatedSpan(allPass, values, count, m_readPlacements);
            else
                m_allPasses.processSeriesSpan(allPasses, values, count);
            m_delays.writeSpan(2 * k + side, values, count);
        }
}

template <int Sides, int Stages, int PerStage>
bool HallVerb<Sides, Stages, PerStage>::wideLanesAvailable() noexcept
{
    return Tolvane::Algos::wideLanesAvailable();
}

template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::processChunk(float* left, float* right, int count) noexcept
{
    processChunkIn<Tolvane::Algos::DoublePair>(left, right, count);
}

// The chunk's whole body is inlined here, so that all of it is built for the wide registers, and
// each quad of filters steps in one of them.
template <int Sides, int Stages, int PerStage>
VELMO_HALL_WIDE_TARGET void HallVerb<Sides, Stages, PerStage>::processChunkWide(float* left, float* right,
                                                                                int count) noexcept
{
    processChunkIn<Tolvane::Algos::DoubleQuad>(left, right, count);
}

// Runs chunks while the delays stand still and single frames while an update is pending, so a
// length glide goes frame by frame and chunks resume once it ends.
template <int Sides, int Stages, int PerStage>
void HallVerb<Sides, Stages, PerStage>::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoChunk(
        buffer, [this](int remaining) { return std::min(chunkLength(), remaining); },
        [this](float* left, float* right, int count)
        {
            if (m_wideLanes)
                processChunkWide(left, right, count);
            else
                processChunk(left, right, count);
        },
        [this](double& left, double& right) { processSample(left, right); });
}

// The member bodies are in this source file, so each other shape needs its own line here. The
// tables fit this one: 2 * 4 * 2 = 16 all-pass delays and 2 * 4 = 8 line lengths.
template class HallVerb<2, 4, 2>;
} // namespace Quarrow
