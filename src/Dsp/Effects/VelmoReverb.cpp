// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
// What setSize hands each algorithm at size x, in the same steps.
float hallLengthAt(float x) noexcept
{
    // Maps 0..100 % onto 15..80: 50 % gives a = 40 and 40 * 65 / 80 + 15 = 47.5.
    const float a = x * 0.8f;
    return a * 65.0f / 80.0f + 15.0f;
}

double springSizeAt(float x) noexcept
{
    // Grows exponentially from 0.2 at 0 % to 0.2 * 25^0.6, about 1.38, at 100 %.
    const float a = x * 0.8f;
    return 0.2 * std::pow(25.0, static_cast<double>(a * 60.0f / 80.0f) / 100.0);
}

// The hall's and the plate's modulation depths, as the selector sets them.
constexpr float k_hallModulationMs = 2.5f;
constexpr double k_plateModulationMs = 5.0;
} // namespace

VelmoReverb::VelmoReverb() : m_preDelay{preDelayReach(getSampleRate())}
{
    limitToReach(m_selector);
    m_ducker.setRatio(10.0);
    m_ducker.envelope.setTimeConstant(-1.00239343);
    m_ducker.setAttack(0.0);
    m_ducker.setHold(10.0);
    m_ducker.setRelease(90.0);
    m_ducker.setKneeFraction(0.0);
    m_ducker.setThreshold(0.0);
}

void VelmoReverb::setType(int type)
{
    m_selector.setType(type);
}

void VelmoReverb::reset()
{
    // The algorithms that are not selected are emptied too, so a later type change brings up no
    // tail from before the reset.
    m_selector.getHall().clear();
    m_selector.getPlate().clear();
    m_selector.getSpring().clear();
}

void VelmoReverb::setLength(float percent)
{
    applyLength(m_selector, percent);
}

void VelmoReverb::setSize(float percent)
{
    applySize(m_selector, percent);
}

void VelmoReverb::limitToReach(MultiVerb& selector) noexcept
{
    // The limits go through the same conversions as applySize, so they equal what it passes on at
    // the largest percentage. The plate's factor 0.8 is written out in both places and has to stay
    // the same in both.
    const float largest = k_largestSizePercent;
    selector.getHall().limitSize(static_cast<double>(hallLengthAt(largest)), k_hallModulationMs);
    selector.getPlate().limitSize(static_cast<double>(largest * 0.8f), k_plateModulationMs);
    selector.getSpring().limitSize(springSizeAt(largest));
}

void VelmoReverb::applyLength(MultiVerb& selector, float percent) noexcept
{
    const auto x = static_cast<double>(percent);
    selector.getHall().setDecay(x);
    // The plate's setters cross over: its setSize takes the length and its setDecay, in applySize,
    // takes the size.
    selector.getPlate().setSize(x);
    selector.getSpring().setDecayTime(x / 100.0 * 5000.0);
}

void VelmoReverb::applySize(MultiVerb& selector, float percent) noexcept
{
    selector.getHall().setLength(static_cast<double>(hallLengthAt(percent)));
    selector.getPlate().setDecay(static_cast<double>(percent * 0.8f));
    selector.getSpring().setSize(springSizeAt(percent));
}

int VelmoReverb::preDelayReach(double sampleRate) noexcept
{
    // The three spare samples keep the longest pre-delay below the capacity - 1 at which
    // applyPreDelay clamps, unless the cap applies. The minimum is taken in double, before the
    // cast, so a large product cannot overflow the int.
    const double samples = std::ceil(sampleRate * static_cast<double>(k_longestPreDelayMs) / 1000.0) + 3.0;
    return static_cast<int>(std::min(static_cast<double>(k_maxPreDelaySamples), samples));
}

void VelmoReverb::setPreDelay(float ms)
{
    // The time is kept in milliseconds so that prepareEffect can work out the samples again for a
    // new rate. NaN and infinity become no delay.
    m_preDelayMs = std::isfinite(ms) ? ms : 0.0f;
    applyPreDelay();
}

void VelmoReverb::applyPreDelay()
{
    // 20 ms at 48000 Hz gives 960 samples; a negative time ends at 0.
    const float samples = static_cast<float>(getSampleRate()) * (m_preDelayMs * 0.001f);
    const auto capacity = static_cast<float>(m_preDelay.getMaximumDelayInSamples());
    m_preDelaySamples = std::clamp(samples, 0.0f, capacity - 1.0f);
    m_preDelay.setDelay(m_preDelaySamples);
}

void VelmoReverb::setLowCut(float hz)
{
    const auto f = static_cast<double>(hz);
    m_selector.getHall().setLowCut(f);
    m_selector.getPlate().setLowCut(f);
    m_selector.getSpring().setLowCut(f);
}

void VelmoReverb::setHighCut(float hz)
{
    const auto f = static_cast<double>(hz);
    m_selector.getHall().setHighCut(f);
    m_selector.getPlate().setHighCut(f);
    m_selector.getSpring().setHighCut(f);
}

void VelmoReverb::setDuck(float percent)
{
    // 50 % gives a threshold of -24 dB. 0 % gives -0.0, which still compares equal to 0.0 in
    // duckerAtRest.
    m_ducker.setThreshold(static_cast<double>(percent) / 100.0 * -48.0);
}

void VelmoReverb::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    VelmoDspBase::prepareEffect(spec);
    const auto channels = static_cast<int>(spec.numChannels);
    const auto blockSize = static_cast<int>(spec.maximumBlockSize);
    m_selector.prepare(spec.sampleRate, channels, blockSize);
    // Fresh members start audible; the chosen type silences the others again.
    m_selector.setType(m_selector.getType());
    // The capacity is set before prepare and the delay after both, because applyPreDelay clamps to
    // the capacity and uses the new rate.
    m_preDelay.setMaximumDelayInSamples(preDelayReach(spec.sampleRate));
    m_preDelay.prepare(spec);
    applyPreDelay();
    m_ducker.prepare(spec.sampleRate);
    m_inputCopy.setSize(channels, blockSize);
}

void VelmoReverb::processInternal(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = std::min(buffer.getNumChannels(), m_inputCopy.getNumChannels());
    const int numSamples = buffer.getNumSamples();
    // The last argument keeps the memory already allocated, so a block no longer than the prepared
    // size allocates nothing.
    m_inputCopy.setSize(m_inputCopy.getNumChannels(), numSamples, false, false, true);
    for (int channel = 0; channel < numChannels; ++channel)
        m_inputCopy.copyFrom(channel, 0, buffer, channel, 0, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = buffer.getWritePointer(channel);
        for (int i = 0; i < numSamples; ++i)
        {
            // Push and pop move separate positions in the delay line, so they must stay paired one
            // to one for each channel.
            m_preDelay.pushSample(channel, samples[i]);
            samples[i] = m_preDelay.popSample(channel);
        }
    }

    m_selector.process(buffer.getArrayOfWritePointers(), numChannels, numSamples);
    // The ducker comes last: it turns down the reverb by the level of the undelayed input saved
    // above.
    duck(buffer);
}

bool VelmoReverb::duckerAtRest(float sideChainPeak) const noexcept
{
    const auto& d = m_ducker;
    // With the threshold at 0 dB, a peak of up to 1.0 does not exceed it. The smoothers and the
    // envelope must have settled as well: after setDuck(0) the threshold is 0 at once, but its
    // smoother may still be on the way.
    return sideChainPeak <= 1.0f && d.threshold == 0.0 && d.thresholdSmoother.getCurrent() == 0.0 &&
           d.ratioSmoother.getCurrent() == d.ratio && d.ratio >= 1.0 && d.mix == 1.0 &&
           d.mixSmoother.getCurrent() == 1.0 && d.gainDb == 0.0 && d.envelope.value == 0.0 && !d.envelope.holding &&
           d.envelope.direction != HoldFollower::Rising;
}

void VelmoReverb::duck(juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = std::min(buffer.getNumChannels(), m_inputCopy.getNumChannels());
    // The read pointers below need at least one channel. With just one, both dry pointers share
    // it.
    if (numChannels == 0)
        return;
    const int numSamples = buffer.getNumSamples();
    const float* dryL = m_inputCopy.getReadPointer(0);
    const float* dryR = m_inputCopy.getReadPointer(numChannels > 1 ? 1 : 0);

    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        peak = std::max({peak, std::abs(dryL[i]), std::abs(dryR[i])});
    // The choice holds for the whole block: one sample above 1.0 sends it all through the ducker.
    if (duckerAtRest(peak))
        return;

    float* left = buffer.getWritePointer(0);
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    for (int i = 0; i < numSamples; ++i)
    {
        double l = left[i];
        double r = right != nullptr ? static_cast<double>(right[i]) : l;
        // Taking the louder side instead of a sum keeps opposite phases from cancelling: 0.2 and
        // -0.7 give 0.7.
        const auto sideChain = static_cast<double>(std::max(std::abs(dryL[i]), std::abs(dryR[i])));
        m_ducker.process(l, r, sideChain);
        left[i] = static_cast<float>(l);
        if (right != nullptr)
            right[i] = static_cast<float>(r);
    }
}
