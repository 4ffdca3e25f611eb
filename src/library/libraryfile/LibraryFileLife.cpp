#include "LibraryFileLife.h"

#include "library/store/LibraryFileStamp.h"
#include "library/store/SqliteDatabaseInternal.h"
#include "NewLibraryFile.h"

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

LibraryFileLife::LibraryFileLife (SqliteDatabase& libraryDatabase)
    : database (libraryDatabase),
      heldAnalysis (libraryDatabase)
{
}

LibraryFileLife::~LibraryFileLife()
{
    // The library is closed by now: no lock of its connections is dropped.
    keptDescriptors.push_back (std::exchange (headerDescriptor, -1));
    for (const int descriptor : keptDescriptors)
        if (descriptor >= 0)
            ::close (descriptor);
}

LibraryFileLife& LibraryFileLife::of (SqliteDatabase& database)
{
    if (auto* attached = dynamic_cast<LibraryFileLife*> (database.getLibraryFileLink()))
        return *attached;
    bool made = false;
    auto& link = database.attachLibraryFileLink ([&database, &made] {
        made = true;
        return std::make_unique<LibraryFileLife> (database);
    });
    auto* life = dynamic_cast<LibraryFileLife*> (&link);
    jassert (life != nullptr);
    // Attached to a library open already: its file as it is now is the one it opened.
    if (made && database.isOpen())
        life->rememberLibraryFile();
    return *life;
}

// Closing any descriptor of the open file drops every lock this process holds on it
// (POSIX locks belong to the process), and another program could then checkpoint the
// log into it and delete it under the open connections. The header is therefore only
// read through one descriptor kept open as long as the library, and only while the
// path still names that file.
void LibraryFileLife::forgetLibraryFileDescriptors()
{
    std::lock_guard<std::mutex> lock (identityLock);
    keptDescriptors.push_back (std::exchange (headerDescriptor, -1));
    for (const int descriptor : keptDescriptors)
        if (descriptor >= 0)
            ::close (descriptor);
    keptDescriptors.clear();
}

void LibraryFileLife::rememberLibraryFile()
{
    struct stat info
    {
    };
    const int descriptor = ::open (database.getDatabasePath().toRawUTF8(), O_RDONLY | O_CLOEXEC);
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
    }
    fileIdentityKnown = known;
    libraryFileLost = false;
    lostInPlace = false;
    database.getConnectionPool().setWriteGuard ([this] { return checkLibraryFile() == LibraryFileState::unchanged; });
}

void LibraryFileLife::noteOwnChangeOfLibraryFile()
{
    struct stat info
    {
    };
    if (! fileIdentityKnown || ::stat (database.getDatabasePath().toRawUTF8(), &info) != 0)
        return;

    const std::lock_guard<std::recursive_mutex> changing (database.getFileChangeLock());
    LibraryFileStamp::Stamp stamp;
    {
        std::lock_guard<std::mutex> lock (identityLock);
        if ((uint64_t) info.st_dev != fileIdentity.device || (uint64_t) info.st_ino != fileIdentity.inode)
            return; // not ours to take note of
        fileIdentity.size = (int64_t) info.st_size;
        fileIdentity.modifiedNs = modifiedNs (info);
        fileIdentity.header = readHeader (headerDescriptor);
        fileIdentity.logInode = inodeAt (database.getDatabasePath() + "-wal", fileIdentity.device);
        fileIdentity.sharedMemoryInode = inodeAt (database.getDatabasePath() + "-shm", fileIdentity.device);
        stamp = {fileIdentity.device, fileIdentity.inode, fileIdentity.size, fileIdentity.modifiedNs, fileIdentity.header};
    }
    if (database.getFileStamp() != nullptr)
        if (const auto settled = database.getFileStamp()->settle (stamp); settled.failed())
            logInfo ("SqliteDatabase: what Tessaro left in the library file could not be recorded: " + settled.getErrorMessage());
}

LibraryFileState LibraryFileLife::lookAtLibraryFile (bool& sameInode)
{
    sameInode = false;
    struct stat info
    {
    };
    if (::stat (database.getDatabasePath().toRawUTF8(), &info) != 0)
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

    if (size == 0)
        return LibraryFileState::emptied;
    const LibraryFileStamp::Stamp now{(uint64_t) info.st_dev, (uint64_t) info.st_ino, size, modifiedNs (info), readHeader (headerDescriptor)};
    const LibraryFileStamp::Stamp known{fileIdentity.device, fileIdentity.inode, fileIdentity.size, fileIdentity.modifiedNs, fileIdentity.header};
    if (LibraryFileStamp::isCutShort (now, known))
        return LibraryFileState::cutShort;
    return LibraryFileState::replaced;
}

LibraryFileState LibraryFileLife::checkLibraryFile()
{
    if (! database.isOpen() || ! fileIdentityKnown)
        return LibraryFileState::unchanged;

    const std::lock_guard<std::recursive_mutex> changing (database.getFileChangeLock());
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
                      : "SqliteDatabase: the library file " + database.getDatabasePath() + " is back");
    return state;
}

void LibraryFileLife::letGoOfLibraryFile()
{
    database.getConnectionPool().refuseReaders (true);
    removeOwnLogFiles();
}

void LibraryFileLife::removeOwnLogFiles()
{
    uint64_t device = 0, logInode = 0, sharedMemoryInode = 0;
    {
        std::lock_guard<std::mutex> lock (identityLock);
        device = fileIdentity.device;
        logInode = fileIdentity.logInode;
        sharedMemoryInode = fileIdentity.sharedMemoryInode;
    }
    // The open connections keep theirs; only the names go, so no other file takes them.
    // A log that holds anything is set aside, never deleted.
    const auto log = database.getDatabasePath() + "-wal";
    const bool ownLog = logInode != 0 && inodeAt (log, device) == logInode;
    if (ownLog && juce::File (log).getSize() > 0)
    {
        const bool ownSharedMemory = sharedMemoryInode != 0 && inodeAt (database.getDatabasePath() + "-shm", device) == sharedMemoryInode;
        for (const auto& aside : LibraryFileStamp::setLogsAside (juce::File (database.getDatabasePath()), ownSharedMemory))
            logInfo ("SqliteDatabase: the log of the library that was at " + database.getDatabasePath() + " is kept as " + aside.getFullPathName());
        return;
    }
    for (const auto& [suffix, inode] : {std::pair<const char*, uint64_t>{"-wal", logInode}, {"-shm", sharedMemoryInode}})
    {
        const auto path = database.getDatabasePath() + suffix;
        if (inode != 0 && inodeAt (path, device) == inode && std::remove (path.toRawUTF8()) == 0)
            logInfo ("SqliteDatabase: removed " + path + ", which belonged to the library that was there");
    }
}

juce::String LibraryFileLife::describeLibraryFileState (LibraryFileState state) const
{
    switch (state)
    {
    case LibraryFileState::gone:
        return "the library file " + database.getDatabasePath() + " was deleted while Tessaro was running";
    case LibraryFileState::replaced:
        return "the library file " + database.getDatabasePath() + " was replaced by another file while Tessaro was running";
    case LibraryFileState::emptied:
        return "the library file " + database.getDatabasePath() + " was emptied while Tessaro was running";
    case LibraryFileState::cutShort:
        return "the library file " + database.getDatabasePath() + " was cut short while Tessaro was running";
    case LibraryFileState::unreachable:
        return "the folder of the library file " + database.getDatabasePath() + " cannot be read";
    case LibraryFileState::unchanged:
        break;
    }
    return {};
}

juce::String LibraryFileLife::libraryFileStateInShort (LibraryFileState state)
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

bool LibraryFileLife::makeNewLibraryFile (const LibraryFiller& fill, const LibraryFiller& edits, const juce::File& readyCopy)
{
    database.waitForFullTextCheck(); // before the lock, which the check's thread takes too
    const juce::ScopedWriteLock lock (database.getDatabaseLock());

    if (const auto begun = beginNewFileLocked(); begun != NewFileStart::begun)
        return begun == NewFileStart::notNeeded;

    const juce::File target (database.getDatabasePath());
    const auto waiting = NewLibraryFile::waitingFile (target);
    bool ready = false;
    if (readyCopy.existsAsFile())
    {
        const auto promoted = NewLibraryFile::promote (readyCopy, target);
        ready = promoted.wasOk();
        if (ready)
            NewLibraryFile::reached (NewLibraryFile::Step::copySealed);
        else
        {
            logInfo ("SqliteDatabase: the copy kept beside the library is not taken: " + promoted.getErrorMessage());
            NewLibraryFile::clearWaitingFile (target);
        }
    }
    if (! ready && ! writeCopyLocked (waiting, fill, edits))
        return false;
    return takeNewFileLocked();
}

NewFileStart LibraryFileLife::beginNewLibraryFile()
{
    database.waitForFullTextCheck(); // before the lock, which the check's thread takes too
    const juce::ScopedWriteLock lock (database.getDatabaseLock());
    return beginNewFileLocked();
}

bool LibraryFileLife::takeNewLibraryFile()
{
    database.waitForFullTextCheck(); // before the lock, which the check's thread takes too
    const juce::ScopedWriteLock lock (database.getDatabaseLock());
    return database.isOpen() && takeNewFileLocked();
}

NewFileStart LibraryFileLife::beginNewFileLocked()
{
    if (! database.isOpen())
        return NewFileStart::failed;

    const auto state = checkLibraryFile();
    if (state == LibraryFileState::unchanged && ! libraryFileLost)
        return NewFileStart::notNeeded;

    const juce::File target (database.getDatabasePath());
    const auto folder = target.getParentDirectory();
    libraryFolderMadeAgain = false;
    if (! folder.isDirectory())
    {
        if (const auto made = folder.createDirectory(); made.failed())
        {
            database.recordWriteFailure (nullptr, "Could not make a new library file", "the library's folder " + folder.getFullPathName() + " is gone and could not be made again: " + made.getErrorMessage());
            return NewFileStart::failed;
        }
        libraryFolderMadeAgain = true;
        logInfo ("SqliteDatabase: the library's folder " + folder.getFullPathName() + " was gone; it was made again");
    }
    NewLibraryFile::clearWaitingFile (target);
    return NewFileStart::begun;
}

bool LibraryFileLife::takeNewFileLocked()
{
    const juce::File target (database.getDatabasePath());
    const auto waiting = NewLibraryFile::waitingFile (target);

    // Closing lets go of the old file and its log: none of it stays at the path.
    database.closeDatabase();
    NewLibraryFile::reached (NewLibraryFile::Step::libraryClosed);

    // A file put in its place is the user's: it is kept aside, whole, never overwritten.
    juce::File aside;
    if (const auto put = NewLibraryFile::putInPlace (waiting, target, aside); put.failed())
    {
        database.openDatabase (waiting);
        database.recordWriteFailure (nullptr, "Could not make a new library file", put.getErrorMessage());
        return false;
    }
    if (aside != juce::File())
        logInfo ("SqliteDatabase: the file that replaced the library was kept as " + aside.getFullPathName());

    if (! database.openDatabase (target))
        return false;

    logInfo ("SqliteDatabase: made a new library file at " + database.getDatabasePath());
    return true;
}

void LibraryFileLife::settleLostFile()
{
    const juce::ScopedWriteLock lock (database.getDatabaseLock());
    if (! database.isOpen() || ! libraryFileLost || lostInPlace)
        return;
    if (auto writer = database.getConnectionPool().getWriteConnectionUnguarded())
        emptyLogOfLostFile (writer);
}

void LibraryFileLife::emptyLogOfLostFile (sqlite3* writer)
{
    // The log keeps its name at the path, beside whatever is there now, and a start after
    // a kill would play its pages over that file: they go into the file they belong to,
    // through the descriptor still open on it, and the log is left empty.
    const std::lock_guard<std::recursive_mutex> changing (database.getFileChangeLock());
    database.beginOwnChangeOfLibraryFile();
    if (sqlite3_wal_checkpoint_v2 (writer, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
        logInfo ("SqliteDatabase: the log of the lost library file could not be emptied: " + errorText (writer));

    // Tessaro's own change: the file, put back, is still the one it wrote.
    struct stat info
    {
    };
    std::optional<LibraryFileStamp::Stamp> stamp;
    {
        std::lock_guard<std::mutex> lock (identityLock);
        if (headerDescriptor >= 0 && ::fstat (headerDescriptor, &info) == 0 && (uint64_t) info.st_ino == fileIdentity.inode)
        {
            fileIdentity.size = (int64_t) info.st_size;
            fileIdentity.modifiedNs = modifiedNs (info);
            fileIdentity.header = readHeader (headerDescriptor);
            stamp = LibraryFileStamp::Stamp{fileIdentity.device, fileIdentity.inode, fileIdentity.size, fileIdentity.modifiedNs, fileIdentity.header};
        }
    }
    if (database.getFileStamp() != nullptr && stamp.has_value())
        database.getFileStamp()->settle (*stamp);
}

bool LibraryFileLife::writeWholeCopy (const juce::File& destination, const LibraryFiller& fill, const LibraryFiller& edits)
{
    database.waitForFullTextCheck(); // before the lock, which the check's thread takes too
    const juce::ScopedWriteLock lock (database.getDatabaseLock());
    if (! database.isOpen())
        return false;
    if (const auto made = destination.getParentDirectory().createDirectory(); made.failed())
    {
        database.recordWriteFailure (nullptr, "Could not keep the library", "the folder " + destination.getParentDirectory().getFullPathName() + " could not be made: " + made.getErrorMessage());
        return false;
    }
    return writeCopyLocked (destination, fill, edits);
}

bool LibraryFileLife::writeCopyLocked (const juce::File& sealed, const LibraryFiller& fill, const LibraryFiller& edits)
{
    const auto partial = NewLibraryFile::partialFile (sealed);
    NewLibraryFile::removeWithCompanions (partial);

    const auto fail = [this, &partial] (const juce::String& why) {
        NewLibraryFile::removeWithCompanions (partial);
        database.recordWriteFailure (nullptr, "Could not make a new library file", why);
        return false;
    };

    int64_t files = 0;
    if (! lostInPlace)
    {
        // Everything the open connections still see, the edits of this session included,
        // goes into a complete copy beside the file.
        auto writer = database.getConnectionPool().getWriteConnectionUnguarded();
        if (! writer)
            return fail ("no connection to the library");
        emptyLogOfLostFile (writer);
        Statement count (writer, "SELECT COUNT(*) FROM midi_files");
        if (! count || sqlite3_step (count) != SQLITE_ROW)
            return fail (errorText (writer));
        files = sqlite3_column_int64 (count, 0);
        count.finalize();

        Statement vacuum (writer, "VACUUM INTO ?");
        if (! vacuum)
            return fail (errorText (writer));
        bindText (vacuum, 1, partial.getFullPathName());
        if (sqlite3_step (vacuum) != SQLITE_DONE)
            return fail (errorText (writer));
    }
    else if (! fill)
    {
        return fail ("the library was changed in place and nothing else holds it");
    }
    else if (! writeFromWhatIsHeld (partial, fill, files))
    {
        return false;
    }

    if (edits)
    {
        SqliteDatabase copy;
        LibraryFileLife::of (copy);
        if (! copy.openDatabase (partial))
            return fail (copy.getLastError().describe());
        const bool written = edits (copy);
        const auto why = copy.getLastError().describe();
        copy.closeDatabase();
        if (! written)
            return fail ("the edits kept in memory could not be written into it: " + why);
    }

    NewLibraryFile::reached (NewLibraryFile::Step::copyWritten);
    if (const auto sealing = NewLibraryFile::seal (partial, sealed, files); sealing.failed())
        return fail (sealing.getErrorMessage());
    NewLibraryFile::reached (NewLibraryFile::Step::copySealed);
    return true;
}

bool LibraryFileLife::writeFromWhatIsHeld (const juce::File& partial, const LibraryFiller& fill, int64_t& files)
{
    const auto held = heldAnalysis.getHeldAnalysisFile();

    // The pages of the file the connections had open are gone: only what Tessaro
    // holds apart from the file can fill the new one, in one transaction, so that a
    // kill leaves a file that holds nothing rather than part of the library.
    SqliteDatabase fresh;
    LibraryFileLife::of (fresh);
    HeldAnalysis freshAnalysis (fresh);
    bool written = fresh.openDatabase (partial);
    const bool analysis = written && freshAnalysis.attachHeldAnalysis (held);
    written = written && fresh.beginTransaction() && fill (fresh) && fresh.forgetMountsLearnedByAdding() && (! analysis || freshAnalysis.restoreHeldAnalysis()) && fresh.commitTransaction();
    const auto why = fresh.getLastError().describe();
    if (written)
        files = fresh.getTotalFileCount();
    if (analysis)
        freshAnalysis.detachHeldAnalysis();
    fresh.closeDatabase();

    if (! written)
    {
        NewLibraryFile::removeWithCompanions (partial);
        database.recordWriteFailure (nullptr, "Could not make a new library file", why);
    }
    return written;
}

std::string LibraryFileLife::headerAtPath()
{
    struct stat info
    {
    };
    if (::stat (database.getDatabasePath().toRawUTF8(), &info) != 0)
        return {};
    {
        // The file copied over the open one: read through the kept descriptor, since
        // closing another one would drop the connections' locks.
        std::lock_guard<std::mutex> lock (identityLock);
        if ((uint64_t) info.st_dev == fileIdentity.device && (uint64_t) info.st_ino == fileIdentity.inode)
            return readHeader (headerDescriptor);
    }
    const int descriptor = ::open (database.getDatabasePath().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    auto header = readHeader (descriptor);
    if (descriptor >= 0)
        ::close (descriptor);
    return header;
}

bool LibraryFileLife::useLibraryFileAtPath()
{
    database.waitForFullTextCheck(); // before the lock, which the check's thread takes too
    const juce::ScopedWriteLock lock (database.getDatabaseLock());

    if (! database.isOpen())
        return false;

    const juce::File target (database.getDatabasePath());
    if (! target.existsAsFile() || target.getSize() == 0)
    {
        database.recordWriteFailure (nullptr, "Could not open the library file", "no library is at " + database.getDatabasePath());
        return false;
    }
    // Another kind of file opens as a fresh library and ends with none open: what the
    // window holds can then still be made into a new file.
    if (! isSqliteHeader (headerAtPath()))
    {
        database.recordWriteFailure (nullptr, "Could not open the library file", "the file at " + database.getDatabasePath() + " is not a library file");
        return false;
    }

    database.closeDatabase();
    if (! database.openDatabase (target))
        return false;

    logInfo ("SqliteDatabase: opened the library file now at " + database.getDatabasePath());
    return true;
}
