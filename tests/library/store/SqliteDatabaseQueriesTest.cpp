/*
 * Checks how SqliteDatabase compares, stores and ranks MIDI fingerprints, picks random or
 * suggested files, edits genre tags and keeps galaxy vectors and layouts. The score functions are
 * static and are tested on plain vectors; the other tests open a Library of their own, write
 * through its db and read the result back through the same object. Where the public methods would
 * hide a detail, such as a NULL column or a row count, a RawDb reads or changes the same file
 * directly. Many tests go on from the state their earlier steps left, so the order of statements
 * within a test matters.
 */
#include "library/LibraryTestSupport.h"

#include <set>

using namespace LibraryTest;

namespace
{
// Builds a fingerprint in memory only; nothing is written until a test passes it to a store call.
// The chord count is set apart from the chord list, so a test can give a count that does not match
// the degrees, as the storage test does with 200 and no degrees.
SqliteDatabase::MidiFingerprint fingerprint (int id, std::vector<int8_t> melody, std::vector<float> rhythm,
                                             std::vector<int8_t> chords = {}, int chordCount = 0)
{
    SqliteDatabase::MidiFingerprint fp;
    fp.fileId = id;
    fp.melodyIntervals = std::move (melody);
    fp.rhythmOnsets = std::move (rhythm);
    fp.chordDegrees = std::move (chords);
    fp.chordCount = (uint8_t) chordCount;
    return fp;
}
} // namespace

TEST (SqliteDatabaseSimilarity, SequenceScores)
{
    using DB = SqliteDatabase;
    // The expected values equal twice the matching elements over the summed lengths. {1, 2, 3}
    // against {3, 2, 1} has one match, so 2 / 6; one changed interval out of six gives 2 * 5 / 12.
    // An empty side scores 0 rather than dividing by nothing.
    EXPECT_FLOAT_EQ (DB::compareMelodyIntervals ({1, 2, 3}, {1, 2, 3}), 1.0f);
    EXPECT_FLOAT_EQ (DB::compareMelodyIntervals ({1, 2, 3}, {3, 2, 1}), 2.0f / 6.0f);
    EXPECT_FLOAT_EQ (DB::compareMelodyIntervals ({}, {1}), 0.0f);
    EXPECT_FLOAT_EQ (DB::compareMelodyIntervals ({2, -2, 3, -1, 0, 5}, {2, -2, 7, -1, 0, 5}), 10.0f / 12.0f);
    // Chord degrees follow the same ratio: three of four agree, so 2 * 3 / 8 = 0.75.
    EXPECT_FLOAT_EQ (DB::compareChordDegrees ({0, 5, 7, 0}, {0, 5, 7, 5}), 0.75f);
    EXPECT_FLOAT_EQ (DB::compareChordDegrees ({0, 5, 7, 0}, {2, 9, 4, 11}), 0.0f);

    const std::vector<float> r1{0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    EXPECT_NEAR (DB::compareRhythmOnsets (r1, r1), 1.0f, 1e-5);
    // A shorter list that agrees from the start is scaled by the shorter length over the longer: 3
    // / 5 = 0.6 here, and 4 / 8 = 0.5 in the next check.
    EXPECT_NEAR (DB::compareRhythmOnsets (r1, {0.0f, 0.5f, 1.0f}), 0.6f, 1e-5);
    EXPECT_NEAR (DB::compareRhythmOnsets ({1, 2, 3, 5}, {1, 2, 3, 5, 9, 9, 9, 9}), 0.5f, 1e-5);
    // Equal input does not guarantee a score of 1: onsets that all have the same value carry no
    // rhythm to compare and give 0, as two empty lists do.
    EXPECT_FLOAT_EQ (DB::compareRhythmOnsets ({1, 1, 1}, {1, 1, 1}), 0.0f);
    EXPECT_FLOAT_EQ (DB::compareRhythmOnsets ({}, {}), 0.0f);
}

TEST (SqliteDatabaseSimilarity, FingerprintStorage)
{
    Library lib;
    const int id = lib.add ("a.mid");
    // Id 0 names no file, so the store is refused and the file that does exist still has no
    // fingerprint.
    EXPECT_FALSE (lib.db->storeFingerprint (fingerprint (0, {1}, {})));
    EXPECT_EQ (lib.db->getFingerprint (id), nullptr);

    std::vector<float> onsets (58);
    for (int i = 0; i < 58; ++i)
        onsets[(size_t) i] = (float) i * 0.25f;
    // The intervals include both ends of the int8_t range, and 200 only survives if the chord
    // count is read back as unsigned; as a signed byte it would turn negative.
    auto fp = fingerprint (id, {-3, 0, 127, -128}, onsets, {}, 200);
    fp.articulationScore = 17;
    ASSERT_TRUE (lib.db->storeFingerprint (fp));
    ASSERT_TRUE (lib.db->storeFingerprint (fp)); // replaces, one row

    RawDb raw (lib.file);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 1);
    // The onsets are stored as raw 4-byte floats: 58 * 4 = 232 bytes.
    EXPECT_EQ (raw.number ("SELECT length(rhythm_onsets) FROM midi_fingerprints"), 232);
    // An empty chord list is stored as NULL, not as an empty blob, and must still come back as an
    // empty vector.
    EXPECT_EQ (raw.text ("SELECT chord_degrees IS NULL FROM midi_fingerprints"), "1");

    const auto back = lib.db->getFingerprint (id);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->melodyIntervals, fp.melodyIntervals);
    EXPECT_EQ (back->rhythmOnsets, onsets);
    EXPECT_TRUE (back->chordDegrees.empty());
    EXPECT_EQ (back->chordCount, 200);
    EXPECT_EQ (back->articulationScore, 17);
}

TEST (SqliteDatabaseSimilarity, BatchedFingerprintsAreStoredAllOrNothing)
{
    Library lib;
    const int a = lib.add ("a.mid");
    const int b = lib.add ("b.mid");

    // An empty batch counts as success, since there is nothing that could fail.
    EXPECT_TRUE (lib.db->storeFingerprints ({}));

    // An id below 1 is left out; the others replace what was stored, one row each.
    ASSERT_TRUE (lib.db->storeFingerprint (fingerprint (a, {9}, {})));
    ASSERT_TRUE (lib.db->storeFingerprints ({fingerprint (a, {1, 2}, {0.5f}), fingerprint (0, {7}, {}),
                                             fingerprint (b, {}, {1.0f, 2.0f}, {0, 5}, 2)}));

    RawDb raw (lib.file);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 2);
    ASSERT_NE (lib.db->getFingerprint (a), nullptr);
    EXPECT_EQ (lib.db->getFingerprint (a)->melodyIntervals, (std::vector<int8_t>{1, 2}));
    ASSERT_NE (lib.db->getFingerprint (b), nullptr);
    EXPECT_EQ (lib.db->getFingerprint (b)->chordDegrees, (std::vector<int8_t>{0, 5}));

    // A file the library does not hold fails the whole batch: nothing of it is written.
    EXPECT_FALSE (lib.db->storeFingerprints ({fingerprint (a, {3}, {}), fingerprint (b + 1000, {4}, {})}));
    // The entry for the first file was valid, yet its melody is still {1, 2} and not {3}: the
    // unknown id took that write back too.
    EXPECT_EQ (lib.db->getFingerprint (a)->melodyIntervals, (std::vector<int8_t>{1, 2}));
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 2);
}

TEST (SqliteDatabaseSimilarity, ModesRankingClonesAndTypes)
{
    Library lib;
    const std::vector<int8_t> melody{2, -2, 3, -1, 0, 5};
    const std::vector<float> rhythm{0.0f, 0.5f, 1.0f, 1.5f, 2.0f};

    // The file size is a parameter because it is part of what marks two files as clones; only
    // files given the same size as the source can be taken for its copies.
    auto add = [&] (const juce::String& name, const juce::String& type, int size) {
        auto r = makeRecord ("/music/Main/" + name, lib.folderId, type);
        r.fileSize = size;
        return lib.db->addFile (r);
    };
    const int source = add ("source.mid", "melody", 1);
    // Its type list shares just one type with the source, so a file that is also something else
    // must still be found.
    const int near = add ("near.mid", "pad;melody", 2);
    const int far = add ("far.mid", "melody", 3);
    const int clone = add ("copy.mid", "melody", 1); // same size, notes and bars as the source
    // This file never gets a fingerprint. It can only turn up in the metadata ranking at the end
    // of the test.
    const int none = add ("nofp.mid", "melody", 4);
    (void) none;

    lib.db->storeFingerprint (fingerprint (source, melody, rhythm, {0, 5, 7, 0}, 3));
    lib.db->storeFingerprint (fingerprint (near, {2, -2, 7, -1, 0, 5}, {0.0f, 0.5f, 1.0f, 1.6f, 2.0f}, {0, 5, 7, 5}, 3));
    lib.db->storeFingerprint (fingerprint (far, {9, 9, 9}, {0.0f, 2.0f, 2.1f, 0.1f}, {}, 0));
    lib.db->storeFingerprint (fingerprint (clone, melody, rhythm, {0, 5, 7, 0}, 3));

    // The source has three chords, which is too few for chords to count, so the combined score
    // rests on melody and rhythm alone.
    const auto combined = lib.db->findSimilarWithFingerprints (source, 10, SqliteDatabase::Combined);
    ASSERT_GE (combined.size(), 1u);
    EXPECT_EQ (combined[0].id, near);
    // Three chords: melody 0.6 and rhythm 0.4.
    const float expected = 0.6f * (10.0f / 12.0f) + 0.4f * SqliteDatabase::compareRhythmOnsets (rhythm, {0.0f, 0.5f, 1.0f, 1.6f, 2.0f});
    // One of six intervals differs, so the melody gives 10 / 12 and adds 0.6 * 0.8333 = 0.5. The
    // last chord degree differs as well but has no share in the expected value.
    EXPECT_NEAR (combined[0].similarityScore, expected, 1e-4);
    for (const auto& r : combined)
    {
        EXPECT_NE (r.id, clone); // score 1.0 clone skipped
        EXPECT_GT (r.similarityScore, 0.0f);
    }
    for (size_t i = 1; i < combined.size(); ++i)
        EXPECT_GE (combined[i - 1].similarityScore, combined[i].similarityScore);

    EXPECT_TRUE (lib.db->findSimilarWithFingerprints (source, 10, SqliteDatabase::Chords).empty()); // under four chords
    // A limit of 0 and an id that no row has both give an empty list rather than an error or an
    // unlimited result.
    EXPECT_TRUE (lib.db->findSimilarWithFingerprints (source, 0, SqliteDatabase::Combined).empty());
    EXPECT_TRUE (lib.db->findSimilarWithFingerprints (9999, 10, SqliteDatabase::Combined).empty());

    const auto melodyOnly = lib.db->findSimilarWithFingerprints (source, 10, SqliteDatabase::Melody);
    ASSERT_FALSE (melodyOnly.empty());
    // In melody mode the score is the bare melody ratio with no weight applied, so the same file
    // now shows 10 / 12.
    EXPECT_NEAR (melodyOnly[0].similarityScore, 10.0f / 12.0f, 1e-5);

    // A source without a fingerprint: metadata order, no scores, no clones.
    const int bare = add ("bare.mid", "melody", 1);
    const auto metadata = lib.db->findSimilarWithFingerprints (bare, 10, SqliteDatabase::Combined);
    EXPECT_FALSE (metadata.empty());
    for (const auto& r : metadata)
    {
        // The score stays at 0 here, so a caller can tell a metadata match from a fingerprint
        // match, whose score is above 0.
        EXPECT_EQ (r.similarityScore, 0.0f);
        // The bare file has size 1, so the earlier source and its copy drop out as clones, while
        // the files of size 2, 3 and 4 may stay.
        EXPECT_NE (r.fileSize, 1); // size, notes and bars equal: clones of the bare source
    }
}

//==============================================================================
TEST (SqliteDatabaseRandomSets, DrumsPreferDrumFoldersAndKeyTypeExcludesThem)
{
    Library lib;
    // The files in this folder are typed "unknown", so they can only count as drums because of the
    // folder they belong to.
    const int drumFolder = lib.db->addWatchedFolder (makeFolder ("/test/drums", true));
    for (int i = 1; i <= 3; ++i)
        lib.db->addFile (makeRecord ("/test/drums/loop" + juce::String (i) + ".mid", drumFolder, "unknown"));
    lib.db->addFile (makeRecord ("/test/drums/Kick One.mid", drumFolder, "unknown"));
    for (int i = 1; i <= 5; ++i)
        lib.add ("classified" + juce::String (i) + ".mid", "drums");

    // Four drum-folder files for three places: the kick file comes last.
    for (int run = 0; run < 5; ++run)
    {
        // The pick is random, so it is repeated: a kick file that slipped in only now and then
        // could pass a single run. With three places and three loop files, the kick must never be
        // needed.
        const auto three = lib.db->getRandomDrums (3, {});
        ASSERT_EQ (three.size(), 3u);
        for (const auto& r : three)
        {
            EXPECT_EQ (r.watchedFolderId, drumFolder);
            EXPECT_FALSE (r.fileName.containsIgnoreCase ("kick"));
        }
    }

    // The drum folder holds four files, so at least three of the seven must come from the five
    // files classified as drums elsewhere. The set of ids then shows that no file is picked twice.
    const auto seven = lib.db->getRandomDrums (7, {});
    ASSERT_EQ (seven.size(), 7u);
    std::set<int> ids;
    for (const auto& r : seven)
        ids.insert (r.id);
    EXPECT_EQ (ids.size(), 7u);
    EXPECT_TRUE (lib.db->getRandomDrums (0, {}).empty());

    // This file fits the key and the type asked for below, and is left out because it lies in a
    // drum folder.
    auto bass = makeRecord ("/test/drums/bass.mid", drumFolder, "bass");
    bass.key = "A minor";
    lib.db->addFile (bass);
    auto bass2 = makeRecord ("/music/Main/bass2.mid", lib.folderId, "bass;melody");
    bass2.key = "A# minor";
    lib.db->addFile (bass2);
    // Here bass is the second type in the list. The file is not found below although its key fits,
    // so the first type decides.
    auto bass3 = makeRecord ("/music/Main/bass3.mid", lib.folderId, "melody;bass");
    bass3.key = "A minor";
    lib.db->addFile (bass3);

    // The key is matched as text, so "A" also finds "A# minor". Of the three bass files only
    // bass2.mid is outside the drum folder and has bass as its first type.
    const auto found = lib.db->getFilesByKeyAndClassification ("A", "", "bass", 10, {});
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].fileName, "bass2.mid");
    // An empty key puts no limit on the key. The five classified files are found; those in the
    // drum folder are not.
    EXPECT_EQ (lib.db->getFilesByKeyAndClassification ("", "", "drums", 100, {}).size(), 5u);
    // Key text with LIKE wildcards is literal.
    EXPECT_TRUE (lib.db->getFilesByKeyAndClassification ("%", "", "bass", 10, {}).empty());
    EXPECT_TRUE (lib.db->getFilesByKeyAndClassification ("_", "", "bass", 10, {}).empty());
    EXPECT_FALSE (lib.db->getRandomKeyWeighted().isEmpty());
}

TEST (SqliteDatabaseRandomSets, CellSuggestionsOrderByTempoAndKey)
{
    Library lib;
    auto near = makeRecord ("/music/Main/near.mid", lib.folderId, "bass");
    near.tempo = 120;
    near.key = "A minor";
    auto far = makeRecord ("/music/Main/far.mid", lib.folderId, "bass");
    far.tempo = 200;
    far.key = "C major";
    // The weaker match is stored first, so a result in insertion order would fail the check on the
    // first suggestion.
    lib.db->addFile (far);
    lib.db->addFile (near);
    lib.add ("melody.mid", "melody");

    // near.mid has the tempo asked for, and A minor is the relative minor of C major. far.mid has
    // the exact key but is 80 beats per minute off, and comes second. The melody file is left out
    // because of its type.
    const auto suggestions = lib.db->findSuggestionsForCell ("bass", 120, "C major", 0, 10, {});
    ASSERT_EQ (suggestions.size(), 2u);
    EXPECT_EQ (suggestions[0].fileName, "near.mid");
    EXPECT_TRUE (lib.db->getRandomKeyWeighted().isNotEmpty());
}

//==============================================================================
// A rename of the genre editor is several tag changes: one the library refuses takes the
// others back, so no file is left under a name the genres no longer have.
TEST (SqliteDatabaseGenres, TagChangesAreMadeAllOrNone)
{
    Library lib;
    auto tagged = [&] (const juce::String& path, const juce::String& genre) {
        auto r = makeRecord (path, lib.folderId);
        r.genre = genre;
        return lib.db->addFile (r);
    };
    const int house = tagged ("/music/Main/house.mid", "House");
    const int dub = tagged ("/music/Main/dub.mid", "Dub");
    // The trigger refuses only rows whose genre is "Dub", so the change of "House", listed first,
    // goes through before the second one fails. That is what gives the rollback something to undo.
    ASSERT_TRUE (SqliteDatabaseTestAccess::execute (*lib.db, "CREATE TRIGGER refuse_dub BEFORE UPDATE OF genre ON midi_files WHEN old.genre = 'Dub' BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    // A change to an empty name removes the tag, so this one call mixes a rename with a removal.
    EXPECT_FALSE (lib.db->changeGenreTags ({{"House", "Deep House"}, {"Dub", {}}}));
    EXPECT_TRUE (lib.db->getLastError().describe().contains ("refused")) << lib.db->getLastError().describe();
    EXPECT_EQ (lib.db->getFileById (house)->genre, "House");
    EXPECT_EQ (lib.db->getFileById (dub)->genre, "Dub");

    ASSERT_TRUE (SqliteDatabaseTestAccess::execute (*lib.db, "DROP TRIGGER refuse_dub"));
    // The same call succeeds once the trigger is gone, so the failure above left no open
    // transaction that would block it.
    EXPECT_TRUE (lib.db->changeGenreTags ({{"House", "Deep House"}, {"Dub", {}}}));
    EXPECT_EQ (lib.db->getFileById (house)->genre, "Deep House");
    EXPECT_EQ (lib.db->getFileById (dub)->genre, "");
}

//==============================================================================
TEST (SqliteDatabaseGenres, CountClearRenameAndBreakdown)
{
    Library lib;
    auto tagged = [&] (const juce::String& path, const juce::String& genre, const juce::String& source = "auto") {
        auto r = makeRecord (path, lib.folderId);
        r.genre = genre;
        r.genreSource = source;
        return lib.db->addFile (r);
    };
    const int a = tagged ("/music/Main/x/a.mid", "House;Techno", "manual");
    const int b = tagged ("/music/Main/x/b.mid", "house");
    const int c = tagged ("/music/Main/y/c.mid", "Deep House");
    const int d = tagged ("/music/Main/y/d.mid", "50%_Off");

    // Tags are compared whole and without regard to case: "House;Techno" and "house" count, "Deep
    // House" does not.
    EXPECT_EQ (lib.db->getFileCountForGenre ("House"), 2);
    EXPECT_EQ (lib.db->getFileCountForGenre ("50%_Off"), 1);
    EXPECT_EQ (lib.db->getFileCountForGenre ("50%"), 0); // no wildcard
    // Read as a LIKE pattern this would match "50%_Off", with the underscore standing for the 0.
    // The count of 0 shows that both signs are taken literally.
    EXPECT_EQ (lib.db->getFileCountForGenre ("5_%_Off"), 0);

    const auto breakdown = lib.db->getGenreFolderBreakdown ("House", 12);
    ASSERT_EQ (breakdown.size(), 1u);
    EXPECT_EQ (breakdown[0].first, "/music/Main/x");
    EXPECT_EQ (breakdown[0].second, 2);

    lib.db->clearGenreTag ("Techno");
    // Only the named tag leaves the list. As one tag remains, the genre still counts as set by
    // hand.
    EXPECT_EQ (lib.db->getFileById (a)->genre, "House");
    EXPECT_EQ (lib.db->getFileById (a)->genreSource, "manual");

    lib.db->renameGenreTag ("Deep House", "Acid");
    EXPECT_EQ (lib.db->getFileById (c)->genre, "Acid");

    // This also matches "House" in the first file, whatever the case. Its last tag is gone, so its
    // source falls back to "auto", which lets a later addFile set a genre again.
    lib.db->clearGenreTag ("house");
    EXPECT_EQ (lib.db->getFileById (b)->genre, "");
    EXPECT_EQ (lib.db->getFileById (a)->genreSource, "auto");

    // The result counts rows written, so the id that no file has adds nothing and does not fail
    // the batch.
    EXPECT_EQ (lib.db->updateGenreBatch ({{d, "Dub;Acid"}, {9999, "x"}}, "manual"), 1);
    lib.db->renameGenreTag ("Dub", "Zouk");
    // A renamed tag does not keep its place in the list: "Dub;Acid" becomes "Acid;Zouk".
    EXPECT_EQ (lib.db->getFileById (d)->genre, "Acid;Zouk");
    lib.db->updateGenre (b, "Pop", "manual");
    EXPECT_EQ (lib.db->getFileById (b)->genreSource, "manual");

    juce::StringArray names;
    lib.db->streamParentFolderNames ([&] (const juce::String& n) { names.add (n); });
    // StringArray::add keeps duplicates, so the size is the number of times the callback ran.
    EXPECT_EQ (names.size(), 4);
    EXPECT_TRUE (names.contains ("x") && names.contains ("y"));
    expectHealthy (lib.file);
}

//==============================================================================
// A layout computed before a scan removed a row (its file moved and stored anew) still
// stores the points of the rows that are there.
TEST (SqliteDatabaseGalaxy, LayoutLeavesOutARowRemovedWhileItWasComputed)
{
    Library lib;
    const int kept = lib.add ("a.mid");
    const int removed = lib.add ("b.mid");
    std::vector<SqliteDatabase::GalaxyLayoutPoint> points (2);
    points[0].fileId = kept;
    points[0].layoutVersion = 1;
    points[1] = points[0];
    points[1].fileId = removed;
    ASSERT_TRUE (lib.db->removeFile (removed));

    // Unlike storeFingerprints, which fails as a whole on an unknown file, this call skips the
    // point and still reports success.
    EXPECT_TRUE (lib.db->storeGalaxyLayoutBatch (points));
    RawDb raw (lib.file);
    EXPECT_EQ (raw.text ("SELECT group_concat(file_id) FROM galaxy_layout"), juce::String (kept));
}

//==============================================================================
TEST (SqliteDatabaseGalaxy, VectorsLayoutsAnchorsAndMeta)
{
    Library lib;
    const int a = lib.add ("a.mid", "bass");
    const int b = lib.add ("b.mid");

    SqliteDatabase::GalaxyVectorRecord v;
    v.fileId = a;
    v.vector.assign (58, 0.25f);
    v.quality = 1;
    ASSERT_TRUE (lib.db->storeGalaxyVector (v));
    // Storing again replaces the vector but does not lower the quality: the row keeps quality 1
    // while its values change from 0.25 to 0.5, as the reads below show.
    v.quality = 0;
    v.vector.assign (58, 0.5f);
    ASSERT_TRUE (lib.db->storeGalaxyVector (v));
    v.fileId = b;
    // One value short of the other vector. It is stored and listed like any other, and is left out
    // only when anchors are read.
    v.vector.assign (57, 1.0f);
    ASSERT_TRUE (lib.db->storeGalaxyVector (v));
    v.fileId = 0;
    EXPECT_FALSE (lib.db->storeGalaxyVector (v));
    v.fileId = a;
    v.vector.clear();
    EXPECT_FALSE (lib.db->storeGalaxyVector (v));

    RawDb raw (lib.file);
    EXPECT_EQ (raw.number ("SELECT quality FROM galaxy_vectors WHERE file_id = " + juce::String (a)), 1);

    const auto vectors = lib.db->getAllGalaxyVectors (0);
    ASSERT_EQ (vectors.size(), 2u);
    EXPECT_EQ (vectors[0].first, a);
    EXPECT_FLOAT_EQ (vectors[0].second[0], 0.5f);
    // The argument is a lower bound on quality: 0 gave both vectors, 1 gives only the first
    // file's.
    EXPECT_EQ (lib.db->getAllGalaxyVectors (1).size(), 1u);

    // Version 0 means that no layout has been stored yet.
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 0);
    EXPECT_TRUE (lib.db->getGalaxyLayoutWithMetadata().empty());
    EXPECT_TRUE (lib.db->storeGalaxyLayoutBatch ({}));

    std::vector<SqliteDatabase::GalaxyLayoutPoint> points (2);
    points[0].fileId = a;
    points[0].x = 0.1f;
    points[0].y = 0.2f;
    points[0].layoutVersion = 1;
    points[1] = points[0];
    points[1].fileId = b;
    ASSERT_TRUE (lib.db->storeGalaxyLayoutBatch (points));
    // Storing version 2 adds rows beside those of version 1 instead of replacing them; clearing
    // version 2 further down relies on that.
    for (auto& p : points)
        p.layoutVersion = 2;
    ASSERT_TRUE (lib.db->storeGalaxyLayoutBatch (points));
    // The grid coordinates are set through the raw connection, because storing a layout point
    // leaves them empty.
    raw.exec ("UPDATE galaxy_layout SET earth_x = 3, earth_y = 4 WHERE layout_version = 2");

    // Four rows are stored by now, but only the two of the newest version are loaded.
    auto loaded = lib.db->getGalaxyLayoutWithMetadata();
    ASSERT_EQ (loaded.size(), 2u);
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 2);
    for (const auto& p : loaded)
    {
        EXPECT_EQ (p.layoutVersion, 2);
        EXPECT_FLOAT_EQ (p.earthX, 3.0f);
        if (p.fileId == a)
        {
            EXPECT_EQ (p.midiClassification, "bass");
        }
    }

    // A point stored again loses its grid coordinates.
    ASSERT_TRUE (lib.db->storeGalaxyLayoutBatch ({points[0]}));
    EXPECT_EQ (raw.text ("SELECT earth_x IS NULL FROM galaxy_layout WHERE layout_version = 2 AND file_id = " + juce::String (a)), "1");

    const auto anchors = lib.db->getAnchorVectorsWithPositions (2, 0);
    ASSERT_EQ (anchors.size(), 1u); // the 57-value vector is left out
    EXPECT_EQ (anchors[0].fileId, a);
    EXPECT_EQ (anchors[0].vector.size(), 58u);

    lib.db->clearGalaxyLayout (2);
    // The current version is the highest one that still has rows, so removing version 2 brings
    // version 1 back with both its points.
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 1);
    EXPECT_EQ (lib.db->getGalaxyLayoutWithMetadata().size(), 2u);

    // A trailing partial float is ignored.
    raw.exec ("UPDATE galaxy_vectors SET vector = vector || x'00' WHERE file_id = " + juce::String (a));
    // The blob is now 58 * 4 + 1 = 233 bytes long, which holds 58 whole floats and one spare byte.
    EXPECT_EQ (lib.db->getAllGalaxyVectors (0)[0].second.size(), 58u);

    SqliteDatabase::GalaxyLayoutMeta meta;
    meta.layoutVersion = 1;
    meta.vectorCount = 2;
    meta.method = "full_umap_v3";
    lib.db->storeGalaxyLayoutMeta (meta);
    raw.exec ("UPDATE galaxy_layout_meta SET earth_grid_size = 40");
    meta.triggerReason = "again";
    // Storing the metadata of a version again must update the row in place: replacing it whole
    // would lose the grid size set just before. A version stored for the first time starts at 0,
    // as the check for version 3 shows.
    lib.db->storeGalaxyLayoutMeta (meta);
    EXPECT_EQ (raw.number ("SELECT earth_grid_size FROM galaxy_layout_meta WHERE layout_version = 1"), 40);
    meta.layoutVersion = 3;
    lib.db->storeGalaxyLayoutMeta (meta);
    EXPECT_EQ (raw.number ("SELECT earth_grid_size FROM galaxy_layout_meta WHERE layout_version = 3"), 0);
    expectHealthy (lib.file);
}
