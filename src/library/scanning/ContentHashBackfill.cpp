#include "ContentHashBackfill.h"

#include "FileScannerService.h"
#include "library/drives/VanishedFiles.h"

#include <optional>

namespace
{
/** The folders the rule calls offline now, and the files it holds on drives taken for
    theirs: what lies at a row's path there (another drive at an away drive's place, with
    files of the same names and sizes) is not that row's file, and its bytes would give
    the row another drive's identity. No value when the watched folders cannot be read. */
std::optional<juce::StringArray> offlineNow (SqliteDatabase& database)
{
    const auto folders = database.readAllWatchedFolders();
    if (! folders)
        return std::nullopt;
    VanishedFiles rule (&database);
    juce::StringArray offline;
    for (const auto& folder : *folders)
        offline.addArray (rule.offlineFoldersThere (juce::File (folder.folderPath)));
    return offline;
}
} // namespace

int ContentHashBackfill::run (SqliteDatabase& database, const std::atomic<bool>& stopping, int readLimitMs)
{
    int hashed = 0;
    int32_t after = 0;
    while (! stopping.load())
    {
        const auto rows = database.getFilesWithoutContentHash (after, batchSize);
        if (rows.empty())
            break;

        const auto offlineBefore = offlineNow (database);
        if (! offlineBefore)
            break;

        std::vector<std::pair<int32_t, int64_t>> hashes;
        std::vector<juce::String> paths; // of the hashes
        for (const auto& row : rows)
        {
            if (stopping.load())
                break;
            after = row.id;
            if (VanishedFiles::liesIn (row.filePath, *offlineBefore))
                continue;
            // A file changed since its analysis is hashed by the scan that reads it again.
            if (const auto hash = FileBytes::hashOf (row.filePath, row.fileSize, readLimitMs); hash != 0)
            {
                hashes.emplace_back (row.id, hash);
                paths.push_back (row.filePath);
            }
        }

        // Asked again: a drive swapped for another while the batch read keeps its rows as they were.
        const auto offlineAfter = hashes.empty() ? offlineBefore : offlineNow (database);
        if (! offlineAfter)
            break;
        std::vector<std::pair<int32_t, int64_t>> kept;
        for (size_t i = 0; i < hashes.size(); ++i)
            if (! VanishedFiles::liesIn (paths[i], *offlineAfter))
                kept.push_back (hashes[i]);

        if (! kept.empty())
        {
            const int stored = database.storeContentHashes (kept);
            if (stored < 0)
                break; // the library refuses writes: the next start tries again
            hashed += stored;
        }
    }
    return hashed;
}
