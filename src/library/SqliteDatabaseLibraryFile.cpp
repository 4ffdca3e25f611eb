#include "SqliteDatabaseInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace SqliteDetail;

// SQLite keeps writing to a library file that was deleted or replaced while it was open:
// every such write would be gone at the next start. A file copied over it or emptied
// keeps its inode, and the log's pages would be played over the new bytes. The file is
// therefore checked before each write and each checkpoint for being the one Tessaro last
// wrote (device, inode, size, modification time, header); while it is not, the writer is
// lent to nobody and every write fails with a reason a user can act on. Commits never
// checkpoint by themselves: only checkpointOwnFile does, after such a check.

namespace
{
constexpr int headerSize = 100;

// A string, not a MemoryBlock: comparing an empty block passes memcmp a null pointer.
std::string readHeader (int descriptor)
{
    char bytes[headerSize];
    const auto got = descriptor >= 0 ? ::pread (descriptor, bytes, sizeof (bytes), 0) : -1;
    return got > 0 ? std::string (bytes, (size_t) got) : std::string();
}

uint64_t inodeAt (const juce::String& path, uint64_t device)
{
    struct stat info
    {
    };
    return ::stat (path.toRawUTF8(), &info) == 0 && (uint64_t) info.st_dev == device ? (uint64_t) info.st_ino : 0;
}

bool isSqliteHeader (const std::string& header)
{
    static constexpr char magic[] = "SQLite format 3"; // with its closing zero, 16 bytes
    return header.size() >= sizeof (magic) && std::memcmp (header.data(), magic, sizeof (magic)) == 0;
}

int64_t modifiedNs (const struct stat& info)
{
    return (int64_t) info.st_mtim.tv_sec * 1000000000 + (int64_t) info.st_mtim.tv_nsec;
}
} // namespace

// Closing any descriptor of the open file drops every lock this process holds on it
// (POSIX locks belong to the process), and another program could then checkpoint the
// log into it and delete it under the open connections. The header is therefore only
// read through one descriptor kept open as long as the library, and only while the
// path still names that file.
void SqliteDatabase::forgetLibraryFileDescriptors()
{
    std::lock_guard<std::mutex> lock (identityLock);
    keptDescriptors.push_back (std::exchange (headerDescriptor, -1));
    for (const int descriptor : keptDescriptors)
        if (descriptor >= 0)
            ::close (descriptor);
    keptDescriptors.clear();
}

void SqliteDatabase::rememberLibraryFile()
{
    struct stat info
    {
    };
    const int descriptor = ::open (databasePath.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    const bool known = descriptor >= 0 && ::fstat (descriptor, &info) == 0;
    {
        std::lock_guard<std::mutex> lock (identityLock);
        if (headerDescriptor >= 0)
            keptDescriptors.push_back (headerDescriptor);
        headerDescriptor = descriptor;
        fileIdentity = {};
        fileIdentity.device = known ? (uint64_t) info.st_dev : 0;
        fileIdentity.inode = known ? (uint64_t) info.st_ino : 0;
        fileIdentity.size = known ? (int64_t) info.st_size : 0;
        fileIdentity.modifiedNs = known ? modifiedNs (info) : 0;
        fileIdentity.header = readHeader (headerDescriptor);
        lastKnownFolders.clear();
    }
    fileIdentityKnown = known;
    libraryFileLost = false;
    lostInPlace = false;
    pool->setWriteGuard ([this] { return checkLibraryFile() == LibraryFileState::unchanged; });
}

void SqliteDatabase::noteOwnChangeOfLibraryFile()
{
    struct stat info
    {
    };
    if (! fileIdentityKnown || ::stat (databasePath.toRawUTF8(), &info) != 0)
        return;

    std::lock_guard<std::mutex> lock (identityLock);
    if ((uint64_t) info.st_dev != fileIdentity.device || (uint64_t) info.st_ino != fileIdentity.inode)
        return; // not ours to take note of
    fileIdentity.size = (int64_t) info.st_size;
    fileIdentity.modifiedNs = modifiedNs (info);
    fileIdentity.header = readHeader (headerDescriptor);
    fileIdentity.logInode = inodeAt (databasePath + "-wal", fileIdentity.device);
    fileIdentity.sharedMemoryInode = inodeAt (databasePath + "-shm", fileIdentity.device);
}

SqliteDatabase::LibraryFileState SqliteDatabase::lookAtLibraryFile (bool& sameInode)
{
    sameInode = false;
    struct stat info
    {
    };
    if (::stat (databasePath.toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? LibraryFileState::gone : LibraryFileState::unreachable;

    std::lock_guard<std::mutex> lock (identityLock);
    if ((uint64_t) info.st_dev != fileIdentity.device || (uint64_t) info.st_ino != fileIdentity.inode)
        return LibraryFileState::replaced;
    sameInode = true;

    const auto size = (int64_t) info.st_size;
    if (size == fileIdentity.size && modifiedNs (info) == fileIdentity.modifiedNs)
    {
        // The same size and time can still be another file (copied keeping its time).
        return readHeader (headerDescriptor) == fileIdentity.header ? LibraryFileState::unchanged : LibraryFileState::replaced;
    }

    // Shorter with the first bytes it had: cut short, not another library.
    if (size == 0)
        return LibraryFileState::emptied;
    const auto header = readHeader (headerDescriptor);
    if (size < fileIdentity.size && header == fileIdentity.header.substr (0, header.size()))
        return LibraryFileState::cutShort;
    return LibraryFileState::replaced;
}

SqliteDatabase::LibraryFileState SqliteDatabase::checkLibraryFile()
{
    if (! open || ! fileIdentityKnown)
        return LibraryFileState::unchanged;

    const std::lock_guard<std::recursive_mutex> changing (fileChangeLock);
    bool sameInode = false;
    auto state = lookAtLibraryFile (sameInode);
    const bool inPlace = sameInode && state != LibraryFileState::unchanged;

    // Once changed in place the connections have let go of it: nothing brings it back
    // but opening the file again.
    if (lostInPlace && state == LibraryFileState::unchanged)
        state = LibraryFileState::replaced;

    // A folder that cannot be looked at right now (a failing disk) is not taken for a
    // lost file, but nothing is written to it either.
    const bool lost = state != LibraryFileState::unchanged && state != LibraryFileState::unreachable;
    if (inPlace && ! lostInPlace.exchange (true))
        letGoOfLibraryFile();
    if (lost != libraryFileLost.exchange (lost))
        logInfo (lost ? "SqliteDatabase: " + describeLibraryFileState (state) + "; nothing is written until it is back"
                      : "SqliteDatabase: the library file " + databasePath + " is back");
    return state;
}

void SqliteDatabase::letGoOfLibraryFile()
{
    pool->refuseReaders (true);
    removeOwnLogFiles();
}

void SqliteDatabase::removeOwnLogFiles()
{
    uint64_t device = 0, logInode = 0, sharedMemoryInode = 0;
    {
        std::lock_guard<std::mutex> lock (identityLock);
        device = fileIdentity.device;
        logInode = fileIdentity.logInode;
        sharedMemoryInode = fileIdentity.sharedMemoryInode;
    }
    // The open connections keep theirs; only the names go, so no other file takes them.
    for (const auto& [suffix, inode] : {std::pair<const char*, uint64_t>{"-wal", logInode}, {"-shm", sharedMemoryInode}})
    {
        const auto path = databasePath + suffix;
        if (inode != 0 && inodeAt (path, device) == inode && std::remove (path.toRawUTF8()) == 0)
            logInfo ("SqliteDatabase: removed " + path + ", which belonged to the library that was there");
    }
}

bool SqliteDatabase::checkpointOwnFile (sqlite3* writer, int mode)
{
    const std::lock_guard<std::recursive_mutex> changing (fileChangeLock);
    if (writer == nullptr || checkLibraryFile() != LibraryFileState::unchanged || libraryFileLost)
        return false;
    const int rc = sqlite3_wal_checkpoint_v2 (writer, nullptr, mode, nullptr, nullptr);
    noteOwnChangeOfLibraryFile();
    return rc == SQLITE_OK;
}

int SqliteDatabase::afterCommit (void* self, sqlite3* writer, const char*, int pages)
{
    auto& database = *static_cast<SqliteDatabase*> (self);
    const int limit = database.autoCheckpointPages;
    if (limit > 0 && pages >= limit)
        database.checkpointOwnFile (writer, SQLITE_CHECKPOINT_PASSIVE);
    return SQLITE_OK;
}

std::vector<WatchedFolder> SqliteDatabase::getLastKnownWatchedFolders() const
{
    std::lock_guard<std::mutex> lock (identityLock);
    return lastKnownFolders;
}

juce::String SqliteDatabase::describeLibraryFileState (LibraryFileState state) const
{
    switch (state)
    {
    case LibraryFileState::gone:
        return "the library file " + databasePath + " was deleted while Tessaro was running";
    case LibraryFileState::replaced:
        return "the library file " + databasePath + " was replaced by another file while Tessaro was running";
    case LibraryFileState::emptied:
        return "the library file " + databasePath + " was emptied while Tessaro was running";
    case LibraryFileState::cutShort:
        return "the library file " + databasePath + " was cut short while Tessaro was running";
    case LibraryFileState::unreachable:
        return "the folder of the library file " + databasePath + " cannot be read";
    case LibraryFileState::unchanged:
        break;
    }
    return {};
}

juce::String SqliteDatabase::libraryFileStateInShort (LibraryFileState state)
{
    switch (state)
    {
    case LibraryFileState::gone:
        return "is missing";
    case LibraryFileState::replaced:
        return "was replaced";
    case LibraryFileState::emptied:
        return "was emptied";
    case LibraryFileState::cutShort:
        return "was cut short";
    case LibraryFileState::unreachable:
        return "cannot be reached";
    case LibraryFileState::unchanged:
        break;
    }
    return {};
}

bool SqliteDatabase::makeNewLibraryFile (const LibraryFiller& fill)
{
    waitForFullTextCheck(); // before the lock, which the check's thread takes too
    const juce::ScopedWriteLock lock (databaseLock);

    if (! open)
        return false;

    const auto state = checkLibraryFile();
    if (state == LibraryFileState::unchanged && ! libraryFileLost)
        return true;

    const juce::File target (databasePath);
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto copy = target.getSiblingFile (target.getFileName() + ".new");
    const auto removeCopy = [&copy] {
        for (const auto* suffix : {"", "-wal", "-shm"})
            copy.getSiblingFile (copy.getFileName() + suffix).deleteFile();
    };
    removeCopy();

    const auto fail = [this] (const juce::String& why) {
        recordWriteFailure (nullptr, "Could not make a new library file", why);
        return false;
    };

    if (! lostInPlace)
    {
        // Everything the open connections still see, the edits of this session included,
        // goes into a complete copy beside the file.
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
            removeCopy();
            return fail (why);
        }
    }
    else
    {
        // The pages of the file the connections had open are gone: only what Tessaro
        // holds apart from the file can fill the new one.
        if (! fill)
            return fail ("the library was changed in place and nothing else holds it");
        SqliteDatabase fresh;
        if (! fresh.openDatabase (copy))
        {
            removeCopy();
            return fail (fresh.getLastError().describe());
        }
        const bool filled = fill (fresh);
        const auto why = fresh.getLastError().describe();
        fresh.closeDatabase();
        if (! filled)
        {
            removeCopy();
            return fail (why);
        }
    }

    // Closing lets go of the old file and its log: none of it stays at the path.
    closeDatabase();

    // A file put in its place is the user's: it is kept aside, whole, never overwritten.
    // Only a log of its own can still be beside it; it goes with it.
    const bool keepAside = state == LibraryFileState::replaced || state == LibraryFileState::cutShort || (state == LibraryFileState::emptied && target.getSize() > 0);
    if (keepAside)
    {
        const auto aside = target.getSiblingFile (target.getFileName() + ".replaced-" + stamp);
        if (std::rename (databasePath.toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        {
            openDatabase (copy);
            return fail ("the file now at " + databasePath + " could not be moved aside; the new library is kept as " + copy.getFullPathName());
        }
        for (const auto* companion : {"-wal", "-shm"})
            if (const auto own = target.getSiblingFile (target.getFileName() + companion); own.exists())
                own.moveFileTo (aside.getSiblingFile (aside.getFileName() + companion));
        logInfo ("SqliteDatabase: the file that replaced the library was kept as " + aside.getFullPathName());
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

std::string SqliteDatabase::headerAtPath()
{
    struct stat info
    {
    };
    if (::stat (databasePath.toRawUTF8(), &info) != 0)
        return {};
    {
        // The file copied over the open one: read through the kept descriptor, since
        // closing another one would drop the connections' locks.
        std::lock_guard<std::mutex> lock (identityLock);
        if ((uint64_t) info.st_dev == fileIdentity.device && (uint64_t) info.st_ino == fileIdentity.inode)
            return readHeader (headerDescriptor);
    }
    const int descriptor = ::open (databasePath.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    auto header = readHeader (descriptor);
    if (descriptor >= 0)
        ::close (descriptor);
    return header;
}

bool SqliteDatabase::useLibraryFileAtPath()
{
    waitForFullTextCheck(); // before the lock, which the check's thread takes too
    const juce::ScopedWriteLock lock (databaseLock);

    if (! open)
        return false;

    const juce::File target (databasePath);
    if (! target.existsAsFile() || target.getSize() == 0)
    {
        recordWriteFailure (nullptr, "Could not open the library file", "no library is at " + databasePath);
        return false;
    }
    // Another kind of file opens as a fresh library and ends with none open: what the
    // window holds can then still be made into a new file.
    if (! isSqliteHeader (headerAtPath()))
    {
        recordWriteFailure (nullptr, "Could not open the library file", "the file at " + databasePath + " is not a library file");
        return false;
    }

    closeDatabase();
    if (! openDatabase (target))
        return false;

    logInfo ("SqliteDatabase: opened the library file now at " + databasePath);
    return true;
}
