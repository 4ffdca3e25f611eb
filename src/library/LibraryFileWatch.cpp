/*
 * Turns repeated looks at the library file into one onLost call per loss and one onBack call per
 * return, with reportedLost holding which was told last.
 */
#include "LibraryFileWatch.h"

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
    if (! reportedLost && database.isLibraryFileLost())
    {
        // Set first, so a check() made from inside onLost does not report the same loss twice.
        reportedLost = true;
        database.settleLostFile();
        if (onLost)
            onLost (state);
    }
    else if (reportedLost && ! database.isLibraryFileLost())
    {
        reportedLost = false;
        if (onBack)
            onBack();
    }
}
