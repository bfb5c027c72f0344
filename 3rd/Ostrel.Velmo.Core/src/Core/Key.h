// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Velmo::Core
{
// Pitch classes; flat spellings in text map onto these sharp values.
enum NoteName : std::int32_t
{
    C = 0,
    CSharp = 1,
    D = 2,
    DSharp = 3,
    E = 4,
    F = 5,
    FSharp = 6,
    G = 7,
    GSharp = 8,
    A = 9,
    ASharp = 10,
    B = 11,
};

struct Note
{
    Note(NoteName name, std::int32_t octave) : Name(name), Octave(octave) {}

    bool operator==(const Note& other) const { return Name == other.Name && Octave == other.Octave; }

    // MIDI numbering: C4 is 60.
    std::int32_t getSemitone() const { return Name + 12 * Octave + 12; }
    std::int32_t getOctave() const { return Octave; }

    // Display name, sharps only ("C#").
    std::string toString() const;

    NoteName Name;
    std::int32_t Octave;
};

// The text form of a key as bank documents store it; constructing one validates it.
struct KeyProperties
{
    KeyProperties(std::string root, std::string scale);

    std::string Root;
    std::string Scale;
};

struct Key
{
    Key(NoteName root, std::vector<std::int32_t> scale);

    bool isMajor() const;

    static Key fromNames(const KeyProperties& properties);
    KeyProperties toStrings() const;

    Note Root;
    std::vector<std::int32_t> Scale;
};

extern const std::vector<std::int32_t> MajorScale;
extern const std::vector<std::int32_t> MinorScale;

// Twelve keys each; entry i of the minor table is the relative minor of entry i of the major one.
extern const std::vector<Key> MajorKeys;
extern const std::vector<Key> MinorKeys;

// Difference of the two keys' relative-major pitch classes, -11..+11, unfolded.
std::int32_t keyDistance(const Key& a, const Key& b);

// Exact, case-sensitive; flats accepted. Unknown text is fatal: callers validate first.
NoteName parseNoteName(const std::string& text);

// The bank documents' spelling of a pitch class ("CSharp").
std::string noteNameToJsonName(NoteName name);
} // namespace Velmo::Core
