// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Exception.h"
#include "Core/Key.h"

#include <gtest/gtest.h>

using namespace Velmo::Core;

// Checks notes, scales and keys, from single semitone numbers up to the distance between two keys.
// A note has one spelling for display and one for documents, and it is the document spelling that
// the parser is tested with. A key keeps its root in octave 0, so roots can be compared as whole
// notes. Its text form goes through KeyProperties, which throws on a bad name, whereas the note
// functions end the process on one.
TEST(Note, SemitonesAreMidiNumbers)
{
    // The number is 12 * (octave + 1) + name: A3 gives 12 * 4 + 9 = 57, and B in octave -1 gives 0
    // + 11 = 11.
    EXPECT_EQ(Note(C, 0).getSemitone(), 12);
    EXPECT_EQ(Note(A, 3).getSemitone(), 57);
    EXPECT_EQ(Note(C, 4).getSemitone(), 60);
    EXPECT_EQ(Note(B, -1).getSemitone(), 11);
    EXPECT_EQ(Note(A, 3).getOctave(), 3);
}

TEST(Note, EqualityNeedsNameAndOctave)
{
    EXPECT_EQ(Note(D, 2), Note(D, 2));
    EXPECT_FALSE(Note(D, 2) == Note(D, 3));
    EXPECT_FALSE(Note(D, 2) == Note(DSharp, 2));
}

TEST(Note, DisplayAndDocumentSpellingsDiffer)
{
    const char* display[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const char* document[] = {"C", "CSharp", "D", "DSharp", "E", "F", "FSharp", "G", "GSharp", "A", "ASharp", "B"};
    // The names count from C = 0 to B = 11 in the order of both tables, so the index serves as the
    // note name.
    for (int name = 0; name < 12; ++name)
    {
        EXPECT_EQ(Note(static_cast<NoteName>(name), 0).toString(), display[name]);
        EXPECT_EQ(noteNameToJsonName(static_cast<NoteName>(name)), document[name]);
        EXPECT_EQ(parseNoteName(document[name]), name);
    }
}

TEST(Note, FlatSpellingsParseToTheirSharps)
{
    // Flats are read but not written back: a text that comes in as "BFlat" goes out as "ASharp".
    const std::pair<const char*, NoteName> flats[] = {
        {"DFlat", CSharp}, {"EFlat", DSharp}, {"GFlat", FSharp}, {"AFlat", GSharp}, {"BFlat", ASharp}};
    for (const auto& [text, name] : flats)
        EXPECT_EQ(parseNoteName(text), name) << text;
}

TEST(NoteDeathTest, UnknownNamesAreFatal)
{
    // 12 and -1 lie one step past either end of the names.
    EXPECT_DEATH(Note(static_cast<NoteName>(12), 0).toString(), "^Note name should note reach here\n");
    EXPECT_DEATH(noteNameToJsonName(static_cast<NoteName>(-1)), "^Unhandled note name\n");
    EXPECT_DEATH(parseNoteName("Cb"), "^Unhandled note name\n");
}

TEST(ScaleTables, HoldTheIntervals)
{
    EXPECT_EQ(MajorScale, (std::vector<std::int32_t>{0, 2, 4, 5, 7, 9, 11}));
    EXPECT_EQ(MinorScale, (std::vector<std::int32_t>{0, 2, 3, 5, 7, 8, 10}));
}

TEST(KeyTables, MinorEntriesAreTheRelativeMinors)
{
    ASSERT_EQ(MajorKeys.size(), 12u);
    ASSERT_EQ(MinorKeys.size(), 12u);
    for (std::size_t index = 0; index < 12; ++index)
    {
        EXPECT_EQ(MajorKeys[index].Root, Note(static_cast<NoteName>(index), 0));
        EXPECT_TRUE(MajorKeys[index].isMajor());
        // The table is ordered by the relative major, not by its own roots. A relative minor lies
        // nine semitones above its major: index 0 (C major) holds A, and index 5 (F major) holds
        // (5 + 9) % 12 = 2, D.
        EXPECT_EQ(MinorKeys[index].Root, Note(static_cast<NoteName>((index + 9) % 12), 0));
        EXPECT_EQ(MinorKeys[index].Scale, MinorScale);
        EXPECT_EQ(keyDistance(MinorKeys[index], MajorKeys[index]), 0);
    }
}

TEST(Key, RootIsAlwaysOctaveZero)
{
    const Key key(G, MinorScale);
    EXPECT_EQ(key.Root, Note(G, 0));
    EXPECT_FALSE(key.isMajor());
    EXPECT_FALSE(Key(C, {0, 2, 4}).isMajor()); // any other scale counts as minor
}

struct DistanceCase
{
    Key target;
    Key sample;
    // Semitones from the sample's key up to the target's, negative when the target lies lower.
    std::int32_t distance;
};

TEST(Key, DistanceComparesRelativeMajorsWithoutFolding)
{
    // A minor root is first replaced by that of its relative major, within 0 to 11, then the
    // sample's is subtracted from the target's. E minor becomes G, so against C it gives 7 - 0 =
    // 7; A minor becomes C, so against A major it gives 0 - 9 = -9. The result is not turned into
    // the shorter way round: C against B stays -11 and does not become 1.
    const DistanceCase cases[] = {
        {Key(D, MajorScale), Key(C, MajorScale), 2},           {Key(C, MajorScale), Key(B, MajorScale), -11},
        {Key(B, MajorScale), Key(C, MajorScale), 11},          {Key(C, MajorScale), Key(A, MinorScale), 0},
        {Key(E, MinorScale), Key(C, MajorScale), 7},           {Key(A, MinorScale), Key(A, MajorScale), -9},
        {Key(FSharp, MajorScale), Key(FSharp, MajorScale), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyDistance(c.target, c.sample), c.distance)
            << c.target.Root.toString() << " against " << c.sample.Root.toString();
}

TEST(Key, TextFormsRoundTrip)
{
    // Entry 1 belongs to C# major, so its root is (1 + 9) % 12 = 10, A#.
    const KeyProperties text = MinorKeys[1].toStrings();
    EXPECT_EQ(text.Root, "ASharp");
    EXPECT_EQ(text.Scale, "minor");

    const Key parsed = Key::fromNames(KeyProperties("BFlat", "minor"));
    EXPECT_EQ(parsed.Root, Note(ASharp, 0));
    EXPECT_EQ(parsed.Scale, MinorScale);

    for (const Key& key : MajorKeys)
    {
        const Key back = Key::fromNames(key.toStrings());
        EXPECT_EQ(back.Root, key.Root);
        EXPECT_EQ(back.Scale, key.Scale);
    }
}

TEST(KeyDeathTest, UnknownScalesAreFatal)
{
    // isMajor takes an unknown scale for minor, but the text form has to name the scale and cannot
    // go on without one.
    EXPECT_DEATH(Key(C, {0, 1}).toStrings(), "^Unhandled scale\n");
}

TEST(KeyProperties, ValidatesRootBeforeScale)
{
    struct Case
    {
        const char* root;
        const char* scale;
        const char* message; // empty when valid
    };
    // The last row is wrong in both parts and must name Root, which shows the order of the checks.
    // Names are compared with their case, so "c" and "Major" fail.
    const Case cases[] = {
        {"C", "major", ""},
        {"AFlat", "minor", ""},
        {"GFlat", "major", ""},
        {"Bb", "minor", "Invalid property value `Root`"},
        {"c", "major", "Invalid property value `Root`"},
        {"", "major", "Invalid property value `Root`"},
        {"C", "Major", "Invalid property value `Scale`"},
        {"C", "", "Invalid property value `Scale`"},
        {"H", "dorian", "Invalid property value `Root`"},
    };
    for (const auto& c : cases)
    {
        std::string message;
        try
        {
            const KeyProperties properties(c.root, c.scale);
            // The text is kept as given: "AFlat" stays "AFlat" and is not turned into its sharp.
            EXPECT_EQ(properties.Root, c.root);
            EXPECT_EQ(properties.Scale, c.scale);
        }
        catch (const Exception& error)
        {
            message = error.getMessage();
        }
        EXPECT_EQ(message, c.message) << c.root << " / " << c.scale;
    }
}
