/*
 * Checks the pitch arithmetic of PianoRollTransforms with no window around it. A loaded pitch is
 * first moved by the library octave and the session transpose and then looked up in the remap, so
 * remap keys are shifted pitches, not loaded ones. The tests edit through transposeStep and remap,
 * go back with undo, and read the outcome from getRemap, displayedPitch or apply.
 */
#include <gtest/gtest.h>

#include "pianoroll/PianoRollTransforms.h"

#include <array>
#include <utility>
#include <vector>

using Remap = PianoRollTransforms::Remap;

TEST (PianoRollTransforms, TransposeStopsAtFourOctavesEitherWay)
{
    for (int direction : {1, -1})
    {
        PianoRollTransforms t;
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE (t.transposeStep (direction));
        EXPECT_FALSE (t.transposeStep (direction));
        EXPECT_EQ (t.getSessionTranspose(), 4 * direction);
    }
}

// An octave step has to move the remap's keys as well as its values, or the entries would catch
// other notes: 36 -> 38 becomes 48 -> 50. A pitch that would leave 0 to 127 keeps its place: 116 +
// 12 is 128, so key 116 stays, while its value 40 still goes to 52.
TEST (PianoRollTransforms, TransposeMovesTheRemapWithTheNotes)
{
    struct Case
    {
        std::vector<std::pair<int, int>> remaps;
        int direction;
        Remap expected;
    };
    const Case cases[] = {
        {{{36, 38}}, 1, {{48, 50}}},
        {{{116, 40}, {117, 50}}, 1, {{116, 52}, {117, 62}}}, // keys past the top fold back an octave
        {{{5, 7}}, -1, {{5, 7}}},
    };
    for (const auto& c : cases)
    {
        PianoRollTransforms t;
        for (auto [from, to] : c.remaps)
            t.remap (from, to);
        t.transposeStep (c.direction);
        EXPECT_EQ (t.getRemap(), c.expected);
    }
}

TEST (PianoRollTransforms, RemapChangesAnExistingEntryOrRemovesIt)
{
    PianoRollTransforms t;
    t.remap (36, 38);
    t.remap (38, 40); // the notes shown at 38 came from 36, and 38's own go with them
    EXPECT_EQ (t.getRemap(), (Remap{{36, 40}, {38, 40}}));

    PianoRollTransforms back;
    back.remap (38, 40);
    back.remap (40, 40);
    EXPECT_EQ (back.getRemap(), (Remap{{38, 40}})); // 40 is no key: a new entry 38 -> 40 again
    // Sending a key that has an entry back to itself removes the entry. The same call without an
    // entry, as in the last block, records 38 -> 38 and counts as a change.
    back.remap (38, 38);
    EXPECT_TRUE (back.getRemap().empty());
    EXPECT_FALSE (back.hasUnsavedChanges());

    PianoRollTransforms same;
    same.remap (38, 38);
    EXPECT_EQ (same.getRemap(), (Remap{{38, 38}}));
    EXPECT_TRUE (same.hasUnsavedChanges());
}

// A row is made of the loaded pitches that end up on it, and remap moves them together. Where 62
// goes to 65 first, row 62 then holds only 64, so the last move takes 64 to 60 and leaves 62 at
// 65.
TEST (PianoRollTransforms, AMergedRowMovesWhole)
{
    // The moves in order, and where the loaded pitches 60, 62 and 64 are then shown.
    const struct
    {
        const char* what;
        int octaves;
        std::vector<std::pair<int, int>> moves;
        std::array<int, 3> shown;
    } cases[] = {
        {"64 merged onto 62, then the row to 65", 0, {{64, 62}, {62, 65}}, {60, 65, 65}},
        {"two rows merged onto 62, then the row to 67", 0, {{64, 62}, {60, 62}, {62, 67}}, {67, 67, 67}},
        {"the merged row clicked where it is", 0, {{64, 62}, {62, 62}}, {60, 62, 62}},
        {"62's own notes moved away first stay away", 0, {{62, 65}, {64, 62}, {62, 60}}, {60, 65, 60}},
        {"a row back onto itself, then merged and moved", 0, {{62, 62}, {64, 62}, {62, 55}}, {60, 55, 55}},
        {"with the session an octave up", 1, {{76, 74}, {74, 77}}, {72, 77, 77}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PianoRollTransforms t;
        for (int i = 0; i < c.octaves; ++i)
            t.transposeStep (1);
        for (auto [from, to] : c.moves)
            t.remap (from, to);
        EXPECT_EQ ((std::array<int, 3>{t.displayedPitch (60, 1), t.displayedPitch (62, 1), t.displayedPitch (64, 1)}), c.shown);
    }
}

TEST (PianoRollTransforms, UndoSwapsOneStepAndRedoesOnTheSecond)
{
    PianoRollTransforms t;
    EXPECT_FALSE (t.undo());
    t.remap (36, 38);
    EXPECT_TRUE (t.undo());
    EXPECT_TRUE (t.getRemap().empty());
    EXPECT_TRUE (t.undo());
    EXPECT_EQ (t.getRemap(), (Remap{{36, 38}}));

    PianoRollTransforms both;
    both.transposeStep (1);
    both.remap (50, 52);
    both.undo();
    EXPECT_EQ (both.getSessionTranspose(), 0);
    EXPECT_TRUE (both.getRemap().empty());
}

TEST (PianoRollTransforms, UndoAfterATransposeRemapsTheSameNotes)
{
    PianoRollTransforms t;
    t.remap (36, 38);    // the kick plays as a snare
    t.transposeStep (1); // kept: shown at 48 -> 50
    // An octave up, loaded 48 is shown at 60, so this entry catches it. One undo takes back both
    // this remap and the transpose but keeps the first remap, again as 36 -> 38; the second undo
    // restores 36 + 12 = 48 -> 50 and 48 + 12 = 60 -> 62.
    t.remap (60, 62);
    ASSERT_TRUE (t.undo());
    EXPECT_EQ (t.getSessionTranspose(), 0);
    EXPECT_EQ (t.displayedPitch (36, 1), 38);
    EXPECT_EQ (t.displayedPitch (48, 1), 48);
    ASSERT_TRUE (t.undo());
    EXPECT_EQ (t.getSessionTranspose(), 1);
    EXPECT_EQ (t.displayedPitch (36, 1), 50);
    EXPECT_EQ (t.displayedPitch (48, 1), 62);
}

TEST (PianoRollTransforms, ShiftsApplyBeforeTheRemapAndFoldAtTheEnds)
{
    PianoRollTransforms t;
    t.libraryOctave = 2;
    for (int i = 0; i < 4; ++i)
        t.transposeStep (1);
    // Two library octaves and four session octaves: 6 * 12 = 72. The limit of four counts the
    // session steps alone.
    EXPECT_EQ (t.shift(), 72);
    EXPECT_EQ (t.displayedPitch (60, 1), 120); // 132 is past the top: the C below

    PianoRollTransforms low;
    low.libraryOctave = -1;
    low.remap (24, 36);
    std::vector<ThumbnailPixelNote> notes (3);
    notes[0].noteNumber = 36;
    notes[1].noteNumber = 12;
    notes[2].noteNumber = 5;
    // 36 drops to 24 and the entry 24 -> 36 lifts it again; 12 drops to 0, still in range; 5 would
    // be -7 and stays at 5.
    low.apply (notes);
    EXPECT_EQ (notes[0].noteNumber, 36);
    EXPECT_EQ (notes[1].noteNumber, 0);
    EXPECT_EQ (notes[2].noteNumber, 5);
}

TEST (PianoRollTransforms, CollisionCheckLooksAtTheShownPitches)
{
    PianoRollTransforms t;
    t.libraryOctave = 1; // loaded 36 and 48 are shown at 48 and 60
    std::vector<ThumbnailPixelNote> loaded (2);
    loaded[0].noteNumber = 36;
    loaded[1].noteNumber = 48;
    EXPECT_TRUE (t.wouldMerge (loaded, 48, 60));
    EXPECT_FALSE (t.wouldMerge (loaded, 60, 72));
    // 36 is a loaded pitch, but its notes are shown at 48, so row 36 is free.
    EXPECT_FALSE (t.wouldMerge (loaded, 60, 36));
    EXPECT_FALSE (t.wouldMerge (loaded, 60, 60));
}

TEST (PianoRollTransforms, ANewFileKeepsTheUndoStepAndDiscardClearsTheFlag)
{
    PianoRollTransforms t;
    t.remap (36, 38);
    t.transposeStep (1);
    t.resetForNewFile();
    EXPECT_FALSE (t.isModified());
    EXPECT_TRUE (t.hasUnsavedChanges());
    t.discard();
    EXPECT_FALSE (t.hasUnsavedChanges());
}

TEST (PianoRollTransforms, TheOctavesSpareTheDrums)
{
    using Scope = OutputTransforms::DrumScope;
    const struct
    {
        const char* what;
        Scope drums;
        int channel, loaded, shown;
    } cases[] = {
        {"a song's kick", Scope::DrumChannel, 10, 36, 36},
        {"a song's bass", Scope::DrumChannel, 2, 40, 64},
        {"a loop on channel 1 mapped whole", Scope::WholeFile, 1, 36, 36},
        {"a melody", Scope::None, 1, 60, 84},
    };
    for (const auto& c : cases)
    {
        PianoRollTransforms t;
        t.drums = c.drums;
        t.libraryOctave = 1;
        t.transposeStep (1);
        // One library octave and one session step make 24 semitones: 40 -> 64 and 60 -> 84.
        // WholeFile exempts channel 1 too.
        EXPECT_EQ (t.displayedPitch (c.loaded, c.channel), c.shown) << c.what;
    }
}
