// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiInput.h"

#include "Core/InputLimits.h"
#include "Core/RegularFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace Velmo::Render
{
namespace Limits = Core::InputLimits;

namespace
{
// Turns a MIDI file into one time-ordered list of events stamped in seconds, with a tempo map that
// converts between ticks, seconds and quarter notes. readMidiForRender refuses by file size, time
// format and event count first, then merges the tracks and picks out the tempo events and the time
// signature. The TempoMap made from these stamps the events, and only then can their density be
// judged, since it is measured in seconds. Missing note-offs go in last. A refusal returns nothing
// and leaves its reason in the caller's string.
std::string secondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// An event of a track, with the position it was read at: equal times keep the order of the
// tracks, and within a track the order of the file.
struct TrackEvent
{
    double Tick;
    juce::MidiMessage Message;
};

bool isTempo(const juce::MidiMessage& message)
{
    return message.isTempoMetaEvent() && message.getMetaEventLength() == 3;
}

// Two bytes are the least that timeSignatureOf reads: it takes data[0] and data[1] without a check
// of its own.
bool isTimeSignature(const juce::MidiMessage& message)
{
    return message.isTimeSignatureMetaEvent() && message.getMetaEventLength() >= 2;
}

// The meta event's own bytes: the framework's reading shifts by the denominator's exponent,
// undefined from 32 on. A bar of more than 64 beats or a beat shorter than a 128th is no music
// the transport can follow.
std::optional<juce::AudioPlayHead::TimeSignature> timeSignatureOf(const juce::MidiMessage& message, std::string& why)
{
    const auto* data = message.getMetaEventData();
    const int numerator = data[0];
    const int exponent = data[1];
    // A numerator of 0 would make the bar length in TempoMap::positionAt zero, which that method
    // divides by.
    if (numerator < 1 || numerator > 64 || exponent > 7)
    {
        why = "has a time signature of " + std::to_string(numerator) + " beats of 2^-" + std::to_string(exponent) +
              " notes at tick " + std::to_string(static_cast<long long>(message.getTimeStamp())) +
              ": bars of 1 to 64 beats, of whole notes down to 128ths, are played";
        return std::nullopt;
    }
    // The denominator is stored as a power of two: the bytes 6 and 3 give 6/8, and the highest
    // exponent let through, 7, gives 128.
    return juce::AudioPlayHead::TimeSignature{numerator, 1 << exponent};
}

// A note-on on a note still sounding first ends it, as the framework's pairing of notes does, in
// one pass instead of one search per note.
std::vector<juce::MidiMessage> withMatchingNoteOffs(std::vector<juce::MidiMessage> events)
{
    std::array<std::array<bool, 128>, 16> sounding{};
    std::vector<juce::MidiMessage> paired;
    paired.reserve(events.size());
    for (auto& message : events)
    {
        if (message.isNoteOnOrOff())
        {
            const auto channel = static_cast<std::size_t>(message.getChannel() - 1) & 15u;
            const auto note = static_cast<std::size_t>(message.getNoteNumber()) & 127u;
            auto& isSounding = sounding[channel][note];
            if (message.isNoteOn())
            {
                // Note-ons at 1.0 and 1.5 with one note-off at 2.0 become on 1.0, off 1.5, on 1.5,
                // off 2.0. The added note-off has the time of the new note-on and must stand
                // before it, or it would end the note just begun.
                if (isSounding)
                    paired.push_back(juce::MidiMessage::noteOff(static_cast<int>(channel) + 1, static_cast<int>(note))
                                         .withTimeStamp(message.getTimeStamp()));
                isSounding = true;
            }
            else
            {
                // A note-on of velocity 0 comes here too, as the framework reads it as a note-off.
                // A note-off for a silent key changes nothing and is passed on.
                isSounding = false;
            }
        }
        paired.push_back(std::move(message));
    }
    return paired;
}

// The first instant at which more events than the render hands on come within the window.
std::optional<double> tooDenseAt(const std::vector<juce::MidiMessage>& events)
{
    // The window runs from first to i. Both only move forward, so one pass is enough, but the
    // events must be in time order. Meta events are neither counted on entering nor taken off on
    // leaving.
    std::size_t first = 0;
    std::size_t inWindow = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        if (events[i].isMetaEvent())
            continue;
        ++inWindow;
        // Events exactly one window apart do not share it.
        while (events[i].getTimeStamp() - events[first].getTimeStamp() >= Limits::k_midiDensityWindowSeconds)
        {
            if (!events[first].isMetaEvent())
                --inWindow;
            ++first;
        }
        if (inWindow > Limits::k_maxMidiEventsPerWindow)
            return events[first].getTimeStamp();
    }
    return std::nullopt;
}
} // namespace

// Walks the tempo changes in tick order and adds up the seconds between them. At 480 ticks per
// quarter, a change to 0.25 s per quarter at tick 960 starts a segment at 960 / 480 * 0.5 = 1.0 s,
// at quarter 2, with 240 BPM.
TempoMap::TempoMap(const juce::MidiMessageSequence& tempos, double ticksPerQuarter,
                   juce::AudioPlayHead::TimeSignature timeSignature)
    : m_ticksPerQuarter(ticksPerQuarter), m_timeSignature(timeSignature)
{
    double lastTick = 0.0;
    double seconds = 0.0;
    // Until the first tempo event a quarter lasts half a second, the 120 BPM of the segment
    // m_segments starts with.
    double secondsPerQuarter = 0.5;
    for (const auto* event : tempos)
    {
        const double tick = event->message.getTimeStamp();
        // The stretch up to this event still runs at the old tempo, so it is added before
        // secondsPerQuarter changes.
        seconds += (tick - lastTick) / ticksPerQuarter * secondsPerQuarter;
        lastTick = tick;
        secondsPerQuarter = event->message.getTempoSecondsPerQuarterNote();
        // A tempo of zero would make the BPM below infinite; it counts as 120 BPM instead.
        if (!(secondsPerQuarter > 0.0))
            secondsPerQuarter = 0.5;
        const Segment segment{tick, seconds, tick / ticksPerQuarter, 60.0 / secondsPerQuarter};
        // A change at the start of the last segment replaces it: a tempo at tick 0 takes the place
        // of the default, and of several at one tick the last one holds. The list is never empty,
        // which both lookups rely on.
        if (m_segments.back().Seconds == seconds)
            m_segments.back() = segment;
        else
            m_segments.push_back(segment);
    }
}

double TempoMap::secondsAt(double tick) const
{
    const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), tick,
                                        [](double t, const Segment& segment) { return t < segment.Tick; });
    // The segment is the last one starting at or before the tick, so a tick right on a tempo
    // change belongs to the new tempo. A tick before the first segment is reckoned back from that
    // one, as std::prev has nothing to step to.
    const auto& segment = after == m_segments.begin() ? m_segments.front() : *std::prev(after);
    return segment.Seconds + (tick - segment.Tick) / m_ticksPerQuarter * 60.0 / segment.Bpm;
}

juce::AudioPlayHead::PositionInfo TempoMap::positionAt(double seconds, std::int64_t samples) const
{
    const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), seconds,
                                        [](double s, const Segment& segment) { return s < segment.Seconds; });
    const auto& segment = after == m_segments.begin() ? m_segments.front() : *std::prev(after);
    const double ppq = segment.Ppq + (seconds - segment.Seconds) * segment.Bpm / 60.0;
    // In quarter notes: 6/8 gives 6 * 4 / 8 = 3. At quarter 7.5 the last bar then began at 6, and
    // 2 bars have passed. Bars are counted from quarter 0 in the one time signature.
    const double barLength = m_timeSignature.numerator * 4.0 / m_timeSignature.denominator;
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm(segment.Bpm);
    position.setTimeSignature(m_timeSignature);
    position.setPpqPosition(ppq);
    position.setPpqPositionOfLastBarStart(std::floor(ppq / barLength) * barLength);
    position.setBarCount(static_cast<std::int64_t>(ppq / barLength));
    position.setTimeInSeconds(seconds);
    position.setTimeInSamples(samples);
    position.setIsPlaying(true);
    return position;
}

std::optional<RenderMidi> readMidiForRender(const std::filesystem::path& path, std::string& why)
{
    const auto read = Core::readRegularFile(path, Limits::k_maxMidiFileBytes);
    if (!read.Bytes)
    {
        why = read.Refusal;
        return std::nullopt;
    }
    juce::MidiFile file;
    {
        // The stream reads the bytes in place without a copy, so they must outlive it.
        juce::MemoryInputStream input(read.Bytes->data(), read.Bytes->size(), false);
        // Unpaired: the framework pairs notes by a search from each note-on, quadratic in the
        // events of a track.
        if (!file.readFrom(input, false))
        {
            why = "is no standard MIDI file, or is cut short";
            return std::nullopt;
        }
    }
    const int timeFormat = file.getTimeFormat();
    // The high byte of an SMPTE format is the negative frame rate: -6360 shifted right by 8 is
    // -25, reported as 25 per second.
    if (timeFormat < 0)
    {
        why = "counts time in SMPTE frames (" + std::to_string(-(timeFormat >> 8)) +
              " per second): only ticks per quarter note are supported";
        return std::nullopt;
    }
    if (timeFormat == 0)
    {
        why = "has 0 ticks per quarter note";
        return std::nullopt;
    }

    std::size_t numEvents = 0;
    for (int track = 0; track < file.getNumTracks(); ++track)
        numEvents += static_cast<std::size_t>(file.getTrack(track)->getNumEvents());
    if (numEvents > Limits::k_maxMidiEvents)
    {
        why = "holds " + std::to_string(numEvents) + " events, more than the " +
              std::to_string(Limits::k_maxMidiEvents) + " a render plays";
        return std::nullopt;
    }

    // All tracks at once, sorted once: merging them one by one sorts the whole list every time.
    std::vector<TrackEvent> merged;
    merged.reserve(numEvents);
    for (int track = 0; track < file.getNumTracks(); ++track)
        for (const auto* event : *file.getTrack(track))
            merged.push_back({event->message.getTimeStamp(), event->message});
    file.clear();
    // The sort must be stable: a plain one could swap a note-off and the next note-on of the same
    // key at one tick.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TrackEvent& a, const TrackEvent& b) { return a.Tick < b.Tick; });

    juce::MidiMessageSequence tempos;
    juce::AudioPlayHead::TimeSignature timeSignature{4, 4};
    // Only the first time signature in time order counts. Later ones are not even checked, and a
    // file without one plays in 4/4.
    bool haveTimeSignature = false;
    for (const auto& event : merged)
    {
        if (isTempo(event.Message))
            tempos.addEvent(event.Message);
        else if (!haveTimeSignature && isTimeSignature(event.Message))
        {
            const auto signature = timeSignatureOf(event.Message, why);
            if (!signature)
                return std::nullopt;
            timeSignature = *signature;
            haveTimeSignature = true;
        }
    }

    RenderMidi midi;
    midi.Tempo = TempoMap(tempos, static_cast<double>(timeFormat), timeSignature);
    std::vector<juce::MidiMessage> events;
    events.reserve(merged.size());
    // Later ticks get later seconds, so the list stays in the time order that the density check
    // and the pairing need.
    for (auto& event : merged)
        events.push_back(event.Message.withTimeStamp(midi.Tempo.secondsAt(event.Tick)));
    merged = {};
    // The file's own events: pairing adds at most one note-off for each of its note-ons.
    if (const auto at = tooDenseAt(events))
    {
        why = "has more than " + std::to_string(Limits::k_maxMidiEventsPerWindow) + " events within " +
              std::to_string(static_cast<int>(Limits::k_midiDensityWindowSeconds * 1000.0)) + " ms at " +
              secondsText(*at) + ": a render plays at most that many so close together";
        return std::nullopt;
    }
    midi.Events = withMatchingNoteOffs(std::move(events));
    // Meta events count as well, so one that comes after the last note lengthens the render.
    midi.EndSeconds = midi.Events.empty() ? 0.0 : midi.Events.back().getTimeStamp();
    // Written as a negation so that an end that is not a number is refused too.
    if (!(midi.EndSeconds <= Limits::k_maxRenderSeconds))
    {
        why = "ends at " + secondsText(midi.EndSeconds) + ", later than the " +
              std::to_string(static_cast<int>(Limits::k_maxRenderSeconds)) + " s a render may last";
        return std::nullopt;
    }
    return midi;
}
} // namespace Velmo::Render
