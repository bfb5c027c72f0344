// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/StepClock.h"

#include "Core/Assert.h"
#include "Core/Constants.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Velmo::Core::Sequencer
{
namespace
{
// Positions a rounding error short of a whole step count as on it, so that steps land on the
// host's grid.
constexpr double k_boundaryTolerance = 1e-9;

bool nearlyZero(double value)
{
    return juce::approximatelyEqual(value, 0.0);
}

// Positions before the host's zero (pre-roll) wrap onto the same grid as positions after it.
double wrappedFraction(double position, double length)
{
    // fmod keeps the sign of the position: -0.25 with length 1 gives -0.25, which becomes 0.75
    // below.
    double remainder = std::fmod(position, length) / length;
    if (remainder < 0.0)
        remainder += 1.0;
    // A rounding error off a boundary is the boundary.
    return remainder < k_boundaryTolerance || 1.0 - remainder < k_boundaryTolerance ? 0.0 : remainder;
}

int floorModulo(double value, int modulus)
{
    // C++ % also keeps the sign, so -1 with modulus 4 leaves -1 and is lifted to 3.
    const auto whole = static_cast<long long>(floorOf(value));
    const auto remainder = whole % modulus;
    return static_cast<int>(remainder < 0 ? remainder + modulus : remainder);
}
} // namespace

namespace
{
// Stored indices point into this table, so its order is fixed: triplet, plain and dotted value of
// each note length, shortest first. The clock's default index 15 lies just past the end and gives
// a whole note.
constexpr double k_ratesInWholeNotes[] = {1.0 / 48.0, 1.0 / 32.0, 3.0 / 64.0, 1.0 / 24.0, 1.0 / 16.0,
                                          3.0 / 32.0, 1.0 / 12.0, 1.0 / 8.0,  3.0 / 16.0, 1.0 / 6.0,
                                          1.0 / 4.0,  3.0 / 8.0,  1.0 / 3.0,  1.0 / 2.0,  3.0 / 4.0};
constexpr double k_retriggersInWholeNotes[] = {0.25, 0.5, 1.0, 2.0, 4.0};

template <std::size_t N>
double lookUp(const double (&table)[N], int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < std::size(table) ? table[static_cast<std::size_t>(index)]
                                                                            : 1.0;
}
} // namespace

double getRateInWholeNotes(int rateIndex)
{
    return lookUp(k_ratesInWholeNotes, rateIndex);
}

double getRetriggerInWholeNotes(int retriggerIndex)
{
    return lookUp(k_retriggersInWholeNotes, retriggerIndex);
}

std::optional<Direction> toDirection(int value)
{
    switch (value)
    {
        case static_cast<int>(Direction::Forwards):
            return Direction::Forwards;
        case static_cast<int>(Direction::Backwards):
            return Direction::Backwards;
        default:
            return std::nullopt;
    }
}

StepClock::StepClock(Kind kind, double swingAmount, juce::int64 randomSeed)
    : m_kind(kind), m_swingAmount(swingAmount), m_appliedSwingAmount(swingAmount), m_random(randomSeed)
{
    // A phrase clock keeps the default straight map until applySwing sees a changed setting. For
    // lanes this already takes one random draw, as the type starts as Human.
    if (m_kind != Kind::Phrase)
        m_swingMap = SwingMap::forType(m_swingType, m_swingAmount, m_random);
}

void StepClock::setNumSteps(int numSteps)
{
    CORE_ASSERT(numSteps >= 0 && numSteps <= Constants::k_numPatternSteps);
    m_numSteps.store(numSteps);
}

void StepClock::setSwingPercent(float swingPct)
{
    CORE_ASSERT(swingPct >= -100.0f && swingPct <= 100.0f);
    // Takes effect when applySwing next enters a new swing group, not at once.
    m_swingAmount = static_cast<double>(swingPct) / 100.0;
}

int StepClock::getCycleLength() const
{
    const int numSteps = m_numSteps.load();
    return m_pendulum ? 2 * numSteps : numSteps;
}

void StepClock::reset()
{
    m_playState = PlayState::Idle;
    m_phase = 0.0;
    m_phaseOrigin = 0;
    m_retriggerPhase = 0.0;
    // Group starts are 0 or more, so -1 makes the next swung position count as a new group.
    m_lastGroupStart = -1.0;
    m_lastRetriggerPhase = 0.0;
    m_firstStepPending = false;
    m_waiting = false;
    m_previousPosition = k_notPlaying;
    m_displayPosition.store(k_notPlaying);
}

double StepClock::getDisplayPosition() const
{
    // The raw position runs over the whole cycle, which is folded here onto the steps. With 8
    // steps and pendulum, raw 10 shows as 6 forwards and as 2 backwards.
    const double raw = m_displayPosition.load();
    const double a = raw > 0.0 ? raw : 0.0;
    const auto n = static_cast<double>(m_numSteps.load());
    if (m_direction.load() == Direction::Backwards)
        return a > n ? a - n : n - a;
    return a > n ? 2.0 * n - a : a;
}

// A call runs beginCall, then beginSample for each sample, endSample after each handled one, and
// endCall last. Sample indices count from the block's start, so several calls can share one block.
// A stopping clock still returns true here; beginSample then ends the handling.
bool StepClock::beginCall(double bpm, double ppqPosition, int offset)
{
    if (m_playState == PlayState::Idle)
        return false;

    const double stepLength = getRateInWholeNotes(m_rateIndex);
    const double period = getRetriggerInWholeNotes(m_retriggerIndex);
    // A new period keeps the position in whole notes; every clock rescales so that key lanes and
    // modulation lanes of one phrase keep retriggering together.
    if (m_lastRetriggerPeriod > 0.0 && !juce::approximatelyEqual(period, m_lastRetriggerPeriod))
    {
        // Going from a period of 1 to 2 whole notes turns phase 0.5 into 0.25. The last phase is
        // scaled along with it, or beginSample would compare values in different units and could
        // see a false retrigger.
        const double scale = m_lastRetriggerPeriod / period;
        m_retriggerPhase *= scale;
        m_lastRetriggerPhase *= scale;
    }
    m_lastRetriggerPeriod = period;

    const double samplesPerBeat = m_sampleRate * 60.0 / bpm;
    // With no usable tempo the previous speeds stay in force. At 44100 Hz and 120 bpm a beat is
    // 22050 samples, so a sixteenth step takes 5512.5.
    if (samplesPerBeat > 0.0 && std::isfinite(samplesPerBeat))
    {
        m_stepsPerSample = 0.25 / samplesPerBeat / stepLength;
        m_retriggerPeriodsPerSample = 0.25 / samplesPerBeat / period;
    }

    if (m_playState == PlayState::Started)
    {
        // Aligned to the host position at the sample where the phrase starts; a stopped host's
        // position does not move, so the start sample itself is position 0 then.
        const double wholeNotesPerSample = m_stepsPerSample * stepLength;
        const double hostWholeNotes = (std::isfinite(ppqPosition) ? ppqPosition : 0.0) / 4.0;
        const double startWholeNotes =
            m_startAlignment == StartAlignment::StartSample ? 0.0 : hostWholeNotes + offset * wholeNotesPerSample;
        // Only the fraction within a step is kept, so the phrase begins with step 0 wherever the
        // host stands.
        double phase = wrappedFraction(startWholeNotes, stepLength);
        double retriggerPhase = wrappedFraction(startWholeNotes, period);

        m_previousPosition = k_notPlaying;
        m_firstStepPending = false;
        if (!nearlyZero(phase))
        {
            // First half of a step: play it at once; second half: wait for the next boundary.
            phase -= 1.0;
            // Phase 0.3 becomes -0.7 and returns to 0.3, with the pending flag making beginSample
            // report a new step. Phase 0.7 becomes -0.3 and reaches step 0 after 0.3 of a step.
            // Exactly 0.5 waits.
            if (phase < -0.5)
            {
                phase += 1.0;
                m_firstStepPending = true;
            }
            m_previousPosition = phase;
            m_displayPosition.store(phase);
        }
        if (!nearlyZero(retriggerPhase))
            retriggerPhase -= 1.0;

        m_phase = phase;
        m_phaseOrigin = offset;
        // Moved back to sample 0 of the block, because beginSample adds the full sampleIndex. The
        // step phase instead keeps its own origin in m_phaseOrigin.
        m_retriggerPhase = retriggerPhase - offset * m_retriggerPeriodsPerSample;
        m_lastRetriggerPhase = 0.0;
        m_lastGroupStart = -1.0;
        m_waiting = false;
        m_playState = PlayState::Playing;
    }

    // The cursor still holds an index from the previous call, possibly of another block, so it has
    // to restart from the phase.
    m_cursorSample = m_phaseOrigin;
    m_cursorPosition = m_phase;
    return true;
}

double StepClock::speedFactorAt(double position) const
{
    const int length = getCycleLength();
    if (m_stepSpeeds == nullptr || length <= 0)
        return 1.0;
    // The speed table needs one entry per step of the cycle, both passes with pendulum, and each
    // above 0 because walk divides by it. Positions before step 0 use the last step's speed.
    int step = floorModulo(position + 1.0, length) - 1;
    if (step < 0)
        step = length - 1;
    return m_stepSpeeds[step];
}

double StepClock::walk(double position, double samples) const
{
    if (m_stepSpeeds == nullptr || getCycleLength() <= 0)
        return position + samples * m_stepsPerSample;

    // Each stretch runs at its step's speed up to the next whole step or the end of the samples.
    while (samples > 0.0)
    {
        const double speed = m_stepsPerSample * speedFactorAt(position);
        const double boundary = floorOf(position) + 1.0;
        // At 0.01 steps per sample and speed 2, position 1.75 needs 12.5 samples to reach 2. Of 20
        // samples, the other 7.5 run at step 2's speed; if that is 1, the result is 2.075.
        const double needed = (boundary - position) / speed;
        if (needed >= samples)
            return position + samples * speed;
        position = boundary;
        samples -= needed;
    }
    return position;
}

double StepClock::unswungAt(int sampleIndex)
{
    // Walking on from the cursor keeps sample-by-sample calls cheap. An earlier sample cannot be
    // reached that way, so the walk starts again from the phase origin.
    if (sampleIndex < m_cursorSample)
    {
        m_cursorSample = m_phaseOrigin;
        m_cursorPosition = m_phase;
    }
    m_cursorPosition = walk(m_cursorPosition, static_cast<double>(sampleIndex - m_cursorSample));
    m_cursorSample = sampleIndex;
    return m_cursorPosition;
}

double StepClock::applySwing(double position)
{
    // The lead-in before step 0 belongs to no swing group and stays unswung.
    if (position < 0.0)
        return position;

    const auto groupLength = static_cast<double>(m_swingMap.getGroupLength());
    const double groupStart = groupStartOf(position);
    // Settings are compared only when a new group begins. Human also draws a new centre here for
    // each group of a lane, so the random sequence depends on how many groups were entered.
    if (groupStart != m_lastGroupStart)
    {
        const bool changed =
            !juce::approximatelyEqual(m_swingAmount, m_appliedSwingAmount) || m_swingType != m_appliedSwingType;
        if (changed || (m_kind != Kind::Phrase && m_swingType == Human))
        {
            // The phrase clock only draws the playhead and follows the two-step styles alone.
            const bool straight = m_kind == Kind::Phrase && m_swingType != Rushed && m_swingType != Shuffle;
            // Type -1 matches no style, and forType answers it with the straight map.
            m_swingMap = SwingMap::forType(straight ? -1 : m_swingType, m_swingAmount, m_random);
            m_appliedSwingAmount = m_swingAmount;
            m_appliedSwingType = m_swingType;
        }
        m_lastGroupStart = groupStart;
    }
    // For Shuffle at amount 0.5 the centre is 0.75: position 3 is halfway through group 2..4 and
    // becomes 2.75, so step 3 starts late.
    return groupStart + m_swingMap.fromFraction((position - groupStart) / groupLength);
}

double StepClock::groupStartOf(double position) const
{
    const auto groupLength = static_cast<double>(m_swingMap.getGroupLength());
    return position <= groupLength ? 0.0 : floorOf(position / groupLength) * groupLength;
}

double StepClock::wrapLoop(double position) const
{
    const int length = getCycleLength();
    // Without loop the position runs past the cycle, which is how endSample notices the end of a
    // lane.
    if (!m_loop || length <= 0)
        return position;
    const auto cycle = static_cast<double>(length);
    if (position >= cycle)
        position -= floorOf(position / cycle) * cycle;
    return cycle - position < k_boundaryTolerance ? 0.0 : position;
}

void StepClock::restartAtRetrigger(int sampleIndex)
{
    // Restart where the retrigger point falls: at this sample when a step boundary falls in it
    // too, else at the next step boundary.
    const double position = unswungAt(sampleIndex);
    const double perSample = m_stepsPerSample * speedFactorAt(position);
    // wholeSteps may round up to the next step, which would make the difference slightly negative.
    const double fraction = std::max(position - wholeSteps(position), 0.0);
    // At 0.01 steps per sample, position 7.004 restarts at 0.004 and plays step 0 now. Position
    // 7.4 restarts at -0.6 and reaches step 0 after 0.6 of a step.
    const double restarted = fraction < perSample ? fraction : fraction - 1.0;

    m_phase = restarted;
    m_phaseOrigin = sampleIndex;
    m_cursorSample = sampleIndex;
    m_cursorPosition = restarted;
    // A restart at 0 or above needs the marker, so that beginSample counts step 0 as not yet
    // played.
    m_previousPosition = std::min(restarted, k_notPlaying);
}

StepClock::SampleInfo StepClock::beginSample(int sampleIndex)
{
    if (m_playState == PlayState::Stopping)
        return {SampleAction::StopHandling, 0.0, false};

    const double retrigger = sampleIndex * m_retriggerPeriodsPerSample + m_retriggerPhase;
    // Tested before the waiting state, because a retrigger is what wakes a lane that has run out.
    // Skipped samples leave the last phase alone, so the crossing is still seen.
    if (m_retriggerOn && wholeSteps(retrigger) > wholeSteps(m_lastRetriggerPhase))
    {
        restartAtRetrigger(sampleIndex);
        m_waiting = false;
    }
    else if (m_waiting)
    {
        return {SampleAction::Skip, 0.0, false};
    }
    m_currentRetriggerPhase = retrigger;

    // Swing works on the running position and the loop wraps afterwards. In a 5-step loop the
    // group 4..6 therefore spans the loop point.
    const double position = wrapLoop(applySwing(unswungAt(sampleIndex)));

    // Nothing played yet counts as before step 0, however close to it the marker is.
    const double previousStep = m_previousPosition == k_notPlaying ? -1.0 : wholeSteps(m_previousPosition);
    // A position below the previous one means that the loop wrapped, for instance from 15.99 to 0
    // with 16 steps.
    const bool newStep = wholeSteps(position) > previousStep || position < m_previousPosition || m_firstStepPending;
    return {SampleAction::Handle, position, newStep};
}

bool StepClock::endSample(const SampleInfo& info)
{
    // Has to run before the next beginSample, which compares against this position to find new
    // steps.
    m_previousPosition = info.Position;
    m_lastRetriggerPhase = m_currentRetriggerPhase;
    m_firstStepPending = false;

    if (m_kind == Kind::Phrase || !info.NewStep)
        return false;
    const double step = wholeSteps(info.Position);
    if (step >= 0.0 && step < static_cast<double>(getCycleLength()))
        return false;

    // Retrigger takes precedence over stopping: the lane pauses until the next retrigger point
    // even when loop is off.
    if (m_retriggerOn)
    {
        m_waiting = true;
        return true;
    }
    if (!m_loop)
    {
        m_playState = PlayState::Stopping;
        return true;
    }
    return false;
}

int StepClock::quietSamplesAfter(int sampleIndex, int lastSample)
{
    // Relies on beginSample having left the cursor on this sample. A bent swing map rules out the
    // plain division below.
    if (m_playState != PlayState::Playing || m_waiting || m_firstStepPending || sampleIndex != m_cursorSample ||
        !m_swingMap.isStraight() || lastSample <= sampleIndex)
        return 0;
    const double position = m_cursorPosition;
    if (position >= 0.0 && groupStartOf(position) != m_lastGroupStart)
        return 0;

    // One sample of margin before the next whole step (and the next retrigger point).
    const double speed = m_stepsPerSample * speedFactorAt(position);
    // Position 2.9 at 0.01 steps per sample is 10 samples from step 3, so 9 may be skipped. Swing
    // groups begin on whole steps, so this covers their start as well.
    double room = (wholeSteps(position) + 1.0 - k_boundaryTolerance - position) / speed - 1.0;
    if (m_retriggerOn)
    {
        const double retrigger = sampleIndex * m_retriggerPeriodsPerSample + m_retriggerPhase;
        room = std::min(
            room, (wholeSteps(retrigger) + 1.0 - k_boundaryTolerance - retrigger) / m_retriggerPeriodsPerSample - 1.0);
    }
    room = std::min(room, static_cast<double>(lastSample - sampleIndex));
    return room >= 1.0 ? static_cast<int>(room) : 0;
}

void StepClock::skipQuietSamples(int sampleIndex, int numSamples)
{
    const int last = sampleIndex + numSamples;
    // Leaves the positions as if the last skipped sample had been handled. This belongs after
    // endSample, which would set them back to the handled sample.
    m_previousPosition = wrapLoop(applySwing(unswungAt(last)));
    m_lastRetriggerPhase = last * m_retriggerPeriodsPerSample + m_retriggerPhase;
    m_firstStepPending = false;
}

int StepClock::skipQuietSamplesAfter(int sampleIndex, int lastSample, int limit)
{
    const int quiet = std::min(quietSamplesAfter(sampleIndex, lastSample), limit);
    if (quiet > 0)
        skipQuietSamples(sampleIndex, quiet);
    return std::max(quiet, 0);
}

void StepClock::endCall(int advance, bool publishDisplay)
{
    if (advance > 0)
    {
        // With advance 0 the phase and its origin stay, and the next call in the block walks from
        // them again. Otherwise the phase is moved to sample 0 of the next block.
        m_phase = unswungAt(std::max(advance, m_cursorSample));
        m_phaseOrigin = 0;
        m_retriggerPhase += advance * m_retriggerPeriodsPerSample;
    }
    if (m_playState == PlayState::Stopping)
    {
        // Drops the whole steps and keeps a phase in -1..0, so 5.3 becomes -0.7. The state stays
        // Stopping until reset or start.
        m_phase -= std::ceil(m_phase);
        m_previousPosition = k_notPlaying;
    }
    if (publishDisplay || m_playState == PlayState::Stopping)
        m_displayPosition.store(m_previousPosition);
}
} // namespace Velmo::Core::Sequencer
