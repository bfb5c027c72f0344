// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/KeyLane.h"

#include "Core/Assert.h"
#include "Core/Sequencer/NoteMessages.h"

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sequencer
{
namespace
{
// Offsets by note index within a series, shared by the Rise and Fall modes. The longest of those
// series has four notes, so a longer one would need more entries.
constexpr float k_risePitchCents[] = {0.0f, 200.0f, 400.0f, 500.0f};

float limitNotePitch(float cents)
{
    return juce::jlimit(-k_notePitchLimitCents, k_notePitchLimitCents, cents);
}
} // namespace

namespace
{
// A seed of the lane's own, the same in every instance: an offline render repeats to the byte,
// while no two lanes draw the same chances.
juce::int64 laneSeed(int note, int laneIndex) noexcept
{
    // Multiplying by 64 leaves room for lane indexes 0 to 63 before two notes could share a seed:
    // note 36, lane 2 adds 2306, and note 37, lane 0 adds 2368.
    return 0x5eed + juce::int64{note} * 64 + laneIndex;
}
} // namespace

// The clock's seed is shifted so that its random draws do not follow the same sequence as the
// probability draws made from m_random.
KeyLane::KeyLane(int note, int laneIndex)
    : m_clock(StepClock::Kind::KeyLane, 1.0, laneSeed(note, laneIndex) + 0x10000),
      m_note(note),
      m_laneIndex(laneIndex),
      m_random(laneSeed(note, laneIndex))
{
    // The tables hold zeros until they are built, and a speed of zero would give steps without a
    // finite length.
    rebuildOrders();
}

void KeyLane::setStep(int step, const Step& value)
{
    CORE_ASSERT(step >= 0 && step < Constants::k_numPatternSteps);
    const Step checked = sanitiseStep(value);
    auto& stored = m_steps[static_cast<std::size_t>(step)];
    // The comparison uses the sanitised value, so writing the same step again costs no rebuild.
    // Any real change does rebuild, because enabled, held and timing all feed the order and speed
    // tables.
    if (stored == checked)
        return;
    stored = checked;
    rebuildOrders();
}

const Step& KeyLane::getStep(int step) const
{
    CORE_ASSERT(step >= 0 && step < Constants::k_numPatternSteps);
    return m_steps[static_cast<std::size_t>(step)];
}

// The clock takes the count first, because rebuildOrders reads it back from there. Zero is
// accepted and leaves the orders with no entries to fill.
void KeyLane::setNumSteps(int numSteps)
{
    CORE_ASSERT(numSteps >= 0 && numSteps <= Constants::k_numPatternSteps);
    m_clock.setNumSteps(numSteps);
    rebuildOrders();
}

// Pending delays are counted in samples, so they mean nothing at a new rate and are dropped.
// m_sounding is kept, so a note already started can still be ended later.
void KeyLane::prepareToPlay(double sampleRate)
{
    m_clock.setSampleRate(sampleRate);
    m_numPending = 0;
}

// Fills all four play orders and their speeds at once, so a change of direction or pendulum only
// selects another table. It must run after any change to a step or to the step count.
void KeyLane::rebuildOrders()
{
    const int n = m_clock.getNumSteps();
    auto& forward = m_orders[Forward];
    auto& backward = m_orders[Backward];
    for (int index = 0; index < n; ++index)
        forward[static_cast<std::size_t>(index)] = backward[static_cast<std::size_t>(index)] = index;

    // Played backwards, a note's onset still comes before the steps that hold it: each group of
    // onset and held steps is reversed in place before the whole order is. Groups end at the
    // step count, so the order only ever holds steps that play.
    for (int index = 0; index < n;)
    {
        const auto& step = m_steps[static_cast<std::size_t>(index)];
        // A disabled step, or a held one with no onset before it, forms no group and simply takes
        // its mirrored place.
        if (!step.enabled || step.held)
        {
            ++index;
            continue;
        }
        int end = index + 1;
        while (end < n && m_steps[static_cast<std::size_t>(end)].held)
            ++end;
        // With steps 0 on, 1 held, 2 on and 3 on, this pass gives 1, 0, 2, 3. The full reversal
        // after the loop then gives 3, 2, 0, 1, where onset 0 still precedes its held step 1.
        std::reverse(backward.begin() + index, backward.begin() + end);
        index = end;
    }
    std::reverse(backward.begin(), backward.begin() + n);

    auto& pendulumForward = m_orders[PendulumForward];
    auto& pendulumBackward = m_orders[PendulumBackward];
    for (int index = 0; index < n; ++index)
    {
        const auto first = static_cast<std::size_t>(index);
        const auto second = static_cast<std::size_t>(index + n);
        CORE_ASSERT(second < pendulumForward.size());
        // A pendulum cycle is one pass each way, and without held steps the turning step plays
        // twice: three steps give 0, 1, 2, 2, 1, 0.
        pendulumForward[first] = forward[first];
        pendulumForward[second] = backward[first];
        pendulumBackward[first] = backward[first];
        pendulumBackward[second] = forward[first];
    }

    // A step's timing moves its start by stretching the step before it.
    for (int order = 0; order < 4; ++order)
    {
        const int length = order >= PendulumForward ? 2 * n : n;
        const auto& entries = m_orders[static_cast<std::size_t>(order)];
        auto& speeds = m_speeds[static_cast<std::size_t>(order)];
        double boundary = 0.0;
        for (int index = 0; index < length; ++index)
        {
            // The last boundary is fixed at the cycle length, so timing never changes how long a
            // whole cycle lasts. The first entry's own timing is not applied, as no entry precedes
            // it.
            double next = static_cast<double>(length);
            if (index + 1 < length)
            {
                const auto& nextStep = m_steps[static_cast<std::size_t>(entries[static_cast<std::size_t>(index + 1)])];
                next = index + 1.0 + (nextStep.enabled ? static_cast<double>(nextStep.timing) / 100.0 : 0.0);
            }
            // An entry lasts 1 plus the next timing minus its own, in hundredths of a step, and
            // this must stay above zero. If only entry 1 has timing 25, entry 0 lasts 1.25 steps
            // at speed 0.8 and entry 1 lasts 0.75 at about 1.33.
            speeds[static_cast<std::size_t>(index)] = 1.0 / (next - boundary);
            boundary = next;
        }
    }
}

KeyLane::Order KeyLane::currentOrder() const
{
    const bool backwards = m_clock.getDirection() == Direction::Backwards;
    if (m_clock.isPendulum())
        return backwards ? PendulumBackward : PendulumForward;
    return backwards ? Backward : Forward;
}

int KeyLane::getOrderLength() const
{
    return m_clock.getCycleLength();
}

int KeyLane::getOrderEntry(int index) const
{
    CORE_ASSERT(index >= 0 && index < getOrderLength());
    return m_orders[currentOrder()][static_cast<std::size_t>(index)];
}

void KeyLane::process(double bpm, double ppqPosition, int count, int offset, int advance, juce::MidiBuffer& midi)
{
    // Direction or pendulum may have changed since the last call, so the speeds matching the
    // current order are handed over before the clock begins.
    m_clock.setStepSpeeds(m_speeds[currentOrder()].data());
    if (!m_clock.beginCall(bpm, ppqPosition, offset))
        return;

    m_clock.forEachSample(offset, count,
                          [&](int sampleIndex, const StepClock::SampleInfo& info)
                          {
                              // Notes due from the running step go out before a new step can
                              // start, because that start discards whatever is still pending.
                              emitDuePending(sampleIndex, midi);
                              if (info.NewStep)
                                  handleStepStart(info.Position, sampleIndex, midi);
                              // Muting this lane or soloing another ends its note at once.
                              if (!m_audible)
                                  endSoundingNote(sampleIndex, midi);

                              // Past its last step the lane ends what it started, whether it waits or stops.
                              if (m_clock.endSample(info))
                                  endSoundingNote(sampleIndex, midi);

                              // Between step boundaries nothing happens but pending notes coming due.
                              const int limit = m_numPending > 0
                                                    ? m_pending[static_cast<std::size_t>(m_numPending - 1)].delay
                                                    : std::numeric_limits<int>::max();
                              const int quiet = m_clock.skipQuietSamplesAfter(sampleIndex, offset + count - 1, limit);
                              // Skipped samples never reach emitDuePending, so its countdown is
                              // made up here. With 499 left on the next note, up to 499 samples
                              // may pass, and it then reads 0 and is due at the following sample.
                              for (int index = 0; index < m_numPending; ++index)
                                  m_pending[static_cast<std::size_t>(index)].delay -= quiet;
                              return quiet;
                          });

    m_clock.endCall(advance);

    if (m_clock.getPlayState() == StepClock::PlayState::Stopping)
    {
        // The note ends at the start of this call's range, unless it began later in the block;
        // endSoundingNote then moves the note-off to that sample.
        endSoundingNote(offset, midi);
        m_clock.reset();
        m_stepLastPlayed.reset();
        m_lastNoteOnSample = -1;
    }
    else if (advance > 0)
    {
        // Sample indexes start again with the next block, so the stored note-on index must not
        // hold back a note-off there. With no advance the index stays valid for further calls.
        m_lastNoteOnSample = -1;
    }
}

// The checks run in a fixed order: a held step leaves the note and its pending repeats alone, any
// other step ends them, and only then do muting, enabling and probability decide whether a new
// note starts. A disabled or unlucky step therefore acts as a rest.
void KeyLane::handleStepStart(double position, int sampleIndex, juce::MidiBuffer& midi)
{
    const auto entryIndex = static_cast<int>(wholeSteps(position));
    if (entryIndex < 0 || entryIndex >= getOrderLength())
        return;

    const auto order = currentOrder();
    const int stepIndex = m_orders[order][static_cast<std::size_t>(entryIndex)];
    const Step& step = m_steps[static_cast<std::size_t>(stepIndex)];
    if (step.held)
        return;

    // Every step boundary that is not held ends the note and whatever of it was still to come.
    endSoundingNote(sampleIndex, midi);
    if (!m_audible || !step.enabled)
        return;
    // A step with probability 1 draws no number, so adding or removing such steps does not shift
    // the chances of the others.
    if (step.probability < 1.0f && m_random.nextFloat() > step.probability)
        return;

    // The speed is looked up by entry, not by step, because a step's length depends on what
    // follows it in the current order.
    schedulePerformNotes(step, m_speeds[order][static_cast<std::size_t>(entryIndex)]);
    // This sample's regular emission has already run, so without this call the step's first note
    // would come one sample late.
    emitDuePending(sampleIndex, midi);
    m_stepLastPlayed = step;
}

void KeyLane::addPending(float velocity, int delay, const Step& step, float pitchCents, float volumeDb)
{
    // A full queue drops the note. The longest series here has eight notes and the queue is
    // emptied before each step, so 32 slots leave ample room.
    if (m_numPending >= static_cast<int>(m_pending.size()))
        return;
    Step noteStep = step;
    // The note carries its own copy of the step, so later edits do not reach notes already queued.
    // The given pitch and volume replace the step's own values in that copy.
    noteStep.pitch = pitchCents;
    noteStep.volume = volumeDb;
    m_pending[static_cast<std::size_t>(m_numPending++)] = {velocity, delay, noteStep, step.performMode};
}

void KeyLane::schedulePerformNotes(const Step& step, double stepSpeed)
{
    const float v = step.velocity;
    // At 1/1600 step per sample and speed 0.8 the step lasts 2000 samples, so repeats spread over
    // the stretched length and not the nominal one.
    const double samplesPerStep = 1.0 / (stepSpeed * m_clock.getStepsPerSample());
    // A step of 1600 samples must not come out as 1599 from a rounding error.
    const int e = samplesPerStep < 2147483647.0 ? static_cast<int>(std::floor(samplesPerStep + 1e-6)) : 2147483647;
    const int mode = step.performMode;

    // Notes are added latest first so that the next one due sits at the back.
    const auto addSeries = [&](int k, auto velocityOf, auto pitchOf)
    {
        // Whole-number division keeps the spacing even and leaves any remainder after the last
        // note: three notes in 1000 samples start at 0, 333 and 666.
        for (int j = k - 1; j >= 0; --j)
            addPending(velocityOf(j, k), (e / k) * j, step, pitchOf(j), 0.0f);
    };
    const auto same = [v](int, int) { return v; };
    // The last note reaches the full velocity: four notes at 0.8 give 0.2, 0.4, 0.6 and 0.8. The
    // falling series runs through the same values in reverse.
    const auto rising = [v](int j, int k) { return static_cast<float>(j + 1) * v / static_cast<float>(k); };
    const auto falling = [v](int j, int k) { return static_cast<float>(k - j) * v / static_cast<float>(k); };
    const auto stepPitch = [&step](int) { return step.pitch; };

    m_numPending = 0;
    switch (mode)
    {
        case Single:
            addPending(v, 0, step, step.pitch, 0.0f);
            break;
        case Roll2:
        case Roll3:
        case Roll4:
        case Roll6:
        case Roll8:
        {
            static constexpr int rollCounts[] = {2, 3, 4, 6, 8};
            // The lookup relies on the five Roll modes having consecutive values in this order.
            // The series below likewise derive their note count from the distance to their first
            // mode.
            addSeries(rollCounts[mode - Roll2], same, stepPitch);
            break;
        }
        case GhostNote:
            addPending(0.2f * v, 0, step, limitNotePitch(step.pitch - 10.0f), 0.0f);
            break;
        case GhostNote2:
            addPending(0.2f * v, e / 2, step, limitNotePitch(step.pitch - 10.0f), 0.0f);
            addPending(0.2f * v, 0, step, limitNotePitch(step.pitch - 10.0f), 0.0f);
            break;
        case Flam:
        {
            // The quiet grace note falls on the step and the main note follows 20 ms later, 960
            // samples at 48 kHz. Half the step is the upper bound, so a short step still fits
            // both.
            const int grace = roundHalfEven(m_clock.getSampleRate() * 0.02);
            addPending(v, std::min(e / 2, grace), step, step.pitch, 0.0f);
            addPending(0.3f * v, 0, step, step.pitch, 0.0f);
            break;
        }
        case Crescendo2:
        case Crescendo3:
        case Crescendo4:
            addSeries(mode - Crescendo2 + 2, rising, stepPitch);
            break;
        case Diminuendo2:
        case Diminuendo3:
        case Diminuendo4:
            addSeries(mode - Diminuendo2 + 2, falling, stepPitch);
            break;
        case Rise2:
        case Rise3:
        case Rise4:
            addSeries(mode - Rise2 + 2, rising,
                      [&step](int j) { return limitNotePitch(step.pitch + k_risePitchCents[j]); });
            break;
        case Fall2:
        case Fall3:
        case Fall4:
            addSeries(mode - Fall2 + 2, falling,
                      [&step](int j) { return limitNotePitch(step.pitch - k_risePitchCents[j]); });
            break;
        case Accent:
            addPending(v, 0, step, step.pitch, k_accentVolumeDb);
            break;
        // An unlisted mode queues nothing, so the step stays silent after the previous note has
        // been ended.
        default:
            break;
    }
}

// At most one note leaves per call, so notes due together come out on successive samples. The rest
// are counted down even when one was sent: a delay of 500 queued at a step start fires exactly 500
// samples later.
void KeyLane::emitDuePending(int sampleIndex, juce::MidiBuffer& midi)
{
    if (m_numPending > 0 && m_pending[static_cast<std::size_t>(m_numPending - 1)].delay < 1)
    {
        const auto& note = m_pending[static_cast<std::size_t>(--m_numPending)];
        writeNoteEvents(m_note, midi, note.velocity, note.step.attack, note.step.pitch, note.step.release,
                        note.step.volume, sampleIndex);
        m_sounding = true;
        m_lastNoteOnSample = sampleIndex;
    }
    for (int index = 0; index < m_numPending; ++index)
        --m_pending[static_cast<std::size_t>(index)].delay;
}

// Pending notes are cleared even when nothing sounds, or a repeat could still start after its step
// was ended or muted.
void KeyLane::endSoundingNote(int sampleIndex, juce::MidiBuffer& midi)
{
    m_numPending = 0;
    if (!m_sounding)
        return;
    // Never ahead of the note it ends.
    writeNoteOff(m_note, midi, std::max(sampleIndex, m_lastNoteOnSample));
    m_sounding = false;
}
} // namespace Velmo::Core::Sequencer
