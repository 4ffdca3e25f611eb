/*
 * Turns repeated looks at the open library's file into single calls: onLost when a loss begins or
 * changes kind, onBack once when it ends.
 */
#include "LibraryFileWatch.h"

#include "LibraryFileLife.h"

LibraryFileWatch::LibraryFileWatch (SqliteDatabase& db, int intervalMs)
    : database (db)
{
    startTimer (intervalMs);
}

LibraryFileWatch::~LibraryFileWatch()
{
    stopTimer();
}

void LibraryFileWatch::check()
{
    if (! database.isOpen())
        return;

    const auto state = database.checkLibraryFile();
    if (database.isLibraryFileLost())
    {
        if (reportedLost && state == reportedState)
            return;
        // Noted before onLost runs, so that a check made from inside the callback with the same
        // state returns early and tells nothing twice.
        reportedLost = true;
        reportedState = state;
        LibraryFileLife::of (database).settleLostFile();
        if (onLost)
            onLost (state);
    }
    // A folder that cannot be looked at now says nothing of the file being back.
    else if (reportedLost && state != LibraryFileState::unreachable)
    {
        reportedLost = false;
        reportedState = LibraryFileState::unchanged;
        if (onBack)
            onBack();
    }
}
