#include "SqliteDatabaseInternal.h"

#include <sys/stat.h>

#include <cstdio>

using namespace SqliteDetail;

// SQLite keeps writing to a library file that was deleted or replaced while it was open:
// every such write would be gone at the next start. The file is therefore checked
// before each write for being the one opened (device and inode); while it is not, the
// writer is lent to nobody and every write fails with a reason a user can act on.

void SqliteDatabase::rememberLibraryFile()
{
    struct stat info
    {
    };
    const bool known = ::stat (databasePath.toRawUTF8(), &info) == 0;
    fileDevice = known ? (uint64_t) info.st_dev : 0;
    fileInode = known ? (uint64_t) info.st_ino : 0;
    fileIdentityKnown = known;
    libraryFileLost = false;
    pool->setWriteGuard ([this] { return checkLibraryFile() == LibraryFileState::unchanged; });
}

SqliteDatabase::LibraryFileState SqliteDatabase::checkLibraryFile()
{
    if (! open || ! fileIdentityKnown)
        return LibraryFileState::unchanged;

    struct stat info
    {
    };
    auto state = LibraryFileState::unchanged;
    if (::stat (databasePath.toRawUTF8(), &info) != 0)
        state = errno == ENOENT || errno == ENOTDIR ? LibraryFileState::gone : LibraryFileState::unreachable;
    else if ((uint64_t) info.st_dev != fileDevice || (uint64_t) info.st_ino != fileInode)
        state = LibraryFileState::replaced;

    // A folder that cannot be looked at right now (a failing disk) is not taken for a
    // lost file, but nothing is written to it either.
    const bool lost = state == LibraryFileState::gone || state == LibraryFileState::replaced;
    if (lost != libraryFileLost.exchange (lost))
        logInfo (lost ? "SqliteDatabase: the library file " + databasePath + " was " + (state == LibraryFileState::gone ? "deleted" : "replaced") + "; nothing is written until it is back"
                      : "SqliteDatabase: the library file " + databasePath + " is back");
    return state;
}

juce::String SqliteDatabase::describeLibraryFileState (LibraryFileState state) const
{
    switch (state)
    {
    case LibraryFileState::gone:
        return "the library file " + databasePath + " was deleted while Tessaro was running";
    case LibraryFileState::replaced:
        return "the library file " + databasePath + " was replaced by another file while Tessaro was running";
    case LibraryFileState::unreachable:
        return "the folder of the library file " + databasePath + " cannot be read";
    case LibraryFileState::unchanged:
        break;
    }
    return {};
}

bool SqliteDatabase::makeNewLibraryFile()
{
    waitForFullTextCheck(); // before the lock, which the check's thread takes too
    const juce::ScopedWriteLock lock (databaseLock);

    if (! open)
        return false;

    const auto state = checkLibraryFile();
    if (state == LibraryFileState::unchanged)
        return true;

    const juce::File target (databasePath);
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto copy = target.getSiblingFile (target.getFileName() + ".new");
    copy.deleteFile();

    const auto fail = [this] (const juce::String& why) {
        recordWriteFailure (nullptr, "Could not make a new library file", why);
        return false;
    };

    // Everything the open connections still see, the edits of this session included,
    // goes into a complete copy beside the file.
    {
        auto writer = pool->getWriteConnectionUnguarded();
        if (! writer)
            return fail ("no connection to the library");
        Statement vacuum (writer, "VACUUM INTO ?");
        if (! vacuum)
            return fail (errorText (writer));
        bindText (vacuum, 1, copy.getFullPathName());
        if (sqlite3_step (vacuum) != SQLITE_DONE)
        {
            const auto why = errorText (writer);
            copy.deleteFile();
            return fail (why);
        }
    }

    // A file put in its place is the user's: it is kept aside, never overwritten.
    if (state == LibraryFileState::replaced)
    {
        const auto aside = target.getSiblingFile (target.getFileName() + ".replaced-" + stamp);
        if (std::rename (databasePath.toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        {
            copy.deleteFile();
            return fail ("the file now at " + databasePath + " could not be moved aside");
        }
        logInfo ("SqliteDatabase: the file that replaced the library was kept as " + aside.getFullPathName());
    }

    // Closing lets SQLite finish with the old file and its log; the copy then takes the
    // file's place and is opened as the library.
    // Its log and shared memory must not be paired with the new file. Those of a deleted
    // file hold nothing the copy lacks; beside a replacement they may be its own.
    closeDatabase();
    for (const auto* companion : {"-wal", "-shm"})
    {
        const auto stale = target.getSiblingFile (target.getFileName() + companion);
        if (! stale.exists())
            continue;
        if (state == LibraryFileState::replaced)
            stale.moveFileTo (target.getSiblingFile (target.getFileName() + ".replaced-" + stamp + companion));
        else
            stale.deleteFile();
    }

    if (std::rename (copy.getFullPathName().toRawUTF8(), databasePath.toRawUTF8()) != 0)
    {
        const auto why = juce::String ("the new file could not take the library's place; it is kept as ") + copy.getFullPathName();
        openDatabase (copy);
        return fail (why);
    }

    if (! openDatabase (target))
        return false;

    logInfo ("SqliteDatabase: made a new library file at " + databasePath);
    return true;
}
