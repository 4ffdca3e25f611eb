#pragma once

#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

// What the library's writes of file rows take and how they go in steps.

/** A row of a file gone that leaves for the new row of its file, moved: the row's id
    and the index of the record that is its file now. */
struct RowReplaced
{
    int32_t id = 0;
    size_t record = 0;
};

/** A file's size and modification time as a scan found it on disk. */
struct FileStamp
{
    juce::String filePath;
    int64_t fileSize = 0;
    int64_t lastModified = 0; // ms since 1970
};

/** What moveFileRow does with a row that is at toPath already. */
enum class RowAtTarget
{
    refuse,      // nothing moves
    removeAsGone // its file is gone: it goes, its user fields kept for the file's return
};

/** What a removed row leaves behind. Every removal keeps the user's fields (rating,
    notes, octave, play statistics, a manual genre, the type, collections) for a file
    that comes back at the path or with the same content; only a removal the user
    asked for, after the window's question, may forget them. */
enum class UserFields
{
    keep,
    forget
};

/** Whether a write that changes no row failed. */
enum class RowRule
{
    anyCount,   // changing no row is no failure (a clean-up, a bulk edit)
    rowRequired // changing no row is a failure (the row is gone)
};

namespace LibraryWrites
{
/** The most rows one of the library's batched writes changes in one transaction: the
    write lock is released between such steps, so readers never wait long. */
constexpr size_t rowsPerWriteStep = 500;

/** For code that runs its own deletes on the writer, inside its transaction: false
    switches the keeping of user fields off until it is switched on again, which
    must happen before the commit. False when the statement failed. */
bool setKeepsUserFields (sqlite3* writer, bool keeps);
} // namespace LibraryWrites
