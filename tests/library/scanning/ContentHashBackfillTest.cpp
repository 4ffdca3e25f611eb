#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"
#include "library/drives/ContentHash.h"
#include "library/scanning/ContentHashBackfill.h"

#include <gtest/gtest.h>

namespace
{
int64_t hashOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return ContentHash::of (bytes.getData(), bytes.getSize());
}
} // namespace

// Rows from before the hash learn it from their file's bytes; a row whose file is gone
// or changed since its analysis waits for the scan that reads it, and nothing else of a
// row changes. A file of such a row renamed afterwards keeps its edits.
TEST (ContentHashBackfill, RowsWithoutAHashLearnItFromTheirFile)
{
    LibraryScanFixture f;
    const auto there = f.addMidi ("there.mid");
    const auto changed = f.addMidi ("changed.mid");
    const auto gone = f.folder.getFullPathName() + "/gone.mid";
    const auto store = [&] (const juce::String& path, int64_t size) {
        auto r = LibraryTest::userRecord (path, f.folderId);
        r.fileSize = size;
        return f.database.addFile (r);
    };
    const int thereId = store (there.getFullPathName(), there.getSize());
    const int changedId = store (changed.getFullPathName(), changed.getSize() + 1);
    const int goneId = store (gone, 100);

    std::atomic<bool> stopping{false};
    EXPECT_EQ (ContentHashBackfill::run (f.database, stopping), 1);
    EXPECT_EQ (f.database.getFileById (thereId)->contentHash, hashOf (there));
    EXPECT_EQ (f.database.getFileById (changedId)->contentHash, 0);
    EXPECT_EQ (f.database.getFileById (goneId)->contentHash, 0);
    LibraryTest::expectUserFieldsKept (*f.database.getFileById (thereId));
    EXPECT_EQ (ContentHashBackfill::run (f.database, stopping), 0) << "each row once";

    // Renamed: the old row goes as gone, the new name comes in as a scan stores it.
    const auto renamed = f.folder.getChildFile ("renamed.mid");
    ASSERT_TRUE (there.moveFileTo (renamed));
    ASSERT_TRUE (f.database.removeFile (thereId));
    MidiFileRecord fresh;
    fresh.filePath = renamed.getFullPathName();
    fresh.fileName = renamed.getFileName();
    fresh.watchedFolderId = f.folderId;
    fresh.fileSize = renamed.getSize();
    fresh.contentHash = hashOf (renamed);
    fresh.dateAdded = 5000;
    f.database.addFile (fresh);
    LibraryTest::expectUserFieldsKept (*f.database.getFileByPath (renamed.getFullPathName()));
}

TEST (ContentHashBackfill, StopsWhenAsked)
{
    LibraryScanFixture f;
    const auto file = f.addMidi ("song.mid");
    auto r = LibraryTest::userRecord (file.getFullPathName(), f.folderId);
    r.fileSize = file.getSize();
    const int id = f.database.addFile (r);

    std::atomic<bool> stopping{true};
    EXPECT_EQ (ContentHashBackfill::run (f.database, stopping), 0);
    EXPECT_EQ (f.database.getFileById (id)->contentHash, 0);
}

namespace
{
/** Bytes this process has read through read calls so far, cached pages included. */
int64_t bytesReadSoFar()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/io").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("rchar:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}
} // namespace

// The backfill runs at every start: in a large library where every row, or all but a
// few, has its hash, it finds the rest without reading every row (which would fill a
// reader's cache with the whole library and keep it there).
TEST (ContentHashBackfill, FindsTheRowsWithoutAHashWithoutReadingEveryRow)
{
    if (bytesReadSoFar() < 0)
        GTEST_SKIP() << "no read counts in /proc/self/io here";

    for (const int unhashed : {0, 3})
    {
        SCOPED_TRACE (juce::String (unhashed) + " rows without a hash");
        TestHelpers::ScratchFolder scratch;
        const auto file = scratch / "lib.db";
        {
            SqliteDatabase db;
            ASSERT_TRUE (db.openDatabase (file));
            const int folder = db.addWatchedFolder (LibraryTest::makeFolder ("/music"));
            std::vector<MidiFileRecord> rows;
            for (int i = 0; i < 6000; ++i)
            {
                auto r = LibraryTest::makeRecord ("/music/a folder of many songs/song number " + juce::String (i) + ".mid", folder);
                r.contentHash = i < unhashed ? 0 : 1000 + i;
                rows.push_back (r);
            }
            ASSERT_EQ (db.addFilesBatch (rows).size(), rows.size());
        }

        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));
        const auto before = bytesReadSoFar();
        std::atomic<bool> stopping{false};
        EXPECT_EQ (ContentHashBackfill::run (db, stopping), 0) << "none of these files is there";
        const auto read = bytesReadSoFar() - before;
        EXPECT_LT (read, file.getSize() / 8) << read << " bytes read of a " << file.getSize() << " byte library";
    }
}
