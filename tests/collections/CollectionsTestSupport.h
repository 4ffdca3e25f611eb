/*
 * Builds a small real library for tests to query and gives them a second way to get the answer.
 * CorpusLibrary copies fixture files into a scratch folder, runs each through the scanner and
 * stores the record in a SQLite database with known ratings and descriptions. A test can then
 * compare the ids its query returns, collected by idsOf, with those idsFromSql reads from the same
 * file over a separate connection.
 */
#pragma once

#include "TestHelpers.h"
#include "library/scanning/FileScannerService.h"
#include "library/lists/GlobalFileList.h"
#include "library/store/SqliteDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace CollectionsTest
{
// The last argument is the same constant for every record, so stored records do not depend on when
// the test runs.
inline MidiFileRecord recordFromInfo (const MidiFileInfo& info, int folderId)
{
    return GlobalFileList::recordFromScan (info, folderId, 1000);
}

/** A library made from real corpus files, copied under telling names into a scratch
    folder and analysed by the scanner; a few user fields are set by hand.
*/
struct CorpusLibrary
{
    struct Entry
    {
        const char* fixture;
        const char* relativePath;
        int rating;
        const char* description;
    };

    // "Loops2" begins with the whole of "Loops": a folder query that compares paths without the
    // closing slash would return four files for "Loops" instead of two. Some words also stand in a
    // description and not in that file's name, such as "drum" for the Lead Melody.
    static const std::vector<Entry>& entries()
    {
        static const std::vector<Entry> list{
            {"pop909/001.mid", "Drums/Drum Kick 001.mid", 5, "punchy kick"},
            {"pop909/002.mid", "Drums/Snare Roll 002.mid", 0, ""},
            {"pop909/003.mid", "Loops/Bass Line 003.mid", 2, "deep bass"},
            {"pop909/006.mid", "Loops/sub/Kick Bass 006.mid", 3, ""},
            {"pop909/017.mid", "Loops2/Pad Warm 017.mid", 0, ""},
            {"pop909/042.mid", "Loops2/Lead Melody 042.mid", 5, "drum fill intro"},
            {"pop909/088.mid", "Songs/Song 088.mid", 1, ""},
            {"pop909/089.mid", "Songs/Song 089.mid", 0, "ballad"},
            {"pop909/100.mid", "Songs/Piano Ballad 100.mid", 4, ""},
        };
        return list;
    }

    // The watched folder is added first because each record needs its id. Checks here are EXPECT,
    // as the fatal ASSERT macros return from the function and cannot be used in a constructor, so
    // a failed copy is reported and the loop goes on.
    CorpusLibrary()
    {
        music = scratch / "Music";
        music.createDirectory();
        dbFile = scratch / "library.db";
        EXPECT_TRUE (db.openDatabase (dbFile));

        WatchedFolder watched;
        watched.folderPath = music.getFullPathName();
        watched.displayName = "Music";
        folderId = db.addWatchedFolder (watched);

        FileScannerService scanner;
        for (const auto& entry : entries())
        {
            const juce::File target (music.getFullPathName() + "/" + entry.relativePath);
            target.getParentDirectory().createDirectory();
            EXPECT_TRUE (TestHelpers::fixture (entry.fixture).copyFileTo (target));

            MidiFileInfo info;
            EXPECT_TRUE (scanner.analyzeFile (target, info)) << entry.relativePath;
            auto record = recordFromInfo (info, folderId);
            record.rating = entry.rating;
            record.description = entry.description;
            const int id = db.addFile (record);
            EXPECT_GT (id, 0);
            // Ids are added in list order, so ids[i] belongs to entries()[i].
            ids.push_back (id);
        }
    }

    // The database is closed before the members go. The scratch folder, declared first, is
    // destroyed last, when nothing holds the file open.
    ~CorpusLibrary() { db.closeDatabase(); }

    juce::String path (const juce::String& relative) const { return music.getFullPathName() + "/" + relative; }

    TestHelpers::ScratchFolder scratch;
    juce::File music;
    juce::File dbFile;
    SqliteDatabase db;
    int folderId = -1;
    std::vector<int> ids;
};

/** The ids a plain SQL question gives on a connection of the test's own. */
inline std::set<int> idsFromSql (const juce::File& dbFile, const juce::String& sql)
{
    // The id must be the query's first column. A set drops duplicates and order, so only
    // membership is compared. Being a connection of its own, it sees what the library has
    // committed and nothing still pending.
    std::set<int> result;
    sqlite3* raw = nullptr;
    sqlite3_open_v2 (dbFile.getFullPathName().toRawUTF8(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2 (raw, sql.toRawUTF8(), -1, &stmt, nullptr) == SQLITE_OK)
    {
        while (sqlite3_step (stmt) == SQLITE_ROW)
            result.insert (sqlite3_column_int (stmt, 0));
    }
    else
    {
        ADD_FAILURE() << "SQL failed: " << sql << ": " << sqlite3_errmsg (raw);
    }
    // After a failed prepare the statement is null, which sqlite3_finalize accepts as a no-op. The
    // caller then gets an empty set along with the reported failure.
    sqlite3_finalize (stmt);
    sqlite3_close (raw);
    return result;
}

template <typename Records>
std::set<int> idsOf (const Records& records)
{
    std::set<int> result;
    for (const auto& r : records)
        result.insert (r.id);
    return result;
}
} // namespace CollectionsTest
