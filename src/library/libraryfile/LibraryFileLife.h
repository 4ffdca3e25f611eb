#pragma once

#include "HeldAnalysis.h"
#include "HeldLibraryCopy.h"
#include "library/store/LibraryFileLink.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

/** How a new library file in steps began (LibraryFileLife::beginNewLibraryFile). */
enum class NewFileStart
{
    notNeeded, // the file is back as it was
    begun,
    failed // the failure recorded
};

/** The life of the library's file while it is open: its identity and the looks that
    tell it lost (deleted, replaced, emptied or cut short), Tessaro's own changes of it,
    its logs, and the new file made from what Tessaro holds once it is lost. Attached to
    the library (LibraryFileLife::of) by whoever opens it, before the open; the library
    reaches it through LibraryFileLink and goes with it.
*/
class LibraryFileLife : public LibraryFileLink
{
public:
    explicit LibraryFileLife (SqliteDatabase& database);
    ~LibraryFileLife() override;

    /** The life attached to the library, made and attached now when none is: before the
        open, so that the checks hold from the open on. Any thread. */
    static LibraryFileLife& of (SqliteDatabase& database);

    /** Looks at the path of the open library (one stat and its header): another device
        or inode, or a size, modification time or header Tessaro did not write, is a lost
        file. While the answer is not unchanged, nothing is written: each write fails and
        says why. Any thread. */
    LibraryFileState checkLibraryFile() override;

    /** True while the library is open on a file a write or a check found deleted,
        replaced or emptied, until a check finds the same file back or the library is
        opened again: the one answer the window, the keeper and every other part ask. */
    bool isLibraryFileLost() const noexcept override { return libraryFileLost.load() && database.isOpen(); }

    /** True when the loss changed the file the connections have open (copied over or
        emptied in place): nothing can be read from it any more either, and a new file can
        only be made from what Tessaro holds. */
    bool isLibraryFileLostInPlace() const noexcept override { return lostInPlace.load(); }

    /** The words for a state, naming the file; empty for unchanged. */
    juce::String describeLibraryFileState (LibraryFileState state) const override;

    /** The state in a few words after "The library file" ("was replaced"); empty for
        unchanged. */
    static juce::String libraryFileStateInShort (LibraryFileState state);

    /** With the user's consent, after the file was deleted, replaced or emptied: writes
        what the open library holds (this session's edits included) to a new file at the
        path, or, when the file was changed in place, what fill writes into it with what
        holdAnalysis kept; edits then writes the edits kept in memory into it. The file is
        whole and checked before it takes the path in one rename (see NewLibraryFile), so
        no kill leaves the library half made. A file put in its place is kept aside
        (".replaced-" and the time), whole and with no log of this library beside it, the
        library's folder is made again when it is gone, and the new file is opened. A
        readyCopy (what writeWholeCopy wrote beside the library, kept up to date since)
        is checked and taken as it is instead; it is written anew only when it does not
        read back whole. True when the library is writable again. */
    bool makeNewLibraryFile (const LibraryFiller& fill = {}, const LibraryFiller& edits = {}, const juce::File& readyCopy = {});

    /** The same in steps, so that the file can be written on another thread meanwhile,
        touching no open library: begun, the waiting file (NewLibraryFile::waitingFile)
        is to be written and sealed; then takeNewLibraryFile puts it at the path. */
    NewFileStart beginNewLibraryFile();
    /** The sealed waiting file takes the path and is opened, the lost library let go
        of. True when the library is writable. */
    bool takeNewLibraryFile();

    /** True when the last makeNewLibraryFile had to make the library's folder again. */
    bool madeLibraryFolderAgain() const noexcept { return libraryFolderMadeAgain; }

    /** While the file is lost: writes what makeNewLibraryFile would put at the path to a
        whole file at destination instead (beside the library); the path is left as it
        is. True when the file is there, checked. */
    bool writeWholeCopy (const juce::File& destination, const LibraryFiller& fill, const LibraryFiller& edits);

    /** Once the file was moved away or deleted (not changed in place): this library's
        log, still at the path, is emptied into the file it belongs to, so that no start
        after a kill plays it over the file that is there now. */
    void settleLostFile();

    /** With the user's consent, after the file was replaced: opens the file that is at
        the path now, as it is. True when it opened. */
    bool useLibraryFileAtPath();

    /** The copy of what the window's list does not hold, kept beside the library. */
    HeldAnalysis& getHeldAnalysis() noexcept { return heldAnalysis; }

    // What the library's open, close and checkpoints ask (LibraryFileLink).
    void rememberLibraryFile() override;
    void noteOwnChangeOfLibraryFile() override;
    void forgetLibraryFileDescriptors() override;
    void emptyLogOfLostFile (sqlite3* writer) override;
    void removeOwnLogFiles() override;

private:
    /** What is at the path compared with the identity last noted (no logging);
        sameInode tells whether it is the file the connections have open. */
    LibraryFileState lookAtLibraryFile (bool& sameInode);
    /** The first bytes of the file now at the library's path, empty when none can be read. */
    std::string headerAtPath();

    /** Once the file was changed in place: no reader is lent and this library's log and
        shared memory leave the path, where the file there now would take them. */
    void letGoOfLibraryFile();

    NewFileStart beginNewFileLocked();
    bool takeNewFileLocked();
    /** The copy of writeWholeCopy, under the write lock: written as a partial file,
        checked, then named sealed. */
    bool writeCopyLocked (const juce::File& sealed, const LibraryFiller& fill, const LibraryFiller& edits);
    /** The rows, and with them what holdAnalysis kept, into a fresh library at partial. */
    bool writeFromWhatIsHeld (const juce::File& partial, const LibraryFiller& fill, int64_t& files);

    struct FileIdentity
    {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedNs = 0;
        std::string header;
        uint64_t logInode = 0, sharedMemoryInode = 0;
    };

    SqliteDatabase& database;
    FileIdentity fileIdentity;
    mutable std::mutex identityLock;
    int headerDescriptor = -1;        // on the opened file, for its header
    std::vector<int> keptDescriptors; // of an earlier open, closed with the library
    std::atomic<bool> fileIdentityKnown{false};
    std::atomic<bool> libraryFileLost{false};
    std::atomic<bool> lostInPlace{false};
    bool libraryFolderMadeAgain = false;
    HeldAnalysis heldAnalysis;

    JUCE_DECLARE_NON_COPYABLE (LibraryFileLife)
};
