#include "SqliteDatabaseInternal.h"

// What Tessaro held of a library apart from its file (the window's list, a copy beside
// it) goes into a fresh library: the folders first, then the rows under their new ids.

bool SqliteDatabase::restoreHeldRows (const std::vector<WatchedFolder>& folders, std::vector<MidiFileRecord> rows)
{
    const auto ids = restoreHeldFolders (folders);
    return ids.size() == folders.size() && restoreRowsUnder (ids, std::move (rows));
}

std::vector<int> SqliteDatabase::restoreHeldFolders (const std::vector<WatchedFolder>& folders)
{
    std::vector<int> newIds;
    newIds.reserve (folders.size());
    for (const auto& folder : folders)
    {
        const int id = addWatchedFolder (folder);
        if (id < 0)
            return {};
        newIds.push_back (id);
    }
    return newIds;
}

bool SqliteDatabase::restoreRowsUnder (const std::vector<int>& folderIds, std::vector<MidiFileRecord> rows)
{
    for (auto& row : rows)
        row.watchedFolderId = folderIds[(size_t) row.watchedFolderId];
    return restoreFileRows (rows);
}
