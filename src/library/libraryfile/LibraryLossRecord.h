#pragma once

#include "library/store/SqliteDatabase.h"
#include "platform/ReservedRecordFile.h"

#include <juce_core/juce_core.h>

#include <optional>

/** What a run lost when its library file was changed while it ran and no copy of the
    library it held could be written (a full disk, a folder that takes no writes): kept in
    a record whose space was taken at start, so that it is written even then and outlives
    a kill or a log-out, and told by the next start, once.
*/
class LibraryLossRecord
{
public:
    struct Loss
    {
        juce::String library;   // the library file's path
        juce::String how;       // what became of it, "was emptied"
        juce::int64 lostAt = 0; // milliseconds since 1970
        juce::String cause;     // why no copy could be written
        int files = 0, folders = 0;
        int edits = -1;      // kept in memory, not saved; -1 when not known
        juce::String keptIn; // a copy written later in another folder; empty when none
    };

    explicit LibraryLossRecord (const juce::File& file);

    //==============================================================================
    /** At start, before any loss: takes the record's space (see ReservedRecordFile). */
    juce::Result reserve() { return record.reserve(); }
    juce::Result write (const Loss& loss);
    /** The loss recorded, or nothing (none, or a record that does not check). */
    std::optional<Loss> read() const;
    juce::Result clear() { return record.clear(); }
    const juce::File& getFile() const noexcept { return record.getFile(); }

    //==============================================================================
    /** "was emptied", "was deleted" and so on, for the record. */
    static juce::String howLost (LibraryFileState state);

    /** True for an error that says the disk is full. */
    static bool saysDiskFull (const juce::String& error);

    /** Why no copy could be written to the folder, in words for the record: the disk
        was full, the folder takes no writes, or the error as it stands. */
    static juce::String causeOf (const juce::String& error, const juce::File& folder);

    //==============================================================================
    // What the next start says

    /** What that start found at the library's path. */
    struct AtPath
    {
        enum class Kind
        {
            toldBeside, // the notice it is part of says it
            opened,     // a library, opened
            notOpened,  // a file that could not be opened, left as it is
            madeNew     // nothing, so a new, empty library was made
        };
        Kind kind = Kind::toldBeside;
        int files = 0;
        juce::String whyNotOpened;
        bool filledByJournal = false; // made new, then given folders or fields by the journal of edits
    };

    /** What was lost, when, why, and what is at the path now; for a library that was
        kept elsewhere after all, where it is instead. */
    static juce::String describe (const Loss& loss, const AtPath& now);
    static juce::String titleFor (const Loss& loss);

private:
    ReservedRecordFile record;
};
