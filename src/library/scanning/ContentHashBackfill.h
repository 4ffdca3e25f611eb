#pragma once

#include "library/store/SqliteDatabase.h"

#include <atomic>

/** Gives the rows made before the content hash their hash from their file's bytes, read
    as a scan reads them (bounded in size and time, off the caller's thread), so that a
    file renamed or moved later is still known by its content. For a background job after
    the start; the rows' other columns are left as they are.
*/
class ContentHashBackfill
{
public:
    /** Hashes every row without a hash whose file is there with the size the row holds,
        a batch at a time; stops between files once stopping is set. Rows in a folder the
        offline rule calls offline before or after the batch's reads (a drive away,
        another drive at its place) are left for a later run. The rows hashed. */
    static int run (SqliteDatabase& database, const std::atomic<bool>& stopping, int readLimitMs = 5000);

    static constexpr int batchSize = 200;
};
