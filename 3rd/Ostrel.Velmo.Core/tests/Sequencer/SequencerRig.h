// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sequencer/NoteMessages.h"
#include "Core/Sequencer/Sequencer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <optional>
#include <vector>

namespace Velmo::Core::Sequencer::Testing
{
// Lane n plays the n-th note of this list. The phrase keys below are all different from these
// notes, so a struck key cannot be taken for a lane's note.
inline const Pattern::LaneNotes k_laneNotes = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71};
// Indexed by phrase without a check, so the helpers below need a phrase from 0 to 4.
inline const int k_phraseKeys[] = {61, 63, 66, 68, 70};
inline constexpr int k_firstLaneNote = 48;

// One lane note as the sampler would see it, with the step messages that followed it.
struct LaneEvent
{
    long long sample;
    bool isNoteOn;
    int note;
    int velocity;
    // Filled only for a note-on, by step messages directly after it at the same sample. A
    // parameter sent twice keeps its last value.
    std::map<StepParam, int> params;
};

// Runs a sequencer block by block at 48 kHz, collecting every lane event at its absolute sample.
class SequencerRig
{
public:
    explicit SequencerRig(int blockSize = 512, double sampleRate = 48000.0) : m_blockSize(blockSize)
    {
        for (int phrase = 0; phrase < 5; ++phrase)
            sequencer.setPatternTriggerNote(phrase, k_phraseKeys[phrase]);
        // The modulation sources have to be added before configure runs, since it fetches each of
        // them by its id.
        for (const auto& id : Constants::k_modulationIds)
            sequencer.addLfo(id);
        sequencer.prepareToPlay(sampleRate, blockSize);
        // Has no initial value of its own, and runBlock divides by it, so it must be set before
        // the first block.
        m_sampleRate = sampleRate;
        for (int phrase = 0; phrase < 5; ++phrase)
            configure(phrase, 4, 16);
    }

    // What the parameter defaults give every lane: the phrase's rate and step count, no swing.
    void configure(int phrase, int rateIndex, int numSteps, float swingPct = 0.0f, int swingType = 0)
    {
        auto& pattern = sequencer.getPattern(phrase);
        pattern.setRate(rateIndex);
        pattern.setNumSteps(numSteps);
        pattern.setSwing(swingPct);
        pattern.setSwingType(swingType);
        // Every call puts the retrigger back to one bar, so a test that wants another period sets
        // it after configure. It has no effect until setBeat(true).
        pattern.setRetrigger(2);
        // Rate, step count and swing are written to the phrase and to each lane and modulation
        // source, so that all of them run on the same grid.
        for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
        {
            auto& keyLane = pattern.getLane(lane);
            keyLane.setRate(rateIndex);
            keyLane.setNumSteps(numSteps);
            keyLane.setSwing(swingPct);
            keyLane.setSwingType(swingType);
        }
        for (const auto& id : Constants::k_modulationIds)
        {
            auto& lfo = pattern.getLfo(id);
            lfo.setRate(rateIndex);
            lfo.setNumSteps(numSteps);
            lfo.setSwing(swingPct);
            lfo.setSwingType(swingType);
        }
    }

    void setStep(int phrase, int lane, int step, Step value)
    {
        sequencer.getPattern(phrase).getLane(lane).setStep(step, value);
    }

    // Fields not set here keep the defaults of Step; a test that needs timing or a perform mode
    // changes the returned copy.
    static Step on(float pitch = 0.0f)
    {
        Step step;
        step.enabled = true;
        step.pitch = pitch;
        return step;
    }

    static Step held()
    {
        Step step;
        step.held = true;
        return step;
    }

    // A host transport that plays from ppqStart; nullopt keeps it stopped.
    void setHostStart(std::optional<double> ppqStart) { m_hostStart = ppqStart; }
    void setBpm(double bpm) { m_bpm = bpm; }

    struct Input
    {
        int position;
        juce::MidiMessage message;
    };

    void runBlock(const std::vector<Input>& input = {})
    {
        juce::MidiBuffer midi;
        // JUCE puts an event after those already at the same position, so a press and a release at
        // one sample arrive in the order of the list.
        for (const auto& event : input)
            midi.addEvent(event.message, event.position);
        const bool playing = m_hostStart.has_value();
        // Worked out afresh from sample 0 for each block. At 120 bpm, 24000 samples done add
        // exactly one quarter note. After a call to setBpm the position is what the new tempo
        // would have given from the start, so it can jump.
        const double ppq =
            playing ? *m_hostStart + static_cast<double>(m_samplesDone) * m_bpm / (60.0 * m_sampleRate) : 0.0;
        sequencer.setTransport(m_bpm, ppq, playing);
        // The sequencer writes its output into the same buffer. It has to be collected before the
        // sample count moves on, because collect adds that count to each position.
        sequencer.process(midi, m_blockSize);
        collect(midi);
        m_samplesDone += m_blockSize;
    }

    // Stops at the first block end at or after the sample: 9000 gives 9216 with blocks of 512. It
    // does nothing if that point has been passed already.
    void runUntil(long long sample)
    {
        while (m_samplesDone < sample)
            runBlock();
    }

    // Runs a whole block, so after it the count stands one block further on. press and release
    // only build an event for a block the caller runs.
    void pressAt(int phrase, int position)
    {
        runBlock({{position, juce::MidiMessage::noteOn(1, k_phraseKeys[phrase], 1.0f)}});
    }

    static Input press(int phrase, int position)
    {
        return {position, juce::MidiMessage::noteOn(1, k_phraseKeys[phrase], 1.0f)};
    }
    static Input release(int phrase, int position)
    {
        return {position, juce::MidiMessage::noteOff(1, k_phraseKeys[phrase])};
    }

    std::vector<long long> noteOnSamples(int note) const
    {
        std::vector<long long> result;
        for (const auto& event : events)
            if (event.isNoteOn && event.note == note)
                result.push_back(event.sample);
        return result;
    }

    // The pointers lead into events, which may move when it grows, so they must not be used after
    // another block has run.
    std::vector<const LaneEvent*> noteOns(int note) const
    {
        std::vector<const LaneEvent*> result;
        for (const auto& event : events)
            if (event.isNoteOn && event.note == note)
                result.push_back(&event);
        return result;
    }

    std::vector<long long> noteOffSamples(int note) const
    {
        std::vector<long long> result;
        for (const auto& event : events)
            if (!event.isNoteOn && event.note == note)
                result.push_back(event.sample);
        return result;
    }

    // Every note-on is ended by a later (or same-sample, later-written) note-off before the next note-on
    // of its lane, and no note-off comes without a note-on.
    bool notesBalanced(int note, bool allowSoundingAtEnd = false) const
    {
        bool sounding = false;
        for (const auto& event : events)
        {
            if (event.note != note)
                continue;
            if (event.isNoteOn)
                sounding = true;
            else if (!sounding)
                return false;
            else
                sounding = false;
        }
        // A run cut off in the middle of a step leaves its last note on; such a caller passes
        // true.
        return allowSoundingAtEnd || !sounding;
    }

    long long samplesDone() const { return m_samplesDone; }
    int blockSize() const { return m_blockSize; }

    Sequencer sequencer{k_laneNotes};
    std::vector<LaneEvent> events;
    std::vector<juce::MidiMessage> foreignSysEx;

private:
    void collect(const juce::MidiBuffer& midi)
    {
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            const long long sample = m_samplesDone + metadata.samplePosition;
            if (message.isSysEx())
            {
                const auto parsed = parseStepParamSysEx(metadata.data, metadata.numBytes);
                // A message belongs to a note only if the newest event is a note-on of the same
                // note at the same sample. Anything else, unreadable messages included, goes to
                // foreignSysEx.
                if (parsed && !events.empty() && events.back().isNoteOn && events.back().note == parsed->Note &&
                    events.back().sample == sample)
                    events.back().params[parsed->Parameter] = parsed->Value;
                else
                    foreignSysEx.push_back(message);
                continue;
            }
            if (!message.isNoteOnOrOff() || message.getChannel() != k_laneMidiChannel)
                continue;
            // JUCE counts a note-on with velocity 0 as a note-off, so it is stored as one here.
            events.push_back({sample, message.isNoteOn(), message.getNoteNumber(), message.getVelocity(), {}});
        }
    }

    int m_blockSize;
    double m_sampleRate;
    double m_bpm = 120.0;
    // By default the host plays from position 0, so a test that needs a stopped transport has to
    // say so.
    std::optional<double> m_hostStart = 0.0;
    long long m_samplesDone = 0;
};
} // namespace Velmo::Core::Sequencer::Testing
