#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

class UserFieldJournal;

/** The files beside the library that a new library file passes through, so that no
    kill can leave it half made or lost.

    A new file is written as "<library>.new.partial", checked, made durable and only
    then named "<library>.new": a file of that name is whole by its name alone. It takes
    the library's path by one rename, the file that was there kept beside it first as
    "<library>.replaced-<time>". A ".new" an ended process left is finished by the next
    start. A copy written when the process was ended while the library lived only in
    memory is "<library>.ended-<time>" until a start has told of it, then
    "<library>.kept-<time>".
*/
class NewLibraryFile
{
public:
    //==============================================================================
    // Names beside the library

    /** "<library>.new": a whole new library waiting to take the path. */
    static juce::File waitingFile (const juce::File& library);
    /** "<file>.partial": the same file while it is being written. */
    static juce::File partialFile (const juce::File& sealed);
    /** "<library>.ended-<time>", a name no file has yet. */
    static juce::File endedCopyFile (const juce::File& library);
    /** "<library>.kept-<stamp>": a library kept for the user, which a start names. */
    static juce::File keptCopyFile (const juce::File& library, const juce::String& stamp = {});
    /** "<library>.unfinished-<stamp>": a copy that cannot be read, or a new file an ended
        run left that could not take the path, never offered as the library. */
    static juce::File unfinishedCopyFile (const juce::File& library, const juce::String& stamp = {});
    /** Where the analysis of a file moved away or deleted is read to while its copy is
        written: "<library>.analysis-of-ended-<time>.partial", a partial file that is no
        copy, which the next start removes. */
    static juce::File lostAnalysisFile (const juce::File& copy);

    /** The file as an SQLite URI with the given query ("mode=ro"). */
    static juce::String uriFor (const juce::File& file, const juce::String& query);

    /** The name keepEndedCopy gives an "ended" copy now: "<library>.kept-<its time>". */
    static juce::File keptFileFor (const juce::File& ended);

    /** A whole "ended" copy, closed, renamed "<library>.kept-<time>" beside where it is,
        with its log; the kept file, or none when it could not be renamed (it stays). */
    static juce::File keepEndedCopy (const juce::File& ended);

    /** Removes the file and its "-wal", "-shm" and "-journal". */
    static void removeWithCompanions (const juce::File& file);

    //==============================================================================
    // Looking into a library file

    /** What a file holds: the one answer to whether it is a library, one worth keeping,
        and one that holds the files' rows. */
    struct Contents
    {
        bool present = false;  // a file with bytes, or whose log holds its pages
        bool readable = false; // opens and passes SQLite's quick check (with Look::tables: lists its tables)
        int64_t files = 0, folders = 0;
        int64_t keptFields = 0;   // files whose user fields are kept by path, their rows gone
        int64_t ratedOrNoted = 0; // files with a rating or notes in their rows
        bool noTables = false;    // a database begun and ended before any table was made

        /** A library file at all: anything but no file, no bytes or no tables. One that
            cannot be read counts, so that it is never taken for a lost library. */
        bool isLibraryFile() const noexcept { return present && ! noTables; }
        /** A library worth keeping: it holds files or watched folders. A copy ended before
            its files were written holds the folders (and the fields kept by path) still,
            and is kept and named as a library; fields kept by path alone are none, and go
            only once the journal of edits holds them. */
        bool holdsLibrary() const noexcept { return readable && (files > 0 || folders > 0); }
        /** The files' own rows, which such a copy lacks: the rows held beside a lost
            library are then kept as a library of their own. */
        bool holdsRows() const noexcept { return readable && files > 0; }
        /** A copy ended before its rows that holds no more watched folders and kept
            fields than a library was given back (by the journal of edits): it adds
            nothing to that library, and put over it would take away the files a scan
            found meanwhile. */
        bool addsNothingBeyond (int64_t foldersGivenBack, int64_t fieldsGivenBack) const noexcept
        {
            return readable && ! holdsRows() && foldersGivenBack >= folders && fieldsGivenBack >= keptFields;
        }
    };

    /** Whether the library holds every watched folder, file and user field of the copy
        (one kept beside it from the library it was made of, say), so that the copy would
        add nothing to it; both are only read, as they lie. False when either cannot be read. */
    static bool addsNothingTo (const juce::File& copy, const juce::File& library);

    /** Whose file is looked into: Tessaro's own is opened as a library (its log played
        in); any other is only read, as it lies, so that nothing beside it changes. */
    enum class Whose
    {
        own,
        anyones
    };

    /** How far: whole (checked and counted), or only its tables listed, which costs no
        read of a large library at every start. */
    enum class Look
    {
        whole,
        tables
    };

    static Contents lookInto (const juce::File& file, Whose whose = Whose::own, Look look = Look::whole);

    //==============================================================================
    // Steps

    /** Checks the written file (readable, with this many file rows), leaves it with no
        log beside it, makes it durable and gives it its final name. */
    static juce::Result seal (const juce::File& partial, const juce::File& sealed, int64_t files);

    /** A whole copy of the library, closed (what was kept beside its lost file), becomes
        the waiting file by one rename first, then is checked and sealed there: from the
        rename on, whatever ends the process, the next start finishes it. */
    static juce::Result promote (const juce::File& copy, const juce::File& library);

    /** A ".new" left from before, found where a new one is about to be written: one that
        holds rows is never deleted but moved aside ("<library>.unfinished-<time>"); one
        that holds none goes. The file it was moved to, if any. */
    static juce::File clearWaitingFile (const juce::File& library);

    /** The waiting file takes the library's path. A file there (not an empty one) is kept
        beside it as "<library>.replaced-<time>" with its log first, unless it already is
        (a finish cut short). keptAside names it. */
    static juce::Result putInPlace (const juce::File& waiting, const juce::File& library, juce::File& keptAside);

    /** The moments between the steps of a new file, in order: whatever ends the process
        at one of them, the next start finds the library whole. */
    enum class Step
    {
        userFieldsKept, // a copy of what the window holds has its folders and the user's fields committed
        rowsWritten,    // and its rows and edits
        copyWritten,    // the partial file holds the whole library
        copyTaken,      // a copy kept beside the library is named ".new", not yet checked
        copySealed,     // it is checked and named ".new"
        libraryClosed,  // the lost library let go of its file
        fileKeptAside,  // what was at the path is kept beside it too
        copyInPlace     // the new file is at the path
    };

    /** Called at each step; tests end the process there. Empty in the application. */
    static std::function<void (Step)> onStep;
    static void reached (Step step)
    {
        if (onStep)
            onStep (step);
    }

    //==============================================================================
    // At start-up, before the library opens

    struct LeftOver
    {
        bool tookThePath = false;                 // a whole ".new" is the library now
        juce::File keptAside;                     // what was at the path then
        juce::File setAside;                      // a ".new" that could not be read, kept under another name
        juce::Array<juce::File> keptCopies;       // copies written at an ended run, newest first
        juce::Array<juce::File> unfinishedCopies; // those of them, or unreadable ones, the run ended before they were whole
        juce::String failure;                     // why a whole ".new" could not take the path
        juce::Array<juce::File> strayLogs;        // logs of another file found beside the library, set aside
    };

    /** Finishes what an ended run left: a whole ".new" takes the library's path, one that
        holds nothing goes, one that cannot be read is set aside; an "ended" copy left
        partial is kept as it is (with the rows and edits written so far), other partial
        files go; each "ended" copy is renamed "kept" and listed so the window can say
        where it is. Edits of a copy that was never made go into the journal, and are
        left where they are when there is none or it cannot take them. */
    static LeftOver finishLeftOver (const juce::File& library, UserFieldJournal* journal = nullptr);

    static constexpr const char* leftOverTitle = "Library File From the Last Run";

    /** What the window says of what finishLeftOver did: where the library and the kept
        files are now and what to do. Empty when there is nothing to tell. offered: a copy
        the same notice sends the user to already (one that holds the files); a kept copy
        is then named for what it holds, with no advice of its own to contradict it.
        journalAsksFirst: the same start asks before the journal gives the library at the
        path its later edits. */
    static juce::String describe (const juce::File& library, const LeftOver& leftOver, const juce::File& offered = {}, bool journalAsksFirst = false);

    /** Where a copy written at an ended run is and what it holds; unfinished when the run
        ended before the copy was whole. */
    static juce::String describeKeptCopy (const juce::File& kept, bool unfinished = false);
};
