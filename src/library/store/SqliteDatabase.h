#pragma once

#include "DatabaseError.h"
#include "FingerprintSimilarity.h"
#include "GalaxyRecords.h"
#include "GenreTags.h"
#include "LibraryEditQueue.h"
#include "LibraryFileLink.h"
#include "LibraryFileState.h"
#include "RowWrites.h"
#include "SqliteConnectionPool.h"
#include "SearchContext.h"
#include "SearchTerm.h"
#include "midi/LibraryFingerprint.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

class LibraryFileStamp;
class UserFieldJournalLink;
#include <unordered_map>
#include <vector>

class CompactFileList;

/** One row of midi_files. */
struct MidiFileRecord
{
    int32_t id = -1;
    juce::String fileName;
    juce::String filePath;
    juce::String key;
    double duration = 0.0; // whole 4/4 bars
    int32_t tempo = 0;
    int32_t noteCount = 0;
    int32_t trackCount = 0;
    int64_t fileSize = 0;
    int64_t lastModified = 0; // ms since 1970
    int32_t watchedFolderId = -1;
    juce::String relativePath;
    int32_t rating = 0;
    juce::String description;
    int32_t octaveOffset = 0;
    int64_t dateAdded = 0;
    int64_t lastAccessed = 0;
    int64_t lastPlayed = 0;
    int32_t playCount = 0;
    juce::String instrumentsData;
    juce::String midiClassification;
    float similarityScore = 0.0f; // only set by the similarity search
    juce::String genre;
    juce::String genreSource{"auto"};
    juce::String timeSignature; // the file's first, "3/4"; empty until analysed
    int64_t contentHash = 0;    // of the file's bytes (ContentHash); 0 when unknown
    int32_t tracksRead = 0;     // of tracksDeclared, when the scan read the file in part;
    int32_t tracksDeclared = 0; // both 0 when it read the file whole
};

/** One row of watched_folders. */
struct WatchedFolder
{
    int32_t id = -1;
    juce::String folderPath;
    juce::String displayName;
    bool enabled = true;
    int64_t dateAdded = 0;
    int64_t lastScan = 0;
    int32_t fileCount = 0;
    bool isOnline = true;
    bool isDrum = false;
};

/** The library database service: schema, connection pool, and every query on files,
    folders, fingerprints, genres and galaxy data.
*/
class SqliteDatabase : public juce::Timer
{
public:
    using MidiFingerprint = LibraryFingerprint;

    using DatabaseError = ::DatabaseError;
    using SimilarityMode = ::SimilarityMode;
    static constexpr SimilarityMode Combined = ::Combined, Melody = ::Melody, Rhythm = ::Rhythm, Chords = ::Chords, Arpeggios = ::Arpeggios;
    using GalaxyVectorRecord = ::GalaxyVectorRecord;
    using GalaxyLayoutPoint = ::GalaxyLayoutPoint;
    using GalaxyLayoutMeta = ::GalaxyLayoutMeta;
    using GalaxyAnchor = ::GalaxyAnchor;

    SqliteDatabase();
    ~SqliteDatabase() override;

    //==============================================================================
    // Lifecycle
    bool openDatabase (const juce::File& file);
    void closeDatabase();

    /** Before openDatabase: an existing full-text index is checked (and rebuilt when it
        drifted) on a thread of its own once the open has finished, so that a large
        library opens without waiting for it; closeDatabase waits for the check. A new
        index is still built during the open. */
    void setFullTextCheckInBackground (bool background) { fullTextCheckInBackground = background; }
    /** Before openDatabase, with the check in the background: the check waits for
        startFullTextCheck(), which the application calls once its window has drawn, so
        that it does not slow the first paint. A close before then skips it. */
    void setFullTextCheckWaitsForStart (bool waits) { fullTextCheckWaitsForStart = waits; }
    /** Starts the check an open held back; nothing when none waits. */
    void startFullTextCheck();
    /** Before openDatabase, for the user's library: beside the file a record of what
        Tessaro last left in it is kept ("<library>-stamp"), and an open sets aside a log
        found beside a file that is not the one recorded (see LibraryFileStamp). An open
        without it spoils such a record, since its writes are not recorded. */
    void setKeepsFileStamp (bool keeps) noexcept { keepsFileStamp = keeps; }
    /** The logs the last open set aside, by the names they have now. */
    juce::Array<juce::File> getStrayLogsSetAside() const { return strayLogsSetAside; }
    bool isOpen() const noexcept { return open.load(); }
    void startCheckpointTimer();
    juce::String getDatabasePath() const { return databasePath; }

    SqliteConnectionPool& getConnectionPool() noexcept { return *pool; }

    //==============================================================================
    // The connection, for the rooms that keep tables of their own in the library

    using RowRule = ::RowRule;

    /** One statement run for each of rows rows (bindRow binds a row's values), in
        transactions of at most rowsPerWriteStep rows. The rows changed, or -1 at the
        first step that fails (the steps before it stay). */
    int runWriteSteps (const juce::String& failureMessage, const char* sql, size_t rows,
                       const std::function<void (sqlite3_stmt*, size_t)>& bindRow);

    /** One write statement through runWriteTransaction (the write lock, a transaction or
        a savepoint in one begun, the failure recorded and logged once): prepares, binds,
        steps. The number of rows changed, or -1 on failure. */
    int runWrite (const juce::String& sql, const std::function<void (sqlite3_stmt*)>& bind,
                  const juce::String& failureMessage, RowRule rule = RowRule::rowRequired);

    /** A reader of the pool, given back when the handle goes; throws std::runtime_error
        when none is free within a second or the library is closed. A read that must not
        meet a close or a new open holds getDatabaseLock() for reading meanwhile. */
    SqliteConnectionPool::ConnectionHandle borrowRead();

    /** The user's edits that wait for the library while background work holds it. */
    LibraryEditQueue& getEditQueue() noexcept { return *editQueue; }
    /** Whether other work holds the library now (its lock, or its writer), so that a
        write would wait for it. Asked without waiting, on a thread that holds neither. */
    bool isHeldByOtherWork();

    //==============================================================================
    // The library file: its life (LibraryFileLife, in the library file's room) is
    // attached by whoever opens the library for the user, before the open.
    using LibraryFileState = ::LibraryFileState;

    /** The life of the file attached, made by make first when none is yet. Attached
        before the open, its checks hold from the open on. Any thread. */
    LibraryFileLink& attachLibraryFileLink (const std::function<std::unique_ptr<LibraryFileLink>()>& make);
    /** The life of the file attached; null when none is. */
    LibraryFileLink* getLibraryFileLink() const noexcept { return fileLink.load(); }

    /** What the life of the file says of it (LibraryFileLink); with none attached the
        file is unchanged and never lost. */
    LibraryFileState checkLibraryFile();
    bool isLibraryFileLost() const noexcept;
    bool isLibraryFileLostInPlace() const noexcept;
    juce::String describeLibraryFileState (LibraryFileState state) const;

    /** Into a fresh library: the held folders, then the rows under their new folder ids,
        in one transaction. */
    bool restoreHeldRows (const std::vector<WatchedFolder>& folders, std::vector<MidiFileRecord> rows);
    /** On a fresh library: the held folders, their new ids in order (empty on failure). */
    std::vector<int> restoreHeldFolders (const std::vector<WatchedFolder>& folders);
    /** The held rows under the folders' new ids (as restoreHeldFolders gave them). */
    bool restoreRowsUnder (const std::vector<int>& folderIds, std::vector<MidiFileRecord> rows);

    /** Rows another library held, each keeping its id (a row with none gets a new one),
        into this library, which holds none of them; one transaction. */
    bool restoreFileRows (const std::vector<MidiFileRecord>& records);

    /** The watched folders as last read, for a new file made after the old one was
        lost in place. */
    std::vector<WatchedFolder> getLastKnownWatchedFolders() const;

    //==============================================================================
    // What the life of the library file works on the library through

    /** Held by every look at the file and by each of Tessaro's own changes of it (a
        checkpoint, the close), so that no look sees one half made. */
    std::recursive_mutex& getFileChangeLock() noexcept { return fileChangeLock; }
    /** The record of what Tessaro last left in the file (setKeepsFileStamp); null when
        none is kept. Only under getFileChangeLock. */
    LibraryFileStamp* getFileStamp() noexcept { return fileStamp.get(); }
    /** Before Tessaro's own write into the library file (a checkpoint, the close). */
    void beginOwnChangeOfLibraryFile();
    /** Waits for the full-text check's thread: before the library's lock is taken,
        which that thread takes too. */
    void waitForFullTextCheck();
    /** Records a failed write (message, and SQLite's words as the detail) and logs
        it once at INFO. */
    void recordWriteFailure (sqlite3* connection, const juce::String& message, const juce::String& detail = {});
    /** Runs one statement on the writer; false (error recorded) when it fails. */
    bool executeSQL (const juce::String& sql);
    /** On a fresh library filled from the window: its folders count as never walked
        knowing the mount table, as in a library from before. */
    bool forgetMountsLearnedByAdding();

    /** Commits leave the log to a checkpoint once it holds this many pages (SQLite's
        usual 1000 when never set); every such checkpoint first checks the file. */
    void setAutoCheckpointPages (int pages) noexcept { autoCheckpointPages = pages; }
    int getAutoCheckpointPages() const noexcept { return autoCheckpointPages; }
    juce::ReadWriteLock& getDatabaseLock() noexcept { return databaseLock; }

    //==============================================================================
    // Errors
    DatabaseError getLastError() const;

    //==============================================================================
    // Transactions and maintenance
    bool beginTransaction();
    bool commitTransaction();
    void checkpointWAL();
    void saveToFile();
    bool vacuumDatabase();

    /** The genre backfill asks this for a path's genre; by default the analysis' genre detector. */
    void setGenreDetector (std::function<juce::String (const juce::String&)> detector);

    //==============================================================================
    // File records
    std::unique_ptr<MidiFileRecord> getFileById (int32_t id);

    /** None both for "no such row" and for a failed read. */
    std::unique_ptr<MidiFileRecord> getFileByPath (const juce::String& path);

    /** The same look-up telling a failed read (no value) from no row (a null record),
        so that a failed read is never taken for a file new to the library. */
    [[nodiscard]] std::optional<std::unique_ptr<MidiFileRecord>> lookUpFileByPath (const juce::String& path);

    /** Every record in file-name order; empty when the read fails, even part-way. */
    std::vector<MidiFileRecord> getAllFiles();

    /** Every record, or no value when the read failed (even part-way). */
    [[nodiscard]] std::optional<std::vector<MidiFileRecord>> readAllFiles();

    /** The records whose path lies strictly inside the folder (exact, case-sensitive
        prefix), read through the path index: only that folder's rows are visited.
        No value when the read failed. */
    [[nodiscard]] std::optional<std::vector<MidiFileRecord>> readFilesUnderFolder (const juce::String& folderPath);

    int32_t getTotalFileCount();
    std::vector<MidiFileRecord> getMissingFiles();
    bool hasFilesInFolder (const juce::String& folderPath);
    int32_t getFileCountForFolder (const juce::String& folderPath);

    /** Inserts a row; on a path that is already stored only the file's own and the
        analysis columns change (rating, notes, octave, play statistics, date added and
        a manual genre stay as stored). The row's id, or -1. */
    int32_t addFile (const MidiFileRecord& record);
    bool updateFile (const MidiFileRecord& record);

    /** addFile for many records in one transaction: one id per record in input order,
        or an empty list when the batch failed (nothing is then written). */
    std::vector<int32_t> addFilesBatch (const std::vector<MidiFileRecord>& records);

    /** The same, storing in the same transaction each record's fingerprint (one per
        record, in the same order; each gets its row's id; one with neither melody nor
        rhythm is not stored) and, when given, each record's galaxy vector (one per
        record likewise; an empty one is not stored). */
    std::vector<int32_t> addFilesBatch (const std::vector<MidiFileRecord>& records,
                                        std::vector<MidiFingerprint>* fingerprints,
                                        std::vector<GalaxyVectorRecord>* vectors = nullptr);

    using RowReplaced = ::RowReplaced;

    /** addFilesBatch that removes, in the same transaction and after the records are in,
        the rows replaced (files gone, each moved to a file of the batch): a moved file's
        row is never missing from the table, and its fields go to the new row of its own
        record as it leaves, to no byte twin of it. No row at leavingPaths (rows of files
        gone, those replaced among them) counts as away, so none gives a copy of its fields
        to a new file with its bytes: each leaves for its own new row. removedCount gets
        the rows removed (a row gone already is none). An empty list when the step failed
        (nothing is then written). */
    std::vector<int32_t> addFilesReplacing (const std::vector<MidiFileRecord>& records, std::vector<MidiFingerprint>* fingerprints,
                                            std::vector<GalaxyVectorRecord>* vectors, const std::vector<RowReplaced>& replaced,
                                            const juce::StringArray& leavingPaths, int& removedCount);

    /** Writes the analysis columns of each record's row by id (key, duration, tempo,
        counts, size, modification time, instruments, classification) in one
        transaction; user columns are never written, so edits made meanwhile stay. No row
        at leavingPaths (rows of files gone, leaving for their new rows) counts as away:
        none gives a copy of its fields to a row that learns its bytes. */
    bool updateFilesBatch (std::vector<MidiFileRecord> records, const juce::StringArray& leavingPaths = {});

    /** Records the file's modification time alone; false when no row has that path. */
    bool stampLastModified (const juce::String& path, int64_t lastModified);

    /** The most rows one of the batched writes below changes in one transaction. */
    static constexpr size_t rowsPerWriteStep = LibraryWrites::rowsPerWriteStep;

    /** stampLastModified for many files (path, time); the number of rows stamped, or
        -1 when a write failed (steps written before it stay). */
    int stampLastModified (const std::vector<std::pair<juce::String, int64_t>>& stamps);

    using FileStamp = ::FileStamp;

    /** Records the size and time of each file in its row and nothing else; the number of
        rows stamped, or -1 when a write failed (steps written before it stay). */
    int stampFiles (const std::vector<FileStamp>& stamps);

    /** removeFileByPath for many paths; the number of rows deleted, or -1 when a write
        failed (steps written before it stay). */
    int removeFilesByPath (const juce::StringArray& paths);

    /** Before rows are removed one by one: none of them takes a removed row's fields on
        the way (removeFilesByPath does this itself). False when the write failed. */
    bool noteRowsLeaving (const std::vector<int32_t>& ids);

    using RowAtTarget = ::RowAtTarget;

    /** Gives the row at fromPath the path toPath (its name and relative path with it),
        every other column as stored; false when no row is at fromPath, or one is at
        toPath already and atTarget refuses. For a row whose file the listing names
        anew, not for a move. */
    bool moveFileRow (const juce::String& fromPath, const juce::String& toPath, RowAtTarget atTarget = RowAtTarget::refuse);

    /** True when a row was deleted. */
    bool removeFile (int32_t id);
    bool removeFileByPath (const juce::String& path);

    using UserFields = ::UserFields;

    /** Deletes the rows of these ids in statements of at most removeChunkSize ids, far
        below SQLite's limit on bound values. The number of rows deleted, or -1 when a
        statement failed (rows of the statements before it stay deleted). */
    int removeFilesByIds (const std::vector<int32_t>& ids, UserFields userFields = UserFields::keep);

    static bool setKeepsUserFields (sqlite3* writer, bool keeps) { return LibraryWrites::setKeepsUserFields (writer, keeps); }

    /** How many removed files' user fields are kept; -1 when it cannot be read. */
    int64_t getKeptUserFieldCount();

    /** A row whose content hash is not known yet. */
    struct UnhashedFile
    {
        int32_t id = -1;
        juce::String filePath;
        int64_t fileSize = 0;
    };

    /** Up to limit rows without a content hash with ids above afterId, by id. */
    std::vector<UnhashedFile> getFilesWithoutContentHash (int32_t afterId, int limit);

    /** Stores the (id, hash) pairs on rows that have no hash yet; nothing else of a row
        changes and no kept field moves. The rows changed, or -1 when the write failed. */
    int storeContentHashes (const std::vector<std::pair<int32_t, int64_t>>& hashes);

    /** The (old path, new path) pairs of files whose kept fields were given to a file at
        another path since the last call, oldest first; each is told once. Either may be
        a name no file has: where what is kept by path waits for a file whose path
        another file's row holds meanwhile. */
    std::vector<std::pair<juce::String, juce::String>> takeUserFieldMoves();

    /** Notes (old path, new path) pairs of files a scan found moved, for takeUserFieldMoves
        to tell, unless a move from the old path waits already (the fields given back).
        False when the library refused the write. */
    bool noteFileMoves (const std::vector<std::pair<juce::String, juce::String>>& moves);

    /** The (path, new path) pairs of files whose fields a new file got a copy of since the
        last call (a drive back under another name while its rows are away), oldest
        first; each is told once. What is kept by path is copied the same way. */
    std::vector<std::pair<juce::String, juce::String>> takeUserFieldCopies();
    static constexpr size_t removeChunkSize = 500;

    /** Sets a row's tempo alone; false when no row has the id. */
    bool updateTempo (int32_t id, int32_t bpm);

    bool updateRating (int32_t id, int32_t rating);
    bool updateDescriptionByPath (const juce::String& path, const juce::String& description);
    /** Sets a row's octave shift alone (-4 to 4), so that a scan's write to the row made
        meanwhile stays; false for a shift outside the column's range or no such row. */
    bool updateOctaveOffsetByPath (const juce::String& path, int32_t octaveOffset);
    bool updatePlaybackTracking (int32_t id);
    /** Adds plays to the file's count, the last of them at lastPlayedMillis; the last
        played and accessed times never move back. */
    bool addPlays (int32_t id, int32_t plays, juce::int64 lastPlayedMillis);

    /** Sets every file's play time to 0, which empties the "Recent" collection. False
        when the database is closed or the update fails (the reason is in the DEBUG log). */
    bool clearRecentFiles();

    static MidiFileRecord recordFromStatement (sqlite3_stmt* statement);
    static std::unique_ptr<MidiFileRecord> recordPtrFromStatement (sqlite3_stmt* statement);

    //==============================================================================
    // Watched folders
    int32_t addWatchedFolder (const WatchedFolder& folder);
    void updateWatchedFolder (const WatchedFolder& folder);
    bool updateWatchedFolderOnlineStatus (int32_t id, bool online);
    bool removeWatchedFolder (int32_t id);
    std::unique_ptr<WatchedFolder> getWatchedFolderByPath (const juce::String& path);

    /** The journal that keeps the user's watched folders outside the library file, told
        of every folder added, changed, removed or put in another order (may be null). */
    void journalWatchedFoldersIn (UserFieldJournalLink* journal) noexcept { folderJournal = journal; }
    /** Tells that journal the folders as the library has them now. */
    void journalWatchedFolders();

    /** Every folder in the user's order (empty also when the read fails). */
    std::vector<WatchedFolder> getAllWatchedFolders();
    std::vector<WatchedFolder> getEnabledWatchedFolders();

    /** The same reads, with no value when the read failed, so that a failed read is
        never taken for "no folders". */
    [[nodiscard]] std::optional<std::vector<WatchedFolder>> readAllWatchedFolders();
    [[nodiscard]] std::optional<std::vector<WatchedFolder>> readEnabledWatchedFolders();

    /** The folder's records; empty when the read fails, even part-way. */
    std::vector<MidiFileRecord> getFilesByWatchedFolder (int32_t folderId);
    [[nodiscard]] std::optional<std::vector<MidiFileRecord>> readFilesByWatchedFolder (int32_t folderId);

    /** Deletes the rows of folders that are gone: rows whose folder is not in the list
        and is either no longer watched or watched, enabled and known to be missing
        from the disk. A disabled folder, and one that still exists on disk or cannot
        be reached right now, keeps its rows; an empty list deletes nothing. What is
        known to be missing is for isKnownMissingFolder to say (FolderWalk's). */
    void cleanupOrphanedFiles (const std::vector<WatchedFolder>& folders,
                               const std::function<bool (const juce::File&)>& isKnownMissingFolder);
    int32_t getActiveFileCount (const std::vector<WatchedFolder>& folders);
    std::vector<juce::String> getAllDrumSubfolderPaths();

    static WatchedFolder folderFromStatement (sqlite3_stmt* statement);

    //==============================================================================
    // The drives of the folders

    /** Runs learn on the caller's thread the first time it is called after the library
        was opened; a call while it runs waits for its end, later ones return at once. */
    void learnVolumesOncePerOpen (const std::function<void()>& learn);

    //==============================================================================
    // Maintenance commands

    /** Up to limit (id, path) pairs of rows whose genre was not set by hand, with ids
        above afterId in ascending order; no value when the read failed. */
    [[nodiscard]] std::optional<std::vector<std::pair<int32_t, juce::String>>> readAutoGenreBatch (int32_t afterId,
                                                                                                   int limit);

    /** Stores detected genres (id, genre) with the source "auto" in one transaction,
        leaving any row whose genre was set by hand meanwhile. Rows written, or -1. */
    int storeDetectedGenres (const std::vector<std::pair<int32_t, juce::String>>& genres);

    /** Gives every row whose path lies below the folder (exact prefix followed by a
        separator, no pattern characters honoured) to the watched folder. Rows changed,
        or -1. */
    int assignFilesBelowFolder (int32_t watchedFolderId, const juce::String& folderPath);

    //==============================================================================
    // Full-text search
    std::vector<MidiFileRecord> searchFiles (const juce::String& query, const SearchContext* context = nullptr);
    std::vector<MidiFileRecord> searchFilesLike (const juce::String& query, bool includePath, const juce::String& folderPath);

    /** The records inside the scope that satisfy every term (any one with useOr), with
        the search bar's own rules for each field, in name order (bytes, then id), at
        most limit of them. Evaluated by SQLite with indexes; no value when the query
        cannot run.
    */
    std::optional<std::vector<MidiFileRecord>> searchByTerms (const std::vector<SearchTerm>& terms, bool useOr,
                                                              bool caseSensitive, const SearchContext& context, int limit);

    /** The FTS5 match expression for typed text: every term quoted, the last one a prefix. */
    static juce::String buildMatchExpression (const juce::String& query);

    /** Escapes %, _ and \ for a LIKE ... ESCAPE '\' pattern. */
    static juce::String escapeLike (const juce::String& text);

    //==============================================================================
    // Fingerprints and similarity
    bool storeFingerprint (const MidiFingerprint& fingerprint);

    /** storeFingerprint for many files in one transaction (one with a file id below
        1 is left out); false, with nothing written, when any of them fails. */
    bool storeFingerprints (const std::vector<MidiFingerprint>& fingerprints);

    std::unique_ptr<MidiFingerprint> getFingerprint (int32_t fileId);
    static float compareMelodyIntervals (const std::vector<int8_t>& a, const std::vector<int8_t>& b) { return FingerprintSimilarity::compareMelodyIntervals (a, b); }
    static float compareChordDegrees (const std::vector<int8_t>& a, const std::vector<int8_t>& b) { return FingerprintSimilarity::compareChordDegrees (a, b); }
    static float compareRhythmOnsets (const std::vector<float>& a, const std::vector<float>& b) { return FingerprintSimilarity::compareRhythmOnsets (a, b); }
    std::vector<MidiFileRecord> findSimilarWithFingerprints (int32_t fileId, int limit, SimilarityMode mode);

    //==============================================================================
    // Random sets and stack suggestions
    juce::String getRandomKeyWeighted();
    /** A random file to build a stack set on: a keyed file outside the drums, else any
        keyed file, else any file; 0 when the library is empty. */
    int getRandomStackSeedId();
    std::vector<MidiFileRecord> getRandomDrums (int count, const std::vector<int>& excludeIds);
    std::vector<MidiFileRecord> getFilesByKeyAndClassification (const juce::String& key,
                                                                const juce::String& alternateKey,
                                                                const juce::String& classification,
                                                                int limit,
                                                                const std::vector<int>& excludeIds);
    std::vector<MidiFileRecord> findSuggestionsForCell (const juce::String& classification,
                                                        int tempo,
                                                        const juce::String& key,
                                                        int anchorFileId,
                                                        int count,
                                                        const std::vector<int>& excludeIds);

    //==============================================================================
    // Genre tags
    /** False when the library refused the write (a missing row is no failure). */
    bool updateGenre (int32_t fileId, const juce::String& genre, const juce::String& genreSource);
    /** The rows changed, or -1 when the library refused the batch (nothing is written then). */
    int updateGenreBatch (const std::vector<std::pair<int, juce::String>>& updates, const juce::String& genreSource);
    int getFileCountForGenre (const juce::String& genre);

    using GenreTagChange = ::GenreTagChange;

    /** Makes the changes in their order in one transaction: every one or none. False
        when the library refused them (the reason in getLastError). */
    bool changeGenreTags (const std::vector<GenreTagChange>& changes);
    static juce::String changedGenreList (const juce::String& list, const GenreTagChange& change)
    {
        return GenreTags::changedGenreList (list, change);
    }
    bool clearGenreTag (const juce::String& genre) { return changeGenreTags ({{genre, {}}}); }
    bool renameGenreTag (const juce::String& oldName, const juce::String& newName);
    std::vector<std::pair<juce::String, int>> getGenreFolderBreakdown (const juce::String& genre, int limit);
    void streamParentFolderNames (const std::function<void (const juce::String&)>& callback);

    //==============================================================================
    // Galaxy storage
    bool storeGalaxyVector (const GalaxyVectorRecord& record);

    /** Stores the fingerprints, then the vectors, in one transaction: all or none. Rows
        with no file id, and vectors with no values, are left out. Rows of other tables,
        the file rows above all, are not touched. */
    bool storeFingerprintsAndVectors (const std::vector<MidiFingerprint>& fingerprints,
                                      const std::vector<GalaxyVectorRecord>& vectors);
    std::vector<std::pair<int, std::vector<float>>> getAllGalaxyVectors (int minQuality);
    bool storeGalaxyLayoutBatch (const std::vector<GalaxyLayoutPoint>& points);
    std::vector<GalaxyLayoutPoint> getGalaxyLayoutWithMetadata();
    /** The same rows handed over one at a time as they are read, none held: the map of a
        long library takes what it needs of each. False when the read failed (the rows
        handed over so far are not the layout). */
    bool forEachGalaxyLayoutRow (const std::function<void (const GalaxyLayoutPoint&)>& onRow);
    /** The rows of the newest layout; -1 when they could not be counted. */
    int countGalaxyLayoutRows();
    int getGalaxyLayoutVersion();
    void clearGalaxyLayout (int layoutVersion);
    std::vector<GalaxyAnchor> getAnchorVectorsWithPositions (int layoutVersion, int minQuality);
    void storeGalaxyLayoutMeta (const GalaxyLayoutMeta& meta);

private:
    friend struct SqliteDatabaseTestAccess;

    /** The periodic passive checkpoint (every 30 s once startCheckpointTimer ran). */
    void timerCallback() override;

    /** Creates or brings up to date every table, index and trigger; openDatabase runs it. */
    bool createTables();

    //==============================================================================
    // Statements and errors

    bool executeSQLOnConnection (sqlite3* connection, const juce::String& sql);
    sqlite3_stmt* prepareStatementOnConnection (sqlite3* connection, const juce::String& sql);
    void setError (DatabaseError::Type type, const juce::String& message, int code);
    void setErrorFromSqlite (sqlite3* connection, const juce::String& context);

    /** Every write goes through here: takes the write lock once, borrows the writer,
        begins a transaction (a savepoint inside one a caller began with
        beginTransaction), runs steps and commits. When steps returns false, throws or
        the commit fails, it rolls back, records the error as failureMessage with
        SQLite's words and logs it once. A library busy in another process is tried up
        to attempts times. */
    bool runWriteTransaction (const juce::String& failureMessage, const std::function<bool (sqlite3*)>& steps,
                              int attempts = 1);

    //==============================================================================
    // Schema steps and migrations
    bool createCollectionStatsTable();
    bool createSearchCacheTable();
    bool createFingerprintsTable();
    bool createGalaxyVectorsTable();
    bool createGalaxyLayoutTable();
    void ensureWatchedFolderDisplayOrderColumn();
    void ensureChordFingerprintColumns();
    void ensureWatchedFolderIsDrumColumn();
    void createDrumSubfolderPathsTable();
    void createUnreadableFilesTable();
    void createFolderVolumesTable();
    /** In the transaction that adds a watched folder: keeps the device it lies on now.
        True also when it could not: the folder is added all the same. */
    bool storeVolumeOfNewFolder (sqlite3* writer, const juce::String& folderPath, int32_t watchedFolderId);
    void removeDuplicateFilePathIndex();
    void ensureGenreColumns();
    void createKeptUserFieldsTable();

    /** What a write may give back by content: the paths of the kept rows and of the
        edited rows with the content of the records written whose files are away, each
        asked of the disk once, before the write (a new file is not yet a row then). */
    /** Texts looked up by their bytes, which hash and compare faster than characters. */
    struct Utf8Bytes
    {
        size_t operator() (const juce::String& text) const noexcept { return std::hash<std::string_view>() (view (text)); }
        bool operator() (const juce::String& a, const juce::String& b) const noexcept { return view (a) == view (b); }
        // The bytes end at the text's terminator: counted by strlen, not by decoding each
        // character as getNumBytesAsUTF8 does, several times the cost on a long text.
        static std::string_view view (const juce::String& text) noexcept { return text.toRawUTF8(); }
    };

    struct AwayTwins
    {
        std::unordered_set<juce::String, Utf8Bytes, Utf8Bytes> paths;
        std::set<std::pair<int64_t, int64_t>> contents; // (hash, size) of the records that have any

        // The edited rows away that were there before the open with each content, as
        // (id, path): of the newest, and of the names written when there are more; and
        // their user fields.
        std::map<std::pair<int64_t, int64_t>, std::vector<std::pair<int, juce::String>>> twinsByContent;
        std::map<int, MidiFileRecord> twinFields;
        std::optional<bool> anyKept; // learnt by the write, once
    };
    AwayTwins findAwayTwins (const std::vector<MidiFileRecord>& records);

    /** Inside a write, before the record is written: when it is to be a new row, nothing
        kept waits for it and an edited row with its bytes is away, that row's user
        fields merged into it, so that the new row is written once. The twin's id, 0 for
        none; noteCopiedRows must follow once the rows are noted new. */
    int mergeAwayTwinFields (sqlite3* writer, MidiFileRecord& record, AwayTwins& away);
    /** The rows at the paths are leaving, not away: none of them gives a copy. */
    static void leaveOut (AwayTwins& away, const juce::StringArray& leavingPaths);
    /** Each (new row, twin) pair: the twin's collections copied and the copy told. */
    bool noteCopiedRows (sqlite3* writer, const std::vector<std::pair<int32_t, int32_t>>& copies);

    /** Inside a write: gives each row (by id) that is new to the library the user fields
        kept for its path, else those kept for its content, else a copy of those of an
        edited row with its bytes, among the away ones that findAwayTwins found. False
        when a statement failed. */
    bool giveBackKeptFields (sqlite3* writer, const std::vector<int32_t>& ids, AwayTwins& away);
    /** Inside a write: the new rows of the ids (one per replaced row) take the fields of
        the rows they replace as those leave, and nothing kept for others; false when a
        statement failed. */
    static bool noteReplacingRows (sqlite3* writer, const std::vector<RowReplaced>& replaced, const std::vector<int32_t>& ids);
    /** Inside a write: removes the rows replaced, in statements of removeChunkSize ids;
        removed gets how many went. False when a statement failed. */
    static bool removeReplacedRows (sqlite3* writer, const std::vector<RowReplaced>& replaced, int& removed);
    /** Inside the write that made the rows: they are new to the library, so they may take
        what was kept. False when a statement failed. */
    bool noteNewFileRows (sqlite3* writer, const std::vector<int32_t>& ids);
    std::vector<std::pair<juce::String, juce::String>> takeUserFieldChanges (bool copies);

    /** The statement on the writer, prepared the first time; null when it cannot be
        prepared. Only inside a write; the caller resets it (ReusedStatement). */
    sqlite3_stmt* reusedStatement (sqlite3* writer, const juce::String& sql);
    void finalizeReusedStatements();
    void ensureLegacyColumns();
    void backfillGenres();

    SqliteConnectionPool::ConnectionHandle borrowWrite();
    bool columnExists (sqlite3* connection, const juce::String& table, const juce::String& column, bool* probeFailed = nullptr);
    void checkFullTextIndex (bool indexIsNew, bool triggersWereReplaced);
    void startFullTextCheckThread (bool triggersReplaced);
    /** The distinct watched-folder ids that rows name (no NULL); no value when the read failed. */
    std::optional<std::vector<int>> folderIdsOfRows();
    bool fullTextIndexSampleDrifted();
    int64_t queryCount (const juce::String& sql);
    std::optional<std::vector<WatchedFolder>> readFolders (const juce::String& sql);

    /** Every record of "SELECT <record columns> FROM midi_files <clauses>"; no value
        when the read fails, even part-way (the error is recorded and logged). */
    std::optional<std::vector<MidiFileRecord>> readRecordList (const juce::String& clauses,
                                                               const std::function<void (sqlite3_stmt*)>& bind,
                                                               const juce::String& operation);

    // The calls of the open, close and checkpoints into the life of the file
    // (LibraryFileLink); nothing without one.
    void rememberLibraryFile();
    void noteOwnChangeOfLibraryFile();
    void forgetLibraryFileDescriptors();
    void removeOwnLogFiles();
    void emptyLogOfLostFile (sqlite3* writer);

    /** Before an open: the logs beside a file that is not the one recorded go aside, and
        the record is marked for the open's own writes (or spoilt, when none is kept). */
    void takeNoteOfStampBeforeOpen (const juce::File& file);

    /** A checkpoint on the writer, only while the file is unchanged. */
    bool checkpointOwnFile (sqlite3* writer, int mode);
    static int afterCommit (void* self, sqlite3* writer, const char* name, int pages);

    juce::String databasePath;
    // Held by every look at the file and by each of Tessaro's own changes of it (a
    // checkpoint, the close), so that no look sees one half made.
    std::recursive_mutex fileChangeLock;
    std::atomic<int> autoCheckpointPages{1000};
    std::atomic<int> logFrames{-1}; // in the log as the last commit left it; -1 when not known
    bool keepsFileStamp = false;
    std::unique_ptr<LibraryFileStamp> fileStamp; // under fileChangeLock
    juce::Array<juce::File> strayLogsSetAside;
    mutable std::mutex knownFoldersLock;
    std::vector<WatchedFolder> lastKnownFolders;
    // The life of the file; made and attached once, kept until the library goes.
    std::mutex fileLinkLock;
    std::unique_ptr<LibraryFileLink> ownedFileLink;
    std::atomic<LibraryFileLink*> fileLink{nullptr};
    std::unique_ptr<SqliteConnectionPool> pool;
    juce::ReadWriteLock databaseLock;
    // After the pool: it goes first, writing what waits while the pool is still there.
    std::unique_ptr<LibraryEditQueue> editQueue;
    bool closingToOpen = false; // the close inside an open, which holds the lock the queue waits for
    std::atomic<UserFieldJournalLink*> folderJournal{nullptr};
    std::atomic<bool> open{false};
    bool fullTextCheckInBackground = false;
    bool fullTextCheckWaitsForStart = false;
    std::optional<bool> backgroundCheckReplacedTriggers;
    std::optional<bool> heldFullTextCheck; // whether the open replaced the triggers
    std::thread fullTextCheck;
    std::atomic<bool> periodicCheckpointEnabled{false};
    std::atomic<bool> transactionActive{false};
    std::atomic<bool> fullDiskMet{false}; // a statement met a full disk since createTables began
    DatabaseError lastError;
    mutable std::mutex errorMutex;
    std::function<juce::String (const juce::String&)> genreDetector;
    std::mutex volumeLearningLock; // held while the drives of an open are learned
    bool volumesLearned = false;

    // The statements a write runs for every row, prepared once on the writer and kept
    // until the library closes; only used and changed under the write lock.
    std::unordered_map<juce::String, sqlite3_stmt*, Utf8Bytes, Utf8Bytes> reusedStatements;
    // The same statements by the address of their text's bytes, which each key above holds
    // alive: a text shared with a key (a statement's text kept in a static) is found
    // without hashing its few kilobytes at every row.
    std::unordered_map<const char*, sqlite3_stmt*> reusedStatementsByText;
    sqlite3* reusedStatementsWriter = nullptr;
    // Whether a file is at the path; tests count the looks through it.
    std::function<bool (const juce::String&)> fileIsThere;

    JUCE_DECLARE_NON_COPYABLE (SqliteDatabase)
};

/** The name under which the error record's type is known elsewhere. */
namespace MidiFileDatabase
{
using DatabaseError = ::SqliteDatabase::DatabaseError;
}
