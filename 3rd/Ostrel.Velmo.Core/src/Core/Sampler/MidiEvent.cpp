// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/MidiEvent.h"

#include "Core/Assert.h"

namespace Velmo::Core::Sampler
{
// Keeps at most one owned event per MIDI note, in an array indexed by the note. insert takes
// ownership, and a refused event is destroyed with the argument; erase hands ownership back. The
// find methods only lend pointers, which are valid while the binding stays in the map.
bool MidiEventMap::insert(int note, std::unique_ptr<MidiEvent> event)
{
    if (event == nullptr)
        CORE_FATAL("Midi event is expected to be a valid object");
    CORE_ASSERT(isNote(note));
    auto& slot = m_events[static_cast<std::size_t>(note)];
    if (slot != nullptr)
        return false;
    slot = std::move(event);
    return true;
}

std::unique_ptr<MidiEvent> MidiEventMap::erase(int note)
{
    if (!isNote(note))
        return nullptr;
    // Moving out leaves the slot null, so the note can be bound again.
    return std::move(m_events[static_cast<std::size_t>(note)]);
}

const MidiEvent* MidiEventMap::find(int note) const
{
    return isNote(note) ? m_events[static_cast<std::size_t>(note)].get() : nullptr;
}

const MidiSampleEvent* MidiEventMap::findSample(int note) const
{
    const MidiEvent* event = find(note);
    // The cast relies on getType matching the concrete class.
    return event != nullptr && event->getType() == MidiEvent::SampleType ? static_cast<const MidiSampleEvent*>(event)
                                                                         : nullptr;
}

const MidiModifierEvent* MidiEventMap::findModifier(int note) const
{
    const MidiEvent* event = find(note);
    return event != nullptr && event->getType() == MidiEvent::ModifierType
               ? static_cast<const MidiModifierEvent*>(event)
               : nullptr;
}
} // namespace Velmo::Core::Sampler
