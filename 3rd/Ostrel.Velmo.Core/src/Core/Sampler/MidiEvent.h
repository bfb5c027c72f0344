// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <memory>

namespace Velmo::Core::Sampler
{
// What a MIDI note is bound to: a sample of a bank, or a performance modifier.
class MidiEvent
{
public:
    enum Type : int
    {
        SampleType = 0,
        ModifierType = 1,
    };

    virtual int getType() const = 0;
    virtual ~MidiEvent() = default;
};

class MidiSampleEvent : public MidiEvent
{
public:
    MidiSampleEvent(int bank, int sample) : bankIndex(bank), sampleId(sample) {}
    int getType() const override { return SampleType; }

    int bankIndex;
    int sampleId;
};

class MidiModifierEvent : public MidiEvent
{
public:
    explicit MidiModifierEvent(int modifier) : modifierIndex(modifier) {}
    int getType() const override { return ModifierType; }

    // A bit position of the modifier state.
    int modifierIndex;
};

// The binding of every MIDI note, in fixed storage: looking a note up never allocates.
class MidiEventMap
{
public:
    static constexpr int k_numNotes = 128;

    static bool isNote(int note) { return note >= 0 && note < k_numNotes; }

    // False, inserting nothing, when the note already has a binding. A null event is fatal.
    bool insert(int note, std::unique_ptr<MidiEvent> event);
    // The binding taken out of the map, empty when there was none.
    std::unique_ptr<MidiEvent> erase(int note);

    // Null when the note has no binding or is outside the MIDI range.
    const MidiEvent* find(int note) const;
    const MidiSampleEvent* findSample(int note) const;
    const MidiModifierEvent* findModifier(int note) const;

private:
    std::array<std::unique_ptr<MidiEvent>, k_numNotes> m_events;
};
} // namespace Velmo::Core::Sampler
