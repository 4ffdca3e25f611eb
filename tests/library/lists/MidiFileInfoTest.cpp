/*
 * Fixes how a MidiFileInfo behaves as a value, from its defaults through copying and moving, and
 * what an empty MidiFileStore answers to lookups.
 */
#include "library/lists/MidiFileInfo.h"
#include "library/lists/MidiFileStore.h"
#include <gtest/gtest.h>

TEST (MidiFileInfo, DefaultsAreZeroEmptyAndNeutralArticulation)
{
    const MidiFileInfo info;
    EXPECT_EQ (info.articulationScore, 128);
    EXPECT_EQ (info.chordCount, 0);
    EXPECT_EQ (info.id, 0);
    EXPECT_EQ (info.duration, 0.0);
    EXPECT_EQ (info.lastModified, 0);
    EXPECT_EQ (info.fileSize, 0);
    EXPECT_TRUE (info.fileName.isEmpty() && info.filePath.isEmpty() && info.key.isEmpty() && info.genre.isEmpty());
    EXPECT_FALSE (info.inDrumFolder);
    EXPECT_TRUE (info.melodyIntervals.empty() && info.rhythmOnsets.empty() && info.chordDegrees.empty());
}

TEST (MidiFileInfo, CopiesAreIndependentAndMovesTakeTheVectors)
{
    auto source = std::make_unique<MidiFileInfo>();
    source->fileName = "a.mid";
    source->timeSignature = "6/8";
    source->melodyIntervals = {1, -2, 3};
    source->rhythmOnsets = {0.5f};
    source->chordCount = 4;

    const MidiFileInfo copy (*source);
    // The source is destroyed before the copy is read, so the copy must own its strings and
    // vectors.
    source.reset();
    EXPECT_EQ (copy.melodyIntervals, (std::vector<int8_t>{1, -2, 3}));
    EXPECT_EQ (copy.fileName, "a.mid");

    MidiFileInfo moved = copy;
    MidiFileInfo target;
    target.fileName = "old.mid";
    // Gives the target a vector that the moved entry lacks, to show that the move replaces old
    // contents and does not merge them.
    target.chordDegrees = {7};
    target = std::move (moved);

    EXPECT_EQ (target.fileName, "a.mid");
    EXPECT_EQ (target.timeSignature, "6/8");
    EXPECT_EQ (target.melodyIntervals.size(), 3u);
    EXPECT_TRUE (target.chordDegrees.empty());
    EXPECT_EQ (target.chordCount, 4);
    EXPECT_EQ (moved.fileName, "old.mid"); // strings are exchanged
    // Unlike the strings, the vectors are not exchanged: the target's old {7} is dropped, not
    // handed back to the moved entry.
    EXPECT_TRUE (moved.melodyIntervals.empty() && moved.rhythmOnsets.empty() && moved.chordDegrees.empty());
}

TEST (MidiFileStore, EmptyStoreLookupsYieldNothing)
{
    const MidiFileStore store;
    EXPECT_EQ (store.size(), 0);
    // -1 is also what indexOfPath gives for an unknown path, so its result can be passed on
    // without a check.
    EXPECT_EQ (store.getEntry (-1), nullptr);
    EXPECT_EQ (store.getEntry (0), nullptr);
    EXPECT_EQ (store.getMidiFile (0), nullptr);
    EXPECT_EQ (store.indexOfPath ("/x/a.mid"), -1);
}
