// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoBitCrusher.h"

#include "Dsp/Algos/FastMath.h"
#include "Dsp/Algos/VectorMath.h"

#include <algorithm>
#include <cmath>

void VelmoBitCrusher::Channel::updateHoldLength() noexcept
{
    holdLength = std::clamp(holdSampleRate / targetRate, k_shortestHold, holdSampleRate);
    holdWhole = std::trunc(holdLength);
    holdFraction = holdLength - holdWhole;
}

VelmoBitCrusher::VelmoBitCrusher()
{
    for (auto& channel : m_channels)
    {
        channel.highShelf.type = BiquadType::HighShelf;
        channel.lowShelf.type = BiquadType::LowShelf;
        for (auto* shelf : {&channel.highShelf, &channel.lowShelf})
        {
            shelf->frequency = k_shelfFrequency;
            shelf->q = 0.5;
            shelf->gainDb = 0.0;
        }
        channel.detector.slow.setAttack(200.0);
        channel.detector.slow.setRelease(200.0);
        channel.detector.fast.setAttack(0.1);
        channel.detector.fast.setRelease(30.0);
    }
    designShelves();
}

void VelmoBitCrusher::setBitDepth(float percent)
{
    const float depth = std::isfinite(percent) ? std::clamp(percent, 0.0f, 100.0f) : 100.0f;
    const float inner = std::pow((100.0f - depth) / 100.0f, 0.3f);
    const double steps = std::pow(2.0, 16.0 - static_cast<double>(inner) * 15.0);
    for (auto& channel : m_channels)
        channel.steps = steps;
}

void VelmoBitCrusher::setTargetSampleRate(float hz)
{
    if (!std::isfinite(hz) || hz <= 0.0f)
        return;
    for (auto& channel : m_channels)
    {
        channel.targetRate = static_cast<double>(hz);
        channel.updateHoldLength();
    }
}

void VelmoBitCrusher::setCodecAmount(float percent)
{
    const double amount = std::isfinite(percent) ? std::clamp(static_cast<double>(percent) / 100.0, 0.0, 1.0) : 0.0;
    m_comb.setMix(std::sqrt(amount) * 50.0);
    m_comb.setAmount(amount);
}

void VelmoBitCrusher::setDynamics(float percent)
{
    m_dynamics = std::isfinite(percent) ? std::clamp(percent / 100.0f, 0.0f, 1.0f) : 0.0f;
}

void VelmoBitCrusher::setTone(float percent)
{
    const float tilt = (percent / 100.0f - 0.5f) * 2.0f * 10.0f;
    m_tiltDb = std::isfinite(tilt) ? tilt : 0.0f;
    designShelves();
}

void VelmoBitCrusher::designShelves()
{
    // At the host rate: designed for a fixed rate, the corner would move with the host's.
    for (auto& channel : m_channels)
    {
        channel.highShelf.gainDb = static_cast<double>(m_tiltDb);
        channel.lowShelf.gainDb = -static_cast<double>(m_tiltDb);
        for (auto* shelf : {&channel.highShelf, &channel.lowShelf})
        {
            shelf->sampleRate = getSampleRate();
            shelf->update();
        }
    }
}

void VelmoBitCrusher::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    VelmoDspBase::prepareEffect(spec);
    for (auto& channel : m_channels)
    {
        channel.blend.setSampleRate(spec.sampleRate);
        channel.holdSampleRate = spec.sampleRate;
        channel.updateHoldLength();
        channel.detector.prepare(spec.sampleRate);
        channel.highShelf.channel.clearHistory();
        channel.lowShelf.channel.clearHistory();
    }
    designShelves();
    for (auto* scratch : {&m_tilted, &m_roots})
        for (auto& channel : *scratch)
            channel.assign(spec.maximumBlockSize, 0.0);
    m_comb.prepare(spec.sampleRate, static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
}

void VelmoBitCrusher::tiltAndRoot(Channel& channel, const float* samples, std::size_t channelIndex,
                                  std::size_t numSamples) noexcept
{
    double* tilted = m_tilted[channelIndex].data();
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        double y = static_cast<double>(samples[i]);
        channel.highShelf.channel.processSample(y);
        channel.lowShelf.channel.processSample(y);
        tilted[i] = y;
    }
    // The roots depend on the tilt alone, so the whole block takes them at once.
    VectorMath::cbrt(tilted, m_roots[channelIndex].data(), numSamples);
}

float VelmoBitCrusher::processSample(Channel& channel, float x, double y, double cubeRoot, double amount) noexcept
{
    const auto transient = static_cast<float>(amount) * m_dynamics;

    const double root = Tolvane::Algos::roundHalfAway(cubeRoot * channel.steps) / channel.steps;
    const double quantised = root * root * root;
    const double blend = channel.blend.getNext(channel.blendTarget);
    const double crushed = (1.0 - blend) * y + blend * quantised;

    const double hold = channel.holdLength;
    if (channel.holdCounter > channel.holdWhole)
    {
        // After a jump to a much shorter hold the counter is folded at once, as the loop would.
        if (channel.holdCounter > hold * 64.0)
        {
            channel.holdCounter = std::fmod(channel.holdCounter, hold);
            if (channel.holdCounter == 0.0)
                channel.holdCounter = hold;
        }
        while (channel.holdCounter > hold)
            channel.holdCounter -= hold;
        const double fraction = channel.holdFraction;
        channel.held = fraction * channel.previous + (1.0 - fraction) * crushed;
    }
    channel.previous = crushed;
    channel.holdCounter += 1.0;

    const auto held = static_cast<float>(channel.held);
    return m_dynamics * ((1.0f - transient) * x + transient * held) + (1.0f - m_dynamics) * held;
}

void VelmoBitCrusher::processInternal(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = std::min(buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    const auto count = static_cast<std::size_t>(numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        tiltAndRoot(m_channels[static_cast<size_t>(channel)], buffer.getReadPointer(channel),
                    static_cast<std::size_t>(channel), count);
    if (numChannels == 2)
    {
        // The sides share no state: stepped side by side, one side's followers run while the
        // other's wait for their previous results.
        float* left = buffer.getWritePointer(0);
        float* right = buffer.getWritePointer(1);
        for (std::size_t i = 0; i < count; ++i)
        {
            double amountLeft = 0.0;
            double amountRight = 0.0;
            TransientDetector::processPair(m_channels[0].detector, m_channels[1].detector, static_cast<double>(left[i]),
                                           static_cast<double>(right[i]), amountLeft, amountRight);
            left[i] = processSample(m_channels[0], left[i], m_tilted[0][i], m_roots[0][i], amountLeft);
            right[i] = processSample(m_channels[1], right[i], m_tilted[1][i], m_roots[1][i], amountRight);
        }
    }
    else if (numChannels == 1)
    {
        float* samples = buffer.getWritePointer(0);
        auto& detector = m_channels[0].detector;
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = processSample(m_channels[0], samples[i], m_tilted[0][i], m_roots[0][i],
                                       detector.process(static_cast<double>(samples[i])));
    }
    m_comb.process(buffer.getArrayOfWritePointers(), numChannels, numSamples);
}
