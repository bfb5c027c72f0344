// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/LfoLane.h"

#include "Core/Assert.h"
#include "Core/Constants.h"

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sequencer
{
LfoLane::LfoLane(juce::int64 randomSeed)
    : m_clock(StepClock::Kind::ModulationLane, 0.0, randomSeed), ParamChangeBuffer(512, 0.0f)
{
}

// The buffer is filled with 0 and not with the negative mark, so an enabled idle lane reads as 0
// until process has written to it. A negative block size gives an empty buffer.
void LfoLane::prepareToPlay(double sampleRate, int blockSize)
{
    m_clock.setSampleRate(sampleRate);
    ParamChangeBuffer.assign(static_cast<std::size_t>(std::max(blockSize, 0)), 0.0f);
    m_blockStarted = false;
}

// The second half of a pendulum cycle mirrors the first. With 16 steps, half is 0.5: position 20
// gives 0.625 and is read at 0.375 forwards, or at 0.125 backwards.
double LfoLane::curvePositionFor(double position) const
{
    // The curve always spans 32 steps; a shorter lane reads only its first part.
    const double half = static_cast<double>(m_clock.getNumSteps()) / Constants::k_numPatternSteps;
    const double x = position / Constants::k_numPatternSteps;
    if (m_clock.getDirection() == Direction::Backwards)
        return x > half ? x - half : half - x;
    return x > half ? 2.0 * half - x : x;
}

void LfoLane::process(double bpm, double ppqPosition, int count, int offset, int advance)
{
    if (!m_clock.beginCall(bpm, ppqPosition, offset))
        return;

    auto& lfo = *this;
    const int size = static_cast<int>(ParamChangeBuffer.size());
    const bool firstCallOfBlock = !m_blockStarted;
    // Old values are replaced by the negative mark, so samples the clock does not reach read as
    // empty. Later calls start at their offset to keep what earlier calls wrote.
    if (m_enabled)
        std::fill(ParamChangeBuffer.begin() + (firstCallOfBlock ? 0 : std::clamp(offset, 0, size)),
                  ParamChangeBuffer.end(), -1.0f);

    bool firstHandled = firstCallOfBlock;
    const int stoppedAt = m_clock.forEachSample(
        offset, count,
        [&](int idx, const StepClock::SampleInfo& info)
        {
            if (m_enabled)
            {
                CORE_ASSERT(idx >= 0 && idx < (int)lfo.ParamChangeBuffer.size());
                const auto value = static_cast<float>(evaluateCurve(m_nodes, curvePositionFor(info.Position)));
                lfo.ParamChangeBuffer[static_cast<std::size_t>(idx)] = value;
                CORE_ASSERT(std::isfinite(lfo.ParamChangeBuffer[idx]));
                // When the first handled sample of a block lies past its start, its value also
                // covers the samples before the offset, so they do not read as empty.
                if (firstHandled && offset > 0)
                    std::fill(ParamChangeBuffer.begin(), ParamChangeBuffer.begin() + std::min(offset, size), value);
                m_blockStarted = true;
            }
            firstHandled = false;
            m_clock.endSample(info);
            // A disabled lane only keeps time.
            return m_enabled ? 0 : m_clock.skipQuietSamplesAfter(idx, offset + count - 1);
        });

    if (m_clock.getPlayState() == StepClock::PlayState::Stopping && m_enabled)
    {
        // A stopped lane holds its last value to the end of the block.
        const int from = std::clamp(stoppedAt, 0, size);
        if (size > 0)
        {
            // The sample just before the stop is the last one written. If the lane stopped at
            // index 0 there is none before it, and the first entry is repeated instead.
            const float held = ParamChangeBuffer[static_cast<std::size_t>(from > 0 ? from - 1 : 0)];
            std::fill(ParamChangeBuffer.begin() + from, ParamChangeBuffer.end(), held);
        }
    }

    // A disabled lane keeps time but shows no playhead.
    m_clock.endCall(advance, m_enabled);
    if (advance > 0)
        m_blockStarted = false;
}

// An idle lane answers with the block's final value for any index that holds one, and with nothing
// for an index out of range. A running lane requires a valid index and returns that sample's own
// value.
std::optional<float> LfoLane::getValue(int sampleIndex) const
{
    if (!m_enabled)
        return std::nullopt;
    const int size = static_cast<int>(ParamChangeBuffer.size());
    if (m_clock.getPlayState() == StepClock::PlayState::Idle)
    {
        if (size == 0 || sampleIndex < 0 || sampleIndex >= size ||
            ParamChangeBuffer[static_cast<std::size_t>(sampleIndex)] < 0.0f)
            return std::nullopt;
        return ParamChangeBuffer.back();
    }
    CORE_ASSERT(sampleIndex >= 0 && sampleIndex < (int)ParamChangeBuffer.size());
    const float value = ParamChangeBuffer[static_cast<std::size_t>(sampleIndex)];
    if (value < 0.0f)
        return std::nullopt;
    return std::clamp(value, 0.0f, 1.0f);
}
} // namespace Velmo::Core::Sequencer
