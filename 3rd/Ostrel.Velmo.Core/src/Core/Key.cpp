// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Key.h"

#include "Core/Assert.h"
#include "Core/Exception.h"

#include <algorithm>
#include <array>

namespace Velmo::Core
{
namespace
{
// Converts musical keys between the text of bank documents and Key values, and builds the tables
// of all major and minor keys. Text is checked when a KeyProperties is made, so Key::fromNames can
// treat unknown names as fatal. The name tables are indexed by NoteName and must keep the enum's
// order, C first.
constexpr std::array<const char*, 12> k_displayNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                        "F#", "G",  "G#", "A",  "A#", "B"};

constexpr std::array<const char*, 12> k_jsonNames = {"C",      "CSharp", "D",      "DSharp", "E",      "F",
                                                     "FSharp", "G",      "GSharp", "A",      "ASharp", "B"};

struct NoteSpelling
{
    const char* text;
    NoteName name;
};

// Several spellings may share a pitch class, so reading and writing do not mirror each other:
// "BFlat" is read as ASharp and written back as "ASharp". Spellings not listed, such as "CFlat",
// are rejected.
constexpr std::array<NoteSpelling, 17> k_spellings = {{
    {"A", A},
    {"ASharp", ASharp},
    {"BFlat", ASharp},
    {"B", B},
    {"C", C},
    {"CSharp", CSharp},
    {"DFlat", CSharp},
    {"D", D},
    {"DSharp", DSharp},
    {"EFlat", DSharp},
    {"E", E},
    {"F", F},
    {"FSharp", FSharp},
    {"GFlat", FSharp},
    {"G", G},
    {"GSharp", GSharp},
    {"AFlat", GSharp},
}};

// The pointer leads into the constant table and stays valid; null means the text is no known
// spelling.
const NoteSpelling* findSpelling(const std::string& text)
{
    const auto found = std::find_if(k_spellings.begin(), k_spellings.end(),
                                    [&text](const NoteSpelling& spelling) { return text == spelling.text; });
    return found == k_spellings.end() ? nullptr : &*found;
}

// Takes the plain integer, so that an enum value cast from an arbitrary number is checked before
// it indexes a name table.
bool isValidNoteName(std::int32_t name)
{
    return name >= C && name <= B;
}

std::vector<Key> makeKeys(std::int32_t firstRoot, const std::vector<std::int32_t>& scale)
{
    std::vector<Key> keys;
    keys.reserve(12);
    // The root wraps after B: starting from A (9), index 3 gives (9 + 3) % 12 = 0, which is C, the
    // relative minor of the major table's D#.
    for (std::int32_t index = 0; index < 12; ++index)
        keys.emplace_back(static_cast<NoteName>((firstRoot + index) % 12), scale);
    return keys;
}
} // namespace

// Defined in this one file, scales first, so the key tables can be built from them.
const std::vector<std::int32_t> MajorScale = {0, 2, 4, 5, 7, 9, 11};
const std::vector<std::int32_t> MinorScale = {0, 2, 3, 5, 7, 8, 10};
const std::vector<Key> MajorKeys = makeKeys(C, MajorScale);
const std::vector<Key> MinorKeys = makeKeys(A, MinorScale);

std::string Note::toString() const
{
    if (!isValidNoteName(Name))
        CORE_FATAL("Note name should note reach here");
    return k_displayNames[static_cast<std::size_t>(Name)];
}

KeyProperties::KeyProperties(std::string root, std::string scale) : Root(std::move(root)), Scale(std::move(scale))
{
    // Checks the members, since the parameters have been moved from by now.
    if (findSpelling(Root) == nullptr)
        throw Exception() << "Invalid property value `Root`";
    if (Scale != "major" && Scale != "minor")
        throw Exception() << "Invalid property value `Scale`";
}

Key::Key(NoteName root, std::vector<std::int32_t> scale) : Root(root, 0), Scale(std::move(scale)) {}

bool Key::isMajor() const
{
    // Compares the intervals themselves; whatever differs from MajorScale counts as not major, and
    // keyDistance then treats it as minor.
    return Scale == MajorScale;
}

Key Key::fromNames(const KeyProperties& properties)
{
    const NoteName root = parseNoteName(properties.Root);
    if (properties.Scale == "major")
        return Key(root, MajorScale);
    if (properties.Scale == "minor")
        return Key(root, MinorScale);
    CORE_FATAL("Unhandled scale");
}

KeyProperties Key::toStrings() const
{
    const std::string root = noteNameToJsonName(Root.Name);
    if (Scale == MajorScale)
        return KeyProperties(root, "major");
    if (Scale == MinorScale)
        return KeyProperties(root, "minor");
    CORE_FATAL("Unhandled scale");
}

std::int32_t keyDistance(const Key& a, const Key& b)
{
    // A minor key's relative major lies three semitones up: A minor gives (9 + 12 + 3) % 12 = 0,
    // the same as C major, so their distance is 0. The result is not folded to the shorter way
    // round: C major against B major is -11, not 1.
    const auto relativeMajorPitchClass = [](const Key& key)
    { return (key.Root.getSemitone() + (key.isMajor() ? 0 : 3)) % 12; };
    return relativeMajorPitchClass(a) - relativeMajorPitchClass(b);
}

NoteName parseNoteName(const std::string& text)
{
    if (const NoteSpelling* spelling = findSpelling(text))
        return spelling->name;
    CORE_FATAL("Unhandled note name");
}

std::string noteNameToJsonName(NoteName name)
{
    if (!isValidNoteName(name))
        CORE_FATAL("Unhandled note name");
    return k_jsonNames[static_cast<std::size_t>(name)];
}
} // namespace Velmo::Core
