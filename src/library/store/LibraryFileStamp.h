#pragma once

#include "platform/ReservedRecordFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

/** What Tessaro itself last left in the library file, kept beside it
    ("<library>-stamp"), so that a log found beside the file can be told from the log of
    another file: SQLite would play any write-ahead log or rollback journal at the path
    into whatever file is there, and a log of the library that a backup replaced
    damages the backup.

    Only Tessaro's checkpoints (and its open and close) write the library file itself;
    each is marked in the record first ("changing") and stamped after, so that a run
    ended in the middle of one leaves its log to be played, as SQLite would.
    Every call of one instance comes from one thread at a time.
*/
class LibraryFileStamp
{
public:
    /** The file as a stat and its first bytes show it. */
    struct Stamp
    {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedNs = 0;
        std::string header;

        bool operator== (const Stamp& other) const
        {
            return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs && header == other.header;
        }
        bool operator!= (const Stamp& other) const { return ! (*this == other); }
    };

    /** How the file at the path compares with the record. */
    enum class Verdict
    {
        noRecord, // none, or one that does not check: nothing is known
        changing, // Tessaro was writing the file itself when the record was last written
        same,     // the file Tessaro last left
        other     // another file, or the file changed by another program
    };

    explicit LibraryFileStamp (const juce::File& library);

    static juce::File recordFileOf (const juce::File& library);

    /** Reads the stamp of a file no connection of this process has open (the descriptor
        it opens and closes would drop SQLite's locks on one that is). */
    static std::optional<Stamp> readAtRest (const juce::File& file);

    /** Before Tessaro's own write into the library file. When the record cannot be
        written it is deleted (nothing is known, and a log is played as SQLite would), so
        that it never vouches for a file Tessaro is changing. */
    juce::Result markChanging();

    /** After it: the file as Tessaro left it. Written only when it differs from the record. */
    juce::Result settle (const Stamp& stamp);

    /** The file at the path, at rest, against the record beside it. */
    static Verdict compare (const juce::File& library);

    /** The one rule for a library file cut short, at a start as while it is open:
        shorter than its own header says, or, with the first bytes Tessaro last left in
        it (known), shorter than Tessaro left it. It may still open, showing none of the
        rows it lost. */
    static bool isCutShort (const Stamp& now, const std::optional<Stamp>& known);
    /** The file at the path, at rest, by that rule against the record beside it. */
    static bool isCutShort (const juce::File& library);

    /** A log beside the library that SQLite would play into it: a write-ahead log with
        frames in it, or a rollback journal. */
    static bool hasLog (const juce::File& library);

    /** Renames the library's write-ahead log, rollback journal and (unless told not to)
        shared memory beside it to "<name>.stray-<time>", never deleting any; the names
        they now have. */
    static juce::Array<juce::File> setLogsAside (const juce::File& library, bool withSharedMemory = true);

    /** "<file><suffix><stamp>" beside the file, the stamp the time now unless given.
        Should that name, or it with ".partial", be taken, "-2", "-3" and so on follow the
        stamp: the one rule for every name with a time beside the library, so that no
        copy is ever written or renamed over another. */
    static juce::File stampedFile (const juce::File& file, const juce::String& suffix, const juce::String& stamp = {});
    /** At an open: the logs beside a file that is not the one recorded are set aside and
        logged; the names they now have (none when the file is the one recorded, when
        nothing is recorded, or when Tessaro was writing it as its last run ended). */
    static juce::Array<juce::File> setStrayLogsAside (const juce::File& library);

private:
    static juce::MemoryBlock encode (const std::optional<Stamp>& stamp);
    static std::optional<std::optional<Stamp>> decode (const juce::MemoryBlock& payload);
    /** The record beside the library: none when it is not there or does not check, an
        empty stamp while Tessaro was changing the file. */
    static std::optional<std::optional<Stamp>> recorded (const juce::File& library);

    juce::File recordFile;
    std::unique_ptr<ReservedRecordFile> record;
    std::optional<Stamp> written;
    bool markedChanging = false;
};
