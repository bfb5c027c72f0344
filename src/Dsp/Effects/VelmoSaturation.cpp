// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoSaturation.h"

#include "Dsp/Algos/BiquadLanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

VelmoSaturation::VelmoSaturation()
{
    m_detector.slow.setAttack(200.0);
    m_detector.slow.setRelease(200.0);
    m_detector.fast.setAttack(0.1);
    m_detector.fast.setRelease(10.0);
    const BiquadType types[] = {BiquadType::HighShelf, BiquadType::LowShelf, BiquadType::HighShelf,
                                BiquadType::LowShelf};
    for (size_t shelf = 0; shelf < m_shelves.size(); ++shelf)
        for (auto& filter : m_shelves[shelf])
        {
            filter.type = types[shelf];
            filter.frequency = k_shelfFrequency;
            filter.q = 0.5;
            filter.gainDb = 0.0;
        }
    designShelves();
}

void VelmoSaturation::setType(int type)
{
    m_type = type;
    m_dirt.setType(type);
    m_dirt.setDrive(static_cast<double>(m_drive) * 100.0);
}

void VelmoSaturation::setDrive(float percent)
{
    m_drive = percent / 100.0f;
    m_dirt.setDrive(static_cast<double>(percent));
}

void VelmoSaturation::setBlend(float percent)
{
    const float feedback = std::isfinite(percent) ? percent / 100.0f : 0.0f;
    m_feedbackLeft.setTargetValue(feedback);
    m_feedbackRight.setTargetValue(feedback);
}

void VelmoSaturation::setCrushRate(float hz)
{
    m_crushRate = hz;
    m_echoDelay.setTargetValue(echoDelayFor(hz));
}

void VelmoSaturation::setDynamics(float percent)
{
    m_dynamics.setTargetValue(std::isfinite(percent) ? std::clamp(percent / 100.0f, 0.0f, 1.0f) : 0.0f);
}

void VelmoSaturation::setTone(float percent)
{
    const float tilt = (percent / 100.0f - 0.5f) * 2.0f * 10.0f;
    m_tiltDb = std::isfinite(tilt) ? tilt : 0.0f;
    designShelves();
}

float VelmoSaturation::echoDelayFor(float hz) const noexcept
{
    // The period of the rate, kept inside the line.
    const auto capacity = static_cast<float>(m_echoCapacity > 0 ? m_echoCapacity : 1);
    const float samples = static_cast<float>(getSampleRate()) * (1.0f / hz);
    if (std::isnan(samples))
        return 0.0f;
    return std::clamp(samples, 0.0f, capacity);
}

void VelmoSaturation::designShelves()
{
    // At the host rate: designed for a fixed rate, the corner would move with the host's.
    const double tilt = static_cast<double>(m_tiltDb);
    const double gains[] = {-tilt, tilt, tilt, -tilt};
    for (size_t shelf = 0; shelf < m_shelves.size(); ++shelf)
        for (auto& filter : m_shelves[shelf])
        {
            filter.gainDb = gains[shelf];
            filter.sampleRate = getSampleRate();
            filter.update();
        }
}

void VelmoSaturation::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    VelmoDspBase::prepareEffect(spec);
    const double sampleRate = spec.sampleRate;
    m_echoCapacity = static_cast<int>(std::ceil(sampleRate * k_echoSeconds));
    // One slot more than the longest delay, and never fewer than four, as the framework's line.
    for (auto& line : m_echo)
        line.assign(static_cast<size_t>(std::max(4, m_echoCapacity + 1)), 0.0f);
    m_echoWrite = 0;

    const int steps = static_cast<int>(std::floor(sampleRate * k_rampSeconds));
    if (m_crushRate != 0.0f)
        m_echoDelay.setTargetValue(echoDelayFor(m_crushRate));
    for (auto* ramp : {&m_echoDelay, &m_feedbackLeft, &m_feedbackRight, &m_dynamics})
    {
        ramp->reset(steps);
        ramp->setCurrentAndTargetValue(ramp->getTargetValue());
    }

    m_dirt.prepare(sampleRate, 2, static_cast<int>(spec.maximumBlockSize));
    m_detector.prepare(sampleRate);
    for (auto& pair : m_shelves)
        for (auto& filter : pair)
            filter.channel.clearHistory();
    designShelves();
    m_dirtBuffer.setSize(2, static_cast<int>(spec.maximumBlockSize));
    m_levels.assign(spec.maximumBlockSize, 0.0);
}

// Inline: a pair handed to a call would escape, and then every store of the block loops that step
// it could be a store into it, which keeps its histories out of registers.
[[gnu::always_inline]] inline Tolvane::Algos::BiquadPair VelmoSaturation::shelfPair(Shelf shelf) const noexcept
{
    const auto& pair = m_shelves[static_cast<size_t>(shelf)];
    return {pair[0].channel.coefficients, pair[1].channel.coefficients, pair[0].channel, pair[1].channel};
}

[[gnu::always_inline]] inline Tolvane::Algos::BiquadQuad VelmoSaturation::shelfQuad(Shelf first,
                                                                                    Shelf second) const noexcept
{
    Tolvane::Algos::BiquadQuad quad;
    for (const std::size_t channel : {0u, 1u})
        for (const auto& [lane, shelf] : {std::pair{channel, first}, std::pair{2 + channel, second}})
        {
            const auto& filter = m_shelves[static_cast<size_t>(shelf)][channel].channel;
            quad.load(lane, filter.coefficients, filter);
        }
    return quad;
}

[[gnu::always_inline]] inline void VelmoSaturation::storeShelfQuad(Shelf first, Shelf second,
                                                                   const Tolvane::Algos::BiquadQuad& filters) noexcept
{
    for (const std::size_t channel : {0u, 1u})
    {
        filters.store(channel, m_shelves[static_cast<size_t>(first)][channel].channel);
        filters.store(2 + channel, m_shelves[static_cast<size_t>(second)][channel].channel);
    }
}

[[gnu::always_inline]] inline void VelmoSaturation::storeShelfPair(Shelf shelf,
                                                                   const Tolvane::Algos::BiquadPair& filters) noexcept
{
    auto& pair = m_shelves[static_cast<size_t>(shelf)];
    filters.store(pair[0].channel, pair[1].channel);
}

void VelmoSaturation::processInternal(juce::AudioBuffer<float>& buffer)
{
    if (m_wideLanes)
        processWide(buffer);
    else
        processNarrow(buffer);
}

void VelmoSaturation::processNarrow(juce::AudioBuffer<float>& buffer) noexcept
{
    processIn(buffer);
}

// The block's whole body is inlined here, so that all of it is built for the wide registers.
VELMO_WIDE_TARGET void VelmoSaturation::processWide(juce::AudioBuffer<float>& buffer) noexcept
{
    processIn(buffer);
}

[[gnu::always_inline]] inline void VelmoSaturation::processIn(juce::AudioBuffer<float>& buffer) noexcept
{
    using FloatPair = float __attribute__((vector_size(8)));
    using Tolvane::Algos::BiquadPair;
    using Tolvane::Algos::BiquadQuad;
    using Tolvane::Algos::DoublePair;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min(buffer.getNumChannels(), 2);
    if (numChannels == 0 || numSamples == 0 || m_echo[0].empty())
        return;

    float* left = buffer.getWritePointer(0);
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : left;
    // The stages' two sides, and the levels the detector follows.
    m_dirtBuffer.setSize(2, numSamples, false, false, true);
    float* dirtLeft = m_dirtBuffer.getWritePointer(0);
    float* dirtRight = m_dirtBuffer.getWritePointer(1);
    double* levels = m_levels.data();
    // At dynamics +0 or -0 the transient amount t, in 0..1, only ever reaches the output as the
    // sign of ((1 - t) a + t echo) 0, which is that of a 0: the detector is not needed.
    const bool detecting = !m_shortcutsEnabled || m_dynamics.isSmoothing() || m_dynamics.getTargetValue() != 0.0f;
    // The detector hears only the tilted input, so its levels take the block ahead of the echo,
    // in passes of their own: the shelves with the magnitudes, then the logarithms, whose long
    // chains then overlap from sample to sample; its followers step with the echo.
    if (numChannels > 1)
    {
        // Both sides side by side: the lanes give each side the very samples of its own filters.
        const auto shelved = [=](int i, DoublePair y, auto withLevels) VELMO_INLINE_LAMBDA
        {
            // Both sides converted at once, each lane as its own conversion rounds it.
            const FloatPair single = __builtin_convertvector(y, FloatPair);
            const float a = single[0];
            const float b = single[1];
            left[i] = dirtLeft[i] = a;
            right[i] = dirtRight[i] = b;
            if constexpr (decltype(withLevels)::value)
                levels[i] = static_cast<double>(std::abs((std::abs(b) + std::abs(a)) / 2.0f));
        };
        if (m_shortcutsEnabled)
        {
            BiquadQuad shelves = shelfQuad(PreHigh, PreLow);
            const auto in = [left, right](int i) VELMO_INLINE_LAMBDA {
                return DoublePair{static_cast<double>(left[i]), static_cast<double>(right[i])};
            };
            if (detecting)
                Tolvane::Algos::filterInSeries(shelves, numSamples, in,
                                               [&](int i, DoublePair y) VELMO_INLINE_LAMBDA
                                               { shelved(i, y, std::true_type{}); });
            else
                Tolvane::Algos::filterInSeries(shelves, numSamples, in,
                                               [&](int i, DoublePair y) VELMO_INLINE_LAMBDA
                                               { shelved(i, y, std::false_type{}); });
            storeShelfQuad(PreHigh, PreLow, shelves);
        }
        else
        {
            BiquadPair high = shelfPair(PreHigh);
            BiquadPair low = shelfPair(PreLow);
            for (int i = 0; i < numSamples; ++i)
                shelved(
                    i,
                    low.process(high.process(DoublePair{static_cast<double>(left[i]), static_cast<double>(right[i])})),
                    std::true_type{});
            storeShelfPair(PreHigh, high);
            storeShelfPair(PreLow, low);
        }
    }
    else
    {
        auto& high = m_shelves[PreHigh][0].channel;
        auto& low = m_shelves[PreLow][0].channel;
        for (int i = 0; i < numSamples; ++i)
        {
            double y = static_cast<double>(left[i]);
            high.processSample(y);
            low.processSample(y);
            const auto a = static_cast<float>(y);
            left[i] = dirtLeft[i] = dirtRight[i] = a;
            levels[i] = static_cast<double>(std::abs((std::abs(a) + std::abs(a)) / 2.0f));
        }
    }
    if (detecting)
    {
        TransientDetector::levelsOf(
            numSamples, [levels](int i) VELMO_INLINE_LAMBDA { return levels[i]; }, levels);
        if (m_detectorAsleep)
            m_detector.slow.value = m_detector.fast.value = levels[0];
    }
    m_detectorAsleep = !detecting;

    // The stages do not hear the echo, so they may take the whole block at once: with no stage
    // fading that gives the very samples of running them one sample at a time.
    if (m_dirt.isSettled())
    {
        m_dirt.process(m_dirtBuffer.getArrayOfWritePointers(), 2, numSamples);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float* pair[] = {dirtLeft + i, dirtRight + i};
            m_dirt.process(pair, 2, 1);
        }
    }

    // Resting ramps return their targets, so a block whose ramps all rest reads them once.
    const auto echoAndMix = [&](auto resting, auto detected) VELMO_INLINE_LAMBDA
    {
        constexpr bool k_resting = decltype(resting)::value;
        constexpr bool k_detected = decltype(detected)::value;
        // Everything the loop steps is its own, so that it stays in registers.
        TransientDetector::Run detector(m_detector);
        float* echoLeftLine = m_echo[0].data();
        float* echoRightLine = m_echo[1].data();
        const int echoLength = static_cast<int>(m_echo[0].size());
        int write = m_echoWrite;
        // Below one sample the read would land on the slot about to be written.
        int back = k_resting ? echoSamples(std::max(1.0f, m_echoDelay.getTargetValue())) : 1;
        const float restingFeedbackLeft = m_feedbackLeft.getTargetValue();
        const float restingFeedbackRight = m_feedbackRight.getTargetValue();
        const float restingDynamics = m_dynamics.getTargetValue();
        // Frame i, its shaped stage output taken through the post shelves.
        const auto frame = [&](int i, DoublePair shaped) VELMO_INLINE_LAMBDA
        {
            const float a = left[i];
            const float b = right[i];
            const double g = shaped[0];
            const double f = shaped[1];

            // A feedback comb with negative feedback: y[n] = x[n] - k y[n - d].
            if constexpr (!k_resting)
                back = echoSamples(std::max(1.0f, m_echoDelay.getNextValue()));
            int read = write - back;
            if (read < 0)
                read += echoLength;
            const FloatPair echo =
                __builtin_convertvector((DoublePair{g, f} - DoublePair{static_cast<double>(echoLeftLine[read]),
                                                                       static_cast<double>(echoRightLine[read])}),
                                        FloatPair);
            const float echoLeft = echo[0];
            const float echoRight = echo[1];
            const float feedbackLeft = k_resting ? restingFeedbackLeft : m_feedbackLeft.getNextValue();
            const float feedbackRight = k_resting ? restingFeedbackRight : m_feedbackRight.getNextValue();
            echoLeftLine[write] = feedbackLeft * echoLeft;
            echoRightLine[write] = feedbackRight * echoRight;
            write = write + 1 == echoLength ? 0 : write + 1;

            const float dynamics = k_resting ? restingDynamics : m_dynamics.getNextValue();
            // A mono block's right side is its left one, so it keeps the right side's output.
            if constexpr (k_detected)
            {
                const auto transient = static_cast<float>(detector.step(levels[i]));
                left[i] = ((1.0f - transient) * a + transient * echoLeft) * dynamics + (1.0f - dynamics) * echoLeft;
                right[i] = ((1.0f - transient) * b + transient * echoRight) * dynamics + (1.0f - dynamics) * echoRight;
            }
            else
            {
                const FloatPair mixed = FloatPair{a, b} * dynamics + (1.0f - dynamics) * echo;
                left[i] = mixed[0];
                right[i] = mixed[1];
            }
        };
        const auto stage = [dirtLeft, dirtRight](int i) VELMO_INLINE_LAMBDA {
            return DoublePair{static_cast<double>(dirtLeft[i]), static_cast<double>(dirtRight[i])};
        };
        if (m_shortcutsEnabled)
        {
            BiquadQuad shelves = shelfQuad(PostHigh, PostLow);
            Tolvane::Algos::filterInSeries(shelves, numSamples, stage, frame);
            storeShelfQuad(PostHigh, PostLow, shelves);
        }
        else
        {
            BiquadPair postHigh = shelfPair(PostHigh);
            BiquadPair postLow = shelfPair(PostLow);
            for (int i = 0; i < numSamples; ++i)
                frame(i, postLow.process(postHigh.process(stage(i))));
            storeShelfPair(PostHigh, postHigh);
            storeShelfPair(PostLow, postLow);
        }
        if constexpr (k_detected)
            detector.store();
        m_echoWrite = write;
    };
    const bool gliding = m_echoDelay.isSmoothing() || m_feedbackLeft.isSmoothing() || m_feedbackRight.isSmoothing() ||
                         m_dynamics.isSmoothing();
    if (gliding && detecting)
        echoAndMix(std::false_type{}, std::true_type{});
    else if (gliding)
        echoAndMix(std::false_type{}, std::false_type{});
    else if (detecting)
        echoAndMix(std::true_type{}, std::true_type{});
    else
        echoAndMix(std::true_type{}, std::false_type{});
}

int VelmoSaturation::echoSamples(float delay) const noexcept
{
    const auto longest = static_cast<float>(m_echo[0].size() - 1);
    return static_cast<int>(std::floor(juce::jlimit(0.0f, longest, delay)));
}
