// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/BPBReverb.h"

#include "Dsp/Algos/BiquadPair.h"
#include "Dsp/Algos/StereoBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
// Milliseconds before scaling by the size: combs 0-2 left, 3-5 right.
constexpr std::array<double, 6> k_combDelays{35.7, 42.7, 48.3, 32.9, 41.3, 51.1};
// Modulation depths in milliseconds, in the comb order above; unlike the comb delays they are not
// scaled by the size.
constexpr std::array<double, 6> k_branchDepths{3.0, 5.0, 7.0, 2.7, 5.3, 8.1};
constexpr std::array<double, 6> k_branchRates{0.13, 0.31, 0.43, 0.17, 0.33, 0.41};
// Two in a row per side: entries 0 and 1 are the left side's, 2 and 3 the right's.
constexpr std::array<double, 4> k_diffuserDelays{5.0, 1.7, 5.0, 1.7};
} // namespace

// Derives the all-pass coefficient from cutoffHz, so a cutoff changed later has no effect until
// the next prepare. At a cutoff of a quarter of the sample rate t is 1 and a is 0, which leaves a
// plain four-sample delay.
void DispersionAllPass::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    const double t = std::tan(Tolvane::ReverbAlgo::k_pi * cutoffHz / sampleRate);
    a = (t - 1.0) / (t + 1.0);
    clear();
}

void DispersionAllPass::clear() noexcept
{
    x.fill(0.0);
    y.fill(0.0);
}

namespace
{
using Tolvane::Algos::DoublePair;

// The four-sample histories of a lane pair of stages by slot: slot l holds what the latest frame
// of index l mod 4 left, the only one frame l + 4 hears, so a run steps four slots side by side.
struct SlotHistory
{
    std::array<DoublePair, 4> x;
    std::array<DoublePair, 4> y;
};

// The stages keep their histories oldest first, so entry 0 is the sample four frames before frame
// 0 and belongs in slot 0.
SlotHistory loadHistory(const DispersionAllPass& left, const DispersionAllPass& right) noexcept
{
    SlotHistory h{};
    for (std::size_t k = 0; k < 4; ++k)
    {
        h.x[k] = DoublePair{left.x[k], right.x[k]};
        h.y[k] = DoublePair{left.y[k], right.y[k]};
    }
    return h;
}

// Back to oldest first after count frames.
void storeHistory(const std::array<DoublePair, 4>& x, const std::array<DoublePair, 4>& y, int count,
                  DispersionAllPass& left, DispersionAllPass& right) noexcept
{
    for (std::size_t k = 0; k < 4; ++k)
    {
        // The oldest entry sits in the slot the next frame would use. After 6 frames slots 0 to 3
        // hold frames 4, 5, 2 and 3, and reading from slot 6 mod 4 = 2 gives 2, 3, 4, 5. With a
        // count below 4 the slots not reached still hold older entries, and the order holds too.
        const auto slot = static_cast<std::size_t>(count + static_cast<int>(k)) & 3u;
        left.x[k] = x[slot][0];
        right.x[k] = x[slot][1];
        left.y[k] = y[slot][0];
        right.y[k] = y[slot][1];
    }
}

// One step of y = a * x + x4 - a * y4, where x4 and y4 are four frames old. The output feeds back
// through y4, so denormals are flushed here before they can circulate.
DoublePair dispersionStep(DoublePair a, DoublePair input, DoublePair x4, DoublePair y4) noexcept
{
    return Tolvane::Algos::flushDenormals(a * input + x4 - a * y4);
}

// step(i, slot) for every frame i in turn, slot being i mod 4: whole groups of four with the slots
// known, so their histories stay in registers, then the rest.
template <typename Step>
void forEachSlot(std::size_t count, Step&& step) noexcept
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (std::size_t slot = 0; slot < 4; ++slot)
            step(i + slot, slot);
    // The loop above stops at a multiple of four, so i mod 4 carries on at slot 0.
    for (; i < count; ++i)
        step(i, i & 3u);
}

// One lane pair of stages over the frames.
void runStage(DoublePair a, SlotHistory& h, DoublePair* frames, std::size_t count) noexcept
{
    forEachSlot(count,
                [&](std::size_t i, std::size_t slot)
                {
                    const DoublePair input = frames[i];
                    // The slot is read before it is overwritten: until then it holds the frame
                    // four earlier.
                    const DoublePair output = dispersionStep(a, input, h.x[slot], h.y[slot]);
                    h.x[slot] = input;
                    h.y[slot] = output;
                    frames[i] = output;
                });
}

// Two lane pairs of stages in a row over the frames, the second's input history being the first's
// output history: two stages' steps in flight at once.
void runTwoStages(DoublePair a, DoublePair b, SlotHistory& first, std::array<DoublePair, 4>& secondY,
                  DoublePair* frames, std::size_t count) noexcept
{
    forEachSlot(count,
                [&](std::size_t i, std::size_t slot)
                {
                    const DoublePair input = frames[i];
                    const DoublePair middle = dispersionStep(a, input, first.x[slot], first.y[slot]);
                    // first.y[slot] is still the first stage's output of four frames ago, which is
                    // the second stage's x4. Storing middle before this step would feed the second
                    // stage its current input in place of the delayed one.
                    const DoublePair output = dispersionStep(b, middle, first.y[slot], secondY[slot]);
                    first.x[slot] = input;
                    first.y[slot] = middle;
                    secondY[slot] = output;
                    frames[i] = output;
                });
}

// Compares bits rather than values: 0.0 and -0.0 count as different and identical NaNs as equal,
// so one history can stand in for the other without changing a result.
bool sameBits(const std::array<double, 4>& a, const std::array<double, 4>& b) noexcept
{
    return std::bit_cast<std::array<std::uint64_t, 4>>(a) == std::bit_cast<std::array<std::uint64_t, 4>>(b);
}
} // namespace

// Runs the frames in place through all stages, the left chain in lane 0 and the right in lane 1.
// Stages go two at a time where the histories allow it and singly otherwise: five stages that
// agree run as 2, 2 and 1. Both arrays must hold at least the given number of stages.
void DispersionAllPass::processPairs(DispersionAllPass* left, DispersionAllPass* right, int stages, DoublePair* frames,
                                     int count) noexcept
{
    const auto n = static_cast<std::size_t>(count);
    int s = 0;
    while (s < stages)
    {
        auto& l = left[s];
        auto& r = right[s];
        // A stage's inputs are its predecessor's outputs, so their histories agree, unless set apart.
        if (s + 1 < stages && sameBits(left[s + 1].x, l.y) && sameBits(right[s + 1].x, r.y))
        {
            auto& nextL = left[s + 1];
            auto& nextR = right[s + 1];
            SlotHistory first = loadHistory(l, r);
            std::array<DoublePair, 4> secondY = loadHistory(nextL, nextR).y;
            runTwoStages(DoublePair{l.a, r.a}, DoublePair{nextL.a, nextR.a}, first, secondY, frames, n);
            storeHistory(first.x, first.y, count, l, r);
            // The first stage's outputs are saved as the second's inputs, so the two histories
            // agree again at the next call.
            storeHistory(first.y, secondY, count, nextL, nextR);
            s += 2;
        }
        else
        {
            SlotHistory h = loadHistory(l, r);
            runStage(DoublePair{l.a, r.a}, h, frames, n);
            storeHistory(h.x, h.y, count, l, r);
            ++s;
        }
    }
}

BPBReverb::BPBReverb()
{
    // Sets the fixed character of the reverb. The rate-dependent parts are worked out again in
    // prepareEffect, once the sample rate is known.
    for (std::size_t i = 0; i < m_combs.size(); ++i)
    {
        m_combs[i].getHighPass().designHighPass(100.0);
        m_combs[i].getLowPass().designLowPass(7500.0);
        m_branchDelays[i].depthMs = k_branchDepths[i];
        m_branchDelays[i].setRate(k_branchRates[i]);
    }
    m_lowCutInput.type = BiquadType::HighPass;
    m_lowCutInput.frequency = 80.0;
    m_lowCutInput.q = 0.5;
    m_highCutInput.type = BiquadType::LowPass;
    m_highCutInput.frequency = 3800.0;
    m_highCutInput.q = 0.5;
    for (std::size_t i = 0; i < m_diffusers.size(); ++i)
    {
        auto& diffuser = m_diffusers[i];
        diffuser.setDelay(k_diffuserDelays[i]);
        diffuser.setGain(0.2);
        diffuser.getLowPass().designLowPass(5000.0);
        diffuser.getModulation().depthMs = 5.0;
        diffuser.getModulation().setRate(0.25);
    }
    // Starting values for both cuts, in force until setHighCut and setLowCut replace them.
    for (auto& filter : m_highCut)
        filter.designLowPass(1000.0);
    for (auto& filter : m_lowCut)
        filter.designHighPass(1000.0);
}

void BPBReverb::setDecayTime(double ms) noexcept
{
    m_decayMs = ms;
    // The combs are not touched here: the flag makes the next processed sample call update, which
    // recomputes their feedback even if the size is at rest.
    m_dirty = true;
}

void BPBReverb::setSize(double factor) noexcept
{
    // A size above the limit is cut, not remembered: raising the limit later does not bring the
    // asked size back.
    m_sizeTarget = std::min(factor, m_largestSize);
    m_dirty = true;
}

void BPBReverb::limitSize(double largestSize) noexcept
{
    m_largestSize = largestSize;
    m_sizeTarget = std::min(m_sizeTarget, largestSize);
    // The smoother passes between the sizes it glides from and to, starting at 1.
    const double size = std::max(1.0, largestSize) * 1.01;
    // With a largest size of 1.5 the 51.1 ms comb is limited to 51.1 * 1.515, about 77.4 ms; with
    // 0.5 it is 51.1 * 1.01, about 51.6 ms.
    for (std::size_t i = 0; i < m_combs.size(); ++i)
        m_combs[i].limitDelay(k_combDelays[i] * size);
    for (auto& delay : m_branchDelays)
        delay.longestMs = delay.depthMs;
    for (auto& diffuser : m_diffusers)
        diffuser.getModulation().longestMs = diffuser.getModulation().depthMs;
}

void BPBReverb::setHighCut(double hz) noexcept
{
    for (auto& filter : m_highCut)
        filter.designLowPass(hz);
}

void BPBReverb::setLowCut(double hz) noexcept
{
    for (auto& filter : m_lowCut)
        filter.designHighPass(hz);
}

// Empties the filters and delays but leaves the settings and the size glide as they are.
void BPBReverb::clear() noexcept
{
    for (auto* filter : {&m_lowCutInput, &m_highCutInput})
        for (auto& channel : filter->channels)
            channel.clearHistory();
    for (auto& stage : m_dispersion)
        stage.clear();
    for (auto& diffuser : m_diffusers)
        diffuser.clear();
    for (auto& comb : m_combs)
        comb.clear();
    for (auto& delay : m_branchDelays)
        delay.clear();
    for (auto* filters : {&m_highCut, &m_lowCut})
        for (auto& filter : *filters)
            filter.x1 = filter.y1 = 0.0;
}

void BPBReverb::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    const double rate = spec.sampleRate;
    for (auto* filter : {&m_lowCutInput, &m_highCutInput})
    {
        // The rate must be in place before update, which works out the coefficients from it.
        filter->sampleRate = rate;
        for (auto& channel : filter->channels)
            channel.clearHistory();
        filter->update();
    }
    for (auto& comb : m_combs)
        comb.prepare(rate);
    for (auto& delay : m_branchDelays)
        delay.prepare(rate);
    for (auto* filters : {&m_highCut, &m_lowCut})
        for (auto& filter : *filters)
            filter.setSampleRate(rate);
    for (auto& stage : m_dispersion)
        stage.prepare(rate);
    for (auto& diffuser : m_diffusers)
        diffuser.prepare(rate);
    m_sizeSmoother.setSampleRate(rate);
    // Comb delays and feedback are set in update alone, so the first sample after a prepare has to
    // run it.
    m_dirty = true;
}

// Advances the size by one smoother step, so it must run once per frame while m_dirty is set, or
// the glide changes speed. The flag drops when the smoothed size equals the target exactly.
void BPBReverb::update() noexcept
{
    const double size = m_sizeSmoother.getNext(m_sizeTarget);
    m_dirty = size != m_sizeTarget;
    for (std::size_t i = 0; i < m_combs.size(); ++i)
    {
        auto& comb = m_combs[i];
        comb.setDecay(m_decayMs);
        comb.setDelay(k_combDelays[i] * size);
        // Chosen so the loop falls to 0.001 (-60 dB) after the decay time. A 35.7 ms comb with a
        // decay of 1000 ms gets 0.001 to the power 0.0357, about 0.781, and some 28 passes bring
        // it to 0.001. The delay is read back from the comb, so setDelay comes first; a decay of 0
        // gives no feedback and avoids the division.
        comb.setFeedback(m_decayMs > 0.0 ? std::pow(0.001, comb.getDelayMs() / m_decayMs) : 0.0);
    }
}

// Side 0 is left and 1 right; it selects the filter channel, that side's run of dispersion stages
// and its two diffusers.
double BPBReverb::inputPath(int side, double x) noexcept
{
    const auto s = static_cast<std::size_t>(side);
    m_lowCutInput.channels[s].processSample(x);
    m_highCutInput.channels[s].processSample(x);
    const auto first = m_dispersion.begin() + side * k_dispersionPerSide;
    for (auto stage = first; stage != first + k_dispersionPerSide; ++stage)
        x = stage->process(x);
    x = m_diffusers[2 * s].process(x);
    return m_diffusers[2 * s + 1].process(x);
}

// The chain of inputPath for both sides, one section at a time over the whole run. That is
// possible because no section feeds an earlier one; the order of the sections must stay the same
// in both methods.
void BPBReverb::inputPathFrames(Frames& frames, int count) noexcept
{
    const auto n = static_cast<std::size_t>(count);
    {
        auto& lowCut = m_lowCutInput.channels;
        auto& highCut = m_highCutInput.channels;
        Tolvane::Algos::BiquadPair lowCutPair(lowCut[0].coefficients, lowCut[1].coefficients, lowCut[0], lowCut[1]);
        Tolvane::Algos::BiquadPair highCutPair(highCut[0].coefficients, highCut[1].coefficients, highCut[0],
                                               highCut[1]);
        for (std::size_t i = 0; i < n; ++i)
            frames[i] = highCutPair.process(lowCutPair.process(frames[i]));
        // The pairs work on their own filter state, so it has to go back to the channels for the
        // next run or for processSample.
        lowCutPair.store(lowCut[0], lowCut[1]);
        highCutPair.store(highCut[0], highCut[1]);
    }
    // The left side's stages fill the first half of m_dispersion and the right side's the second.
    DispersionAllPass::processPairs(m_dispersion.data(), m_dispersion.data() + k_dispersionPerSide, k_dispersionPerSide,
                                    frames.data(), count);
    m_diffusers[0].processPair(m_diffusers[2], frames.data(), n);
    m_diffusers[1].processPair(m_diffusers[3], frames.data(), n);
}

void BPBReverb::combSection(double& left, double& right) noexcept
{
    double sumL = 0.0;
    double sumR = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
    {
        for (const std::size_t c : {i, i + 3})
        {
            double value = c < 3 ? left : right;
            m_combs[c].process(value);
            value = m_branchDelays[c].process(value);
            value = m_lowCut[c].process(m_highCut[c].process(value));
            (c < 3 ? sumL : sumR) += value;
        }
    }
    // The mean of three branches, raised by half: three branches at 0.2 sum to 0.6 and leave as
    // 0.3. processFrames ends with the same operations in the same order.
    left = flushDenormal(sumL / 3.0 * 1.5);
    right = flushDenormal(sumR / 3.0 * 1.5);
}

void BPBReverb::processSample(double& left, double& right) noexcept
{
    if (m_dirty)
        update();
    left = inputPath(0, left);
    right = inputPath(1, right);
    combSection(left, right);
}

// The block form of processSample. The input path can run ahead for all frames because update
// changes only the combs. The count must fit Frames and m_combOutputs, which processEffect ensures
// by cutting chunks at k_chunk.
void BPBReverb::processFrames(Frames& frames, int count) noexcept
{
    const auto n = static_cast<std::size_t>(count);
    inputPathFrames(frames, count);
    // While the size glides, each frame's comb delays move first.
    std::size_t settled = 0;
    // If the size lands on its target at frame 9, frames 0 to 9 go through here and the paired
    // loop takes over at 10. A decay change alone costs one frame here.
    for (; settled < n && m_dirty; ++settled)
    {
        update();
        for (std::size_t i = 0; i < 3; ++i)
        {
            double left = frames[settled][0];
            double right = frames[settled][1];
            m_combs[i].process(left);
            m_combs[i + 3].process(right);
            m_combOutputs[i][settled] = DoublePair{left, right};
        }
    }
    // The combs read the input from frames, so this must finish before frames is cleared to
    // collect the sums. When the glide lasts the whole run the length is 0.
    for (std::size_t i = 0; i < 3; ++i)
        m_combs[i].processPair(m_combs[i + 3], frames.data() + settled, m_combOutputs[i].data() + settled, n - settled);
    // The sums start from 0, as in combSection.
    for (std::size_t k = 0; k < n; ++k)
        frames[k] = DoublePair{0.0, 0.0};
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& outputs = m_combOutputs[i];
        ModulatedDelay::Pair<false> branches(m_branchDelays[i], m_branchDelays[i + 3]);
        Tolvane::Algos::OnePolePair highCut(m_highCut[i], m_highCut[i + 3]);
        Tolvane::Algos::OnePolePair lowCut(m_lowCut[i], m_lowCut[i + 3]);
        for (std::size_t k = 0; k < n; ++k)
            frames[k] += lowCut.process(highCut.process(branches.process(outputs[k])));
        // Puts the running state back into the members, where the next run and combSection pick it
        // up.
        branches.store();
        highCut.store(m_highCut[i], m_highCut[i + 3]);
        lowCut.store(m_lowCut[i], m_lowCut[i + 3]);
    }
    for (std::size_t k = 0; k < n; ++k)
        frames[k] = Tolvane::Algos::flushDenormals(frames[k] / 3.0 * 1.5);
}

void BPBReverb::processEffect(juce::AudioBuffer<float>& buffer)
{
    forEachStereoChunk(
        buffer, [](int remaining) { return std::min(remaining, k_chunk); },
        [this](float* left, float* right, int count)
        {
            const auto n = static_cast<std::size_t>(count);
            // A mono block is a pair whose right side is the left one.
            const float* rightIn = right != nullptr ? right : left;
            // The whole chunk is copied out before any output is written, since left and right are
            // both input and output. A mono buffer gets the left result alone.
            for (std::size_t k = 0; k < n; ++k)
                m_frames[k] = DoublePair{static_cast<double>(left[k]), static_cast<double>(rightIn[k])};
            processFrames(m_frames, count);
            for (std::size_t k = 0; k < n; ++k)
                left[k] = static_cast<float>(m_frames[k][0]);
            if (right != nullptr)
                for (std::size_t k = 0; k < n; ++k)
                    right[k] = static_cast<float>(m_frames[k][1]);
        },
        [this](double& left, double& right) { processSample(left, right); });
}
