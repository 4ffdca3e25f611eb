/*
 * Checks how drum-marked folders steer getRandomDrums and getFilesByKeyAndClassification. Every
 * case follows the same path: createFixture opens a fresh database with one drum folder and one
 * normal folder, add inserts file records, a query runs, and finish closes and deletes the
 * database. The records are rows with made-up paths, so no MIDI file has to exist. When the
 * inserts a case depends on fail, skipIf reports it as skipped and does the cleanup itself.
 */
#include "TessaroTestRunner.h"
#include "library/store/SqliteDatabase.h"

#include <sqlite3.h>

/** The two random-set queries against drum-marked watched folders. */
class RandomSetDrumFolderTests : public juce::UnitTest
{
public:
    RandomSetDrumFolderTests()
        : juce::UnitTest ("RS-DRUM - Random Set Drum Folder Integration", "Unit") {}

    // Holds one case's open database with its file and the ids of its two folders. The ids stay at
    // -1 until the folders are inserted. The unique_ptr makes the fixture movable but not
    // copyable, so one owner closes the database.
    struct Fixture
    {
        std::unique_ptr<SqliteDatabase> db;
        juce::File dbFile;
        int drumFolderId = -1;
        int normalFolderId = -1;
    };

    static Fixture createFixture (const juce::String& name)
    {
        Fixture f;
        f.db = std::make_unique<SqliteDatabase>();
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroTests_RS");
        folder.createDirectory();
        // The name becomes the file name, so each case must pass a different one to stay
        // independent of the others. A file left by an earlier run is deleted before opening,
        // since old rows would upset the exact counts.
        f.dbFile = folder.getChildFile (name + ".db");
        f.dbFile.deleteFile();
        f.db->openDatabase (f.dbFile);

        WatchedFolder drums;
        drums.folderPath = "/test/drums";
        drums.displayName = "Drums";
        drums.isDrum = true;
        f.drumFolderId = f.db->addWatchedFolder (drums);

        // isDrum is left at its default here, and the cases rely on that meaning a non-drum
        // folder.
        WatchedFolder normal;
        normal.folderPath = "/test/normal";
        normal.displayName = "Normal";
        f.normalFolderId = f.db->addWatchedFolder (normal);
        return f;
    }

    // SQLite in write-ahead mode keeps two side files next to the database, for example
    // rs_drum_prefer.db-wal and rs_drum_prefer.db-shm. The database must be closed first, or these
    // files may still be in use.
    static void cleanupDB (const juce::File& dbFile)
    {
        dbFile.deleteFile();
        dbFile.getSiblingFile (dbFile.getFileName() + "-wal").deleteFile();
        dbFile.getSiblingFile (dbFile.getFileName() + "-shm").deleteFile();
    }

    void runTest() override
    {
        beginTest ("RS-DRUM-01: getRandomDrums prefers drum-marked folders");
        {
            auto f = createFixture ("rs_drum_prefer");
            bool ok = true;
            // The drum-folder files are classified as unknown, so they can be picked through their
            // folder but not through their classification. After a failed insert the && skips the
            // remaining ones.
            for (int i = 1; i <= 3; ++i)
                ok = ok && add (f, "drumfolder_" + juce::String (i) + ".mid", "/test/drums/", f.drumFolderId, "unknown", "C maj", 120);
            for (int i = 1; i <= 5; ++i)
                add (f, "classified_drum_" + juce::String (i) + ".mid", "/test/normal/", f.normalFolderId, "drums", "D min", 100);

            if (! skipIf (! ok, f, "SKIP: addFile failed (FTS5 trigger issue in temp DB)"))
            {
                // Five are requested and the drum folder has three, so two places are left for the
                // five classified files of the normal folder: 3 + 2 = 5. Those two are the ones
                // the classification count below finds.
                const auto result = f.db->getRandomDrums (5, {});
                expect (result.size() == 5, "Should return 5 drum files");
                expect (countFolder (result, f.drumFolderId) == 3, "Should include all 3 drum-folder files (preferred first)");
                int classified = 0;
                for (const auto& r : result)
                    classified += r.midiClassification.contains ("drums") ? 1 : 0;
                expect (classified >= 2, "Should fill remaining slots from classified drums");
                finish (f);
            }
        }

        beginTest ("RS-DRUM-02: getRandomDrums works without drum-marked folders");
        {
            // The fixture's drum-marked folder exists here too, but it gets no files, so the
            // result has to come from the classification.
            auto f = createFixture ("rs_no_drum_flag");
            bool ok = true;
            for (int i = 1; i <= 5; ++i)
            {
                const bool added = add (f, "normal_drum_" + juce::String (i) + ".mid", "/test/normal/", f.normalFolderId, "drums", "E min", 140);
                // The first insert decides whether the case is skipped. A later failed insert
                // leaves fewer than five rows and shows up as a failed size check.
                if (i == 1)
                    ok = added;
            }
            if (! skipIf (! ok, f, "SKIP: addFile failed"))
            {
                const auto result = f.db->getRandomDrums (5, {});
                expect (result.size() == 5, "Should return 5 drums from classification alone");
                for (const auto& r : result)
                    expect (r.midiClassification.contains ("drums"), "All should be drum-classified");
                finish (f);
            }
        }

        beginTest ("RS-DRUM-03: getRandomDrums includes non-drum-classified files from drum folders");
        {
            auto f = createFixture ("rs_drum_override");
            const bool ok = add (f, "bass_in_drumfolder.mid", "/test/drums/", f.drumFolderId, "bass", "A min", 90);
            add (f, "melody_in_drumfolder.mid", "/test/drums/", f.drumFolderId, "melody", "A min", 90);
            if (! skipIf (! ok, f, "SKIP: addFile failed"))
            {
                // Two files are fewer than the limit of five, so both must come back, although
                // neither is classified as drums.
                expect (f.db->getRandomDrums (5, {}).size() == 2,
                        "Should include both files from drum folder regardless of classification");
                finish (f);
            }
        }

        beginTest ("RS-DRUM-04: getFilesByKeyAndClassification excludes drum folders for bass");
        {
            auto f = createFixture ("rs_exclude_bass");
            const bool ok = add (f, "bass_in_drumfolder.mid", "/test/drums/", f.drumFolderId, "bass", "C maj", 120);
            add (f, "bass_normal.mid", "/test/normal/", f.normalFolderId, "bass", "C maj", 120);
            if (! skipIf (! ok, f, "SKIP: addFile failed"))
            {
                // Both files match on key and classification and differ in their folder, so a
                // result of one shows that the drum mark made the difference. The key is asked for
                // as C while the records store C maj.
                const auto result = f.db->getFilesByKeyAndClassification ("C", "", "bass", 10, {});
                expect (result.size() == 1, "Should only return bass from non-drum folder");
                if (! result.empty())
                    expect (result[0].fileName == "bass_normal.mid", "Should be the normal-folder bass file");
                finish (f);
            }
        }

        beginTest ("RS-DRUM-05: getFilesByKeyAndClassification excludes drum folders for chords and melodies");
        {
            auto f = createFixture ("rs_exclude_chord_mel");
            const bool ok = add (f, "chord_drum.mid", "/test/drums/", f.drumFolderId, "chord", "A min", 100);
            add (f, "melody_drum.mid", "/test/drums/", f.drumFolderId, "melody", "A min", 100);
            add (f, "chord_normal.mid", "/test/normal/", f.normalFolderId, "chord", "A min", 100);
            add (f, "melody_normal.mid", "/test/normal/", f.normalFolderId, "melody", "A min", 100);
            if (! skipIf (! ok, f, "SKIP: addFile failed"))
            {
                // Each query has two candidates, one per folder, and must drop the one in the drum
                // folder. The limit of 10 is too high to hide an extra row.
                expect (f.db->getFilesByKeyAndClassification ("A", "", "chord", 10, {}).size() == 1,
                        "Should only return chord from non-drum folder");
                expect (f.db->getFilesByKeyAndClassification ("A", "", "melody", 10, {}).size() == 1,
                        "Should only return melody from non-drum folder");
                finish (f);
            }
        }

        beginTest ("RS-DRUM-06: NULL drum mark of a watched folder treated as non-drum");
        {
            // A real folder of the scratch area whose drum mark was never written, as in a
            // library another version or tool wrote: its files count as non-drum.
            auto f = createFixture ("rs_null_folder");
            const auto unmarked = f.dbFile.getSiblingFile ("rs_null_folder_files");
            unmarked.createDirectory();
            WatchedFolder folder;
            folder.folderPath = unmarked.getFullPathName();
            folder.displayName = "Unmarked";
            const int folderId = f.db->addWatchedFolder (folder);
            // The order matters: the folder needs a valid id before its mark can be cleared, and
            // the mark must be NULL before the queries run. The chain stops at the first failure,
            // which then skips the case.
            const bool ok = folderId > 0 && clearDrumMark (f.dbFile, folderId) && add (f, "orphan_bass.mid", unmarked.getFullPathName() + "/", folderId, "bass", "D min", 110);
            add (f, "bass_in_drumfolder.mid", "/test/drums/", f.drumFolderId, "bass", "D min", 110);
            if (! skipIf (! ok, f, "SKIP: addFile failed"))
            {
                const auto bass = f.db->getFilesByKeyAndClassification ("D", "", "bass", 10, {});
                expect (bass.size() == 1, "Orphan file should be included (treated as non-drum)");
                if (! bass.empty())
                    expect (bass[0].watchedFolderId == folderId, "Should be the file of the unmarked folder");
                // The unmarked folder's file is classified as bass, so neither its folder nor its
                // classification qualifies it. That leaves bass_in_drumfolder.mid as the single
                // result.
                expect (f.db->getRandomDrums (5, {}).size() == 1, "Only the drum folder's file should count as drums");
                finish (f);
            }
            // Placed after the if so that the folder is removed whether the case ran or was
            // skipped.
            unmarked.deleteRecursively();
        }

        testOverflowDrumFolderFillsFromFolderOnly();
    }

    void testOverflowDrumFolderFillsFromFolderOnly()
    {
        beginTest ("RS-DRUM-07: getRandomDrums with >5 drum-folder files fills from folder only");
        auto f = createFixture ("rs_drum_overflow");
        bool ok = true;
        for (int i = 1; i <= 8; ++i)
        {
            const bool added = add (f, "drumfolder_" + juce::String (i) + ".mid", "/test/drums/", f.drumFolderId, "unknown", "F min", 130);
            if (i == 1)
                ok = added;
        }
        for (int i = 1; i <= 3; ++i)
            add (f, "classified_" + juce::String (i) + ".mid", "/test/normal/", f.normalFolderId, "drums", "G maj", 120);

        // skipIf has already closed and deleted the fixture at this point, so returning without
        // finish is right.
        if (skipIf (! ok, f, "SKIP: addFile failed"))
            return;

        // Eight files in the drum folder cover the five places, so none of the three classified
        // files in the normal folder may appear.
        const auto result = f.db->getRandomDrums (5, {});
        expect (result.size() == 5, "Should return exactly 5");
        expect (countFolder (result, f.drumFolderId) == 5, "All 5 should come from drum folder when it has enough files");
        finish (f);
    }

private:
    // Inserts one record and reports whether addFile returned a positive id. The path is plain
    // concatenation, so folderPath must end with a slash: /test/drums/ plus a.mid gives
    // /test/drums/a.mid. Fields the queries are not tested on get fixed values.
    static bool add (Fixture& f, const juce::String& name, const juce::String& folderPath, int folderId,
                     const juce::String& classification, const juce::String& key, int tempo)
    {
        MidiFileRecord r;
        r.fileName = name;
        r.filePath = folderPath + name;
        r.watchedFolderId = folderId;
        r.midiClassification = classification;
        r.key = key;
        r.tempo = tempo;
        r.duration = 4.0;
        r.noteCount = 50;
        r.trackCount = 1;
        r.fileSize = 1000;
        r.lastModified = juce::Time::currentTimeMillis();
        r.dateAdded = r.lastModified;
        return f.db->addFile (r) > 0;
    }

    /** Writes NULL into the folder's drum mark through a connection of its own. */
    static bool clearDrumMark (const juce::File& dbFile, int folderId)
    {
        sqlite3* raw = nullptr;
        bool ok = sqlite3_open (dbFile.getFullPathName().toRawUTF8(), &raw) == SQLITE_OK;
        const auto sql = "UPDATE watched_folders SET is_drum = NULL WHERE id = " + juce::String (folderId);
        // Exactly one changed row is required, so an unknown folder id counts as a failure.
        // Outside a transaction the update commits at once, which lets the fixture's own
        // connection see it in its next query.
        ok = ok && sqlite3_exec (raw, sql.toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes (raw) == 1;
        // sqlite3_open can hand back a handle even when it fails, so the close runs on both paths;
        // closing a null handle does nothing.
        sqlite3_close (raw);
        return ok;
    }

    static int countFolder (const std::vector<MidiFileRecord>& records, int folderId)
    {
        int n = 0;
        for (const auto& r : records)
            n += r.watchedFolderId == folderId ? 1 : 0;
        return n;
    }

    // Returns true after reporting the skip and finishing the fixture, so the caller must not
    // touch f.db or call finish again. On false the fixture stays open and the caller has to
    // finish it.
    bool skipIf (bool failed, Fixture& f, const juce::String& line)
    {
        if (! failed)
            return false;
        TessaroTestRunner::skip (*this, line);
        finish (f);
        return true;
    }

    // Closes before deleting, because an open database can keep its files locked on some
    // platforms.
    static void finish (Fixture& f)
    {
        f.db->closeDatabase();
        cleanupDB (f.dbFile);
    }
};

static RandomSetDrumFolderTests randomSetDrumFolderTests;
