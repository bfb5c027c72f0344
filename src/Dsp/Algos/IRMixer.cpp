// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/IRMixer.h"

#include "Resources/EmbeddedResources.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

IRMixer::IRMixer() = default;

void IRMixer::load(juce::dsp::Convolution& engine, int type, int index) noexcept
{
    const auto& response = Velmo::Resources::impulseResponse(type, index);
    // Queues a command; the loader thread decodes and builds the engine.
    engine.loadImpulseResponse(response.data(), response.size(), juce::dsp::Convolution::Stereo::yes,
                               juce::dsp::Convolution::Trim::yes, k_maxResponseFrames,
                               juce::dsp::Convolution::Normalise::yes);
}

std::array<IRMixer::Sizes, 3> IRMixer::loadedSizesAt(double sampleRate)
{
    // Found by loading each response into an engine of its own, once per rate; prepare only.
    static std::mutex mutex;
    static std::vector<std::pair<double, std::array<Sizes, 3>>> known;
    const std::lock_guard lock(mutex);
    for (const auto& [rate, sizes] : known)
        if (rate == sampleRate)
            return sizes;

    std::array<Sizes, 3> sizes{};
    juce::dsp::ConvolutionMessageQueue queue(4);
    for (int type = 0; type < 3; ++type)
        for (int index = 0; index < 2; ++index)
        {
            juce::dsp::Convolution probe(queue);
            load(probe, type, index);
            // A load queued before prepare is built by prepare itself.
            probe.prepare({sampleRate, 64, 2});
            sizes[static_cast<std::size_t>(type)][static_cast<std::size_t>(index)] = probe.getCurrentIRSize();
        }
    known.emplace_back(sampleRate, sizes);
    return sizes;
}

void IRMixer::loadType(int type) noexcept
{
    if (type < 0 || type >= Velmo::Resources::k_numSpeakerTypesWithImpulseResponses || type == m_type)
        return;
    m_type = type;
    m_holding = false;
    m_convolvedLevel.setTargetValue(0.0f);
    requestLoads();
}

void IRMixer::requestLoads() noexcept
{
    load(m_engineA, m_type, 0);
    load(m_engineB, m_type, 1);
}

void IRMixer::setBlend(double fraction) noexcept
{
    m_blend = fraction;
    m_gainA.setTargetValue(static_cast<float>(1.0 - fraction));
    m_gainB.setTargetValue(static_cast<float>(fraction));
}

int IRMixer::getCurrentIRSize(int engine) const noexcept
{
    return m_engines[static_cast<std::size_t>(engine & 1)]->getCurrentIRSize();
}

IRMixer::Sizes IRMixer::getLoadedSizes(int type) const noexcept
{
    return m_loadedSizes[static_cast<std::size_t>(std::clamp(type, 0, 2))];
}

void IRMixer::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    m_loadedSizes = loadedSizesAt(spec.sampleRate);
    // Loads still queued are built here, at this rate.
    for (auto* engine : m_engines)
        engine->prepare(spec);
    const auto channels = static_cast<int>(spec.numChannels);
    const auto blockSize = static_cast<int>(spec.maximumBlockSize);
    m_bufferA.setSize(channels, blockSize);
    m_bufferB.setSize(channels, blockSize);
    m_gainA.reset(spec.sampleRate, k_gainRampSeconds);
    m_gainB.reset(spec.sampleRate, k_gainRampSeconds);
    m_convolvedLevel.reset(spec.sampleRate, k_gainRampSeconds);
    m_outputGainRamp.reset(spec.sampleRate, k_outputRampSeconds);
    m_outputGainRamp.setCurrentAndTargetValue(k_outputGain);
    m_engineCrossfadeSamples = static_cast<int>(std::floor(k_engineCrossfadeSeconds * spec.sampleRate));
    m_engineCrossfadeLeft = 0;
    m_idle = {};

    // Prepare installs what the engines were given without a crossfade.
    m_lastSizes = {m_engineA.getCurrentIRSize(), m_engineB.getCurrentIRSize()};
    m_holding = m_type >= 0 && m_lastSizes == getLoadedSizes(m_type);
    m_convolvedLevel.setCurrentAndTargetValue(m_holding ? 1.0f : 0.0f);
}

void IRMixer::preProcess(juce::AudioBuffer<float>&)
{
    // A bypassed block never reaches the engines.
    if (isSilent())
        m_idle = {true, true};
}

void IRMixer::updateHolding(int numSamples) noexcept
{
    if (m_type < 0)
        return;
    const Sizes sizes{m_engineA.getCurrentIRSize(), m_engineB.getCurrentIRSize()};
    if (sizes != m_lastSizes)
    {
        // An engine was installed at the start of this block and crossfades from its old one.
        m_lastSizes = sizes;
        m_engineCrossfadeLeft = m_engineCrossfadeSamples;
    }
    m_engineCrossfadeLeft = std::max(0, m_engineCrossfadeLeft - numSamples);
    m_holding = sizes == getLoadedSizes(m_type) && m_engineCrossfadeLeft == 0;
    const float target = m_holding ? 1.0f : 0.0f;
    if (m_convolvedLevel.getTargetValue() != target)
        m_convolvedLevel.setTargetValue(target);
}

void IRMixer::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const bool convolvedHeard = m_convolvedLevel.getCurrentValue() != 0.0f || m_convolvedLevel.isSmoothing();
    // Engines install new responses only while they process.
    const bool loading = m_type >= 0 && !m_holding;

    std::array<juce::AudioBuffer<float>*, 2> buffers{&m_bufferA, &m_bufferB};
    std::array<Ramp*, 2> gains{&m_gainA, &m_gainB};
    // Every gain at rest and neither 0 nor 1: each would be one multiplication of every sample, so
    // they are taken together with the sum in one pass once the engines have run.
    const bool fused =
        m_onePass && restsAtScalingGain(m_gainA) && restsAtScalingGain(m_gainB) && restsAtScalingGain(m_outputGainRamp);
    for (std::size_t e = 0; e < 2; ++e)
    {
        auto& work = *buffers[e];
        auto& gain = *gains[e];
        work.setSize(numChannels, numSamples, false, false, true);
        const bool audible = (gain.getTargetValue() != 0.0f || gain.isSmoothing()) && convolvedHeard;
        if (!audible && !loading)
        {
            work.clear();
            m_idle[e] = true;
            continue;
        }
        if (m_idle[e])
        {
            m_engines[e]->reset();
            m_idle[e] = false;
        }
        for (int channel = 0; channel < numChannels; ++channel)
            work.copyFrom(channel, 0, buffer, channel, 0, numSamples);
        juce::dsp::AudioBlock<float> block(work);
        m_engines[e]->process(juce::dsp::ProcessContextReplacing<float>(block));
        if (!fused)
            gain.applyGain(work, numSamples);
    }
    updateHolding(numSamples);

    const bool convolvedOnly = m_convolvedLevel.getCurrentValue() == 1.0f && !m_convolvedLevel.isSmoothing();
    if (fused && convolvedOnly)
    {
        // The products, sum and output gain of the passes below, in their order.
        const float gainA = m_gainA.getTargetValue();
        const float gainB = m_gainB.getTargetValue();
        const float output = m_outputGainRamp.getTargetValue();
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const float* a = m_bufferA.getReadPointer(channel);
            const float* b = m_bufferB.getReadPointer(channel);
            float* out = buffer.getWritePointer(channel);
            for (int i = 0; i < numSamples; ++i)
                out[i] = (b[i] * gainB + a[i] * gainA) * output;
        }
        return;
    }
    if (fused)
        for (std::size_t e = 0; e < 2; ++e)
            gains[e]->applyGain(*buffers[e], numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        m_bufferB.addFrom(channel, 0, m_bufferA, channel, 0, numSamples);
    m_outputGainRamp.applyGain(m_bufferB, numSamples);

    if (convolvedOnly)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.copyFrom(channel, 0, m_bufferB, channel, 0, numSamples);
        return;
    }
    // Between the dry input and the convolved sound, never louder than either.
    for (int i = 0; i < numSamples; ++i)
    {
        const float level = m_convolvedLevel.getNextValue();
        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* out = buffer.getWritePointer(channel);
            out[i] += level * (m_bufferB.getSample(channel, i) - out[i]);
        }
    }
}
