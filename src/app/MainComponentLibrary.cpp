#include "MainComponent.h"
#include "ui/TessaroMessageDialog.h"

#include "ComponentIntegrator.h"
#include "ConfigVersionRule.h"
#include "config/LogManager.h"
#include "library/GlobalFileList.h"
#include "library/MissingFilesCleaner.h"
#include "library/MissingLibraryNotice.h"
#include "library/SqliteDatabase.h"
#include "panels/StatusBarComponent.h"
#include "platform/AppPaths.h"

#include <utility>

namespace
{
/** Waits for a file being written; one still unfinished is left to its thread, logged. */
bool doneWithin (HeldLibraryWriter* writer, int milliseconds, const char* what)
{
    if (writer == nullptr)
        return false;
    if (writer->waitUntilDone (milliseconds))
        return true;
    LogManager::info ("MainComponent: " + juce::String (what) + " " + writer->getFile().getFullPathName() + " was not finished within " + juce::String (milliseconds / 1000) + " s");
    return false;
}
} // namespace

void MainComponent::showMissingFiles()
{
    LogManager::info ("Missing files clicked - showing missing files dialog");

    if (database == nullptr || ! database->isOpen())
        return;

    const auto scan = MissingFilesCleaner::findMissing (*database);

    if (scan.readFailed)
    {
        TessaroMessageDialog::show (this, "Missing Files", "The library could not be read, so no file counts as missing.", {});
        return;
    }

    if (scan.missing.empty())
    {
        TessaroMessageDialog::show (this, "No Missing Files", "No missing files detected in the database.", {});
        return;
    }

    const int count = (int) scan.missing.size();
    juce::AlertWindow::showYesNoCancelBox (
        juce::MessageBoxIconType::WarningIcon, "Missing Files (" + juce::String (count) + " files)",
        MissingFilesCleaner::describe (scan.missing), "Remove from Database", "Keep in Database", "Cancel", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this)] (int choice) {
            if (choice != 1 || safe == nullptr || safe->database == nullptr)
                return;

            LogManager::info ("Removing missing files from database");
            // Looks again: files may have come back while the question was open.
            const auto removal = MissingFilesCleaner::removeMissing (*safe->database);

            if (! removal.succeeded())
            {
                TessaroMessageDialog::show (safe.getComponent(), "Files Not Removed",
                                            "The missing files could not be removed from the database" + (removal.error.isNotEmpty() ? ": " + removal.error : juce::String (".")),
                                            {});
                return;
            }

            LogManager::debug ("Removed " + juce::String (removal.removed) + " missing files from database");

            if (safe->statusBar != nullptr && safe->statusBar->missingFiles != 0)
            {
                safe->statusBar->missingFiles = 0;
                safe->statusBar->updateLabels();
                safe->statusBar->updateLayout();
            }

            safe->refreshLibraryFileCount();
            TessaroMessageDialog::show (safe.getComponent(), "Files Removed",
                                        "Missing files have been removed from the database.", {});
        }));
}

//==============================================================================
bool MainComponent::tellOfMissingLibrary (int foldersAddedAgain, bool fileWasEmpty, const NewLibraryFile::LeftOver& leftOver,
                                          const juce::String& lastRunLoss, const juce::File& heldCopyKept)
{
    if (database == nullptr || configurationManager == nullptr)
        return false;

    // The first save of the start-up has already dropped the legacy groups from the file.
    const auto legacy = ConfigurationManager::getLegacyValues();
    const auto& settings = configurationManager->getConfiguration();
    if (! MissingLibraryNotice::settingsShowALibrary (settings, legacy) && leftOver.keptCopies.isEmpty() && heldCopyKept == juce::File())
        return false;

    const juce::File file (database->getDatabasePath());
    auto message = MissingLibraryNotice::describe (file, MissingLibraryNotice::rememberedFolders (settings, legacy), foldersAddedAgain,
                                                   MissingLibraryNotice::keptLibraries (file, ConfigVersionRule::getBackupsFolder()), fileWasEmpty, leftOver, heldCopyKept);
    if (lastRunLoss.isNotEmpty())
        message = lastRunLoss + "\n\n" + message;
    LogManager::info ("MainComponent: the library file was missing at start-up: " + message.replace ("\n\n", " "));

    // The new file exists from now on, so the next start is quiet.
    showStartNotice (fileWasEmpty ? MissingLibraryNotice::emptyTitle : MissingLibraryNotice::title, message);
    return true;
}

void MainComponent::showStartNotice (const juce::String& title, const juce::String& told)
{
    const auto given = std::exchange (givenBackWords, {});
    const auto message = told.isEmpty() ? given : given.isEmpty() ? told
                                                                  : told + "\n\n" + given;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this), title, message] {
        if (safe == nullptr)
            return;
        TessaroMessageDialog::show (safe.getComponent(), title, message, {});
        // Told now; a loss of this run, recorded already, is not the one told.
        if (std::exchange (safe->lastRunLossInNotice, false) && safe->lossRecord != nullptr && ! safe->lossRecordWritten)
            if (const auto cleared = safe->lossRecord->clear(); cleared.failed())
                LogManager::info ("MainComponent: the record of the lost library stays: " + cleared.getErrorMessage());
    });
}

void MainComponent::watchLibraryFile()
{
    if (database == nullptr || ! database->isOpen())
        return;

    libraryFileWatch = std::make_unique<LibraryFileWatch> (*database);
    libraryFileWatch->onLost = [this] (SqliteDatabase::LibraryFileState state) { libraryFileLost (state); };
    libraryFileWatch->onBack = [this] {
        const auto how = std::exchange (libraryFileBackWords, {});
        libraryFileBack (how.isNotEmpty() ? how : juce::String ("The library file is back"));
    };
}

void MainComponent::libraryFileLost (SqliteDatabase::LibraryFileState state)
{
    const auto why = database->describeLibraryFileState (state);
    LogManager::info ("MainComponent: " + why);
    libraryFolderWasGone = ! juce::File (database->getDatabasePath()).getParentDirectory().isDirectory();

    // Told again whenever what is at the path changes while it is lost (a backup put
    // back after an emptying): the question of the earlier state goes.
    libraryLostState = state;
    if (! std::exchange (libraryLossTold, true))
    {
        lastingNoticeBeforeLoss = lastingStatusNotice;
        libraryLostAt = juce::Time::getCurrentTime();
    }
    if (libraryLossQuestion != nullptr)
        libraryLossQuestion->dismiss();
    keepLibraryBeside();

    const bool nothingHeld = heldWriter == nullptr && ! heldCopyFile.existsAsFile() && heldFileCount() < 0;
    const auto kept = heldWriter != nullptr         ? juce::String (": a copy of the library Tessaro holds is being written, and edits are kept in memory")
                      : heldCopyFile.existsAsFile() ? ": the library Tessaro holds is kept in " + heldCopyFile.getFileName() + ", and edits are kept in memory"
                      : nothingHeld                 ? juce::String (": Tessaro had not read the library yet and holds no copy of it, so it cannot be kept")
                                                    : juce::String (": edits are kept in memory, not saved");
    showStatusNotice ("The library file " + SqliteDatabase::libraryFileStateInShort (state) + kept, true);
    offerNewLibraryFile (true);
    refreshLibraryFileCount(); // the window's rows from now on
    askAboutLostLibrary();
}

juce::String MainComponent::lostLibraryQuestionText() const
{
    using State = SqliteDatabase::LibraryFileState;
    const auto state = libraryLostState;
    const auto why = database->describeLibraryFileState (state);
    const auto fileName = juce::File (database->getDatabasePath()).getFileName();
    const bool nothingHeld = heldWriter == nullptr && ! heldCopyFile.existsAsFile() && heldFileCount() < 0;

    juce::String message;
    message << why.substring (0, 1).toUpperCase() << why.substring (1) << ".\n\n"
            << "Nothing is saved to it now. Ratings, notes and octaves you change are kept in memory.\n\n";
    if (nothingHeld)
        message << "Tessaro had not finished reading the library when its file changed, and no copy of it is kept beside the file: "
                   "its files, ratings and notes cannot be kept from this window.\n\n";
    if (heldWriter != nullptr || heldCopyFile.existsAsFile())
        message << "A copy of the library Tessaro holds, with your edits, is " << (heldWriter != nullptr ? "being written to " : "kept in ")
                << (heldWriter != nullptr ? heldWriter->getFile() : heldCopyFile).getFullPathName() << ", so that no end of Tessaro loses it.\n\n";
    else if (! nothingHeld && heldCopyRefused)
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

void MainComponent::askAboutLostLibrary()
{
    using State = SqliteDatabase::LibraryFileState;
    if (libraryLossQuestion != nullptr)
        libraryLossQuestion->dismiss();

    const auto answer = [safe = juce::Component::SafePointer<MainComponent> (this)] (int choice) {
        if (safe == nullptr || safe->database == nullptr || ! safe->database->isLibraryFileLost())
            return;
        if (choice == 1)
            safe->useLibraryFileAtPath();
        else if (choice == 2)
            safe->makeNewLibraryFile();
    };

    const auto state = libraryLostState;
    libraryLossQuestionText = lostLibraryQuestionText();
    if (state == State::replaced)
    {
        libraryLossQuestion = TessaroMessageDialog::showChoice (this, "Library File Replaced", libraryLossQuestionText, "Use This Library", "Make New Library File", "Wait", answer);
    }
    else
    {
        const auto title = state == State::emptied ? "Library File Emptied" : state == State::cutShort ? "Library File Cut Short"
                                                                                                       : "Library File Missing";
        libraryLossQuestion = TessaroMessageDialog::showOkCancel (this, title, libraryLossQuestionText, "Make New Library File", "Wait",
                                                                  [answer] (bool make) { answer (make ? 2 : 0); });
    }
    // That nothing is kept matters more than the question of the file: it stays on top.
    if (heldCopyFailureNotice != nullptr)
        heldCopyFailureNotice->toFront (true);
}

void MainComponent::retellLostLibrary()
{
    // The question still open says where the copy is; asked again only when that changed.
    if (libraryLossQuestion != nullptr && isLibraryFileLost() && lostLibraryQuestionText() != libraryLossQuestionText)
        askAboutLostLibrary();
}

SqliteDatabase::LibraryFiller MainComponent::heldLibraryFiller()
{
    // A file changed in place can no longer be read: the new one is made from the rows
    // and folders held in memory.
    if (database == nullptr || ! database->isLibraryFileLostInPlace() || componentIntegrator == nullptr)
        return {};
    return [this] (SqliteDatabase& fresh) { return componentIntegrator->writeHeldLibraryInto (fresh); };
}

SqliteDatabase::LibraryFiller MainComponent::keptEditsWriter()
{
    if (componentIntegrator == nullptr)
        return {};
    return [this] (SqliteDatabase& copy) { return componentIntegrator->writeUnsavedEditsInto (copy); };
}

bool MainComponent::isLibraryFileLost() const
{
    return database != nullptr && database->isOpen() && database->isLibraryFileLost();
}

bool MainComponent::makeNewLibraryFile()
{
    return startNewLibraryFile ({});
}

bool MainComponent::startNewLibraryFile (std::function<void (bool saved)> then)
{
    if (database == nullptr)
        return false;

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
    database->checkLibraryFile();
    if (! database->isLibraryFileLost())
    {
        if (libraryFileWatch != nullptr)
            libraryFileWatch->check();
        const bool saved = componentIntegrator == nullptr || componentIntegrator->getUnsavedEditCount() == 0;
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
    const bool copyWhole = componentIntegrator == nullptr || componentIntegrator->unsavedEditsAllMirrored();
    const auto readyCopy = copyWhole ? heldCopyFile : juce::File();
    const bool fromCopy = readyCopy.existsAsFile();
    const bool fromWindow = ! fromCopy && database->isLibraryFileLostInPlace() && componentIntegrator != nullptr;
    std::optional<UnsavedEdits> written;
    if (componentIntegrator != nullptr)
        written = componentIntegrator->copyOfUnsavedEdits();

    // Only the open library holds it: written from it under its lock, in one go.
    if (! fromCopy && ! fromWindow)
    {
        const bool saved = newLibraryFileMade (database->makeNewLibraryFile (heldLibraryFiller(), keptEditsWriter(), {}), written ? &*written : nullptr, false);
        if (then)
            then (saved);
        return saved;
    }

    const auto begun = database->beginNewLibraryFile();
    if (begun != SqliteDatabase::NewFileStart::begun)
    {
        const bool saved = begun == SqliteDatabase::NewFileStart::notNeeded ? startNewLibraryFile ({}) : newLibraryFileMade (false, nullptr, false);
        if (then)
            then (saved);
        return saved;
    }

    const juce::File library (database->getDatabasePath());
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
        write = [held = heldLibrarySnapshot(), waiting] { return SqliteDatabase::writeHeldLibrary (held, waiting); };

    newFileFromCopy = fromCopy;
    newFileEdits = std::move (written);
    whenNewFileMade = std::move (then);
    const int rows = juce::jmax (0, heldFileCount());
    LogManager::info ("MainComponent: making a new library file of " + juce::String (rows) + " files " + (fromCopy ? "from " + readyCopy.getFullPathName() : juce::String ("from what the window holds")));
    offerNewLibraryFile (false);
    showStatusNotice ("Making a new library file...", true);
    const auto whenWritten = [safe = juce::Component::SafePointer<MainComponent> (this)] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->newLibraryFileWritten();
        });
    };
    newFileWriter = std::make_unique<HeldLibraryWriter> (std::move (write), waiting, rows, whenWritten, "New library file");
    return true;
}

void MainComponent::newLibraryFileWritten (bool quitting)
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
    database->checkLibraryFile();
    if (! database->isLibraryFileLost())
    {
        // Back meanwhile: it is the library, and the kept edits are saved into it.
        NewLibraryFile::removeWithCompanions (waiting);
        LogManager::info ("MainComponent: the library file came back while a new one was written; the new one is not used");
        saved = startNewLibraryFile ({});
    }
    else if (written.wasOk())
    {
        LogManager::info ("MainComponent: the new library file " + waiting.getFullPathName() + " was written in " + juce::String (writtenMs, 0) + " ms");
        saved = newLibraryFileMade (database->takeNewLibraryFile(), edits ? &*edits : nullptr, quitting);
    }
    else if (newFileFromCopy)
    {
        // The copy kept beside it did not read back whole: the library is written anew.
        LogManager::info ("MainComponent: the copy kept beside the library is not taken: " + written.getErrorMessage());
        const auto all = componentIntegrator != nullptr ? std::optional<UnsavedEdits> (componentIntegrator->copyOfUnsavedEdits()) : std::nullopt;
        saved = newLibraryFileMade (database->makeNewLibraryFile (heldLibraryFiller(), keptEditsWriter(), {}), all ? &*all : nullptr, quitting);
    }
    else
    {
        LogManager::info ("MainComponent: the new library file could not be written: " + written.getErrorMessage());
        saved = newLibraryFileMade (false, nullptr, quitting, written.getErrorMessage());
    }
    if (then)
        then (saved);
}

void MainComponent::finishNewLibraryFile (bool quitting)
{
    if (doneWithin (newFileWriter.get(), heldCopyWaitMs, "the new library file"))
        newLibraryFileWritten (quitting);
}

bool MainComponent::newLibraryFileMade (bool made, const UnsavedEdits* written, bool quitting, const juce::String& why)
{
    if (! made)
    {
        const auto reason = why.isNotEmpty() ? why : database->getLastError().describe();
        keepLibraryBeside();
        if (isLibraryFileLost())
            offerNewLibraryFile (true);
        showStatusNotice ("No new library file could be made: edits are kept in memory", true);
        if (! quitting)
            TessaroMessageDialog::show (this, "Library File Not Made",
                                        "No new library file could be made: " + reason + ".\n\nYour edits are still kept in memory.",
                                        {});
        return false;
    }
    // Taken as the library, or left out for a whole new file: no longer needed.
    if (heldCopyFile.existsAsFile())
        NewLibraryFile::removeWithCompanions (heldCopyFile);
    heldCopyFile = juce::File();
    if (componentIntegrator != nullptr)
    {
        // Those made while it was written are saved into it as the watch hears of it.
        if (written != nullptr)
            componentIntegrator->forgetUnsavedEditsWritten (*written);
        if (! quitting)
            componentIntegrator->holdAnalysisInBackground();
        // Lost before the window read it: the rows are in the new file, not yet in the window.
        if (! quitting && ! componentIntegrator->globalFileListRead)
            componentIntegrator->reloadGlobalFileListInBackground();
    }
    editsSavedWithNewFile = written != nullptr ? written->size() : 0;

    // The watch hears of it now and says so, once.
    const auto folder = juce::File (database->getDatabasePath()).getParentDirectory();
    const bool folderMadeAgain = std::exchange (libraryFolderWasGone, false) || database->madeLibraryFolderAgain();
    libraryFileBackWords = folderMadeAgain ? "A new library file was made in " + folder.getFullPathName() + ", a folder that was gone and was made again"
                                           : juce::String ("A new library file was made");
    if (libraryFileWatch != nullptr)
        libraryFileWatch->check();
    if (libraryFileBackWords.isNotEmpty())
        libraryFileBack (std::exchange (libraryFileBackWords, {}));
    return componentIntegrator == nullptr || componentIntegrator->getUnsavedEditCount() == 0;
}

SqliteDatabase::HeldLibrary MainComponent::heldLibrarySnapshot()
{
    SqliteDatabase::HeldLibrary held;
    held.folders = database->getLastKnownWatchedFolders();
    held.edits = componentIntegrator->unsavedEditsSnapshot();
    held.analysis = database->getHeldAnalysisFile();
    // Lost before the window had read the library, it holds none of its rows: the copy
    // beside the library (taken at this start, or by an earlier run) holds them whole.
    // With none, a new file asked for holds the folders and edits alone.
    held.rowsFromAnalysis = ! componentIntegrator->globalFileListRead && SqliteDatabase::countHeldAnalysisRows (held.analysis) >= 0;
    // Moved away or deleted, the file is still open and read: what it holds beyond the
    // window's list comes from it, and all of its rows when the window has none.
    if (database->isLibraryFileLost() && ! database->isLibraryFileLostInPlace())
    {
        held.analysisFromLostFile = [db = database.get()] (const juce::File& into) { return db->holdAnalysisOfLostFile (into); };
        held.rowsFromAnalysis = ! componentIntegrator->globalFileListRead;
    }
    if (! held.rowsFromAnalysis)
        held.list = std::make_shared<const CompactFileList> (componentIntegrator->globalFileList);
    return held;
}

int MainComponent::heldFileCount() const
{
    if (componentIntegrator == nullptr || database == nullptr)
        return -1;
    return componentIntegrator->globalFileListRead ? componentIntegrator->globalFileList.size() : SqliteDatabase::countHeldAnalysisRows (database->getHeldAnalysisFile());
}

juce::File MainComponent::writeHeldLibraryBeside (const juce::String& why)
{
    if (database == nullptr || ! database->isOpen())
        return {};
    // A new file being written is the library once whole: waited for (bounded) and taken.
    finishNewLibraryFile (true);
    database->checkLibraryFile();
    if (! database->isLibraryFileLost())
        return {};

    // Kept up to date since the loss, it only needs closing; written now when it is not
    // there, and waited for (bounded) when it is being written.
    keepLibraryBeside();
    finishHeldCopy (true);
    // Left open: an edit taken before the window goes is still kept in it.
    keepLibraryBeside();
    const int rows = juce::jmax (0, heldFileCount());
    const int edits = componentIntegrator != nullptr ? componentIntegrator->getUnsavedEditCount() : 0;
    if (! heldCopyFile.existsAsFile())
    {
        LogManager::info ("MainComponent: " + why + " while the library lived only in memory; it could not be written beside the library: " + database->getLastError().describe());
        return {};
    }
    LogManager::info ("MainComponent: " + why + " while the library lived only in memory: the library of " + juce::String (rows) + " files and its " + juce::String (edits) + " edits is in " + heldCopyFile.getFullPathName());
    return heldCopyFile;
}

void MainComponent::closeForSignal (const juce::String& signalName, std::function<void()> quit)
{
    if (closingNotice != nullptr)
        return;
    // Nobody is there to answer a question at a log-out. From now on the window takes no
    // edit and says so; a library that lives only in the window is finished beside its
    // file while the window still draws, then the quit goes on.
    const auto why = "the system sent " + signalName;
    juce::String words;
    words << "Tessaro is closing: " << why << ". No more edits are taken.";
    if (isLibraryFileLost())
        words << " The library Tessaro holds is being kept beside its file first.";
    closingNotice = std::make_unique<juce::Label> ("closing", words);
    closingNotice->setJustificationType (juce::Justification::centred);
    closingNotice->setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha (0.6f));
    closingNotice->setColour (juce::Label::textColourId, juce::Colours::white);
    closingNotice->setFont (juce::Font (18.0f));
    addAndMakeVisible (*closingNotice);
    closingNotice->setBounds (getLocalBounds());
    closingNotice->setAlwaysOnTop (true);
    closingNotice->toFront (false);
    // Modal: no click or key reaches the window or its dialogs any more.
    closingNotice->enterModalState (false);
    showStatusNotice (words, true);
    LogManager::info ("MainComponent: " + words);

    // A new file being written takes the path first; a copy is started if none is kept.
    waitThenQuit (why, std::move (quit), juce::Time::getMillisecondCounter() + (juce::uint32) heldCopyWaitMs);
}

void MainComponent::waitThenQuit (const juce::String& why, std::function<void()> quit, juce::uint32 deadline)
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

void MainComponent::waitAgainThenQuit (const juce::String& why, std::function<void()> quit, juce::uint32 deadline)
{
    juce::Timer::callAfterDelay (20, [safe = juce::Component::SafePointer<MainComponent> (this), why, quit = std::move (quit), deadline]() mutable {
        if (safe != nullptr)
            safe->waitThenQuit (why, std::move (quit), deadline);
        else if (quit)
            quit();
    });
}

void MainComponent::keepLibraryBeside()
{
    if (database == nullptr || componentIntegrator == nullptr || ! database->isLibraryFileLost())
        return;

    if (heldWriter != nullptr || newFileWriter != nullptr)
        return; // being written: the edits wait for it
    if (! heldCopyFile.existsAsFile())
    {
        const juce::File library (database->getDatabasePath());
        const auto copy = NewLibraryFile::endedCopyFile (heldCopyFolder != juce::File() ? heldCopyFolder.getChildFile (library.getFileName()) : library);
        // Nothing of it is held: a copy would be of no library. Kept once the list lands.
        // (A file moved away or deleted is still read: its rows come from it.)
        if (database->isLibraryFileLostInPlace() && heldFileCount() < 0)
        {
            LogManager::info ("MainComponent: the library file was changed before Tessaro had read the library, and no copy of it is kept beside it: nothing of it can be kept");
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
        if (! heldCopy->openDatabase (heldCopyFile))
        {
            LogManager::info ("MainComponent: the copy kept at " + heldCopyFile.getFullPathName() + " takes no edits: " + heldCopy->getLastError().describe());
            heldCopy.reset();
            return;
        }
    }
    componentIntegrator->mirrorUnsavedEditsInto (heldCopy.get());
}

void MainComponent::startHeldCopy (const juce::File& copy)
{
    auto held = heldLibrarySnapshot();
    held.waiting = std::make_shared<SqliteDatabase::WaitingEdits>();
    componentIntegrator->mirrorUnsavedEditsLater (held.waiting, copy);
    const int rows = held.list != nullptr ? held.list->size() : (int) held.rows.size();
    held.rowsWritten = [copy, rows] (double ms) {
        LogManager::info ("MainComponent: " + copy.getFullPathName() + ".partial holds the " + juce::String (rows) + " files and their edits (" + juce::String (ms, 0) + " ms)");
    };
    held.sealed = [copy] (double ms) {
        LogManager::info ("MainComponent: " + copy.getFullPathName() + " is whole, with the analysis (" + juce::String (ms, 0) + " ms); its indexes are being made");
    };
    LogManager::info ("MainComponent: writing the library Tessaro holds (" + juce::String (rows) + " files) to " + copy.getFullPathName());
    heldWriter = std::make_unique<HeldLibraryWriter> (std::move (held), copy, [safe = juce::Component::SafePointer<MainComponent> (this)] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->heldCopyWritten();
        });
    });
}

void MainComponent::finishHeldCopy (bool quitting)
{
    if (doneWithin (heldWriter.get(), heldCopyWaitMs, "the copy"))
        heldCopyWritten (! quitting);
}

void MainComponent::heldCopyWritten (bool tell)
{
    if (heldWriter == nullptr || ! heldWriter->isDone())
        return;
    const auto written = heldWriter->getResult();
    const auto copy = heldWriter->getFile();
    const int rows = heldWriter->getRowCount();
    const double writtenMs = heldWriter->getMilliseconds();
    heldWriter.reset();

    if (written.failed())
    {
        componentIntegrator->mirrorUnsavedEditsInto (nullptr);
        LogManager::info ("MainComponent: the library Tessaro holds could not be kept in " + copy.getFullPathName() + ": " + written.getErrorMessage());
        recordLibraryLoss (written.getErrorMessage());
        if (tell && isLibraryFileLost())
            tellOfHeldCopyFailure (written.getErrorMessage());
        return;
    }

    // Of a library another was taken in place of: kept, with the edits that waited for it.
    if (std::exchange (keepHeldCopyOnceWritten, false))
    {
        SqliteDatabase taken;
        if (taken.openDatabase (copy))
            componentIntegrator->mirrorUnsavedEditsInto (&taken);
        componentIntegrator->mirrorUnsavedEditsInto (nullptr);
        taken.closeDatabase();
        keepLibraryTakenOver (copy, tell);
        keepLibraryBeside(); // the library taken lost meanwhile: a copy of it
        return;
    }

    // Back meanwhile, with every edit saved into it: the copy is not needed.
    if (! isLibraryFileLost())
    {
        componentIntegrator->mirrorUnsavedEditsInto (nullptr);
        NewLibraryFile::removeWithCompanions (copy);
        return;
    }
    heldCopyFile = copy;
    LogManager::info ("MainComponent: the library Tessaro holds is kept in " + copy.getFullPathName() + " until a new library file is made (written in " + juce::String (writtenMs, 0) + " ms)");
    libraryKeptAfterLoss (copy);
    keepLibraryBeside();
    if (tell)
        tellOfHeldCopyKept (rows);
}

void MainComponent::tellOfHeldCopyKept (int rows)
{
    // Written after all (elsewhere, or once there was room): nothing says otherwise now.
    heldCopyChooser.reset();
    if (heldCopyFailureNotice != nullptr)
        heldCopyFailureNotice->dismiss();
    heldCopyRefused = false;
    showStatusNotice ("The library of " + juce::String (rows) + " files and its edits is kept in " + heldCopyFile.getFullPathName() + " until a new library file is made", true);
    retellLostLibrary();
}

void MainComponent::tellOfHeldCopyFailure (const juce::String& why)
{
    const bool full = LibraryLossRecord::saysDiskFull (why);
    const auto folder = heldCopyFolder != juce::File() ? heldCopyFolder : juce::File (database->getDatabasePath()).getParentDirectory();
    showStatusNotice ("No copy of the library could be written" + juce::String (full ? " (the disk is full)" : "") + ": it lives only in this window", true);

    // Tried again while the file is lost, so that the copy is made once there is room.
    juce::Timer::callAfterDelay (5000, [safe = juce::Component::SafePointer<MainComponent> (this)] {
        if (safe != nullptr && safe->isLibraryFileLost() && safe->heldWriter == nullptr && ! safe->heldCopyFile.existsAsFile())
            safe->keepLibraryBeside();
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
    heldCopyFailureNotice = TessaroMessageDialog::showOkCancel (this, "Library Not Kept", message, "Keep Elsewhere...", "Wait", [safe = juce::Component::SafePointer<MainComponent> (this)] (bool elsewhere) {
        if (safe == nullptr || ! elsewhere)
            return;
        safe->heldCopyChooser = std::make_unique<juce::FileChooser> ("Keep the library in...", AppPaths::getHomeFolder());
        safe->heldCopyChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories, [safe] (const juce::FileChooser& chooser) {
            if (safe == nullptr || chooser.getResult() == juce::File())
                return;
            safe->heldCopyFolder = chooser.getResult();
            safe->heldCopyFailureTold = false;
            if (safe->heldWriter == nullptr && ! safe->heldCopyFile.existsAsFile())
                safe->keepLibraryBeside();
        });
    });
}

void MainComponent::recordLibraryLoss (const juce::String& error)
{
    if (lossRecord == nullptr || componentIntegrator == nullptr || ! isLibraryFileLost() || (error.isEmpty() && lossRecordCause.isEmpty()))
        return;
    const juce::File library (database->getDatabasePath());
    if (error.isNotEmpty())
        lossRecordCause = LibraryLossRecord::causeOf (error, heldCopyFolder != juce::File() ? heldCopyFolder : library.getParentDirectory());

    LibraryLossRecord::Loss loss;
    loss.library = library.getFullPathName();
    loss.how = LibraryLossRecord::howLost (libraryLostState);
    loss.lostAt = libraryLostAt.toMilliseconds();
    loss.cause = lossRecordCause;
    loss.files = componentIntegrator->globalFileList.size();
    loss.folders = (int) database->getLastKnownWatchedFolders().size();
    loss.edits = componentIntegrator->getUnsavedEditCount();
    if (const auto written = lossRecord->write (loss); written.failed())
        LogManager::info ("MainComponent: the loss of the library could not be recorded: " + written.getErrorMessage());
    else if (! std::exchange (lossRecordWritten, true))
        LogManager::info ("MainComponent: the loss of the library of " + juce::String (loss.files) + " files is recorded in " + lossRecord->getFile().getFullPathName() + " for the next start");
}

void MainComponent::libraryKeptAfterLoss (const juce::File& copy)
{
    if (lossRecord == nullptr || ! lossRecordWritten)
        return;
    const juce::File library (database->getDatabasePath());
    auto loss = lossRecord->read();
    lossRecordCause = {};
    // Beside the library, the next start names the copy itself.
    if (! loss || copy.getParentDirectory() == library.getParentDirectory())
    {
        lossRecordWritten = false;
        if (const auto cleared = lossRecord->clear(); cleared.failed())
            LogManager::info ("MainComponent: the record of the lost library stays: " + cleared.getErrorMessage());
        return;
    }
    loss->keptIn = copy.getFullPathName();
    if (const auto written = lossRecord->write (*loss); written.failed())
        LogManager::info ("MainComponent: the record of the lost library does not say where it was kept: " + written.getErrorMessage());
}

void MainComponent::closeHeldCopy()
{
    if (componentIntegrator != nullptr)
        componentIntegrator->mirrorUnsavedEditsInto (nullptr);
    if (heldCopy != nullptr)
        heldCopy->closeDatabase();
    heldCopy.reset();
}

void MainComponent::tellOfLeftOverLibraryFiles (const juce::File& library, const NewLibraryFile::LeftOver& leftOver,
                                                const juce::String& lastRunLoss, const juce::String& lossTitle)
{
    auto message = NewLibraryFile::describe (library, leftOver);
    if (lastRunLoss.isNotEmpty())
        message = message.isNotEmpty() ? lastRunLoss + "\n\n" + message : lastRunLoss;
    if (message.isEmpty())
        return;
    LogManager::info ("MainComponent: " + message.replace ("\n\n", " "));
    showStartNotice (lastRunLoss.isEmpty() || message != lastRunLoss ? juce::String (NewLibraryFile::leftOverTitle) : lossTitle, message);
}

void MainComponent::offerNewLibraryFile (bool offer)
{
    if (statusBar == nullptr || statusBar->offerNewLibraryFile == offer)
        return;
    statusBar->offerNewLibraryFile = offer;
    statusBar->updateLayout();
}

bool MainComponent::useLibraryFileAtPath()
{
    if (! database->useLibraryFileAtPath())
    {
        TessaroMessageDialog::show (this, "Library File Not Opened",
                                    "The library file could not be opened: " + database->getLastError().describe() + ".\n\nYour edits are still kept in memory.",
                                    {});
        return false;
    }
    // The library the window held is the user's too: its copy, with every edit made to
    // it, is kept and named, never removed as a copy no longer needed.
    heldCopyTakenOverWords = {};
    if (heldWriter != nullptr)
    {
        keepHeldCopyOnceWritten = true;
        const auto& coming = heldWriter->getFile();
        heldCopyTakenOverWords = "; the library Tessaro had open, with its edits, is being written to " + coming.getFullPathName() + " and is then kept as " + coming.getFileName().replace (".ended-", ".kept-");
    }
    else if (heldCopyFile.existsAsFile())
    {
        closeHeldCopy();
        keepLibraryTakenOver (std::exchange (heldCopyFile, juce::File()), false);
    }
    libraryFileBackWords = "The library file now at its path was opened" + heldCopyTakenOverWords;
    if (libraryFileWatch != nullptr)
        libraryFileWatch->check();
    if (libraryFileBackWords.isNotEmpty())
        libraryFileBack (std::exchange (libraryFileBackWords, {}));
    // The window shows the rows of the file that was put there.
    if (componentIntegrator != nullptr)
        componentIntegrator->refreshFromLibrary();
    return true;
}

void MainComponent::keepLibraryTakenOver (const juce::File& copy, bool tell)
{
    const auto kept = NewLibraryFile::keepEndedCopy (copy);
    const auto at = kept != juce::File() ? kept : copy;
    heldCopyTakenOverWords = "; the library Tessaro had open, with its edits, is kept in " + at.getFullPathName();
    LogManager::info ("MainComponent: another library was taken in place of the lost one, which is kept in " + at.getFullPathName());
    if (tell)
        showStatusNotice ("The library Tessaro had open before the file now at its path, with its edits, is kept in " + at.getFullPathName());
}

void MainComponent::libraryFileBack (const juce::String& how)
{
    libraryLossTold = false;
    heldCopyFailureTold = false;
    heldCopyRefused = false;
    // The library is in its file again (or the user chose the one put there).
    lossRecordCause = {};
    if (std::exchange (lossRecordWritten, false) && lossRecord != nullptr)
        if (const auto cleared = lossRecord->clear(); cleared.failed())
            LogManager::info ("MainComponent: the record of the lost library stays: " + cleared.getErrorMessage());
    if (libraryLossQuestion != nullptr)
        libraryLossQuestion->dismiss();

    offerNewLibraryFile (false);
    refreshLibraryFileCount(); // read from the library again
    const int saved = std::exchange (editsSavedWithNewFile, 0) + (componentIntegrator != nullptr ? componentIntegrator->saveUnsavedEdits() : 0);
    const int left = componentIntegrator != nullptr ? componentIntegrator->getUnsavedEditCount() : 0;
    LogManager::info ("MainComponent: " + how + "; " + juce::String (saved) + " kept edit(s) saved, " + juce::String (left) + " still kept");

    // Everything it held is in the library now. A copy being written of a library taken
    // over still takes the edits that wait for it.
    if (left == 0 && ! keepHeldCopyOnceWritten)
    {
        closeHeldCopy();
        if (heldCopyFile.existsAsFile())
            NewLibraryFile::removeWithCompanions (heldCopyFile);
        heldCopyFile = juce::File();
    }

    showStatusNotice (lastingNoticeBeforeLoss, true);
    if (left > 0)
        showStatusNotice (how + ", but " + juce::String (left) + " edit(s) could not be saved yet: " + database->getLastError().describe(), true);
    else
        showStatusNotice (how + ": " + juce::String (saved) + " edit(s) kept in memory were saved");
}

bool MainComponent::askAboutUnsavedEdits (std::function<void()> quit)
{
    if (unsavedEditsQuestionAnswered || database == nullptr || componentIntegrator == nullptr)
        return false;
    finishNewLibraryFile (false);

    // Lost in any way, the whole library lives in the window only, edited or not.
    const auto state = database->isOpen() ? database->checkLibraryFile() : SqliteDatabase::LibraryFileState::unchanged;
    const bool lost = isLibraryFileLost();
    const int edits = componentIntegrator->getUnsavedEditCount();
    if (! lost && edits == 0)
        return false;

    const auto plural = [] (int n, const char* one, const char* many) { return juce::String (n) + " " + (n == 1 ? one : many); };
    juce::String message;
    if (lost)
    {
        message << "The library of " << plural (juce::jmax (0, heldFileCount()), "file", "files") << " and its "
                << plural (edits, "edit", "edits") << " is kept in memory only: " << database->describeLibraryFileState (state) << ".\n\n";
        // The copy beside the file outlives the process: a quit without a new file leaves it.
        if (heldWriter != nullptr)
        {
            // Still being written: the quit waits for it, so it is there all the same.
            const auto library = juce::File (database->getDatabasePath());
            message << "A copy of it with every edit is being written beside the file as " << heldWriter->getFile().getFullPathName()
                    << "; a quit waits until it is whole. \"Quit Without Them\" leaves that copy there, and the next start names it ("
                    << library.getFileName() << ".kept-<time>); to use it then, quit Tessaro, move it to " << library.getFullPathName()
                    << " and start again.";
        }
        else if (heldCopyFile.existsAsFile())
        {
            const auto library = juce::File (database->getDatabasePath());
            message << (componentIntegrator->unsavedEditsAllMirrored() ? "A copy of it with every edit is kept beside the file as "
                                                                       : "A copy of it, without the edits that could not be written into it, is kept beside the file as ")
                    << heldCopyFile.getFullPathName() << ". \"Quit Without Them\" leaves that copy there, and the next start names it ("
                    << library.getFileName() << ".kept-<time>); to use it then, quit Tessaro, move it to " << library.getFullPathName()
                    << " and start again.";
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

    juce::AlertWindow::showYesNoCancelBox (
        juce::MessageBoxIconType::WarningIcon, lost ? "Library Not Saved" : "Edits Not Saved", message,
        "Make New Library File", "Quit Without Them", "Cancel", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this), quit] (int choice) {
            if (safe == nullptr || choice == 0)
                return;
            // Made and saved, or the window stays and says why.
            if (choice == 1)
            {
                safe->startNewLibraryFile ([safe, quit] (bool saved) {
                    if (safe == nullptr || ! saved)
                        return;
                    safe->unsavedEditsQuestionAnswered = true;
                    quit();
                });
                return;
            }
            if (choice == 2)
                LogManager::info ("MainComponent: quitting without the library kept in memory and its " + juce::String (safe->componentIntegrator->getUnsavedEditCount()) + " edit(s)" + (safe->heldCopyFile.existsAsFile() ? "; the copy kept beside the file stays: " + safe->heldCopyFile.getFullPathName() : juce::String()));
            safe->unsavedEditsQuestionAnswered = true;
            quit();
        }));
    return true;
}
