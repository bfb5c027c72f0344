// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/VelmoFilter.h"

#include "Dsp/Algos/BiquadPair.h"
#include "Dsp/Algos/SaturatorBase.h"
#include "Dsp/Algos/StereoBlock.h"
#include "Parameters/ParameterManager.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

// Runs a stereo pair through a cascade of equal high-pass or low-pass stages, or through one peak
// filter. The cut-off is held as a position from 0 to 1 on m_scale: setters work out a base and an
// open position, the follower moves between them with the input level, and applyCutoff turns its
// value into Hz and coefficients. A slope change crossfades between stage outputs by m_weights.
// processInternal takes shorter paths while envelope and crossfade are at rest; these skip the
// stages above the slope, so primeHiddenStages must refill them before a new slope takes over.
VelmoFilter::VelmoFilter() : m_scale(ParameterManager::ParamData::generateFrequencyRange(20.0f, 20000.0f, 0.0f, 1.0f))
{
    m_peak.type = BiquadType::Peak;
    m_peak.frequency = 1000.0;
    m_peak.q = 0.5;
    m_peak.gainDb = 0.0;
    m_peak.update();
    for (auto& stage : m_stages)
    {
        stage.type = BiquadType::LowPass;
        stage.frequency = 1000.0;
        stage.q = 0.5;
        stage.update();
    }
    m_follower.timeConstant = Tolvane::Algos::k_reductionTimeConstant;
    m_follower.setAttack(50.0);
    m_follower.setRelease(50.0);
}

void VelmoFilter::setType(int mode)
{
    m_mode = mode;
    applyMode();
}

void VelmoFilter::applyMode()
{
    // Peak mode leaves the stages' type alone, since m_peak is a filter of its own.
    if (m_mode == HighPassCascade || m_mode == LowPassCascade)
    {
        for (auto& stage : m_stages)
            stage.type = m_mode == HighPassCascade ? BiquadType::HighPass : BiquadType::LowPass;
        designStages();
    }
    m_stagesInUse = m_slope + 1;
    // m_slopeIndex still holds the old slope here. primeHiddenStages copies from that stage, the
    // last one that was running, so it has to come before the assignment below.
    if (m_slope != m_slopeIndex)
        primeHiddenStages();
    m_slopeIndex = m_slope;
    applyStageQ();
}

void VelmoFilter::applyStageQ()
{
    // The exponent 1 / sqrt(n) pulls the Q of a stage towards 1 as stages are added: a cascade Q
    // of 0.25 stays 0.25 with one stage and becomes 0.25^(1/2) = 0.5 with four.
    const double stageQ =
        std::pow(static_cast<double>(m_cascadeQ), 1.0 / std::sqrt(static_cast<double>(m_stagesInUse)));
    for (auto& stage : m_stages)
        stage.q = stageQ;
    designStages();
}

// A caller may change m_stages[0] alone and let this bring the others along, as applyCutoff does.
// The channels' histories are kept, so a redesign in the middle of a signal does not restart the
// filters.
void VelmoFilter::designStages()
{
    // The four stages always share their settings, so one design serves them all.
    const auto designed = m_stages[0].design();
    for (auto& stage : m_stages)
    {
        stage.type = m_stages[0].type;
        stage.frequency = m_stages[0].frequency;
        stage.q = m_stages[0].q;
        stage.sampleRate = m_stages[0].sampleRate;
        for (auto& channel : stage.channels)
            channel.coefficients = designed;
    }
}

void VelmoFilter::setCutoff(float hz, bool immediate)
{
    if (!std::isfinite(hz))
        return;
    m_cutoff = hz;
    m_basePosition = std::clamp(m_scale.convertTo0to1(std::clamp(hz, 20.0f, 20000.0f)), 0.0f, 1.0f);
    updateOpenPosition();
    // The follower jumps to the new base instead of gliding there. The coefficients follow at the
    // next applyCutoff, at most k_updateInterval samples later.
    if (immediate)
        m_follower.value = static_cast<double>(m_basePosition);
}

void VelmoFilter::updateOpenPosition() noexcept
{
    // Base 0.4 with amount 0.5 opens to 0.4 + 0.6 * 0.5 = 0.7; with -0.5 it closes to 0.2. Amount
    // 0 gives exactly the base, which isCascadeSettled tests for.
    const float target = m_amount >= 0.0f ? 1.0f : 0.0f;
    m_openPosition = m_basePosition + (target - m_basePosition) * std::abs(m_amount);
}

void VelmoFilter::setResonance(float q)
{
    // With two or more stages, applyStageQ raises q to a fractional power, which is NaN for a
    // negative q.
    if (!std::isfinite(q) || q <= 0.0f)
        return;
    m_q = q;
    m_peak.q = static_cast<double>(q);
    m_peak.update();
    m_cascadeQ = q;
    applyStageQ();
}

void VelmoFilter::setGain(float gainDb)
{
    if (!std::isfinite(gainDb))
        return;
    m_gainDb = gainDb;
    m_peak.gainDb = static_cast<double>(gainDb);
    m_peak.update();
}

void VelmoFilter::setSlope(int slope)
{
    m_slope = std::clamp(slope, 0, k_numStages - 1);
    applyMode();
}

void VelmoFilter::setEnvelopeAmount(float percent)
{
    if (!std::isfinite(percent))
        return;
    m_amount = std::clamp(percent / 100.0f, -1.0f, 1.0f);
    // The sign of the amount decides which time serves as attack, so the times are handed over
    // again.
    applyFollowerTimes();
    updateOpenPosition();
}

void VelmoFilter::setEnvelopeAttack(float ms)
{
    if (!std::isfinite(ms) || ms < 0.0f)
        return;
    m_attackMs = ms;
    applyFollowerTimes();
}

void VelmoFilter::setEnvelopeRelease(float ms)
{
    if (!std::isfinite(ms) || ms < 0.0f)
        return;
    m_releaseMs = ms;
    applyFollowerTimes();
}

void VelmoFilter::applyFollowerTimes()
{
    // A closing envelope rises towards the bottom, so its roles swap.
    const bool opening = m_amount > 0.0f;
    // With amount -0.5, attack 1 ms and release 100 ms, the follower gets attack 100 and release
    // 1. Amount 0 counts as closing here, so a cut-off that glides without an envelope uses the
    // swapped times too.
    m_follower.setAttack(static_cast<double>(opening ? m_attackMs : m_releaseMs));
    m_follower.setRelease(static_cast<double>(opening ? m_releaseMs : m_attackMs));
}

void VelmoFilter::setEnvelopeSensitivity(float thresholdDb)
{
    // processPair floors the level at -100 dB, so a threshold below that counts even silence as
    // above it.
    m_threshold = thresholdDb;
}

void VelmoFilter::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    VelmoDspBase::prepareEffect(spec);
    for (auto* filter : {&m_stages[0], &m_stages[1], &m_stages[2], &m_stages[3], &m_peak})
    {
        filter->sampleRate = spec.sampleRate;
        for (auto& channel : filter->channels)
            channel.clearHistory();
        filter->update();
    }
    // The histories of all stages have just been emptied alike, so there is nothing left to prime.
    m_hiddenStagesStale = false;
    for (auto& weight : m_weights)
        weight.setSampleRate(spec.sampleRate);
    m_follower.prepare(spec.sampleRate);
}

void VelmoFilter::reset()
{
    for (std::size_t k = 0; k < m_weights.size(); ++k)
        m_weights[k].setCurrent(static_cast<int>(k) == m_slopeIndex ? 1.0 : 0.0);
    m_follower.value = static_cast<double>(m_basePosition);
    // Called directly so that the coefficients fit the new follower value from the first sample
    // on, without waiting for the update counter.
    applyCutoff();
    for (auto* filter : {&m_stages[0], &m_stages[1], &m_stages[2], &m_stages[3], &m_peak})
        for (auto& channel : filter->channels)
            channel.clearHistory();
    m_hiddenStagesStale = false;
}

void VelmoFilter::applyCutoff()
{
    const float position = std::clamp(static_cast<float>(m_follower.value), 0.0f, 1.0f);
    const auto hz = static_cast<double>(m_scale.convertFrom0to1(position));
    // Just the filter in use is redesigned. The other keeps its older frequency, and after a mode
    // change the comparison here finds the difference and catches up.
    if (m_mode == Peak)
    {
        if (m_peak.frequency != hz)
        {
            m_peak.frequency = hz;
            m_peak.update();
        }
    }
    else if (m_stages[0].frequency != hz)
    {
        m_stages[0].frequency = hz;
        designStages();
    }
}

void VelmoFilter::processPair(double& left, double& right) noexcept
{
    // The level is that of the mono sum: 0.5 on both sides gives about -6 dB, while 0.5 and -0.5
    // cancel to 0 and take the -100 dB floor, which also keeps log10 away from 0.
    const double level = std::abs((left + right) / 2.0);
    const double levelDb = level > 0.0 ? std::max(20.0 * std::log10(level), -100.0) : -100.0;
    double target = static_cast<double>(levelDb > static_cast<double>(m_threshold) ? m_openPosition : m_basePosition);
    m_follower.process(target);

    // The counter runs on across blocks, so the samples at which the filter is redesigned do not
    // depend on the block size.
    if (++m_updateCounter > k_updateInterval - 1)
    {
        m_updateCounter = 0;
        applyCutoff();
    }

    if (m_mode == Peak)
    {
        m_peak.channels[0].processSample(left);
        m_peak.channels[1].processSample(right);
        return;
    }

    double outLeft = 0.0;
    double outRight = 0.0;
    // left and right are filtered in place, so stage k hears the output of stage k - 1 and its tap
    // is the signal after k + 1 stages. Stages with weight 0 run as well, which keeps their
    // histories ready for a crossfade.
    for (size_t k = 0; k < m_stages.size(); ++k)
    {
        m_stages[k].channels[0].processSample(left);
        m_stages[k].channels[1].processSample(right);
        const double weight = m_weights[k].getNext(static_cast<int>(k) == m_slopeIndex ? 1.0 : 0.0);
        outLeft += weight * left;
        outRight += weight * right;
    }
    left = outLeft;
    right = outRight;
}

// Stages above the slope were left out: each takes up as if it had passed its input unchanged,
// and the crossfade brings it in from weight 0, so its start is not heard as a step.
void VelmoFilter::primeHiddenStages() noexcept
{
    // When no stage was left out, the histories are live and must not be overwritten.
    if (!m_hiddenStagesStale)
        return;
    m_hiddenStagesStale = false;
    const auto last = static_cast<std::size_t>(m_slopeIndex);
    for (std::size_t k = last + 1; k < m_stages.size(); ++k)
        for (std::size_t channel = 0; channel < 2; ++channel)
        {
            // The past outputs of the last running stage are what the next stage would have had as
            // past inputs.
            const auto& from = m_stages[last].channels[channel];
            auto& to = m_stages[k].channels[channel];
            to.x1 = to.y1 = from.y1;
            to.x2 = to.y2 = from.y2;
        }
}

bool VelmoFilter::isCascadeSettled() const noexcept
{
    // The positions also match when the base already lies at the end the envelope aims for, such
    // as base 1 with a positive amount.
    if (m_mode == Peak || m_openPosition != m_basePosition)
        return false;
    for (std::size_t k = 0; k < m_weights.size(); ++k)
        if (!m_weights[k].isSettledAt(static_cast<int>(k) == m_slopeIndex ? 1.0 : 0.0))
            return false;
    return true;
}

void VelmoFilter::processInternal(juce::AudioBuffer<float>& buffer)
{
    if (!isCascadeSettled())
    {
        forEachStereoPair(buffer, [this](double& left, double& right) { processPair(left, right); });
        return;
    }
    // No envelope and the slope's crossfade at rest: the level cannot move the cut-off, and the
    // weighted sum is the slope's own stage (0 + y, as the sum of weights 1 and 0 gives it), so
    // the stages after it are left out.
    m_hiddenStagesStale = m_hiddenStagesStale || m_slopeIndex + 1 < k_numStages;
    const auto stages = static_cast<std::size_t>(m_slopeIndex) + 1;
    const auto base = static_cast<double>(m_basePosition);
    // The modulo lands where single steps would: a count of 5 and a block of 64 samples leave 69 %
    // 12 = 9.
    if (isCutoffAtRest())
    {
        // Every update of the block would design what the stages hold: only the count moves.
        m_updateCounter = (m_updateCounter + buffer.getNumSamples()) % k_updateInterval;
        processRestingStages(buffer, stages);
        return;
    }
    // The cut-off is still gliding to the base or awaits its next update, so the follower steps
    // per sample, but without measuring the level.
    forEachStereoPair(buffer,
                      [this, stages, base](double& left, double& right)
                      {
                          double target = base;
                          m_follower.process(target);
                          if (++m_updateCounter > k_updateInterval - 1)
                          {
                              m_updateCounter = 0;
                              applyCutoff();
                          }
                          for (std::size_t k = 0; k < stages; ++k)
                          {
                              m_stages[k].channels[0].processSample(left);
                              m_stages[k].channels[1].processSample(right);
                          }
                          // Adding 0.0 turns -0.0 into 0.0, so the result equals the weighted sum
                          // of processPair to the bit.
                          left = 0.0 + left;
                          right = 0.0 + right;
                      });
}

// The follower rests on the base, where a step leaves it as it is, and the stages are designed for
// the cut-off it gives.
bool VelmoFilter::isCutoffAtRest() const
{
    if (m_follower.mode != EnvelopeFollower::PeakAttackRelease ||
        m_follower.value != static_cast<double>(m_basePosition))
        return false;
    // Takes the same steps as applyCutoff, the cast to float included. The comparison is exact, so
    // a different rounding here would keep the short path from being taken.
    const float position = std::clamp(static_cast<float>(m_follower.value), 0.0f, 1.0f);
    return m_stages[0].frequency == static_cast<double>(m_scale.convertFrom0to1(position));
}

// The stages up to the slope, both sides in one register: each side gets the very samples of its
// own channels. The count is a constant of each loop, so the stages stay in registers.
void VelmoFilter::processRestingStages(juce::AudioBuffer<float>& buffer, std::size_t stages) noexcept
{
    const auto run = [this, &buffer](auto count)
    {
        using Tolvane::Algos::BiquadPair;
        using Tolvane::Algos::DoublePair;
        constexpr std::size_t k_count = decltype(count)::value;
        const auto pairOf = [this](std::size_t k)
        {
            const auto& channels = m_stages[k].channels;
            return BiquadPair(channels[0].coefficients, channels[1].coefficients, channels[0], channels[1]);
        };
        // Expands to pairOf(0), pairOf(1) and so on, which fills the array without needing a
        // default constructor for BiquadPair.
        const auto pairsOf = [&pairOf]<std::size_t... K>(std::index_sequence<K...>)
        {
            return std::array<BiquadPair, k_count>{pairOf(K)...};
        };
        auto pairs = pairsOf(std::make_index_sequence<k_count>{});
        forEachStereoPair(buffer,
                          [&pairs](double& left, double& right)
                          {
                              DoublePair y{left, right};
                              for (auto& pair : pairs)
                                  y = pair.process(y);
                              // The weighted sum's 0 + y, as the full cascade gives it.
                              left = 0.0 + y[0];
                              right = 0.0 + y[1];
                          });
        // Hands the histories back to the channels, so that the next block can carry on from them
        // on whichever path it takes.
        for (std::size_t k = 0; k < k_count; ++k)
            pairs[k].store(m_stages[k].channels[0], m_stages[k].channels[1]);
    };
    // Turns the run-time count into a compile-time one. setSlope keeps the slope within 0..3, so
    // the default case stands for four stages.
    switch (stages)
    {
        case 1:
            run(std::integral_constant<std::size_t, 1>{});
            break;
        case 2:
            run(std::integral_constant<std::size_t, 2>{});
            break;
        case 3:
            run(std::integral_constant<std::size_t, 3>{});
            break;
        default:
            run(std::integral_constant<std::size_t, 4>{});
            break;
    }
}
