#pragma once

#include "LibraryFileState.h"

#include <juce_core/juce_core.h>

struct sqlite3;

/** The life of the library's file as the library's open, close, writes and checkpoints
    reach it: declared here, kept by the library file's room (LibraryFileLife), which
    the opener attaches before the open. A library with none attached takes its file
    for unchanged, as one whose file could not be looked at when it opened.
*/
class LibraryFileLink
{
public:
    virtual ~LibraryFileLink() = default;

    /** Once the connections opened the file, before the library counts as open: takes
        note of the file's identity and guards the writer with it. */
    virtual void rememberLibraryFile() = 0;

    /** After Tessaro's own change of the file (a checkpoint, the open): its size, time
        and header are what the next check expects. */
    virtual void noteOwnChangeOfLibraryFile() = 0;

    /** After the connections closed: the descriptors kept on the file are closed. */
    virtual void forgetLibraryFileDescriptors() = 0;

    /** Looks at the path of the open library; while the answer is not unchanged,
        nothing is written. Any thread. */
    virtual LibraryFileState checkLibraryFile() = 0;

    /** True once a write or a check found the file deleted, replaced or emptied. */
    virtual bool isLibraryFileLost() const noexcept = 0;
    /** True when the loss changed the file the connections have open. */
    virtual bool isLibraryFileLostInPlace() const noexcept = 0;

    /** The words for a state, naming the file; empty for unchanged. */
    virtual juce::String describeLibraryFileState (LibraryFileState state) const = 0;

    /** Once the file was moved away or deleted: the log's pages go into the file they
        belong to, through the descriptor still open on it, and the log is left empty. */
    virtual void emptyLogOfLostFile (sqlite3* writer) = 0;

    /** This library's log and shared memory at the path leave it: set aside when the
        log holds anything, else deleted. */
    virtual void removeOwnLogFiles() = 0;
};
