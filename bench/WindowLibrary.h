#pragma once

#include "library/libraryfile/LibraryStartup.h"
#include "library/store/SqliteDatabase.h"
#include "platform/AppPaths.h"

#include <functional>
#include <vector>

/** The library the window benchmarks start on: ten watched folders beside the
    application's folder, rows named and spread as a large collection is, written
    straight into the library at the application's place. */
namespace WindowLibrary
{
constexpr int folderCount = 10;

inline juce::File libraryFile()
{
    return LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
}

inline juce::File musicFolder (int f)
{
    return AppPaths::getAppDataFolder().getParentDirectory().getChildFile ("music").getChildFile ("Library " + juce::String (f));
}

/** Writes files rows; vary sets what a benchmark wants of row i beyond the fields every
    row has (key, type, rating...). True when the library holds them all. */
inline bool make (SqliteDatabase& db, int files, const std::function<void (MidiFileRecord&, int)>& vary)
{
    libraryFile().getParentDirectory().createDirectory();
    if (! db.openDatabase (libraryFile()))
        return false;
    const auto now = juce::Time::currentTimeMillis();
    for (int f = 0; f < folderCount; ++f)
    {
        musicFolder (f).createDirectory();
        WatchedFolder folder;
        folder.folderPath = musicFolder (f).getFullPathName();
        folder.displayName = musicFolder (f).getFileName();
        folder.lastScan = now;
        folder.dateAdded = now;
        const int folderId = db.addWatchedFolder (folder);
        if (folderId <= 0)
            return false;
        std::vector<MidiFileRecord> rows;
        for (int i = f; i < files; i += folderCount)
        {
            MidiFileRecord r;
            r.fileName = "tune " + juce::String ((i * 7919) % 5000).paddedLeft ('0', 4) + " take " + juce::String (i / 5000) + ".mid";
            r.filePath = folder.folderPath + "/set " + juce::String ((i / folderCount) % 100) + "/" + r.fileName;
            r.watchedFolderId = folderId;
            r.duration = 4 + i % 16;
            r.tempo = 60 + (i * 13) % 120;
            r.noteCount = 50 + i % 900;
            r.trackCount = 1 + i % 4;
            r.lastModified = now - i;
            r.fileSize = 2000 + i % 5000;
            r.contentHash = 1 + (int64_t) i * 7919; // scanned by this version: the content is known
            r.dateAdded = now;
            vary (r, i);
            rows.push_back (r);
            if (rows.size() == 20000)
            {
                db.addFilesBatch (rows);
                rows.clear();
            }
        }
        db.addFilesBatch (rows);
    }
    return db.getTotalFileCount() == files;
}
} // namespace WindowLibrary
