#include "NewLibraryFile.h"
#include "library/store/LibraryFileStamp.h"

#include "library/journal/HeldEditJournal.h"
#include "library/store/SqliteDatabaseInternal.h"
#include "library/journal/UserFieldJournal.h"

#include "config/LogManager.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
juce::File sibling (const juce::File& file, const juce::String& suffix)
{
    return file.getSiblingFile (file.getFileName() + suffix);
}

juce::String errnoText()
{
    return juce::String (std::strerror (errno));
}

bool renamePath (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

bool syncPath (const juce::File& path, bool folder)
{
    const int fd = ::open (path.getFullPathName().toRawUTF8(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat x
    {
    };
    struct stat y
    {
    };
    return ::lstat (a.getFullPathName().toRawUTF8(), &x) == 0 && ::lstat (b.getFullPathName().toRawUTF8(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

/** The sibling named "<library>.replaced-..." that is the file at the path (a finish cut
    short after it was linked there), or none. */
juce::File keptAlready (const juce::File& library)
{
    for (const auto& file : library.getParentDirectory().findChildFiles (juce::File::findFiles, false, library.getFileName() + ".replaced-*"))
        if (! file.getFileName().endsWith ("-wal") && ! file.getFileName().endsWith ("-shm") && sameFile (file, library))
            return file;
    return {};
}

/** A log or journal with something in it; shared memory never counts. */
bool holdsPages (const juce::File& companion)
{
    return ! companion.getFileName().endsWith ("-shm") && companion.getSize() > 0;
}

bool isCompanionName (const juce::String& name)
{
    return name.endsWith ("-wal") || name.endsWith ("-shm") || name.endsWith ("-journal");
}

/** A rollback journal or log whose file is gone (a partial copy that held nothing and
    went) holds no library of its own: it goes, so that no notice names it as one. */
void clearOrphanedJournals (const juce::File& library)
{
    for (const auto& file : library.getParentDirectory().findChildFiles (juce::File::findFiles, false, library.getFileName() + ".*"))
    {
        const auto name = file.getFileName();
        if (! isCompanionName (name))
            continue;
        if (const auto owner = file.getSiblingFile (name.dropLastCharacters (name.endsWith ("-journal") ? 8 : 4)); ! owner.exists())
        {
            file.deleteFile();
            LogManager::info ("NewLibraryFile: removed " + file.getFullPathName() + ", the log of a file that is gone");
        }
    }
}

/** What an earlier run left beside a file kept aside: the lost library's empty log and
    shared memory, which opening that file would take for its own. */
void clearCompanionsOfKeptFiles (const juce::File& library)
{
    for (const auto& file : library.getParentDirectory().findChildFiles (juce::File::findFiles, false, library.getFileName() + ".replaced-*"))
        if ((file.getFileName().endsWith ("-wal") || file.getFileName().endsWith ("-shm")) && ! holdsPages (file))
        {
            file.deleteFile();
            LogManager::info ("NewLibraryFile: removed " + file.getFullPathName() + ", left by a lost library beside a file kept aside");
        }
}

int64_t countOf (sqlite3* connection, const char* sql, bool& ok)
{
    sqlite3_stmt* statement = nullptr;
    int64_t count = 0;
    if (sqlite3_prepare_v2 (connection, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step (statement) == SQLITE_ROW)
        count = sqlite3_column_int64 (statement, 0);
    else
        ok = false;
    sqlite3_finalize (statement);
    return count;
}

bool execute (sqlite3* connection, const char* sql)
{
    return sqlite3_exec (connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}
} // namespace

std::function<void (NewLibraryFile::Step)> NewLibraryFile::onStep;

//==============================================================================
juce::File NewLibraryFile::waitingFile (const juce::File& library)
{
    return sibling (library, ".new");
}

juce::File NewLibraryFile::partialFile (const juce::File& sealed)
{
    return sibling (sealed, ".partial");
}

juce::File NewLibraryFile::endedCopyFile (const juce::File& library)
{
    return LibraryFileStamp::stampedFile (library, ".ended-");
}

juce::File NewLibraryFile::keptCopyFile (const juce::File& library, const juce::String& stamp)
{
    return LibraryFileStamp::stampedFile (library, ".kept-", stamp);
}

juce::File NewLibraryFile::unfinishedCopyFile (const juce::File& library, const juce::String& stamp)
{
    return LibraryFileStamp::stampedFile (library, ".unfinished-", stamp);
}

juce::File NewLibraryFile::lostAnalysisFile (const juce::File& copy)
{
    // Never the copy's own partial file, whatever the copy is called.
    const auto name = copy.getFileName();
    return partialFile (copy.getSiblingFile (name.contains (".ended-") ? name.replace (".ended-", ".analysis-of-ended-") : name + ".analysis-of-copy"));
}

juce::String NewLibraryFile::uriFor (const juce::File& file, const juce::String& query)
{
    return "file:" + file.getFullPathName().replace ("%", "%25").replace ("?", "%3f").replace ("#", "%23") + "?" + query;
}

juce::File NewLibraryFile::keptFileFor (const juce::File& ended)
{
    const auto name = ended.getFileName();
    return keptCopyFile (ended.getSiblingFile (name.upToFirstOccurrenceOf (".ended-", false, false)), name.fromFirstOccurrenceOf (".ended-", false, false));
}

juce::File NewLibraryFile::keepEndedCopy (const juce::File& ended)
{
    if (! ended.existsAsFile() || ! ended.getFileName().contains (".ended-"))
        return {};
    const auto kept = keptFileFor (ended);
    if (! renamePath (ended, kept))
    {
        LogManager::info ("NewLibraryFile: " + ended.getFullPathName() + " could not be named " + kept.getFullPathName() + ": " + errnoText());
        return {};
    }
    for (const auto* companion : {"-wal", "-shm"})
        if (const auto own = sibling (ended, companion); own.exists())
            renamePath (own, sibling (kept, companion));
    syncPath (kept.getParentDirectory(), true);
    return kept;
}

void NewLibraryFile::removeWithCompanions (const juce::File& file)
{
    for (const auto* suffix : {"", "-wal", "-shm", "-journal"})
        sibling (file, suffix).deleteFile();
}

//==============================================================================
NewLibraryFile::Contents NewLibraryFile::lookInto (const juce::File& file, Whose whose, Look look)
{
    Contents contents;
    if (! file.existsAsFile())
        return contents;
    // Ended before its first page was written: no table, unless its log holds its pages.
    if (file.getSize() == 0)
    {
        contents.present = holdsPages (sibling (file, "-wal"));
        contents.noTables = ! contents.present;
        return contents;
    }
    contents.present = true;

    // A read-only look at a file in WAL mode would leave a log and shared memory beside
    // it: Tessaro's own files are opened to be written, anyone's as immutable bytes.
    const auto name = whose == Whose::own ? file.getFullPathName() : uriFor (file, "immutable=1");
    // Its tables alone are read from the file as it is, its log (if any) with it.
    const int flags = whose == Whose::anyones ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : look == Look::tables ? SQLITE_OPEN_READONLY
                                                                                                              : SQLITE_OPEN_READWRITE;
    sqlite3* connection = nullptr;
    const bool opened = sqlite3_open_v2 (name.toRawUTF8(), &connection, flags, nullptr) == SQLITE_OK;
    if (opened && look == Look::tables)
    {
        bool listed = true;
        contents.noTables = countOf (connection, "SELECT COUNT(*) FROM sqlite_master", listed) == 0 && listed;
        contents.readable = listed;
    }
    else if (opened)
    {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2 (connection, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK && sqlite3_step (check) == SQLITE_ROW)
        {
            const auto* verdict = reinterpret_cast<const char*> (sqlite3_column_text (check, 0));
            contents.readable = verdict != nullptr && std::strcmp (verdict, "ok") == 0;
        }
        sqlite3_finalize (check);

        bool listed = contents.readable;
        contents.noTables = countOf (connection, "SELECT COUNT(*) FROM sqlite_master", listed) == 0 && listed;
        bool counted = contents.readable;
        contents.files = countOf (connection, "SELECT COUNT(*) FROM midi_files", counted);
        contents.folders = countOf (connection, "SELECT COUNT(*) FROM watched_folders", counted);
        contents.ratedOrNoted = countOf (connection, "SELECT COUNT(*) FROM midi_files WHERE COALESCE(rating, 0) > 0 OR COALESCE(description, '') <> ''", counted);
        contents.readable = counted;
        bool kept = true; // a library from before such fields were kept has none
        contents.keptFields = countOf (connection, "SELECT COUNT(*) FROM kept_user_fields", kept);
    }
    sqlite3_close (connection);
    return contents;
}

bool NewLibraryFile::addsNothingTo (const juce::File& copy, const juce::File& library)
{
    if (! copy.existsAsFile() || ! library.existsAsFile())
        return false;
    sqlite3* connection = nullptr;
    bool ok = sqlite3_open_v2 (uriFor (library, "immutable=1").toRawUTF8(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK;
    sqlite3_stmt* attach = nullptr;
    ok = ok && sqlite3_prepare_v2 (connection, "ATTACH DATABASE ?1 AS copy", -1, &attach, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_bind_text (attach, 1, uriFor (copy, "immutable=1").toRawUTF8(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step (attach) == SQLITE_DONE;
    sqlite3_finalize (attach);
    // What the copy holds that the library does not: a folder, a file, or a field of one.
    const char* const lacking[] = {
        "SELECT COUNT(*) FROM copy.watched_folders c WHERE NOT EXISTS (SELECT 1 FROM main.watched_folders m WHERE m.folder_path = c.folder_path)",
        "SELECT COUNT(*) FROM copy.midi_files c WHERE NOT EXISTS (SELECT 1 FROM main.midi_files m WHERE m.file_path = c.file_path "
        "AND COALESCE(m.rating, 0) = COALESCE(c.rating, 0) AND COALESCE(m.description, '') = COALESCE(c.description, '') "
        "AND COALESCE(m.octave_offset, 0) = COALESCE(c.octave_offset, 0) AND COALESCE(m.play_count, 0) >= COALESCE(c.play_count, 0) "
        "AND (COALESCE(c.genre_source, '') <> 'manual' OR (m.genre_source = 'manual' AND m.genre IS c.genre)))",
        "SELECT COUNT(*) FROM copy.kept_user_fields c WHERE NOT EXISTS (SELECT 1 FROM main.kept_user_fields m WHERE m.file_path = c.file_path) "
        "AND NOT EXISTS (SELECT 1 FROM main.midi_files m WHERE m.file_path = c.file_path)",
    };
    bool counted = ok;
    for (const auto* sql : lacking)
        ok = ok && countOf (connection, sql, counted) == 0 && counted;
    sqlite3_close (connection);
    return ok;
}

//==============================================================================
juce::Result NewLibraryFile::seal (const juce::File& partial, const juce::File& sealed, int64_t files)
{
    // Rollback-journal mode: the sealed file is whole on its own, with nothing beside it.
    // With no log to play in, only its header changes, and that needs no sync of its
    // own: the whole file is synced below, before it takes its name.
    sqlite3* connection = nullptr;
    const bool logged = holdsPages (sibling (partial, "-wal"));
    const bool alone = sqlite3_open_v2 (partial.getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK && (logged || execute (connection, "PRAGMA synchronous=OFF")) && execute (connection, "PRAGMA journal_mode=DELETE");
    const auto why = SqliteDetail::errorText (connection);
    sqlite3_close (connection);
    if (! alone)
        return juce::Result::fail ("the new file " + partial.getFullPathName() + " could not be finished: " + why);

    // The disk writes it while it is read back: for a large library each takes a few
    // tenths of a second.
    juce::String notSynced;
    std::thread sync ([&partial, &notSynced] {
        if (! syncPath (partial, false))
            notSynced = errnoText();
    });
    const auto contents = lookInto (partial);
    sync.join();
    if (! contents.readable)
        return juce::Result::fail ("the new file " + partial.getFullPathName() + " did not read back whole");
    if (contents.files != files)
        return juce::Result::fail ("the new file " + partial.getFullPathName() + " holds " + juce::String (contents.files) + " of " + juce::String (files) + " files");
    if (notSynced.isNotEmpty())
        return juce::Result::fail ("the new file " + partial.getFullPathName() + " could not be written to the disk: " + notSynced);
    if (! renamePath (partial, sealed))
        return juce::Result::fail ("the new file could not be named " + sealed.getFullPathName() + ": " + errnoText());
    syncPath (sealed.getParentDirectory(), true);
    return juce::Result::ok();
}

juce::Result NewLibraryFile::promote (const juce::File& copy, const juce::File& library)
{
    const auto waiting = waitingFile (library);
    if (! renamePath (copy, waiting))
        return juce::Result::fail ("the copy " + copy.getFullPathName() + " could not be named " + waiting.getFullPathName() + ": " + errnoText());
    for (const auto* companion : {"-wal", "-shm", "-journal"})
        if (const auto own = sibling (copy, companion); own.exists())
            renamePath (own, sibling (waiting, companion));
    syncPath (library.getParentDirectory(), true);
    reached (Step::copyTaken);

    const auto contents = lookInto (waiting);
    if (! contents.holdsLibrary())
        return juce::Result::fail ("the copy kept at " + copy.getFullPathName() + " does not read back whole");
    return seal (waiting, waiting, contents.files);
}

juce::File NewLibraryFile::clearWaitingFile (const juce::File& library)
{
    const auto waiting = waitingFile (library);
    if (! waiting.exists())
        return {};

    const auto contents = lookInto (waiting);
    if (contents.readable && ! contents.holdsLibrary())
    {
        removeWithCompanions (waiting);
        LogManager::info ("NewLibraryFile: removed " + waiting.getFullPathName() + ", which held no library");
        return {};
    }

    const auto aside = unfinishedCopyFile (library);
    if (! renamePath (waiting, aside))
    {
        LogManager::info ("NewLibraryFile: " + waiting.getFullPathName() + " could not be set aside: " + errnoText());
        return {};
    }
    for (const auto* companion : {"-wal", "-shm"})
        if (const auto own = sibling (waiting, companion); own.exists())
            renamePath (own, sibling (aside, companion));
    LogManager::info ("NewLibraryFile: " + waiting.getFullPathName() + " was kept as " + aside.getFullPathName());
    return aside;
}

juce::Result NewLibraryFile::putInPlace (const juce::File& waiting, const juce::File& library, juce::File& keptAside)
{
    keptAside = juce::File();
    if (! library.getParentDirectory().isDirectory())
        if (const auto made = library.getParentDirectory().createDirectory(); made.failed())
            return juce::Result::fail ("the folder " + library.getParentDirectory().getFullPathName() + " could not be made: " + made.getErrorMessage());

    struct stat info
    {
    };
    const bool present = ::lstat (library.getFullPathName().toRawUTF8(), &info) == 0;
    if (present && info.st_size > 0)
    {
        // A link first: until the rename below the path still names the file put there.
        keptAside = keptAlready (library);
        if (keptAside == juce::File())
        {
            keptAside = LibraryFileStamp::stampedFile (library, ".replaced-");
            if (::link (library.getFullPathName().toRawUTF8(), keptAside.getFullPathName().toRawUTF8()) != 0 && ! renamePath (library, keptAside))
            {
                const auto why = errnoText();
                keptAside = juce::File();
                return juce::Result::fail ("the file now at " + library.getFullPathName() + " could not be kept aside: " + why);
            }
        }
    }

    // Nothing at the path beside the file goes with the new one: a log or journal left
    // there would be played into it when it opens. One that holds pages may be the
    // file's own, copied there with it, and goes with it; an empty log and the shared
    // memory (never more than an index of a log) are what the lost library left, and go.
    for (const auto* companion : {"-wal", "-shm", "-journal"})
        if (const auto own = sibling (library, companion); own.exists())
        {
            if (keptAside != juce::File() && holdsPages (own))
                renamePath (own, sibling (keptAside, companion));
            else
                own.deleteFile();
        }
    reached (Step::fileKeptAside);

    if (! renamePath (waiting, library))
        return juce::Result::fail ("the new file could not take the library's place: " + errnoText() + "; it is kept as " + waiting.getFullPathName());
    syncPath (library.getParentDirectory(), true);
    reached (Step::copyInPlace);
    return juce::Result::ok();
}

namespace
{
/** The edits made while the copy was written, which the run ended before it took; kept
    beside it when they cannot be put in. */
void playJournalInto (const juce::File& kept, const juce::File& journal)
{
    if (! journal.existsAsFile())
        return;
    const auto played = HeldEditJournal::playInto (kept, journal);
    if (played.wasOk())
    {
        LogManager::info ("NewLibraryFile: the edits made while " + kept.getFullPathName() + " was written are in it");
        return;
    }
    const auto aside = HeldEditJournal::fileFor (kept);
    renamePath (journal, aside);
    LogManager::info ("NewLibraryFile: " + played.getErrorMessage() + "; they are kept in " + aside.getFullPathName());
}

/** A copy about to go holds no field of the user's the journal lacks: those it holds go
    into the journal first. False when they cannot, and the copy stays. */
bool fieldsHeldElsewhere (const juce::File& copy, UserFieldJournal* journal)
{
    const auto held = UserFieldJournal::fieldsOf (copy);
    if (! held || held->empty())
        return true;
    if (journal != nullptr && journal->holdFieldsOf (copy))
        return true;
    LogManager::info ("NewLibraryFile: kept " + copy.getFullPathName() + ", left unfinished by an earlier run: it holds " + juce::String ((int) held->size()) + " of your fields that no journal of the user's fields took");
    return false;
}
} // namespace

//==============================================================================
NewLibraryFile::LeftOver NewLibraryFile::finishLeftOver (const juce::File& library, UserFieldJournal* userFields)
{
    LeftOver left;
    const auto folder = library.getParentDirectory();
    if (! folder.isDirectory())
        return left;

    // A copy of the library the window held, ended before it was whole: its rows and
    // edits were written first, and what it holds is kept and told, never deleted.
    for (const auto& partial : folder.findChildFiles (juce::File::findFiles, false, library.getFileName() + ".ended-*.partial"))
    {
        const auto stamp = partial.getFileName().fromFirstOccurrenceOf (".ended-", false, false).upToLastOccurrenceOf (".partial", false, false);
        const auto contents = lookInto (partial);
        if (((contents.readable && ! contents.holdsLibrary()) || contents.noTables) && fieldsHeldElsewhere (partial, userFields))
        {
            removeWithCompanions (partial);
            LogManager::info ("NewLibraryFile: removed " + partial.getFullPathName() + ", which held no library");
            continue;
        }
        const auto kept = contents.readable ? keptCopyFile (library, stamp) : unfinishedCopyFile (library, stamp);
        if (! renamePath (partial, kept))
        {
            LogManager::info ("NewLibraryFile: " + partial.getFullPathName() + " could not be named " + kept.getFullPathName() + ": " + errnoText());
            continue;
        }
        for (const auto* companion : {"-wal", "-shm", "-journal"})
            if (const auto own = sibling (partial, companion); own.exists())
                renamePath (own, sibling (kept, companion));
        left.unfinishedCopies.add (kept);
        if (contents.readable)
        {
            left.keptCopies.add (kept);
            playJournalInto (kept, HeldEditJournal::fileFor (sibling (library, ".ended-" + stamp)));
        }
        LogManager::info ("NewLibraryFile: " + partial.getFullPathName() + ", left unfinished by an earlier run, was kept as " + kept.getFullPathName());
    }

    // Other partial files never held a whole library: the process ended while writing them.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, library.getFileName() + ".*.partial"))
    {
        if (! fieldsHeldElsewhere (file, userFields))
            continue;
        removeWithCompanions (file);
        LogManager::info ("NewLibraryFile: removed " + file.getFullPathName() + ", left unfinished by an earlier run");
    }

    if (const auto waiting = waitingFile (library); waiting.existsAsFile())
    {
        const auto contents = lookInto (waiting);
        if (! contents.readable)
        {
            left.setAside = clearWaitingFile (library);
        }
        else if (! contents.holdsLibrary())
        {
            clearWaitingFile (library);
        }
        else if (const auto put = putInPlace (waiting, library, left.keptAside); put.wasOk())
        {
            left.tookThePath = true;
            LogManager::info ("NewLibraryFile: the new library file an earlier run finished (" + juce::String (contents.files) + " files) took the path " + library.getFullPathName() + (left.keptAside != juce::File() ? "; the file that was there is kept as " + left.keptAside.getFullPathName() : juce::String()));
        }
        else
        {
            left.failure = put.getErrorMessage();
            LogManager::info ("NewLibraryFile: " + left.failure);
        }
    }

    clearCompanionsOfKeptFiles (library);

    // A journal or log is never a library: it goes with its file, or alone when that is gone.
    clearOrphanedJournals (library);

    for (const auto& ended : folder.findChildFiles (juce::File::findFiles, false, library.getFileName() + ".ended-*"))
    {
        const auto name = ended.getFileName();
        if (isCompanionName (name) || name.endsWith (".edits") || name.endsWith (".partial"))
            continue;
        // Its log, when the run ended with the copy open, goes into it first. One that
        // cannot be read is kept under a name that says so, never offered as the library.
        const bool readable = lookInto (ended).readable;
        const auto stamp = name.fromFirstOccurrenceOf (".ended-", false, false);
        const auto kept = readable ? keptCopyFile (library, stamp) : unfinishedCopyFile (library, stamp);
        if (! renamePath (ended, kept))
        {
            (readable ? left.keptCopies : left.unfinishedCopies).add (ended);
            continue;
        }
        for (const auto* companion : {"-wal", "-shm", "-journal"})
            if (const auto own = sibling (ended, companion); own.exists())
                renamePath (own, sibling (kept, companion));
        if (! readable)
        {
            left.unfinishedCopies.add (kept);
            LogManager::info ("NewLibraryFile: " + ended.getFullPathName() + " could not be read; it is kept as " + kept.getFullPathName());
            continue;
        }
        left.keptCopies.add (kept);
        playJournalInto (kept, HeldEditJournal::fileFor (ended));
    }
    // Edits of a copy that is gone (one that could not be written, or held nothing) may
    // be nowhere else: they go only once the journal of the user's fields holds them.
    for (const auto& journal : folder.findChildFiles (juce::File::findFiles, false, library.getFileName() + ".ended-*.edits"))
    {
        if (userFields == nullptr || ! userFields->takeIn (HeldEditJournal::read (journal)))
        {
            LogManager::info ("NewLibraryFile: kept " + journal.getFullPathName() + ", the edits of a copy that was never made: no journal of the user's fields took them");
            continue;
        }
        journal.deleteFile();
        LogManager::info ("NewLibraryFile: removed " + journal.getFullPathName() + ", the edits of a copy that was never made, once " + userFields->getFile().getFullPathName() + " held them");
    }
    std::sort (left.keptCopies.begin(), left.keptCopies.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() > b.getFileName(); });
    return left;
}

juce::String NewLibraryFile::describe (const juce::File& library, const LeftOver& leftOver, const juce::File& offered, bool journalAsksFirst)
{
    juce::StringArray parts;
    if (leftOver.tookThePath)
    {
        juce::String part;
        part << "Tessaro was ended while it made a new library file. That file was whole, and it is the library at "
             << library.getFullPathName() << " now";
        if (leftOver.keptAside != juce::File())
            part << "; the file that was at that path is kept beside it as " << leftOver.keptAside.getFileName();
        parts.add (part + ".");
    }
    if (leftOver.failure.isNotEmpty())
        parts.add ("Tessaro was ended while it made a new library file, and that file could not take the library's path now: " + leftOver.failure + ".");
    if (leftOver.setAside != juce::File())
        parts.add ("A new library file an earlier run left could not be read; it is kept as " + leftOver.setAside.getFullPathName() + ".");
    if (! leftOver.keptCopies.isEmpty())
    {
        const auto& kept = leftOver.keptCopies.getFirst();
        const bool unfinished = leftOver.unfinishedCopies.contains (kept);
        parts.add (describeKeptCopy (kept, unfinished) + " The file at " + library.getFullPathName() + " was left as it was.");
        // Sent to another copy already, one that holds the files: no advice of its own.
        if (offered == juce::File() || offered == kept)
        {
            // A copy cut short before its rows is no library to put over one that holds files.
            const auto there = unfinished ? lookInto (library, Whose::anyones) : Contents{};
            if (there.holdsRows() && ! lookInto (kept, Whose::anyones).holdsRows())
                parts.add ("Keep using the library at " + library.getFullPathName() + ", which holds " + juce::String (there.files) + (there.files == 1 ? " file" : " files") + ": " + (journalAsksFirst ? "the question that follows asks whether its files take the later ratings and notes kept in the journal of your edits." : "each start gives its files the ratings and notes kept in the journal of your edits.") + " The kept copy holds no files.");
            // Made from the same library (a new file the last run made of it before it
            // was ended, the file back in its place): nothing to move.
            else if (! unfinished && addsNothingTo (kept, library))
                parts.add ("The library at " + library.getFullPathName() + " holds every watched folder, file, rating and note of the kept copy too: that copy adds nothing to it, and is left there.");
            else
                parts.add ("To use the kept library, quit Tessaro, move " + kept.getFullPathName() + " to " + library.getFullPathName() + " and start again; that replaces the file there now, so move that one elsewhere first to keep it.");
        }
    }
    for (const auto& unfinished : leftOver.unfinishedCopies)
        if (! leftOver.keptCopies.contains (unfinished))
            parts.add ("A copy of the library that Tessaro was writing when it was ended could not be read; it is kept as " + unfinished.getFullPathName() + ".");
    if (! leftOver.strayLogs.isEmpty())
        parts.add ("The library file at " + library.getFullPathName() + " is not the one Tessaro last wrote (it was replaced since), so the log of changes left beside it " + "belongs to another file and was not played into it: the library was opened as it was put there, and that log is kept as " + leftOver.strayLogs.getFirst().getFullPathName() + ".");
    return parts.joinIntoString ("\n\n");
}

juce::String NewLibraryFile::describeKeptCopy (const juce::File& kept, bool unfinished)
{
    const auto contents = lookInto (kept, Whose::anyones);
    juce::String words;
    words << "When Tessaro was ended last time, its library file had been lost, so the library it held";
    if (contents.holdsRows())
        words << " (" << juce::String (contents.files) << " files)";
    words << ", with its watched folders, ratings and notes, was written to " << kept.getFullPathName() << ".";
    if (unfinished && contents.readable && ! contents.holdsRows())
        words << " Tessaro was ended before that copy held the files: it holds the watched folders and the ratings and notes of "
              << juce::String (contents.keptFields) << (contents.keptFields == 1 ? " file" : " files")
              << ". Used as the library, it shows no files until Quick Scan has read those folders again; the files then take their ratings and notes back.";
    else if (unfinished)
        words << " Tessaro was ended before that copy was finished: it holds the files, folders and edits, and may lack some of their analysis.";
    return words;
}
