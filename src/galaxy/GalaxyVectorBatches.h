#pragma once

#include "GalaxyFeatureExtractor.h"
#include "library/store/SqliteDatabase.h"

#include <functional>
#include <vector>

/** Computes and stores the galaxy vectors of many library files, a bounded batch at a
    time, on a pool of worker threads.

    Each file is read once: a missing or outdated fingerprint is extracted from the same
    parse the vector is computed from. What the library holds for a batch is read in one
    query, and the workers compute one batch while the last is stored and the next read,
    so that at most three batches are held at once. Each batch's fingerprints and vectors
    are stored in one transaction; nothing else is written, no file row and so no user
    column. A stop is seen between files: the batch it cuts short, or one computed after
    it, is dropped, and every batch stored before stays.
*/
class GalaxyVectorBatches
{
public:
    /** What to do with files that cannot be brought up to date. */
    enum class Rule
    {
        upgrade, // quick vectors made full: a file whose MIDI could not be read failed
        migrate, // fingerprinted files: one without a fingerprint is skipped
        backfill // any file: a missing fingerprint is extracted
    };

    struct Counts
    {
        int stored = 0, skipped = 0, failed = 0;
        int handled() const noexcept { return stored + skipped + failed; }
    };

    static constexpr size_t batchSize = 256;

    /** Runs over the ids on `threads` workers; afterBatch gets the totals after each
        batch, stored or refused. Returns the totals. Throws nothing: a file that
        cannot be read or a batch the library refuses is counted as failed. */
    static Counts run (SqliteDatabase& db, const std::vector<int>& ids, Rule rule, int threads,
                       const std::function<bool()>& stop, const std::function<void (const Counts&)>& afterBatch = nullptr);

    /** The number of workers a background run uses: one a core, as the scan does. */
    static int backgroundThreads();
};
