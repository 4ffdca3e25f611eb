#include "LibraryFileKeeper.h"

#include "LibraryStartNotice.h"
#include "NewLibraryFile.h"
#include "config/LogManager.h"
#include "platform/AtomicFileWriter.h"
#include "platform/ThreadPriority.h"

#include <utility>

namespace
{
void log (const juce::String& text)
{
    LogManager::info ("LibraryFileKeeper: " + text);
}

/** Waits for a file being written; one still unfinished is left to its thread, logged. */
bool doneWithin (HeldLibraryWriter* writer, int milliseconds, const char* what)
{
    if (writer == nullptr)
        return false;
    if (writer->waitUntilDone (milliseconds))
        return true;
    log (juce::String (what) + " " + writer->getFile().getFullPathName() + " was not finished within " + juce::String (milliseconds / 1000) + " s");
    return false;
}

/** Runs on the message thread later, unless the keeper went meanwhile. */
template <typename Call>
void postTo (juce::WeakReference<LibraryFileKeeper> keeper, Call call)
{
    juce::MessageManager::callAsync ([keeper, call] {
        if (auto* alive = keeper.get())
            call (*alive);
    });
}
} // namespace

LibraryFileKeeper::LibraryFileKeeper (SqliteDatabase& db, Window& w)
    : database (db), life (LibraryFileLife::of (db)), window (w)
{
}

LibraryFileKeeper::~LibraryFileKeeper()
{
    stopJournalUpkeep();
    masterReference.clear();
}

void LibraryFileKeeper::runOnJournalThread (std::function<void()> work)
{
    // One piece of work at a time, each after the one before.
    const int generation = ++journalWork;
    journalUpkeepDone.reset();
    journalUpkeep = std::thread ([this, generation, before = std::move (journalUpkeep), work = std::move (work)]() mutable {
        if (before.joinable())
            before.join();
        work();
        if (journalWork == generation)
            journalUpkeepDone.signal();
    });
}

void LibraryFileKeeper::startJournalUpkeep (UserFieldJournal& journal)
{
    if (! database.isOpen() || std::exchange (journalUpkeepStarted, true))
        return;
    const bool giving = startWaitingForGiveBack.has_value();
    const bool asked = std::exchange (askWhetherBehind, std::nullopt).has_value();
    runOnJournalThread ([this, &journal, giving, asked, keeper = juce::WeakReference<LibraryFileKeeper> (this)] {
        // A library the user chose, counted since the open, is given nothing before the
        // user answers.
        const bool behind = asked && libraryWasBehind;
        if (giving && ! behind)
        {
            // A give-back of many fields keeps a core busy for seconds: the window's
            // clicks and paints take a busy machine's cores first. This thread is the
            // give-back's own: the count the user is asked about runs at the window's pace.
            lowerCurrentThreadPriority();
            const auto given = journal.giveBackTo (database, givingBackTold (keeper), &journalUpkeepStopping);
            if (! journalUpkeepStopping)
                postTo (keeper, [given] (LibraryFileKeeper& alive) { alive.journalFieldsGivenBack (given); });
        }
        journal.holdFieldsOf (database, &journalUpkeepStopping);
    });
}

UserFieldJournal::Progress LibraryFileKeeper::givingBackTold (juce::WeakReference<LibraryFileKeeper> keeper)
{
    return [keeper] (int given, int of) {
        if (given == 0 && of > 0)
            postTo (keeper, [of] (LibraryFileKeeper& alive) { alive.tellGivingBack (of); });
    };
}

void LibraryFileKeeper::libraryBehindJournalCounted (const UserFieldJournal::Behind& behind)
{
    journalBehind = behind;
    if (startWaitingForGiveBack)
        startWaitingForGiveBack->journalAsks = true;
    // The start's notice, nothing given; then the question.
    journalFieldsGivenBack (UserFieldJournal::GivenBack{});
    askAboutLibraryBehindJournal();
}

bool LibraryFileKeeper::waitForJournalUpkeep (int milliseconds)
{
    return ! journalUpkeep.joinable() || journalUpkeepDone.wait (milliseconds);
}

void LibraryFileKeeper::stopJournalUpkeep()
{
    // What it did not write yet, the next start writes: nothing is recorded before.
    journalUpkeepStopping = true;
    if (journalUpkeep.joinable())
        journalUpkeep.join();
}

juce::String LibraryFileKeeper::givingBackWords (int fields)
{
    auto digits = juce::String (fields);
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    return "Giving back " + digits + (fields == 1 ? " edit" : " edits") + " from the journal" + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
}

void LibraryFileKeeper::tellGivingBack (int fields)
{
    // A lasting notice shown already (a library that takes no writes, a loss) stays.
    if (window.lastingStatusNoticeShown().isNotEmpty())
        return;
    givingBackShown = givingBackWords (fields);
    window.showStatusNotice (givingBackShown, true);
}

void LibraryFileKeeper::journalFieldsGivenBack (const UserFieldJournal::GivenBack& given)
{
    if (givingBackShown.isNotEmpty() && window.lastingStatusNoticeShown() == givingBackShown)
        window.showStatusNotice ({}, true);
    givingBackShown = {};
    // The folders of a library from before the journal kept them are kept from now on.
    if (! given.current)
        database.journalWatchedFolders();
    if (given.total() > 0 && heldRows != nullptr && ! isLibraryFileLost())
        heldRows->refreshFromLibraryInBackground();
    window.journalGivenBack();
    if (const auto words = std::exchange (startWaitingForGiveBack, std::nullopt))
        if (const auto notice = startNotice (*words, given))
            window.showStartNotice (notice->title, notice->message);
}

//==============================================================================
LibraryFileKeeper::Opened LibraryFileKeeper::open (const LibraryStartup::Result& result, UserFieldJournal& journal, const StartContext& start)
{
    Opened opened;
    fieldJournal = &journal;
    // An edit the journal cannot keep is in the library alone: the window says so.
    const auto tellJournalFailure = [journalFile = journal.getFile()] (LibraryFileKeeper& keeper, const juce::String& why) {
        // Beside a lasting notice already shown (a settings folder that takes no writes).
        const auto words = "Edits cannot be kept in the journal of your edits, " + journalFile.getFullPathName() + " (" + why + "): they are saved in the library only";
        const auto shown = keeper.window.lastingStatusNoticeShown();
        // Told at the start and by the first write that fails: the words once.
        if (shown.contains ("Edits cannot be kept in the journal of your edits, " + journalFile.getFullPathName()))
            return;
        keeper.window.showStatusNotice (shown.isEmpty() ? words : shown + "; " + words, true);
    };
    journal.setWriteFailureHook ([self = juce::WeakReference<LibraryFileKeeper> (this), tellJournalFailure] (const juce::String& why) {
        postTo (self, [tellJournalFailure, why] (LibraryFileKeeper& keeper) { tellJournalFailure (keeper, why); });
    });
    // Once the window is up to show it.
    if (! journal.isWriting() && ! start.selfTestMode)
        postTo (this, [tellJournalFailure] (LibraryFileKeeper& keeper) { tellJournalFailure (keeper, "it could not be opened"); });
    // Its space is taken now, while there is room, for a loss later in this run.
    const auto lastLoss = openLossRecord (start.lossRecordFile, start.selfTestMode);
    // The fields of a library the journal holds no record of (an older version's, one
    // from elsewhere) reach the journal before the window takes an edit and before the
    // file can be cut or deleted under a run that has not read them.
    if (result.opened && ! result.cleared && journal.holdFieldsOf (database) < 0)
        log ("the fields of the library could not all be kept in the journal now; the window's start tries again");

    // A whole library the user chose is asked of before the journal's later edits go
    // into it; one made new after a loss, or a file a loss left, takes them as ever.
    // What it lacks is counted on the keeper's thread from now on (it reads the whole
    // journal against the library), and the question asked once it is: the give-back
    // waits for it too.
    const bool chosen = result.opened && ! result.cleared && ! result.madeNew && ! result.unreadable && ! result.leftOver.tookThePath && ! lastLoss && ! start.selfTestMode;
    journalBehind.reset();
    askWhetherBehind = chosen && ! journal.isHeldBy (database) && journal.mayBeBehindIn (database, result.changedElsewhere) ? std::optional<bool> (result.changedElsewhere) : std::nullopt;

    // Whatever became of the library file, the fields set before the end come back. A
    // library emptied on purpose (the self-test's switch) takes nothing back, nor one
    // asked of first; one that recorded every edit of the journal takes nothing either,
    // known without reading it, and a small journal is read and given in a moment.
    std::optional<UserFieldJournal::GivenBack> givenBack;
    if (! result.opened || result.cleared)
        givenBack = UserFieldJournal::GivenBack{};
    else if (! askWhetherBehind && (journal.getFile().getSize() <= journalGivenAtOnceBytes || journal.isHeldBy (database)))
        givenBack = journal.giveBackTo (database);
    opened.journalHeld = givenBack && givenBack->current;
    opened.givingBack = ! givenBack;

    // One notice a start: a library made new tells what an ended run left beside it too,
    // and either tells what the last run lost first. A copy kept elsewhere after the loss
    // is told as the copies beside the library are.
    LibraryStartNotice::Findings found{start, result, result.leftOver, lastLoss, {}, false, {}, journal.getFile()};
    // A file that cannot be read whole, with no rows kept beside it: what the journal holds is the user's way back.
    if (result.unreadable && ! result.heldCopyKept.existsAsFile())
        for (const auto& value : journal.values())
            found.fieldsInJournal += value.field != UserFieldJournal::Field::watchedFolder && value.field != UserFieldJournal::Field::loopRegion ? 1 : 0;
    const auto& file = start.libraryFile;
    if (lastLoss && lastLoss->keptIn.isNotEmpty() && juce::File (lastLoss->keptIn).existsAsFile())
    {
        found.leftOver.keptCopies.insert (0, juce::File (lastLoss->keptIn));
        found.lossToldBeside = true;
    }
    else if (lastLoss)
    {
        using AtPath = LibraryLossRecord::AtPath;
        auto& now = found.atPath;
        now.kind = lastLoss->library != file.getFullPathName() ? AtPath::Kind::toldBeside // another library than this start's
                   : ! result.opened                           ? AtPath::Kind::notOpened
                   : result.madeNew                            ? AtPath::Kind::madeNew
                                                               : AtPath::Kind::opened;
        now.files = result.fileCount;
        const auto error = database.getLastError();
        now.whyNotOpened = error.detail.isNotEmpty() ? error.detail : error.message;
    }

    if (! givenBack)
    {
        // The journal is read meanwhile on the keeper's thread: reading it touches no
        // library, and what waits for the window then waits for the library alone. What
        // a library the user chose lacks is counted at once, so that the question comes
        // with the window (it writes nothing into the library).
        runOnJournalThread ([this, &journal, asking = askWhetherBehind, keeper = juce::WeakReference<LibraryFileKeeper> (this)] {
            journal.readWhole();
            const auto behind = asking ? journal.behindIn (database, *asking) : std::nullopt;
            libraryWasBehind = behind.has_value();
            if (behind && ! journalUpkeepStopping)
                postTo (keeper, [behind] (LibraryFileKeeper& alive) { alive.libraryBehindJournalCounted (*behind); });
        });
        startWaitingForGiveBack = std::move (found);
        return opened;
    }
    if (! opened.journalHeld && result.opened && ! result.cleared)
        database.journalWatchedFolders();
    opened.notice = startNotice (found, *givenBack);
    return opened;
}

std::optional<LibraryFileKeeper::StartNotice> LibraryFileKeeper::startNotice (const LibraryStartNotice::Findings& findings, const UserFieldJournal::GivenBack& givenBack) const
{
    auto found = findings;
    found.givenBack = givenBack;
    if (const auto given = UserFieldJournal::describe (givenBack, found.journal, found.start.libraryFile); given.isNotEmpty())
        log (given);
    auto notice = LibraryStartNotice::describe (found);
    if (notice)
        log ((found.result.opened && found.result.madeNew ? "the library file was missing at start-up: " : "") + notice->message.replace ("\n\n", " "));
    return notice;
}

namespace
{
/** "14 ratings, 2 notes and 1 watched folder". */
juce::String editsByKind (const UserFieldJournal::GivenBack& changes)
{
    using Field = UserFieldJournal::Field;
    const auto count = [] (int n, const char* one, const char* many) { return juce::String (n) + " " + (n == 1 ? one : many); };
    juce::StringArray kinds;
    const std::pair<Field, std::pair<const char*, const char*>> names[] = {
        {Field::rating, {"rating", "ratings"}}, {Field::notes, {"note", "notes"}}, {Field::octave, {"octave", "octaves"}}, {Field::play, {"play count", "play counts"}}, {Field::genre, {"genre", "genres"}}};
    for (const auto& [field, name] : names)
        if (const auto it = changes.byKind.find (field); it != changes.byKind.end() && it->second > 0)
            kinds.add (count (it->second, name.first, name.second));
    if (changes.folders > 0)
        kinds.add (count (changes.folders, "watched folder", "watched folders"));
    if (kinds.size() < 2)
        return kinds.joinIntoString ({});
    const auto last = kinds.strings.getLast();
    kinds.remove (kinds.size() - 1);
    return kinds.joinIntoString (", ") + " and " + last;
}
} // namespace

void LibraryFileKeeper::askAboutLibraryBehindJournal()
{
    const juce::File library (database.getDatabasePath());
    const auto& journalFile = fieldJournal->getFile();
    notTakenFile = journalFile.getSiblingFile (journalFile.getFileName() + ".not-taken-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"));
    const int edits = journalBehind->changes.total();
    juce::String text;
    text << "The library file at " << library.getFullPathName() << " was put in place of the one your later edits went into (a backup put back, or another file), "
         << "and it lacks " << edits << (edits == 1 ? " later edit" : " later edits") << " of yours kept in " << journalFile.getFullPathName() << ": "
         << editsByKind (journalBehind->changes) << ".\n\n"
         << "\"Bring Up to Date\" gives " << (edits == 1 ? "it" : "them") << " to this library now. \"Keep As It Is\" leaves every value as the file holds it; "
         << "the edits not taken stay readable in " << notTakenFile.getFullPathName() << ".";
    log ("the library at " + library.getFullPathName() + " lacks " + juce::String (edits) + " later edit(s) of the journal; asking before giving them");
    window.askAboutLibraryBehindJournal ("Library Older Than Your Edits", text);
}

void LibraryFileKeeper::answerJournalQuestion (JournalAnswer answer)
{
    if (! journalBehind || fieldJournal == nullptr || ! database.isOpen())
        return;
    auto behind = std::move (*journalBehind);
    journalBehind.reset();
    // On the keeper's thread: a hundred thousand edits take seconds, which the window
    // does not stop for. Ended before they are written, the next start asks again.
    auto& journal = *fieldJournal;
    const auto keeper = juce::WeakReference<LibraryFileKeeper> (this);
    if (answer == JournalAnswer::bringUpToDate)
    {
        runOnJournalThread ([this, &journal, behind = std::move (behind), keeper] {
            const auto given = journal.giveLaterBackTo (database, behind, givingBackTold (keeper), &journalUpkeepStopping);
            if (! journalUpkeepStopping)
                postTo (keeper, [given] (LibraryFileKeeper& alive) { alive.laterEditsGivenBack (given); });
        });
        return;
    }
    runOnJournalThread ([this, &journal, behind = std::move (behind), file = notTakenFile, keeper] {
        const auto wrote = AtomicFileWriter::writeText (file, UserFieldJournal::textOf (behind.later));
        const bool recorded = wrote.wasOk() && journal.keepAsItIs (database, behind.later);
        const auto why = wrote.failed() ? wrote.getErrorMessage() : recorded ? juce::String()
                                                                             : juce::String ("the library did not take the record of it");
        const int edits = behind.changes.total();
        postTo (keeper, [why, edits] (LibraryFileKeeper& alive) { alive.keptAsItIs (why, edits); });
    });
}

void LibraryFileKeeper::laterEditsGivenBack (const UserFieldJournal::GivenBack& given)
{
    if (givingBackShown.isNotEmpty() && window.lastingStatusNoticeShown() == givingBackShown)
        window.showStatusNotice ({}, true);
    givingBackShown = {};
    const juce::File library (database.getDatabasePath());
    const auto words = UserFieldJournal::describe (given, fieldJournal->getFile(), library);
    log ("the library was brought up to date with the journal: " + words);
    if (given.failed)
        window.showDialog ("Edits Not Given Back", words);
    else
        window.showStatusNotice (words.isNotEmpty() ? words.replace ("\n\n", " ") : "The library holds every edit of yours", false); // one line in the status bar
    if (heldRows != nullptr)
        heldRows->refreshFromLibraryInBackground();
}

void LibraryFileKeeper::keptAsItIs (const juce::String& why, int edits)
{
    const juce::File library (database.getDatabasePath());
    if (why.isNotEmpty())
    {
        log ("the library could not be kept as it is: " + why);
        window.showDialog ("Library Not Kept As It Is",
                           "The library at " + library.getFullPathName() + " is left as it is, but that could not be recorded: " + why + ".\n\nThe next start asks again.");
        return;
    }
    log ("the library at " + library.getFullPathName() + " is kept as it is; the " + juce::String (edits) + " edit(s) not taken are in " + notTakenFile.getFullPathName());
    window.showStatusNotice ("The library is kept as it is: the " + juce::String (edits) + (edits == 1 ? " edit" : " edits") + " not taken are in " + notTakenFile.getFullPathName(), false);
}

std::optional<LibraryLossRecord::Loss> LibraryFileKeeper::openLossRecord (const juce::File& recordFile, bool selfTestMode)
{
    lossRecord = std::make_unique<LibraryLossRecord> (recordFile);
    const auto lastLoss = selfTestMode ? std::nullopt : lossRecord->read();
    if (const auto reserved = lossRecord->reserve(); reserved.failed())
        log ("no record of a lost library can be kept: " + reserved.getErrorMessage());
    lastRunLossInNotice = lastLoss.has_value();
    return lastLoss;
}

void LibraryFileKeeper::startNoticeShown()
{
    // Told now; a loss of this run, recorded already, is not the one told.
    if (std::exchange (lastRunLossInNotice, false) && ! lossRecordWritten)
        clearLossRecord();
}

void LibraryFileKeeper::watch()
{
    if (! database.isOpen())
        return;

    fileWatch = std::make_unique<LibraryFileWatch> (database);
    fileWatch->onLost = [this] (LibraryFileState state) { libraryFileLost (state); };
    fileWatch->onBack = [this] {
        const auto how = std::exchange (libraryFileBackWords, {});
        libraryFileBack (how.isNotEmpty() ? how : juce::String ("The library file is back"));
    };
}

void LibraryFileKeeper::checkLibraryFile()
{
    if (fileWatch != nullptr)
        fileWatch->check();
}

bool LibraryFileKeeper::isLibraryFileLost() const
{
    return life.isLibraryFileLost();
}

void LibraryFileKeeper::heldRowsChanged()
{
    if (heldWriter == nullptr && ! heldCopyFile.existsAsFile())
        keepLibraryBeside();
}

void LibraryFileKeeper::editRefusedByLoss()
{
    checkLibraryFile();
    // Counted once the edit is kept, for a record of a library no copy holds.
    if (lossRecordCause.isNotEmpty())
        postTo (this, [] (LibraryFileKeeper& keeper) { keeper.recordLibraryLoss(); });
}

//==============================================================================
bool LibraryFileKeeper::nothingHeld() const
{
    return heldWriter == nullptr && ! heldCopyFile.existsAsFile() && heldFileCount() < 0;
}

void LibraryFileKeeper::libraryFileLost (LibraryFileState state)
{
    log (life.describeLibraryFileState (state));
    // Kept through the loss: a look between the file's removal and its folder's, or the
    // held copy making the folder again, must not make it read as never gone.
    if (! juce::File (database.getDatabasePath()).getParentDirectory().isDirectory())
        libraryFolderWasGone = true;

    // Told again whenever what is at the path changes while it is lost (a backup put
    // back after an emptying): the question of the earlier state goes.
    libraryLostState = state;
    if (! std::exchange (libraryLossTold, true))
    {
        lastingNoticeBeforeLoss = window.lastingStatusNoticeShown();
        libraryLostAt = juce::Time::getCurrentTime();
    }
    window.dismissLostLibraryQuestion();
    keepLibraryBeside();

    const auto kept = heldWriter != nullptr         ? juce::String (": a copy of the library Tessaro holds is being written, and edits are kept in memory")
                      : heldCopyFile.existsAsFile() ? ": the library Tessaro holds is kept in " + heldCopyFile.getFileName() + ", and edits are kept in memory"
                      : nothingHeld()               ? juce::String (": Tessaro had not read the library yet and holds no copy of it, so it cannot be kept")
                                                    : juce::String (": edits are kept in memory, not saved");
    window.showStatusNotice ("The library file " + LibraryFileLife::libraryFileStateInShort (state) + kept, true);
    window.offerNewLibraryFile (true);
    window.refreshLibraryFileCount(); // the window's rows from now on
    askAboutLostLibrary();
}

juce::String LibraryFileKeeper::lostLibraryQuestionText() const
{
    using State = LibraryFileState;
    const auto state = libraryLostState;
    const auto why = life.describeLibraryFileState (state);
    const auto fileName = juce::File (database.getDatabasePath()).getFileName();
    const bool noneHeld = nothingHeld();

    juce::String message;
    message << why.substring (0, 1).toUpperCase() << why.substring (1) << ".\n\n"
            << "Nothing is saved to it now. Ratings, notes and octaves you change are kept in memory.\n\n";
    if (noneHeld)
        message << "Tessaro had not finished reading the library when its file changed, and no copy of it is kept beside the file: "
                   "its files, ratings and notes cannot be kept from this window.\n\n";
    if (heldWriter != nullptr || heldCopyFile.existsAsFile())
        message << "A copy of the library Tessaro holds, with your edits, is " << (heldWriter != nullptr ? "being written to " : "kept in ")
                << (heldWriter != nullptr ? heldWriter->getFile() : heldCopyFile).getFullPathName() << ", so that no end of Tessaro loses it.\n\n";
    else if (! noneHeld && heldCopyRefused)
        message << "No copy of the library Tessaro holds could be written: it and your edits live only in this window.\n\n";

    if (state == State::replaced)
    {
        message << "\"Use This Library\" opens the file now at that path as it is and saves your edits into it, for "
                   "the files it holds; the library Tessaro had open "
                << (heldWriter != nullptr || heldCopyFile.existsAsFile() ? "is kept, with your edits, as " + fileName + ".kept-<time>" : juce::String ("is not kept"))
                << ".\n\"Make New Library File\" makes a new "
                   "file there from everything Tessaro holds; the file now at that path is kept beside it as "
                << fileName << ".replaced-<time>.";
        return message;
    }

    if (state == State::gone)
        message << "Make a new library file there now, from everything Tessaro holds, or wait for the file to be back "
                   "where it was?";
    else
        message << "Make a new library file there now, from everything Tessaro holds (the files shown and your edits)?";
    if (state == State::cutShort)
        message << " What is left of the file is kept beside it as " << fileName << ".replaced-<time>.";
    return message;
}

void LibraryFileKeeper::askAboutLostLibrary()
{
    using State = LibraryFileState;
    const auto state = libraryLostState;
    libraryLossQuestionText = lostLibraryQuestionText();
    if (state == State::replaced)
    {
        window.askAboutLostLibrary ("Library File Replaced", libraryLossQuestionText, LossChoices::useMakeNewOrWait);
        return;
    }
    const auto title = state == State::emptied ? "Library File Emptied" : state == State::cutShort ? "Library File Cut Short"
                                                                                                   : "Library File Missing";
    window.askAboutLostLibrary (title, libraryLossQuestionText, LossChoices::makeNewOrWait);
}

void LibraryFileKeeper::retellLostLibrary()
{
    // The question still open says where the copy is; asked again only when that changed.
    if (window.isLostLibraryQuestionOpen() && isLibraryFileLost() && lostLibraryQuestionText() != libraryLossQuestionText)
        askAboutLostLibrary();
}

void LibraryFileKeeper::answerLossQuestion (LossAnswer answer)
{
    if (! life.isLibraryFileLost())
        return;
    if (answer == LossAnswer::useThisLibrary)
        useLibraryFileAtPath();
    else if (answer == LossAnswer::makeNewLibraryFile)
        startNewLibraryFile ({});
}

int LibraryFileKeeper::heldFileCount() const
{
    if (heldRows == nullptr)
        return -1;
    return heldRows->fileListRead() ? heldRows->fileList().size() : HeldAnalysis::countHeldAnalysisRows (life.getHeldAnalysis().getHeldAnalysisFile());
}

LibraryFiller LibraryFileKeeper::heldLibraryFiller()
{
    // A file changed in place can no longer be read: the new one is made from the rows
    // and folders held in memory.
    if (! life.isLibraryFileLostInPlace() || heldRows == nullptr)
        return {};
    return [rows = heldRows] (SqliteDatabase& fresh) { return rows->writeHeldLibraryInto (fresh); };
}

LibraryFiller LibraryFileKeeper::keptEditsWriter()
{
    if (heldRows == nullptr)
        return {};
    return [rows = heldRows] (SqliteDatabase& copy) { return rows->writeUnsavedEditsInto (copy); };
}

HeldLibrary LibraryFileKeeper::heldLibrarySnapshot()
{
    HeldLibrary held;
    held.folders = database.getLastKnownWatchedFolders();
    held.edits = heldRows->unsavedEditsSnapshot();
    held.analysis = life.getHeldAnalysis().getHeldAnalysisFile();
    // Lost before the window had read the library, it holds none of its rows: the copy
    // beside the library (taken at this start, or by an earlier run) holds them whole.
    // With none, a new file asked for holds the folders and edits alone.
    held.rowsFromAnalysis = ! heldRows->fileListRead() && HeldAnalysis::countHeldAnalysisRows (held.analysis) >= 0;
    // Moved away or deleted, the file is still open and read: what it holds beyond the
    // window's list comes from it, and all of its rows when the window has none.
    if (life.isLibraryFileLost() && ! life.isLibraryFileLostInPlace())
    {
        held.analysisFromLostFile = [analysis = &life.getHeldAnalysis()] (const juce::File& into) { return analysis->holdAnalysisOfLostFile (into); };
        held.rowsFromAnalysis = ! heldRows->fileListRead();
    }
    if (! held.rowsFromAnalysis)
        held.list = std::make_shared<const CompactFileList> (heldRows->fileList());
    return held;
}

//==============================================================================
void LibraryFileKeeper::keepLibraryBeside()
{
    if (heldRows == nullptr || ! life.isLibraryFileLost())
        return;

    if (heldWriter != nullptr || newFileWriter != nullptr)
        return; // being written: the edits wait for it
    if (! heldCopyFile.existsAsFile())
    {
        const juce::File library (database.getDatabasePath());
        const auto copy = NewLibraryFile::endedCopyFile (heldCopyFolder != juce::File() ? heldCopyFolder.getChildFile (library.getFileName()) : library);
        // Nothing of it is held: a copy would be of no library. Kept once the list lands.
        // (A file moved away or deleted is still read: its rows come from it.)
        if (life.isLibraryFileLostInPlace() && heldFileCount() < 0)
        {
            log ("the library file was changed before Tessaro had read the library, and no copy of it is kept beside it: nothing of it can be kept");
            return;
        }
        // However the file was lost, the copy is written the same way, off the message
        // thread and in whole steps.
        startHeldCopy (copy);
        return;
    }
    if (heldCopy == nullptr)
    {
        heldCopy = std::make_unique<SqliteDatabase>();
        LibraryFileLife::of (*heldCopy);
        if (! heldCopy->openDatabase (heldCopyFile))
        {
            log ("the copy kept at " + heldCopyFile.getFullPathName() + " takes no edits: " + heldCopy->getLastError().describe());
            heldCopy.reset();
            return;
        }
    }
    heldRows->mirrorUnsavedEditsInto (heldCopy.get());
}

void LibraryFileKeeper::keepElsewhere (const juce::File& folder)
{
    heldCopyFolder = folder;
    heldCopyFailureTold = false;
    if (heldWriter == nullptr && ! heldCopyFile.existsAsFile())
        keepLibraryBeside();
}

void LibraryFileKeeper::startHeldCopy (const juce::File& copy)
{
    auto held = heldLibrarySnapshot();
    held.waiting = std::make_shared<WaitingEdits>();
    heldRows->mirrorUnsavedEditsLater (held.waiting, copy);
    const int rows = held.list != nullptr ? held.list->size() : (int) held.rows.size();
    held.rowsWritten = [copy, rows] (double ms) {
        log (copy.getFullPathName() + ".partial holds the " + juce::String (rows) + " files and their edits (" + juce::String (ms, 0) + " ms)");
    };
    held.sealed = [copy] (double ms) {
        log (copy.getFullPathName() + " is whole, with the analysis (" + juce::String (ms, 0) + " ms); its indexes are being made");
    };
    if (copy.getParentDirectory() == juce::File (database.getDatabasePath()).getParentDirectory())
        held.folderMadeAgain = [made = heldCopyMadeFolder] { made->store (true); };
    log ("writing the library Tessaro holds (" + juce::String (rows) + " files) to " + copy.getFullPathName());
    // Made here, on the message thread: the writer's thread only copies it.
    const juce::WeakReference<LibraryFileKeeper> self (this);
    heldWriter = std::make_unique<HeldLibraryWriter> (std::move (held), copy, [self] {
        postTo (self, [] (LibraryFileKeeper& keeper) { keeper.heldCopyWritten(); });
    });
}

void LibraryFileKeeper::finishHeldCopy (bool quitting)
{
    if (doneWithin (heldWriter.get(), heldCopyWaitMs, "the copy"))
        heldCopyWritten (! quitting);
}

void LibraryFileKeeper::heldCopyWritten (bool tell)
{
    if (heldWriter == nullptr || ! heldWriter->isDone())
        return;
    const auto written = heldWriter->getResult();
    const auto copy = heldWriter->getFile();
    const int rows = heldWriter->getRowCount();
    const double writtenMs = heldWriter->getMilliseconds();
    heldWriter.reset();
    const auto stopMirroring = [this] {
        if (heldRows != nullptr)
            heldRows->mirrorUnsavedEditsInto (nullptr);
    };

    if (written.failed())
    {
        stopMirroring();
        log ("the library Tessaro holds could not be kept in " + copy.getFullPathName() + ": " + written.getErrorMessage());
        recordLibraryLoss (written.getErrorMessage());
        if (tell && isLibraryFileLost())
            tellOfHeldCopyFailure (written.getErrorMessage());
        return;
    }

    // Of a library another was taken in place of: kept, with the edits that waited for it.
    if (std::exchange (keepHeldCopyOnceWritten, false))
    {
        SqliteDatabase taken;
        LibraryFileLife::of (taken);
        if (taken.openDatabase (copy) && heldRows != nullptr)
            heldRows->mirrorUnsavedEditsInto (&taken);
        stopMirroring();
        taken.closeDatabase();
        keepLibraryTakenOver (copy, tell);
        keepLibraryBeside(); // the library taken lost meanwhile: a copy of it
        return;
    }

    // Back meanwhile, with every edit saved into it: the copy is not needed.
    if (! isLibraryFileLost())
    {
        stopMirroring();
        NewLibraryFile::removeWithCompanions (copy);
        return;
    }
    heldCopyFile = copy;
    log ("the library Tessaro holds is kept in " + copy.getFullPathName() + " until a new library file is made (written in " + juce::String (writtenMs, 0) + " ms)");
    libraryKeptAfterLoss (copy);
    keepLibraryBeside();
    if (tell)
        tellOfHeldCopyKept (rows);
}

void LibraryFileKeeper::tellOfHeldCopyKept (int rows)
{
    // Written after all (elsewhere, or once there was room): nothing says otherwise now.
    window.dismissHeldCopyFailure();
    heldCopyRefused = false;
    window.showStatusNotice ("The library of " + juce::String (rows) + " files and its edits is kept in " + heldCopyFile.getFullPathName() + " until a new library file is made", true);
    retellLostLibrary();
}

void LibraryFileKeeper::tellOfHeldCopyFailure (const juce::String& why)
{
    const bool full = LibraryLossRecord::saysDiskFull (why);
    const auto folder = heldCopyFolder != juce::File() ? heldCopyFolder : juce::File (database.getDatabasePath()).getParentDirectory();
    window.showStatusNotice ("No copy of the library could be written" + juce::String (full ? " (the disk is full)" : "") + ": it lives only in this window", true);

    // Tried again while the file is lost, so that the copy is made once there is room.
    juce::Timer::callAfterDelay (5000, [self = juce::WeakReference<LibraryFileKeeper> (this)] {
        if (auto* keeper = self.get(); keeper != nullptr && keeper->isLibraryFileLost() && keeper->heldWriter == nullptr && ! keeper->heldCopyFile.existsAsFile())
            keeper->keepLibraryBeside();
    });
    heldCopyRefused = true;
    retellLostLibrary();
    if (std::exchange (heldCopyFailureTold, true))
        return;

    juce::String message;
    message << "Tessaro could not write a copy of the library it holds to " << folder.getFullPathName() << ": " << why << ".\n\n"
            << (full ? "The disk is full. " : "") << "Until a copy is written or a new library file is made, the library of "
            << juce::String (juce::jmax (0, heldFileCount())) << " files and your edits live only in this window: "
            << "if Tessaro is ended now they are lost.\n\nTessaro tries again every few seconds. \"Keep Elsewhere...\" writes the copy to a folder you choose, on another disk.";
    window.tellOfHeldCopyFailure ("Library Not Kept", message);
}

void LibraryFileKeeper::closeHeldCopy()
{
    if (heldRows != nullptr)
        heldRows->mirrorUnsavedEditsInto (nullptr);
    if (heldCopy != nullptr)
        heldCopy->closeDatabase();
    heldCopy.reset();
}

//==============================================================================
void LibraryFileKeeper::recordLibraryLoss (const juce::String& error)
{
    if (lossRecord == nullptr || heldRows == nullptr || ! isLibraryFileLost() || (error.isEmpty() && lossRecordCause.isEmpty()))
        return;
    const juce::File library (database.getDatabasePath());
    if (error.isNotEmpty())
        lossRecordCause = LibraryLossRecord::causeOf (error, heldCopyFolder != juce::File() ? heldCopyFolder : library.getParentDirectory());

    LibraryLossRecord::Loss loss;
    loss.library = library.getFullPathName();
    loss.how = LibraryLossRecord::howLost (libraryLostState);
    loss.lostAt = libraryLostAt.toMilliseconds();
    loss.cause = lossRecordCause;
    loss.files = heldRows->fileList().size();
    loss.folders = (int) database.getLastKnownWatchedFolders().size();
    loss.edits = heldRows->unsavedEditCount();
    if (const auto written = lossRecord->write (loss); written.failed())
        log ("the loss of the library could not be recorded: " + written.getErrorMessage());
    else if (! std::exchange (lossRecordWritten, true))
        log ("the loss of the library of " + juce::String (loss.files) + " files is recorded in " + lossRecord->getFile().getFullPathName() + " for the next start");
}

void LibraryFileKeeper::libraryKeptAfterLoss (const juce::File& copy)
{
    if (lossRecord == nullptr || ! lossRecordWritten)
        return;
    const juce::File library (database.getDatabasePath());
    auto loss = lossRecord->read();
    lossRecordCause = {};
    // Beside the library, the next start names the copy itself.
    if (! loss || copy.getParentDirectory() == library.getParentDirectory())
    {
        lossRecordWritten = false;
        clearLossRecord();
        return;
    }
    loss->keptIn = copy.getFullPathName();
    if (const auto written = lossRecord->write (*loss); written.failed())
        log ("the record of the lost library does not say where it was kept: " + written.getErrorMessage());
}

void LibraryFileKeeper::clearLossRecord()
{
    if (lossRecord == nullptr)
        return;
    if (const auto cleared = lossRecord->clear(); cleared.failed())
        log ("the record of the lost library stays: " + cleared.getErrorMessage());
}

//==============================================================================
bool LibraryFileKeeper::startNewLibraryFile (std::function<void (bool saved)> then)
{
    // Once at a time: asked again meanwhile, the one being written answers both.
    if (newFileWriter != nullptr)
    {
        if (then)
            whenNewFileMade = [first = std::move (whenNewFileMade), then = std::move (then)] (bool saved) {
                if (first)
                    first (saved);
                then (saved);
            };
        return true;
    }

    // Back meanwhile: the kept edits are saved into it as the watch hears of it.
    life.checkLibraryFile();
    if (! life.isLibraryFileLost())
    {
        checkLibraryFile();
        const bool saved = heldRows == nullptr || heldRows->unsavedEditCount() == 0;
        if (then)
            then (saved);
        return saved;
    }

    // The library and its kept edits are in the copy beside it since the loss, or go into
    // the new file now, before it takes the path: a kill at any moment leaves them in the
    // library or in a whole file the next start opens or names.
    finishHeldCopy();
    closeHeldCopy();
    // A copy that missed an edit is not the library: the new file is written anew.
    const bool copyWhole = heldRows == nullptr || heldRows->unsavedEditsAllMirrored();
    const auto readyCopy = copyWhole ? heldCopyFile : juce::File();
    const bool fromCopy = readyCopy.existsAsFile();
    const bool fromWindow = ! fromCopy && life.isLibraryFileLostInPlace() && heldRows != nullptr;
    std::optional<UnsavedEdits> written;
    if (heldRows != nullptr)
        written = heldRows->copyOfUnsavedEdits();

    // Only the open library holds it: written from it under its lock, in one go.
    if (! fromCopy && ! fromWindow)
    {
        const bool saved = newLibraryFileMade (life.makeNewLibraryFile (heldLibraryFiller(), keptEditsWriter(), {}), written ? &*written : nullptr, false);
        if (then)
            then (saved);
        return saved;
    }

    const auto begun = life.beginNewLibraryFile();
    if (begun != NewFileStart::begun)
    {
        const bool saved = begun == NewFileStart::notNeeded ? startNewLibraryFile ({}) : newLibraryFileMade (false, nullptr, false);
        if (then)
            then (saved);
        return saved;
    }

    const juce::File library (database.getDatabasePath());
    const auto waiting = NewLibraryFile::waitingFile (library);
    std::function<juce::Result()> write;
    if (fromCopy)
        write = [readyCopy, library] {
            auto promoted = NewLibraryFile::promote (readyCopy, library);
            if (promoted.wasOk())
                NewLibraryFile::reached (NewLibraryFile::Step::copySealed);
            else
                NewLibraryFile::clearWaitingFile (library);
            return promoted;
        };
    else
        write = [held = heldLibrarySnapshot(), waiting] { return HeldLibraryCopy::writeHeldLibrary (held, waiting); };

    newFileFromCopy = fromCopy;
    newFileEdits = std::move (written);
    whenNewFileMade = std::move (then);
    const int rows = juce::jmax (0, heldFileCount());
    log ("making a new library file of " + juce::String (rows) + " files " + (fromCopy ? "from " + readyCopy.getFullPathName() : juce::String ("from what the window holds")));
    window.offerNewLibraryFile (false);
    window.showStatusNotice ("Making a new library file...", true);
    const juce::WeakReference<LibraryFileKeeper> self (this);
    const auto whenWritten = [self] {
        postTo (self, [] (LibraryFileKeeper& keeper) { keeper.newLibraryFileWritten(); });
    };
    newFileWriter = std::make_unique<HeldLibraryWriter> (std::move (write), waiting, rows, whenWritten, "New library file");
    return true;
}

void LibraryFileKeeper::newLibraryFileWritten (bool quitting)
{
    if (newFileWriter == nullptr || ! newFileWriter->isDone())
        return;
    const auto written = newFileWriter->getResult();
    const auto waiting = newFileWriter->getFile();
    const double writtenMs = newFileWriter->getMilliseconds();
    newFileWriter.reset();
    auto edits = std::exchange (newFileEdits, std::nullopt);
    auto then = std::exchange (whenNewFileMade, {});
    if (quitting)
        then = nullptr;

    bool saved = false;
    life.checkLibraryFile();
    if (! life.isLibraryFileLost())
    {
        // Back meanwhile: it is the library, and the kept edits are saved into it.
        NewLibraryFile::removeWithCompanions (waiting);
        log ("the library file came back while a new one was written; the new one is not used");
        saved = startNewLibraryFile ({});
    }
    else if (written.wasOk())
    {
        log ("the new library file " + waiting.getFullPathName() + " was written in " + juce::String (writtenMs, 0) + " ms");
        saved = newLibraryFileMade (life.takeNewLibraryFile(), edits ? &*edits : nullptr, quitting);
    }
    else if (newFileFromCopy)
    {
        // The copy kept beside it did not read back whole: the library is written anew.
        log ("the copy kept beside the library is not taken: " + written.getErrorMessage());
        const auto all = heldRows != nullptr ? std::optional<UnsavedEdits> (heldRows->copyOfUnsavedEdits()) : std::nullopt;
        saved = newLibraryFileMade (life.makeNewLibraryFile (heldLibraryFiller(), keptEditsWriter(), {}), all ? &*all : nullptr, quitting);
    }
    else
    {
        log ("the new library file could not be written: " + written.getErrorMessage());
        saved = newLibraryFileMade (false, nullptr, quitting, written.getErrorMessage());
    }
    if (then)
        then (saved);
}

void LibraryFileKeeper::finishNewLibraryFile (bool quitting)
{
    if (doneWithin (newFileWriter.get(), heldCopyWaitMs, "the new library file"))
        newLibraryFileWritten (quitting);
}

bool LibraryFileKeeper::newLibraryFileMade (bool made, const UnsavedEdits* written, bool quitting, const juce::String& why)
{
    if (! made)
    {
        const auto reason = why.isNotEmpty() ? why : database.getLastError().describe();
        keepLibraryBeside();
        if (isLibraryFileLost())
            window.offerNewLibraryFile (true);
        window.showStatusNotice ("No new library file could be made: edits are kept in memory", true);
        if (! quitting)
            window.showDialog ("Library File Not Made", "No new library file could be made: " + reason + ".\n\nYour edits are still kept in memory.");
        return false;
    }
    // Taken as the library, or left out for a whole new file: no longer needed.
    if (heldCopyFile.existsAsFile())
        NewLibraryFile::removeWithCompanions (heldCopyFile);
    heldCopyFile = juce::File();
    if (heldRows != nullptr)
    {
        // Those made while it was written are saved into it as the watch hears of it.
        if (written != nullptr)
            heldRows->forgetUnsavedEditsWritten (*written);
        if (! quitting)
            heldRows->holdAnalysisInBackground();
        // Lost before the window read it: the rows are in the new file, not yet in the window.
        if (! quitting && ! heldRows->fileListRead())
            heldRows->reloadFileListInBackground();
    }
    editsSavedWithNewFile = written != nullptr ? written->size() : 0;

    // The watch hears of it now and says so, once.
    const auto folder = juce::File (database.getDatabasePath()).getParentDirectory();
    const bool folderMadeAgain = std::exchange (libraryFolderWasGone, false) | heldCopyMadeFolder->exchange (false) | life.madeLibraryFolderAgain();
    tellBackOnce (folderMadeAgain ? "A new library file was made in " + folder.getFullPathName() + ", a folder that was gone and was made again"
                                  : juce::String ("A new library file was made"));
    return heldRows == nullptr || heldRows->unsavedEditCount() == 0;
}

void LibraryFileKeeper::tellBackOnce (const juce::String& how)
{
    // The watch tells it as it hears of the file back; told here when it had before.
    libraryFileBackWords = how;
    checkLibraryFile();
    if (libraryFileBackWords.isNotEmpty())
        libraryFileBack (std::exchange (libraryFileBackWords, {}));
}

bool LibraryFileKeeper::useLibraryFileAtPath()
{
    if (! life.useLibraryFileAtPath())
    {
        window.showDialog ("Library File Not Opened",
                           "The library file could not be opened: " + database.getLastError().describe() + ".\n\nYour edits are still kept in memory.");
        return false;
    }
    // The library the window held is the user's too: its copy, with every edit made to
    // it, is kept and named, never removed as a copy no longer needed.
    heldCopyTakenOverWords = {};
    if (heldWriter != nullptr)
    {
        keepHeldCopyOnceWritten = true;
        const auto& coming = heldWriter->getFile();
        heldCopyTakenOverWords = "; the library Tessaro had open, with its edits, is being written to " + coming.getFullPathName() + " and is then kept as " + NewLibraryFile::keptFileFor (coming).getFileName();
    }
    else if (heldCopyFile.existsAsFile())
    {
        closeHeldCopy();
        keepLibraryTakenOver (std::exchange (heldCopyFile, juce::File()), false);
    }
    tellBackOnce ("The library file now at its path was opened" + heldCopyTakenOverWords);
    // Taken as it is: no start gives it the journal's older edits, only those made from
    // now on. Off the message thread: every value of the journal is looked up in it.
    if (auto* journal = fieldJournal)
        runOnJournalThread ([this, journal] {
            if (! journal->keepAsItIs (database, journal->values()))
                log ("the library now at the path could not record that it is taken as it is");
        });
    // The window shows the rows of the file that was put there.
    if (heldRows != nullptr)
        heldRows->refreshFromLibrary();
    return true;
}

void LibraryFileKeeper::keepLibraryTakenOver (const juce::File& copy, bool tell)
{
    const auto kept = NewLibraryFile::keepEndedCopy (copy);
    const auto at = kept != juce::File() ? kept : copy;
    heldCopyTakenOverWords = "; the library Tessaro had open, with its edits, is kept in " + at.getFullPathName();
    log ("another library was taken in place of the lost one, which is kept in " + at.getFullPathName());
    if (tell)
        window.showStatusNotice ("The library Tessaro had open before the file now at its path, with its edits, is kept in " + at.getFullPathName(), false);
}

void LibraryFileKeeper::libraryFileBack (const juce::String& how)
{
    libraryLossTold = false;
    libraryFolderWasGone = false;
    heldCopyMadeFolder->store (false);
    heldCopyFailureTold = false;
    heldCopyRefused = false;
    // The library is in its file again (or the user chose the one put there).
    lossRecordCause = {};
    if (std::exchange (lossRecordWritten, false))
        clearLossRecord();
    window.dismissLostLibraryQuestion();

    window.offerNewLibraryFile (false);
    window.refreshLibraryFileCount(); // read from the library again
    const int saved = std::exchange (editsSavedWithNewFile, 0) + (heldRows != nullptr ? heldRows->saveUnsavedEdits() : 0);
    const int left = heldRows != nullptr ? heldRows->unsavedEditCount() : 0;
    log (how + "; " + juce::String (saved) + " kept edit(s) saved, " + juce::String (left) + " still kept");

    // Everything it held is in the library now. A copy being written of a library taken
    // over still takes the edits that wait for it.
    if (left == 0 && ! keepHeldCopyOnceWritten)
    {
        closeHeldCopy();
        if (heldCopyFile.existsAsFile())
            NewLibraryFile::removeWithCompanions (heldCopyFile);
        heldCopyFile = juce::File();
    }

    window.showStatusNotice (lastingNoticeBeforeLoss, true);
    if (left > 0)
        window.showStatusNotice (how + ", but " + juce::String (left) + " edit(s) could not be saved yet: " + database.getLastError().describe(), true);
    else
        window.showStatusNotice (how + ": " + juce::String (saved) + " edit(s) kept in memory were saved", false);
}

//==============================================================================
std::optional<LibraryFileKeeper::QuitQuestion> LibraryFileKeeper::quitQuestion()
{
    if (heldRows == nullptr)
        return std::nullopt;
    finishNewLibraryFile (false);

    // Lost in any way, the whole library lives in the window only, edited or not.
    const auto state = database.isOpen() ? life.checkLibraryFile() : LibraryFileState::unchanged;
    const bool lost = isLibraryFileLost();
    const int edits = heldRows->unsavedEditCount();
    if (! lost && edits == 0)
        return std::nullopt;

    const auto plural = [] (int n, const char* one, const char* many) { return juce::String (n) + " " + (n == 1 ? one : many); };
    juce::String message;
    if (lost)
    {
        message << "The library of " << plural (juce::jmax (0, heldFileCount()), "file", "files")
                << (edits > 0 ? " and its " + plural (edits, "edit", "edits") : juce::String()) << " is kept in memory only: " << life.describeLibraryFileState (state) << ".\n\n";
        // The copy beside the file (or where the user chose) outlives the process: a quit
        // without a new file leaves it.
        const auto library = juce::File (database.getDatabasePath());
        const auto copy = heldWriter != nullptr ? heldWriter->getFile() : heldCopyFile;
        const bool beside = copy.getParentDirectory() == library.getParentDirectory();
        const auto where = beside ? juce::String ("beside the file") : "in " + copy.getParentDirectory().getFullPathName();
        const auto keptName = beside ? library.getFileName() + ".kept-<time>" : copy.getParentDirectory().getChildFile (library.getFileName() + ".kept-<time>").getFullPathName();
        const auto leftThere = ". \"Quit Without Them\" leaves that copy there, and the next start names it (" + keptName + "); to use it then, quit Tessaro, move it to " + library.getFullPathName() + " and start again.";
        const auto withEdits = edits > 0 ? " with every edit" : "";
        if (heldWriter != nullptr)
        {
            // Still being written: the quit waits for it, so it is there all the same.
            message << "A copy of it" << withEdits << " is being written " << where << " as " << copy.getFullPathName()
                    << "; a quit waits until it is whole" << leftThere;
        }
        else if (heldCopyFile.existsAsFile())
        {
            message << (heldRows->unsavedEditsAllMirrored() ? "A copy of it" + juce::String (withEdits) : juce::String ("A copy of it, without the edits that could not be written into it,"))
                    << " is kept " << where << " as " << copy.getFullPathName() << leftThere;
        }
        else
        {
            message << "No copy of it could be kept beside the file, so \"Quit Without Them\" loses the library and its edits.";
        }
        message << "\n\nMake a new library file from it before quitting?";
    }
    else
    {
        message << plural (edits, "edit is", "edits are") << " kept in memory only, and \"Quit Without Them\" loses "
                << (edits == 1 ? "it" : "them") << ".\n\nMake a new library file for " << (edits == 1 ? "it" : "them") << " before quitting?";
    }
    return QuitQuestion{lost ? "Library Not Saved" : "Edits Not Saved", message};
}

void LibraryFileKeeper::quitWithoutKeeping()
{
    const int edits = heldRows != nullptr ? heldRows->unsavedEditCount() : 0;
    log ("quitting without the library kept in memory and its " + juce::String (edits) + " edit(s)" + (heldCopyFile.existsAsFile() ? "; the copy kept beside the file stays: " + heldCopyFile.getFullPathName() : juce::String()));
}

juce::File LibraryFileKeeper::writeHeldLibraryBeside (const juce::String& why)
{
    if (! database.isOpen())
        return {};
    // A new file being written is the library once whole: waited for (bounded) and taken.
    finishNewLibraryFile (true);
    life.checkLibraryFile();
    if (! life.isLibraryFileLost())
        return {};

    // Kept up to date since the loss, it only needs closing; written now when it is not
    // there, and waited for (bounded) when it is being written.
    keepLibraryBeside();
    finishHeldCopy (true);
    // Left open: an edit taken before the window goes is still kept in it.
    keepLibraryBeside();
    const int rows = juce::jmax (0, heldFileCount());
    const int edits = heldRows != nullptr ? heldRows->unsavedEditCount() : 0;
    if (! heldCopyFile.existsAsFile())
    {
        log (why + " while the library lived only in memory; it could not be written beside the library: " + database.getLastError().describe());
        return {};
    }
    log (why + " while the library lived only in memory: the library of " + juce::String (rows) + " files and its " + juce::String (edits) + " edits is in " + heldCopyFile.getFullPathName());
    return heldCopyFile;
}

void LibraryFileKeeper::waitThenQuit (const juce::String& why, std::function<void()> quit, juce::uint32 deadline)
{
    const bool late = juce::Time::getMillisecondCounter() >= deadline;
    if (newFileWriter != nullptr && ! newFileWriter->isDone() && ! late)
        return waitAgainThenQuit (why, std::move (quit), deadline);
    finishNewLibraryFile (true);
    keepLibraryBeside();
    if (heldWriter != nullptr && ! heldWriter->isDone() && ! late)
        return waitAgainThenQuit (why, std::move (quit), deadline);
    writeHeldLibraryBeside (why);
    if (quit)
        quit();
}

void LibraryFileKeeper::waitAgainThenQuit (const juce::String& why, std::function<void()> quit, juce::uint32 deadline)
{
    juce::Timer::callAfterDelay (20, [self = juce::WeakReference<LibraryFileKeeper> (this), why, quit = std::move (quit), deadline]() mutable {
        if (auto* keeper = self.get())
            keeper->waitThenQuit (why, std::move (quit), deadline);
        else if (quit)
            quit();
    });
}

void LibraryFileKeeper::finishBeforeEnd()
{
    stopJournalUpkeep();
    finishNewLibraryFile (true);
    finishHeldCopy (true);
    closeHeldCopy();
}
