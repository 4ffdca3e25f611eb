/*
 * Checks the similarity search and the random set builder on fingerprints that come from a real
 * scan. The CorpusLibrary fixture copies nine songs to a scratch folder, analyses them and writes
 * the results to a database; googletest builds it afresh for each test, so changes to the data do
 * not carry over. The tests then alter the rows through direct SQL, deleting fingerprints or
 * setting keys and classifications, before they call the code under test. The last two tests do
 * without the fixture and cover key spelling and files that have no fingerprint.
 */
#include "library/LibraryTestSupport.h"
#include "library/scanning/FileScannerService.h"
#include "library/lists/RandomSetBuilder.h"
#include "library/scanning/ScanResultWriter.h"
#include "library/lists/SimilarFilesFinder.h"

#include <set>

namespace
{
/** A library of POP909 songs scanned with the application's own scanner. */
struct CorpusLibrary : public ::testing::Test
{
    // Has to stay the first member: folder is initialised from it, and members are destroyed in
    // reverse order, so the database object goes before the folder that holds its file.
    TestHelpers::ScratchFolder scratch;
    juce::File folder = scratch / "Songs";
    SqliteDatabase db;
    int folderId = -1;
    std::vector<int> ids;

    CorpusLibrary()
    {
        db.openDatabase (scratch / "library.db");
        folder.createDirectory();
        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        folderId = db.addWatchedFolder (watched);

        FileScannerService scanner;
        ScanResultWriter writer (db, folderId);
        for (auto name : {"001", "002", "003", "006", "017", "042", "088", "089", "100"})
        {
            const auto copy = folder.getChildFile (juce::String (name) + ".mid");
            TestHelpers::fixture ("pop909/" + juce::String (name) + ".mid").copyFileTo (copy);
            MidiFileInfo info;
            // A song that fails to analyse is left out without an error here, which is why tests
            // that depend on positions in ids first assert that there are nine.
            if (scanner.analyzeFile (copy, info))
                writer.add (info);
        }
        writer.finish();

        // Read back after the writer has finished. The ids follow the order of getAllFiles, so
        // ids[0] need not be song "001".
        for (const auto& record : db.getAllFiles())
            ids.push_back (record.id);
    }

    // Returns void because ASSERT_EQ requires it. A failed statement ends this helper but not the
    // calling test.
    void execute (const juce::String& sql)
    {
        auto writer = db.getConnectionPool().getWriteConnection();
        ASSERT_EQ (sqlite3_exec (writer, sql.toRawUTF8(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    void setAnalysis (int id, const juce::String& key, const juce::String& classification)
    {
        execute ("UPDATE midi_files SET key = '" + key + "', midi_classification = '" + classification + "' WHERE id = " + juce::String (id));
    }

    // Works out the combined score independently of the builder: melody counts 0.6 and rhythm 0.4,
    // so similarities of 0.5 and 1.0 give 0.3 + 0.4 = 0.7. Both files need a stored fingerprint,
    // as the results are dereferenced.
    float expectedScore (int referenceId, int candidateId)
    {
        const auto a = db.getFingerprint (referenceId);
        const auto b = db.getFingerprint (candidateId);
        return 0.6f * SqliteDatabase::compareMelodyIntervals (a->melodyIntervals, b->melodyIntervals) + 0.4f * SqliteDatabase::compareRhythmOnsets (a->rhythmOnsets, b->rhythmOnsets);
    }
};
} // namespace

TEST_F (CorpusLibrary, FindSimilarRanksScannedFilesWithTheSourceFirst)
{
    ASSERT_EQ (ids.size(), 9u);
    const int source = ids[0];

    const auto result = SimilarFilesFinder::findSimilar (db, source, SqliteDatabase::Combined);
    ASSERT_TRUE (result.found);
    EXPECT_FALSE (result.fingerprintGenerated);
    ASSERT_GE (result.files.size(), 2u);
    EXPECT_EQ (result.files[0].id, source);
    EXPECT_FLOAT_EQ (result.scores.at (source), 1.0f);

    int scored = 0;
    for (size_t i = 1; i < result.files.size(); ++i)
    {
        const auto& file = result.files[i];
        EXPECT_NE (file.id, source);
        // A listed file may have a score of zero. The map is consulted just for positive scores,
        // since at() throws on a missing id.
        if (file.similarityScore > 0.0f)
        {
            ++scored;
            EXPECT_FLOAT_EQ (result.scores.at (file.id), file.similarityScore);
            EXPECT_LE (file.similarityScore, 1.0f);
        }
    }
    // Without this the loop could pass with no scored file at all.
    EXPECT_GT (scored, 0);

    EXPECT_FALSE (SimilarFilesFinder::findSimilar (db, 987654, SqliteDatabase::Combined).found);
}

TEST_F (CorpusLibrary, MissingFingerprintIsComputedOnceAsTheScannerWouldHaveStoredIt)
{
    const int source = ids[2];
    // Kept before the row is deleted, as the reference for the recomputed fingerprint.
    const auto scanned = db.getFingerprint (source);
    ASSERT_NE (scanned, nullptr);
    execute ("DELETE FROM midi_fingerprints WHERE file_id = " + juce::String (source));

    const auto first = SimilarFilesFinder::findSimilar (db, source, SqliteDatabase::Melody);
    EXPECT_TRUE (first.fingerprintGenerated);
    const auto stored = db.getFingerprint (source);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->melodyIntervals, scanned->melodyIntervals);
    EXPECT_EQ (stored->rhythmOnsets, scanned->rhythmOnsets);
    EXPECT_EQ (stored->chordDegrees, scanned->chordDegrees);

    // The first search stored what it computed, so the second finds it and generates nothing.
    EXPECT_FALSE (SimilarFilesFinder::findSimilar (db, source, SqliteDatabase::Melody).fingerprintGenerated);

    // A file gone from disk: the search still runs, with the source alone at worst.
    execute ("DELETE FROM midi_fingerprints WHERE file_id = " + juce::String (ids[3]));
    folder.getChildFile (db.getFileById (ids[3])->fileName).deleteFile();
    const auto gone = SimilarFilesFinder::findSimilar (db, ids[3], SqliteDatabase::Combined);
    EXPECT_TRUE (gone.found);
    // The database row still exists, so the source is found, but without the file there is nothing
    // to compute a fingerprint from.
    EXPECT_FALSE (gone.fingerprintGenerated);
    EXPECT_EQ (gone.files[0].id, ids[3]);
}

TEST_F (CorpusLibrary, FingerprintReminderOnlyWhileNoFileHasAFingerprint)
{
    // Nine songs, each with its fingerprint: a small library is no empty one.
    EXPECT_FALSE (SimilarFilesFinder::libraryLacksFingerprints (db));
    // Leaves a single fingerprint, which is enough to keep the reminder away.
    execute ("DELETE FROM midi_fingerprints WHERE file_id <> " + juce::String (ids[0]));
    EXPECT_FALSE (SimilarFilesFinder::libraryLacksFingerprints (db));
    execute ("DELETE FROM midi_fingerprints");
    EXPECT_TRUE (SimilarFilesFinder::libraryLacksFingerprints (db));
}

TEST_F (CorpusLibrary, RandomSetRanksEachTypeByRealFingerprints)
{
    ASSERT_EQ (ids.size(), 9u);
    const int reference = ids[0];
    // The reference carries a remark in brackets that must be dropped before keys are compared, or
    // no other file would match it.
    setAnalysis (reference, "F# minor (from name)", "bass");
    setAnalysis (ids[1], "F# minor", "bass");
    // Counts as a chord file because "chord" comes first; the next row has the same two types
    // reversed and counts as a melody.
    setAnalysis (ids[2], "Gb minor", "chord;melody");
    setAnalysis (ids[3], "F# minor", "melody;chord"); // a melody, not a chord candidate
    setAnalysis (ids[4], "F# minor", "chord");
    setAnalysis (ids[5], "F# minor", "melody");
    setAnalysis (ids[6], "F# minor", "drums");
    setAnalysis (ids[7], "C major", "melody"); // another key
    setAnalysis (ids[8], "F# minor", "melody");

    const auto set = RandomSetBuilder::build (db, reference);
    ASSERT_TRUE (set.found);
    EXPECT_EQ (set.key, "F# minor");
    EXPECT_EQ (set.files[0].id, reference);
    EXPECT_EQ (set.drums, 1);
    EXPECT_EQ (set.files[1].id, ids[6]);
    // The drum file joins the set without a similarity score.
    EXPECT_EQ (set.scores.count (ids[6]), 0u);
    // This is ids[1]; the reference is classified as bass too but is not counted again.
    EXPECT_EQ (set.bass, 1);
    EXPECT_EQ (set.chords, 2);
    // These are ids[3], ids[5] and ids[8]; ids[7] is a melody in another key. With the reference,
    // one drum, one bass and two chord files that makes 8.
    EXPECT_EQ (set.melodies, 3);
    EXPECT_EQ (set.describe(), "Random set of 8 files (1 reference, 1 drums, 1 bass, 2 chords, 3 melodies) - Key: F# minor");

    std::set<int> seen;
    for (const auto& file : set.files)
        EXPECT_TRUE (seen.insert (file.id).second) << file.id;
    EXPECT_EQ (seen.count (ids[7]), 0u);
    EXPECT_EQ (seen.count (ids[2]), 1u); // found through the enharmonic root Gb

    // Chords and melodies: each group best first, each score from the stored fingerprints.
    const auto chords = std::vector<MidiFileRecord> (set.files.begin() + 3, set.files.begin() + 5);
    // Relies on the order of the set: reference at 0, drums at 1, bass at 2, chords at 3 and 4,
    // then melodies to the end.
    const auto melodies = std::vector<MidiFileRecord> (set.files.begin() + 5, set.files.end());
    for (const auto* group : {&chords, &melodies})
    {
        for (size_t i = 1; i < group->size(); ++i)
            EXPECT_GE ((*group)[i - 1].similarityScore, (*group)[i].similarityScore);
        for (const auto& file : *group)
        {
            EXPECT_NEAR (file.similarityScore, expectedScore (reference, file.id), 1e-5f);
            if (file.similarityScore > 0.0f)
            {
                EXPECT_FLOAT_EQ (set.scores.at (file.id), file.similarityScore);
            }
        }
    }
    EXPECT_GT (set.scores.size(), 1u);
}

TEST (RandomSetKeys, RootsAndTheirEnharmonicSpellings)
{
    // A key without a space comes back whole, so "Am" keeps its "m" and has no alternative
    // spelling in the table below.
    const std::pair<const char*, const char*> roots[] = {{"F# minor", "F#"}, {"Am", "Am"}, {"Bb major", "Bb"}, {"C", "C"}, {"", ""}};
    for (const auto& [key, root] : roots)
        EXPECT_EQ (RandomSetBuilder::rootOf (key), root) << key;

    // An empty result means there is no second spelling to look for. That includes "E#" and "Cb",
    // although they have enharmonic equals in music.
    const std::pair<const char*, const char*> alternatives[] = {{"C#", "Db"}, {"Db", "C#"}, {"A#", "Bb"}, {"Gb", "F#"}, {"E#", ""}, {"Cb", ""}, {"C", ""}, {"Am", ""}};
    for (const auto& [root, alternative] : alternatives)
        EXPECT_EQ (RandomSetBuilder::alternativeRoot (root), alternative) << root;

    EXPECT_EQ (RandomSetBuilder::cleanKey ("A minor (from the name)"), "A minor");
    EXPECT_EQ (RandomSetBuilder::cleanKey ("A minor"), "A minor");
}

TEST (RandomSetKeys, WithoutFingerprintsTheTypeIsARandomSample)
{
    TestHelpers::ScratchFolder scratch;
    SqliteDatabase db;
    db.openDatabase (scratch / "library.db");
    WatchedFolder folder;
    folder.folderPath = "/m";
    const int folderId = db.addWatchedFolder (folder);
    std::vector<int> ids;
    for (int i = 0; i < 8; ++i)
    {
        MidiFileRecord record;
        record.filePath = "/m/b" + juce::String (i) + ".mid";
        record.key = "C major";
        record.midiClassification = "bass";
        record.watchedFolderId = folderId;
        // The records are added without any fingerprint, so there is nothing to rank them by.
        ids.push_back (db.addFile (record));
    }

    // With ids[0] excluded, seven candidates remain for five places, so the result must be full.
    const auto picked = RandomSetBuilder::findSimilarByKeyAndClassification (db, ids[0], "C major", "bass", 5, {ids[0]});
    ASSERT_EQ (picked.size(), 5u);
    for (const auto& record : picked)
    {
        EXPECT_NE (record.id, ids[0]);
        // Zero shows that the file was picked without being compared.
        EXPECT_EQ (record.similarityScore, 0.0f);
    }
}
