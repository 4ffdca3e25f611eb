#pragma once

#include "library/lists/CompactFileList.h"
#include "HeldLibraryWriter.h"
#include "LibraryFileLife.h"
#include "LibraryFileWatch.h"
#include "LibraryLossRecord.h"
#include "LibraryStartNotice.h"
#include "LibraryStartup.h"
#include "library/store/SqliteDatabase.h"
#include "UnsavedEdits.h"
#include "library/journal/UserFieldJournal.h"
#include "config/ConfigurationManager.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

/** The one owner of the library file's life while the application runs: it watches the
    file, and however the file is lost (copied over, emptied, cut short, deleted, moved
    away, its folder removed) it takes the same path: a copy of what is held is written
    beside the file off the message thread, each edit kept from then on goes into it, the
    user is asked once what to do, and a loss no copy holds is recorded for the next
    start. It makes a new library file, takes the file put at the path ("Use This
    Library"), hears of the file coming back and keeps the library at a quit or a signal.
    What it needs of the rows and edits the window holds, and of the window itself, comes
    through the two interfaces below. Message thread only. */
class LibraryFileKeeper
{
public:
    //==============================================================================
    // What the keeper needs of the rows and edits the window holds

    class HeldRows
    {
    public:
        virtual ~HeldRows() = default;

        /** The library's files as the window holds them, and whether they were read yet. */
        virtual const CompactFileList& fileList() const = 0;
        virtual bool fileListRead() const = 0;

        /** The edits kept in memory while the file is lost (see UnsavedEdits). */
        virtual int unsavedEditCount() const = 0;
        virtual LibraryFiller unsavedEditsSnapshot() const = 0;
        virtual UnsavedEdits copyOfUnsavedEdits() const = 0;
        virtual void mirrorUnsavedEditsInto (SqliteDatabase* copy) = 0;
        virtual void mirrorUnsavedEditsLater (std::shared_ptr<WaitingEdits> queue, const juce::File& copy) = 0;
        virtual bool unsavedEditsAllMirrored() const = 0;
        virtual void forgetUnsavedEditsWritten (const UnsavedEdits& written) = 0;
        /** The number saved into the library. */
        virtual int saveUnsavedEdits() = 0;

        /** The rows and edits written into a fresh library file. */
        virtual bool writeHeldLibraryInto (SqliteDatabase& fresh) = 0;
        virtual bool writeUnsavedEditsInto (SqliteDatabase& fresh) = 0;

        /** After a new file: what the list does not hold is kept aside, the list read
            again (when it was never read), or everything shown read from the library. */
        virtual void holdAnalysisInBackground() = 0;
        virtual void reloadFileListInBackground() = 0;
        virtual void refreshFromLibrary() = 0;
        /** The same with the read on a worker: after many rows changed (a give-back). */
        virtual void refreshFromLibraryInBackground() = 0;
    };

    //==============================================================================
    // What the keeper needs of the window: it shows and asks, the keeper decides

    enum class LossChoices
    {
        makeNewOrWait,
        useMakeNewOrWait // another file is at the path: it may be taken as it is
    };

    enum class LossAnswer
    {
        wait,
        useThisLibrary,
        makeNewLibraryFile
    };

    enum class JournalAnswer
    {
        bringUpToDate,
        keepAsItIs
    };

    class Window
    {
    public:
        virtual ~Window() = default;

        /** A passing status notice, or a lasting one (until another lasting one). */
        virtual void showStatusNotice (const juce::String& text, bool lasting) = 0;
        /** The lasting notice shown now, put back once the file is back. */
        virtual juce::String lastingStatusNoticeShown() const = 0;
        /** The question of the lost file; the answer goes to answerLossQuestion. One at a
            time: a question still open is dismissed first. */
        virtual void askAboutLostLibrary (const juce::String& title, const juce::String& text, LossChoices choices) = 0;
        virtual void dismissLostLibraryQuestion() = 0;
        virtual bool isLostLibraryQuestionOpen() const = 0;
        /** No copy could be written: told with "Keep Elsewhere...", whose folder goes to
            keepElsewhere. Dismissed (its chooser too) once a copy is written. */
        virtual void tellOfHeldCopyFailure (const juce::String& title, const juce::String& text) = 0;
        virtual void dismissHeldCopyFailure() = 0;
        /** The status bar offers "Make New Library File" while the file is lost. */
        virtual void offerNewLibraryFile (bool offer) = 0;
        virtual void refreshLibraryFileCount() = 0;
        virtual void showDialog (const juce::String& title, const juce::String& text) = 0;
        /** The question of a library the user chose that lacks later edits of the
            journal; the answer goes to answerJournalQuestion. */
        virtual void askAboutLibraryBehindJournal (const juce::String& title, const juce::String& text) = 0;
        /** The one notice of a start (see open), when it waited for the give-back. */
        virtual void showStartNotice (const juce::String& title, const juce::String& text) = 0;
        /** The journal's fields were given back after the window showed. */
        virtual void journalGivenBack() {}
    };

    LibraryFileKeeper (SqliteDatabase& database, Window& window);
    ~LibraryFileKeeper();

    /** The rows and edits the window holds; null while it holds none (before its lists
        are made and once they are taken down). */
    void setHeldRows (HeldRows* rows) noexcept { heldRows = rows; }

    //==============================================================================
    // Opening and watching

    /** What the start knows beside the library it opened. */
    using StartContext = LibraryStartNotice::Context;
    /** The one notice of a start (LibraryStartNotice). */
    using StartNotice = LibraryStartNotice::Notice;
    struct Opened
    {
        bool journalHeld = false;          // the library had taken every edit of the journal
        bool givingBack = false;           // it had not: startJournalUpkeep gives them back
        std::optional<StartNotice> notice; // none in the self-test mode, with nothing to tell, or while giving back
    };
    /** Right after LibraryStartup::open: the loss record's space is taken, and the start's
        one notice is made of what the last run lost, what an ended run left beside the
        library and the fields the journal gave back. A library that recorded every edit
        of the journal is given nothing, known at once, and a small journal is given back
        at once; for any other the give-back, and the notice with it, waits for
        startJournalUpkeep, while the journal is read on the keeper's thread and what a
        library the user chose lacks is counted there, for the question the window asks
        as soon as it can. */
    Opened open (const LibraryStartup::Result& result, UserFieldJournal& journal, const StartContext& start);

    /** Once the window shows: on a thread of the keeper's own, the fields the journal kept
        come back (told in the status bar meanwhile, then the start's notice is shown and
        the window reads the library again), and every field the library holds that the
        journal lacks is written into it, once for this journal, so that no loss of the
        file can take a field the journal never held. The journal outlives the keeper (or
        finishBeforeEnd), which stops the thread between parts and waits for it. */
    void startJournalUpkeep (UserFieldJournal& journal);
    /** Waits for that thread, and for what the keeper gave it since (an answer to the
        journal's question, a library taken as it is); false when it still runs after the time. */
    bool waitForJournalUpkeep (int milliseconds);
    /** A journal up to this size is given back at once by open, in a moment: the start's
        notice then comes with the window. */
    static constexpr juce::int64 journalGivenAtOnceBytes = 256 * 1024;
    /** The status bar's words while the journal gives back this many fields. */
    static juce::String givingBackWords (int fields);

    /** Takes the space of the loss record now, while there is room, for a loss later in
        this run; the last run's loss, if it recorded one (none in the self-test mode). */
    std::optional<LibraryLossRecord::Loss> openLossRecord (const juce::File& recordFile, bool selfTestMode);
    /** The start's notice, which told the last run's loss, was shown: the record goes. */
    void startNoticeShown();

    /** A start found a whole library the user chose (a backup put back, a file copied in)
        that lacks later edits of the journal, and asked before giving any: they are
        given to it now, or it is kept as it is, the edits not taken written to a file
        the question named. Either way the next start does not ask again. */
    void answerJournalQuestion (JournalAnswer answer);
    bool isJournalQuestionOpen() const noexcept { return journalBehind.has_value(); }
    /** The file the edits not taken go to; none while nothing is asked. */
    const juce::File& getNotTakenFile() const noexcept { return notTakenFile; }

    /** Starts looking at the open library's file; nothing when none is open. */
    void watch();
    bool isWatching() const noexcept { return fileWatch != nullptr; }
    /** One look at the file now. */
    void checkLibraryFile();
    bool isLibraryFileLost() const;

    /** The window's list changed: a list read before the loss that lands after it lets
        the library be kept now. */
    void heldRowsChanged();
    /** An edit was refused by the loss: it is kept in memory, and counted in a record of
        a library no copy holds. */
    void editRefusedByLoss();

    //==============================================================================
    // Losing the file

    /** Every way of losing the file comes here. */
    void libraryFileLost (LibraryFileState state);
    /** The question of the lost file, from what is kept now. */
    juce::String lostLibraryQuestionText() const;
    void answerLossQuestion (LossAnswer answer);
    /** The files of the library held: the window's list once read, until then those the
        held copy keeps; -1 when none of them is held. */
    int heldFileCount() const;

    //==============================================================================
    // The copy kept beside the lost file

    /** While the file is lost: what the window holds is written to a file beside the
        library (or in the folder chosen) and each edit kept from then on goes into it too,
        so that no end of the process loses them; a new library file is then that file. */
    void keepLibraryBeside();
    /** The answer to "Keep Elsewhere...": copies go to the folder, one is written now. */
    void keepElsewhere (const juce::File& folder);
    void setHeldCopyFolder (const juce::File& folder) { heldCopyFolder = folder; }
    /** The copy takes no more edits and is closed (its file stays). */
    void closeHeldCopy();
    static constexpr int heldCopyWaitMs = 30'000;

    const HeldLibraryWriter* getHeldWriter() const noexcept { return heldWriter.get(); }
    const juce::File& getHeldCopyFile() const noexcept { return heldCopyFile; }
    const HeldLibraryWriter* getNewFileWriter() const noexcept { return newFileWriter.get(); }

    //==============================================================================
    // Making a new file, taking the one at the path, the file back

    /** With the user's consent: a new library file, the kept edits in it. It is written
        on a thread of its own from a snapshot of the rows and edits (or is the copy kept
        beside the library, checked there) while the window answers. then hears whether
        it was made with every kept edit saved; false (said in a dialog or the status bar)
        when not all of that happened. Edits made meanwhile stay kept and are saved into it. */
    bool startNewLibraryFile (std::function<void (bool saved)> then);
    /** With the user's consent: the file put at the library's path is opened as it is,
        the kept edits are saved into it and the window shows its rows; the library held
        is kept as a file of its own (".kept-<time>"). */
    bool useLibraryFileAtPath();

    //==============================================================================
    // Quitting

    /** The question before a quit while the library lives only in memory or edits are
        kept there; none when nothing would be lost. */
    struct QuitQuestion
    {
        juce::String title, text;
    };
    std::optional<QuitQuestion> quitQuestion();
    /** The user quits without a new file: said in the log, with the copy that stays. */
    void quitWithoutKeeping();

    /** While the library file is lost: what the window holds is written to a file beside
        the library, as the process is about to end for `why` (a signal); the file, or
        none when nothing needed writing or it failed. */
    juce::File writeHeldLibraryBeside (const juce::String& why);
    /** A signal ends the process: a new file being written takes the path first, a copy
        is started if none is kept, each waited for without blocking the message thread
        until deadline (a millisecond counter); then quit runs. */
    void waitThenQuit (const juce::String& why, std::function<void()> quit, juce::uint32 deadline);
    /** The process ends: a new file being written and the copy are finished (each waited
        for at most heldCopyWaitMs), the copy closed. */
    void finishBeforeEnd();

private:
    std::optional<StartNotice> startNotice (const LibraryStartNotice::Findings& found, const UserFieldJournal::GivenBack& givenBack) const;
    void tellGivingBack (int fields);
    void journalFieldsGivenBack (const UserFieldJournal::GivenBack& given);

    /** On the keeper's thread, after the work it has: the journal's long reads and writes. */
    void runOnJournalThread (std::function<void()> work);
    /** Tells the status bar, on the message thread, that the journal is giving back. */
    static UserFieldJournal::Progress givingBackTold (juce::WeakReference<LibraryFileKeeper> keeper);
    void askAboutLibraryBehindJournal();
    void libraryBehindJournalCounted (const UserFieldJournal::Behind& behind);
    void laterEditsGivenBack (const UserFieldJournal::GivenBack& given);
    void keptAsItIs (const juce::String& whyNot, int edits);
    void askAboutLostLibrary();
    void retellLostLibrary();
    LibraryFiller heldLibraryFiller();
    LibraryFiller keptEditsWriter();
    HeldLibrary heldLibrarySnapshot();
    bool nothingHeld() const;

    void newLibraryFileWritten (bool quitting = false);
    bool newLibraryFileMade (bool made, const UnsavedEdits* written, bool quitting, const juce::String& why = {});
    void finishNewLibraryFile (bool quitting);
    void libraryFileBack (const juce::String& how);
    void tellBackOnce (const juce::String& how);

    void startHeldCopy (const juce::File& copy);
    void heldCopyWritten (bool tell = true);
    void finishHeldCopy (bool quitting = false);
    void tellOfHeldCopyFailure (const juce::String& why);
    void tellOfHeldCopyKept (int rows);
    void keepLibraryTakenOver (const juce::File& copy, bool tell);

    void recordLibraryLoss (const juce::String& error = {});
    void libraryKeptAfterLoss (const juce::File& copy);
    void clearLossRecord();

    void waitAgainThenQuit (const juce::String& why, std::function<void()> quit, juce::uint32 deadline);
    void stopJournalUpkeep();

    SqliteDatabase& database;
    LibraryFileLife& life; // attached to database, which keeps it
    Window& window;
    HeldRows* heldRows = nullptr;
    UserFieldJournal* fieldJournal = nullptr; // the start's, from open on

    std::optional<UserFieldJournal::Behind> journalBehind; // while the start's question is open
    std::optional<bool> askWhetherBehind;                  // counted from the open on: changedElsewhere
    juce::File notTakenFile;

    std::unique_ptr<LibraryFileWatch> fileWatch;
    juce::String lastingNoticeBeforeLoss;
    juce::String libraryFileBackWords;        // how the library came back, when a new file was made
    bool libraryLossTold = false;             // since the file was last writable
    juce::String libraryLossQuestionText;     // the question last asked
    bool heldCopyRefused = false;             // the last try to write a copy failed
    int editsSavedWithNewFile = 0;            // the kept edits written into the new file itself
    std::unique_ptr<SqliteDatabase> heldCopy; // the library kept beside its lost file
    juce::File heldCopyFile;
    std::unique_ptr<HeldLibraryWriter> heldWriter;    // the copy being written, if any
    std::unique_ptr<HeldLibraryWriter> newFileWriter; // the new library file being written, if any
    bool newFileFromCopy = false;                     // it is the copy kept beside the library
    std::optional<UnsavedEdits> newFileEdits;         // the kept edits it was written with
    std::function<void (bool saved)> whenNewFileMade;
    juce::File heldCopyFolder;        // where copies go when not beside the library
    bool heldCopyFailureTold = false; // since the file was lost
    bool keepHeldCopyOnceWritten = false;
    juce::String heldCopyTakenOverWords;                                                                 // where the library taken over is kept, for the notice
    bool libraryFolderWasGone = false;                                                                   // while the file was lost: its folder went with it
    std::shared_ptr<std::atomic<bool>> heldCopyMadeFolder = std::make_shared<std::atomic<bool>> (false); // set on the writer's thread
    std::unique_ptr<LibraryLossRecord> lossRecord;                                                       // its space taken at start
    juce::Time libraryLostAt;                                                                            // when the file was lost, while it is
    LibraryFileState libraryLostState = LibraryFileState::unchanged;
    bool lossRecordWritten = false;   // this run's loss is in the record
    bool lastRunLossInNotice = false; // the start's notice tells the last run's
    juce::String lossRecordCause;     // why no copy was written, while none is
    std::optional<LibraryStartNotice::Findings> startWaitingForGiveBack;
    juce::String givingBackShown; // the status bar's words while giving back
    std::atomic<bool> journalUpkeepStopping{false};
    bool journalUpkeepStarted = false;
    std::atomic<bool> libraryWasBehind{false}; // the count at the open found edits to ask of
    std::atomic<int> journalWork{0};           // the latest work given to the keeper's thread
    juce::WaitableEvent journalUpkeepDone{true};
    std::thread journalUpkeep; // last: it goes first

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryFileKeeper)
    JUCE_DECLARE_NON_COPYABLE (LibraryFileKeeper)
};
