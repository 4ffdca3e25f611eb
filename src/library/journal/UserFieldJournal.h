#pragma once

#include "HeldEditJournal.h"
#include "library/store/UserFieldJournalLink.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class SqliteDatabase;

/** A field of a file (its path and kind), hashed: a hundred thousand of them are
    looked up at every start. */
struct UserFieldKeyHash
{
    size_t operator() (const std::pair<juce::String, int>& key) const noexcept
    {
        return (size_t) key.first.hashCode64() * 31u + (size_t) key.second;
    }
};

/** What a file is known by besides its path, when the caller knows it. */
struct UserFieldContent
{
    juce::int64 fileSize = 0;
    juce::int64 contentHash = 0;
};

/** The user's own fields of every file, kept outside the library's folder as they are
    set, so that no loss of the library file (copied over, emptied, deleted, its folder
    removed) and no end of the process loses one: each start gives the library opened
    every field it does not hold.

    An append-only file of JSON lines, one an edit. Each edit is one plain write on the
    caller's thread (in the system's cache at once, so a kill loses none); a thread of
    the journal's own syncs it to the disk and, as the file grows, compacts it to the
    last value of each field, which is never less than the library could lack. The line
    of the highest sequence is a field's value, whatever the lines' order. A line that
    does not read (cut short by a crash, zeros a crash left, edited by hand) holds no
    other back: it is set aside, named, and kept in the journal as it is.

    Its first line names the journal (a random id, kept through compaction) and the
    highest sequence compacted, so that a library can record how far into this journal
    it holds the edits; a start whose library holds them all reads only the first and
    last lines, and the rest of the journal only once something asks for its fields.
*/
class UserFieldJournal : public UserFieldJournalLink
{
public:
    enum class Field
    {
        rating,
        notes,
        octave,
        play,
        genre,
        loopRegion,
        watchedFolder // its path; the value is [shown name, place in the user's order]
    };

    /** A file's field as the user last set it. */
    struct Value
    {
        juce::String path;
        Field field = Field::rating;
        juce::var value;            // stars, text, octave shift, genre list, or [start, end] of a loop region
        juce::String genreSource;   // of a genre: "manual", or "auto" once the last was taken off
        int playCount = 0;          // of a play: the file's count with it
        bool playsAdded = false;    // the count is plays to add (from an older journal), not the total
        juce::int64 lastPlayed = 0; // of a play, ms since 1970
        juce::int64 fileSize = 0;   // what the file is known by when no row has its path
        juce::int64 contentHash = 0;
        juce::int64 sequence = 0;
    };

    using Content = UserFieldContent;

    /** The key naming the journal that holds every field the library holds. */
    static constexpr const char* libraryFieldsKey = "user_fields_in_journal";

    /** Reads the journal at file (made when missing) and keeps it open for edits. */
    explicit UserFieldJournal (const juce::File& file);
    /** Syncs what was written and ends the journal's thread; a journal that holds far
        more lines than fields is compacted first. */
    ~UserFieldJournal() override;

    const juce::File& getFile() const noexcept { return file; }

    //==============================================================================
    // Edits, each written as it is made; any thread

    void setRating (const juce::String& path, int stars, Content content = {});
    void setNotes (const juce::String& path, const juce::String& notes, Content content = {});
    void setOctave (const juce::String& path, int octave, Content content = {});
    /** knownCount: the plays the caller knows of before this one. */
    void addPlay (const juce::String& path, int knownCount, juce::int64 playedAtMillis, Content content = {});
    /** An empty genre with "auto" is a genre taken off. */
    void setGenre (const juce::String& path, const juce::String& genre, const juce::String& source, Content content = {});
    /** A region over the whole file is no region. */
    void setLoopRegion (const juce::String& path, float start, float end);
    /** A genre tag renamed (or taken off, to empty) on every file. */
    void changeGenreTag (const juce::String& from, const juce::String& to);
    /** The user asked the library to forget the file's fields. */
    void forget (const juce::String& path);

    void watchFolder (const juce::String& path, const juce::String& displayName, int position) override;
    void unwatchFolder (const juce::String& path) override;

    /** Edits an older run kept beside a copy of the library, taken in as if made now. */
    bool takeIn (const std::vector<HeldEditJournal::Edit>& edits);

    /** False once a write failed (the disk is full): the failure is logged once. */
    bool isWriting() const;
    /** Told once, why, when an edit could first not be written or synced, on the thread
        that met it (under the journal's lock: post it on). */
    void setWriteFailureHook (std::function<void (const juce::String& why)> hook);

    //==============================================================================
    // What the journal holds

    /** The last value of every field, oldest edit first. */
    std::vector<Value> values() const;
    /** Those of one field alone: a copy of every value is made only where every one is read. */
    std::vector<Value> values (Field only) const;
    std::optional<Value> find (const juce::String& path, Field field) const;

    /** The last value of every field in a journal file, oldest first; lines that do not
        read, and those the library could not take, are left out. */
    static std::vector<Value> read (const juce::File& journal);

    //==============================================================================
    // Lines the library could not take

    /** The library's own limits of a field (its CHECKs, and the note the notes field takes). */
    static constexpr int lowestRating = 0, highestRating = 5;
    static constexpr int lowestOctave = -4, highestOctave = 4;
    static constexpr int longestNotes = 500;

    /** Why the library could not take the value ("a rating of 9, where 0 to 5 fit"), or
        empty when it fits. */
    static juce::String whyUnfit (const Value& value);

    /** A line the library cannot take, copied to setAsideFileOf, never dropped: one that
        does not read (a NUL byte, junk, a line cut short, an edit of a kind this version
        does not know), kept in the journal as it is through every compaction, or one that
        reads but does not fit (a value of the wrong type, a fraction where a whole number
        belongs, one past the library's limits), left out of the fields so that it never
        replaces an earlier value nor fails the rest of a give-back. */
    struct UnfitLine
    {
        int line = 0; // in the journal as it was read
        juce::String why;
        std::string bytes; // as the journal holds it
        bool reads = true; // false: it does not read, and stays in the journal
    };
    /** Those found by the last whole read of this journal. */
    std::vector<UnfitLine> unfitLines() const;
    static juce::File setAsideFileOf (const juce::File& journal);

    //==============================================================================
    // Giving back

    struct GivenBack
    {
        int intoRows = 0; // fields a row of the library took (by its path, else by its content)
        int kept = 0;     // fields kept by path for files the library does not hold
        int folders = 0;  // watched folders the library lacked
        bool failed = false;
        bool current = false; // the library had recorded every edit of the journal: nothing was read
        juce::String why;
        std::vector<UnfitLine> unfit;     // lines of the journal the library could not take, set aside
        juce::String notSetAside;         // why they could not be set aside, when they could not
        std::map<Field, int> byKind;      // of the fields written
        juce::StringArray foldersNotHere; // watched folders the library lacked in another user's home, not added
        juce::StringArray foldersAway;    // those added that are not there now (a drive away), offline
        int fields() const noexcept { return intoRows + kept; }
        int total() const noexcept { return fields() + folders; }
    };

    /** Hears how many of the fields read have been given so far, of how many; between
        the parts of a give-back, no lock held. */
    using Progress = std::function<void (int given, int of)>;
    /** Fields written a part at a time (each part a transaction of its own). */
    static constexpr int givingPart = 2000;
    /** Called in each part of a give-back, the library held; tests edit there. */
    static std::function<void()> duringEachPart;

    /** Every watched folder the open library lacks, added to it, then every field (but
        loop regions) it does not hold, written into it in one transaction: into the row
        at the file's path, else into one with its content, else kept by path for the file
        (a scan that adds it gives them back). Playing the journal twice changes nothing
        the second time. The library records, with the last part written, the journal and
        its last edit so given; a library whose record names them already is given
        nothing and the journal is not read. Any thread: a field the journal takes a newer
        edit of while this runs (the window's) keeps that edit. */
    GivenBack giveBackTo (SqliteDatabase& database, const Progress& progress = {}, const std::atomic<bool>* stop = nullptr);
    /** The library recorded every edit of the journal: giveBackTo would read nothing. */
    bool isHeldBy (SqliteDatabase& database) const;

    /** At a clean end: the edits made since the library given back to last recorded
        (those it lacks written into it as giveBackTo would), and the record advanced to
        the journal's last edit, in one transaction. False when the library holds no
        record of this journal's from this run, or a write failed: the next start then
        gives back as ever. */
    bool recordHeldBy (SqliteDatabase& database);

    /** What the edits after a library's record of this journal would change in it. */
    struct Behind
    {
        juce::int64 recordedUpTo = 0; // 0 when the library holds no record of this journal
        bool ofThisJournal = false;
        std::vector<Value> later; // the journal's values set since that giving back would write
        GivenBack changes;        // what giving them back would write (nothing is)
    };
    /** Of a library the user chose (changedElsewhere: not the file Tessaro last left),
        or one asked of before and not answered: what the edits after its record of this
        journal (all, when it holds none) would change. None when they would change
        nothing. Only a mark that it was asked of is written, which the next give-back or
        keepAsItIs takes away. */
    std::optional<Behind> behindIn (SqliteDatabase& database, bool changedElsewhere);
    /** Whether behindIn may find anything to ask of: a library the user chose, or one
        asked of before. One read, where behindIn reads the whole journal against it. */
    bool mayBeBehindIn (SqliteDatabase& database, bool changedElsewhere);
    /** The later edits given back, as giveBackTo gives, and the record advanced. */
    GivenBack giveLaterBackTo (SqliteDatabase& database, const Behind& behind, const Progress& progress = {}, const std::atomic<bool>* stop = nullptr);
    /** The library is kept as it is: where it holds a file's rating, notes, octave or
        genre other than one of these values, the journal takes the library's, and the
        library records that it holds every edit of the journal. False when that could
        not be written (nothing is recorded then). */
    bool keepAsItIs (SqliteDatabase& database, const std::vector<Value>& over);

    /** The sequence of the last edit, and the journal's id. */
    juce::int64 lastSequence() const;
    juce::String identity() const;

    /** Reads every line now, with the journal's lock held only at the end, for a
        give-back or a count that is to come (any thread; nothing when read already). */
    void readWhole() const { loadUnlocked(); }

    /** How often the journal's lines were read whole since it was opened (tests). */
    int bodyReads() const;

    //==============================================================================
    // Holding what a library holds

    /** Every field the open library holds that the journal lacks (set by an older
        version before the journal, or in a library from elsewhere) written into the
        journal, which from then on is never less than the library; the library then
        records that this journal holds its fields, and a later call reads nothing. Right
        after the open, before anything can edit or lose the library: it reads the whole
        library once (100,000 fields in well under a second), and the journal when it
        does not yet hold them. The fields written, or -1 when the library could not be
        read, the journal not written, or stop was set (the next call finishes it). */
    int holdFieldsOf (SqliteDatabase& database, const std::atomic<bool>* stop = nullptr);
    /** The same for a library file no database has open (a copy about to be removed):
        true once the journal holds every field the file holds. */
    bool holdFieldsOf (const juce::File& library);
    /** The user's fields a library file holds; none when it cannot be read. */
    static std::optional<std::vector<Value>> fieldsOf (const juce::File& library);

    /** The words for the window of what giveBackTo did; empty when nothing was given. */
    static juce::String describe (const GivenBack& given, const juce::File& journal, const juce::File& library);

    //==============================================================================
    // Compaction

    /** Compacts now on the journal's thread and waits for it; false when it failed. */
    bool compactNow();
    /** Compacts once the file holds this many lines beyond its values (tests set it low). */
    void setCompactionSlack (int lines);
    /** Waits until everything written so far is synced; false when a sync failed. */
    bool waitForSync();

    /** The text of a journal holding these values (one line each). */
    static juce::String textOf (const std::vector<Value>& values);

private:
    struct Snapshot;
    /** wouldWrite: a dry run, which writes nothing into the library and lists there the
        values it would write (the fields and watched folders counted). */
    GivenBack giveBack (SqliteDatabase& database, const Snapshot& given, const Progress& progress, const std::atomic<bool>* stop, std::vector<Value>* wouldWrite = nullptr);
    /** The fields (but plays) of an edit after the sequence. */
    std::vector<std::pair<juce::String, int>> editedSince (juce::int64 sequence) const;
    /** Reads every line once, for what asks the fields; the lock is held. */
    void loadLocked() const;
    /** The same off the lock, for a thread that reads a large journal while edits go on. */
    void loadUnlocked() const;
    /** The lines of a whole read the library cannot take, set aside (and told, when tell). */
    void takeAside (std::vector<UnfitLine> aside, bool tell) const;
    std::vector<Value> valuesLocked() const;
    /** A folder the journal holds as the library does, known without reading it. */
    void assumeFolder (const juce::String& path, const juce::String& displayName, int position);
    void openHeader();
    void append (Value value);
    /** A line could not be written: logged, and told, once. */
    void writeFailedLocked();
    void appendLocked (Value value);
    /** The values appended in one write, each with a sequence of its own. */
    void appendAllLocked (std::vector<Value> values);
    /** The values the journal holds no field of (nor as high a count of plays) appended;
        how many, or -1 when stop was set. */
    int takeInLacking (const std::vector<Value>& held, const std::atomic<bool>* stop);
    /** A line that marks the path (a forget, an unwatch); the lock is held. */
    void writeMarkLocked (const char* kind, const juce::String& path);
    void run();
    bool compactLocked (std::unique_lock<std::mutex>& held);
    /** More than twice as many lines as fields, and the slack beyond; the lock is held. */
    bool outgrownLocked() const;
    bool openForAppend();

    const juce::File file;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    // Read on first need (values(), find()), so mutable.
    mutable std::unordered_map<std::pair<juce::String, int>, Value, UserFieldKeyHash> fields;
    mutable juce::int64 nextSequence = 1;
    juce::String id;
    // Until read, fields holds only this run's edits, each also in the file.
    mutable bool loaded = false;
    mutable int loads = 0;
    mutable std::vector<UnfitLine> unfit;
    mutable juce::String unfitNotSetAside; // why the last whole read could not set them aside
    mutable int unreadKept = 0;            // lines that do not read, which the file keeps
    juce::int64 heldUpTo = -1;             // the library's record as given back or found this run
    juce::int64 lastTagChange = 0;         // a tag change touches fields of any sequence
    int descriptor = -1;
    mutable int linesWritten = 0;
    int compactionSlack = 20000;
    juce::int64 compactedUpTo = 0; // the header's: the last sequence compacted
    int compactedValues = 0;       // and the fields it kept
    juce::int64 written = 0, synced = 0;
    bool syncFailed = false;
    bool writeFailed = false;
    int compactionsAsked = 0, compactionsDone = 0;
    bool lastCompactionOk = true;
    bool stopping = false;
    std::function<void (const juce::String& why)> onWriteFailure;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (UserFieldJournal)
};
