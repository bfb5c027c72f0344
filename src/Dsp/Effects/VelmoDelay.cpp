// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoDelay.h"

#include <algorithm>
#include <cmath>

namespace
{
// Whole notes per division: triplet, straight and dotted of 1/32 to 1/2, then 1, 2 and 4.
constexpr std::array<double, VelmoDelay::k_numDivisions> k_divisionLengths{
    1.0 / 48.0, 1.0 / 32.0, 3.0 / 64.0, 1.0 / 24.0, 1.0 / 16.0, 3.0 / 32.0, 1.0 / 12.0, 1.0 / 8.0, 3.0 / 16.0,
    1.0 / 6.0,  1.0 / 4.0,  3.0 / 8.0,  1.0 / 3.0,  1.0 / 2.0,  3.0 / 4.0,  1.0,        2.0,       4.0};
} // namespace

// Gives the ducker the shape it keeps: setDuck later moves only its threshold. The two cuts start
// alike at 1000 Hz with a Q of 0.5, and their setters change the frequency alone.
VelmoDelay::VelmoDelay()
{
    m_ducker.setRatio(10.0);
    m_ducker.setAttack(0.0);
    m_ducker.setHold(10.0);
    m_ducker.setRelease(90.0);
    m_ducker.setKneeFraction(0.0);
    m_ducker.setThreshold(0.0);
    m_lowCut.type = BiquadType::HighPass;
    m_highCut.type = BiquadType::LowPass;
    for (auto* filter : {&m_lowCut, &m_highCut})
    {
        filter->frequency = 1000.0;
        filter->q = 0.5;
        filter->update();
    }
    // TempoState starts with a note length of 1 beside division 17, whose table length is 4, so
    // both sides go through the lookup once. At the default 120 bpm this leaves each synced rate
    // at 0.125 Hz, or 8000 ms.
    for (int side = 0; side < 2; ++side)
        setSyncDivision(k_numDivisions - 1, side == 0);
}

double VelmoDelay::divisionLength(int division) noexcept
{
    return k_divisionLengths[static_cast<size_t>(std::clamp(division, 0, k_numDivisions - 1))];
}

// The number is kept as given. One that is neither Stereo nor PingPong makes processInternal feed
// silence, so echoes already in the lines play out and no new ones follow.
void VelmoDelay::setType(int routing)
{
    m_routing = routing;
}

// Without a usable host tempo both sides go back to 120 bpm instead of holding the last one.
void VelmoDelay::setPositionInfo(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    double bpm = k_defaultBpm;
    if (position.hasValue())
        if (const auto hostBpm = position->getBpm(); hostBpm.hasValue())
            bpm = *hostBpm;
    // A tempo that is not a positive finite number counts as no tempo.
    if (!std::isfinite(bpm) || bpm <= 1.0e-6)
        bpm = k_defaultBpm;
    for (auto& tempo : m_tempo)
        tempo.bpm = bpm;
    // The divisions stay as they are; setting them again recomputes each side's rate from the
    // tempo just stored, so this has to follow the loop.
    setSyncDivision(m_tempo[0].division, true);
    setSyncDivision(m_tempo[1].division, false);
}

void VelmoDelay::reset()
{
    for (auto& line : m_lines)
        line.reset();
}

void VelmoDelay::setTempoSync(bool sync)
{
    m_tempoSync = sync;
    applyTimes();
}

void VelmoDelay::setTimeLeft(float ms)
{
    m_freeLeft = ms;
    applyTimes();
}

void VelmoDelay::setTimeRight(float ms)
{
    m_freeRight = ms;
    applyTimes();
}

void VelmoDelay::setSyncDivision(int division, bool left)
{
    auto& tempo = m_tempo[left ? 0 : 1];
    tempo.division = std::clamp(division, 0, k_numDivisions - 1);
    tempo.noteLength = divisionLength(tempo.division);
    // Sixty over the tempo is one quarter note in seconds, and a whole note has four. A quarter
    // (0.25) at 120 bpm takes 0.5 * 0.25 * 4 = 0.5 s, a rate of 2 Hz, which applyTimes turns back
    // into 500 ms.
    const auto rate = static_cast<float>(1.0 / ((1.0 / tempo.bpm) * 60.0 * tempo.noteLength * 4.0));
    (left ? m_syncedLeftRate : m_syncedRightRate) = rate;
    applyTimes();
}

void VelmoDelay::setFeedback(float percent)
{
    // A NaN stored here would enter the lines and come round again with every repeat, so a
    // non-finite percentage means no feedback.
    m_feedback = std::isfinite(percent) ? percent / 100.0f : 0.0f;
}

void VelmoDelay::setFilterFrequency(BiquadFilter& filter, float hz)
{
    if (!std::isfinite(hz) || hz <= 0.0f)
        return;
    // The float converts to double exactly, so an unchanged setting compares equal and costs no
    // new filter design.
    if (filter.frequency != static_cast<double>(hz))
    {
        filter.frequency = static_cast<double>(hz);
        filter.update();
    }
}

void VelmoDelay::setLowCut(float hz)
{
    setFilterFrequency(m_lowCut, hz);
}

void VelmoDelay::setHighCut(float hz)
{
    setFilterFrequency(m_highCut, hz);
}

void VelmoDelay::setDuck(float percent)
{
    if (!std::isfinite(percent))
        return;
    // 50 % puts the threshold at -24 dB and 100 % at -48 dB: the higher the percentage, the
    // quieter the input that already ducks the repeats.
    m_ducker.setThreshold(static_cast<double>(percent) / 100.0 * -48.0);
}

// Every setter of a time, division, tempo or sync ends here, so synced and free times pass the
// same limit. Division 17 at 30 bpm asks for 32000 ms and gets 16000; a non-finite time becomes 0,
// which delaySamples raises to one sample.
void VelmoDelay::applyTimes()
{
    // The lines are sized once, in prepare: longer times stop at the end of the line instead of
    // growing it on the audio thread, which would also wipe the echoes.
    const auto limit = [](float ms) { return std::isfinite(ms) ? std::clamp(ms, 0.0f, k_longestTimeMs) : 0.0f; };
    const float left = limit(m_tempoSync ? 1000.0f / m_syncedLeftRate : m_freeLeft);
    const float right = limit(m_tempoSync ? 1000.0f / m_syncedRightRate : m_freeRight);
    if (left != m_timeLeft.getTargetValue())
        m_timeLeft.setTargetValue(left);
    if (right != m_timeRight.getTargetValue())
        m_timeRight.setTargetValue(right);
}

int VelmoDelay::delaySamples(float ms) const noexcept
{
    // Whole samples, at least one: a read of none would land on the slot about to be written.
    const auto samples = static_cast<int>(std::floor(ms * 0.001f * static_cast<float>(getSampleRate())));
    // The inner max keeps the clamp's bounds in order while the capacity is still 0, before
    // prepareEffect has run.
    return std::clamp(samples, 1, std::max(1, m_capacity));
}

void VelmoDelay::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    VelmoDspBase::prepareEffect(spec);
    const double sampleRate = spec.sampleRate;
    m_capacity = static_cast<int>(std::ceil(static_cast<double>(k_longestTimeMs) * 0.001 * sampleRate));
    for (auto& line : m_lines)
        line.setMaximumDelayInSamples(m_capacity);
    m_ducker.prepare(sampleRate);
    for (auto* filter : {&m_lowCut, &m_highCut})
    {
        filter->sampleRate = sampleRate;
        for (auto& channel : filter->channels)
            channel.clearHistory();
        filter->update();
    }
    for (auto& tempo : m_tempo)
        tempo.sampleRate = sampleRate;
    // The ramps count samples: 0.05 s at 48000 Hz is 2400 steps.
    const int steps = static_cast<int>(std::floor(sampleRate * k_timeRampSeconds));
    for (auto* time : {&m_timeLeft, &m_timeRight})
    {
        time->reset(steps);
        // Putting each ramp on its target lets playback start at the set time instead of sweeping
        // there from an older one.
        time->setCurrentAndTargetValue(time->getTargetValue());
    }
}

// Each sample reads both lines, filters what came out, writes input and feedback back in, then
// ducks the repeats for the output. The buffer leaves with the repeats alone; the dry signal is
// not added here.
void VelmoDelay::processInternal(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    auto& lineLeft = m_lines[0];
    auto& lineRight = m_lines[1];
    // Resting times give their targets every sample, and setting a line's delay to the one it has
    // changes nothing, so a resting block sets the delays once and reads at them.
    const bool resting = !m_timeLeft.isSmoothing() && !m_timeRight.isSmoothing();
    if (resting)
    {
        lineLeft.setDelay(static_cast<float>(delaySamples(m_timeLeft.getTargetValue())));
        lineRight.setDelay(static_cast<float>(delaySamples(m_timeRight.getTargetValue())));
    }

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The inputs are read before the sample is overwritten: they are the ducker's side chain.
        const float inLeft = left[i];
        const float inRight = right != nullptr ? right[i] : inLeft;

        // A negative delay tells the line to read at the one set before the loop. If either ramp
        // moves, both are stepped once per sample, and the delay changes in whole samples.
        const float delayLeft = resting ? -1.0f : static_cast<float>(delaySamples(m_timeLeft.getNextValue()));
        const float delayRight = resting ? -1.0f : static_cast<float>(delaySamples(m_timeRight.getNextValue()));
        double a = static_cast<double>(lineLeft.popSample(delayLeft));
        double b = static_cast<double>(lineRight.popSample(delayRight));
        // The cuts sit ahead of the pushes, so the feedback is filtered again on each trip. Each
        // side has its own channel, since a filter's history belongs to one signal.
        m_lowCut.channels[0].processSample(a);
        m_highCut.channels[0].processSample(a);
        m_lowCut.channels[1].processSample(b);
        m_highCut.channels[1].processSample(b);

        const auto g = static_cast<double>(m_feedback);
        if (m_routing == Stereo)
        {
            lineLeft.pushSample(static_cast<float>(a * g + static_cast<double>(inLeft)));
            lineRight.pushSample(static_cast<float>(b * g + static_cast<double>(inRight)));
        }
        else if (m_routing == PingPong)
        {
            // Both inputs enter the left line, whose output feeds the right one at full level; the
            // feedback applies once per round trip. Filters aside, an impulse of 1 at 50 % comes
            // out left 1, right 1, left 0.5, right 0.5.
            lineLeft.pushSample(static_cast<float>(static_cast<double>(inRight + inLeft) + b * g));
            lineRight.pushSample(static_cast<float>(a));
        }
        else
        {
            // Other routings feed the lines nothing; silence keeps their read and write apart.
            lineLeft.pushSample(0.0f);
            lineRight.pushSample(0.0f);
        }

        // Ducking after the pushes lowers what is heard but not what recirculates. The right input
        // counts half: 0.4 on both sides gives a key of 0.4 + 0.2 = 0.6.
        m_ducker.process(a, b, std::abs(static_cast<double>(inLeft)) + 0.5 * std::abs(static_cast<double>(inRight)));
        if (right != nullptr)
        {
            left[i] = static_cast<float>(a);
            right[i] = static_cast<float>(b);
        }
        else
        {
            left[i] = static_cast<float>(b);
        }
    }
}
