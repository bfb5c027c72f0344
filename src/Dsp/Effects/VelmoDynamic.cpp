// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoDynamic.h"

#include "Dsp/Algos/StereoBlock.h"

#include <algorithm>
#include <cmath>

// Shapes the level of a stereo signal in a fixed order: attack shaper, sustain shaper, gate,
// compressor, then a ramped make-up gain. prepareEffect passes the sample rate to the stages
// before audio runs. processInternal hands forEachStereoChunk two ways to do the work:
// processChunk, on double copies of a stretch of frames, and processPair, on a single frame. Both
// use the same stages and the same ramp, so a change to the order or the arithmetic of one has to
// be made in the other.
VelmoDynamic::VelmoDynamic()
{
    m_compressor.setTimeConstant(k_envelopeTimeConstant);
    m_compressor.setKneeFraction(0.5);
    m_compressor.setThreshold(0.0);
    m_compressor.setRatio(4.0);
    m_compressor.setMode(Tolvane::Compression::CompressorStereo::Downward);
    m_compressor.setMix(1.0);
    m_compressor.setAttack(10.0);
    m_compressor.setRelease(100.0);

    m_gate.setThreshold(-96.0);
    m_gate.setHysteresis(6.0);
    m_gate.setRange(-96.0);
    m_gate.setInvert(false);
    m_gate.setMix(1.0);
    m_gate.envelope.setTimeConstant(k_defaultTimeConstant);
    m_gate.setAttack(0.3);
    m_gate.setRelease(200.0);
    m_gate.setHold(25.0);

    m_attackShaper.setTimes(0.0, 100.0, 10.0, 100.0);
    m_sustainShaper.setTimes(0.0, 525.0, 0.0, 31.5);
}

// One control moves three settings: 50 gives a threshold of -12, a ratio of 3.5 and +3 dB of
// make-up, a factor of about 1.41. At 0 the ratio is 1 and the gain 1.
void VelmoDynamic::setCompression(double percent)
{
    const double amount = percent / 100.0;
    m_compressor.setThreshold(-24.0 * amount);
    m_compressor.setRatio(1.0 + 5.0 * amount);
    m_makeUpGain.setTargetValue(static_cast<float>(std::pow(10.0, 6.0 * amount / 20.0)));
}

void VelmoDynamic::setGate(double percent) noexcept
{
    // 0 gives -96, the constructor's threshold, 50 gives -48 and 100 gives 0.
    m_gate.setThreshold(percent / 100.0 * 96.0 - 96.0);
}

void VelmoDynamic::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    VelmoDspBase::prepareEffect(spec);
    m_compressor.prepare(spec.sampleRate);
    m_gate.prepare(spec.sampleRate);
    // Clears the level followed so far, so that earlier audio does not hold the gate's envelope
    // up.
    m_gate.envelope.value = 0.0;
    m_makeUpGain.reset(static_cast<int>(std::floor(spec.sampleRate * k_makeUpRampSeconds)));
    m_attackShaper.prepare(spec.sampleRate);
    m_sustainShaper.prepare(spec.sampleRate);
}

void VelmoDynamic::processPair(double& left, double& right) noexcept
{
    // Absolute values keep opposite signs from cancelling: 0.6 and -0.2 give 0.4. One gain for
    // both sides preserves their balance.
    const double attack = m_attackShaper.process((std::abs(left) + std::abs(right)) / 2.0);
    left *= attack;
    right *= attack;
    // Measured again because the attack gain has already changed both sides.
    const double sustain = m_sustainShaper.process((std::abs(left) + std::abs(right)) / 2.0);
    left *= sustain;
    right *= sustain;
    m_gate.process(left, right);
    m_compressor.process(left, right);
    const auto makeUp = static_cast<double>(m_makeUpGain.getNextValue());
    left *= makeUp;
    right *= makeUp;
}

void VelmoDynamic::processChunk(int count) noexcept
{
    // processPair stage by stage: each stage's followers run in turn, its powers and logarithms
    // over the whole chunk, where they no longer wait for one another.
    const auto frames = static_cast<std::size_t>(count);
    for (auto* shaper : {&m_attackShaper, &m_sustainShaper})
    {
        for (std::size_t k = 0; k < frames; ++k)
            m_values[k] = (std::abs(m_left[k]) + std::abs(m_right[k])) / 2.0;
        // The levels go in and the gains come back in the same array, so m_values must be refilled
        // before the next shaper.
        shaper->processBlock(m_values.data(), m_values.data(), m_scratch.data(), count);
        for (std::size_t k = 0; k < frames; ++k)
        {
            m_left[k] *= m_values[k];
            m_right[k] *= m_values[k];
        }
    }
    m_gate.processBlock(m_left.data(), m_right.data(), count);
    m_compressor.processBlock(m_left.data(), m_right.data(), count);
    if (!m_makeUpGain.isSmoothing())
    {
        // A ramp at rest hands back its target.
        const auto makeUp = static_cast<double>(m_makeUpGain.getTargetValue());
        for (std::size_t k = 0; k < frames; ++k)
        {
            m_left[k] *= makeUp;
            m_right[k] *= makeUp;
        }
        return;
    }
    // One step per frame, as in processPair, leaves the ramp at the same place on either path.
    for (std::size_t k = 0; k < frames; ++k)
    {
        const auto makeUp = static_cast<double>(m_makeUpGain.getNextValue());
        m_left[k] *= makeUp;
        m_right[k] *= makeUp;
    }
}

void VelmoDynamic::processInternal(juce::AudioBuffer<float>& buffer)
{
    forEachStereoChunk(
        buffer, [](int remaining) { return std::min(k_chunkFrames, remaining); },
        [this](float* left, float* right, int count)
        {
            const auto frames = static_cast<std::size_t>(count);
            // A mono block stands in for both sides, so the mean level is that of its one channel;
            // the right result is dropped below.
            const float* rightIn = right != nullptr ? right : left;
            for (std::size_t k = 0; k < frames; ++k)
            {
                m_left[k] = static_cast<double>(left[k]);
                m_right[k] = static_cast<double>(rightIn[k]);
            }
            processChunk(count);
            for (std::size_t k = 0; k < frames; ++k)
                left[k] = static_cast<float>(m_left[k]);
            if (right != nullptr)
                for (std::size_t k = 0; k < frames; ++k)
                    right[k] = static_cast<float>(m_right[k]);
        },
        [this](double& left, double& right) { processPair(left, right); });
}
