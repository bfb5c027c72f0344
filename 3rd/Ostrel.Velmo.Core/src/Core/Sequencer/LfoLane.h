// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sequencer/Curve.h"
#include "Core/Sequencer/StepClock.h"

#include <optional>
#include <vector>

namespace Velmo::Core::Sequencer
{
// One modulation lane of a phrase: a drawn curve read on the lane's own clock, one value per
// sample of the block (negative where there is none).
class LfoLane
{
public:
    // randomSeed seeds the lane's random swing (see StepClock).
    explicit LfoLane(juce::int64 randomSeed = 1);

    void setNodes(const CurveNodes& nodes) { m_nodes = sanitiseCurveNodes(nodes); }
    const CurveNodes& getNodes() const { return m_nodes; }

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    void setNumSteps(int numSteps) { m_clock.setNumSteps(numSteps); }
    int getNumSteps() const { return m_clock.getNumSteps(); }
    void setRate(int rateIndex) { m_clock.setRateIndex(rateIndex); }
    void setSwing(float swingPct) { m_clock.setSwingPercent(swingPct); }
    void setSwingType(int swingType) { m_clock.setSwingType(swingType); }

    void setDirection(Direction direction) { m_clock.setDirection(direction); }
    void setPendulum(bool on) { m_clock.setPendulum(on); }
    void setLoop(bool on) { m_clock.setLoop(on); }
    void setRetriggerOn(bool on) { m_clock.setRetriggerOn(on); }
    void setRetrigger(int retriggerIndex) { m_clock.setRetriggerIndex(retriggerIndex); }

    void prepareToPlay(double sampleRate, int blockSize);
    void start(StepClock::StartAlignment alignment = StepClock::StartAlignment::HostGrid) { m_clock.start(alignment); }
    void stop() { m_clock.stop(); }
    void process(double bpm, double ppqPosition, int count, int offset, int advance);

    // Empty while disabled or where the block holds no value.
    std::optional<float> getValue(int sampleIndex) const;

    double getDisplayPosition() const { return m_clock.getDisplayPosition(); }
    const StepClock& getClock() const { return m_clock; }
    const std::vector<float>& getBuffer() const { return ParamChangeBuffer; }

private:
    double curvePositionFor(double position) const;

    StepClock m_clock;
    bool m_enabled = false;
    std::vector<float> ParamChangeBuffer;
    CurveNodes m_nodes{};
    // Until a call of the block has written a value, a call clears the whole buffer and fills the
    // samples before its offset with its first value; later calls only clear their own part.
    bool m_blockStarted = false;
};
} // namespace Velmo::Core::Sequencer
