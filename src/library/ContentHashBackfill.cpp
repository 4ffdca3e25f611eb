#include "ContentHashBackfill.h"

#include "FileScannerService.h"

int ContentHashBackfill::run (SqliteDatabase& database, const std::atomic<bool>& stopping, int readLimitMs)
{
    int hashed = 0;
    int32_t after = 0;
    while (! stopping.load())
    {
        const auto rows = database.getFilesWithoutContentHash (after, batchSize);
        if (rows.empty())
            break;

        std::vector<std::pair<int32_t, int64_t>> hashes;
        for (const auto& row : rows)
        {
            if (stopping.load())
                break;
            after = row.id;
            // A file changed since its analysis is hashed by the scan that reads it again.
            if (const auto hash = FileScannerService::hashOfFile (row.filePath, row.fileSize, readLimitMs); hash != 0)
                hashes.emplace_back (row.id, hash);
        }
        if (! hashes.empty())
        {
            const int stored = database.storeContentHashes (hashes);
            if (stored < 0)
                break; // the library refuses writes: the next start tries again
            hashed += stored;
        }
    }
    return hashed;
}
